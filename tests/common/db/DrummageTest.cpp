/*
 * Checks the encryption of stored texts, the padding and MD5 helpers behind it, and the deployment
 * settings that supply its default keys. A plain text is written as hex digits, padded to 8-byte
 * blocks, encrypted with Triple-DES under a 24-character key, and then encoded so that it holds no
 * zero byte or quote; reading goes the other way. An empty key means the default key from the
 * settings. The settings folder is state of the whole process, so tests that depend on it point it
 * at a folder of their own and reset it at the end.
 */
#include "common/CppSQLite3.h"
#include "common/DeploymentSettings.h"
#include "common/Drummage.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A program folder of its own, with or without a deployment file.
// A program folder of its own, with or without a deployment file.
class DeploymentFolder
{
public:
    // mFolder is built before this body runs, so its path exists. Until write() is called the
    // folder has no deployment file, and the built-in values apply.
    DeploymentFolder() { DeploymentSettings::SetBaseFolderForTesting(mFolder.path().string()); }
    // The body runs before mFolder is destroyed, so the setting no longer names the folder when it
    // goes.
    ~DeploymentFolder() { DeploymentSettings::SetBaseFolderForTesting(""); }
    void write(const std::string& xml)
    {
        fs::create_directories(mFolder.path() / "config");
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before a setting is read. Each call replaces the former contents.
        std::ofstream(mFolder.path() / "config" / "Deployment.xml", std::ios::binary) << xml;
    }

private:
    TempFolder mFolder{"deploytest"};
};

// Mind the argument order: EncryptStoredText takes the text first and the key second,
// DecryptStoredText the key first. All are strings, so a swap would compile.
std::string encrypt(const std::string& plain, const std::string& key)
{
    std::string out;
    EXPECT_TRUE(EncryptStoredText(plain, key, out));
    return out;
}

std::string decrypt(const std::string& key, const std::string& stored)
{
    std::string out;
    EXPECT_TRUE(DecryptStoredText(key, stored, out));
    return out;
}

} // namespace

// Computed once with this code and checked against an independent Triple-DES
// implementation; stored values of earlier runs must keep reading back.
TEST(StoredTextCipher, KnownAnswers)
{
    // With no file the rows with an empty key use the built-in default key; a deployment file with
    // another key would change their results.
    DeploymentFolder noFile;
    struct Case
    {
        const char* key;
        const char* plain;
        const char* stored;
    } cases[] = {
        {"", "", "x"},
        {"", "abcd", "\x02\x86\xa2\x50\x9f\xfa\xab\x42\xff"},
        {"", "Passw0rd!",
         "\x01\xf0\x72\x04\x3d\xfe\xed\x81\x2b\x93\xb0\x92\x64\x14\x91\xaf\xb5\x8d\xfb\xfb\x4f\xee\x59\x97"
         "\x73"},
        {"abc", "abcd", "\x01\x20\xcc\x2d\xd4\x0b\x08\xd0\x99"},
        {"abc", "abc", "\x01\x52\x5a\xb8\x4f\x7b\xd1\x6a\xe3"},
        {"user@example.com", "\x01\x7f\xff\xe4\xb8\xad",
         "\x03\xff\x9f\x28\x76\x92\x99\x40\xfa\xcf\xac\xfd\x82\x35\x54\x70\x8b"},
        {"3141592653589793238462643383279502884197", "abc", "\x01\x17\x15\xd2\xfe\x84\x66\xbb\x30"},
    };
    // The stored length follows from the steps: "abcd" is 8 hex digits, so 8 cipher bytes plus the
    // offset byte make 9. "Passw0rd!" is 18 digits, padded to 24, which makes 25. Stored values
    // contain no zero byte, so the C strings compare in full.
    for (const Case& c : cases) {
        EXPECT_EQ(c.stored, encrypt(c.plain, c.key)) << c.key << " / " << c.plain;
        EXPECT_EQ(c.plain, decrypt(c.key, c.stored)) << c.key << " / " << c.plain;
    }
}

