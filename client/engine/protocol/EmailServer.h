// Roots of the protocol objects: the cancel flag with its time-out handler
// factory, and the server and login data with the last error.
#pragma once

#include "client/engine/protocol/TimeoutHandler.h"

#include <vmime/net/service.hpp>
#include <vmime/net/session.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class CEmailOperation
{
public:
    CEmailOperation();
    CEmailOperation(const CEmailOperation&) = delete;
    CEmailOperation& operator=(const CEmailOperation&) = delete;

    // Written by another thread to stop the current and later operations.
    std::atomic<bool> m_bCancel{false};
    std::shared_ptr<CInstantTimeoutHandlerFactory> m_timeoutFactory;
};

class CEmailServer : public CEmailOperation
{
public:
    // Disconnects when any value changed.
    void SetServer(std::string host, uint32_t port, bool bImap, bool bTls, bool bAcceptInvalid);
    void SetUser(const std::string& user, const std::string& password);
    virtual bool Disconnect() = 0;

    uint32_t GetLastError() const { return m_dwLastError; }
    const std::wstring& GetLastErrorText() const { return m_strLastErrorText; }
    const std::string& GetUser() const { return m_strUser; }
    bool IsImap() const { return m_bImap; }

    std::string m_strUser;
    std::string m_strPassword;
    std::string m_strHost;
    uint32_t m_nPort = 0;
    bool m_bAcceptInvalid = false;
    bool m_bTls = false;
    bool m_bImap = false;
    uint32_t m_dwLastError = 0;
    std::wstring m_strLastErrorText;

protected:
    ~CEmailServer() = default;
};

// Builds, configures and connects a store for the object's server and login:
// new session, certificate verifier, time-out handler factory (the cancel flag
// is cleared first), authentication properties. Throws the library's errors.
vmime::shared_ptr<vmime::net::store> ConnectNewStore(CEmailServer& server, const std::string& protocol);

// Error code for a library exception caught by an operation.
uint32_t ClassifyLibraryError(const vmime::exception& e);
