// Sends one built message over SMTP (plain, STARTTLS or implicit TLS as the
// TLS flag and port say, TlsModeFor) and
// tells an unknown recipient and a refused login from other failures.
#pragma once

#include "client/engine/protocol/EmailServer.h"

#include <vmime/message.hpp>
#include <vmime/net/transport.hpp>
#include <vmime/utility/progressListener.hpp>

#include <string>

class CEmailSender final : public CEmailServer
{
public:
    ~CEmailSender() { CEmailSender::Disconnect(); }

    bool Disconnect() override;
    // Only host, port, TLS flag and certificate setting; the next send uses them.
    void SetServer(std::string host, uint32_t port, bool bTls, bool bAcceptInvalid);
    bool SendEmail(vmime::shared_ptr<vmime::message> message, vmime::utility::progressListener* progress);

    std::string m_strSmtpUser;
    std::string m_strSmtpPassword;

private:
    std::string m_strSmtpHost;
    uint32_t m_nSmtpPort = 0;
    bool m_bSmtpAcceptInvalid = false;
    bool m_bSmtpTls = false;
    vmime::shared_ptr<vmime::net::transport> m_transport;
};

// Error code for the library's SMTP error text.
uint32_t ClassifySmtpError(std::wstring text);
