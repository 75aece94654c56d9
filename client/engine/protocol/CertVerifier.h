// Certificate verifier of every TLS connection of the engine. The whole chain
// that the server presents is checked with OpenSSL against the system CA
// bundle plus the configured roots, and the leaf against the host name; the
// library's own default verification is not used.
//
// Root bundle text: its first 3 bytes are skipped; then entries, each a name
// line and one PEM certificate ending with "-----END CERTIFICATE-----\n".
#pragma once

#include <vmime/security/cert/defaultCertificateVerifier.hpp>

#include <string>
#include <vector>

namespace vmime {
namespace WrapperVmime {

class cCertVerifier : public vmime::security::cert::defaultCertificateVerifier
{
public:
    // Takes the root bundle from the mail TLS settings.
    explicit cCertVerifier(bool bAcceptInvalid);
    ~cCertVerifier() override = default;

    void verify(vmime::shared_ptr<vmime::security::cert::certificateChain> chain,
                const vmime::string& hostname) override;

    void SetRootCertificates(const std::string& bundle);
    size_t RootCount() const { return m_rootsDer.size(); }
    // Parses the bundle once; throws "Error loading root certificate <name>".
    void LoadRoots();

private:
    void VerifyChain(vmime::shared_ptr<vmime::security::cert::certificateChain> chain,
                     const std::string& hostname) const;

    bool m_bRootsLoaded = false;
    bool m_bAcceptInvalid;
    std::string m_strRootCertificates;
    std::vector<std::vector<unsigned char>> m_rootsDer;
    std::string m_rootsKey;
};

} // namespace WrapperVmime
} // namespace vmime
