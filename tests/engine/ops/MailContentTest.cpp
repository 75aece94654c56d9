/*
 * Checks how the engine treats a mail's folder on disk: exporting its message file and decoded
 * copies, telling whether its attachments are there, restoring lost ones, and sweeping folders
 * that no database row names. The first tests call the path functions directly on a small prepared
 * folder. The later ones start a CControlCenter on a real database file, with the global volume
 * prefix pointing into the test's directory. In those the order counts: rows and prefix come
 * before Init, and Quit has to return before the result of a sweep is judged. The prefix outlives
 * a test, so whoever sets it also resets it.
 */
#include "client/engine/center/ControlCenter.h"
#include "client/engine/maildb/EmailDatabase.h"
#include "client/engine/ops/MailContent.h"
#include "common/MailCache.h"
#include "common/StringConversion.h"
#include "common/VolumeLetter.h"

#include "WaitUntil.h"

#include <gtest/gtest.h>
#include <vmime/vmime.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Each test starts with one mail folder, m1, that holds its message file and both kinds of decoded
// copy. Every text is different, so the content of an export tells which file it came from.
class MailContentTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_root = fs::temp_directory_path() / ("ops_content_" + std::to_string(getpid()));
        fs::create_directories(m_root / "m1" / "sec");
        // The closing slash is required: the path operations refuse a folder without a separator.
        m_folder = Utf8ToWide((m_root / "m1").string()) + L"/";
        Write(m_root / "m1" / "m1.eml", "raw message");
        Write(m_root / "m1" / "sec" / "Sm9Decode.dat", "sm9 copy");
        Write(m_root / "m1" / "sec" / "SecurityEmailDecoded.dat", "envelope copy");
    }
    void TearDown() override { fs::remove_all(m_root); }

    // Replaces an existing file. The parent folder has to exist, and a failure shows only when the
    // file is read later.
    static void Write(const fs::path& p, const std::string& text)
    {
        std::ofstream(p, std::ios::binary) << text;
    }
    // A missing file reads as an empty string, so comparing with a non-empty text also proves that
    // the file exists.
    static std::string Read(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::wstring Target(const char* name) const { return Utf8ToWide((m_root / name).string()); }
    // An account whose cache root the engine's start looks at.
    static bool StorePopAccount(const std::string& dbPath)
    {
        CEmailDatabase db(dbPath);
        MailAccountInfo account;
        account.aEmailAddress = L"pop@example.test";
        account.aReceiveType = 1;
        account.aPop3IMAP = L"127.0.0.1";
        account.aPop3IMAPPort = 1;
        return db.InsertAccount(account, "");
    }

    fs::path m_root;
    std::wstring m_folder;
};

TEST_F(MailContentTest, ExportNeverOverwritesTheTarget)
{
    EXPECT_TRUE(IsEmlFileCached(m_folder));
    ASSERT_TRUE(ExportEmlFile(m_folder, Target("out.eml")));
    EXPECT_EQ(Read(m_root / "out.eml"), "raw message");

    Write(m_root / "mine.eml", "the user's own file");
    // The target is refused because it exists, and its content must be untouched afterwards.
    EXPECT_FALSE(ExportEmlFile(m_folder, Target("mine.eml")));
    EXPECT_EQ(Read(m_root / "mine.eml"), "the user's own file");

    // An empty folder name fails before the target is created, so no empty file is left behind.
    EXPECT_FALSE(ExportEmlFile(L"", Target("empty.eml")));
    EXPECT_FALSE(fs::exists(m_root / "empty.eml"));
}

TEST_F(MailContentTest, DecodedExportPicksTheCopyOfTheKindAndKeepsAnExistingFile)
{
    // Kinds 1 and 3 take sec/Sm9Decode.dat, kinds 2 and 0 take sec/SecurityEmailDecoded.dat.
    const std::pair<int, const char*> kinds[] = {
        {1, "sm9 copy"}, {3, "sm9 copy"}, {2, "envelope copy"}, {0, "envelope copy"}};
    for (const auto& [kind, text] : kinds) {
        // Removes what the round before left; otherwise this export would be refused as well.
        fs::remove(m_root / "dec.dat");
        ASSERT_TRUE(ExportDecodedEmlFile(m_folder, Target("dec.dat"), kind)) << kind;
        EXPECT_EQ(Read(m_root / "dec.dat"), text) << kind;
        Write(m_root / "dec.dat", "the user's own file");
        EXPECT_FALSE(ExportDecodedEmlFile(m_folder, Target("dec.dat"), kind)) << kind;
        EXPECT_EQ(Read(m_root / "dec.dat"), "the user's own file") << kind;
    }
    fs::remove(m_root / "dec.dat");
    // With its own copy gone, kind 1 fails and does not fall back to the other copy, which is
    // still there.
    fs::remove(m_root / "m1" / "sec" / "Sm9Decode.dat");
    EXPECT_FALSE(ExportDecodedEmlFile(m_folder, Target("dec.dat"), 1));
}

