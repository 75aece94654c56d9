/*
 * Runs WinHTTP calls against the two local peers and checks how the client treats certificates,
 * announced body lengths, streamed answers, kept connections and closed parent handles. A request
 * passes through session, connection and request handle, then send, optional body writes, receive
 * and read; several tests leave that order on purpose and look at the error code. The peers'
 * answers serve as evidence: /echo returns the body that arrived and /port the client port, so a
 * repeated port means a shared connection. The peers live across the tests, while handles are made
 * anew in each.
 */
#include "common/http/HttpPeers.h"

#include "platform/http/WinHttp.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// One request on a fresh session and connection; closed with the object.
struct Handles
{
    HINTERNET session = nullptr;
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;

    // Opens parent before child, since each call takes the handle made just before it. The cast
    // narrows the peer's int port to the 16-bit INTERNET_PORT, and secure alone decides whether
    // the request uses TLS.
    Handles(const wchar_t* host, int port, const wchar_t* object, bool secure)
    {
        session = WinHttpOpen(L"test", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
        connection = WinHttpConnect(session, host, static_cast<INTERNET_PORT>(port), 0);
        request = WinHttpOpenRequest(connection, L"POST", object, nullptr, nullptr, nullptr,
                                     secure ? WINHTTP_FLAG_SECURE : 0);
    }
    // Closes in the reverse order of opening. As this happens at the end of the enclosing block,
    // two blocks of one test never share a session or connection.
    ~Handles()
    {
        WinHttpCloseHandle(request);
        WinHttpCloseHandle(connection);
        WinHttpCloseHandle(session);
    }
};

// Collects the body of a request whose response has already been received. The loop ends when no
// bytes are left or when the query fails, so a transfer that breaks off yields the bytes gathered
// until then.
std::string ReadAll(HINTERNET request)
{
    std::string out;
    DWORD n = 0;
    while (WinHttpQueryDataAvailable(request, &n) && n) {
        std::string block(n, '\0');
        DWORD read = 0;
        WinHttpReadData(request, block.data(), n, &read);
        // Appends the count actually read, not the announced n: a shorter read would otherwise
        // leave zero bytes from the block in the result.
        out.append(block.data(), read);
    }
    return out;
}

} // namespace

// Ignoring certificate errors accepts only the certificate seen at the
// failed send, never one the caller has not looked at.
TEST(WinHttp, IgnoreFlagsAcceptOnlyTheInspectedCertificate)
{
    HttpPeers& peers = HttpPeers::Get();
    Handles h(L"127.0.0.1", peers.Tls().Port(), L"/echo", true);
    DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
    // These flags are set before any certificate has been seen, so they must not help the first
    // send. The same flags set again after the failure, further down, do count.
    ASSERT_TRUE(WinHttpSetOption(h.request, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof(flags)));
    EXPECT_FALSE(WinHttpSendRequest(h.request, nullptr, 0, nullptr, 0, 0, 0));
    // The error code is read directly after the refused call, because a later call may overwrite
    // the thread's last error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINHTTP_SECURE_FAILURE));

    PCCERT_CONTEXT cert = nullptr;
    DWORD size = sizeof(cert);
    // The failed send leaves the peer's certificate on the request, which is how a caller can look
    // at it before deciding. The context handed out belongs to the caller and has to be freed.
    ASSERT_TRUE(WinHttpQueryOption(h.request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &cert, &size));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(cert->pbCertEncoded), cert->cbCertEncoded),
              peers.Tls().Certificate().der);
    CertFreeCertificateContext(cert);

    // Same request and same flags as before; what changed is that a certificate is now known, so
    // this call accepts that one. The empty body then comes back as a bare "echo:".
    ASSERT_TRUE(WinHttpSetOption(h.request, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof(flags)));
    ASSERT_TRUE(WinHttpSendRequest(h.request, nullptr, 0, nullptr, 0, 0, 0));
    ASSERT_TRUE(WinHttpReceiveResponse(h.request, nullptr));
    EXPECT_EQ(ReadAll(h.request), "echo:");
}

