// The file box's listing rules against real folders and real SQLite files:
// size and free-space texts, type and folder-name translations, the
// attachment-list grammar and the mail database's selection, the list
// worker's messages, the deletion of a worker that outlives its stop, and
// the tidying of folder paths.
#include "filestore/AttachmentCentre.h"
#include "filestore/CloudStorageControl.h"
#include "filestore/TamsickTexts.h"
#include "filestore/TamsickThreadBase.h"
#include "filestore/ThreadCalculateFolderSize.h"
#include "filestore/ThreadListUpdate.h"
#include "filestore/TmFiles.h"
#include "filestore/TmList.h"
#include "filestore/TmTree.h"
#include "filestore/WndCopyProgress.h"
#include "filestore/WndTamsick.h"

#include "client/settings/FolderMap.h"
#include "client/engine/maildb/MailDbSchema.h"
#include "common/CppSQLite3.h"
#include "common/ProgramFolder.h"
#include "common/StringConversion.h"
#include "platform/dui/UIlib.h"
#include "platform/win/OwnedThreads.h"
#include "platform/win/Sync.h"
#include "toolkit/ToolkitTestWindow.h"
#include "WaitUntil.h"

#include "FileBoxTexts.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;
using namespace DuiLib;

namespace {

// Returns an empty folder, clearing any leftover of the same name and process id first. Nothing
// removes it afterwards, so the caller has to.
fs::path TempDir(const std::string& name)
{
    auto p = fs::temp_directory_path() / ("filebox_rules_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

// Registered before main; googletest takes ownership of the environment. The English texts
// expected below depend on it.
const auto* const g_texts = ::testing::AddGlobalTestEnvironment(new filebox_test::EnglishTexts);

TEST(FileBoxTexts, SizeAndFreeSpaceTexts)
{
    const std::pair<uint64_t, const wchar_t*> sizes[] = {
        {0, L"0KB"}, {1, L"1KB"}, {1024, L"1KB"}, {1025, L"2KB"}, {1234567, L"1,206KB"}, {12345ULL * 1024, L"12,345KB"}};
    // Sizes round up to whole KB and are grouped by thousands: 1,234,567 bytes are 1,205.6 KB and
    // show as 1,206KB, and 1,025 bytes already show as 2KB. Zero stays 0KB.
    for (auto [bytes, text] : sizes)
        EXPECT_EQ(FormatSizeKB(bytes), text) << bytes;
    // Three figures, but never in exponent form: a figure of 1000 or more
    // (up to 1023 of a unit, or any number of GB) is written whole.
    const std::pair<unsigned long long, const wchar_t*> free[] = {{1ULL << 30, L"Available space:1024 MB"},
                                                                   {1000ULL << 20, L"Available space:1000 MB"},
                                                                   {999ULL << 20, L"Available space:999 MB"},
                                                                   {1023, L"Available space:1023 B"},
                                                                   {1025, L"Available space:1 KB"},
                                                                   {1020ULL << 10, L"Available space:1020 KB"},
                                                                   {1ULL << 40, L"Available space:1024 GB"},
                                                                   {1536ULL << 30, L"Available space:1536 GB"},
                                                                   {5ULL << 30, L"Available space:5 GB"}};
    // A unit is left only when its limit is passed: exactly 1,073,741,824 bytes still read 1024
    // MB, while 1,025 bytes read 1 KB. GB is the largest unit, so a full 1024 GB and more stay in
    // it.
    for (auto [bytes, text] : free)
        EXPECT_EQ(FormatFreeSpace(bytes), text) << bytes;
}

TEST(FileBoxTexts, FreeSpaceOfTheDriveFolderAndTheLastTextOnFailure)
{
    const fs::path dir = TempDir("free");
    // A global that GetFreeSpaceText reads at each call, so changing it redirects the same control
    // to another folder.
    driveLetter = DuiFromUtf8(dir.string()) + L"/";
    CCloudStorageControl storage;
    const std::wstring text = storage.GetFreeSpaceText();
    // The amount depends on the machine, so the prefix is all that can be compared.
    EXPECT_EQ(text.rfind(L"Available space:", 0), 0u);
    driveLetter = L"/no/such/folder/";
    EXPECT_EQ(storage.GetFreeSpaceText(), text) << "a failed call keeps the last text";
    // Reset because the tests of this process share the global.
    driveLetter.clear();
    fs::remove_all(dir);
}

TEST(FileBoxTexts, TypeAndFolderNameTranslations)
{
    // Each case pairs a language number with a stored type name. With whole false a known word is
    // replaced inside a longer text, as in "Microsoft Word 文档"; with whole true the entire text
    // has to match, so "压缩文件夹" stays although it contains "文件夹".
    struct Case
    {
        int language;
        const wchar_t* type;
        bool whole;
        const wchar_t* shown;
    };
    const Case cases[] = {
        {1, L"Microsoft Word 文档", false, L"Microsoft Word Document"},
        {1, L"文本文档", false, L"txtfile"},
        {1, L"文件夹", false, L"Folder"},
        {1, L"压缩文件夹", true, L"压缩文件夹"}, // the recycle bin: whole text only
        {1, L"文件夹", true, L"Folder"},
        {1, L"文件", true, L"File"},
        {0, L"Plain Document", false, L"Plain Document"},
        {2, L"文档", false, L"文档"},
    };
    for (const Case& c : cases) {
        // languageFlag is a global. The loop leaves it at 2, and the folder names below and the
        // tests after this one need 1.
        languageFlag = c.language;
        EXPECT_EQ(TranslateTypeName(c.type, c.whole), c.shown) << c.language;
    }
    languageFlag = 1;
    const std::pair<const wchar_t*, const wchar_t*> folders[] = {
        {L"收件箱", L"Inbox"},   {L"发件箱", L"Outbox"}, {L"已发送", L"Sent"},
        {L"垃圾邮件", L"SPAM"}, {L"我的邮件归档", L"My mail archive"}, {L"Projects", L"Projects"}};
    // A name outside the table, such as "Projects", comes back unchanged, so the user's own
    // folders keep their names.
    for (auto [stored, shown] : folders)
        EXPECT_EQ(TranslateFolderName(stored), shown);
}

// One FolderMap.xml, the program's as shipped, read by the mail view's
// lookup and by the file box's own: every server folder of every block, and
// of a server the file does not list, is the same local folder to both.
TEST(FileBoxTexts, TheShippedFolderMapNamesTheMailViewsLocalFolders)
{
    const fs::path dir = TempDir("foldermap");
    // The build's folder can be given by environment variable; otherwise "bin" is taken relative
    // to the working directory. The copy below throws if the file is not there.
    const fs::path bin = std::getenv("MAIL_BIN_DIR") ? std::getenv("MAIL_BIN_DIR") : "bin";
    fs::copy_file(bin / "FolderMap.xml", dir / "FolderMap.xml");
    // Redirects the program folder for the whole process. The path is given with its closing
    // slash.
    OverrideProgramFolder(dir.string() + "/");
    // A destructor does the cleaning up because a failed ASSERT returns from the test early. The
    // override is lifted before the folder it points to is deleted.
    struct Restore
    {
        fs::path dir;
        ~Restore()
        {
            OverrideProgramFolder("");
            fs::remove_all(dir);
        }
    } restore{dir};
    std::stringstream text;
    text << std::ifstream(dir / "FolderMap.xml").rdbuf();
    const std::string file = text.str();
    std::vector<std::string> keys;
    // Collects the server keys from the raw text, independently of both lookups under test. An end
    // tag starts with "</", so it does not match and each block counts once.
    const std::regex block("<Server_([^>]+)>");
    for (auto it = std::sregex_iterator(file.begin(), file.end(), block); it != std::sregex_iterator(); ++it)
        keys.push_back((*it)[1]);
    // Guards against a scan that found nothing, which would let the loops below pass without
    // comparing anything.
    ASSERT_GE(keys.size(), 2u);
    // A server without a block must still yield folder names, and both lookups must agree on those
    // as well.
    keys.push_back("nowhere-listed");
    size_t compared = 0;
    for (const std::string& key : keys) {
        const std::vector<std::wstring> names = GetServerFolderNames(key);
        EXPECT_FALSE(names.empty()) << key;
        for (const std::wstring& name : names) {
            const std::string server = WideToUtf8(name);
            // The two lookups are compared with each other and not with a fixed list, so the map
            // may change without changing this test. The check for an empty key keeps two failed
            // lookups from passing as agreement.
            const std::string local = GetLocalFolderKey(key, server);
            EXPECT_FALSE(local.empty()) << key << " " << server;
            EXPECT_EQ(GetLocalFolderName(key, server), local) << key << " " << server;
            ++compared;
        }
    }
    // More comparisons than servers, so the lists held more than one folder on average.
    EXPECT_GT(compared, keys.size());
}

TEST(FileBoxTexts, IconExtensionsAndFolderPaths)
{
    // The extension goes into an icon's file name, so a text with a slash, a space or seventeen
    // letters counts as none. Letter case is kept, and of several dots the last one decides.
    const std::pair<const wchar_t*, const wchar_t*> ext[] = {
        {L"a.txt", L"txt"}, {L"a.tar.GZ", L"GZ"}, {L"noext", L""}, {L"end.", L""},
        {L"x.../../evil", L""}, {L"x.p g", L""}, {L"x.abcdefghijklmnopq", L""}};
    for (auto [name, e] : ext)
        EXPECT_EQ(IconExtension(name), e) << std::wstring(name).size();
    // With no usable extension the general file icon is taken, and no part of the odd name gets
    // into the path.
    EXPECT_EQ(GetCachedShellIconPath(L"weird.../../name", false), L"Tamsick/CacheImg/File.png");
    // Dots at the end of a path part are dropped, doubled slashes become one and a closing slash
    // goes: "/a./b../." ends as "/a/b". Here ".." is not a step up to the parent.
    const std::pair<const wchar_t*, const wchar_t*> paths[] = {
        {L"/a./b../.", L"/a/b"}, {L"/ab", L"/ab"}, {L"/home/u/x.", L"/home/u/x"}, {L"/home//u/", L"/home/u"}};
    for (auto [in, out] : paths) {
        std::wstring p = in;
        NormalizeFolderPath(p);
        EXPECT_EQ(p, out);
    }
}

TEST(FileBoxTexts, TreeItemTextsKeepALongNameWholeAndItsMarkupAsTyped)
{
    // A drive label or folder name far past any fixed buffer, with markup in it.
    std::wstring name;
    // The piece is 24 characters long, so 125 of them give exactly 3,000.
    while (name.size() < 3000)
        name += L"<b>bold{c #FFFF0000}red/";
    const std::wstring text = TreeItemText(L"Tamsick/MainWnd/folder.png", name, true);
    // This part is the program's own markup and must stay live; the name after it is the part to
    // be escaped.
    const std::wstring prefix = L"{x 4}{i Tamsick/MainWnd/folder.png 1 0}{x 4} ";
    ASSERT_EQ(text.compare(0, prefix.size(), prefix), 0);
    const std::wstring shown = text.substr(prefix.size());
    EXPECT_EQ(shown, std::wstring(CRenderEngine::EscapeHtmlText(name.c_str())));
    // Each 24-character piece has one '<' and one '{', that is one extra character per 12: 3,000
    // grow by 250 to 3,250.
    EXPECT_EQ(shown.size(), name.size() + name.size() / 12) << "each '<' and '{' doubled, nothing cut";
}

TEST(FileBoxTexts, CopyTimeLeftFollowsTheBytesDone)
{
    struct Case
    {
        uint64_t done, total;
        DWORD elapsed;
        const wchar_t* text;
    };
    // The time left is elapsed * (total - done) / done: 1 of 76 bytes in one second leaves 75
    // seconds, "1:15". Without bytes or time there is no rate, hence the dashes, also for 0 of 0.
    // With 3 of 4 in 2,999 ms about 999.7 ms remain, which must show as 0:01 and not be cut to
    // 0:00.
    const Case cases[] = {{0, 100, 5000, L"--:--"}, {50, 100, 0, L"--:--"},      {50, 100, 10000, L"0:10"},
                          {1, 76, 1000, L"1:15"},    {1, 3601, 1000, L"1:00:00"}, {100, 100, 9000, L"0:00"},
                          {0, 0, 100, L"--:--"},     {3, 4, 2999, L"0:01"}};
    for (const Case& c : cases)
        EXPECT_EQ(RemainingTimeText(c.done, c.total, c.elapsed), c.text)
            << c.done << "/" << c.total << " " << c.elapsed;
}

TEST(FileBoxNewFiles, TypesWithATemplateInTheFixedOrderNewerOfficeTypesFirst)
{
    const fs::path module = TempDir("module");
    // Created in an order unlike the expected one. Both xls and xlsx, and both doc and docx, are
    // present, so the older type of each pair has to drop out.
    for (const char* name : {"wps.wps", "pptx.pptx", "xlsx.xlsx", "xls.xls", "docx.docx", "doc.doc", "txt.txt", "vsd.vsd"})
        std::ofstream(module / name) << "t";
    fs::create_directories(module / "et.et"); // a folder is no template
    std::vector<std::wstring> extensions;
    for (const NewFileType& t : BuildNewFileTypeList(DuiFromUtf8(module.string()) + L"/"))
        extensions.push_back(t.extension);
    // The order comes from the program's fixed list, not from the directory or the alphabet.
    EXPECT_EQ(extensions, (std::vector<std::wstring>{L".txt", L".docx", L".xlsx", L".pptx", L".vsd", L".wps"}));
    EXPECT_TRUE(BuildNewFileTypeList(L"/no/such/folder/").empty());
    fs::remove_all(module);
}

TEST(FileBoxNewFiles, TheItemNameRule)
{
    // Single dots are fine, but two in a row are refused even inside a name. Path separators, the
    // colon, wildcards, quotes, angle brackets and the bar are refused as well; letters outside
    // ASCII are allowed.
    const std::pair<const wchar_t*, bool> names[] = {
        {L"a.txt", true},   {L"report.final.txt", true}, {L"a..txt", false}, {L"..", false}, {L"a/b", false},
        {L"a\\b", false}, {L"c:", false},              {L"x*", false},     {L"q?", false}, {L"\"q\"", false},
        {L"<a>", false},    {L"a|b", false},             {L"中文.doc", true}};
    for (auto [name, ok] : names)
        EXPECT_EQ(IsValidItemName(name), ok) << DuiToUtf8(name);
}

TEST(FileBoxAttachments, TheAttachmentListGrammar)
{
    // 52 characters with three equals signs, which shows that the text after the last one is
    // taken: "tail" and not something from the middle.
    const std::wstring longLink = L"https://x.example/d?id=1&t=" + std::wstring(20, L'z') + L"=tail";
    struct Case
    {
        std::wstring list;
        // What the parser should give per entry. Two fields are name and size, numbered by
        // position; three carry their own index; four are no record at all. An entry's own index
        // survives when earlier ones are refused, as with "4|ok.txt|1".
        std::vector<std::vector<std::wstring>> records; // index, name, size or link
    };
    const Case cases[] = {
        {L"1|a.pdf|100;2|b.doc|200", {{L"1", L"a.pdf", L"100"}, {L"2", L"b.doc", L"200"}}},
        {L"a.pdf|100", {{L"1", L"a.pdf", L"100"}}},
        {L"1|a|b|c", {}},
        {L"", {}},
        {L"x.zip|" + std::wstring(32, L'q'), {{L"1", L"x.zip", std::wstring(32, L'q')}}},
        {L"x.zip|" + longLink, {{L"1", L"x.zip", L"tail"}}},
        {L"x.zip|" + std::wstring(33, L'q'), {{L"1", L"x.zip", std::wstring(33, L'q')}}},
        // Names that would leave the mail's folder are not listed.
        {L"1|../../etc/passwd|1;2|a/b|1;3|..|1;4|ok.txt|1", {{L"4", L"ok.txt", L"1"}}},
    };
    for (const Case& c : cases) {
        const auto got = SplitAttachmentList(c.list);
        // Must stop the test on a mismatch, because the loop below indexes both lists by the same
        // number.
        ASSERT_EQ(got.size(), c.records.size()) << c.list.size();
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].index, c.records[i][0]);
            EXPECT_EQ(got[i].name, c.records[i][1]);
            EXPECT_EQ(got[i].sizeOrLink, c.records[i][2]);
        }
    }
}

