/*
 * Encrypts and decrypts whole buffers in memory with two keys derived from a key text and an
 * algorithm number. Encryption computes a tag over the plain bytes with one key, uses that tag as
 * the nonce for the cipher under the other, and puts it in front of the cipher text. Decryption
 * reads the tag back, deciphers into a private buffer, recomputes the tag and hands the bytes out
 * only if both agree. No state is kept between calls, so equal arguments give equal output.
 */
#include "platform/drummage/DrummageDll.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kTagSize = CDrummageDll::kOverhead;

// Two independent 32-byte keys from the key text, bound to the algorithm.
bool DeriveKeys(int algorithm, const char* key, unsigned char enc[32], unsigned char mac[32])
{
    if (!key)
        return false;
    size_t keyLen = std::strlen(key);
    for (int i = 0; i < 2; ++i) {
        // The label is the HMAC message and the key text its key: algorithm 7 uses
        // "drummage-enc-7" and "drummage-mac-7", so another number changes both keys.
        std::string label = (i == 0 ? "drummage-enc-" : "drummage-mac-") + std::to_string(algorithm);
        unsigned int len = 32;
        if (!HMAC(EVP_sha256(), key, static_cast<int>(keyLen),
                  reinterpret_cast<const unsigned char*>(label.data()), label.size(), i == 0 ? enc : mac,
                  &len))
            return false;
    }
    return true;
}

bool MakeTag(const unsigned char mac[32], const unsigned char* data, int len, unsigned char tag[kTagSize])
{
    unsigned char full[32];
    unsigned int outLen = sizeof(full);
    static const unsigned char empty = 0;
    // An empty message still needs a valid pointer, since an empty vector's data() may be null;
    // with length 0 the byte is not read.
    if (!HMAC(EVP_sha256(), mac, 32, len > 0 ? data : &empty, static_cast<size_t>(len), full, &outLen))
        return false;
    std::memcpy(tag, full, kTagSize);
    return true;
}

// AES-256-CTR with the tag in the nonce half of the counter block.
bool Ctr(const unsigned char enc[32], const unsigned char tag[kTagSize], const unsigned char* in, int len,
         unsigned char* out)
{
    if (len == 0)
        return true;
    unsigned char iv[16] = {0};
    // Bytes 0 to 7 hold the tag; bytes 8 to 15 start at zero and count the blocks.
    std::memcpy(iv, tag, kTagSize);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx)
        return false;
    int outLen = 0;
    bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_256_ctr(), nullptr, enc, iv) == 1 &&
              EVP_EncryptUpdate(ctx, out, &outLen, in, len) == 1 && outLen == len;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

} // namespace

bool CDrummageDll::EncryptionMethods(int algorithm, const char* key, unsigned char* input, int inputLength,
                                     unsigned char* output, int& outputLength)
{
    outputLength = 0;
    if (!output || inputLength < 0 || (inputLength > 0 && !input))
        return false;
    unsigned char enc[32], mac[32], tag[kTagSize];
    if (!DeriveKeys(algorithm, key, enc, mac) || !MakeTag(mac, input, inputLength, tag))
        return false;
    // Input and output may overlap only if identical; work on a copy.
    std::vector<unsigned char> plain(input, input + inputLength);
    if (!Ctr(enc, tag, plain.data(), inputLength, output + kTagSize))
        return false;
    std::memcpy(output, tag, kTagSize);
    outputLength = inputLength + kTagSize;
    OPENSSL_cleanse(enc, sizeof(enc));
    OPENSSL_cleanse(mac, sizeof(mac));
    return true;
}

bool CDrummageDll::DecryptionMethods(int algorithm, const char* key, unsigned char* input, int inputLength,
                                     unsigned char* output, int& outputLength)
{
    outputLength = 0;
    if (!input || !output || inputLength < kTagSize)
        return false;
    unsigned char enc[32], mac[32], tag[kTagSize], check[kTagSize];
    if (!DeriveKeys(algorithm, key, enc, mac))
        return false;
    std::memcpy(tag, input, kTagSize);
    int len = inputLength - kTagSize;
    std::vector<unsigned char> plain(static_cast<size_t>(len));
    // The tag covers the plain bytes, so it can be checked only after deciphering. CTR is its own
    // inverse, hence the same Ctr as for encryption.
    bool ok = Ctr(enc, tag, input + kTagSize, len, plain.data()) && MakeTag(mac, plain.data(), len, check) &&
              CRYPTO_memcmp(tag, check, kTagSize) == 0;
    OPENSSL_cleanse(enc, sizeof(enc));
    OPENSSL_cleanse(mac, sizeof(mac));
    if (ok) {
        // An empty text gives an empty vector whose data() may be null, which memcpy must not get.
        if (len > 0)
            std::memcpy(output, plain.data(), static_cast<size_t>(len));
        outputLength = len;
    }
    OPENSSL_cleanse(plain.data(), plain.size());
    return ok;
}
