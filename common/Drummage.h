// Stored-text cipher and MD5 digests.
//
// A stored value is the plain text as upper-case hex digits, padded to whole
// 8-byte blocks, enciphered with two-key Triple-DES in CBC mode (K1, K2, K1
// and the vector all taken from a 24-character key text), and made text-safe
// with CppSQLite3Binary. The format is fixed: later runs read stored values.
#pragma once

#include <array>
#include <string>
#include <vector>

class CDrummage
{
public:
    CDrummage();
    CDrummage(const CDrummage&) = delete;
    CDrummage& operator=(const CDrummage&) = delete;
    virtual ~CDrummage();

    // Appends the 32 lower-case hex digits of the MD5 digest of text's bytes
    // to out; returns 0.
    static int Md5Hex(std::string text, std::string& out);

    // Characters 0-15 of the key text are K1 and K2, 16-23 the vector; a
    // shorter text leaves the rest zero.
    void SetKey(const std::string& key24);
    // The text padded to a multiple of 8 bytes: r = length mod 8, and when r
    // is not 0, 8 - r bytes of value 8 - r. A whole number of blocks gets no
    // extra block.
    static std::vector<unsigned char> PadBlock(const std::string& text);
    // Sets the key and enciphers the padded text.
    std::vector<unsigned char> Encrypt(const std::string& text, const std::string& key24);
    // Sets the key, deciphers and writes the text up to the first 0 byte into
    // out; returns 1. Input that is not whole blocks gives an empty text.
    int Decrypt(const unsigned char* data, int len, const std::string& key24, std::string& out);

private:
    std::array<unsigned char, 64> mKey;
    std::array<unsigned char, 64> mIv;
};

// The 24-character key text: an empty key gives the deployment's default key
// and false; any other key is repeated and cut to 24 characters, true.
bool PrepareCipherKey(const std::string& key, std::string& out);
// Stores plain text (of any length and any byte values) under the key text.
bool EncryptStoredText(const std::string& plain, const std::string& key, std::string& out);
// Reads a stored value back. A wrong key gives a short or empty text, not an
// error; a value that is not the text-safe encoding throws
// CppSQLite3Exception 1000 "Cannot decode binary".
bool DecryptStoredText(const std::string& key, const std::string& stored, std::string& out);
