/*
 * Gives the test peer its digests, text encodings, DES ciphers and RSA operations. The DES
 * functions pass through one cipher helper and carry the result as hex, while the RSA methods work
 * block by block through a raw modular exponentiation and carry it as Base64. An RsaIdentity owns
 * its key and certificate, and Make has to succeed before its other methods are used.
 */
#include "peers/security_center/PeerCrypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>

#include <memory>
#include <vector>

namespace peer {
namespace {

// Runs one whole message through a cipher with OpenSSL's default padding. The key must hold as
// many bytes as the cipher takes, since OpenSSL gets only a pointer. On failure, such as bad
// padding when decrypting, ok is false and the result is empty.
std::string Cipher(const EVP_CIPHER* type, const std::string& key, const std::string& in, bool encrypt,
                   bool& ok)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Padding adds 1 to 8 bytes with DES: 5 bytes of text become 8, and 8 become 16. The extra 16
    // bytes leave room for that.
    std::string out(in.size() + 16, '\0');
    int n1 = 0, n2 = 0;
    ok = EVP_CipherInit_ex(ctx, type, nullptr, reinterpret_cast<const unsigned char*>(key.data()), nullptr,
                           encrypt ? 1 : 0) == 1 &&
         EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n1,
                          reinterpret_cast<const unsigned char*>(in.data()),
                          static_cast<int>(in.size())) == 1 &&
         EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    out.resize(ok ? static_cast<size_t>(n1 + n2) : 0);
    return out;
}

// Computes in^d mod n without any padding scheme, so the input read as a number must be smaller
// than n. With pad128 the result is filled with leading zeros to the length of the modulus;
// without it, it has no leading zero bytes, so a text beginning with a zero byte would come back
// shorter.
std::string RawPrivate(EVP_PKEY* key, const std::string& in, bool pad128)
{
    BIGNUM *n = nullptr, *d = nullptr;
    EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n);
    EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_D, &d);
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* m =
        BN_bin2bn(reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()), nullptr);
    BIGNUM* r = BN_new();
    BN_mod_exp(r, m, d, n, ctx);
    std::string out(pad128 ? static_cast<size_t>(BN_num_bytes(n)) : static_cast<size_t>(BN_num_bytes(r)),
                    '\0');
    BN_bn2binpad(r, reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(out.size()));
    BN_free(r);
    BN_free(m);
    BN_CTX_free(ctx);
    BN_free(n);
    // The private exponent is a copy made for this call, and it is wiped before its memory is
    // released.
    BN_clear_free(d);
    return out;
}

} // namespace

std::string Md5Hex(const std::string& text)
{
    unsigned char md[16];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), md, &len, EVP_md5(), nullptr);
    std::string hex = Hex(std::string(reinterpret_cast<char*>(md), len));
    for (char& c : hex)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return hex;
}

std::string Hex(const std::string& bytes)
{
    static const char k[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        out += k[b >> 4];
        out += k[b & 15];
    }
    return out;
}

// Takes digits of either case: "4a" gives 4 * 16 + 10 = 74, the byte "J". An odd length leaves
// bytes untouched, but a wrong digit leaves those decoded before it, so use the result only on
// true.
bool Unhex(const std::string& hex, std::string& bytes)
{
    if (hex.size() % 2)
        return false;
    bytes.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        int v = 0;
        for (int j = 0; j < 2; ++j) {
            char c = hex[i + j];
            int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                    : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                : -1;
            if (d < 0)
                return false;
            v = v * 16 + d;
        }
        bytes += static_cast<char>(v);
    }
    return true;
}

std::string B64(const std::string& bytes)
{
    // Three bytes become four characters, rounded up, and EVP_EncodeBlock adds a closing zero: 5
    // bytes need 8 + 1. The resize below cuts that zero off.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string UnB64(const std::string& text)
{
    if (text.empty())
        return "";
    std::string out(text.size() / 4 * 3 + 3, '\0');
    int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0)
        return "";
    // EVP_DecodeBlock counts the padding as data: "QQ==" yields 3, and the two "=" bring it down
    // to the one real byte.
    size_t len = static_cast<size_t>(n);
    if (text.size() >= 1 && text.back() == '=')
        --len;
    if (text.size() >= 2 && text[text.size() - 2] == '=')
        --len;
    out.resize(len);
    return out;
}

std::string Des3EncryptHex(const std::string& key24, const std::string& text)
{
    bool ok = false;
    return Hex(Cipher(EVP_des_ede3_ecb(), key24, text, true, ok));
}

bool Des3DecryptHex(const std::string& key24, const std::string& hex, std::string& text)
{
    std::string bytes;
    if (!Unhex(hex, bytes))
        return false;
    bool ok = false;
    text = Cipher(EVP_des_ede3_ecb(), key24, bytes, false, ok);
    return ok;
}

std::string DesEncryptHex(const std::string& key, const std::string& text)
{
    // EDE with three equal keys is single DES.
    std::string k = key.substr(0, 8);
    bool ok = false;
    return Hex(Cipher(EVP_des_ede3_ecb(), k + k + k, text, true, ok));
}

// Works byte by byte. A literal "+" becomes "%2B", which keeps it apart from the "+" that stands
// for a blank.
std::string PercentEncode(const std::string& text)
{
    static const char k[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += k[c >> 4];
            out += k[c & 15];
        }
    }
    return out;
}

RsaIdentity::~RsaIdentity()
{
    X509_free(cert);
    EVP_PKEY_free(key);
}

// Call it once per object, because a second call would overwrite the pointers the destructor
// frees. After a failure the destructor still releases what was made.
bool RsaIdentity::Make(int bits, const std::string& commonName)
{
    key = EVP_RSA_gen(static_cast<unsigned>(bits));
    cert = X509_new();
    if (!key || !cert)
        return false;
    // Version numbers count from zero, so 2 means X.509 v3.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from an hour ago, so a clock slightly behind still accepts it, until a day from now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    // Signing comes last because the signature covers all the fields set above; it returns the
    // signature's length, or 0 on failure.
    return X509_sign(cert, key, EVP_sha256()) > 0;
}

std::string RsaIdentity::CertificateBase64() const
{
    // With a null pointer i2d_X509 allocates the buffer itself, so it has to be freed here.
    unsigned char* der = nullptr;
    int len = i2d_X509(cert, &der);
    std::string out = len > 0 ? B64(std::string(reinterpret_cast<char*>(der), len)) : "";
    OPENSSL_free(der);
    return out;
}

// A block of 117 bytes is always below a 1024-bit modulus. Each result then has 128 bytes, which
// is 172 Base64 characters, so 300 bytes of text make blocks of 117, 117 and 66 and 516 characters
// in all. Another key size would change the chunk length that PrivateUnwrap counts on.
std::string RsaIdentity::PrivateWrap(const std::string& text) const
{
    std::string out;
    for (size_t i = 0; i < text.size(); i += 117)
        out += B64(RawPrivate(key, text.substr(i, 117), true));
    return out;
}

// Applies the private exponent too, so it recovers text that the other side raised to the public
// exponent.
std::string RsaIdentity::PrivateUnwrap(const std::string& chunks) const
{
    std::string out;
    for (size_t i = 0; i < chunks.size(); i += 172) {
        std::string m = RawPrivate(key, UnB64(chunks.substr(i, 172)), false);
        out += m;
    }
    return out;
}

} // namespace peer
