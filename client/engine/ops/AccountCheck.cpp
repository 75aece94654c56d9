/*
 * Tests an account by really connecting to its servers. PrepareAccountCheck must run first: it
 * clears the last error and makes the receiver and sender in the holder, which CheckAccountServers
 * then uses, first for the receive server and then for SMTP. Failures inside the connecting steps
 * arrive as exceptions and end as an error code in the holder, with the failing step in the trace.
 */
#include "client/engine/ops/AccountCheck.h"

#include "client/engine/protocol/CertVerifier.h"
#include "client/engine/protocol/EmailErrors.h"
#include "client/engine/protocol/EmailReceiver.h"
#include "client/engine/protocol/EmailSender.h"
#include "client/engine/protocol/ProtocolSettings.h"
#include "common/PathHelpers.h"
#include "common/StringConversion.h"

#include <vmime/net/session.hpp>
#include <vmime/net/smtp/SMTPConnection.hpp>
#include <vmime/net/smtp/SMTPTransport.hpp>
#include <vmime/net/store.hpp>
#include <vmime/utility/url.hpp>

namespace {

// One SMTP connection; tells whether the server offers a login on it.
void ConnectSmtp(CEmailSender& sender, const MailAccountInfo& account, MailTlsMode mode, bool bLogin,
                 bool& bOffersLogin)
{
    vmime::utility::url url(ServiceScheme("smtp", mode), WideToUtf8(account.aSmtp),
                            LibraryPort(static_cast<uint32_t>(account.aSmtpPort)), "",
                            WideToUtf8(account.aEmailAddress), WideToUtf8(account.aPassword));
    auto session = vmime::net::session::create();
    auto transport = session->getTransport(url);
    transport->setCertificateVerifier(vmime::make_shared<vmime::WrapperVmime::cCertVerifier>(
        GetMailTlsSettings().acceptInvalidCertificates));
    transport->setTimeoutHandlerFactory(sender.m_timeoutFactory);
    transport->setProperty("options.need-authentication", bLogin);
    UseOneLogin(*transport);
    ApplyTlsMode(*transport, mode);
    transport->connect();
    // The extension list belongs to the live connection, so it is read before disconnect; a
    // transport of another type or one without a connection counts as offering no login.
    auto smtp = vmime::dynamicCast<vmime::net::smtp::SMTPTransport>(transport);
    bOffersLogin = smtp && smtp->getConnection() && smtp->getConnection()->hasExtension("AUTH");
    transport->disconnect();
}

} // namespace

bool PrepareAccountCheck(CEmailAccounts& holder, const MailAccountInfo& account)
{
    // CheckAccountServers sets an error only when it fails, so a code from an earlier run has to
    // be cleared here.
    holder.SetLastError(EmailError::None);
    holder.SetAccount(account);
    return holder.CreateReceiver() && holder.CreateSender();
}

bool CheckAccountServers(CEmailAccounts& holder, std::wstring* failedHost)
{
    CEmailReceiver* receiver = holder.GetReceiver();
    CEmailSender* sender = holder.GetSender();
    if (!receiver || !sender) {
        holder.SetLastError(EmailError::Library);
        return false;
    }
    const MailAccountInfo& account = holder.GetAccount();
    const char* step = "收信服务器";
    if (failedHost)
        *failedHost = account.aPop3IMAP;
    try {
        // Thrown rather than returned, so a cancel takes the same path through
        // ClassifyConnectError as a failed connection. The flag is looked at again before the SMTP
        // step.
        if (receiver->m_bCancel)
            throw vmime::exceptions::operation_cancelled();
        ConnectNewStore(*receiver, receiver->m_bImap ? "imap" : "pop3")->disconnect();

        step = "发信服务器";
        if (failedHost)
            *failedHost = account.aSmtp;
        if (sender->m_bCancel)
            throw vmime::exceptions::operation_cancelled();
        const bool bHasLogin = !account.aEmailAddress.empty() || !account.aPassword.empty();
        const MailTlsMode mode = TlsModeFor(account.aIsSmtpSSL, static_cast<uint32_t>(account.aSmtpPort));
        // Without TLS a server may keep its login for upgraded connections.
        const bool bPlain = mode == MailTlsMode::Plain;
        bool bOffersLogin = false;
        // With TLS, an account with a name or password logs in on this one connection. In plain
        // mode this connection goes without a login and only learns whether AUTH is offered; if it
        // is, a second one logs in. An account with neither name nor password connects once,
        // without a login, in either mode.
        ConnectSmtp(*sender, account, mode, bHasLogin && !bPlain, bOffersLogin);
        if (bHasLogin && bPlain && bOffersLogin)
            ConnectSmtp(*sender, account, mode, true, bOffersLogin);
        // The host was written before each step so that an exception leaves the right one behind;
        // success has to take it out again.
        if (failedHost)
            failedHost->clear();
        return true;
    } catch (vmime::exception& e) {
        holder.SetLastError(ClassifyConnectError(e));
        DebugTraceA("检查帐号%s失败: %s %s\n", step, WideToUtf8(account.aEmailAddress).c_str(),
                    Utf8ToAnsi(e.what()).c_str());
    } catch (std::exception&) {
        holder.SetLastError(EmailError::Library);
        DebugTraceA("检查帐号%s失败: %s\n", step, WideToUtf8(account.aEmailAddress).c_str());
    }
    return false;
}
