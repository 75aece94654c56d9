/*
 * Runs synchronous requests over WinHTTP and gathers each answer in a CCommResult. Open builds the
 * session and the connection, and Send then takes the body or the bodyless path, depending on
 * whether the parameters hold body bytes. Both paths open a request, set credentials, send it, and
 * read first the status and then the answer. m_bSecure picks the time-outs' owner class, the
 * status limits, the error codes and when the request handle is closed. Session options are
 * applied inside Open, so their setters must run before it. One body may span several Send calls
 * that share the open request.
 */
#include "common/Connection.h"

#include "common/AccountCookieStore.h"
#include "common/NetCommLog.h"
#include "common/ProgramFolder.h"
#include "common/StringConversion.h"
#include "platform/http/PinnedCertificate.h"

#include <cwchar>

namespace {

const wchar_t* const kUserAgent = L"Vantry Connection Agent";
// In bytes, as the parameter getters expect, so the arrays divide it by the character size. A
// path, cookie or referer line that does not fit makes its getter return false, and the request is
// not sent.
const size_t kParamBytes = 2048;

std::wstring Format(const wchar_t* format, DWORD value)
{
    wchar_t buf[128];
    swprintf(buf, 128, format, value);
    return buf;
}

} // namespace

// A null or empty path is refused and leaves the earlier one in place, so a path once set can be
// replaced but not reset to the default.
bool CConnection::SetCertificatePath(const wchar_t* path)
{
    if (!path || !*path)
        return false;
    m_strCertPath = path;
    return true;
}

void CConnection::SetTimeouts(int connectMs, int sendMs, int receiveMs)
{
    m_bOwnTimeouts = true;
    m_nTimeouts[0] = connectMs;
    m_nTimeouts[1] = sendMs;
    m_nTimeouts[2] = receiveMs;
}

void CConnection::ApplySessionOptions(HINTERNET session, int connectMs, int sendMs, int receiveMs)
{
    // Times set by the caller replace all three defaults that Open passes in, not just some of
    // them.
    if (m_bOwnTimeouts) {
        connectMs = m_nTimeouts[0];
        sendMs = m_nTimeouts[1];
        receiveMs = m_nTimeouts[2];
    }
    // connectMs is given twice because WinHTTP times name resolution and connecting separately;
    // 60000, 30000, 30000 becomes 60000, 60000, 30000, 30000. A failure is logged and the session
    // is still used.
    if (!WinHttpSetTimeouts(session, connectMs, connectMs, sendMs, receiveMs))
        NetCommLog(NetCommLevel::Error, "Error %d in WinHttpSetTimeouts.", static_cast<int>(GetLastError()));
    WinHttpSetOption(session, WINHTTP_OPTION_MAX_RESPONSE_SIZE, &m_nMaxResponse, sizeof(m_nMaxResponse));
    // The option's value is the pointer itself, so the address and size of the member are passed.
    // The flag has to stay alive for as long as requests may look at it.
    if (m_pCancel)
        WinHttpSetOption(session, WINHTTP_OPTION_CANCEL_FLAG, &m_pCancel, sizeof(m_pCancel));
    // The length is given in characters, without the closing NUL.
    if (!m_strTrustedRootFile.empty())
        WinHttpSetOption(session, WINHTTP_OPTION_TRUSTED_ROOT_FILE,
                         const_cast<wchar_t*>(m_strTrustedRootFile.c_str()),
                         static_cast<DWORD>(m_strTrustedRootFile.size()));
}

void CConnection::ApplyConnectOptions(HINTERNET connect)
{
    DWORD on = 1;
    if (m_bKeepConnection)
        WinHttpSetOption(connect, WINHTTP_OPTION_REUSE_CONNECTION, &on, sizeof(on));
}

// Releases the handles for both connection classes. The plain connection depends on this, since
// its Close does nothing.
CVantryConnectionBase::~CVantryConnectionBase()
{
    CloseHandles();
}