TEST_F(MailContentTest, FolderWithoutSeparatorFailsEveryPathOperation)
{
    std::wstring path;
    // The name m1 matches a real folder of the fixture, yet it fails like the others: without a
    // separator it is not accepted as a mail folder.
    for (const std::wstring folder : {L"m1", L"x", L""}) {
        EXPECT_FALSE(IsEmlFileCached(folder));
        EXPECT_FALSE(ExportEmlFile(folder, Target("a.eml")));
        EXPECT_FALSE(MakeDecodedCopyPath(folder, 1, path));
        EXPECT_FALSE(ExportDecodedEmlFile(folder, Target("b.dat"), 2));
    }
    EXPECT_FALSE(fs::exists(m_root / "a.eml"));
}

TEST_F(MailContentTest, PartsCachedIgnoresLinks)
{
    Write(m_root / "m1" / "a.txt", "a");
    MailEnvelope mail;
    mail.mSourceSaveFile = m_folder;
    // Records an attachment without creating its file, so the caller decides whether the file is
    // there.
    auto add = [&](const wchar_t* name, const std::wstring& location) {
        EmailAttachItem item;
        item.strFileName = name;
        item.strLocation = location;
        mail.mAttachmentList.push_back(item);
    };
    add(L"a.txt", m_folder);
    // Both web schemes count as links. There is no file to look for, so they do not make the mail
    // incomplete.
    add(L"big.iso", L"https://cloud/x");
    add(L"big2.iso", L"http://cloud/y");
    EXPECT_TRUE(AreEmailPartsCached(mail));
    // A single missing local file is enough to turn the answer to false.
    add(L"gone.png", m_folder);
    EXPECT_FALSE(AreEmailPartsCached(mail));
}

// A cached mail whose attachment file went missing gets it back from its
// message file when its content is read; its web links stay listed.
TEST_F(MailContentTest, ContentRebuildsMissingAttachmentsFromTheMessage)
{
    const std::string dbPath = (m_root / "VorUzur.sqlite").string();
    const std::wstring address = L"pop@example.test";
    fs::create_directories(m_root / "vol" / "DazeroVevor" / "Embedded");
    g_wstrVolumeLetter = Utf8ToWide((m_root / "vol").string()) + L"/";
    {
        // The account is stored, and this database object closed, before the center opens the file
        // and loads its accounts.
        CEmailDatabase db(dbPath);
        MailAccountInfo account;
        account.aEmailAddress = address;
        account.aReceiveType = 1;
        account.aPop3IMAP = L"127.0.0.1";
        account.aPop3IMAPPort = 1;
        ASSERT_TRUE(db.InsertAccount(account, ""));
    }
    // The source lies outside the cache, so deleting the cached copy later leaves this file alone.
    Write(m_root / "report.txt", "quarterly numbers");
    CControlCenter center(dbPath);
    center.Init();
    MailEnvelope mail;
    mail.mSubject = L"with attachment";
    mail.mTo = L"bob@example.test";
    EmailAttachItem local;
    local.strFileName = L"report.txt";
    local.strLocation = Utf8ToWide(m_root.string()) + L"/";
    mail.mAttachmentList.push_back(local);
    // The call fills in the mail's ID and its cache folder, which the rest of the test relies on.
    ASSERT_TRUE(center.AddNewEmailToFolder(address, L"Drafts", mail, "<p>see attached</p>"));
    ASSERT_TRUE(IsEmlFileCached(mail.mSourceSaveFile));

    // The record lists a link and the cached file, which is gone.
    const fs::path cached = fs::path(WideToUtf8(mail.mSourceSaveFile)) / "report.txt";
    {
        EmailAttachItem link;
        link.strFileName = L"big.iso";
        link.strLocation = L"https://cloud.example.test/big.iso";
        EmailAttachItem file;
        file.strFileName = L"report.txt";
        file.strLocation = mail.mSourceSaveFile;
        // Puts the link ahead of the file in the record, so the checks below can see that the
        // rebuild keeps the order.
        ASSERT_TRUE(center.Model().EditEmail(address, L"Drafts", mail.ID,
                                             [&](MailEnvelope& record) { record.mAttachmentList = {link, file}; }));
    }
    fs::remove(cached);
    // Makes sure the file is really gone; otherwise its later presence would prove nothing.
    ASSERT_FALSE(fs::exists(cached));

    std::wstring content;
    // The returned text does not matter here. The files are restored during this call, so they can
    // be checked as soon as it returns.
    center.GetEmailContent(mail.ID, content);
    EXPECT_EQ(Read(cached), "quarterly numbers");
    MailEnvelope now;
    ASSERT_TRUE(center.GetEmailInfo(address, L"Drafts", mail.ID, now));
    // Still two entries: the restored file takes the place of its old entry and is not listed
    // twice.
    ASSERT_EQ(now.mAttachmentList.size(), 2u);
    auto it = now.mAttachmentList.begin();
    EXPECT_EQ(it->strFileName, L"big.iso");
    ++it;
    EXPECT_EQ(it->strFileName, L"report.txt");
    EXPECT_EQ(it->strLocation, mail.mSourceSaveFile);
    EXPECT_TRUE(AreEmailPartsCached(now));
    center.Quit();
    // The prefix is global and would otherwise point into a directory that TearDown deletes.
    g_wstrVolumeLetter.clear();
}

