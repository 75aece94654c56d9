/*
 * Runs byte buffers through CDrummageDll and checks what its callers rely on: a fixed growth in
 * size, an exact round trip, and failure on a wrong key, another algorithm number or damaged
 * bytes. The helpers create a new CDrummageDll for each call, so nothing passes from encryption to
 * decryption except the algorithm number, the key and the bytes.
 */
#include "platform/drummage/DrummageDll.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The output buffer has kOverhead spare bytes, and the result is cut to the length the call
// reports.
std::vector<unsigned char> Encrypt(int alg, const char* key, const std::string& text)
{
    std::vector<unsigned char> in(text.begin(), text.end());
    std::vector<unsigned char> out(in.size() + CDrummageDll::kOverhead);
    int len = -1;
    CDrummageDll lib;
    EXPECT_TRUE(lib.EncryptionMethods(alg, key, in.data(), static_cast<int>(in.size()), out.data(), len));
    out.resize(static_cast<size_t>(len));
    return out;
}

bool Decrypt(int alg, const char* key, std::vector<unsigned char> cipher, std::string& text)
{
    std::vector<unsigned char> out(cipher.size());
    int len = -1;
    CDrummageDll lib;
    bool ok =
        lib.DecryptionMethods(alg, key, cipher.data(), static_cast<int>(cipher.size()), out.data(), len);
    // A length still at -1 after a failed call is taken as 0, which keeps the range valid and
    // leaves text empty.
    text.assign(out.begin(), out.begin() + std::max(len, 0));
    return ok;
}

TEST(DrummageDll, RoundTripKeepsEveryLengthWithinTheCallersBuffers)
{
    for (size_t n : {0u, 1u, 7u, 8u, 15u, 16u, 17u, 1000u}) {
        std::string text(n, 'x');
        // The pattern starts with a zero byte and soon passes 127 (5 * 31 = 155), so the data
        // cannot be handled as a C string.
        for (size_t i = 0; i < n; ++i)
            text[i] = static_cast<char>(i * 31);
        auto cipher = Encrypt(3, "key text", text);
        // Secure-mail packages give input + 8 bytes and require more than the input.
        EXPECT_EQ(cipher.size(), n + 8) << n;
        std::string back;
        ASSERT_TRUE(Decrypt(3, "key text", cipher, back)) << n;
        EXPECT_EQ(back, text) << n;
    }
}

TEST(DrummageDll, WrongKeyAlgorithmOrBytesAreDetected)
{
    auto cipher = Encrypt(1, "right", "the rule text");
    std::string out;
    EXPECT_FALSE(Decrypt(1, "wrong", cipher, out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(Decrypt(2, "right", cipher, out));
    ASSERT_GT(cipher.size(), 8u);
    auto flipped = cipher;
    flipped[cipher.size() - 1] ^= 1;
    EXPECT_FALSE(Decrypt(1, "right", flipped, out));
    // Seven bytes are fewer than the 8 that even an empty text encrypts to.
    EXPECT_FALSE(Decrypt(1, "right", std::vector<unsigned char>(cipher.begin(), cipher.begin() + 7), out));
}

TEST(DrummageDll, NullKeyFailsWithNoOutput)
{
    unsigned char in[4] = {1, 2, 3, 4}, out[16];
    // Starting at 99 proves that the failing call itself sets the length to 0.
    int len = 99;
    CDrummageDll lib;
    EXPECT_FALSE(lib.EncryptionMethods(1, nullptr, in, 4, out, len));
    EXPECT_EQ(len, 0);
}

} // namespace
