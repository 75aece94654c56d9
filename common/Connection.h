// The HTTP(S) connections of the client: form-encoded POST requests on one
// server, synchronous, the whole answer read into memory.
#pragma once

#include "common/AccountCookieStore.h"
#include "common/CommResult.h"
#include "common/CommunicationParam.h"
#include "platform/http/WinHttp.h"

#include <atomic>
#include <memory>
#include <string>

class CConnection
{
public:
    virtual ~CConnection() = default;

    virtual std::unique_ptr<CCommResult> Open(const CConnectionParam& param) = 0;
    virtual std::unique_ptr<CCommResult> SendEx(CCommunicationParam& param) { return Send(param); }
    virtual std::unique_ptr<CCommResult> SendEx2(CCommunicationParam& param) { return Send(param); }
    virtual int Reserved() { return 0; }
    virtual int Close() = 0;
    virtual std::unique_ptr<CCommResult> Send(CCommunicationParam& param) = 0;
    // The pinned certificate file; by default "vrelk/VantryServer.cer" in
    // the program folder.
    virtual bool SetCertificatePath(const wchar_t* path);

    // Answers with a larger body fail (the request's limit, in bytes).
    void SetMaxResponseSize(DWORD bytes) { m_nMaxResponse = bytes; }
    // JSON and XML answers are held whole: bounded, an oversized one fails.
    static constexpr DWORD kDefaultMaxResponse = 16u << 20;

    // Replaces the connection's own time-outs (milliseconds); before Open.
    void SetTimeouts(int connectMs, int sendMs, int receiveMs);
    // A PEM file of roots trusted beside the system's; before Open.
    void SetTrustedRootFile(const std::wstring& path) { m_strTrustedRootFile = path; }
    // Where answers' session cookies go; null for the program's store.
    void SetCookieStore(IAccountCookieStore* store) { m_pCookieStore = store; }
    // Requests end (failed) once the flag is true; before Open.
    void SetCancelFlag(const std::atomic<bool>* cancel) { m_pCancel = cancel; }
    // The TLS connection then opens without the system's proxy; before Open.
    void SetNoProxy(bool noProxy) { m_bNoProxy = noProxy; }
    // Later requests ride on the open connection (one thread at a time);
    // before Open.
    void SetKeepConnection(bool keep) { m_bKeepConnection = keep; }

protected:
    // Session settings shared by both connections.
    void ApplySessionOptions(HINTERNET session, int connectMs, int sendMs, int receiveMs);
    void ApplyConnectOptions(HINTERNET connect);

    std::wstring m_strCertPath;
    DWORD m_nMaxResponse = kDefaultMaxResponse;
    bool m_bOwnTimeouts = false;
    int m_nTimeouts[3] = {0, 0, 0};
    std::wstring m_strTrustedRootFile;
    IAccountCookieStore* m_pCookieStore = nullptr;
    const std::atomic<bool>* m_pCancel = nullptr;
    bool m_bNoProxy = false;
    bool m_bKeepConnection = false;
};

// Shared request steps of the two connections; each fixes its own timeouts,
// status rules and texts.
class CVantryConnectionBase : public CConnection
{
public:
    ~CVantryConnectionBase() override;
    std::unique_ptr<CCommResult> Send(CCommunicationParam& param) override;

protected:
    explicit CVantryConnectionBase(bool secure) : m_bSecure(secure) {}
    void CloseHandles();
    void CloseRequest();

    bool OpenRequest(CCommunicationParam& param, CCommResult& result);
    bool SetCredentials(CCommResult& result);
    bool SendRequest(CCommunicationParam& param, CCommResult& result, DWORD totalLength, bool bodyRequest);
    bool WriteBody(CCommunicationParam& param);
    bool ReadBody(CCommResult& result, bool noBody);
    // Waits for the answer and reads its status.
    bool ReceiveStatus(CCommResult& result, DWORD& status);
    bool QueryStatus(DWORD& status);
    void CaptureCookie();
    bool ReadComServerCert();

    void BodyRequest(CCommunicationParam& param, CCommResult& result);
    void NoBodyRequest(CCommunicationParam& param, CCommResult& result);

    bool m_bSecure;
    HINTERNET m_hSession = nullptr;
    HINTERNET m_hConnect = nullptr;
    HINTERNET m_hRequest = nullptr;
    std::wstring m_strUserName;
    std::wstring m_strPassword;
};

class CVantryHttpConnection : public CVantryConnectionBase
{
public:
    CVantryHttpConnection() : CVantryConnectionBase(false) {}
    std::unique_ptr<CCommResult> Open(const CConnectionParam& param) override;
    int Close() override { return 0; }

private:
    std::wstring m_strProxy;
    bool m_bProxy = false;
};

class CVantryHttpsConnection : public CVantryConnectionBase
{
public:
    CVantryHttpsConnection() : CVantryConnectionBase(true) {}
    std::unique_ptr<CCommResult> Open(const CConnectionParam& param) override;
    int Close() override;
};
