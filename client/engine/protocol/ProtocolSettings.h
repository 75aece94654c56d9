// Process-wide settings of the mail connections: whether a server certificate
// that fails verification is accepted (off unless the user turns it on), and
// the extra trusted roots as a bundle text (see CertVerifier.h).
#pragma once

#include <string>

struct MailTlsSettings
{
    bool acceptInvalidCertificates = false;
    std::string rootCertificates;
};

MailTlsSettings GetMailTlsSettings();
void SetMailTlsSettings(const MailTlsSettings& settings);