void CVantryConnectionBase::CloseRequest()
{
    if (m_hRequest) {
        WinHttpCloseHandle(m_hRequest);
        m_hRequest = nullptr;
    }
}

// Handles go from child to parent: request, connection, session. Each is set to null after
// closing, so running this again, as when the destructor follows Close, does nothing.
void CVantryConnectionBase::CloseHandles()
{
    CloseRequest();
    if (m_hConnect) {
        WinHttpCloseHandle(m_hConnect);
        m_hConnect = nullptr;
    }
    if (m_hSession) {
        WinHttpCloseHandle(m_hSession);
        m_hSession = nullptr;
    }
}

// If connecting fails, the session handle stays in its member and the destructor closes it.
// m_hConnect is then null, which is what makes a later Send fail at once.
std::unique_ptr<CCommResult> CVantryHttpConnection::Open(const CConnectionParam& param)
{
    auto result = std::make_unique<CCommResult>();
    m_hSession = WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0);
    if (!m_hSession) {
        NetCommLog(NetCommLevel::Error, "Session is Null!");
        result->SetFailure(COMM_TRANSPORT_ERROR, L"Session is Null!");
        return result;
    }
    ApplySessionOptions(m_hSession, 5000, 5000, 5000);
    m_hConnect = WinHttpConnect(m_hSession, param.m_strHostName.c_str(), param.m_nPort, 0);
    if (!m_hConnect) {
        NetCommLog(NetCommLevel::Error, "Connection is Null!");
        result->SetFailure(COMM_TRANSPORT_ERROR, L"Connection is Null!");
        return result;
    }
    ApplyConnectOptions(m_hConnect);
    m_strUserName = param.m_strUserName;
    m_strPassword = param.m_strPassword;
    if (param.m_bProxy) {
        m_strProxy = param.m_strProxy;
        m_bProxy = true;
    }
    return result;
}

