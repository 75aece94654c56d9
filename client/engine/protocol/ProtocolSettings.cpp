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
