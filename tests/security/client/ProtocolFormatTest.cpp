// Encodings, ciphers, reply documents and request building of the
// security-center protocol, without a network.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "peers/common/HttpPeer.h"
#include "peers/security_center/PeerCrypto.h"
#include "security_client/WardhollowBindingCommands.h"
#include "security_client/WardhollowCommon.h"
#include "security_client/WardhollowCrypto.h"
#include "security_client/WardhollowRuleCommands.h"
#include "security_client/WardhollowSettings.h"

namespace {

const char kReplyKey[] = "R3plyK3y-0123456789abcdX";

TEST(Encodings, Base64AndHexTables)
{
    // The last row is built with an explicit length because its first byte is zero, where a plain
    // C string would end. Encoding to hex gives upper case.
    struct
    {
        std::string bytes, b64, hex;
    } cases[] = {{"", "", ""},
                 {"f", "Zg==", "66"},
                 {"fo", "Zm8=", "666F"},
                 {"foo", "Zm9v", "666F6F"},
                 {std::string("\0\xff\x10", 3), "AP8Q", "00FF10"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Base64Encode(c.bytes), c.b64);
        EXPECT_EQ(Base64Decode(c.b64), c.bytes);
        EXPECT_EQ(HexEncode(c.bytes), c.hex);
        std::string back;
        EXPECT_TRUE(HexDecode(c.hex, back));
        EXPECT_EQ(back, c.bytes);
    }
    // A line break between groups is skipped: Zm9v gives foo and Zg== gives f.
    EXPECT_EQ(Base64Decode("Zm9v\r\nZg=="), "foof");
    std::string out;
    // Decoding takes either letter case, even mixed in one byte, but refuses a character that is
    // no hex digit and an odd number of digits.
    EXPECT_TRUE(HexDecode("aBcD", out));
    EXPECT_EQ(out, "\xab\xcd");
    EXPECT_FALSE(HexDecode("0G", out));
    EXPECT_FALSE(HexDecode("ABC", out));
}

TEST(Encodings, UrlDecode)
{
    // A plus sign becomes a space, while %2B becomes a real plus. A percent sign without two hex
    // digits after it is kept as it stands, at the end of the text as well as in %zz.
    EXPECT_EQ(UrlDecodeToAnsi("%3Crslt%3E+a%2Bb%"), "<rslt> a+b%");
    EXPECT_EQ(UrlDecodeToAnsi("%E4%B8%AD"), "\xE4\xB8\xAD");
    EXPECT_EQ(UrlDecodeToAnsi("%zz"), "%zz");
}

TEST(Ciphers, DigestIsLowerHexAndBodyCipherUpperHex)
{
    EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    std::string hex;
    // The 11 bytes are filled up with 5 pad bytes to two 8-byte blocks, which makes 32 hex digits.
    ASSERT_TRUE(EncryptRequestBody(kReplyKey, "mail-secret", hex));
    // Known answer (Triple-DES EDE ECB with pad bytes, computed independently).
    EXPECT_EQ(hex, "F0897247BAA721065241D4A47D3101CD");
    // A 16-byte text gets a whole block of pad bytes.
    ASSERT_TRUE(EncryptRequestBody(kReplyKey, std::string(16, 'a'), hex));
    // 16 bytes of text and 8 of padding are 24 bytes, or 48 hex digits.
    EXPECT_EQ(hex.size(), 48u);
    // The key has to be long enough for the cipher: kReplyKey has 24 characters, this one has 5.
    EXPECT_FALSE(EncryptRequestBody("short", "x", hex));
}

TEST(Ciphers, ReplyAndPasswordDecryption)
{
    std::string text;
    ASSERT_TRUE(DecryptMailPassword("F0897247BAA721065241D4A47D3101CD", kReplyKey, text));
    EXPECT_EQ(text, "mail-secret");
    // Replies use single DES under the first 8 key characters.
    std::string key = "Tk7#pQ2wZx9abcdefgh12345";
    // The peer's own cipher code makes the text, so the library is checked against a second
    // implementation and not against itself.
    std::string hex = peer::DesEncryptHex(key, "{\"a\":\"b\"}");
    ASSERT_TRUE(DecryptReplyContent(hex, key, text));
    EXPECT_EQ(text, "{\"a\":\"b\"}");
    std::string lower = hex;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(c));
    ASSERT_TRUE(DecryptReplyContent(lower, key, text));
    EXPECT_EQ(text, "{\"a\":\"b\"}");
    // Plain JSON is not hex.
    EXPECT_FALSE(DecryptReplyContent("{\"a\":1}", key, text));
    // An encrypted empty text decrypts to empty.
    std::string empty;
    // The empty text still travels as one block of 8 pad bytes, so there is something to decrypt,
    // and taking the padding off leaves nothing.
    ASSERT_TRUE(EncryptRequestBody(kReplyKey, "", empty));
    ASSERT_TRUE(DecryptMailPassword(empty, kReplyKey, text));
    EXPECT_EQ(text, "");
}

