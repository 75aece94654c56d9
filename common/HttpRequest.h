// The web request layer: one caller's requests to the server named in an
// account record, over the HTTP(S) connections of Connection.h.
#pragma once

#include "common/AccountCookieStore.h"
#include "common/CommResult.h"
#include "common/CommunicationParam.h"
#include "common/Connection.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

struct UrlParts
{
    std::wstring scheme;
    std::wstring host;
    uint32_t port = 0;
    std::wstring path; // path and query
};

// The three members of an account record the layer reads. Any record with
// members of these names (the mail account record) can be passed as well.
struct HttpAccount
{
    std::wstring aEmailAddress;
    std::wstring aPassword;
    std::wstring aEnterpriseContactsSerAddr;
};

struct HttpRequestContext
{
    static constexpr size_t kMaxUserName = 128;
    static constexpr size_t kMaxPassword = 256;
    static constexpr size_t kMaxHostName = 129;

    bool bParamsSet = false;
    std::wstring strUserName;
    std::wstring strPassword;
    std::wstring strHostName;
    uint16_t nPort = 0;
    std::wstring strProxy;
    std::unique_ptr<CConnection> connection;
    HttpAccount lastAccount;
    UrlParts lastAddress;
    CCommResult lastResult;
    // The largest answer body accepted, in bytes.
    DWORD nMaxResponse = CConnection::kDefaultMaxResponse;
    // The pinned certificate file; empty for the default.
    std::wstring strCertPath;
    // When set, the connect, send and receive time-outs in milliseconds
    // (else the connection's own).
    int nTimeoutMs = 0;
    // When set, the session cookies sent and captured (else the program's
    // store), and the Referer line's address (else the scheme).
    IAccountCookieStore* cookieStore = nullptr;
    std::wstring strReferer;
    // When set, requests end (failed) once it is true.
    const std::atomic<bool>* cancel = nullptr;
    // TLS connections open without the system's proxy.
    bool bNoProxy = false;
    // The context's requests ride on one kept connection.
    bool bKeepConnection = false;
};

// Largest piece of a body handed to one Send.
constexpr size_t kBodyPieceBytes = 40980;

bool CrackUrl(const std::wstring& address, UrlParts& parts);
// True when the address's scheme is https (in any letter case).
bool IsHttpsAddress(const std::wstring& address);
bool SetConnParam(HttpRequestContext& context, const wchar_t* host, const wchar_t* userName,
                  const wchar_t* password, uint16_t port);
std::unique_ptr<CCommResult> CreateConnection(HttpRequestContext& context, bool https,
                                              std::unique_ptr<CConnection>& slot);
std::unique_ptr<CCommResult> SendOnContext(HttpRequestContext& context, CConnection* connection,
                                           CCommunicationParam& param);
// Sends body (UTF-8) in pieces; returns the code of the last piece sent.
int SendBody(std::unique_ptr<CConnection>& slot, CGeneralCommParam& param, const std::string& body,
             HttpRequestContext& context, std::unique_ptr<CCommResult>& result);
bool RunRequest(const std::wstring& body, const HttpAccount& account, HttpRequestContext& context,
                const std::wstring& path, std::unique_ptr<CCommResult>& result);
// True only when the request succeeded and the answer is not empty.
bool HttpRequestText(const std::wstring& body, const HttpAccount& account, HttpRequestContext& context,
                     const std::wstring& path, std::wstring& answer);

template <typename Account>
bool HttpRequestText(const std::wstring& body, const Account& account, HttpRequestContext& context,
                     const std::wstring& path, std::wstring& answer)
{
    HttpAccount a{account.aEmailAddress, account.aPassword, account.aEnterpriseContactsSerAddr};
    return HttpRequestText(body, a, context, path, answer);
}

// Percent-encodes every byte but ASCII letters, digits and "-_.~", as form
// values must be.
std::string UrlEncode(const std::string& text);
