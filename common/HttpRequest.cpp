/*
 * Sends a request body to an account's server and returns the answer as text. HttpRequestText
 * calls RunRequest, which splits the address, fetches the account's cookie, refuses credentials
 * over plain http to a host known from https, and then reuses or opens the connection held in the
 * context. SendBody passes the body on in pieces through SendOnContext. The context carries the
 * connection and the account and address it was opened for from one call to the next, while the
 * set of https hosts is shared by the whole process and guarded by g_httpsLock.
 */
#include "common/HttpRequest.h"

#include "common/AccountCookieStore.h"
#include "common/NetCommLog.h"
#include "common/StringConversion.h"
#include "platform/http/WinHttp.h"

#include <cstdio>
#include <cwctype>
#include <mutex>
#include <set>

namespace {

// Hosts some request reached over https. Credentials and session cookies
// are never sent to them over plain http.
std::mutex g_httpsLock;
// Keys are in the form HostKey gives. Entries are added and not taken out again, so a host once
// noted stays under the rule until the process ends.
std::set<std::wstring> g_httpsHosts;

// Host names do not depend on case, so "HOST" and "Host" must give one key. RunRequest compares
// schemes the same way.
std::wstring HostKey(const std::wstring& host)
{
    std::wstring key;
    for (wchar_t c : host)
        key += static_cast<wchar_t>(towlower(c));
    return key;
}

void RememberHttpsHost(const std::wstring& host)
{
    std::lock_guard<std::mutex> lock(g_httpsLock);
    g_httpsHosts.insert(HostKey(host));
}

bool IsHttpsHost(const std::wstring& host)
{
    std::lock_guard<std::mutex> lock(g_httpsLock);
    return g_httpsHosts.count(HostKey(host)) != 0;
}

// The password counts too: after a change of password the kept connection no longer matches and a
// new one is opened.
bool SameAccount(const HttpAccount& a, const HttpAccount& b)
{
    return a.aEmailAddress == b.aEmailAddress && a.aPassword == b.aPassword;
}

} // namespace

bool CrackUrl(const std::wstring& address, UrlParts& parts)
{
    URL_COMPONENTS uc{};
    uc.dwStructSize = sizeof(uc);
    // A length of -1 with a null pointer asks for that part as a pointer into address plus its
    // length, without copying.
    uc.dwSchemeLength = static_cast<DWORD>(-1);
    uc.dwHostNameLength = static_cast<DWORD>(-1);
    uc.dwUrlPathLength = static_cast<DWORD>(-1);
    uc.dwExtraInfoLength = static_cast<DWORD>(-1);
    // Cleared before the call, so a failure leaves empty parts. IsHttpsAddress relies on this and
    // ignores the result.
    parts = UrlParts();
    if (!WinHttpCrackUrl(address.c_str(), static_cast<DWORD>(address.size()), 0, &uc)) {
        printf("Error %u in WinHttpCrackUrl.\n", GetLastError());
        return false;
    }
    parts.scheme.assign(uc.lpszScheme, uc.dwSchemeLength);
    parts.host.assign(uc.lpszHostName, uc.dwHostNameLength);
    parts.port = uc.nPort;
    parts.path = uc.lpszUrlPath;
    return true;
}

bool SetConnParam(HttpRequestContext& context, const wchar_t* host, const wchar_t* userName,
                  const wchar_t* password, uint16_t port)
{
    if (!host || !userName || !password || port == 0) {
        NetCommLog(NetCommLevel::Fatal, "SetConnParam has bad param");
        return false;
    }
    // The lengths are measured only after the null check above, as wcslen must not get null. A
    // text of exactly the maximum length is accepted.
    if (wcslen(userName) > HttpRequestContext::kMaxUserName ||
        wcslen(host) > HttpRequestContext::kMaxHostName ||
        wcslen(password) > HttpRequestContext::kMaxPassword) {
        NetCommLog(NetCommLevel::Fatal, "SetConnParam has out of range ");
        return false;
    }
    context.strHostName = host;
    context.strUserName = userName;
    context.strPassword = password;
    context.nPort = port;
    context.strProxy.clear();
    context.bParamsSet = true;
    return true;
}