// A block whose cipher starts with two zero bytes (about one in 65,536) still
// travels as the key's 128 bytes: cut short, its chunk and every one after it
// came out shifted, and the security center could read nothing of the text.
TEST(Ciphers, EveryRsaBlockIsAsLongAsTheKey)
{
    // A 1024-bit key gives cipher blocks of 128 bytes, and each carries at most 117 bytes of text.
    // The test looks for a text whose first cipher block is short as a number, then sends it
    // through the library.
    peer::RsaIdentity id;
    ASSERT_TRUE(id.Make(1024, "account"));
    BIGNUM *n = nullptr, *e = nullptr;
    ASSERT_EQ(EVP_PKEY_get_bn_param(id.key, OSSL_PKEY_PARAM_RSA_N, &n), 1);
    ASSERT_EQ(EVP_PKEY_get_bn_param(id.key, OSSL_PKEY_PARAM_RSA_E, &e), 1);
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* c = BN_new();
    std::string block(117, 'k');
    bool found = false;
    // About 4.2 million tries at a chance of at least one in 65,536 give some 64 expected hits, so
    // a search that finds none is practically ruled out.
    for (uint32_t i = 0; i < (1u << 22) && !found; ++i) {
        // The counter changes bytes 1 to 4 only. Byte 0 stays 'k', which keeps the number at its
        // full 117 bytes.
        std::memcpy(&block[1], &i, sizeof i);
        BIGNUM* m = BN_bin2bn(reinterpret_cast<const unsigned char*>(block.data()), 117, nullptr);
        BN_mod_exp(c, m, e, n, ctx);
        BN_free(m);
        // BN_num_bytes does not count leading zero bytes, so 126 or fewer means that at least the
        // first two of the 128 are zero.
        found = BN_num_bytes(c) <= 126;
    }
    // Freed before the assertion below, because a failed ASSERT returns from the test at once.
    BN_free(c);
    BN_CTX_free(ctx);
    BN_free(n);
    BN_free(e);
    ASSERT_TRUE(found);
    // The 19 extra bytes make a second chunk, which is where a shift caused by a short first block
    // would show.
    const std::string text = block + "and what follows it";
    std::string wrapped;
    ASSERT_TRUE(RsaPublicEncryptBlocks(text, id.CertificateBase64(), wrapped));
    // 128 bytes take 172 Base64 characters, counting the padding.
    EXPECT_EQ(wrapped.size(), 2 * 172u);
    EXPECT_EQ(id.PrivateUnwrap(wrapped), text);
}

TEST(Ciphers, RsaBlocksAgainstTheSecurityCentersKey)
{
    peer::RsaIdentity id;
    ASSERT_TRUE(id.Make(1024, "account"));
    std::string cert = id.CertificateBase64();
    std::string text(118, 'r');
    std::string wrapped;
    ASSERT_TRUE(RsaPublicEncryptBlocks(text, cert, wrapped));
    // Two blocks: 117 bytes and one byte.
    EXPECT_GT(wrapped.size(), 172u);
    EXPECT_LE(wrapped.size(), 2 * 172u);
    // Each block is Base64 text of its own, so the wrapped text can be cut after 172 characters
    // and the two parts opened separately.
    EXPECT_EQ(id.PrivateUnwrap(wrapped.substr(0, 172)) + id.PrivateUnwrap(wrapped.substr(172)), text);
    std::string reply = std::string(300, 'q');
    std::string back;
    // The other direction: the peer wraps with its private key and the library opens with the
    // certificate's public key. 300 bytes do not fit in one block, so joining the blocks is tested
    // too.
    ASSERT_TRUE(RsaPublicDecryptBlocks(id.PrivateWrap(reply), cert, back));
    EXPECT_EQ(back, reply);
    // An empty text is a success with no blocks, whereas an unusable certificate is a failure,
    // even for a text of one byte.
    EXPECT_TRUE(RsaPublicEncryptBlocks("", cert, wrapped));
    EXPECT_EQ(wrapped, "");
    EXPECT_FALSE(RsaPublicEncryptBlocks("x", "bm90IGEgY2VydA==", wrapped));
    EXPECT_FALSE(RsaPublicDecryptBlocks("x", "", back));
}