TEST(WinHttp, StreamedBodyMustMatchItsAnnouncedLength)
{
    HttpPeers& peers = HttpPeers::Get();
    {
        Handles h(L"127.0.0.1", peers.Plain().Port(), L"/echo", false);
        // Announces 6 body bytes but sends none yet; they have to follow through WinHttpWriteData.
        ASSERT_TRUE(WinHttpSendRequest(h.request, nullptr, 0, nullptr, 0, 6, 0));
        DWORD written = 0;
        ASSERT_TRUE(WinHttpWriteData(h.request, "abc", 3, &written));
        // Answer asked for before the body is complete: refused, not a hang.
        EXPECT_FALSE(WinHttpReceiveResponse(h.request, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINHTTP_INCORRECT_HANDLE_STATE));
        // After "abc" 3 of the 6 bytes remain, so 4 more are refused. The refused write must use
        // up nothing: the 3 bytes of "def" still fit afterwards and the peer sees exactly
        // "abcdef".
        EXPECT_FALSE(WinHttpWriteData(h.request, "defg", 4, &written));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        ASSERT_TRUE(WinHttpWriteData(h.request, "def", 3, &written));
        ASSERT_TRUE(WinHttpReceiveResponse(h.request, nullptr));
        EXPECT_EQ(ReadAll(h.request), "echo:abcdef");
    }
    {
        // Blanks and non-ASCII bytes of the object are escaped, not sent raw.
        Handles h(L"127.0.0.1", peers.Plain().Port(), L"/echo x\x5F20", false);
        ASSERT_TRUE(WinHttpSendRequest(h.request, nullptr, 0, nullptr, 0, 0, 0));
        ASSERT_TRUE(WinHttpReceiveResponse(h.request, nullptr));
        // The peer's recorded path is in decoded form: the blank is back, and U+5F20 appears as
        // its UTF-8 bytes E5 BC A0. Last(false) is the plain peer's latest request, so it is read
        // after the answer has come in.
        EXPECT_EQ(peers.Last(false).path, "/echo x\xE5\xBC\xA0");
    }
}

// A streamed answer has no size limit and arrives whole through a bounded
// buffer, over plain HTTP and TLS alike.
TEST(WinHttp, StreamedAnswerIsReadAsItArrives)
{
    HttpPeers& peers = HttpPeers::Get();
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "tls" : "plain");
        Handles h(tls ? L"localhost" : L"127.0.0.1", tls ? peers.Tls().Port() : peers.Plain().Port(),
                  L"/big?n=3000000", tls);
        DWORD one = 1, small = 1000;
        ASSERT_TRUE(WinHttpSetOption(h.request, WINHTTP_OPTION_STREAM_RESPONSE, &one, sizeof(one)));
        // A limit of 1000 bytes against an answer of 3000000 shows that streaming switches the
        // size limit off; without the option above, this limit would be the one to apply.
        ASSERT_TRUE(WinHttpSetOption(h.request, WINHTTP_OPTION_MAX_RESPONSE_SIZE, &small, sizeof(small)));
        // Widens the path byte by byte, which is right for an ASCII path. The option takes its
        // length in characters, without a terminator.
        std::wstring roots(peers.Tls().Certificate().certPath.begin(),
                           peers.Tls().Certificate().certPath.end());
        ASSERT_TRUE(WinHttpSetOption(h.request, WINHTTP_OPTION_TRUSTED_ROOT_FILE, roots.data(),
                                     static_cast<DWORD>(roots.size())));
        ASSERT_TRUE(WinHttpSendRequest(h.request, nullptr, 0, nullptr, 0, 0, 0));
        ASSERT_TRUE(WinHttpReceiveResponse(h.request, nullptr));
        DWORD status = 0, size = sizeof(status);
        ASSERT_TRUE(WinHttpQueryHeaders(h.request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                        nullptr, &status, &size, nullptr));
        EXPECT_EQ(status, 200u);
        // Reads of a small buffer: each takes what is there.
        std::string all;
        char buffer[7000];
        DWORD read = 0;
        // A successful read of zero bytes marks the end. At 7000 bytes a call, the 3000000 bytes
        // need at least 429 reads, so the pieces must join without gaps or repeats.
        while (WinHttpReadData(h.request, buffer, sizeof buffer, &read) && read)
            all.append(buffer, read);
        EXPECT_EQ(all, std::string(3000000, 'z'));
    }
}

