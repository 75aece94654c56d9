// Secure mail end to end against the security-center peer: pack, encrypt
// under a registered rule, wrap as the envelope, parse it back, fetch the
// rule and decrypt; plus the envelope's rights headers and the failing paths.
#include "client/secure/SafeCenterClient.h"
#include "client/secure/SecureEnvelope.h"
#include "client/secure/SecureMail.h"
#include "common/CommonFunction.h"
#include "common/PathHelpers.h"
#include "security/client/PeerFixture.h"

#include "secure/SecureTestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using securetest::Read;
using securetest::Write;

// Takes a mail from the sender's files to the receiver's and back to plain text, then tries the
// envelope code by itself. The sender registers a key with the peer and EncryptSecureEmail turns
// the mail into an envelope with an encrypted package; the receiver fetches the key by the mail's
// id and passes it to DecryptSecureEmail. That id ties the two sides together: it is registered
// with the rule, travels in the envelope's headers and comes back among the rights. Only the round
// trip needs the peer and a signed-in client; the other tests use local files or header text. The
// picture has to be installed before an envelope is built.
std::wstring W(const fs::path& p)
{
    return CommonFunction::MbsToWide(p.string());
}

vmime::shared_ptr<vmime::message> Parse(const std::string& raw)
{
    auto m = vmime::make_shared<vmime::message>();
    m->parse(raw);
    return m;
}

// The envelope picture is read from the program folder.
void InstallPicture()
{
    const char* source = std::getenv("MAIL_SOURCE_DIR");
    // Checked before a path is built from it, since a null pointer cannot make one. A failed
    // ASSERT returns from this function only; the calling test is marked as failed but goes on.
    ASSERT_TRUE(source) << "run through ctest";
    fs::path config = fs::path(GetModuleDirA()) / "config";
    fs::create_directories(config);
    // More than one test installs the picture into the same folder, and without overwriting the
    // copy would fail on the file that is already there.
    fs::copy_file(fs::path(source) / "skin/settings/config/evl.png", config / "evl.png",
                  fs::copy_options::overwrite_existing);
}

// An array and not a pointer, so that sizeof kRawMail - 1 is the length of the text without its
// closing NUL. The round trip looks for a phrase of the body in the encrypted package, so the two
// must be changed together.
const char kRawMail[] = "From: owner@example.org\r\nTo: reader@example.org\r\nSubject: figures\r\n"
                        "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                        "The quarter's figures are attached.\r\n";

class SecureMailRoundTrip : public PeerTest
{
protected:
    void SetUp() override
    {
        PeerTest::SetUp();
        InstallPicture();
        peer_->WrapRuleReplies(false);
        // Added only when missing, and before the sign-in that needs it.
        if (!peer_->FindAccount("owner"))
            peer_->AddAccount("owner", "pw", "13900000001");
        client_.SetServerAddress(CommonFunction::MbsToWide(server_));
        // The rule calls return -1 while signed out, so the sign-in belongs to the setup; when it
        // fails, the test body does not run.
        ASSERT_EQ(client_.LoginSafeCenter(L"owner", L"pw", nullptr, nullptr), 0);
    }
    CSafeCenterClient client_;
};

