/*
 * Turns texts into stored values and back, and makes MD5 digests. On the way in, EncryptStoredText
 * writes each byte as two hex digits, gets a key text from PrepareCipherKey, has CDrummage pad and
 * encipher the digits, and encodes the bytes as text. DecryptStoredText takes the same steps
 * backwards. Encrypt and Decrypt set the key themselves, so a CDrummage object needs no earlier
 * SetKey.
 */
#include "common/Drummage.h"

#include "common/CppSQLite3.h"
#include "common/DeploymentSettings.h"
#include "common/StringConversion.h"
#include "common/StringUtil.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

struct CipherCtxFree
{
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Two-key Triple-DES in CBC mode over whole blocks, no padding of its own.
bool RunCipher(bool encrypt, const unsigned char* key, const unsigned char* iv, const unsigned char* in,
               int len, std::vector<unsigned char>& out)
{
    out.clear();
    // With padding switched off below, OpenSSL cannot finish a partial block, so such a length is
    // turned away before any work. Zero bytes are a success with empty output.
    if (len < 0 || len % 8 != 0)
        return false;
    if (len == 0)
        return true;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_des_ede_cbc(), nullptr, key, iv, encrypt ? 1 : 0) != 1)
        return false;
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // EVP_CipherUpdate may need up to one block more than its input; the surplus is cut off again
    // once n and tail are known.
    out.resize(static_cast<size_t>(len) + 8);
    int n = 0;
    int tail = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &n, in, len) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail) != 1) {
        // Blocks already deciphered may lie in the buffer, so it is overwritten before it is
        // released.
        OPENSSL_cleanse(out.data(), out.size());
        out.clear();
        return false;
    }
    out.resize(static_cast<size_t>(n + tail));
    return true;
}

} // namespace

CDrummage::CDrummage()
{
    mKey.fill(0);
    mIv.fill(0);
}

CDrummage::~CDrummage()
{
    OPENSSL_cleanse(mKey.data(), mKey.size());
    OPENSSL_cleanse(mIv.data(), mIv.size());
}

int CDrummage::Md5Hex(std::string text, std::string& out)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // When the digest cannot be made, out keeps just what it held before.
    if (EVP_Digest(text.data(), text.size(), digest, &n, EVP_md5(), nullptr) != 1)
        return 0;
    static const char kHex[] = "0123456789abcdef";
    for (unsigned int i = 0; i < n; i++) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0x0f];
    }
    return 0;
}

void CDrummage::SetKey(const std::string& key24)
{
    // Both arrays are zeroed first so that a short key text leaves no bytes of the previous key
    // behind.
    mKey.fill(0);
    mIv.fill(0);
    size_t keyLen = std::min<size_t>(key24.size(), 16);
    std::memcpy(mKey.data(), key24.data(), keyLen);
    if (key24.size() > 16)
        std::memcpy(mIv.data(), key24.data() + 16, std::min<size_t>(key24.size() - 16, 8));
}

std::vector<unsigned char> CDrummage::PadBlock(const std::string& text)
{
    std::vector<unsigned char> block(text.begin(), text.end());
    // A text of 10 bytes has r = 2 and gets six bytes of value 6; one of 16 bytes stays as it is.
    size_t r = text.size() % 8;
    if (r != 0)
        block.insert(block.end(), 8 - r, static_cast<unsigned char>(8 - r));
    return block;
}

std::vector<unsigned char> CDrummage::Encrypt(const std::string& text, const std::string& key24)
{
    SetKey(key24);
    std::vector<unsigned char> padded = PadBlock(CStringConversion().AnsiToUtf8(text));
    std::vector<unsigned char> out;
    RunCipher(true, mKey.data(), mIv.data(), padded.data(), static_cast<int>(padded.size()), out);
    return out;
}

int CDrummage::Decrypt(const unsigned char* data, int len, const std::string& key24, std::string& out)
{
    SetKey(key24);
    std::vector<unsigned char> plain;
    out.clear();
    if (RunCipher(false, mKey.data(), mIv.data(), data, len, plain)) {
        size_t end = 0;
        // The pad bytes are not 0, so they are still at the end of the text handed back; the
        // caller has to recognise them.
        while (end < plain.size() && plain[end] != 0)
            end++;
        std::string utf8(reinterpret_cast<const char*>(plain.data()), end);
        out = CStringConversion().Utf8ToAnsi(utf8);
        OPENSSL_cleanse(utf8.data(), utf8.size());
        OPENSSL_cleanse(plain.data(), plain.size());
    }
    return 1;
}

bool PrepareCipherKey(const std::string& key, std::string& out)
{
    if (key.empty()) {
        out = DeploymentSettings::DefaultCipherKey();
        return false;
    }
    out.clear();
    // "abc" is repeated eight times; a key of 10 characters grows to 30 and is cut to 24. The
    // empty key must be dealt with before this loop, which would never end for it.
    while (out.size() < 24)
        out += key;
    out.resize(24);
    return true;
}

bool EncryptStoredText(const std::string& plain, const std::string& key, std::string& out)
{
    std::string hex;
    hex.reserve(plain.size() * 2);
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : plain) {
        hex += kHex[c >> 4];
        hex += kHex[c & 0x0f];
    }
    std::string key24;
    // The result can be ignored: out holds a key text in either case.
    PrepareCipherKey(key, key24);
    CDrummage cipher;
    std::vector<unsigned char> bytes = cipher.Encrypt(hex, key24);
    OPENSSL_cleanse(hex.data(), hex.size());
    OPENSSL_cleanse(key24.data(), key24.size());

    CppSQLite3Binary bin;
    bin.setBinary(bytes.data(), static_cast<int>(bytes.size()));
    out = reinterpret_cast<const char*>(bin.getEncoded());
    return true;
}

bool DecryptStoredText(const std::string& key, const std::string& stored, std::string& out)
{
    CppSQLite3Binary bin;
    bin.setEncoded(reinterpret_cast<const unsigned char*>(stored.c_str()));
    const unsigned char* bytes = bin.getBinary();
    int len = bin.getBinaryLength();

    std::string key24;
    PrepareCipherKey(key, key24);
    CDrummage cipher;
    std::string hex;
    cipher.Decrypt(bytes, len, key24, hex);
    OPENSSL_cleanse(key24.data(), key24.size());

    out.clear();
    // The digits come in pairs, so the padding is 2, 4 or 6 bytes of that same value, none of them
    // a hex digit, and ends the loop. "Hi" was stored as "4869" plus four bytes of value 4: two
    // pairs are read back and the third stops. After a wrong key the loop ends at the first pair
    // that is not hex.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        int hi = HexValue(hex[i]);
        int lo = HexValue(hex[i + 1]);
        if (hi < 0 || lo < 0)
            break;
        out += static_cast<char>(hi * 16 + lo);
    }
    OPENSSL_cleanse(hex.data(), hex.size());
    return true;
}