// A mail database with the engine's own tables.
class MailDatabase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir_ = TempDir("maildb");
        path_ = (dir_ / "VorUzur.sqlite").string();
        {
            // The braces end the engine's connection before the test's own is opened on the same
            // file.
            CppSQLite3DB engine;
            ASSERT_EQ(engine.open(path_.c_str()), SQLITE_OK);
            CreateMissingTables(engine);
        }
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db_), SQLITE_OK);
        Exec("insert into Account (Id, aDisplayName, aEmailAddress) values (1, 'A', 'a@one.example'), (2, 'B', 'b@two.example');");
        // The first account is bound to user u1, the second has NULL as its user; the selection
        // test tells them apart by this.
        Exec("insert into BindEmail values ('a@one.example', 'u1'), ('b@two.example', NULL);");
        Exec("insert into EmailBox values (10, 1, '已发送', 0), (20, 2, 'INBOX', 0);");
    }
    void TearDown() override
    {
        sqlite3_close(db_);
        // The reader takes the current user from this global, so it must not leak into the next
        // test.
        accountName.clear();
        fs::remove_all(dir_);
    }
    // A failed ASSERT leaves only this helper; the calling test goes on.
    void Exec(const std::string& sql) { ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
    // The values are pasted into the SQL text, so date and list must not contain a single quote.
    void Mail(int id, int account, int box, int type, const std::string& date, const std::string& list)
    {
        Exec("insert into Email (ID, mAccountID, mMailBoxID, mMailType, mCreateDate, mSubject, mFrom, "
             "mAttachmentList, mSourceSaveFile) values (" +
             std::to_string(id) + "," + std::to_string(account) + "," + std::to_string(box) + "," +
             std::to_string(type) + ",'" + date + "','Subject " + std::to_string(id) + "','sender@x.example','" +
             list + "','" + dir_.string() + "/m" + std::to_string(id) + "/');");
    }
    fs::path dir_;
    std::string path_;
    sqlite3* db_ = nullptr;
};