TEST_F(MailContentTest, TheEngineDecodesGbkNamedPartsAs8bit)
{
    // Made without Init, so both names must be known to vmime once the center is constructed.
    CControlCenter center((m_root / "VorUzur.sqlite").string());
    for (const char* name : {"gbk", "gb2312"}) {
        vmime::shared_ptr<vmime::utility::encoder::encoder> encoder;
        // The factory throws for a name it does not know, which is why the lookup has an assertion
        // of its own.
        ASSERT_NO_THROW(encoder = vmime::utility::encoder::encoderFactory::getInstance()->create(name))
            << name;
        // Bytes above 0x7F followed by plain ASCII. Decoding as 8bit has to hand back every byte
        // as it came.
        const std::string in = "\xC4\xE3\xBA\xC3 bytes";
        std::string out;
        vmime::utility::inputStreamStringAdapter is(in);
        vmime::utility::outputStreamStringAdapter os(out);
        encoder->decode(is, os);
        EXPECT_EQ(out, in) << name;
    }
    center.Quit();
}

// Crash leftovers are swept when a cache root is first loaded; a reload (a
// security-center sign-out here) may run while a draft save has made its
// folder and not yet queued its row, so it sweeps nothing.
TEST_F(MailContentTest, OnlyTheFirstLoadOfACacheRootSweepsUnlistedFolders)
{
    const std::string dbPath = (m_root / "VorUzur.sqlite").string();
    const fs::path leftover = m_root / "vol" / "DazeroVevor" / "pop@example.test" / "202612" /
                              "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
    fs::create_directories(m_root / "vol" / "DazeroVevor" / "Embedded");
    g_wstrVolumeLetter = Utf8ToWide((m_root / "vol").string()) + L"/";
    ASSERT_TRUE(StorePopAccount(dbPath));
    // Only the month folder is made before the start. The mail folder itself follows after Init,
    // so that the first sweep cannot take it.
    fs::create_directories(leftover.parent_path());
    {
        CControlCenter center(dbPath);
        center.Init();
        // As a draft save makes it: after the start's sweep.
        ASSERT_TRUE(MakeMailStoreFolder(Utf8ToWide(leftover.string())));
        // No row is ever written for this folder, so any later sweep would regard it as a
        // leftover.
        Write(leftover / "draft.eml", "a draft whose row is still to come");
        // Reloads the accounts although nobody was signed in, and this second load must leave the
        // folder alone.
        center.LogoutSafeCenter();
        EXPECT_TRUE(fs::exists(leftover / "draft.eml"));
        center.Quit();
    }
    {
        // What counts as the first load is decided per center and not per process: this new center
        // sweeps the same root again and removes the folder that the one before had spared.
        CControlCenter center(dbPath);
        center.Init();
        // The sweep runs beside the start: it has ended once the quit returns.
        center.Quit();
        EXPECT_FALSE(fs::exists(leftover));
    }
    g_wstrVolumeLetter.clear();
}