std::unique_ptr<CCommResult> CVantryHttpsConnection::Open(const CConnectionParam& param)
{
    auto result = std::make_unique<CCommResult>();
    m_hSession =
        WinHttpOpen(kUserAgent, m_bNoProxy ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                    WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (!m_hSession) {
        NetCommLog(NetCommLevel::Error, "Session is Null,return %x!", GetLastError());
        result->SetFailure(COMM_TRANSPORT_ERROR, L"Session is Null!");
        return result;
    }
    ApplySessionOptions(m_hSession, 60000, 30000, 30000);
    // Checked here because WinHTTP takes port 0 as the scheme's default port rather than as an
    // error. The session already exists at this point and stays in its member until CloseHandles.
    if (TrimBlanks(param.m_strHostName).empty() || param.m_nPort == 0) {
        NetCommLog(NetCommLevel::Error, "Connection Url is empty");
        result->SetFailure(COMM_PARAM_ERROR, L"Bad Param!");
        return result;
    }
    m_hConnect = WinHttpConnect(m_hSession, param.m_strHostName.c_str(), param.m_nPort, 0);
    if (!m_hConnect) {
        NetCommLog(NetCommLevel::Error, "Connection is Null! err: %x", GetLastError());
        result->SetFailure(COMM_TRANSPORT_ERROR, L"Connection is Null!");
        return result;
    }
    ApplyConnectOptions(m_hConnect);
    m_strUserName = param.m_strUserName;
    m_strPassword = param.m_strPassword;
    return result;
}

// After this, Send reports "Connection is Null!" until Open succeeds again.
int CVantryHttpsConnection::Close()
{
    CloseHandles();
    return 0;
}

std::unique_ptr<CCommResult> CVantryConnectionBase::Send(CCommunicationParam& param)
{
    auto result = std::make_unique<CCommResult>();
    if (!m_hConnect) {
        result->SetFailure(COMM_TRANSPORT_ERROR, L"Connection is Null!");
        SetLastError(COMM_TRANSPORT_ERROR);
        return result;
    }
    // The body decides the path, not m_bUseGet, which picks just the verb: a POST without bytes
    // takes the bodyless path. That path closes the open request, so an empty piece in the middle
    // of a body sent in pieces would end it.
    if (!param.m_body.empty())
        BodyRequest(param, *result);
    else
        NoBodyRequest(param, *result);
    return result;
}

// The new handle overwrites m_hRequest, so callers run CloseRequest first. On failure m_hRequest
// is still null, and the callers use this to tell a failed open from failed credentials.
bool CVantryConnectionBase::OpenRequest(CCommunicationParam& param, CCommResult& result)
{
    const wchar_t* verb = param.m_bUseGet ? L"GET" : L"POST";
    wchar_t object[kParamBytes / sizeof(wchar_t)];
    if (!param.GetObjectName(object, kParamBytes)) {
        result.SetFailure(COMM_PARAM_ERROR, L"Get Conn Params Error");
        SetLastError(COMM_PARAM_ERROR);
        NetCommLog(NetCommLevel::Info, "Param Error!");
        return false;
    }
    m_hRequest = WinHttpOpenRequest(m_hConnect, verb, object, nullptr, WINHTTP_NO_REFERER,
                                    WINHTTP_DEFAULT_ACCEPT_TYPES, m_bSecure ? WINHTTP_FLAG_SECURE : 0);
    if (!m_hRequest) {
        result.SetFailure(COMM_TRANSPORT_ERROR, L"Conn-OpenRequest-Error");
        SetLastError(COMM_TRANSPORT_ERROR);
        NetCommLog(NetCommLevel::Info, "HttpRequest is Null!");
        return false;
    }
    // The session got this limit in Open; setting it again for each request lets a later
    // SetMaxResponseSize take effect without reopening.
    WinHttpSetOption(m_hRequest, WINHTTP_OPTION_MAX_RESPONSE_SIZE, &m_nMaxResponse, sizeof(m_nMaxResponse));
    return true;
}

bool CVantryConnectionBase::SetCredentials(CCommResult& result)
{
    if (!m_bSecure)
        NetCommLog(NetCommLevel::Info, "Not Need Proxy Server! ");
    // No password means no credentials are set, and that counts as success. The user name alone is
    // not sent, but CaptureCookie still uses it.
    if (m_strPassword.empty())
        return true;
    if (!WinHttpSetCredentials(m_hRequest, WINHTTP_AUTH_TARGET_SERVER, WINHTTP_AUTH_SCHEME_BASIC,
                               m_strUserName.c_str(), m_strPassword.c_str(), nullptr)) {
        result.SetFailure(COMM_TRANSPORT_ERROR, L"Set Credentials Error:");
        SetLastError(COMM_TRANSPORT_ERROR);
        NetCommLog(NetCommLevel::Info, "HttpRequest is Null!");
        return false;
    }
    return true;
}

// Takes the certificate the server presented in the failed handshake from the request handle and
// looks for its encoded bytes in the pinned file. False covers three cases: no certificate to
// query, an unreadable file and a certificate that is not in it. The caller gives up in each of
// them.
bool CVantryConnectionBase::ReadComServerCert()
{
    PCCERT_CONTEXT cert = nullptr;
    DWORD size = sizeof(cert);
    if (!WinHttpQueryOption(m_hRequest, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &cert, &size) || !cert) {
        NetCommLog(NetCommLevel::Debug, "Check WINHTTP_OPTION_SECURITY_CERTIFICATE_STRUCT Failed:%u",
                   GetLastError());
        return false;
    }
    std::string path =
        m_strCertPath.empty() ? GetProgramFolderA() + "vrelk/VantryServer.cer" : WideToUtf8(m_strCertPath);
    PinnedCertificateResult found = FindCertificateInFile(path, cert->pbCertEncoded, cert->cbCertEncoded);
    // Freed right after the last use of its bytes, so the returns below have nothing to release.
    CertFreeCertificateContext(cert);
    if (found == PinnedCertificateResult::Unreadable) {
        NetCommLog(NetCommLevel::Error, "OpenCertStore %s get error %x", path.c_str(), 0x80092009u);
        return false;
    }
    return found == PinnedCertificateResult::Found;
}

// Sends the request headers, with at most two tries. For instance, the first try ends in a
// certificate error, ReadComServerCert finds the certificate, the security flags are set, and the
// second try succeeds. The same kind of error on the second try is final, which keeps the loop
// from running on. An error that concerns no certificate ends the call on whichever try it occurs.
// totalLength is the length announced for the whole body, whose bytes follow through WriteBody.
bool CVantryConnectionBase::SendRequest(CCommunicationParam& param, CCommResult& result, DWORD totalLength,
                                        bool bodyRequest)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (WinHttpSendRequest(m_hRequest, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                               totalLength, 0)) {
            // From now on BodyRequest writes straight to this open request. Nothing in these
            // classes sets the flag back to true, so a caller that reuses the parameters for a new
            // request must do it.
            param.m_bOpenNewRequest = false;
            return true;
        }
        DWORD error = GetLastError();
        bool certError = error == ERROR_WINHTTP_SECURE_FAILURE;
        bool clientCert = m_bSecure && error == ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED;
        if (attempt == 1 && (certError || clientCert)) {
            SetLastError(COMM_TRANSPORT_ERROR);
            if (m_bSecure && bodyRequest) {
                result.SetFailure(COMM_TRANSPORT_ERROR, L"Post Data SendRequest Error!");
                NetCommLog(NetCommLevel::Error, "Post Data SendRequest:%u", error);
            } else {
                result.SetFailure(COMM_TRANSPORT_ERROR, L"Post Data Unkown Exception!");
                NetCommLog(NetCommLevel::Error, "Post Data Unkown Exception! Error:%u", error);
            }
            return false;
        }
        if (certError) {
            // The certificate lookup has to succeed before the flags below are changed; otherwise
            // the request ends here without a second try.
            if (!ReadComServerCert()) {
                result.SetFailure(COMM_TRANSPORT_ERROR, L"Read Server Cert and Find Cert locally failed!");
                NetCommLog(NetCommLevel::Error, "Read Server Cert and Find Cert locally failed!");
                return false;
            }
            DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID |
                          SECURITY_FLAG_IGNORE_CERT_DATE_INVALID;
            if (!m_bSecure)
                flags |= SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
            // The flags belong to this request handle, so the next request opened starts without
            // them and goes through the lookup again if its certificate is rejected.
            if (!WinHttpSetOption(m_hRequest, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof(flags))) {
                DWORD e = GetLastError();
                result.SetFailure(m_bSecure && bodyRequest ? static_cast<int32_t>(e) : COMM_TRANSPORT_ERROR,
                                  L"Set Ignore Cert Error!");
                NetCommLog(NetCommLevel::Error,
                           !m_bSecure    ? "Send Request Return %u"
                           : bodyRequest ? "Send Request Return111 %u"
                                         : "Set Ignore Cert Error %u",
                           e);
                return false;
            }
            continue;
        }
        if (clientCert)
            continue;
        std::wstring text = Format(L"Send Request Return %u", error);
        // Over TLS the result carries the system's error number, on the plain connection the
        // general transport code. Callers that compare codes have to allow for both.
        result.SetFailure(m_bSecure ? static_cast<int32_t>(error) : COMM_TRANSPORT_ERROR, text);
        NetCommLog(NetCommLevel::Error,
                   m_bSecure && !bodyRequest ? "Send Response Return %u" : "Send Request Return %u", error);
        return false;
    }
    return false;
}

