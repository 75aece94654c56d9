#include "common/HolliskEncrypt.h"

#include "common/DeploymentSettings.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <memory>

namespace {

// 16 bytes from 32 hex digits; the built-in value when the setting is not that.
std::string Block(const char* key, const char* fallback)
{
    std::string hex = DeploymentSettings::GetString(key, fallback);
    if (hex.size() != 32 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        hex = fallback;
    std::string bytes;
    for (size_t i = 0; i < hex.size(); i += 2)
        bytes += static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
    return bytes;
}

} // namespace

std::string HolliskEncrypt::Encrypt(const std::string& password) const
{
    const std::string key = Block("CloudLoginKey", kCloudLoginKeyDefault);
    const std::string iv = Block("CloudLoginIv", kCloudLoginIvDefault);
    const std::string plain = password + DeploymentSettings::GetString("CloudLoginSuffix", kCloudLoginSuffixDefault);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    std::string cipher(plain.size() + 16, '\0');
    int n = 0, last = 0;
    if (!ctx ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                           reinterpret_cast<const unsigned char*>(iv.data())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()), &n,
                          reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()) + n, &last) != 1)
        return std::string();
    cipher.resize(static_cast<size_t>(n + last));
    std::string base64(4 * ((cipher.size() + 2) / 3) + 1, '\0');
    base64.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                                                      reinterpret_cast<const unsigned char*>(cipher.data()),
                                                      static_cast<int>(cipher.size()))));
    std::string text = "$CE";
    for (size_t at = 0; at < base64.size(); at += 72)
        text += base64.substr(at, 72) + "\n";
    return text;
}