// While the volume's mount runs, the cache root is the bare mount-point
// folder: Init leaves the sweep (it would take that root for swept) until the
// volume is ready; a quit meanwhile leaves it for the next start.
TEST_F(MailContentTest, TheSweepWaitsUntilTheVolumeIsReady)
{
    const std::string dbPath = (m_root / "VorUzur.sqlite").string();
    const fs::path leftover = m_root / "vol" / "DazeroVevor" / "pop@example.test" / "202612" /
                              "1a2b3c4d-5e6f-7081-92a3-b4c5d6e7f809";
    g_wstrVolumeLetter = Utf8ToWide((m_root / "vol").string()) + L"/";
    ASSERT_TRUE(StorePopAccount(dbPath));
    // Present before the center starts, so a sweep begun too early by Init could take it.
    fs::create_directories(leftover);
    // The order of the rounds matters. The first leaves the folder in place, and the second, which
    // sweeps it, needs it to be there.
    for (const bool quitFirst : {true, false}) {
        SCOPED_TRACE(quitFirst ? "quit before the volume is ready" : "the volume ready");
        CControlCenter center(dbPath);
        // Has to precede Init, which decides by this state whether to start the sweep.
        center.SetVolumeReady(false);
        center.Init();
        EXPECT_TRUE(fs::exists(leftover)) << "swept before the volume was ready";
        if (quitFirst)
            center.Quit();
        // In the first round the center has already quit, so this must not start a sweep any more.
        center.SetVolumeReady(true);
        if (!quitFirst)
            center.Quit();
        // Quit has returned in both rounds, so no sweep is still running. The folder is left after
        // the early quit and gone after the normal one.
        EXPECT_EQ(fs::exists(leftover), quitFirst);
    }
    g_wstrVolumeLetter.clear();
}

// Set by the hook on the thread that makes the folder and read by the test's thread, hence atomic.
// It is global because the hook captures nothing.
std::atomic<bool> g_folderHeld{false};

