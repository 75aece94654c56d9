/*
 * Implements WinHttp calls on top of libcurl and OpenSSL. Handles are keys into a locked table
 * that owns sessions, connections and requests. A request goes through open, send, write of the
 * announced body, receive, then header queries and reads, and calls made out of that order are
 * refused by its state flags. No thread is started here: a transfer moves on inside the caller's
 * own calls, mainly in Drive, while curl's callbacks move bytes through the request's buffers. TLS
 * handshakes are checked here too, against the request found through a thread-local pointer.
 */
#include "platform/http/WinHttp.h"

#include "platform/http/TrustStore.h"

#include "platform/win/CodePage.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <cwctype>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

// Lets a BOOL function set the error and return in one statement. Functions that return a handle
// use it for the error alone and return nullptr themselves.
BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// Converts to UTF-8 in two passes, the first for the size and the second for the bytes. A given
// length is an upper bound, because wcsnlen stops at an earlier terminator. Null text and a failed
// conversion both give an empty string.
std::string Narrow(LPCWSTR text, size_t length = std::string::npos)
{
    if (!text)
        return std::string();
    std::wstring w =
        length == std::string::npos ? std::wstring(text) : std::wstring(text, wcsnlen(text, length));
    if (w.empty())
        return std::string();
    int n =
        WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr,
                            nullptr);
    return out;
}

