// Digests, ciphers and encodings of the security-center protocol. The
// machine's narrow code page is UTF-8, so the protocol's code-page steps are
// identities here.
#pragma once

#include <string>

// MD5 of the bytes as 32 lower-case hex digits.
std::string Md5Hex(const std::string& text);

// Triple-DES EDE, ECB, pad bytes of value n, as upper-case hex. key holds 24
// characters (K1, K2, K3). False only when the key is not 24 characters.
bool EncryptRequestBody(const std::string& key, const std::string& text, std::string& hex);

// Single DES (first 8 key characters), ECB, pad removed. False on bad hex.
bool DecryptReplyContent(const std::string& hex, const std::string& key, std::string& text);
// Triple-DES EDE, ECB (24-character key), pad removed. False on bad hex.
bool DecryptMailPassword(const std::string& hex, const std::string& key, std::string& text);

// Raw RSA with the public key of a Base64 DER X.509 certificate, in 117-byte
// blocks (encrypt) or 172-character Base64 chunks (decrypt). False when the
// certificate gives no RSA key.
bool RsaPublicEncryptBlocks(const std::string& text, const std::string& certificate, std::string& out);
bool RsaPublicDecryptBlocks(const std::string& text, const std::string& certificate, std::string& out);

// Writes bytes to dataFolder/CAFiles/<name>.cer. The name comes from a
// server answer, so it is reduced to a plain file name first; a name with
// nothing left is not written. Returns the path written, empty when skipped.
std::string SaveCertificateFile(const std::string& name, const std::string& bytes);
// The file name that SaveCertificateFile uses for a name (without ".cer").
std::string SafeCertificateName(const std::string& name);

std::string Base64Encode(const std::string& bytes);
std::string Base64Decode(const std::string& text);
std::string HexEncode(const std::string& bytes);
bool HexDecode(const std::string& hex, std::string& bytes);
std::string UrlDecodeToAnsi(const std::string& text);
