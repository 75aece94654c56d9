#include "common/HolliskEncrypt.h"

#include "common/DeploymentSettings.h"

#include <cryptopp/aes.h>
#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/modes.h>

namespace {

// 16 bytes from 32 hex digits; the built-in value when the setting is not that.
std::string Block(const char* key, const char* fallback)
{
    std::string hex = DeploymentSettings::GetString(key, fallback);
    if (hex.size() != 32 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        hex = fallback;
    std::string bytes;
    CryptoPP::StringSource(hex, true, new CryptoPP::HexDecoder(new CryptoPP::StringSink(bytes)));
    return bytes;
}

} // namespace

std::string HolliskEncrypt::Encrypt(const std::string& password) const
{
    std::string key = Block("CloudLoginKey", kCloudLoginKeyDefault);
    std::string iv = Block("CloudLoginIv", kCloudLoginIvDefault);
    std::string suffix = DeploymentSettings::GetString("CloudLoginSuffix", kCloudLoginSuffixDefault);
    CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption aes(reinterpret_cast<const CryptoPP::byte*>(key.data()),
                                                      key.size(),
                                                      reinterpret_cast<const CryptoPP::byte*>(iv.data()));
    std::string cipher;
    CryptoPP::StringSource(password + suffix, true,
                           new CryptoPP::StreamTransformationFilter(aes, new CryptoPP::StringSink(cipher)));
    std::string text;
    CryptoPP::StringSource(cipher, true,
                           new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), true, 72));
    return "$CE" + text;
}
