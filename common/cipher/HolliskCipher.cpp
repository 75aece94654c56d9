/*
 * Decodes the key and IV from hex, encrypts the text with AES in CBC mode and hands back Base64.
 * The entry has C linkage, so it can be found by its plain name.
 */
#include "common/cipher/HolliskCipher.h"

#include "platform/win/Export.h"

#include <cryptopp/aes.h>
#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/modes.h>

#include <type_traits>

namespace {

std::string FromHex(const std::string& hex)
{
    std::string bytes;
    // Crypto++ filters own the objects attached to them, so nothing is deleted here.
    CryptoPP::StringSource(hex, true, new CryptoPP::HexDecoder(new CryptoPP::StringSink(bytes)));
    return bytes;
}

} // namespace

extern "C" MAIL_EXPORT void BrannockHolliskCipher(const std::string& plain, const std::string& keyHex,
                                                  const std::string& ivHex, std::string& text);
// A lookup by name cannot check the signature, so a change that departs from the header's pointer
// type stops the build here.
static_assert(std::is_same_v<decltype(&BrannockHolliskCipher), HolliskCipherEntry>);

void BrannockHolliskCipher(const std::string& plain, const std::string& keyHex, const std::string& ivHex,
                           std::string& text)
{
    const std::string key = FromHex(keyHex);
    const std::string iv = FromHex(ivHex);
    // The IV goes in without a length and must hold 16 bytes, one AES block.
    CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption aes(reinterpret_cast<const CryptoPP::byte*>(key.data()),
                                                      key.size(),
                                                      reinterpret_cast<const CryptoPP::byte*>(iv.data()));
    std::string cipher;
    // Padding adds a whole block to full blocks: 16 bytes of text become 32 of cipher and 44
    // Base64 characters.
    CryptoPP::StringSource(plain, true,
                           new CryptoPP::StreamTransformationFilter(aes, new CryptoPP::StringSink(cipher)));
    text.clear();
    CryptoPP::StringSource(cipher, true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), true, 72));
}