// Writes the body from where the last write stopped, since WinHTTP may take less than it is
// offered: of 10 bytes, 4 accepted leave 6 for the next round.
bool CVantryConnectionBase::WriteBody(CCommunicationParam& param)
{
    // Counts failures in a row, as each successful write resets the counter. The fifth ends a TLS
    // write, the third a plain one.
    const int maxFailures = m_bSecure ? 5 : 3;
    size_t sent = 0;
    int failures = 0;
    bool ok = true;
    while (sent < param.m_body.size()) {
        DWORD written = 0;
        DWORD left = static_cast<DWORD>(param.m_body.size() - sent);
        if (WinHttpWriteData(m_hRequest, param.m_body.data() + sent, left, &written)) {
            sent += written;
            failures = 0;
            continue;
        }
        if (++failures >= maxFailures) {
            if (m_bSecure)
                NetCommLog(NetCommLevel::Info, "Write Data Error:Total len%u,sent%u, error code (0x%x)", left,
                           static_cast<unsigned>(sent), GetLastError());
            else
                NetCommLog(NetCommLevel::Info, "Write Data:%u Error !", written);
            ok = false;
            break;
        }
    }
    // Emptied after success and failure alike. The next Send then carries just the newly appended
    // piece, and repeating a failed one means appending its bytes again.
    param.m_body.clear();
    return ok;
}

