/*
 * Looks for one DER certificate among those held in a file. The file is read whole, each
 * certificate in it is encoded to DER again whatever its container, and the results are compared
 * as byte strings. The containers are tried in a fixed order, bare DER first, and a later form is
 * tried only when the earlier ones gave nothing.
 */
#include "platform/http/PinnedCertificate.h"

#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace {

std::string DerOf(X509* cert)
{
    unsigned char* der = nullptr;
    int n = i2d_X509(cert, &der);
    std::string out;
    if (n > 0)
        out.assign(reinterpret_cast<char*>(der), static_cast<size_t>(n));
    OPENSSL_free(der);
    return out;
}

void AddStack(STACK_OF(X509) * certs, std::vector<std::string>& out)
{
    // A signed PKCS #7 may carry no certificates, in which case the stack is null and adds
    // nothing.
    for (int i = 0; certs && i < sk_X509_num(certs); ++i)
        out.push_back(DerOf(sk_X509_value(certs, i)));
}

void AddPkcs7(PKCS7* p7, std::vector<std::string>& out)
{
    if (p7 && PKCS7_type_is_signed(p7) && p7->d.sign)
        AddStack(p7->d.sign->cert, out);
}

std::vector<std::string> CertificatesIn(const std::string& data)
{
    std::vector<std::string> out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data());
    if (X509* one = d2i_X509(nullptr, &p, static_cast<long>(data.size()))) {
        out.push_back(DerOf(one));
        X509_free(one);
        return out;
    }
    // d2i_X509 may have moved p, so the second attempt starts at the first byte again.
    p = reinterpret_cast<const unsigned char*>(data.data());
    if (PKCS7* p7 = d2i_PKCS7(nullptr, &p, static_cast<long>(data.size()))) {
        AddPkcs7(p7, out);
        PKCS7_free(p7);
        return out;
    }
    BIO* bio = BIO_new_mem_buf(data.data(), static_cast<int>(data.size()));
    // Takes one certificate per round, so a PEM bundle gives all its entries in file order.
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        out.push_back(DerOf(cert));
        X509_free(cert);
    }
    BIO_free(bio);
    if (out.empty()) {
        bio = BIO_new_mem_buf(data.data(), static_cast<int>(data.size()));
        if (PKCS7* p7 = PEM_read_bio_PKCS7(bio, nullptr, nullptr, nullptr)) {
            AddPkcs7(p7, out);
            PKCS7_free(p7);
        }
        BIO_free(bio);
    }
    return out;
}

} // namespace

PinnedCertificateResult FindCertificateInFile(const std::string& path, const unsigned char* der,
                                              size_t length)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return PinnedCertificateResult::Unreadable;
    std::stringstream s;
    s << in.rdbuf();
    std::vector<std::string> certs = CertificatesIn(s.str());
    if (certs.empty())
        return PinnedCertificateResult::Unreadable;
    std::string wanted(reinterpret_cast<const char*>(der), length);
    // DerOf gives an empty string when encoding fails; skipping those keeps a zero length from
    // matching one.
    for (const std::string& c : certs)
        if (!c.empty() && c == wanted)
            return PinnedCertificateResult::Found;
    return PinnedCertificateResult::NotFound;
}