TEST(ReplyDocument, EveryServerCodeMapsToItsResult)
{
    // Several codes may share a result: 2 and 1999 both give 9, and 3 and 2202 both give 38. The
    // last three rows are codes without an entry of their own, which fall back to 1.
    const std::pair<int, int> table[] = {
        {0, 0},     {1, 2},     {2, 9},     {3, 38},    {4, 15},   {5, 16},    {6, 24},
        {11, 23},   {1001, 31}, {1003, 17}, {1004, 3},  {1005, 4}, {1006, 5},  {1007, 20},
        {1008, 12}, {-1, 6},    {1009, 10}, {1011, 19}, {1015, 7}, {1016, 21}, {1017, 22},
        {1018, 18}, {1100, 26}, {1101, 37}, {1998, 42}, {1999, 9}, {2000, 36}, {2202, 38},
        {2207, 40}, {2209, 41}, {5000, 35}, {8258, 11}, {7, 1},    {1002, 1},  {99999, 1}};
    for (auto [code, result] : table) {
        std::string content;
        // Each reply holds both a message and a content, so the test can tell which was taken: the
        // content for code 0, the message for any other code in the table.
        std::string xml = "<rslt><ret_code>" + std::to_string(code) +
                          "</ret_code><ret_msg>why</ret_msg><ret_result_cnt>x</ret_result_cnt></rslt>";
        EXPECT_EQ(ParseReplyXml(xml, content), result) << code;
        EXPECT_EQ(content, code == 0 ? "x" : "why") << code;
    }
}

TEST(ReplyDocument, MalformedReplies)
{
    // The code is read from its leading digits: 12ab counts as 12, which has no entry and gives 1,
    // while 1008xyz counts as 1008 and gives 12. An empty code element counts as 0, but a missing
    // one is an error, and so is a number too large to hold.
    struct
    {
        const char* xml;
        int result;
        const char* content;
    } cases[] = {
        {"<rslt><ret_code>0</ret_code><ret_msg>ok</ret_msg></rslt>", 0, ""},
        {"<rslt><ret_code></ret_code></rslt>", 0, ""},
        {"<rslt><ret_code>12ab</ret_code></rslt>", 1, ""},
        {"<rslt><ret_code>1008xyz</ret_code></rslt>", 12, ""},
        {"<rslt><ret_code>-99999999999999999999</ret_code></rslt>", 1, ""},
        {"<rslt><ret_msg>no code</ret_msg></rslt>", 1, ""},
        {"<other><ret_code>0</ret_code></other>", 1, ""},
        {"not xml at all", 1, ""},
        {"", 1, ""},
        // Broken UTF-8 is refused before the XML reader sees it.
        {"<rslt><ret_code>0</ret_code><ret_result_cnt>\xff</ret_result_cnt></rslt>", 1, ""},
        {"<t><r>t><r\xff\xff\xff\x7f\xff\xff>t<r>>t<r>t><r>\x88\xf2>\"", 1, ""},
        {"<rslt><ret_code>0</ret_code><ret_result_cnt>\xe4\xb8\xad</ret_result_cnt></rslt>", 0,
         "\xe4\xb8\xad"},
    };
    for (const auto& c : cases) {
        // The marker shows that a successful parse without content really empties the string.
        // After a failure the string is not checked.
        std::string content = "unchanged";
        EXPECT_EQ(ParseReplyXml(c.xml, content), c.result) << c.xml;
        if (c.result == 0) {
            EXPECT_EQ(content, c.content) << c.xml;
        }
    }
}

TEST(ReplyDocument, Utf8Check)
{
    // Beyond well-formed sequences of one, three and four bytes, the rows cover an impossible
    // byte, a cut-off sequence, an overlong form, a surrogate, a lone continuation byte and a
    // value above U+10FFFF.
    const std::pair<const char*, bool> cases[] = {{"plain", true},
                                                  {"\xe4\xb8\xad\xe6\x96\x87", true},
                                                  {"\xf0\x9f\x98\x80", true},
                                                  {"\xff", false},
                                                  {"\xe4\xb8", false},
                                                  {"\xc0\xaf", false},
                                                  {"\xed\xa0\x80", false},
                                                  {"\x80", false},
                                                  {"\xf4\x90\x80\x80", false}};
    for (auto [text, ok] : cases)
        EXPECT_EQ(IsWellFormedUtf8(text), ok) << text;
}