// With reuse on, a connection handle's requests share one connection (the
// peer sees one client port); without it, each request dials anew.
TEST(WinHttp, ConnectionIsKeptOnlyWhenAskedFor)
{
    HttpPeers& peers = HttpPeers::Get();
    for (bool tls : {false, true}) {
        for (bool reuse : {false, true}) {
            SCOPED_TRACE(std::string(tls ? "tls" : "plain") + (reuse ? " reuse" : ""));
            HINTERNET session = WinHttpOpen(L"test", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
            HINTERNET connection = WinHttpConnect(
                session, tls ? L"localhost" : L"127.0.0.1",
                static_cast<INTERNET_PORT>(tls ? peers.Tls().Port() : peers.Plain().Port()), 0);
            DWORD on = reuse ? 1 : 0;
            // Reuse is an option of the connection handle, set before the first request is opened
            // on it, and applies to the requests opened from it.
            ASSERT_TRUE(WinHttpSetOption(connection, WINHTTP_OPTION_REUSE_CONNECTION, &on, sizeof(on)));
            std::wstring roots(peers.Tls().Certificate().certPath.begin(),
                               peers.Tls().Certificate().certPath.end());
            // A set drops duplicates, so its size is the number of distinct client ports over the
            // three requests: 1 when they share a connection, 3 when each dials.
            std::set<std::string> ports;
            for (int i = 0; i < 3; ++i) {
                HINTERNET request = WinHttpOpenRequest(connection, L"POST", L"/port", nullptr, nullptr,
                                                       nullptr, tls ? WINHTTP_FLAG_SECURE : 0);
                // The trusted root belongs to the single request, so it is given again in each
                // round, unlike the reuse option. Over plain HTTP it has no certificate to apply
                // to.
                WinHttpSetOption(request, WINHTTP_OPTION_TRUSTED_ROOT_FILE, roots.data(),
                                 static_cast<DWORD>(roots.size()));
                ASSERT_TRUE(WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0));
                ASSERT_TRUE(WinHttpReceiveResponse(request, nullptr));
                ports.insert(ReadAll(request));
                WinHttpCloseHandle(request);
            }
            EXPECT_EQ(ports.size(), reuse ? 1u : 3u);
            WinHttpCloseHandle(connection);
            WinHttpCloseHandle(session);
        }
    }
}

