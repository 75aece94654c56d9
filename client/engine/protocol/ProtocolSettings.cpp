#include "client/engine/protocol/ProtocolSettings.h"

#include <mutex>

namespace {
std::mutex g_lock;
MailTlsSettings g_settings;
} // namespace

MailTlsSettings GetMailTlsSettings()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_settings;
}

void SetMailTlsSettings(const MailTlsSettings& settings)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_settings = settings;
}

MailTlsMode TlsModeFor(bool bSsl, uint32_t port)
{
    if (!bSsl)
        return MailTlsMode::Plain;
    const MailTlsSettings settings = GetMailTlsSettings();
    for (uint32_t p : settings.startTlsPorts)
        if (p == port && port != 0)
            return MailTlsMode::StartTls;
    return MailTlsMode::Implicit;
}
