// Protocol pieces that need no server: SMTP error classification, the header
// reader, argument checks of the holder and the time-out handler, and the
// holder against a scripted server inside the connection.
#include "client/engine/protocol/EmailAccounts.h"
#include "client/engine/protocol/EmailErrors.h"
#include "client/message/EmailHeaderReader.h"
#include "client/engine/protocol/EmailReceiver.h"
#include "client/engine/protocol/EmailSender.h"
#include "client/engine/protocol/ImapExtensions.h"
#include "client/engine/protocol/TimeoutHandler.h"
#include "client/engine/protocol/TraceProgress.h"
#include "peers/mailfake/ScriptedSockets.h"

#include <gtest/gtest.h>

#include <vmime/utility/encoder/encoderFactory.hpp>
#include <vmime/vmime.hpp>

namespace {

TEST(SmtpErrorTest, Classification)
{
    struct Case
    {
        std::wstring text;
        uint32_t expected;
    } cases[] = {
        {L"Error while executing command 'RCPT TO:<x@y>'.\nServer response: 550 5.1.1 User unknown",
         EmailError::SmtpRecipient},
        {L"Error while executing command 'RCPT TO:<x@y>' 5.1.1\nServer response: 550 5.7.1 denied",
         EmailError::Library},
        {L"Error while executing command 'DATA'.\nServer response: RCPT TO 5.1.1", EmailError::Library},
        {L"Authentication error. Could not authenticate", EmailError::SmtpAuth},
        {L"authentication error on login", EmailError::SmtpAuth},
        {L"", EmailError::Library},
        {L"Connection refused", EmailError::Library},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassifySmtpError(c.text), c.expected) << std::string(c.text.begin(), c.text.end());
}

CEmailHeaderReader ReaderFor(const std::string& head)
{
    auto message = vmime::make_shared<vmime::message>();
    message->parse(head + "\r\nbody\r\n");
    return CEmailHeaderReader(vmime::shared_ptr<const vmime::message>(message));
}

TEST(HeaderReaderTest, FillsTheRecord)
{
    MailEnvelope e;
    e.ID = 42;
    e.mUidl = L"7";
    ASSERT_TRUE(ReaderFor("From: =?UTF-8?B?5byg5LiJ?= <zhang@example.test>\r\n"
                          "To: Team: a@x.test, b@x.test;, c@x.test\r\n"
                          "Cc: Bob <bob@x.test>, d@x.test\r\n"
                          "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\r\n"
                          "Received: from a by b; Tue, 1 Jul 2014 09:05:03 -0700\r\n"
                          "Date: Wed, 2 Jul 2014 10:00:00 +0800\r\n"
                          "Message-Id: <abc@host>\r\n"
                          "X-Priority: 1 (Highest)\r\n"
                          "x-ibc-secmail: encrypted\r\n"
                          "X-QELM-Security: encrypted,signed\r\n"
                          "X-IBC-Domain-Version: v2\r\n"
                          "X-Has-Attach: yes\r\n")
                    .FillEnvelope(e));
    EXPECT_EQ(e.ID, 0);
    EXPECT_EQ(e.mFrom, L"张三<zhang@example.test>");
    EXPECT_EQ(e.mTo, L"c@x.test");
    EXPECT_EQ(e.mCc, L"Bob<bob@x.test>;d@x.test");
    EXPECT_EQ(e.mSubject, L"Grüße");
    EXPECT_EQ(e.mCreateDate, L"2014-07-01 09:05:03");
    EXPECT_EQ(e.mMessageID, L"abc@host");
    EXPECT_EQ(e.mPriority, 1);
    EXPECT_EQ(e.mMailType, 3);
    EXPECT_EQ(e.mMailType_Text2, L"v2");
    EXPECT_TRUE(e.mHasAttach);
    EXPECT_EQ(e.mCharset, L"UTF-8");
    EXPECT_EQ(e.mUidl, L"7");
}

TEST(HeaderReaderTest, MissingFieldsAndEmptyReader)
{
    MailEnvelope e;
    ASSERT_TRUE(ReaderFor("Date: Tue, 1 Jul 2014 09:05:03 +0800\r\nMessage-Id: <abc>\r\n").FillEnvelope(e));
    EXPECT_EQ(e.mCreateDate, L"2014-07-01 09:05:03");
    EXPECT_EQ(e.mMessageID, L"abc");

    MailEnvelope empty;
    ASSERT_TRUE(CEmailHeaderReader().FillEnvelope(empty));
    EXPECT_TRUE(empty.mFrom.empty() && empty.mTo.empty() && empty.mSubject.empty() &&
                empty.mMessageID.empty());
    EXPECT_EQ(empty.mPriority, 0);
    EXPECT_EQ(empty.mMailType, 0);
    EXPECT_FALSE(empty.mHasAttach);
    EXPECT_EQ(empty.mCreateDate.size(), 19u);
}

TEST(HeaderReaderTest, KindAttachFlagAndPriority)
{
    struct Kind
    {
        std::string ibc, qelm;
        int expected;
    } kinds[] = {{"encrypted", "encrypted,signed", 3},
                 {"encrypted", "", 1},
                 {"", "encrypted,signed", 2},
                 {"Encrypted", "signed,encrypted", 0},
                 {"", "", 0}};
    for (const auto& k : kinds)
        EXPECT_EQ(MailKindFromMarks(k.ibc, k.qelm), k.expected) << k.ibc << "|" << k.qelm;

    struct Attach
    {
        std::string text;
        bool expected;
    } attach[] = {{"yes", true}, {"YES", false}, {"no", false}, {"0", false},
                  {"1", true},   {"7", true},    {"y", false},  {"", false}};
    for (const auto& a : attach)
        EXPECT_EQ(HasAttachFromText(a.text), a.expected) << a.text;

    EXPECT_EQ(ReaderFor("X-Priority: High\r\n").GetPriority(), 0);
    EXPECT_EQ(ReaderFor("X-Priority: 3\r\n").GetPriority(), 3);
}

TEST(HolderTest, ArgumentsAreCheckedBeforeAnyConnection)
{
    MailAccountInfo account;
    account.aPop3IMAP = L"127.0.0.1";
    account.aPop3IMAPPort = 1; // nothing listens there
    CEmailAccounts holder;
    std::string raw;
    MailEnvelope e;
    std::vector<MailEnvelope> list;
    std::wstring uid;
    struct Case
    {
        const char* name;
        std::function<bool()> call;
        uint32_t expected;
    } cases[] = {
        {"body without folder", [&] { return holder.FetchEmailBody(account, L"", L"1", raw); },
         EmailError::BadName},
        {"body without id", [&] { return holder.FetchEmailBody(account, L"INBOX", L"", raw); },
         EmailError::BadName},
        {"pop3 number 0", [&] { return holder.FetchPop3Body(account, 0, raw); }, EmailError::BadIndex},
        {"envelope index 0", [&] { return holder.FetchEnvelopeByIndex(account, 0, e); },
         EmailError::BadIndex},
        {"envelopes without indexes", [&] { return holder.FetchEnvelopes(L"INBOX", {}, list); },
         EmailError::BadName},
        {"move without uid", [&] { return holder.MoveEmail(account, uid, L"a", L"b"); },
         EmailError::EmptyUid},
        {"delete without uid", [&] { return holder.DeleteEmail(account, L"INBOX", L""); },
         EmailError::EmptyUid},
        {"rename to nothing", [&] { return holder.RenameFolder(account, L"a", L""); }, EmailError::BadName},
        {"folder from root", [&] { return holder.CreateFolder(account, L"/x"); }, EmailError::BadName},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(c.call()) << c.name;
        EXPECT_EQ(holder.GetLastError(), c.expected) << c.name;
    }
    bool bExists = false;
    EXPECT_FALSE(QueryMailByReceiver(bExists, account, holder, L"INBOX", L""));
    EXPECT_EQ(holder.GetLastError(), EmailError::EmptyUid);

    account.aReceiveType = 5;
    EXPECT_FALSE(holder.CheckAccount(account));
    EXPECT_EQ(holder.GetLastError(), EmailError::Library);
    EXPECT_TRUE(holder.CancelOperation());
}

TEST(TimeoutHandlerTest, CancelFlagEndsTheWait)
{
    std::atomic<bool> cancel{false};
    CInstantTimeoutHandler handler(&cancel);
    handler.resetTimeOut();
    EXPECT_FALSE(handler.isTimeOut());
    cancel = true;
    EXPECT_TRUE(handler.isTimeOut());
    EXPECT_FALSE(handler.handleTimeOut());
    cancel = false;
    handler.setTimeout(0);
    EXPECT_TRUE(handler.isTimeOut());
}

TEST(ImapExtensionsTest, GbkNamesPassContentUnchanged)
{
    RegisterExtraEncodings();
    for (const char* name : {"gbk", "gb2312"}) {
        auto encoder = vmime::utility::encoder::encoderFactory::getInstance()->create(name);
        ASSERT_TRUE(encoder) << name;
        const std::string in = "\xC4\xE3\xBA\xC3 bytes";
        std::string out;
        vmime::utility::inputStreamStringAdapter is(in);
        vmime::utility::outputStreamStringAdapter os(out);
        encoder->decode(is, os);
        EXPECT_EQ(out, in) << name;
    }
}

TEST(TraceProgressTest, NothingIsReportedForAnEmptyTotal)
{
    vmime::WrapperVmime::TraceProgress progress;
    progress.start(0);
    progress.progress(10, 0);
    EXPECT_EQ(progress.Reports(), 0);
    progress.progress(5, 10);
    progress.progress(6, 10); // within the same second
    EXPECT_EQ(progress.Reports(), 1);
}

TEST(FolderPathTest, EmptyPiecesAreDropped)
{
    EXPECT_EQ(FolderPathText(MakeFolderPath("A//B/")), "A/B");
    EXPECT_TRUE(MakeFolderPath("").isEmpty());
    EXPECT_TRUE(MakeFolderPath("///").isEmpty());
}

TEST(ScriptedServerTest, AMoveCutOffByTheServerLeavesNoFolderBehind)
{
    // Two sign-ins (the store's and the folder's connection), the
    // capabilities and the selection are answered; the server hangs up on
    // the copy.
    mailfake::ScriptedSockets sockets(
        "* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\r\n"
        "~\n+ \r\n~\n$T OK signed in\r\n~\n* LIST (\\Noselect) \"/\" \"\"\r\n$T OK listed\r\n"
        "~\n* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\r\n"
        "~\n+ \r\n~\n$T OK signed in\r\n~\n* LIST (\\Noselect) \"/\" \"\"\r\n$T OK listed\r\n"
        "~\n* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n$T OK listed\r\n"
        "~\n* 3 EXISTS\r\n$T OK [READ-WRITE] selected\r\n");
    MailAccountInfo account;
    account.aEmailAddress = L"user@example.test";
    account.aPassword = L"secret";
    account.aPop3IMAP = L"mail.example.test";
    account.aPop3IMAPPort = 143;
    {
        CEmailAccounts holder;
        std::wstring uid = L"9";
        EXPECT_FALSE(holder.MoveEmail(account, uid, L"INBOX", L"Archive"));
        EXPECT_EQ(holder.GetLastError(), EmailError::Library);
        // Its end (a fault seen under AddressSanitizer) must not reach a
        // folder freed while the store still listed it.
    }
}

} // namespace