TEST(StoredTextCipher, EveryByteAndLengthRoundTrips)
{
    DeploymentFolder noFile;
    std::string all;
    for (int i = 0; i < 256; i++)
        all += static_cast<char>(i);
    // The keys cover the default, one repeated character, a text shorter than 24 characters and
    // one that gets cut.
    for (const std::string key :
         {"", "k", "user@example.com", "a key text longer than twenty-four characters"}) {
        EXPECT_EQ(all, decrypt(key, encrypt(all, key)));
        for (size_t len = 0; len <= 100; len++) {
            // Takes the last len bytes: len 0 gives an empty text, len 1 the single byte 0xff, and
            // 100 the bytes 0x9c to 0xff.
            std::string plain = all.substr(256 - len);
            std::string stored = encrypt(plain, key);
            // Without a quote the stored text can stand inside a quoted SQL literal.
            EXPECT_EQ(std::string::npos, stored.find('\'')) << len;
            EXPECT_EQ(plain, decrypt(key, stored)) << key << " " << len;
        }
        // 5000 characters become 10000 hex digits, or 1250 blocks.
        std::string longText(5000, 'q');
        EXPECT_EQ(longText, decrypt(key, encrypt(longText, key)));
    }
}

TEST(StoredTextCipher, KeyTextsThatGiveTheSameKey)
{
    DeploymentFolder noFile;
    const std::string plain = "secret";
    struct Case
    {
        std::string a, b;
    } same[] = {
        {"abc", "abcabcabcabcabcabcabcabc"},
        {"", DeploymentSettings::DefaultCipherKey()},
        {"0123456789abcdefghijklmnXYZ", "0123456789abcdefghijklmn"},
    };
    // A short key text is repeated until it fills 24 characters ("abc" eight times), a long one is
    // cut after 24, and an empty one is replaced by the default. Different key texts can therefore
    // open the same stored value.
    for (const Case& c : same)
        EXPECT_EQ(encrypt(plain, c.a), encrypt(plain, c.b)) << c.a;

    std::string key24;
    // False tells that no key text was given, but key24 is filled with the default all the same.
    EXPECT_FALSE(PrepareCipherKey("", key24));
    EXPECT_EQ(DeploymentSettings::DefaultCipherKey(), key24);
    EXPECT_TRUE(PrepareCipherKey("abcde", key24));
    // Four whole repeats give 20 characters, and the first four of a fifth make 24.
    EXPECT_EQ("abcdeabcdeabcdeabcdeabcd", key24);
}

TEST(StoredTextCipher, WrongKeyAndBadValue)
{
    DeploymentFolder noFile;
    const std::string stored = encrypt("correct horse battery", "alice@example.com");
    // A wrong key is not reported: decryption still returns true, as the helper expects, and only
    // the text differs. Callers cannot use the result to test a key.
    for (const char* other : {"bob@example.com", "", "alice@example.co"})
        EXPECT_NE("correct horse battery", decrypt(other, stored)) << other;

    std::string out = "untouched";
    try {
        // The damage is in the encoding, an escape 0x01 0x07 that does not exist, so the binary
        // decoder throws before any decryption takes place.
        DecryptStoredText("k", "a\x01\x07zz", out);
        ADD_FAILURE() << "no exception";
    } catch (const CppSQLite3Exception& e) {
        EXPECT_EQ(CPPSQLITE_ERROR, e.errorCode());
        EXPECT_STREQ("CPPSQLITE_ERROR[1000]: Cannot decode binary", e.errorMessage());
    }
    // Decodable but not whole cipher blocks: an empty text, no crash.
    EXPECT_EQ("", decrypt("k", "abc"));
}

TEST(StoredTextCipher, PaddingFillsTheLastBlock)
{
    struct Case
    {
        std::string text;
        std::string padded;
    } cases[] = {
        {"", ""},
        {"ABCDEF", "ABCDEF\x02\x02"},
        {"ABCD", "ABCD\x04\x04\x04\x04"},
        {"12345678", "12345678"},
        {"1", "1\x07\x07\x07\x07\x07\x07\x07"},
        {"123456789", std::string("123456789") + std::string(7, '\x07')},
    };
    // Each added byte holds the number of bytes added: 6 characters get two bytes of 2, 9 get
    // seven of 7. A full block and an empty text get none. The text padded for encryption is hex
    // digits, with codes from 0x30 up, so bytes 1 to 7 at the end cannot be mistaken for text.
    for (const Case& c : cases) {
        std::vector<unsigned char> block = CDrummage::PadBlock(c.text);
        EXPECT_EQ(c.padded, std::string(block.begin(), block.end())) << c.text;
    }
    // Four plain bytes are eight hex digits: exactly one cipher block.
    CppSQLite3Binary bin;
    // A padding scheme that always adds a block would give 16 bytes here and make values stored
    // earlier differ.
    std::string stored = encrypt("abcd", "k");
    bin.setEncoded(reinterpret_cast<const unsigned char*>(stored.c_str()));
    bin.getBinary();
    EXPECT_EQ(8, bin.getBinaryLength());
}