bool CVantryConnectionBase::ReceiveStatus(CCommResult& result, DWORD& status)
{
    if (!WinHttpReceiveResponse(m_hRequest, nullptr)) {
        DWORD error = GetLastError();
        result.SetFailure(static_cast<int32_t>(error), L"ReceiveResponse Error!");
        NetCommLog(NetCommLevel::Error, m_bSecure ? "Send Response Return %u" : "Send Request Return %u",
                   error);
        NetCommLog(NetCommLevel::Info, "Call WinHttpReceiveResponse Error!");
        return false;
    }
    if (!QueryStatus(status)) {
        NetCommLog(NetCommLevel::Info, "Call WinHttpQueryHeaders Error!");
        return false;
    }
    return true;
}

bool CVantryConnectionBase::QueryStatus(DWORD& status)
{
    DWORD size = sizeof(status);
    // With the number flag WinHTTP converts the status line's code into a DWORD; without it the
    // buffer would receive text.
    if (!WinHttpQueryHeaders(m_hRequest, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
        NetCommLog(NetCommLevel::Error, "Query Headers error return");
        return false;
    }
    return true;
}

void CVantryConnectionBase::CaptureCookie()
{
    wchar_t buffer[4096];
    DWORD size = sizeof(buffer);
    if (!WinHttpQueryHeaders(m_hRequest, WINHTTP_QUERY_SET_COOKIE, WINHTTP_HEADER_NAME_BY_INDEX, buffer,
                             &size, WINHTTP_NO_HEADER_INDEX))
        return;
    std::wstring pair(buffer);
    // Cuts the attributes after the first semicolon; without one, find gives npos and the whole
    // text stays.
    pair = pair.substr(0, pair.find(L';'));
    size_t at = m_strUserName.find(L'@');
    // The domain keeps its "@"; a user name without one gives an empty domain.
    std::wstring domain = at == std::wstring::npos ? std::wstring() : m_strUserName.substr(at);
    (m_pCookieStore ? *m_pCookieStore : AccountCookieStore())
        .SetAccountCookie(m_strUserName, L"Cookie:curdname=" + domain + L";" + pair);
}

// Appends the answer to result.body block by block. WinHTTP tells how much is ready, and 0 marks
// the end of the answer.
bool CVantryConnectionBase::ReadBody(CCommResult& result, bool noBody)
{
    for (;;) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(m_hRequest, &available)) {
            result.SetFailure(COMM_TRANSPORT_ERROR, L"QueryDataAvailable Error!");
            NetCommLog(NetCommLevel::Error, "QueryDataAvailable Error! %u", GetLastError());
            return false;
        }
        if (available == 0)
            return true;
        std::vector<BYTE> block;
        try {
            block.resize(available);
        } catch (const std::bad_alloc&) {
            NetCommLog(NetCommLevel::Error,
                       noBody && m_bSecure ? "new is null when WinHttpQueryDataAvailable!"
                                           : "Out of Memmory! %u",
                       available);
            return true;
        }
        DWORD read = 0;
        if (!WinHttpReadData(m_hRequest, block.data(), available, &read)) {
            NetCommLog(NetCommLevel::Error, "WinHttpReadData Error! %u", GetLastError());
            continue;
        }
        // For a first block FF FE 41 00, skip is 2 and 41 00 is stored. The test on read keeps the
        // comparison to bytes that were really filled in.
        size_t skip = 0;
        // A UTF-16 byte-order mark is dropped only at the start of the body.
        if (result.body.empty() && read >= 2 &&
            ((block[0] == 0xFF && block[1] == 0xFE) || (block[0] == 0xFE && block[1] == 0xFF)))
            skip = 2;
        // Stops at read, not at the block's size, because a read may deliver fewer bytes than were
        // announced.
        result.body.insert(result.body.end(), block.begin() + skip, block.begin() + read);
    }
}