TEST(CertificateFile, NamesFromTheServerStayInsideTheFolder)
{
    // Slashes, backslashes and spaces become underscores and leading dots are dropped:
    // ../../etc/passwd first turns into .._.._etc_passwd and then loses its two leading dots. A
    // name made only of dots ends up empty.
    const std::pair<const char*, const char*> names[] = {
        {"1001", "1001"},        {"../../etc/passwd", "_.._etc_passwd"},
        {"a/b\\c d", "a_b_c_d"}, {"..", ""},
        {".hidden", "hidden"},   {"", ""}};
    for (auto [in, out] : names)
        EXPECT_EQ(SafeCertificateName(in), out) << in;

    std::filesystem::path dir = peers::MakeTempFolder("wh_cafiles_");
    WardhollowSettings s;
    s.dataFolder = dir.string() + "/";
    SetWardhollowSettings(s);
    // The test does not create CAFiles itself, so saving has to make the folder as well as the
    // file.
    std::string path = SaveCertificateFile("../evil", "DER");
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(std::filesystem::path(path).parent_path(), dir / "CAFiles");
    EXPECT_TRUE(std::filesystem::exists(dir / "CAFiles" / "_evil.cer"));
    // The cleaned name is empty, so no path comes back.
    EXPECT_EQ(SaveCertificateFile("..", "DER"), "");
    std::filesystem::remove_all(dir);
}

TEST(RequestIds, Formats)
{
    // Pattern letters: d digit, U upper-case hex, l lower-case hex, '-' itself.
    auto matches = [](const std::string& text, const std::string& pattern) {
        // Has to come first, because the loop uses the same index for both strings.
        if (text.size() != pattern.size())
            return false;
        for (size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            bool digit = c >= '0' && c <= '9';
            bool ok = pattern[i] == 'd'   ? digit
                      : pattern[i] == 'U' ? digit || (c >= 'A' && c <= 'F')
                      : pattern[i] == 'l' ? digit || (c >= 'a' && c <= 'f')
                                          : c == pattern[i];
            if (!ok)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(matches(MakeTimeStamp(), std::string(14, 'd')));
    std::string guid = MakeGuidText();
    // The third group uses lower-case hex while the others use upper case, so the text must not be
    // brought to one case afterwards.
    EXPECT_TRUE(matches(guid, "UUUUUUUU-UUUU-llll-UUUU-UUUUUUUUUUUU")) << guid;
    EXPECT_NE(guid, MakeGuidText());
}

TEST(RequestBuilding, KeyEndpointAndDefaultHost)
{
    WardhollowSettings s;
    s.checkText = "Tk7#pQ2wZx9";
    s.replyKey = kReplyKey;
    s.defaultHost = "sc.example.org";
    SetWardhollowSettings(s);
    // Fixed time and GUID sources make the digest, and the key taken from it, the same on each
    // run.
    SetRequestIdSource([] { return std::string("20261215103000"); },
                       [] { return std::string("0A1B2C3D-4E5F-6a7b-8C9D-0E1F2A3B4C5D"); });
    struct
    {
        std::string server, endpoint;
    } cases[] = {
        {"sc.example.org", "http://sc.example.org/services/iCXFWdWindowWebService?wsdl"},
        {"10.0.0.1:8080", "http://10.0.0.1:8080/services/iCXFWdWindowWebService"},
        {"https://sc.example.org:8443", "https://sc.example.org:8443/services/iCXFWdWindowWebService"},
    };
    for (const auto& c : cases) {
        CWardhollowA0105 cmd;
        cmd.PrepareRequest(c.server);
        EXPECT_EQ(cmd.EndpointAddress(), c.endpoint);
        const auto& args = cmd.SoapArguments();
        ASSERT_EQ(args.size(), 3u);
        EXPECT_EQ(args[0].first, "arg0");
        EXPECT_EQ(args[1], (SoapArgument{"arg1", "20261215103000"}));
        const std::string& digest = args[0].second;
        // The digest covers check text, command code, time stamp and GUID, joined in this order
        // without separators.
        EXPECT_EQ(digest, Md5Hex("Tk7#pQ2wZx9A010520261215103000"
                                 "0A1B2C3D-4E5F-6a7b-8C9D-0E1F2A3B4C5D"));
        // 11 characters of check text, the digest's first 8 and 5 more from position 24 add up to
        // the 24 characters of a Triple-DES key.
        EXPECT_EQ(cmd.RequestKey(), "Tk7#pQ2wZx9" + digest.substr(0, 8) + digest.substr(24, 5));
        std::string body;
        // Body and mail password share one cipher, so the password function can open the body when
        // given the request key.
        ASSERT_TRUE(DecryptMailPassword(args[2].second, cmd.RequestKey(), body));
        EXPECT_EQ(body, cmd.RequestBody());
    }
    // This command goes to a different service path from the one above, and its body must leave
    // out vstrEncryptType.
    CWardhollowA0706 rule;
    rule.PrepareRequest("10.0.0.1");
    EXPECT_EQ(rule.EndpointAddress(), "http://10.0.0.1/services/iCXFWdNewSmailWebService");
    EXPECT_EQ(rule.RequestBody().find("vstrEncryptType"), std::string::npos);
    // Takes the fixed sources away again, or later tests in this program would get the same time
    // and GUID for each request.
    SetRequestIdSource(nullptr, nullptr);
}

} // namespace
