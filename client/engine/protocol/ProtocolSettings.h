// Process-wide settings of the mail connections: whether a server certificate
// that fails verification is accepted (off unless the user turns it on), the
// extra trusted roots as a bundle text (see CertVerifier.h), and the ports on
// which a TLS account upgrades a plain connection (STARTTLS) instead of
// speaking TLS from the first byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MailTlsSettings
{
    bool acceptInvalidCertificates = false;
    std::string rootCertificates;
    // The protocols' plain-text ports: SMTP submission and relay, IMAP, POP3.
    std::vector<uint32_t> startTlsPorts{25, 587, 143, 110};
};

// The first call without an earlier SetMailTlsSettings reads them from the
// deployment file (ReadMailTlsSettings); later calls give what is held.
MailTlsSettings GetMailTlsSettings();
void SetMailTlsSettings(const MailTlsSettings& settings);

// From config/Deployment.xml in the program folder: MailAcceptInvalidCertificates
// (default off) and MailRootCertificatesFile, a PEM file of extra roots,
// absolute or relative to the program folder (default none: the system
// bundle alone). A root file that cannot be read adds no roots.
MailTlsSettings ReadMailTlsSettings();
// Drops the held settings, so that the next GetMailTlsSettings reads the file again.
void ForgetMailTlsSettings();

enum class MailTlsMode
{
    Plain,    // no TLS, and never an upgrade
    Implicit, // TLS from the first byte
    StartTls, // plain connection that must be upgraded before the login
};

// The account's SSL flag off is plain text; on, it is a required upgrade on a
// port of startTlsPorts and implicit TLS on any other port (0: the default).
MailTlsMode TlsModeFor(bool bSsl, uint32_t port);