// Sends a body, whole or in pieces. Take m_nTotalLength 3000 and three pieces of 1000 bytes: the
// first Send, with m_bReceiveResponse false, opens the request, announces 3000 and writes its
// piece; the second just writes. For the third the caller sets m_bReceiveResponse to true, so the
// answer is read after the write.
void CVantryConnectionBase::BodyRequest(CCommunicationParam& param, CCommResult& result)
{
    if (param.m_bOpenNewRequest) {
        CloseRequest();
        if (!OpenRequest(param, result) || !SetCredentials(result)) {
            NetCommLog(NetCommLevel::Info,
                       m_hRequest ? "Call WinHttpSetCredentials Error!" : "Call WinHttpOpenRequest Error!");
            return;
        }
        std::wstring contentType =
            L"Content-Type: " + (param.m_strContentType.empty()
                                     ? std::wstring(L"application/x-www-form-urlencoded; charset=UTF-8")
                                     : param.m_strContentType);
        // The length -1 lets WinHTTP measure the NUL-terminated line. Adding and replacing
        // together sets the header whether or not it exists, so an entry of m_extraHeaders that
        // names Content-Type wins over this one.
        WinHttpAddRequestHeaders(m_hRequest, contentType.c_str(), static_cast<DWORD>(-1),
                                 WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
        for (const std::wstring& line : param.m_extraHeaders)
            WinHttpAddRequestHeaders(m_hRequest, line.c_str(), static_cast<DWORD>(-1),
                                     WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
        wchar_t header[kParamBytes / sizeof(wchar_t)];
        if (!m_bSecure) {
            if (!param.GetReferer(header, kParamBytes)) {
                NetCommLog(NetCommLevel::Info, "WinHttpAddRequestHeaders : GetReferer Error!");
                return;
            }
            WinHttpAddRequestHeaders(m_hRequest, header, static_cast<DWORD>(-1),
                                     WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
        }
        // The getter delivers the complete header line, name included, so it is added unchanged.
        // The base class reports no cookies, which keeps its "/" from being sent as one.
        if (param.HasCookies()) {
            if (!param.GetCookies(header, kParamBytes)) {
                NetCommLog(NetCommLevel::Info, "WinHttpAddRequestHeaders : GetCookies Error!");
                return;
            }
            WinHttpAddRequestHeaders(m_hRequest, header, static_cast<DWORD>(-1), WINHTTP_ADDREQ_FLAG_ADD);
        }
        // The length must be announced before any byte is written. When the answer is awaited in
        // this same call, the body at hand is all there is; otherwise the full size comes from
        // m_nTotalLength.
        DWORD total =
            static_cast<DWORD>(param.m_bReceiveResponse ? param.m_body.size() : param.m_nTotalLength);
        if (!SendRequest(param, result, total, true)) {
            NetCommLog(NetCommLevel::Info, "Call WinHttpSendRequest Error!");
            return;
        }
    }
    if (!WriteBody(param)) {
        result.SetFailure(COMM_TRANSPORT_ERROR, L"Write Data Error!");
        NetCommLog(NetCommLevel::Info, "Call WinHttpWriteData Error!");
        return;
    }
    // The request handle stays open for the next piece, and the result has no HTTP status yet.
    if (!param.m_bReceiveResponse)
        return;
    DWORD status = 0;
    if (!ReceiveStatus(result, status)) {
        if (m_bSecure)
            CloseRequest();
        return;
    }
    result.httpStatus = status;
    // The limits differ: a 302 passes on the plain connection and fails over TLS, while 300 passes
    // on both.
    bool failed = m_bSecure ? status > 300 : status >= 400;
    // The error text has to be read before CloseRequest below drops the handle. The failure set
    // afterwards still stands, so the caller gets both the error and the server's report.
    if (failed && param.m_bReadErrorBody && !ReadBody(result, false))
        NetCommLog(NetCommLevel::Info, "Call WinHttpReadData Error!");
    // A client or server error status is a failure, never a success.
    if (!m_bSecure && status >= 400) {
        result.SetFailure(COMM_TRANSPORT_ERROR, L"ReceiveResponse Error!");
        NetCommLog(NetCommLevel::Error, " Status code :%d Send Request Return %u", static_cast<int>(status),
                   GetLastError());
        return;
    }
    if (m_bSecure && status > 300) {
        result.SetFailure(COMM_TRANSPORT_ERROR, L"HTTP status code > 300");
        NetCommLog(NetCommLevel::Error, " Receive response http status code is %d, Send Request Return %u",
                   static_cast<int>(status), GetLastError());
        CloseRequest();
        return;
    }
    // The cookie comes from the answer's headers and needs the request handle, so it is taken
    // before the closing below. Without a user name there is no account to store it under.
    if (!m_strUserName.empty())
        CaptureCookie();
    if (!ReadBody(result, false))
        NetCommLog(NetCommLevel::Info, "Call WinHttpReadData Error!");
    // TLS closes the request as soon as the answer is in; the plain connection keeps it until the
    // next new request or CloseHandles.
    if (m_bSecure)
        CloseRequest();
}

// Opens a fresh request each time, whatever m_bOpenNewRequest says, and drops one still open. The
// cookie, the referer and the extra header lines of the parameters are not sent on this path.
void CVantryConnectionBase::NoBodyRequest(CCommunicationParam& param, CCommResult& result)
{
    CloseRequest();
    if (!OpenRequest(param, result) || !SetCredentials(result)) {
        NetCommLog(NetCommLevel::Info,
                   m_hRequest ? "Call WinHttpSetCredentials Error!" : "Call WinHttpOpenRequest Error!");
        return;
    }
    if (!SendRequest(param, result, 0, false)) {
        NetCommLog(NetCommLevel::Info, "Call WinHttpSendRequest Error!");
        return;
    }
    DWORD status = 0;
    if (!ReceiveStatus(result, status))
        return;
    result.httpStatus = status;
    if (!m_bSecure) {
        // Stricter than the TLS branch, which takes 200 to 299: a 204 fails here and passes there.
        if (status != 200) {
            result.SetFailure(COMM_TRANSPORT_ERROR, L"ReceiveResponse Error!");
            NetCommLog(NetCommLevel::Error, "Send Request Return  %u,status code:%u", GetLastError(), status);
            return;
        }
        NetCommLog(NetCommLevel::Debug, " Http status Code:%u", status);
    } else if (status < 200 || status > 299) {
        // The HTTP status itself becomes the error code, unlike on the body path, which reports
        // the general transport code.
        result.SetFailure(static_cast<int32_t>(status), L"Status Code is error ");
        NetCommLog(NetCommLevel::Error, "Status code is out of range %u", status);
        return;
    }
    if (!ReadBody(result, true)) {
        NetCommLog(NetCommLevel::Info, "Call WinHttpReadData Error!");
        return;
    }
    // Despite its name, the call records success here: COMM_OK with an empty text.
    if (m_bSecure)
        result.SetFailure(COMM_OK, L"");
}