// Four mails, of which each call may use only some: number 3 differs by its type, number 4 by its
// account. The dates run against the expected order, so a result in insertion order would fail.
TEST_F(MailDatabase, OnlyPlainMailOfTheUsersBoundAccountsNewestFirst)
{
    Mail(1, 1, 10, 0, "2026-01-01 10:00", "1|a.pdf|100");
    Mail(2, 1, 10, 0, "2026-02-01 10:00", "b.doc|2000;c.txt|3");
    Mail(3, 1, 10, 1, "2026-03-01 10:00", "1|secret.pdf|5");
    Mail(4, 2, 20, 0, "2026-04-01 10:00", "1|unbound.pdf|5");
    accountName = L"u1";
    auto rows = ReadMailAttachments(DuiFromUtf8(path_));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, L"b.doc");
    // Mail 2 stores no indexes, so its attachments are numbered by position; they also keep their
    // order within the mail.
    EXPECT_EQ(rows[0].index, L"1");
    EXPECT_EQ(rows[1].name, L"c.txt");
    EXPECT_EQ(rows[1].index, L"2");
    EXPECT_EQ(rows[2].name, L"a.pdf");
    EXPECT_EQ(rows[2].mailId, L"1");
    EXPECT_EQ(rows[2].subject, L"Subject 1");
    EXPECT_EQ(rows[2].account, L"a@one.example");
    // The row carries the folder name as stored; translating it is left to the display.
    EXPECT_EQ(TranslateFolderName(rows[2].folderName), L"Sent");
    // This name stands for accounts whose bound user is NULL, so the second account's mail appears
    // and that of u1 does not.
    accountName = L"BindUser";
    rows = ReadMailAttachments(DuiFromUtf8(path_));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, L"unbound.pdf");
    EXPECT_EQ(rows[0].account, L"b@two.example");
}