// Header texts are ASCII; other bytes are taken one to one.
std::wstring WidenHeader(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

std::string Lower(std::string s)
{
    // tolower is undefined for negative values, which a plain char above 0x7F may have, hence the
    // unsigned cast.
    for (char& c : s)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// The tag that Find compares before its static cast, so that a session handle passed where a
// request is expected is refused.
enum class Kind
{
    Session,
    Connection,
    Request
};

// Common base of what the handle table owns. The kind must match the derived type, since Find
// casts on the strength of it.
struct Handle
{
    explicit Handle(Kind k) : kind(k) {}
    virtual ~Handle() = default;
    Kind kind;
};

// Holds the defaults for requests opened under it. WinHttpOpenRequest copies the timeouts, size
// limit, root file and cancel pointer, so later changes to those reach new requests only. Agent
// and proxy are read from here when a request is sent.
struct Session : Handle
{
    Session() : Handle(Kind::Session) {}
    std::string agent;
    DWORD access = WINHTTP_ACCESS_TYPE_DEFAULT_PROXY;
    std::string proxy;
    int connectMs = 60000;
    int sendMs = 30000;
    int receiveMs = 30000;
    // 67,108,864 bytes, the most a held (not streamed) answer may take.
    DWORD maxResponse = 64u << 20;
    std::string trustedRootFile;
    // The flag belongs to the caller and is read while transfers run, so it must outlive the
    // requests that copied this pointer.
    const std::atomic<bool>* cancel = nullptr;
};

// A child handle holds its parent weakly: a parent closed first makes the
// child's next use fail instead of reading freed memory.
struct Connection : Handle
{
    Connection() : Handle(Kind::Connection) {}
    std::weak_ptr<Session> session;
    std::string host;
    INTERNET_PORT port = 0;
    // Kept connections, for one set of trusted roots. A kept connection is
    // not checked again: its certificate was checked when it was made.
    bool reuse = false;
    // Requests hold it too: an easy handle must not outlive its share.
    std::shared_ptr<CURLSH> share;
    // The root file the share was made under; StartTransfer makes a new share when a request names
    // another one.
    std::string shareRoots;
};

// One request and the state of its transfer. curl keeps a raw pointer to this object for its
// callbacks, so it must stay at one address, and the transfer must end before the object does,
// which the destructor sees to.
struct Request : Handle
{
    Request() : Handle(Kind::Request) {}
    ~Request() override { EndTransfer(); }

    std::weak_ptr<Connection> connection;
    std::string verb;
    std::string object;
    bool secure = false;
    std::vector<std::string> headers;
    std::string user;
    std::string password;
    bool basic = false;
    DWORD securityFlags = 0;
    int connectMs = 60000;
    int sendMs = 30000;
    int receiveMs = 30000;
    DWORD maxResponse = 64u << 20;
    std::string trustedRootFile;
    const std::atomic<bool>* cancel = nullptr;
    bool cancelled = false;

    // The certificate the server showed last, and the one the caller has
    // accepted in spite of a failed check.
    std::string serverCert;
    std::string acceptedCert;
    // Set by VerifyCertificate, so that MapError can report a refused certificate as such whatever
    // code curl gives.
    bool certRejected = false;

    // Transfer.
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    std::shared_ptr<CURLSH> share;
    curl_slist* headerList = nullptr;
    std::string url;
    // The announced size of the request body. The bytes curl has taken (consumed) plus those
    // waiting in pending stay at or below it.
    uint64_t total = 0;
    uint64_t consumed = 0;
    std::string pending;
    // curl asked for body bytes when pending was empty; WinHttpWriteData resumes it.
    bool paused = false;
    bool done = false;
    CURLcode result = CURLE_OK;
    bool tooLarge = false;
    std::vector<std::string> responseHeaders;
    std::string body;
    // The unread part of body starts here and runs to its end.
    size_t readPos = 0;
    bool received = false;
    // Streamed answers: the body buffer is bounded and refilled as it is read.
    bool stream = false;
    bool headersDone = false;
    // OnBody refused bytes because the buffer was full; the next read that finds the buffer empty
    // resumes curl.
    bool bodyPaused = false;
    // A streamed read with nothing buffered: curl writes into the reader's
    // buffer, and only what does not fit is kept in body.
    char* target = nullptr;
    // Size of the reader's buffer; targetGot counts the bytes already put there.
    size_t targetRoom = 0;
    size_t targetGot = 0;

    void EndTransfer()
    {
        // The order matters: the easy handle leaves the multi handle before either is freed, and
        // the header list goes after the easy handle that points to it. The pointers are set to
        // null at the end, so a second call does nothing.
        if (easy) {
            if (multi)
                curl_multi_remove_handle(multi, easy);
            curl_easy_cleanup(easy);
        }
        if (multi)
            curl_multi_cleanup(multi);
        if (headerList)
            curl_slist_free_all(headerList);
        // Released after the easy handle, because curl does not free a share that a handle still
        // uses, and this may be its last owner.
        share.reset();
        easy = nullptr;
        multi = nullptr;
        headerList = nullptr;
    }
};

// Guards the table, not the objects in it, so one request must be used by one thread at a time.
std::mutex g_handleLock;
// Holds the owning reference of each open handle; the object's address serves as both the key and
// the handle value.
std::map<Handle*, std::shared_ptr<Handle>> g_handles;

// The handle value is only compared with the keys and not dereferenced, so null or an unregistered
// value gives nullptr, as does a handle of another kind. The returned reference keeps the object
// alive even if the handle is closed meanwhile.
template <typename T> std::shared_ptr<T> Find(HINTERNET h, Kind kind)
{
    std::lock_guard<std::mutex> lock(g_handleLock);
    auto it = g_handles.find(static_cast<Handle*>(h));
    if (it == g_handles.end() || it->second->kind != kind)
        return nullptr;
    return std::static_pointer_cast<T>(it->second);
}

// The temporary reference ends with this return, so the pointer is kept valid by the table's own
// reference. The handle must therefore stay open for the length of the call that uses it.
template <typename T> T* Get(HINTERNET h, Kind kind)
{
    return Find<T>(h, kind).get();
}

HINTERNET Register(std::shared_ptr<Handle> h)
{
    // Taken before the move below empties h.
    Handle* key = h.get();
    std::lock_guard<std::mutex> lock(g_handleLock);
    g_handles.emplace(key, std::move(h));
    return key;
}

// Called before curl is used, both when a session is opened and when a transfer starts. call_once
// makes threads that arrive together wait for the one initialisation.
void InitCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// --- TLS -------------------------------------------------------------------

// The request whose transfer this thread is driving: a handshake runs inside
// curl_multi_perform and checks the server against that request's trust.
// The TLS setup carries no per-request data, so curl can reuse connections.
thread_local Request* t_driven = nullptr;

// OpenSSL calls this in place of its own chain check, and 1 lets the handshake go on. The leaf is
// recorded before the check, so that after a refusal the caller can look at it, accept it with
// WINHTTP_OPTION_SECURITY_FLAGS and send again. That second send passes only if the server shows
// the very same DER bytes.
int VerifyCertificate(X509_STORE_CTX* store, void*)
{
    Request* r = t_driven;
    // Without a request there is no trust to check against, so the server is refused.
    if (!r)
        return 0;
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    std::string der;
    unsigned char* buf = nullptr;
    int n = leaf ? i2d_X509(leaf, &buf) : 0;
    if (n > 0)
        der.assign(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
    OPENSSL_free(buf);
    r->serverCert = der;
    if (X509_verify_cert(store) == 1)
        return 1;
    // Both strings are empty when no leaf could be encoded and nothing was accepted; the first
    // test keeps that from counting as a match.
    if (!der.empty() && der == r->acceptedCert) {
        // The failed check left its error in the context. Clearing it makes the verify result that
        // OpenSSL stores for the connection agree with the acceptance.
        X509_STORE_CTX_set_error(store, X509_V_OK);
        return 1;
    }
    r->certRejected = true;
    return 0;
}

// Our own check replaces curl's for every TLS connection of the transfer,
// redirects included: the system trust store plus the host being dialled.
CURLcode SetUpTls(CURL* curl, void* sslctx, void*)
{
    Request* r = t_driven;
    if (!r)
        return CURLE_SSL_CERTPROBLEM;
    SSL_CTX* ctx = static_cast<SSL_CTX*>(sslctx);
    X509_STORE* store = platform_http::SharedTrustStoreWithFile(r->trustedRootFile);
    if (!store)
        return CURLE_SSL_CACERT_BADFILE;
    // The context takes over the reference, so it is not freed here.
    SSL_CTX_set_cert_store(ctx, store);
    char* effective = nullptr;
    // Gives the URL of the current hop, which after a redirect is no longer r->url.
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    std::string host;
    if (CURLU* u = curl_url()) {
        char* h = nullptr;
        if (effective && curl_url_set(u, CURLUPART_URL, effective, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK && h) {
            host = h;
            curl_free(h);
        }
        curl_url_cleanup(u);
    }
    // The URL form of an IPv6 address has brackets that the address parser below does not take:
    // "[::1]" becomes "::1".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx);
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1)
        X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
    // With SSL_VERIFY_NONE a client's handshake would go on even after the callback returned 0.
    // This also has to be set here because curl's own peer check is switched off in StartTransfer.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(ctx, VerifyCertificate, nullptr);
    return CURLE_OK;
}

// --- transfer callbacks ----------------------------------------------------

bool HasHeader(const std::vector<std::string>& headers, const std::string& name)
{
    // The colon is part of the key, so "Content" does not match "Content-Type: x". rfind from
    // position 0 tests the start of the line only.
    std::string key = Lower(name) + ":";
    for (const std::string& h : headers)
        if (Lower(h).rfind(key, 0) == 0)
            return true;
    return false;
}

// 262,144 bytes: the unread amount at which OnBody pauses curl, and the receive size asked of
// curl. The test comes before the append, so with 262,143 bytes unread one more piece is still
// taken whole.
constexpr size_t kStreamBuffer = 256u << 10;

// curl's write callback. Returning n takes the bytes, the pause value takes none of them, and a
// different count fails the transfer. A streamed answer goes to a waiting reader's buffer first
// and then to body, while a held answer gathers in body up to maxResponse.
size_t OnBody(char* data, size_t size, size_t count, void* arg)
{
    Request* r = static_cast<Request*>(arg);
    size_t n = size * count;
    if (r->stream) {
        // What has been read is dropped once all of it is read; otherwise body would keep growing
        // and the test for an empty buffer below would fail.
        if (r->readPos > 0 && r->readPos == r->body.size()) {
            r->body.clear();
            r->readPos = 0;
        }
        if (r->target && r->body.empty()) {
            // With 4,096 bytes of room and a piece of 16,384, the reader gets 4,096 and the other
            // 12,288 go to body. Once the room is used up, direct is 0 and the whole piece is
            // buffered.
            const size_t direct = std::min(n, r->targetRoom - r->targetGot);
            memcpy(r->target + r->targetGot, data, direct);
            r->targetGot += direct;
            // The rest goes to the empty buffer below: never a pause after
            // some bytes were taken.
            r->body.append(data + direct, n - direct);
            return n;
        }
        // curl hands the same bytes again after the pause ends.
        if (r->body.size() - r->readPos >= kStreamBuffer) {
            r->bodyPaused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        r->body.append(data, n);
        return n;
    }
    // Returning 0 for a piece that has bytes makes curl end the transfer, and tooLarge tells
    // MapError why. With a limit of 100 and 90 bytes held, a piece of 10 still fits and one of 11
    // does not.
    if (r->body.size() + n > r->maxResponse) {
        r->tooLarge = true;
        return 0;
    }
    r->body.append(data, n);
    return n;
}

// curl's header callback, run once per line. It keeps the lines of the latest answer, with the
// status line first, and takes the blank line as the end of that answer's headers.
size_t OnHeader(char* data, size_t size, size_t count, void* arg)
{
    Request* r = static_cast<Request*>(arg);
    size_t n = size * count;
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    // Each answer (interim, redirect, final) starts with its status line.
    if (line.rfind("HTTP/", 0) == 0) {
        r->responseHeaders.clear();
        r->body.clear();
    }
    if (!line.empty()) {
        r->responseHeaders.push_back(line);
    } else if (!r->responseHeaders.empty()) {
        // The final answer's headers end here: not an interim answer and not
        // a redirect curl follows.
        long code = 0;
        curl_easy_getinfo(r->easy, CURLINFO_RESPONSE_CODE, &code);
        bool redirect = (code == 301 || code == 302 || code == 303 || code == 307 || code == 308) &&
                        HasHeader(r->responseHeaders, "Location");
        // A 100 is interim and a 302 with a Location leads to another answer, so neither sets
        // headersDone. A 302 without a Location counts as final.
        if (code >= 200 && !redirect) {
            r->headersDone = true;
            // A held answer of announced length grows once.
            curl_off_t length = -1;
            curl_easy_getinfo(r->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            if (!r->stream && length > 0 && static_cast<uint64_t>(length) <= r->maxResponse)
                r->body.reserve(static_cast<size_t>(length));
        }
    }
    return n;
}

// curl's read callback, which feeds the request body from pending. With total 10, consumed 4 and
// nothing pending, it pauses curl until WinHttpWriteData brings more. With consumed 10 it returns
// 0, which tells curl that the body is complete.
size_t OnRead(char* buffer, size_t size, size_t count, void* arg)
{
    Request* r = static_cast<Request*>(arg);
    size_t room = size * count;
    if (r->pending.empty()) {
        if (r->consumed >= r->total)
            return 0;
        r->paused = true;
        return CURL_READFUNC_PAUSE;
    }
    size_t n = std::min(room, r->pending.size());
    memcpy(buffer, r->pending.data(), n);
    r->pending.erase(0, n);
    r->consumed += n;
    return n;
}

// Runs the transfer until it has ended or waits for body bytes; a streamed
// answer also stops once its headers or some body bytes are there.
enum class Until
{
    // Stops when curl wants request body bytes that have not been written yet. When none are
    // missing, a held answer runs to its end.
    Sent,
    Headers,
    Body
};

// Runs curl on the calling thread and blocks until the chosen stopping point. The callbacks change
// r during curl_multi_perform, so the conditions are tested anew in each round. It returns at once
// for a transfer that is already done.
void Drive(Request* r, Until until = Until::Sent)
{
    while (!r->done) {
        if (r->cancel && r->cancel->load()) {
            // Marked done so that later calls do not drive it further. The result is set as well,
            // because a done transfer with CURLE_OK would pass for a complete answer.
            r->done = r->cancelled = true;
            r->result = CURLE_ABORTED_BY_CALLBACK;
            return;
        }
        if (until == Until::Headers && r->headersDone)
            return;
        // Bytes written straight into the reader's buffer leave body empty, so targetGot has to be
        // looked at too.
        if (until == Until::Body && (r->readPos < r->body.size() || r->targetGot))
            return;
        int running = 0;
        // Saved and put back rather than cleared, so that a Drive begun inside another one leaves
        // the outer request in place.
        Request* outer = t_driven;
        t_driven = r;
        curl_multi_perform(r->multi, &running);
        t_driven = outer;
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(r->multi, &left)) {
            // The multi handle holds this request's easy handle alone, so a finished transfer is
            // this one.
            if (msg->msg == CURLMSG_DONE) {
                r->done = true;
                r->result = msg->data.result;
            }
        }
        if (r->done || (until == Until::Sent && r->paused && r->pending.empty()))
            return;
        // A streamed answer waits in its buffer for the reader.
        if (r->bodyPaused && r->readPos < r->body.size())
            return;
        // Waits at most 100 ms for socket activity, so that a cancel flag is noticed soon even
        // when nothing arrives.
        curl_multi_poll(r->multi, nullptr, 0, 100, nullptr);
    }
}

// Failures to look up, reach or shake hands with a host. WinHttpSendRequest reports these at once
// and leaves others to WinHttpReceiveResponse.
bool IsConnectError(CURLcode c)
{
    return c == CURLE_COULDNT_RESOLVE_HOST || c == CURLE_COULDNT_CONNECT || c == CURLE_SSL_CONNECT_ERROR ||
           c == CURLE_PEER_FAILED_VERIFICATION || c == CURLE_COULDNT_RESOLVE_PROXY;
}

// The flags come before curl's code, because curl sees these cases only as a failed handshake, a
// failed write or an abort. An answer over the limit, for one, would otherwise end up in the
// default case.
DWORD MapError(const Request* r)
{
    if (r->certRejected)
        return ERROR_WINHTTP_SECURE_FAILURE;
    if (r->tooLarge)
        return ERROR_WINHTTP_RESPONSE_DRAIN_OVERFLOW;
    if (r->cancelled)
        return ERROR_WINHTTP_OPERATION_CANCELLED;
    switch (r->result) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return ERROR_WINHTTP_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
        return ERROR_WINHTTP_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
        return ERROR_WINHTTP_TIMEOUT;
    case CURLE_SSL_CONNECT_ERROR:
        return ERROR_WINHTTP_SECURE_CHANNEL_ERROR;
    case CURLE_PEER_FAILED_VERIFICATION:
        return ERROR_WINHTTP_SECURE_FAILURE;
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return ERROR_WINHTTP_REDIRECT_FAILED;
    case CURLE_WEIRD_SERVER_REPLY:
        return ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
    default:
        return ERROR_WINHTTP_CONNECTION_ERROR;
    }
}

// curl has one stall limit for both directions, so the longer of the two timeouts is used.
// Milliseconds are rounded down but not below one second: 30000 gives 30, while 1500 and 500 give
// 1. When neither timeout is positive the result is 0 and no limit is set.
long LowSpeedSeconds(const Request* r)
{
    int ms = std::max(r->sendMs, r->receiveMs);
    return ms <= 0 ? 0 : std::max(1, ms / 1000);
}

// 0, or the error that keeps the request from starting.
DWORD StartTransfer(Request* r)
{
    InitCurl();
    const std::shared_ptr<Connection> c = r->connection.lock();
    const std::shared_ptr<Session> s = c ? c->session.lock() : nullptr;
    // Host and port come from the connection, agent and proxy from the session, so a request
    // cannot start once either of them is closed.
    if (!s)
        return ERROR_WINHTTP_INCORRECT_HANDLE_STATE;
    std::string host = c->host;
    if (host.find(':') != std::string::npos && host.front() != '[')
        host = "[" + host + "]";
    // The object has to start the path: "" becomes "/" and "index.html" becomes "/index.html".
    std::string object = r->object.empty() || r->object[0] != '/' ? "/" + r->object : r->object;
    r->url = std::string(r->secure ? "https://" : "http://") + host + ":" + std::to_string(c->port) + object;

    r->easy = curl_easy_init();
    r->multi = curl_multi_init();
    // Whatever was created stays in r on this and later early returns; EndTransfer frees it at the
    // next send or with the request.
    if (!r->easy || !r->multi)
        return ERROR_NOT_ENOUGH_MEMORY;
    CURL* e = r->easy;
    curl_easy_setopt(e, CURLOPT_URL, r->url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    // A request that began on https must not be led to plain http by a redirect.
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, r->secure ? "https" : "http,https");
    curl_easy_setopt(e, CURLOPT_USERAGENT, s->agent.c_str());
    // Keeps curl from using signals for its timeouts, which does not go with several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // "*" exempts every host from proxies, also from those named in the environment. With the
    // default access type neither option is set, and curl follows the environment variables.
    if (s->access == WINHTTP_ACCESS_TYPE_NO_PROXY)
        curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    else if (s->access == WINHTTP_ACCESS_TYPE_NAMED_PROXY && !s->proxy.empty())
        curl_easy_setopt(e, CURLOPT_PROXY, s->proxy.c_str());
    // A value of 0 or -1 leaves curl's own connect timeout in force.
    if (r->connectMs > 0)
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r->connectMs));
    if (long secs = LowSpeedSeconds(r)) {
        // Less than one byte per second over the whole period ends the transfer, so this catches a
        // stalled connection and not a slow one.
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, secs);
    }
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
    // A resumed TLS session skips the certificate exchange. Without resumption each new connection
    // makes a full handshake, so VerifyCertificate runs and serverCert gets filled.
    curl_easy_setopt(e, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    // curl would read its CA bundle for every connection only to ignore it.
    curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    // curl's own check is off only because ours replaces it: a libcurl that
    // cannot take it (not built on OpenSSL) gets no request at all.
    if (curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, SetUpTls) != CURLE_OK ||
        curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, nullptr) != CURLE_OK)
        return ERROR_WINHTTP_SECURE_CHANNEL_ERROR;
    if (r->basic) {
        curl_easy_setopt(e, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(e, CURLOPT_USERNAME, r->user.c_str());
        curl_easy_setopt(e, CURLOPT_PASSWORD, r->password.c_str());
    }
    if (c->reuse) {
        if (!c->share || c->shareRoots != r->trustedRootFile) {
            // A request still using the earlier share keeps it alive through its own reference.
            // The deleter closes the kept connections when the last reference goes.
            c->share.reset(curl_share_init(), curl_share_cleanup);
            // No lock functions are given to the share, so requests of one connection that use it
            // must not run on two threads at once.
            curl_share_setopt(c->share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
            c->shareRoots = r->trustedRootFile;
        }
        r->share = c->share;
        curl_easy_setopt(e, CURLOPT_SHARE, c->share.get());
    }
    // A streamed answer is read in pieces as large as its buffer: curl's
    // default of 16 KiB cost a receive call and a poll per 16 KiB, about half
    // the processor time of a plain-HTTP download.
    if (r->stream)
        curl_easy_setopt(e, CURLOPT_BUFFERSIZE, static_cast<long>(kStreamBuffer));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, r);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, r);

    for (const std::string& h : r->headers)
        r->headerList = curl_slist_append(r->headerList, h.c_str());
    // An empty value removes the "Expect: 100-continue" that curl may add to a request with a
    // body, which would hold the body back until the server replies.
    r->headerList = curl_slist_append(r->headerList, "Expect:");
    // Only the caller's headers: no content type of curl's own.
    if (!HasHeader(r->headers, "Content-Type"))
        r->headerList = curl_slist_append(r->headerList, "Content-Type:");
    // curl keeps the pointer and makes no copy, so the list lives in r until EndTransfer.
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, r->headerList);

    // Anything other than a GET without a body is set up as a POST, as this makes curl fetch the
    // body through OnRead. For PUT, or a GET with a body, CUSTOMREQUEST then changes just the verb
    // that is sent.
    if (r->verb == "GET" && r->total == 0) {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        // This size is announced to the server, so the caller has to write exactly that many bytes
        // in all.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r->total));
        curl_easy_setopt(e, CURLOPT_READFUNCTION, OnRead);
        curl_easy_setopt(e, CURLOPT_READDATA, r);
        if (r->verb != "POST")
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r->verb.c_str());
    }
    // Nothing is on the network yet; the first Drive connects.
    curl_multi_add_handle(r->multi, e);
    return 0;
}