std::unique_ptr<CCommResult> CreateConnection(HttpRequestContext& context, bool https,
                                              std::unique_ptr<CConnection>& slot)
{
    auto result = std::make_unique<CCommResult>();
    if (context.strHostName.empty() || context.nPort == 0) {
        NetCommLog(NetCommLevel::Fatal, "No IP or Port,or No New Connection");
        result->SetFailure(COMM_PARAM_ERROR, L"net comm para is null");
        // Makes SendOnContext refuse until SetConnParam has succeeded again.
        context.bParamsSet = false;
        return result;
    }
    if (https)
        slot = std::make_unique<CVantryHttpsConnection>();
    else
        slot = std::make_unique<CVantryHttpConnection>();
    // The settings are made before Open so that they already hold while the connection is being
    // set up. The assignment to slot has destroyed the connection kept there before.
    slot->SetMaxResponseSize(context.nMaxResponse);
    slot->SetCancelFlag(context.cancel);
    slot->SetNoProxy(context.bNoProxy);
    slot->SetKeepConnection(context.bKeepConnection);
    // One value serves for all three timeouts; with 0 or less the connection keeps its own.
    if (context.nTimeoutMs > 0)
        slot->SetTimeouts(context.nTimeoutMs, context.nTimeoutMs, context.nTimeoutMs);
    if (!context.strCertPath.empty())
        slot->SetCertificatePath(context.strCertPath.c_str());
    CConnectionParam param(context.strUserName, context.strPassword, context.strHostName, context.nPort,
                           context.strProxy);
    return slot->Open(param);
}

std::unique_ptr<CCommResult> SendOnContext(HttpRequestContext& context, CConnection* connection,
                                           CCommunicationParam& param)
{
    if (!context.bParamsSet || !connection) {
        auto result = std::make_unique<CCommResult>();
        result->SetFailure(COMM_PARAM_ERROR, L"Error!Haven't Set the Connection Param!");
        return result;
    }
    return connection->Send(param);
}

int SendBody(std::unique_ptr<CConnection>& slot, CGeneralCommParam& param, const std::string& body,
             HttpRequestContext& context, std::unique_ptr<CCommResult>& result)
{
    const size_t n = body.size();
    param.m_bOpenNewRequest = true;
    param.m_bReceiveResponse = false;
    param.m_nTotalLength = n;
    const BYTE* data = reinterpret_cast<const BYTE*>(body.data());
    // An empty body takes this way too and is sent as one piece of length 0.
    if (n <= kBodyPieceBytes) {
        param.AppendBody(data, static_cast<uint32_t>(n));
        param.m_bReceiveResponse = true;
        result = SendOnContext(context, slot.get(), param);
        return result->code;
    }
    for (size_t offset = 0; offset < n; offset += kBodyPieceBytes) {
        size_t piece = std::min(kBodyPieceBytes, n - offset);
        // This finds the last piece also when n is an exact multiple: with n twice the piece size,
        // the second piece starts at half of n and ends at n. Only that piece asks for the
        // response, so the result left for the caller is the one with the answer.
        if (offset + piece == n) {
            param.m_bReceiveResponse = true;
            param.m_bOpenNewRequest = false;
        }
        param.AppendBody(data + offset, static_cast<uint32_t>(piece));
        result = SendOnContext(context, slot.get(), param);
        if (result->code != COMM_OK)
            return result->code;
    }
    return COMM_OK;
}

bool IsHttpsAddress(const std::wstring& address)
{
    UrlParts parts;
    CrackUrl(address, parts);
    // Only the first five letters are compared, in any case. The length test keeps shorter schemes
    // and the empty one of an unreadable address out.
    return parts.scheme.size() >= 5 && HostKey(parts.scheme.substr(0, 5)) == L"https";
}