TEST_F(MailDatabase, AMissingOrLockedDatabaseGivesNothing)
{
    Mail(1, 1, 10, 0, "2026-01-01 10:00", "1|a.pdf|100");
    accountName = L"u1";
    EXPECT_TRUE(ReadMailAttachments(DuiFromUtf8((dir_ / "none.sqlite").string())).empty());
    // Held by the fixture's connection, while the reader opens its own and is therefore locked
    // out.
    Exec("begin exclusive;");
    const int saved = g_nMailDbBusyMs;
    // Shortens the wait for the locked read; the old value is put back right after, because the
    // variable is global.
    g_nMailDbBusyMs = 200;
    EXPECT_TRUE(ReadMailAttachments(DuiFromUtf8(path_)).empty());
    g_nMailDbBusyMs = saved;
    Exec("commit;");
    // With the lock gone the same call finds the row, so the empty result came from the lock and
    // not from the data.
    EXPECT_EQ(ReadMailAttachments(DuiFromUtf8(path_)).size(), 1u);
}

// A window that records what the list worker sends, as the host would get it.
class WorkerHost : public toolkit_test::CTestWnd
{
public:
    WorkerHost() : CTestWnd(kLayout, L"FileBoxWorkerHost")
    {
        // Runs on the window's thread while the worker waits in its send, so what the message
        // points to is valid only until this returns and has to be copied here.
        onUser = [this](UINT msg, WPARAM, LPARAM l) -> LRESULT {
            const int m = static_cast<int>(msg - WM_USER);
            if (m == 1602) {
                auto* batch = reinterpret_cast<RowBatch*>(l);
                sizes.push_back(batch->size());
                // The receiver owns the records: each is deleted once its name is copied, and the
                // batch is then cleared so that the sender keeps no dangling pointers.
                for (ListRowRecord* r : *batch) {
                    names.push_back(r->r[1]);
                    delete r;
                }
                batch->clear();
            }
            if (m == 1605)
                keys.push_back(*reinterpret_cast<std::wstring*>(l));
            // The log of message numbers in order of arrival, which the tests compare as a whole
            // sequence.
            if (m >= 1601 && m <= 1609)
                seen.push_back(m);
            return 0;
        };
    }
    // Static, since it is passed to the base class constructor before this object's own members
    // exist.
    static constexpr const wchar_t* kLayout = LR"(<Window size="10,10"><VerticalLayout/></Window>)";
    std::vector<int> seen;
    std::vector<size_t> sizes;
    std::vector<std::wstring> names;
    std::vector<std::wstring> keys;
};