// A streamed answer: waits until some body bytes are buffered or the answer
// ended; false (last error set) when it ended in a failure with nothing left.
bool FillStream(Request* r)
{
    // Drives curl only when the buffer has been read out, so buffered bytes are handed over before
    // anything blocks.
    if (r->readPos == r->body.size()) {
        r->body.clear();
        r->readPos = 0;
        if (r->bodyPaused && !r->done) {
            // Cleared before the resume, because curl may call OnBody from inside curl_easy_pause
            // and pause again; clearing it afterwards would lose that.
            r->bodyPaused = false;
            curl_easy_pause(r->easy, CURLPAUSE_CONT);
        }
        Drive(r, Until::Body);
    }
    // Ended with CURLE_OK and nothing left is the normal end of the body. The caller then sees
    // success with zero bytes.
    if (r->readPos == r->body.size() && r->done && r->result != CURLE_OK) {
        Fail(MapError(r));
        return false;
    }
    return true;
}

// Copies text as a terminated wide string into a byte-sized buffer.
BOOL CopyOut(const std::wstring& text, LPVOID buffer, LPDWORD bufferLength)
{
    // Sizes are in bytes. Where wchar_t has 4 bytes, "200" needs 16 with its terminator. A buffer
    // that is too small gets 16 reported, a successful copy 12, without the terminator.
    DWORD need = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    if (!buffer || *bufferLength < need) {
        *bufferLength = need;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    memcpy(buffer, text.c_str(), need);
    *bufferLength = need - sizeof(wchar_t);
    return TRUE;
}

} // namespace