TEST_F(SecureMailRoundTrip, PackedEncryptedWrappedAndOpenedAgain)
{
    fs::path sent = folder_ / "sent", att = folder_ / "att", recv = folder_ / "recv";
    fs::create_directories(sent);
    fs::create_directories(att);
    fs::create_directories(recv / "sec");
    Write(sent / "m.eml", kRawMail);
    // The length is given because of the two NUL bytes: 4 + 2 + 6 = 12. Without it the string
    // would end after the first four.
    Write(att / "figures.xls", std::string("\xD0\xCF\x11\xE0\0\0binary", 12));
    Write(att / "notes.txt", "plain notes");

    MailEnvelope mail;
    mail.mFrom = L"owner@example.org";
    mail.mTo = L"reader@example.org;";
    mail.mSubject = L"季度 figures";
    mail.mSize = static_cast<int>(sizeof kRawMail - 1);
    // The sizes are text and match the files written above, 12 and 11 bytes; the path is the
    // folder, without the file name. Only the first attachment is read-only, so a lost or swapped
    // flag shows at the end.
    EmailAttachItem a1{L"figures.xls", L"12", W(att), true};
    EmailAttachItem a2{L"notes.txt", L"11", W(att), false};
    mail.mAttachmentList = {a1, a2};
    mail.mHasAttach = true;

    const std::string id = "0A1B2C3D-0001-0002-0304-05060708090A";
    EncryptionRule rule;
    rule.strEmailId = id;
    rule.strFlag = "0";
    rule.strKey = MakeSecureMailKey();
    ASSERT_EQ(rule.strKey.size(), 32u);
    // Both addresses are registered for the rule; the fetch further down asks as the reader.
    ASSERT_EQ(client_.SendEncryptionRules(id, "reader@example.org", "owner@example.org", "0", rule.strKey,
                                          {"owner@example.org", "reader@example.org"}),
              0);

    // readOnly is left unset here and must still come back true, brought along by forbidForward.
    SafeMailOptions options;
    options.readReceipt = 1;
    options.forbidForward = 1;
    options.offlineAllowed = 1;
    options.secureMailId = id;
    // The envelope replaces the plain mail at the same path, and the package goes beside it under
    // the same stem: m.eml goes in, m.eml and m.seml come out. The decoded mail is therefore
    // compared with kRawMail and not with the file.
    ASSERT_TRUE(EncryptSecureEmail(rule, options, W(sent / "m.eml"), mail));

    // Beside the envelope lies only the encrypted package: no plain copies.
    EXPECT_FALSE(fs::exists(sent / "original.eml"));
    EXPECT_FALSE(fs::exists(sent / "original.seml"));
    std::string package = Read(sent / "m.seml");
    // One phrase from the body and one from an attachment, as both kinds of content go into the
    // package.
    EXPECT_EQ(package.find("figures are attached"), std::string::npos);
    EXPECT_EQ(package.find("plain notes"), std::string::npos);

    // The receiver gets the envelope and its package attachment.
    std::string envelopeText = Read(sent / "m.eml");
    auto envelope = Parse(envelopeText);
    auto attachments = vmime::attachmentHelper::findAttachmentsInMessage(envelope);
    ASSERT_EQ(attachments.size(), 1u);
    EXPECT_EQ(attachments[0]->getName().getBuffer(), "m.seml");
    std::string data;
    // The adapter writes into data by reference, and extract undoes the transfer encoding, so data
    // can be compared with the package byte for byte.
    vmime::utility::outputStreamStringAdapter out(data);
    attachments[0]->getData()->extract(out);
    out.flush();
    EXPECT_EQ(data, package);
    // The receiver's folder is filled only from what travelled: the envelope's text and the
    // attachment taken out of it.
    Write(recv / "m.eml", envelopeText);
    Write(recv / "m.seml", data);

    std::string flag, key;
    // The client is still signed in as the owner; the reader is named only by the address
    // argument.
    ASSERT_EQ(client_.ReceiveEncryptionRules(id, "reader@example.org", flag, key), 0);
    EXPECT_EQ(key, rule.strKey);
    // Holds just the flag and key the peer returned. The mail's id is not set, so the one checked
    // in the rights comes from the envelope.
    EncryptionRule fetched;
    fetched.strFlag = flag;
    fetched.strKey = key;

    MailEnvelope received;
    received.mAttachmentList = {EmailAttachItem{L"m.seml", L"", W(recv), false}};
    SafeMailOptions rights;
    EmailAttachList list;
    ASSERT_TRUE(DecryptSecureEmail(fetched, W(recv / "m.eml"), W(recv / "sec/SecurityEmailDecoded.dat"),
                                   rights, list, received));
    EXPECT_EQ(Read(recv / "sec/SecurityEmailDecoded.dat"), kRawMail);
    EXPECT_EQ(Read(recv / "sec/figures.xls"), Read(att / "figures.xls"));
    EXPECT_EQ(Read(recv / "sec/notes.txt"), "plain notes");
    // Three entries for two attachments: figures.xls is at 1 and notes.txt at 2, in the order they
    // were packed. ASSERT, because the indexing below needs them.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(list[1].bReadOnly);
    EXPECT_FALSE(list[2].bReadOnly);
    EXPECT_EQ(rights.secureMailId, id);
    EXPECT_TRUE(rights.readReceipt);
    EXPECT_TRUE(rights.forbidForward);
    EXPECT_TRUE(rights.readOnly) << "restricted forwarding implies read-only";
    EXPECT_TRUE(rights.offlineAllowed);
    EXPECT_FALSE(rights.destroyAfterReading);

    // Another key is refused and leaves nothing decrypted behind.
    EncryptionRule wrong = fetched;
    // Only the key differs from the attempt that worked; this relies on MakeSecureMailKey giving a
    // new key at each call.
    wrong.strKey = MakeSecureMailKey();
    // A folder of its own, since sec already holds the decrypted files and could not show that
    // this attempt left nothing.
    fs::create_directories(recv / "sec2");
    EmailAttachList none;
    EXPECT_FALSE(DecryptSecureEmail(wrong, W(recv / "m.eml"), W(recv / "sec2/SecurityEmailDecoded.dat"),
                                    rights, none, received));
    EXPECT_TRUE(fs::is_empty(recv / "sec2"));
}

