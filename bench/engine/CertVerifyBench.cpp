// Processor time of the certificate check of one mail TLS connection, with
// the system root bundle and one configured root, as "name: value unit"
// lines: the process's first check and the mean of the later ones.
//   cert_verify_bench [verifications]
#include "client/engine/protocol/CertVerifier.h"

#include "../BenchTime.h"

#include <vmime/security/cert/X509Certificate.hpp>
#include <vmime/security/cert/certificateChain.hpp>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A self-signed certificate for localhost, as PEM.
std::string MakeCertificate()
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_set_pubkey(cert, key);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "DNS:localhost")) {
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    X509_sign(cert, key, EVP_sha256());
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(size));
    BIO_free(bio);
    X509_free(cert);
    EVP_PKEY_free(key);
    return pem;
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 200;
    const std::string pem = MakeCertificate();
    std::vector<vmime::shared_ptr<vmime::security::cert::certificate>> certs{
        vmime::security::cert::X509Certificate::import(reinterpret_cast<const vmime::byte_t*>(pem.data()),
                                                       pem.size())};
    const auto chain = vmime::make_shared<vmime::security::cert::certificateChain>(certs);
    const std::string bundle = "\xEF\xBB\xBF" "Bench root\n" + pem;

    // A verifier per connection, as each connection of the engine makes one.
    auto verifyOnce = [&] {
        vmime::WrapperVmime::cCertVerifier verifier(false);
        verifier.SetRootCertificates(bundle);
        try {
            verifier.verify(chain, "localhost");
            return true;
        } catch (std::exception& e) {
            std::fprintf(stderr, "verification failed: %s\n", e.what());
            return false;
        }
    };
    // The process's first connection, then each later one.
    const double first = ThreadCpuMs();
    if (!verifyOnce())
        return 1;
    const double start = ThreadCpuMs();
    for (int i = 0; i < count; ++i)
        if (!verifyOnce())
            return 1;
    const double end = ThreadCpuMs();
    std::printf("cert_verify_first_cpu: %.1f us\n", (start - first) * 1000.0);
    std::printf("cert_verify_cpu: %.1f us\n", (end - start) * 1000.0 / count);
    return 0;
}