// The sweep reads the rows, then walks the folders: a mail folder made in
// between, its row still to come, would be swept. None is made until the
// sweep's end; of the folders there before, the one with a row stays.
TEST_F(MailContentTest, NoMailFolderIsMadeWhileTheSweepRuns)
{
    const std::string dbPath = (m_root / "VorUzur.sqlite").string();
    const fs::path month = m_root / "vol" / "DazeroVevor" / "pop@example.test" / "202612";
    const fs::path listed = month / "2b3c4d5e-6f70-8192-a3b4-c5d6e7f8091a";
    const fs::path leftover = month / "3c4d5e6f-7081-92a3-b4c5-d6e7f8091a2b";
    const fs::path made = month / "4d5e6f70-8192-a3b4-c5d6-e7f8091a2b3c";
    // Named by its row as the disk names it, also past ASCII.
    const fs::path listedWide = m_root / "vol" / "DazeroVevor" / "j\xC3\xB6rg@example.test" / "202612" /
                                "5e6f7081-92a3-b4c5-d6e7-f8091a2b3c4d";
    g_wstrVolumeLetter = Utf8ToWide((m_root / "vol").string()) + L"/";
    ASSERT_TRUE(StorePopAccount(dbPath));
    {
        CEmailDatabase db(dbPath);
        std::vector<MailAccountInfo> accounts;
        ASSERT_TRUE(db.GetAllAccounts(accounts));
        ASSERT_EQ(accounts.size(), 1u);
        int32_t folderId = 0;
        // Mail rows need a folder to belong to, so one is inserted first.
        ASSERT_TRUE(db.InsertFolder(L"INBOX", accounts[0].Id, 0, folderId));
        for (const fs::path& folder : {listed, listedWide}) {
            MailEnvelope mail;
            mail.mSubject = L"listed";
            // The row's path ends in a slash and the folder on disk is found without one; the
            // sweep has to match the two.
            mail.mSourceSaveFile = Utf8ToWide(folder.string()) + L"/";
            ASSERT_TRUE(db.QueueInsertEmail(mail, "", accounts[0].Id, folderId));
        }
    }
    fs::create_directories(listed);
    fs::create_directories(listedWide);
    fs::create_directories(leftover);
    // Reset here so that a repeated run in the same process does not start with the flag set.
    g_folderHeld = false;
    SetMailFolderHeldHookForTesting([] { g_folderHeld = true; });
    // Two signals in opposite directions: rowsRead tells the test that the sweep has read the
    // rows, walk lets the sweep go on to the folders.
    std::promise<void> rowsRead, walk;
    std::shared_future<void> walkAsked = walk.get_future().share();
    {
        CControlCenter center(dbPath);
        // Set before Init, since Init starts the sweep. A promise can be fulfilled only once, so
        // the hook counts on a single sweep in this center.
        center.sweepRowsReadForTesting = [&] {
            rowsRead.set_value();
            walkAsked.wait();
        };
        // The walk goes on however the test ends, so that the center's end can join the sweep.
        struct WalkOn
        {
            std::promise<void>& walk;
            // Remembers that the signal was given. A second set_value would throw, and in the
            // destructor that would end the process.
            bool asked = false;
            void Ask()
            {
                asked = true;
                walk.set_value();
            }
            // The object is declared after the center and so is destroyed before it. If an ASSERT
            // leaves the block early, the sweep is released first and the center's destructor does
            // not wait for it forever.
            ~WalkOn()
            {
                if (!asked)
                    walk.set_value();
            }
        } walkOn{walk};
        center.Init();
        // From here the sweep stands between reading the rows and walking the folders, the gap in
        // which a new folder would be at risk.
        ASSERT_EQ(rowsRead.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
        // Runs on a thread of its own, because the call is expected to block until the sweep ends.
        // Until Ask is called only EXPECT may follow: this future's destructor waits for the
        // thread and would run before walkOn releases the sweep.
        auto maker = std::async(std::launch::async, [&] { return MakeMailStoreFolder(Utf8ToWide(made.string())); });
        // It waits for the sweep, or (with nothing held) has made its folder.
        EXPECT_TRUE(test_wait::WaitUntil([&] {
            // Either outcome ends the wait, so a maker that is not held back shows up as a failed
            // flag check below and not as a hang.
            return g_folderHeld.load() || maker.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        }));
        // Has to come before maker.get(), which would otherwise wait for a sweep that is itself
        // waiting.
        walkOn.Ask();
        EXPECT_TRUE(maker.get());
        center.Quit();
    }
    // The hook applies to the whole process, so it is removed before other tests make mail
    // folders.
    SetMailFolderHeldHookForTesting(nullptr);
    EXPECT_TRUE(g_folderHeld) << "a mail folder was made while the sweep ran";
    EXPECT_TRUE(fs::exists(made)) << "a folder made during the sweep was swept";
    EXPECT_TRUE(fs::exists(listed)) << "a folder with a row was swept";
    EXPECT_TRUE(fs::exists(listedWide)) << "a folder with a row was swept";
    EXPECT_FALSE(fs::exists(leftover)) << "a folder without a row was kept";
    g_wstrVolumeLetter.clear();
}

TEST(AccountCacheFolder, RefusesAddressesThatLeaveTheCacheRoot)
{
    // This test has no fixture to tidy up, so it saves the global prefix and restores it at the
    // end.
    const std::wstring saved = g_wstrVolumeLetter;
    g_wstrVolumeLetter = L"/vol/";
    // A null folder marks a refused address. Separators are refused, also behind a NUL, which is
    // why that address is given with its length of 4. Dots alone are refused only as the whole
    // name: "..bob@x" is an ordinary folder name.
    const struct
    {
        std::wstring address;
        const wchar_t* folder;
    } cases[] = {
        {L"bob@example.test", L"/vol/DazeroVevor/bob@example.test"},
        {L"..", nullptr},
        {L".", nullptr},
        {L"", nullptr},
        {L"../../home", nullptr},
        {L"a/b@x", nullptr},
        {std::wstring(L"a\0/b", 4), nullptr},
        {L"..bob@x", L"/vol/DazeroVevor/..bob@x"},
    };
    for (const auto& c : cases) {
        // A refusal must leave the output as it was, which this start value makes visible.
        std::wstring folder = L"unchanged";
        EXPECT_EQ(MakeAccountCacheFolder(c.address, folder), c.folder != nullptr) << WideToUtf8(c.address);
        EXPECT_EQ(folder, c.folder ? c.folder : L"unchanged");
    }
    // With no volume there is no cache root, so even a valid address is refused.
    g_wstrVolumeLetter.clear();
    std::wstring folder;
    EXPECT_FALSE(MakeAccountCacheFolder(L"bob@example.test", folder));
    g_wstrVolumeLetter = saved;
}

} // namespace