TEST(SecureMailFailures, RefusedBeforeAnyFileIsWritten)
{
    fs::path dir = fs::temp_directory_path() / "secure_mail_failures";
    // The folder's name is fixed, so files from an earlier run would spoil the checks that nothing
    // was written.
    fs::remove_all(dir);
    fs::create_directories(dir);
    Write(dir / "m.EML", kRawMail);
    EncryptionRule rule;
    rule.strFlag = "0";
    rule.strKey = MakeSecureMailKey();
    EXPECT_FALSE(EncryptSecureEmail(rule, SafeMailOptions(), W(dir / "m.EML"), MailEnvelope()));
    // An envelope would be written to this same path, so unchanged content shows that the refusal
    // came first.
    EXPECT_EQ(Read(dir / "m.EML"), kRawMail);

    Write(dir / "empty.seml", "");
    EXPECT_FALSE(EncryptSemlFile(W(dir / "empty.seml"), rule));

    // Carries an X-QELM-ID, without which the headers themselves are refused, so a missing id is
    // not what fails the cases below.
    Write(dir / "env.eml", "X-QELM-ID: abc\r\nFrom: a@b\r\n\r\nx\r\n");
    MailEnvelope two;
    two.mAttachmentList = {EmailAttachItem{L"a.seml", L"", L"", false},
                           EmailAttachItem{L"b.seml", L"", L"", false}};
    MailEnvelope escaping;
    escaping.mAttachmentList = {EmailAttachItem{L"../m.seml", L"", L"", false}};
    // One attachment with a plain name, so in its case only the decoded path is out of order.
    MailEnvelope one;
    one.mAttachmentList = {EmailAttachItem{L"a.seml", L"", L"", false}};
    struct Case
    {
        const char* what;
        MailEnvelope mail;
        std::wstring decoded;
    };
    const Case cases[] = {
        {"two attachments", two, W(dir / "sec/d.dat")},
        {"package name with a folder part", escaping, W(dir / "sec/d.dat")},
        {"decoded path without extension", one, W(dir / "sec/decoded")},
    };
    for (const Case& c : cases) {
        SafeMailOptions o;
        EmailAttachList l;
        EXPECT_FALSE(DecryptSecureEmail(rule, W(dir / "env.eml"), c.decoded, o, l, c.mail)) << c.what;
        // The test never makes this folder; if it were there, the call would have created it
        // before refusing.
        EXPECT_FALSE(fs::exists(dir / "sec")) << c.what;
    }
}

TEST(SecureEnvelopeHeaders, RightsReadBack)
{
    struct Case
    {
        const char* headers;
        bool ok;
        SafeMailOptions want;
    };
    // Argument order: receipt, destroy, read-only, no forwarding, offline.
    auto opts = [](int rr, int destroy, int ro, int fwd, int off) {
        SafeMailOptions o;
        o.readReceipt = rr, o.destroyAfterReading = destroy, o.readOnly = ro, o.forbidForward = fwd,
        o.offlineAllowed = off, o.secureMailId = "id-1";
        return o;
    };
    // One header can set several rights: Expires with 1 or 10 gives destroy, read-only and no
    // forwarding, while 0 gives none of them. Manage with restrictfwd brings read-only along.
    // Offline counts with 1 but not with "yes". Without X-QELM-ID the headers are refused,
    // whatever else they hold.
    const Case cases[] = {
        {"X-QELM-ID: id-1\r\nX-QELM-Expires: 1\r\n", true, opts(0, 1, 1, 1, 0)},
        {"X-QELM-ID: id-1\r\nX-QELM-Expires: 10\r\nX-QELM-Offline: 1\r\n", true, opts(0, 1, 1, 1, 1)},
        {"X-QELM-ID: id-1\r\nX-QELM-Right: anything\r\n", true, opts(0, 0, 1, 0, 0)},
        {"X-QELM-ID: id-1\r\nX-QELM-Manage: restrictfwd\r\n", true, opts(0, 0, 1, 1, 0)},
        {"X-QELM-ID: id-1\r\nDisposition-Notification-To: Owner <owner@example.org>\r\n", true,
         opts(1, 0, 0, 0, 0)},
        {"X-QELM-ID: id-1\r\nX-QELM-Expires: 0\r\nX-QELM-Offline: yes\r\n", true, opts(0, 0, 0, 0, 0)},
        {"X-QELM-Security: encrypted,signed\r\nX-QELM-Expires: 1\r\n", false, SafeMailOptions()},
    };
    for (const Case& c : cases) {
        SafeMailOptions got;
        auto m = Parse(std::string(c.headers) + "From: a@example.org\r\n\r\nbody\r\n");
        EXPECT_EQ(ReadSecureEnvelopeHeaders(got, m), c.ok) << c.headers;
        // After a refusal only the return value matters; want is not looked at.
        if (!c.ok)
            continue;
        EXPECT_EQ(got.readReceipt, c.want.readReceipt) << c.headers;
        EXPECT_EQ(got.destroyAfterReading, c.want.destroyAfterReading) << c.headers;
        EXPECT_EQ(got.readOnly, c.want.readOnly) << c.headers;
        EXPECT_EQ(got.forbidForward, c.want.forbidForward) << c.headers;
        EXPECT_EQ(got.offlineAllowed, c.want.offlineAllowed) << c.headers;
        EXPECT_EQ(got.secureMailId, "id-1") << c.headers;
    }
}