TEST(Md5Hex, Rfc1321Suite)
{
    struct Case
    {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) {
        std::string out;
        // A return value of 0 means success; the digest is in lower-case hex.
        EXPECT_EQ(0, CDrummage::Md5Hex(c.text, out));
        EXPECT_EQ(c.digest, out);
    }
    // The digest is appended to what out already holds, so a caller reusing a string must clear it
    // first. The input has a zero byte in the middle, which must count as data.
    std::string out = "prefix:";
    CDrummage::Md5Hex(std::string("a\0b", 3), out);
    EXPECT_EQ("prefix:" + std::string("70350f6027bce3713f6b76473084309b"), out);
}

TEST(DeploymentSettings, FileValuesOverrideBuiltInDefaults)
{
    DeploymentFolder folder;
    // Read before the file is written, to have the built-in values for comparison.
    const std::string builtInKey = DeploymentSettings::DefaultCipherKey();
    const std::string builtInGen = DeploymentSettings::KeyGenerationKey();
    EXPECT_EQ(24u, builtInKey.size());
    EXPECT_EQ(40u, builtInGen.size());
    EXPECT_EQ("d", DeploymentSettings::GetString("Anything", "d"));

    folder.write("<Deployment><DefaultCipherKey>ZYXWVUTSRQPONMLKJIHGFEDC</DefaultCipherKey>"
                 "<Count> 42 </Count><Bad>4x</Bad><On>Yes</On><Off>0</Off><Empty/></Deployment>");
    // No reload is asked for, so a lookup after write() must already see the new file.
    EXPECT_EQ("ZYXWVUTSRQPONMLKJIHGFEDC", DeploymentSettings::DefaultCipherKey());
    // A key that the file does not name keeps its built-in value.
    EXPECT_EQ(builtInGen, DeploymentSettings::KeyGenerationKey());
    EXPECT_EQ(encrypt("pw", "ZYXWVUTSRQPONMLKJIHGFEDC"), encrypt("pw", ""));
    // An element that is present but empty counts as set, so the default is not used; GetInt below
    // does fall back, as an empty text is no number.
    EXPECT_EQ("", DeploymentSettings::GetString("Empty", "d"));

    struct IntCase
    {
        const char* key;
        int expected;
    } ints[] = {{"Count", 42}, {"Bad", -1}, {"Empty", -1}, {"Missing", -1}};
    // Blanks around a number are accepted, but "4x" is refused as a whole and not read as 4.
    for (const IntCase& c : ints)
        EXPECT_EQ(c.expected, DeploymentSettings::GetInt(c.key, -1)) << c.key;
    EXPECT_TRUE(DeploymentSettings::GetBool("On", false));
    EXPECT_FALSE(DeploymentSettings::GetBool("Off", true));
    // A number other than 0 counts as true.
    EXPECT_TRUE(DeploymentSettings::GetBool("Count", true));

    // A file cut off in the middle and one with another root element are ignored entirely, even
    // though both contain the key's opening tag.
    for (const char* broken :
         {"<Deployment><DefaultCipherKey>abc", "<Other><DefaultCipherKey>abc</DefaultCipherKey></Other>"}) {
        folder.write(broken);
        EXPECT_EQ(builtInKey, DeploymentSettings::DefaultCipherKey()) << broken;
    }
}

TEST(DeploymentSettings, ShippedFileHoldsTheBuiltInDefaults)
{
    // Checked before the base folder is changed, so a fatal failure here leaves no setting behind.
    const char* src = std::getenv("MAIL_SOURCE_DIR");
    ASSERT_NE(nullptr, src);
    std::string builtInKey, builtInGen;
    {
        // Ends with its block, and its destructor clears the base folder; the folder of the
        // shipped file must be set after that.
        DeploymentFolder noFile;
        builtInKey = DeploymentSettings::DefaultCipherKey();
        builtInGen = DeploymentSettings::KeyGenerationKey();
    }
    DeploymentSettings::SetBaseFolderForTesting(std::string(src) + "/skin/settings");
    EXPECT_EQ(builtInKey, DeploymentSettings::DefaultCipherKey());
    EXPECT_EQ(builtInGen, DeploymentSettings::KeyGenerationKey());
    // Reset by hand because no DeploymentFolder is alive; the checks above are non-fatal, so this
    // line is reached when they fail.
    DeploymentSettings::SetBaseFolderForTesting("");
}
