// The module that carries the cloud sign-in's cipher (Crypto++), loaded with
// the first encoding: nothing else links Crypto++, so a start maps it only
// when a cloud sign-in is made.
#pragma once

#include <string>

inline constexpr char kHolliskCipherModule[] = "common_cipher.so";
inline constexpr char kHolliskCipherEntry[] = "BrannockHolliskCipher";

// Key and IV as 32 hex digits each; text gets the Base64 of the AES-128-CBC
// cipher (PKCS #7 padding) of plain, a line feed after every 72 characters
// and at the end.
using HolliskCipherEntry = void (*)(const std::string& plain, const std::string& keyHex, const std::string& ivHex,
                                    std::string& text);