TEST(SecureEnvelopeBuild, HeadersRecipientsAndBody)
{
    InstallPicture();
    fs::path dir = fs::temp_directory_path() / "secure_envelope_build";
    fs::remove_all(dir);
    fs::create_directories(dir);
    Write(dir / "p.seml", "encrypted bytes");
    MailEnvelope mail;
    mail.mFrom = L"owner@example.org";
    // The blank entry between the semicolons must not become an address: three pieces, two
    // recipients.
    mail.mTo = L"a@example.org; ;b@example.org;";
    mail.mCc = L" ";
    mail.mSubject = L"s";
    // The link stands where the round trip has a folder. It is the only attachment, so
    // X-QELM-MailAttachment below can come from nothing else.
    mail.mAttachmentList = {EmailAttachItem{L"big.iso", L"", L"https://cloud.example.org/x", false}};
    SafeMailOptions options;
    options.secureMailId = "id-2";
    ASSERT_TRUE(BuildSecureEnvelope(W(dir / "p.seml"), W(dir / "m.eml"), options, mail));
    std::string text = Read(dir / "m.eml");
    auto m = Parse(text);
    auto header = m->getHeader();
    std::vector<std::string> qelm;
    for (const auto& f : header->getFieldList())
        if (f->getName().rfind("X-QELM-", 0) == 0)
            qelm.push_back(f->getName());
    // No rights are set in the options, so no header for one may appear. The vectors are compared
    // in order, which fixes the order of the fields too.
    EXPECT_EQ(qelm, (std::vector<std::string>{"X-QELM-ID", "X-QELM-Security", "X-QELM-Version",
                                              "X-QELM-MailAttachment"}))
        << "a link attachment counts as an attachment";
    EXPECT_FALSE(header->hasField("Disposition-Notification-To"));
    EXPECT_EQ(header->To()->getValue<vmime::addressList>()->getAddressCount(), 2u);
    // With a blank mCc, a missing Cc field and one without addresses are both accepted.
    EXPECT_FALSE(header->hasField("Cc") &&
                 header->Cc()->getValue<vmime::addressList>()->getAddressCount() > 0);
    EXPECT_TRUE(header->hasField("Message-Id"));

    vmime::messageParser parser(m);
    ASSERT_EQ(parser.getTextPartCount(), 1u);
    // The cast gives null when the part is not HTML, so it is checked before use.
    auto html = vmime::dynamicCast<const vmime::htmlTextPart>(parser.getTextPartAt(0));
    ASSERT_TRUE(html);
    std::string body;
    vmime::utility::outputStreamStringAdapter out(body);
    html->getText()->extract(out);
    out.flush();
    // The page refers to the picture by its content id, and the next check finds the part under
    // that same id; the picture shows only when both agree.
    EXPECT_NE(body.find(std::string("src=\"cid:") + kEnvelopePictureId + "\""), std::string::npos);
    EXPECT_TRUE(html->findObject(kEnvelopePictureId)) << "the picture is embedded under the fixed id";
}

} // namespace