bool RunRequest(const std::wstring& body, const HttpAccount& account, HttpRequestContext& context,
                const std::wstring& path, std::unique_ptr<CCommResult>& result)
{
    UrlParts address;
    CrackUrl(account.aEnterpriseContactsSerAddr, address);
    bool https = IsHttpsAddress(account.aEnterpriseContactsSerAddr);

    // A request without an account carries no session of anybody's.
    IAccountCookieStore& cookies = context.cookieStore ? *context.cookieStore : AccountCookieStore();
    std::wstring cookie;
    if (!account.aEmailAddress.empty())
        cookies.GetAccountCookie(account.aEmailAddress, cookie);
    if (https) {
        // Noted before the connection is opened, so an https attempt that fails counts as well.
        RememberHttpsHost(address.host);
    } else if (!address.host.empty() && IsHttpsHost(address.host) &&
               (!account.aPassword.empty() || !cookie.empty())) {
        // The refusal comes before any connection is looked up or opened, so nothing has been
        // sent. A plain http request to the same host with neither password nor cookie goes
        // through.
        NetCommLog(NetCommLevel::Error, "Refused: credentials over plain http to an https host");
        result = std::make_unique<CCommResult>();
        result->SetFailure(COMM_PARAM_ERROR, L"Plain http refused for an https host");
        return false;
    }

    // The connection is kept for the same account, scheme, host and port.
    if (context.connection && SameAccount(account, context.lastAccount) &&
        address.host == context.lastAddress.host && address.port == context.lastAddress.port &&
        HostKey(address.scheme) == HostKey(context.lastAddress.scheme)) {
        // A copy, because SendBody replaces result while lastResult must stay for the next call.
        // lastResult is the outcome of opening the connection; later sends do not change it.
        result = std::make_unique<CCommResult>(context.lastResult);
    } else {
        SetConnParam(context, address.host.c_str(), account.aEmailAddress.c_str(), account.aPassword.c_str(),
                     static_cast<uint16_t>(address.port));
        result = CreateConnection(context, https, context.connection);
        context.lastAccount = account;
        context.lastAddress = address;
        context.lastResult = *result;
    }
    if (result->code != COMM_OK)
        return false;
    // Set for every request, since a kept connection may have been opened while the context had
    // another store.
    context.connection->SetCookieStore(context.cookieStore);

    CGeneralCommParam param;
    param.SetObjectName(path.c_str());
    if (!cookie.empty())
        param.SetCookies(cookie.c_str());
    // Without a referer in the context the scheme alone stands in, giving "Referer:https". The
    // limit of 259 characters includes the eight of "Referer:", which leaves 251 for the value.
    std::wstring referer = L"Referer:" + (context.strReferer.empty() ? address.scheme : context.strReferer);
    if (referer.size() > 259)
        referer.resize(259);
    param.SetReferer(referer.c_str());
    return SendBody(context.connection, param, WideToUtf8(body), context, result) == COMM_OK;
}

bool HttpRequestText(const std::wstring& body, const HttpAccount& account, HttpRequestContext& context,
                     const std::wstring& path, std::wstring& answer)
{
    std::unique_ptr<CCommResult> result;
    if (!RunRequest(body, account, context, path, result))
        return false;
    // A request that succeeded but brought no body also counts as false, and answer is left
    // untouched.
    if (result->body.empty())
        return false;
    std::string text(result->body.begin(), result->body.end());
    // The text ends at the first 0 byte; without one, find gives npos and substr takes everything.
    answer = Utf8ToWide(text.substr(0, text.find('\0')));
    return true;
}

std::string UrlEncode(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // The test against 0x80 keeps isalnum from accepting bytes above ASCII in some locales.
        // Every other byte is written as "%" and two digits: a space becomes "%20", and the two
        // UTF-8 bytes of "é" become "%C3%A9". As "/" and "?" are encoded too, this suits single
        // values, not whole addresses.
        if ((c < 0x80 && isalnum(c)) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}
