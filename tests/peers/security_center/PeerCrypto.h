// The security center's side of the ciphers, written on OpenSSL's EVP and
// BIGNUM calls independently of the client's code.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

namespace peer {

std::string Md5Hex(const std::string& text);
std::string Hex(const std::string& bytes);
bool Unhex(const std::string& hex, std::string& bytes);
std::string B64(const std::string& bytes);
std::string UnB64(const std::string& text);
// Triple-DES EDE ECB with pad bytes; a 24-character key. Hex in and out.
std::string Des3EncryptHex(const std::string& key24, const std::string& text);
bool Des3DecryptHex(const std::string& key24, const std::string& hex, std::string& text);
// Single DES ECB (first 8 key characters), hex out.
std::string DesEncryptHex(const std::string& key, const std::string& text);
std::string PercentEncode(const std::string& text);

// An RSA key with a self-signed certificate, made at start.
struct RsaIdentity
{
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    RsaIdentity() = default;
    RsaIdentity(const RsaIdentity&) = delete;
    RsaIdentity& operator=(const RsaIdentity&) = delete;
    ~RsaIdentity();
    bool Make(int bits, const std::string& commonName);
    std::string CertificateBase64() const; // Base64 of the DER form
    // Raw private-key operation over 117-byte blocks, each as a 172-character
    // Base64 chunk; and its inverse over 172-character chunks.
    std::string PrivateWrap(const std::string& text) const;
    std::string PrivateUnwrap(const std::string& chunks) const;
};

} // namespace peer
