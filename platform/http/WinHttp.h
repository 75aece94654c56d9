// The WinHTTP subset the HTTP(S) client calls, on libcurl.
//
// Handles: a session (user agent, timeouts, proxy choice), a connection (host
// and port; nothing is dialled until a request is sent) and a request. A
// request is really sent by WinHttpSendRequest; a body announced there is
// streamed by WinHttpWriteData; WinHttpReceiveResponse waits for the answer,
// which is then held in memory for WinHttpQueryHeaders and WinHttpReadData
// (or read as it arrives, WINHTTP_OPTION_STREAM_RESPONSE).
//
// TLS: the server's certificate is checked against the system's trust store
// and the host name. A failure is reported as ERROR_WINHTTP_SECURE_FAILURE
// and the certificate can be read with WINHTTP_OPTION_SERVER_CERT_CONTEXT.
// Setting SECURITY_FLAG_IGNORE_* afterwards accepts exactly that certificate
// (not any certificate) when the request is sent again.
//
// Redirects are followed; an https request is never redirected to plain
// http, and credentials never go to another host. Answers larger than the
// request's limit (WINHTTP_OPTION_MAX_RESPONSE_SIZE) fail with
// ERROR_WINHTTP_RESPONSE_DRAIN_OVERFLOW. Not offered: asynchronous mode,
// callbacks, proxies with credentials, client certificates.
#pragma once

#include "platform/win/Kernel.h"
#include "platform/win/WinTypes.h"

#include <cstddef>

typedef void* HINTERNET;
typedef WORD INTERNET_PORT;

#define INTERNET_DEFAULT_PORT 0
#define INTERNET_DEFAULT_HTTP_PORT 80
#define INTERNET_DEFAULT_HTTPS_PORT 443
#define INTERNET_SCHEME_HTTP 1
#define INTERNET_SCHEME_HTTPS 2

#define WINHTTP_ACCESS_TYPE_DEFAULT_PROXY 0
#define WINHTTP_ACCESS_TYPE_NO_PROXY 1
#define WINHTTP_ACCESS_TYPE_NAMED_PROXY 3
#define WINHTTP_NO_PROXY_NAME nullptr
#define WINHTTP_NO_PROXY_BYPASS nullptr
#define WINHTTP_NO_REFERER nullptr
#define WINHTTP_DEFAULT_ACCEPT_TYPES nullptr
#define WINHTTP_NO_ADDITIONAL_HEADERS nullptr
#define WINHTTP_NO_REQUEST_DATA nullptr
#define WINHTTP_HEADER_NAME_BY_INDEX nullptr
#define WINHTTP_NO_HEADER_INDEX nullptr
#define WINHTTP_FLAG_SECURE 0x00800000

#define WINHTTP_ADDREQ_FLAG_ADD_IF_NEW 0x10000000
#define WINHTTP_ADDREQ_FLAG_ADD 0x20000000
#define WINHTTP_ADDREQ_FLAG_REPLACE 0x80000000

#define WINHTTP_AUTH_TARGET_SERVER 0
#define WINHTTP_AUTH_SCHEME_BASIC 1

#define WINHTTP_QUERY_STATUS_CODE 19
#define WINHTTP_QUERY_RAW_HEADERS_CRLF 22
#define WINHTTP_QUERY_SET_COOKIE 43
#define WINHTTP_QUERY_FLAG_NUMBER 0x20000000

#define WINHTTP_OPTION_SECURITY_FLAGS 31
#define WINHTTP_OPTION_SERVER_CERT_CONTEXT 78
// Our own: the largest answer body a request accepts (DWORD, bytes).
#define WINHTTP_OPTION_MAX_RESPONSE_SIZE 0x10001
// Our own: a PEM file of roots trusted beside the system's (wide string,
// length in characters; empty for none). Set on a session before requests
// are opened, or on a request.
#define WINHTTP_OPTION_TRUSTED_ROOT_FILE 0x10002
// Our own: DWORD 1 reads the answer body as it arrives on this request
// (WinHttpReceiveResponse returns with the headers, WinHttpReadData takes
// what has arrived and waits only when nothing has; a bounded buffer, no
// answer limit). Set before WinHttpSendRequest.
#define WINHTTP_OPTION_STREAM_RESPONSE 0x10003
// Our own: DWORD 1 on a connection handle keeps its open connection for its
// next request (same host and port, and the same trust decision: the
// accepted certificate and trusted roots). One thread at a time per handle.
#define WINHTTP_OPTION_REUSE_CONNECTION 0x10004
// Our own: a pointer to a std::atomic<bool> (buffer the pointer's address)
// on a session; its requests end with ERROR_WINHTTP_OPERATION_CANCELLED once
// it is true. It must outlive the session's requests.
#define WINHTTP_OPTION_CANCEL_FLAG 0x10005

