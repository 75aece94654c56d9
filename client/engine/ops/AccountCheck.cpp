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
#include <vmime/security/cert/certificateException.hpp>
#include <vmime/utility/url.hpp>

namespace {

template <class T> bool Is(const vmime::exception& e)
{
    return dynamic_cast<const T*>(&e) != nullptr;
}

// One SMTP connection; tells whether the server offers a login on it.
void ConnectSmtp(CEmailSender& sender, const MailAccountInfo& account, bool bLogin, bool& bOffersLogin)
{
    vmime::utility::url url(account.aIsSmtpSSL ? "smtps" : "smtp", WideToUtf8(account.aSmtp),
                            LibraryPort(static_cast<uint32_t>(account.aSmtpPort)), "",
                            WideToUtf8(account.aEmailAddress), WideToUtf8(account.aPassword));
    auto session = vmime::net::session::create();
    auto transport = session->getTransport(url);
    transport->setCertificateVerifier(vmime::make_shared<vmime::WrapperVmime::cCertVerifier>(
        GetMailTlsSettings().acceptInvalidCertificates));
    transport->setTimeoutHandlerFactory(sender.m_timeoutFactory);
    transport->setProperty("options.need-authentication", bLogin);
    // Implicit TLS only; the upgrade of a plain connection is the sender's.
    transport->setProperty("connection.tls", false);
    transport->connect();
    auto smtp = vmime::dynamicCast<vmime::net::smtp::SMTPTransport>(transport);
    bOffersLogin = smtp && smtp->getConnection() && smtp->getConnection()->hasExtension("AUTH");
    transport->disconnect();
}

} // namespace

uint32_t ClassifyCheckError(const vmime::exception& e)
{
    if (Is<vmime::security::cert::certificateException>(e) || Is<vmime::exceptions::tls_exception>(e))
        return EmailError::Tls;
    if (Is<vmime::exceptions::authentication_error>(e) || Is<vmime::exceptions::authentication_exception>(e))
        return EmailError::SmtpAuth;
    if (Is<vmime::exceptions::connection_error>(e) || Is<vmime::exceptions::socket_exception>(e) ||
        Is<vmime::exceptions::connection_greeting_error>(e))
        return EmailError::OpenFailed;
    return ClassifyLibraryError(e);
}

bool PrepareAccountCheck(CEmailAccounts& holder, const MailAccountInfo& account)
{
    holder.SetLastError(EmailError::None);
    holder.SetAccount(account);
    return holder.CreateReceiver() && holder.CreateSender();
}

bool CheckAccountServers(CEmailAccounts& holder)
{
    CEmailReceiver* receiver = holder.GetReceiver();
    CEmailSender* sender = holder.GetSender();
    if (!receiver || !sender) {
        holder.SetLastError(EmailError::Library);
        return false;
    }
    const MailAccountInfo& account = holder.GetAccount();
    const char* step = "收信服务器";
    try {
        if (receiver->m_bCancel)
            throw vmime::exceptions::operation_cancelled();
        const char* protocol =
            receiver->m_bImap ? (receiver->m_bTls ? "imaps" : "imap") : (receiver->m_bTls ? "pop3s" : "pop3");
        ConnectNewStore(*receiver, protocol)->disconnect();

        step = "发信服务器";
        if (sender->m_bCancel)
            throw vmime::exceptions::operation_cancelled();
        const bool bHasLogin = !account.aEmailAddress.empty() || !account.aPassword.empty();
        bool bOffersLogin = false;
        ConnectSmtp(*sender, account, bHasLogin && account.aIsSmtpSSL, bOffersLogin);
        if (bHasLogin && !account.aIsSmtpSSL && bOffersLogin)
            ConnectSmtp(*sender, account, true, bOffersLogin);
        return true;
    } catch (vmime::exception& e) {
        holder.SetLastError(ClassifyCheckError(e));
        DebugTraceA("检查帐号%s失败: %s %s\n", step, WideToUtf8(account.aEmailAddress).c_str(),
                    Utf8ToAnsi(e.what()).c_str());
    } catch (std::exception&) {
        holder.SetLastError(EmailError::Library);
        DebugTraceA("检查帐号%s失败: %s\n", step, WideToUtf8(account.aEmailAddress).c_str());
    }
    return false;
}