// Only stores the settings; proxy and agent take effect when a request is sent. The last two
// parameters are ignored.
HINTERNET WinHttpOpen(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR, DWORD)
{
    InitCurl();
    auto s = std::make_shared<Session>();
    s->agent = Narrow(agent);
    s->access = accessType;
    s->proxy = Narrow(proxy);
    return Register(s);
}

// Accepts a session, whose values go to requests opened later, or a request, whose values count
// from its next send. The first timeout is ignored, and values below -1 are refused before
// anything is stored.
BOOL WinHttpSetTimeouts(HINTERNET handle, int, int connectMs, int sendMs, int receiveMs)
{
    if (connectMs < -1 || sendMs < -1 || receiveMs < -1)
        return Fail(ERROR_INVALID_PARAMETER);
    if (Session* s = Get<Session>(handle, Kind::Session)) {
        s->connectMs = connectMs;
        s->sendMs = sendMs;
        s->receiveMs = receiveMs;
        return TRUE;
    }
    if (Request* r = Get<Request>(handle, Kind::Request)) {
        r->connectMs = connectMs;
        r->sendMs = sendMs;
        r->receiveMs = receiveMs;
        return TRUE;
    }
    return Fail(ERROR_INVALID_HANDLE);
}

// Records host and port without touching the network, so an unknown or unreachable host shows up
// only when a request is sent.
HINTERNET WinHttpConnect(HINTERNET session, LPCWSTR host, INTERNET_PORT port, DWORD)
{
    std::shared_ptr<Session> s = Find<Session>(session, Kind::Session);
    if (!s) {
        Fail(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::string h = Narrow(host);
    if (h.empty() || h.find_first_of("/?#@ \r\n") != std::string::npos) {
        Fail(ERROR_WINHTTP_INVALID_URL);
        return nullptr;
    }
    auto c = std::make_shared<Connection>();
    c->session = s;
    c->host = h;
    c->port = port;
    return Register(c);
}

HINTERNET WinHttpOpenRequest(HINTERNET connection, LPCWSTR verb, LPCWSTR objectName, LPCWSTR, LPCWSTR,
                             LPCWSTR*, DWORD flags)
{
    std::shared_ptr<Connection> c = Find<Connection>(connection, Kind::Connection);
    const std::shared_ptr<Session> session = c ? c->session.lock() : nullptr;
    if (!c) {
        Fail(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!session) {
        Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
        return nullptr;
    }
    // Blanks, controls and non-ASCII bytes are escaped, so that nothing but
    // the object itself reaches the request line.
    std::string object;
    // "/a b" becomes "/a%20b", and a letter with the UTF-8 bytes C3 A9 becomes "%C3%A9". A percent
    // sign passes unchanged, so an object that is already escaped is not escaped twice.
    for (unsigned char ch : Narrow(objectName)) {
        if (ch <= 0x20 || ch >= 0x7F) {
            static const char hex[] = "0123456789ABCDEF";
            object += '%';
            object += hex[ch >> 4];
            object += hex[ch & 15];
        } else {
            object += static_cast<char>(ch);
        }
    }
    auto r = std::make_shared<Request>();
    r->connection = c;
    r->verb = verb && *verb ? Narrow(verb) : "GET";
    r->object = object;
    r->secure = (flags & WINHTTP_FLAG_SECURE) != 0;
    r->connectMs = session->connectMs;
    r->sendMs = session->sendMs;
    r->receiveMs = session->receiveMs;
    r->maxResponse = session->maxResponse;
    r->trustedRootFile = session->trustedRootFile;
    r->cancel = session->cancel;
    // Only the request knows the scheme, so a port left at its default is settled here. It is
    // stored in the connection and so holds for its later requests too.
    if (c->port == INTERNET_DEFAULT_PORT)
        c->port = r->secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    return Register(r);
}

// Splits the text at CRLF and checks every line before the first one is applied, so a malformed
// line leaves the request's headers as they were.
BOOL WinHttpAddRequestHeaders(HINTERNET request, LPCWSTR headers, DWORD length, DWORD modifiers)
{
    Request* r = Get<Request>(request, Kind::Request);
    if (!r)
        return Fail(ERROR_INVALID_HANDLE);
    std::string text = Narrow(headers, length == static_cast<DWORD>(-1) ? std::string::npos : length);
    size_t start = 0;
    std::vector<std::string> lines;
    // "A: 1\r\nB: 2\r\n" gives lines at 0 and 6. The last round starts at 12, the end of the text,
    // where the empty line is skipped and the missing CRLF ends the loop.
    while (start <= text.size()) {
        size_t end = text.find("\r\n", start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty()) {
            size_t colon = line.find(':');
            // A line needs a name before its colon. A lone CR or LF inside it is refused, since it
            // could start another header line on the wire.
            if (colon == 0 || colon == std::string::npos || line.find_first_of("\r\n") != std::string::npos)
                return Fail(ERROR_INVALID_PARAMETER);
            lines.push_back(line);
        }
        if (end == std::string::npos)
            break;
        start = end + 2;
    }
    for (const std::string& line : lines) {
        std::string name = line.substr(0, line.find(':'));
        bool present = HasHeader(r->headers, name);
        if ((modifiers & WINHTTP_ADDREQ_FLAG_ADD_IF_NEW) && present)
            return Fail(ERROR_INVALID_PARAMETER);
        // Replacing removes all lines of that name, whatever their case, and then appends the new
        // one.
        if (modifiers & WINHTTP_ADDREQ_FLAG_REPLACE) {
            std::string key = Lower(name) + ":";
            r->headers.erase(
                std::remove_if(r->headers.begin(), r->headers.end(),
                               [&](const std::string& h) { return Lower(h).rfind(key, 0) == 0; }),
                r->headers.end());
            // Replace without the add flag changes existing headers only. The name was looked up
            // before the erase, so a header just removed still counts as present.
            if (!(modifiers & WINHTTP_ADDREQ_FLAG_ADD) && !present)
                continue;
        }
        r->headers.push_back(line);
    }
    return TRUE;
}

// Takes Basic credentials for the server itself and refuses other targets and schemes. They are
// only stored here and reach curl when the request is sent.
BOOL WinHttpSetCredentials(HINTERNET request, DWORD authTargets, DWORD authScheme, LPCWSTR userName,
                           LPCWSTR password, LPVOID)
{
    Request* r = Get<Request>(request, Kind::Request);
    if (!r)
        return Fail(ERROR_INVALID_HANDLE);
    if (authTargets != WINHTTP_AUTH_TARGET_SERVER || authScheme != WINHTTP_AUTH_SCHEME_BASIC)
        return Fail(ERROR_INVALID_PARAMETER);
    r->user = Narrow(userName);
    r->password = Narrow(password);
    r->basic = true;
    return TRUE;
}

// The first two options take a pointer or a string and are handled before the check for a DWORD,
// which the remaining options share. Each option names the kinds of handle it accepts, and a
// handle of another kind is an error.
BOOL WinHttpSetOption(HINTERNET handle, DWORD option, LPVOID buffer, DWORD length)
{
    if (option == WINHTTP_OPTION_CANCEL_FLAG) {
        Session* s = Get<Session>(handle, Kind::Session);
        if (!s)
            return Fail(ERROR_INVALID_HANDLE);
        if (!buffer || length != sizeof(const std::atomic<bool>*))
            return Fail(ERROR_INVALID_PARAMETER);
        // The buffer holds the pointer itself, not the flag. A null pointer in it turns cancelling
        // off for requests opened afterwards.
        memcpy(&s->cancel, buffer, sizeof(s->cancel));
        return TRUE;
    }
    if (option == WINHTTP_OPTION_TRUSTED_ROOT_FILE) {
        // The length counts characters here, not bytes. A null buffer or empty text goes back to
        // the system roots alone.
        std::string file = buffer ? Narrow(static_cast<LPCWSTR>(buffer), length) : std::string();
        if (Session* s = Get<Session>(handle, Kind::Session)) {
            s->trustedRootFile = file;
            return TRUE;
        }
        if (Request* r = Get<Request>(handle, Kind::Request)) {
            r->trustedRootFile = file;
            return TRUE;
        }
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (!buffer || length < sizeof(DWORD))
        return Fail(ERROR_INVALID_PARAMETER);
    DWORD value;
    memcpy(&value, buffer, sizeof(value));
    if (option == WINHTTP_OPTION_REUSE_CONNECTION) {
        if (Connection* c = Get<Connection>(handle, Kind::Connection)) {
            c->reuse = value != 0;
            return TRUE;
        }
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (option == WINHTTP_OPTION_STREAM_RESPONSE) {
        // To be set before the send, because StartTransfer picks curl's receive size by it and
        // OnBody chooses where bytes go.
        if (Request* r = Get<Request>(handle, Kind::Request)) {
            r->stream = value != 0;
            return TRUE;
        }
        return Fail(ERROR_INVALID_HANDLE);
    }
    // Limits held answers only; OnBody does not apply it to a streamed one, whose buffer is
    // bounded in another way.
    if (option == WINHTTP_OPTION_MAX_RESPONSE_SIZE) {
        if (Session* s = Get<Session>(handle, Kind::Session)) {
            s->maxResponse = value;
            return TRUE;
        }
        if (Request* r = Get<Request>(handle, Kind::Request)) {
            r->maxResponse = value;
            return TRUE;
        }
        return Fail(ERROR_INVALID_HANDLE);
    }
    Request* r = Get<Request>(handle, Kind::Request);
    if (!r)
        return Fail(ERROR_INVALID_HANDLE);
    if (option != WINHTTP_OPTION_SECURITY_FLAGS)
        return Fail(ERROR_INVALID_PARAMETER);
    r->securityFlags = value;
    // Any one of these flags is enough, and a value without them withdraws an earlier acceptance.
    // Before a handshake has shown a certificate, serverCert is empty and setting the flags
    // accepts nothing. The order is therefore a failed send, a look at the certificate, the flags,
    // and a second send.
    const DWORD ignore = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID |
                         SECURITY_FLAG_IGNORE_CERT_DATE_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
    // Ignoring errors accepts the certificate the caller could look at.
    r->acceptedCert = (value & ignore) ? r->serverCert : std::string();
    return TRUE;
}

// Follows the usual size protocol: a missing or short buffer fails with ERROR_INSUFFICIENT_BUFFER
// and the needed byte count in length.
BOOL WinHttpQueryOption(HINTERNET handle, DWORD option, LPVOID buffer, LPDWORD length)
{
    Request* r = Get<Request>(handle, Kind::Request);
    if (!r)
        return Fail(ERROR_INVALID_HANDLE);
    if (!length)
        return Fail(ERROR_INVALID_PARAMETER);
    if (option == WINHTTP_OPTION_SECURITY_FLAGS) {
        if (!buffer || *length < sizeof(DWORD)) {
            *length = sizeof(DWORD);
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        }
        memcpy(buffer, &r->securityFlags, sizeof(DWORD));
        *length = sizeof(DWORD);
        return TRUE;
    }
    if (option != WINHTTP_OPTION_SERVER_CERT_CONTEXT)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!buffer || *length < sizeof(PCCERT_CONTEXT)) {
        *length = sizeof(PCCERT_CONTEXT);
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    // No handshake has shown a certificate, as with a plain http request.
    if (r->serverCert.empty())
        return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    // A copy that the caller owns and frees with CertFreeCertificateContext. It stays valid when
    // the request is sent again or closed.
    CERT_CONTEXT* cert = new CERT_CONTEXT;
    cert->dwCertEncodingType = X509_ASN_ENCODING;
    cert->cbCertEncoded = static_cast<DWORD>(r->serverCert.size());
    cert->pbCertEncoded = new BYTE[cert->cbCertEncoded];
    memcpy(cert->pbCertEncoded, r->serverCert.data(), cert->cbCertEncoded);
    PCCERT_CONTEXT out = cert;
    memcpy(buffer, &out, sizeof(out));
    *length = sizeof(out);
    return TRUE;
}

// Undoes the two allocations made in WinHttpQueryOption, so it takes contexts from there, each of
// them once. Null is accepted.
BOOL CertFreeCertificateContext(PCCERT_CONTEXT context)
{
    if (context) {
        delete[] context->pbCertEncoded;
        delete context;
    }
    return TRUE;
}

// Starts the transfer and drives it until written body bytes run out, a streamed buffer is full or
// the transfer ends. Failed connections and refused certificates are reported here. Other failures
// stay in r->result for WinHttpReceiveResponse.
BOOL WinHttpSendRequest(HINTERNET request, LPCWSTR headers, DWORD headersLength, LPVOID optional,
                        DWORD optionalLength, DWORD totalLength, DWORD_PTR)
{
    Request* r = Get<Request>(request, Kind::Request);
    if (!r)
        return Fail(ERROR_INVALID_HANDLE);
    if (headers && !WinHttpAddRequestHeaders(request, headers, headersLength, WINHTTP_ADDREQ_FLAG_ADD))
        return FALSE;
    // A total below the first piece is raised to it: 10 bytes with a total of 0 announce a body of
    // 10.
    if (optionalLength > totalLength)
        totalLength = optionalLength;
    // A second send starts the request over.
    r->EndTransfer();
    r->total = totalLength;
    r->consumed = 0;
    // Copied, so the caller may reuse its buffer as soon as the call returns.
    r->pending.assign(static_cast<const char*>(optional ? optional : ""), optional ? optionalLength : 0);
    r->paused = false;
    r->done = false;
    r->result = CURLE_OK;
    r->tooLarge = false;
    r->certRejected = false;
    r->responseHeaders.clear();
    r->body.clear();
    r->readPos = 0;
    r->received = false;
    r->headersDone = false;
    r->bodyPaused = false;
    // Comes after the resets, since it reads total to choose between GET and a request with a
    // body, and curl's callbacks rely on the cleared state.
    if (DWORD error = StartTransfer(r))
        return Fail(error);
    Drive(r);
    if (r->done && r->result != CURLE_OK && (IsConnectError(r->result) || r->certRejected))
        return Fail(MapError(r));
    return TRUE;
}

BOOL WinHttpWriteData(HINTERNET request, LPCVOID buffer, DWORD length, LPDWORD written)
{
    Request* r = Get<Request>(request, Kind::Request);
    if (!r)
        return Fail(ERROR_INVALID_HANDLE);
    if (!r->easy)
        return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    if (written)
        *written = 0;
    // An ended transfer takes no more bytes, even if it ended well because the server answered
    // early.
    if (r->done)
        return Fail(r->result == CURLE_OK ? ERROR_WINHTTP_INCORRECT_HANDLE_STATE : MapError(r));
    // Never more than was announced: with total 10, consumed 4 and 2 pending, a write of 5 would
    // make 11 and is refused.
    if (r->consumed + r->pending.size() + length > r->total)
        return Fail(ERROR_INVALID_PARAMETER);
    r->pending.append(static_cast<const char*>(buffer), length);
    if (r->paused) {
        // The new bytes are already in pending, so OnRead finds them when curl asks again. The
        // flag is cleared first so that a new pause is not overwritten.
        r->paused = false;
        curl_easy_pause(r->easy, CURLPAUSE_CONT);
    }
    Drive(r);
    // A failure after the last byte went out belongs to the answer.
    if (r->done && r->result != CURLE_OK && r->consumed < r->total)
        return Fail(MapError(r));
    if (written)
        *written = length;
    return TRUE;
}

BOOL WinHttpReceiveResponse(HINTERNET request, LPVOID)
{
    Request* r = Get<Request>(request, Kind::Request);
    if (!r)
        return Fail(ERROR_INVALID_HANDLE);
    if (!r->easy)
        return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    if (!r->done && r->consumed + r->pending.size() < r->total)
        return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE); // body not complete
    // A held answer is read to its end here. A streamed one stops at the end of its headers, and
    // the body follows while it is read.
    Drive(r, r->stream ? Until::Headers : Until::Sent);
    // Succeeds even if the transfer has failed after its headers. FillStream reports that failure
    // once the buffered bytes have been read.
    if (r->stream && r->headersDone) {
        r->received = true;
        return TRUE;
    }
    if (r->result != CURLE_OK)
        return Fail(MapError(r));
    r->received = true;
    return TRUE;
}

BOOL WinHttpQueryHeaders(HINTERNET request, DWORD infoLevel, LPCWSTR, LPVOID buffer, LPDWORD bufferLength,
                         LPDWORD index)
{
    Request* r = Get<Request>(request, Kind::Request);
    if (!r)
        return Fail(ERROR_INVALID_HANDLE);
    if (!r->received || r->responseHeaders.empty())
        return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    if (!bufferLength)
        return Fail(ERROR_INVALID_PARAMETER);
    // The low 16 bits name the item; flags such as WINHTTP_QUERY_FLAG_NUMBER lie above them.
    DWORD level = infoLevel & 0xFFFF;
    if (level == WINHTTP_QUERY_STATUS_CODE) {
        long status = 0;
        curl_easy_getinfo(r->easy, CURLINFO_RESPONSE_CODE, &status);
        if (infoLevel & WINHTTP_QUERY_FLAG_NUMBER) {
            if (!buffer || *bufferLength < sizeof(DWORD)) {
                *bufferLength = sizeof(DWORD);
                return Fail(ERROR_INSUFFICIENT_BUFFER);
            }
            DWORD v = static_cast<DWORD>(status);
            memcpy(buffer, &v, sizeof(v));
            *bufferLength = sizeof(v);
            return TRUE;
        }
        return CopyOut(std::to_wstring(status), buffer, bufferLength);
    }
    // Joins the stored lines again and ends with a blank line, as in "HTTP/1.1 200 OK\r\nA:
    // 1\r\n\r\n".
    if (level == WINHTTP_QUERY_RAW_HEADERS_CRLF) {
        std::string all;
        for (const std::string& h : r->responseHeaders)
            all += h + "\r\n";
        return CopyOut(WidenHeader(all + "\r\n"), buffer, bufferLength);
    }
    if (level != WINHTTP_QUERY_SET_COOKIE)
        return Fail(ERROR_INVALID_PARAMETER);
    // The index walks through repeated Set-Cookie lines. With *index 1 the first is skipped, the
    // second is returned and *index becomes 2. ERROR_WINHTTP_HEADER_NOT_FOUND ends such a loop,
    // and a null index means the first line.
    DWORD wanted = index ? *index : 0;
    DWORD seen = 0;
    for (const std::string& h : r->responseHeaders) {
        if (Lower(h).rfind("set-cookie:", 0) != 0)
            continue;
        if (seen++ != wanted)
            continue;
        std::string value = h.substr(strlen("set-cookie:"));
        // For a value of blanks only, the search gives npos and the erase leaves an empty string.
        value.erase(0, value.find_first_not_of(" \t"));
        // On a short buffer the index stays as it is, so the call can be repeated for the same
        // cookie with a larger one.
        if (!CopyOut(WidenHeader(value), buffer, bufferLength))
            return FALSE;
        if (index)
            *index = wanted + 1;
        return TRUE;
    }
    return Fail(ERROR_WINHTTP_HEADER_NOT_FOUND);
}

// For a streamed answer this blocks until a byte is buffered or the answer ends. Success with 0
// available means the end of the body.
BOOL WinHttpQueryDataAvailable(HINTERNET request, LPDWORD available)
{
    Request* r = Get<Request>(request, Kind::Request);
    if (!r)
        return Fail(ERROR_INVALID_HANDLE);
    if (!r->received)
        return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    if (r->stream && !FillStream(r))
        return FALSE;
    // Reports at most 1,048,576 bytes at a time; the rest shows up in later calls.
    if (available)
        *available = static_cast<DWORD>(std::min<size_t>(r->body.size() - r->readPos, 1u << 20));
    return TRUE;
}

// Has two ways: with nothing buffered, a streamed answer is received straight into the caller's
// buffer, which saves a copy. Otherwise the bytes come from body. Success with 0 bytes read, for a
// length above 0, is the end of the body.
BOOL WinHttpReadData(HINTERNET request, LPVOID buffer, DWORD length, LPDWORD read)
{
    Request* r = Get<Request>(request, Kind::Request);
    if (!r)
        return Fail(ERROR_INVALID_HANDLE);
    if (!r->received)
        return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    if (r->stream && r->readPos == r->body.size() && !r->done && buffer && length) {
        // Straight into the caller's buffer.
        r->body.clear();
        r->readPos = 0;
        r->target = static_cast<char*>(buffer);
        r->targetRoom = length;
        r->targetGot = 0;
        if (r->bodyPaused) {
            // Cleared before the resume for the same reason as in FillStream; target is already
            // set, so bytes delivered during the resume reach the caller's buffer.
            r->bodyPaused = false;
            curl_easy_pause(r->easy, CURLPAUSE_CONT);
        }
        Drive(r, Until::Body);
        const size_t got = r->targetGot;
        // The buffer belongs to the caller again after this call, so OnBody must not find it any
        // more.
        r->target = nullptr;
        r->targetGot = 0;
        // No bytes means that the transfer ended or failed while waiting. The code below then goes
        // through FillStream, which tells the two apart.
        if (got) {
            if (read)
                *read = static_cast<DWORD>(got);
            return TRUE;
        }
    }
    if (r->stream && !FillStream(r))
        return FALSE;
    size_t n = std::min<size_t>(length, r->body.size() - r->readPos);
    if (n)
        memcpy(buffer, r->body.data() + r->readPos, n);
    r->readPos += n;
    if (read)
        *read = static_cast<DWORD>(n);
    return TRUE;
}

// Takes the table's reference out, which normally destroys the object; for a request that ends its
// transfer, even an unfinished one. Children of a closed session or connection stay registered and
// have to be closed themselves.
BOOL WinHttpCloseHandle(HINTERNET handle)
{
    std::shared_ptr<Handle> gone;
    {
        std::lock_guard<std::mutex> lock(g_handleLock);
        auto it = g_handles.find(static_cast<Handle*>(handle));
        if (it == g_handles.end())
            return Fail(ERROR_INVALID_HANDLE);
        gone = std::move(it->second);
        g_handles.erase(it);
    }
    // Freed outside the lock: a request's end takes curl's own locks.
    gone.reset();
    return TRUE;
}

// Splits a URL without copying: the parts point into the caller's url and are not terminated, so
// each is valid only with its length and while url lives. A part whose length field is 0 on entry
// is left alone. A urlLength of 0 means that url is terminated.
BOOL WinHttpCrackUrl(LPCWSTR url, DWORD urlLength, DWORD, URL_COMPONENTS* uc)
{
    if (!url || !uc)
        return Fail(ERROR_INVALID_PARAMETER);
    std::wstring text = urlLength ? std::wstring(url, urlLength) : std::wstring(url);
    size_t sep = text.find(L"://");
    if (sep == std::wstring::npos || sep == 0)
        return Fail(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
    std::wstring scheme = text.substr(0, sep);
    std::wstring lowerScheme;
    for (wchar_t c : scheme)
        lowerScheme += static_cast<wchar_t>(towlower(c));
    int nScheme;
    INTERNET_PORT port;
    if (lowerScheme == L"http") {
        nScheme = INTERNET_SCHEME_HTTP;
        port = INTERNET_DEFAULT_HTTP_PORT;
    } else if (lowerScheme == L"https") {
        nScheme = INTERNET_SCHEME_HTTPS;
        port = INTERNET_DEFAULT_HTTPS_PORT;
    } else {
        return Fail(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
    }
    size_t authStart = sep + 3;
    size_t authEnd = text.find_first_of(L"/?#", authStart);
    if (authEnd == std::wstring::npos)
        authEnd = text.size();
    std::wstring authority = text.substr(authStart, authEnd - authStart);
    // The last "@" ends the user part and the first colon splits it, so a password may contain
    // both characters.
    size_t at = authority.rfind(L'@');
    size_t hostStart = authStart;
    size_t userLen = 0, passStart = 0, passLen = 0;
    if (at != std::wstring::npos) {
        size_t colon = authority.find(L':');
        if (colon != std::wstring::npos && colon < at) {
            userLen = colon;
            passStart = authStart + colon + 1;
            passLen = at - colon - 1;
        } else {
            userLen = at;
        }
        hostStart = authStart + at + 1;
    }
    std::wstring hostPort = text.substr(hostStart, authEnd - hostStart);
    size_t hostLen = hostPort.size();
    size_t portColon = std::wstring::npos;
    // The colons inside the brackets are no port separators. For "[::1]:8080" close is 4 and
    // portColon 5, so the host keeps its brackets.
    if (!hostPort.empty() && hostPort[0] == L'[') {
        size_t close = hostPort.find(L']');
        if (close == std::wstring::npos)
            return Fail(ERROR_WINHTTP_INVALID_URL);
        if (close + 1 < hostPort.size()) {
            if (hostPort[close + 1] != L':')
                return Fail(ERROR_WINHTTP_INVALID_URL);
            portColon = close + 1;
        }
    } else {
        portColon = hostPort.rfind(L':');
    }
    if (portColon != std::wstring::npos) {
        std::wstring digits = hostPort.substr(portColon + 1);
        hostLen = portColon;
        // "h.org:" with nothing after the colon keeps the scheme's default port.
        if (!digits.empty()) {
            // Five digits at most keep stoul within range; 99999 passes this test and is refused
            // by the next one.
            if (digits.size() > 5 || digits.find_first_not_of(L"0123456789") != std::wstring::npos)
                return Fail(ERROR_WINHTTP_INVALID_URL);
            unsigned long p = std::stoul(digits);
            if (p > 65535)
                return Fail(ERROR_WINHTTP_INVALID_URL);
            port = static_cast<INTERNET_PORT>(p);
        }
    }
    if (hostLen == 0)
        return Fail(ERROR_WINHTTP_INVALID_URL);
    size_t pathStart = authEnd;
    size_t extraStart = text.find_first_of(L"?#", pathStart);
    if (extraStart == std::wstring::npos)
        extraStart = text.size();

    // The fields of URL_COMPONENTS are not const; nothing is written through these pointers here.
    LPWSTR base = const_cast<LPWSTR>(url);
    auto part = [&](LPWSTR& ptr, DWORD& len, size_t start, size_t n) {
        if (len == 0)
            return;
        ptr = base + start;
        len = static_cast<DWORD>(n);
    };
    // The structure is filled only after all checks have passed, so a refused URL leaves it
    // unchanged.
    part(uc->lpszScheme, uc->dwSchemeLength, 0, sep);
    part(uc->lpszHostName, uc->dwHostNameLength, hostStart, hostLen);
    part(uc->lpszUserName, uc->dwUserNameLength, authStart, userLen);
    // A real password lies past the scheme, so passStart is 0 only when there is none. The pointer
    // then falls back to the authority, with length 0.
    part(uc->lpszPassword, uc->dwPasswordLength, passStart ? passStart : authStart, passLen);
    part(uc->lpszUrlPath, uc->dwUrlPathLength, pathStart, extraStart - pathStart);
    part(uc->lpszExtraInfo, uc->dwExtraInfoLength, extraStart, text.size() - extraStart);
    uc->nScheme = nScheme;
    uc->nPort = port;
    return TRUE;
}