#define SECURITY_FLAG_IGNORE_UNKNOWN_CA 0x00000100
#define SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE 0x00000200
#define SECURITY_FLAG_IGNORE_CERT_CN_INVALID 0x00001000
#define SECURITY_FLAG_IGNORE_CERT_DATE_INVALID 0x00002000

#define ERROR_WINHTTP_TIMEOUT 12002
#define ERROR_WINHTTP_OPERATION_CANCELLED 12017
#define ERROR_WINHTTP_INVALID_URL 12005
#define ERROR_WINHTTP_UNRECOGNIZED_SCHEME 12006
#define ERROR_WINHTTP_NAME_NOT_RESOLVED 12007
#define ERROR_WINHTTP_INCORRECT_HANDLE_STATE 12019
#define ERROR_WINHTTP_CANNOT_CONNECT 12029
#define ERROR_WINHTTP_CONNECTION_ERROR 12030
#define ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED 12044
#define ERROR_WINHTTP_HEADER_NOT_FOUND 12150
#define ERROR_WINHTTP_INVALID_SERVER_RESPONSE 12152
#define ERROR_WINHTTP_REDIRECT_FAILED 12156
#define ERROR_WINHTTP_SECURE_CHANNEL_ERROR 12157
#define ERROR_WINHTTP_SECURE_FAILURE 12175
#define ERROR_WINHTTP_RESPONSE_DRAIN_OVERFLOW 12184

// The server certificate handed out by WINHTTP_OPTION_SERVER_CERT_CONTEXT.
struct CERT_CONTEXT
{
    DWORD dwCertEncodingType; // X509_ASN_ENCODING
    BYTE* pbCertEncoded;      // DER
    DWORD cbCertEncoded;
};
typedef const CERT_CONTEXT* PCCERT_CONTEXT;
#define X509_ASN_ENCODING 0x00000001
BOOL CertFreeCertificateContext(PCCERT_CONTEXT context);

struct URL_COMPONENTS
{
    DWORD dwStructSize;
    LPWSTR lpszScheme;
    DWORD dwSchemeLength;
    int nScheme;
    LPWSTR lpszHostName;
    DWORD dwHostNameLength;
    INTERNET_PORT nPort;
    LPWSTR lpszUserName;
    DWORD dwUserNameLength;
    LPWSTR lpszPassword;
    DWORD dwPasswordLength;
    LPWSTR lpszUrlPath;
    DWORD dwUrlPathLength;
    LPWSTR lpszExtraInfo;
    DWORD dwExtraInfoLength;
};

HINTERNET WinHttpOpen(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR proxyBypass, DWORD flags);
BOOL WinHttpSetTimeouts(HINTERNET handle, int resolveMs, int connectMs, int sendMs, int receiveMs);
HINTERNET WinHttpConnect(HINTERNET session, LPCWSTR host, INTERNET_PORT port, DWORD reserved);
HINTERNET WinHttpOpenRequest(HINTERNET connection, LPCWSTR verb, LPCWSTR objectName, LPCWSTR version,
                             LPCWSTR referrer, LPCWSTR* acceptTypes, DWORD flags);
BOOL WinHttpAddRequestHeaders(HINTERNET request, LPCWSTR headers, DWORD length, DWORD modifiers);
BOOL WinHttpSetCredentials(HINTERNET request, DWORD authTargets, DWORD authScheme, LPCWSTR userName,
                           LPCWSTR password, LPVOID reserved);
BOOL WinHttpSetOption(HINTERNET handle, DWORD option, LPVOID buffer, DWORD length);
BOOL WinHttpQueryOption(HINTERNET handle, DWORD option, LPVOID buffer, LPDWORD length);
BOOL WinHttpSendRequest(HINTERNET request, LPCWSTR headers, DWORD headersLength, LPVOID optional,
                        DWORD optionalLength, DWORD totalLength, DWORD_PTR context);
BOOL WinHttpWriteData(HINTERNET request, LPCVOID buffer, DWORD length, LPDWORD written);
BOOL WinHttpReceiveResponse(HINTERNET request, LPVOID reserved);
BOOL WinHttpQueryHeaders(HINTERNET request, DWORD infoLevel, LPCWSTR name, LPVOID buffer,
                         LPDWORD bufferLength, LPDWORD index);
BOOL WinHttpQueryDataAvailable(HINTERNET request, LPDWORD available);
BOOL WinHttpReadData(HINTERNET request, LPVOID buffer, DWORD length, LPDWORD read);
BOOL WinHttpCloseHandle(HINTERNET handle);
// Failures set the thread's last error (GetLastError).

// Splits http and https addresses; lengths must be non-zero for the parts
// wanted (the pointers then point into url).
BOOL WinHttpCrackUrl(LPCWSTR url, DWORD urlLength, DWORD flags, URL_COMPONENTS* components);