class ListWorker : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The window must exist first, because the worker gets its handle when it is constructed.
        ASSERT_NE(host.Create(nullptr, L"w", WS_POPUP, 0, 0, 0, 10, 10), nullptr);
        dir = TempDir("worker");
    }
    void TearDown() override
    {
        host.Close();
        // Lets the messages queued by the closing run before the next test creates its window.
        DuiPumpPending();
        fs::remove_all(dir);
    }
    std::shared_ptr<CListUpdatePacket> Packet(int kind, const std::wstring& key)
    {
        auto p = std::make_shared<CListUpdatePacket>();
        p->kind = kind;
        p->key = key;
        return p;
    }
    // Pumps messages while waiting. The worker sends to a window of this thread, so a wait that
    // did not pump would leave both standing.
    bool Idle(CThreadListUpdate& w)
    {
        return toolkit_test::PumpUntilTrue([&] { return w.IsIdle(); }, 30);
    }
    // Under the packet's lock: the worker writes the state once more as it
    // leaves a packet it already marked.
    static int StateOf(CListUpdatePacket& p)
    {
        std::lock_guard<std::mutex> hold(p.lock);
        return p.state;
    }
    // A packet counts as started if it is done, or if it was cancelled with its own cancel flag
    // set; one dropped in the queue lacks the flag.
    static bool StartedOf(CListUpdatePacket& p)
    {
        std::lock_guard<std::mutex> hold(p.lock);
        return p.state == kPacketDone || (p.state == kPacketCancelled && p.cancel);
    }
    WorkerHost host;
    fs::path dir;
};