// A certificate the caller accepted by its flags holds for the connection it
// made: later requests of the handle reuse that connection without the
// refusal and the second send; a new connection handle is checked again.
TEST(WinHttp, AcceptedCertificateKeepsItsConnection)
{
    HttpPeers& peers = HttpPeers::Get();
    HINTERNET session = WinHttpOpen(L"test", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
    // Makes a connection handle with reuse on. EXPECT is used here because a gtest ASSERT returns
    // without a value and so cannot stand in a lambda that returns a handle.
    auto connect = [&] {
        HINTERNET c = WinHttpConnect(session, L"localhost", static_cast<INTERNET_PORT>(peers.Tls().Port()), 0);
        DWORD on = 1;
        EXPECT_TRUE(WinHttpSetOption(c, WINHTTP_OPTION_REUSE_CONNECTION, &on, sizeof(on)));
        return c;
    };
    auto open = [](HINTERNET c) {
        return WinHttpOpenRequest(c, L"POST", L"/port", nullptr, nullptr, nullptr, WINHTTP_FLAG_SECURE);
    };
    HINTERNET connection = connect();
    std::set<std::string> ports;
    HINTERNET first = open(connection);
    // No root file and no flags are given, so the peer's certificate is unknown and the send must
    // fail. That failure is also what makes the flags below count.
    ASSERT_FALSE(WinHttpSendRequest(first, nullptr, 0, nullptr, 0, 0, 0));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINHTTP_SECURE_FAILURE));
    DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID |
                  SECURITY_FLAG_IGNORE_CERT_DATE_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
    ASSERT_TRUE(WinHttpSetOption(first, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof(flags)));
    ASSERT_TRUE(WinHttpSendRequest(first, nullptr, 0, nullptr, 0, 0, 0));
    ASSERT_TRUE(WinHttpReceiveResponse(first, nullptr));
    ports.insert(ReadAll(first));
    WinHttpCloseHandle(first);
    for (int i = 0; i < 2; ++i) {
        HINTERNET request = open(connection);
        // These requests carry no flags of their own. A new dial would be refused like the first
        // send, so success here already means the accepted connection was used again; the port set
        // confirms it.
        ASSERT_TRUE(WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0)) << i;
        ASSERT_TRUE(WinHttpReceiveResponse(request, nullptr));
        ports.insert(ReadAll(request));
        WinHttpCloseHandle(request);
    }
    EXPECT_EQ(ports.size(), 1u);

    // A second connection handle on the same session: acceptance must not spread through the
    // session or by host name.
    HINTERNET other = connect();
    HINTERNET fresh = open(other);
    EXPECT_FALSE(WinHttpSendRequest(fresh, nullptr, 0, nullptr, 0, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINHTTP_SECURE_FAILURE));
    for (HINTERNET h : {fresh, other, connection, session})
        WinHttpCloseHandle(h);
}

// A request outlives the handles it was opened on: once its connection or
// session is closed it is refused, and a request on live handles still goes.
TEST(WinHttp, RequestWhoseParentIsClosedFailsCleanly)
{
    HttpPeers& peers = HttpPeers::Get();
    struct Case
    {
        const char* what;
        bool closeConnection, closeSession;
    } cases[] = {
        {"both open", false, false},
        {"connection closed", true, false},
        {"session closed", false, true},
        {"both closed", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HINTERNET session = WinHttpOpen(L"test", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
        HINTERNET connection =
            WinHttpConnect(session, L"127.0.0.1", static_cast<INTERNET_PORT>(peers.Plain().Port()), 0);
        HINTERNET request = WinHttpOpenRequest(connection, L"POST", L"/port", nullptr, nullptr, nullptr, 0);
        ASSERT_NE(request, nullptr);
        // The parents are closed after the request was opened but before it is sent, so it is the
        // send that has to notice.
        if (c.closeConnection)
            ASSERT_TRUE(WinHttpCloseHandle(connection));
        if (c.closeSession)
            ASSERT_TRUE(WinHttpCloseHandle(session));
        const bool open = !c.closeConnection && !c.closeSession;
        if (open) {
            EXPECT_TRUE(WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0));
            EXPECT_TRUE(WinHttpReceiveResponse(request, nullptr));
            EXPECT_FALSE(ReadAll(request).empty());
        } else {
            // The refusal must come as an error code, not as a crash or a hang, and a receive
            // after the refused send has to fail as well.
            EXPECT_FALSE(WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINHTTP_INCORRECT_HANDLE_STATE));
            EXPECT_FALSE(WinHttpReceiveResponse(request, nullptr));
        }
        // Needs the connection handle itself to be still open, hence the second condition; with
        // both closed there would be no handle left to try.
        if (c.closeSession && !c.closeConnection) {
            // A connection whose session is gone opens no request.
            EXPECT_EQ(WinHttpOpenRequest(connection, L"GET", L"/port", nullptr, nullptr, nullptr, 0), nullptr);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINHTTP_INCORRECT_HANDLE_STATE));
        }
        // The request still has to close properly after its parents are gone. Parents already
        // closed above are skipped so that no handle is closed twice.
        EXPECT_TRUE(WinHttpCloseHandle(request));
        if (!c.closeConnection)
            EXPECT_TRUE(WinHttpCloseHandle(connection));
        if (!c.closeSession)
            EXPECT_TRUE(WinHttpCloseHandle(session));
    }
}
