// Accounts of the test users for each connection mode of the test servers.
#pragma once

#include "engine/protocol/MailServers.h"

#include "client/engine/protocol/ProtocolSettings.h"
#include "common/StringConversion.h"

enum class Mode
{
    Plain,    // SMTP on the port without STARTTLS, IMAP and POP3 on their plain ports
    StartTls, // the plain ports, upgraded
    Implicit  // the TLS ports
};

// The servers' plain ports become upgrade ports, as 587, 143 and 110 are.
inline void UpgradeOn(std::vector<uint32_t> ports)
{
    MailTlsSettings tls = GetMailTlsSettings();
    tls.startTlsPorts = std::move(ports);
    SetMailTlsSettings(tls);
}

inline void UpgradeOnPlainPorts(const MailServers& servers)
{
    UpgradeOn({static_cast<uint32_t>(servers.Port("SMTP_PORT")),
               static_cast<uint32_t>(servers.Port("IMAP_PORT")),
               static_cast<uint32_t>(servers.Port("POP3_PORT"))});
}

inline MailAccountInfo AccountIn(const MailServers& servers, const std::string& user, bool bImap, Mode mode)
{
    MailAccountInfo a = servers.Account(user, bImap, mode == Mode::Implicit);
    if (mode == Mode::StartTls) {
        a.aPop3IMAP = a.aSmtp = Utf8ToWide(servers.Get("MAIL_TLS_HOST"));
        a.aIsPop3IMAPSSL = a.aIsSmtpSSL = true;
    }
    if (mode == Mode::Plain)
        a.aSmtpPort = servers.Port("SMTP_NOTLS_PORT");
    return a;
}