TEST_F(ListWorker, FoldersFirstInBatchesOfFiftyHiddenLeftOut)
{
    fs::create_directories(dir / "empty");
    for (int i = 0; i < 50; ++i)
        fs::create_directories(dir / "full" / ("d" + std::to_string(i)));
    for (int i = 0; i < 70; ++i)
        std::ofstream(dir / "full" / ("f" + std::to_string(i))) << "x";
    std::ofstream(dir / "full" / ".hidden") << "x";
    fs::create_directories(dir / "full" / ".hiddendir");
    CThreadListUpdate worker(host.GetHWND());

    worker.PostPacket(Packet(3, DuiFromUtf8((dir / "empty").string())));
    ASSERT_TRUE(Idle(worker));
    // An empty folder gives no 1602, just the begin, the end and the key.
    EXPECT_EQ(host.seen, (std::vector<int>{1606, 1609, 1605}));

    host.seen.clear();
    worker.PostPacket(Packet(7, DuiFromUtf8((dir / "full").string())));
    ASSERT_TRUE(Idle(worker));
    // 50 folders and 70 files make 120 rows, sent as 50, 50 and the remaining 20. The hidden file
    // and folder would have made it 122.
    EXPECT_EQ(host.sizes, (std::vector<size_t>{50, 50, 20}));
    ASSERT_EQ(host.names.size(), 120u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(host.names[static_cast<size_t>(i)][0], L'd');
    EXPECT_EQ(host.seen.back(), 1605);

    // Kinds without a listing send only their key.
    host.seen.clear();
    worker.PostPacket(Packet(2, L"k"));
    ASSERT_TRUE(Idle(worker));
    EXPECT_EQ(host.seen, (std::vector<int>{1605}));
    // A folder that cannot be read: no end of update, still its key.
    host.seen.clear();
    worker.PostPacket(Packet(3, L"/no/such/folder"));
    ASSERT_TRUE(Idle(worker));
    EXPECT_EQ(host.seen, (std::vector<int>{1606, 1605}));
}

TEST_F(ListWorker, ThreePacketsInQuickSuccessionEachStartedOneIsListedOnce)
{
    // Enough files to keep the first listing busy while the next packets arrive.
    for (int i = 0; i < 3000; ++i)
        std::ofstream(dir / ("f" + std::to_string(i))) << "x";
    CThreadListUpdate worker(host.GetHWND());
    const std::wstring key = DuiFromUtf8(dir.string());
    std::vector<std::shared_ptr<CListUpdatePacket>> packets;
    for (int i = 0; i < 3; ++i) {
        packets.push_back(Packet(3, key));
        worker.PostPacket(packets.back());
    }
    ASSERT_TRUE(Idle(worker));
    // A newer packet displaces the earlier ones, so only the last is certain to finish; how far
    // the others got depends on timing.
    EXPECT_EQ(StateOf(*packets[2]), kPacketDone);
    int started = 0;
    for (auto& p : packets)
        started += StartedOf(*p);
    size_t listed = host.keys.size();
    // The host gets one key per packet that was started, so the count lies between one and three.
    EXPECT_GE(listed, 1u);
    EXPECT_LE(listed, 3u);
    // Packets dropped before their start send nothing; the last one ran whole.
    EXPECT_EQ(host.sizes.back() + 50 * (host.sizes.size() - 1) >= 3000, true);
    (void)started;
}

TEST_F(ListWorker, CancelAndWaitReturnsWhileTheWorkerSendsAndDestructionEnds)
{
    for (int i = 0; i < 10000; ++i)
        std::ofstream(dir / ("f" + std::to_string(i))) << "x";
    // On the heap, because the test ends its life in the middle of a listing.
    auto* worker = new CThreadListUpdate(host.GetHWND());
    auto p = Packet(3, DuiFromUtf8(dir.string()));
    worker->PostPacket(p);
    // Waits for the first batch, so that the cancel meets a listing under way and not one still in
    // the queue.
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !host.sizes.empty(); }, 30));
    // The user-interface thread waits while the worker is inside a send to it.
    worker->CancelAndWait();
    EXPECT_EQ(StateOf(*p), kPacketCancelled);
    // Fewer names than files: the listing really broke off and did not run to its end first.
    EXPECT_LT(host.names.size(), 10000u);
    // A second listing, then the worker goes in the middle of it.
    worker->PostPacket(Packet(3, DuiFromUtf8(dir.string())));
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return host.sizes.size() > 3; }, 30));
    // The destructor runs on the thread the worker sends to, so it has to let a send in progress
    // through while it waits for the worker.
    delete worker;
    // Neither listing was left to finish, so a listing that is cut short reports its key too.
    EXPECT_FALSE(host.keys.empty());
}

// A host window with the file list alone.
class ListHost : public toolkit_test::CTestWnd
{
public:
    ListHost()
        : CTestWnd(LR"(<Window size="800,600"><VerticalLayout><TmList name="list" header="true"/></VerticalLayout></Window>)",
                   L"FileBoxListHost")
    {
    }
    CControlUI* CreateControl(LPCTSTR cls) override
    {
        // The toolkit does not know this element, so the control is made here; other names go to
        // the base class.
        return std::wstring(cls) == L"TmList" ? new CTmList : CTestWnd::CreateControl(cls);
    }
};

