/*
 * Keeps one process-wide copy of the mail TLS settings behind a mutex, filled from the deployment
 * file on first use or by an explicit set. Extra roots are turned from PEM into bundle text on the
 * way in. The choice of TLS mode works on its own copy of these settings, so it may itself trigger
 * that first load.
 */
#include "client/engine/protocol/ProtocolSettings.h"

#include "common/DeploymentSettings.h"
#include "common/PathHelpers.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

namespace {
std::mutex g_lock;
std::optional<MailTlsSettings> g_settings;

// The verifier's bundle form (CertVerifier.h) of the certificates of a PEM file.
std::string BundleFromPem(const std::string& pem, const std::string& name)
{
    static const std::string kBegin = "-----BEGIN CERTIFICATE-----";
    static const std::string kEnd = "-----END CERTIFICATE-----";
    std::string bundle = "\xEF\xBB\xBF";
    int n = 0;
    for (size_t at = pem.find(kBegin); at != std::string::npos; at = pem.find(kBegin, at)) {
        const size_t end = pem.find(kEnd, at);
        if (end == std::string::npos)
            break;
        bundle += name + " " + std::to_string(++n) + "\n" + pem.substr(at, end + kEnd.size() - at) + "\n";
        at = end + kEnd.size();
    }
    // Without a complete certificate the result is empty, not a lone byte order mark, so the
    // caller's empty check catches it.
    return n ? bundle : std::string();
}

} // namespace

MailTlsSettings ReadMailTlsSettings()
{
    MailTlsSettings settings;
    settings.acceptInvalidCertificates = DeploymentSettings::GetBool("MailAcceptInvalidCertificates", false);
    std::filesystem::path file = DeploymentSettings::GetString("MailRootCertificatesFile", "");
    if (file.empty())
        return settings;
    // Two steps up from config/Deployment.xml reach the program folder.
    if (file.is_relative())
        file = std::filesystem::path(DeploymentSettings::FilePath()).parent_path().parent_path() / file;
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    settings.rootCertificates = BundleFromPem(text.str(), file.filename().string());
    if (settings.rootCertificates.empty())
        DebugTraceA("mail root certificates not read: %s\n", file.string().c_str());
    return settings;
}

MailTlsSettings GetMailTlsSettings()
{
    // Held during the file read, so simultaneous first callers load once; the read must not call
    // back into this lock.
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_settings)
        g_settings = ReadMailTlsSettings();
    return *g_settings;
}

void SetMailTlsSettings(const MailTlsSettings& settings)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_settings = settings;
}

void ForgetMailTlsSettings()
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_settings.reset();
}

MailTlsMode TlsModeFor(bool bSsl, uint32_t port)
{
    if (!bSsl)
        return MailTlsMode::Plain;
    const MailTlsSettings settings = GetMailTlsSettings();
    // With the default list, 143 gives StartTls and 993 Implicit; port 0 never matches, even if
    // listed.
    for (uint32_t p : settings.startTlsPorts)
        if (p == port && port != 0)
            return MailTlsMode::StartTls;
    return MailTlsMode::Implicit;
}
