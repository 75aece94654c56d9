// Roots of the protocol objects: the cancel flag with its time-out handler
// factory, and the server and login data with the last error.
#pragma once

#include "client/engine/protocol/TimeoutHandler.h"

#include <vmime/net/service.hpp>
#include <vmime/net/session.hpp>
#include <vmime/security/sasl/defaultSASLAuthenticator.hpp>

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
    // After a failed connect or open step: the step's own code, unless the
    // connection already named a cause the user can act on (refused
    // certificate or upgrade, refused login, unreachable server).
    void SetStepError(uint32_t code);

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

enum class MailTlsMode;

// The connection's TLS properties for the mode (implicit TLS is the scheme's).
void ApplyTlsMode(vmime::net::service& service, MailTlsMode mode);
// The library's scheme for the mode: "imap" or "imaps" for either protocol text.
std::string ServiceScheme(std::string protocol, MailTlsMode mode);

// Builds, configures and connects a store for the object's server and login:
// new session, certificate verifier, time-out handler factory (the cancel flag
// is cleared first), authentication properties, and the TLS mode that the
// object's TLS flag and port give (TlsModeFor); protocol names the service,
// with or without its "s". Throws the library's errors.
vmime::shared_ptr<vmime::net::store> ConnectNewStore(CEmailServer& server, const std::string& protocol);

// Gives a service the login the server should see once: one SASL mechanism,
// the best the server offers, instead of each in turn (a refused password
// would be sent once per mechanism, and servers that lock accounts count
// every try). Offered() tells whether the server had a mechanism at all.
class OneLoginAuthenticator : public vmime::security::sasl::defaultSASLAuthenticator
{
public:
    const std::vector<vmime::shared_ptr<vmime::security::sasl::SASLMechanism>> getAcceptableMechanisms(
        const std::vector<vmime::shared_ptr<vmime::security::sasl::SASLMechanism>>& available,
        vmime::shared_ptr<vmime::security::sasl::SASLMechanism> suggested) const override;
    bool Offered() const { return m_bOffered; }

private:
    mutable bool m_bOffered = false;
};
// Sets it on the service, with no second way in after a refused mechanism.
vmime::shared_ptr<OneLoginAuthenticator> UseOneLogin(vmime::net::service& service);

// True when the held store is (again) connected. Throws the library's errors.
bool ReconnectHeldStore(const vmime::shared_ptr<vmime::net::store>& store);
// Port 0 selects the protocol's default port.
vmime::port_t LibraryPort(uint32_t port);

// A failed TLS handshake or STARTTLS upgrade.
bool IsTlsFailure(const vmime::exception& e);
// Error code for a library exception caught by an operation.
uint32_t ClassifyLibraryError(const vmime::exception& e);
// Error code for a failed connection, so that the user can be told the cause:
// a refused certificate or TLS handshake, a refused or missing upgrade
// 0x80000003, a refused login 0x8000001c, a server that cannot be reached
// 0x80000005; anything else as ClassifyLibraryError.
uint32_t ClassifyConnectError(const vmime::exception& e);
// Error code for a failed step of a folder operation: a folder the server
// says is not there 0x8000000c, any other refusal or failure 0x80000004.
uint32_t ClassifyFolderError(const vmime::exception& e);
// The server's answer to a refused command, or the library's text.
std::string ServerAnswerText(const vmime::exception& e);