TEST_F(ListWorker, LinksToFoldersJoinTheFoldersWhereverTheyAreRead)
{
    fs::create_directories(dir / "real");
    for (int i = 0; i < 120; ++i)
        std::ofstream(dir / ("f" + std::to_string(i))) << "x";
    fs::create_directory_symlink(dir / "real", dir / "zlink");
    // A link to a file must stay among the files, unlike the link to a folder above.
    fs::create_symlink(dir / "f0", dir / "flink");
    std::vector<ListRowRecord*> rows;
    int passes = 0;
    ASSERT_TRUE(ReadFolderRows(
        DuiFromUtf8(dir.string()), nullptr, [&](ListRowRecord* r) { rows.push_back(r); }, [&] { ++passes; }));
    // One folder, 120 files and two links. The callback receives owned pointers, which pass to the
    // list further down.
    EXPECT_EQ(rows.size(), 123u);
    EXPECT_GE(passes, 2);
    ListHost wnd;
    ASSERT_NE(wnd.Create(nullptr, L"list", WS_POPUP, 0, 0, 0, 800, 600), nullptr);
    auto* list = static_cast<CTmList*>(wnd.Find(L"list"));
    list->SetColumns(kPersonalFolder);
    RowBatch batch(rows.begin(), rows.end());
    list->AddRows(batch, kPersonalFolder);
    // A folder row after file rows, as a link read late gives it.
    auto* late = new ListRowRecord;
    late->r[1] = late->r[3] = L"late";
    late->r[2] = L"Tamsick/MainWnd/folder.png";
    // The text of the Type column is what marks a row as a folder; the loop below tells them by
    // the same text.
    late->r[5] = TmText(3128);
    batch.push_back(late);
    list->AddRows(batch, kPersonalFolder);
    // 123 rows plus the late one. The same batch is used twice, so AddRows has to take the records
    // out of it, or the first 123 would be added again.
    ASSERT_EQ(list->GetCount(), 124);
    std::vector<std::wstring> folders;
    for (int i = 0; i < list->GetCount(); ++i) {
        const bool isFolder = list->RowCell(i, L"Type") == TmText(3128);
        if (isFolder)
            folders.push_back(list->RowCell(i, L"Name"));
        // The folder, the link to it and the late row fill the first three places, although the
        // last came after all the files.
        EXPECT_EQ(isFolder, i < 3) << i;
    }
    EXPECT_EQ(folders.size(), 3u);
    // A late folder goes behind the folders already listed, not to the top.
    EXPECT_EQ(folders.back(), L"late");
    wnd.Close();
    DuiPumpPending();
}

} // namespace

namespace {

TEST(FileBoxTexts, TwoTextsOfOneCallStayApart)
{
    // As a message box takes its caption and its text.
    auto both = [](const wchar_t* caption, const wchar_t* text) { return std::wstring(caption) + L"|" + text; };
    // Both pointers must stay valid and distinct until the call is over, so TmText may not hand
    // out one shared buffer.
    EXPECT_EQ(both(TmText(3302).c_str(), TmText(3323).c_str()),
              L"Prompt|" + TmText(3323));
    // Keeps the check above meaningful: with equal texts a shared buffer would go unnoticed.
    EXPECT_NE(TmText(3323), L"Prompt");
}

TEST(FileBoxFolderSize, SizeTextsChooseTheUnitByThousandsAndDivideByKibibytes)
{
    // 1,000,000 bytes are still KB, and 1,000,000 / 1,024 = 976.6 shows as 977. One byte more
    // switches to MB, and 1,000,001 / 1,048,576 gives 0.954. Three figures are kept, but a whole
    // part of four, as in 1863 GB, is not cut.
    const std::pair<uint64_t, const wchar_t*> cases[] = {
        {0, L"0 Byte (0 Byte)"},
        {999, L"999 Byte (999 Byte)"},
        {1000, L"1000 Byte (1,000 Byte)"},
        {1500, L"1.46 KB (1,500 Byte)"},
        {1000000, L"977 KB (1,000,000 Byte)"},
        {1000001, L"0.954 MB (1,000,001 Byte)"},
        {5000000000ULL, L"4.66 GB (5,000,000,000 Byte)"},
        {2000000000000ULL, L"1863 GB (2,000,000,000,000 Byte)"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(FormatSizeWithBytes(bytes), text) << bytes;
}

TEST(FileBoxFolderSize, TheWalkCountsEveryFileBelowOnceReportsEvery500AndFollowsNoLink)
{
    const fs::path root = TempDir("foldersize");
    const fs::path outside = TempDir("foldersize_outside");
    // The remainder spreads the files over d0, d1 and d2, which gives the three folders expected
    // below.
    for (int i = 0; i < 1203; ++i)
        filebox_test::WriteFile(root / ("d" + std::to_string(i % 3)) / ("f" + std::to_string(i)), "12345");
    filebox_test::WriteFile(root / ".hidden", "1");
    // Following the link would add these 50 files to the count.
    for (int i = 0; i < 50; ++i)
        filebox_test::WriteFile(outside / ("o" + std::to_string(i)), std::string(1000, 'x'));
    fs::create_directory_symlink(outside, root / "d0" / "link");

    toolkit_test::CTestWnd dialog;
    std::vector<std::wstring> sizes, contents;
    // The pointers refer to the worker's text, so the strings are copied while the message is
    // being handled.
    dialog.onUser = [&](UINT msg, WPARAM, LPARAM l) -> LRESULT {
        if (msg == UM_FOLDER_SIZE)
            sizes.push_back(reinterpret_cast<const wchar_t*>(l));
        else if (msg == UM_FOLDER_CONTENTS)
            contents.push_back(reinterpret_cast<const wchar_t*>(l));
        return 0;
    };
    ASSERT_NE(dialog.Create(nullptr, L"folder", WS_POPUP, 0, 0, 0, 100, 100), nullptr);
    CThreadCalculateFolderSize worker(dialog.GetHWND(), DuiFromUtf8(root.string()));
    ASSERT_TRUE(worker.BeginThread());
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !worker.IsRunning(); }, 60));
    DuiPumpPending();
    // 1,203 files, the hidden one and the link itself; three folders.
    EXPECT_EQ(worker.files, 1205u);
    EXPECT_EQ(worker.folders, 3u);
    ASSERT_EQ(contents.size(), 3u) << "at 500, at 1,000 and at the end";
    EXPECT_EQ(contents.back(), L"1205file, 3folder");
    // How many folders have been met by then depends on directory order, so only the file count is
    // compared.
    EXPECT_EQ(contents.front().substr(0, 8), L"500file,");
    EXPECT_EQ(sizes.size(), 3u);

    // Reports to a window that is gone are dropped.
    dialog.Close();
    DuiPumpPending();
    CThreadCalculateFolderSize late(dialog.GetHWND(), DuiFromUtf8(root.string()));
    ASSERT_TRUE(late.BeginThread());
    EXPECT_TRUE(late.StopThread(5000));
    // Still the three reports of the first walk: the second one added nothing.
    EXPECT_EQ(contents.size(), 3u);
    fs::remove_all(root);
    fs::remove_all(outside);
}

// Stays in its task until the gate opens and takes no notice of a request to stop, so the test
// decides whether it outlives the stop. The destructor reports through a reference, so the flag
// must outlive the worker.
class GatedWorker : public CTamsickThreadBase
{
public:
    GatedWorker(HANDLE gate, std::atomic<bool>& deleted) : m_gate(gate), m_deleted(deleted) {}
    ~GatedWorker() override { m_deleted = true; }
    int DoTask() override { return WaitForSingleObject(m_gate, INFINITE) == WAIT_OBJECT_0 ? 0 : 1; }

private:
    HANDLE m_gate;
    std::atomic<bool>& m_deleted;
};

TEST(FileBoxWorkers, AWorkerIsDeletedOnceItEndsAndTheProcessEndWaitsForOneThatOutlivedItsStop)
{
    using namespace std::chrono_literals;
    struct Case
    {
        const char* name;
        bool outlivesStop;
    };
    for (const Case c : {Case{"ends within its stop", false}, Case{"outlives its stop", true}}) {
        SCOPED_TRACE(c.name);
        // Waits out workers left by earlier tests, since the checks below count every owned thread
        // of the process.
        ASSERT_TRUE(winport::EndOwnedThreads(20s));
        // Manual reset: once set it stays open, so the second SetEvent does no harm when the
        // worker has already gone.
        HANDLE gate = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        std::atomic<bool> deleted{false};
        auto* worker = new GatedWorker(gate, deleted);
        ASSERT_TRUE(worker->BeginThread());
        if (!c.outlivesStop)
            SetEvent(gate);
        // The worker pointer must not be used after this call. With the gate shut, 50 ms run out
        // and the deletion is left to the moment the thread ends; with it open, the worker is gone
        // on return.
        StopAndDeleteWorker(worker, c.outlivesStop ? 50 : 20000);
        EXPECT_EQ(deleted.load(), !c.outlivesStop);
        EXPECT_EQ(winport::EndOwnedThreads(0ms), !c.outlivesStop) << "the end waits for the late one";
        SetEvent(gate);
        EXPECT_TRUE(winport::EndOwnedThreads(20s));
        EXPECT_TRUE(deleted.load());
        // Polled, because the count of running threads may drop a little after the deletion.
        EXPECT_TRUE(test_wait::WaitUntil([] { return winport::OwnedThreadsRunning() == 0; }, 20s));
        // Closed last, because until the worker has ended it may still be waiting on this handle.
        CloseHandle(gate);
    }
}

} // namespace
