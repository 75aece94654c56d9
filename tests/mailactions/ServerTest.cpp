// The mail actions against the test Dovecot: the starters take the rows out
// of the list, the worker acts on the server, and the next fill of each
// folder equals what the server holds.
#include "client/center/ControlCenterAccess.h"
#include "client/engine/center/ControlCenter.h"
#include "client/engine/maildb/EmailDatabase.h"
#include "client/ui/frame/UIText.h"
#include "client/ui/mailview/EmailWnd.h"
#include "client/ui/mailview/MailAction.h"
#include "client/ui/mailview/MailBoxTree.h"
#include "client/ui/mailview/MailList.h"
#include "common/CppSQLite3.h"
#include "common/StringConversion.h"
#include "common/VolumeLetter.h"
#include "mailview/FolderRows.h"
#include "mailview/MailViewTestWindow.h"
#include "tests/engine/protocol/MailServers.h"
#include "tests/engine/protocol/SecondClient.h"
#include "WaitUntil.h"
#include "platform/win/Module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace DuiLib;
namespace fs = std::filesystem;

namespace {

// The account on the test server that every test of this fixture signs in with. It outlives a
// single test, so folder names carry a per-process prefix and TearDown deletes what was made.
const std::string kUser = "victor@example.test";

// Handed to the engine as the callback's context and waited on by Receive. The flag is read and
// written only under the lock.
struct ReceiveDone
{
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
};

// Other result codes also wake the waiter but leave done unset, so Receive goes on waiting until
// the account as a whole has ended.
void OnReceive(MailTaskResult result, void* context)
{
    auto* d = static_cast<ReceiveDone*>(context);
    std::lock_guard<std::mutex> hold(d->lock);
    if (result.code == kTaskAccountDone)
        d->done = true;
    d->cv.notify_all();
}

// One message per call, each with its own id and body.
std::string Message(const std::string& subject, int i)
{
    // The text depends only on the subject, the process id and i, so a test can build the same
    // message again later and compare it byte for byte.
    const std::string n = std::to_string(getpid()) + "." + std::to_string(i);
    return "From: Sender <s@example.test>\r\nTo: " + kUser + "\r\nSubject: " + subject +
           "\r\nDate: Tue, 1 Jul 2014 09:05:03 +0800\r\nMessage-Id: <act" + n +
           "@example.test>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nBody " + n +
           "\r\n";
}

// Binary mode keeps the CRLF line ends for exact comparison. A file that cannot be opened reads as
// an empty string, which fails a comparison with real content.
std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Puts a real engine with its own database between a mail list window and the test server. A
// second IMAP connection looks at the server independently of the engine, so a check there does
// not rest on what the engine believes.
class MailActionsServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadServers(servers));
        // One volume for the process: the engine keeps the cache folder it first saw.
        vol = fs::temp_directory_path() / ("mailactions_server_" + std::to_string(getpid()));
        // The counter gives each test a fresh database folder inside the shared volume, so
        // accounts and mails stored by one test are not seen by the next.
        dir = vol / std::to_string(++s_run);
        fs::create_directories(vol / "vol");
        fs::create_directories(dir);
        g_wstrVolumeLetter = Utf8ToWide((vol / "vol").string()) + L"/";
        g_strVolumeLetter = (vol / "vol").string() + "/";
        MailAccountInfo account = servers.Account(kUser, true, false);
        address = account.aEmailAddress;
        const std::string dbPath = (dir / "VorUzur.sqlite").string();
        {
            // The block closes this database object before the engine is built on the same file.
            // The account has to be in there first, because Init comes right after.
            CEmailDatabase db(dbPath);
            ASSERT_TRUE(db.InsertAccount(account, ""));
        }
        center = std::make_unique<CControlCenter>(dbPath);
        center->Init();
        // The view and the workers reach the engine through this global, so it is set before the
        // first command and cleared in TearDown before the engine goes.
        SetControlCenter(center.get());
        second = std::make_unique<SecondClient>(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), kUser,
                                                servers.Password(kUser));
        // The process id keeps runs that share the server account apart. Tests of one run may
        // reuse names such as "In" because TearDown deletes the folders.
        prefix = "A" + std::to_string(getpid()) + "_";
        g_pEmailWnd = &panel;
        lw = new mailview_test::CControlsWnd(mailview_test::kMailListLayout, L"ListWnd",
                                             {{L"MailList", [] { return new CMailList; }}});
        ASSERT_NE(lw->Create(nullptr, L"list", WS_POPUP, 0, 0, 0, 700, 420), nullptr);
        lw->ShowWindow(true);
        list = lw->Get<CMailList>(L"maillist");
        panel.m_pMailList = list;
        DuiPumpPending();
        // Every started worker runs on a thread the test joins.
        SetMailActionHook([this](MailActionRecord* r) {
            // Holding works once: the flag resets itself and the record is parked instead of run,
            // so a test can change things between the start of a command and its work. The test
            // then has to run heldRecord through MailActionThreadProc itself.
            if (holdNext) {
                holdNext = false;
                heldRecord = r;
                return true;
            }
            workers.emplace_back(MailActionThreadProc, r);
            return true;
        });
    }
    void TearDown() override
    {
        // Workers use the engine and the view, so they end before either is taken apart. A
        // std::thread still joinable at its destruction would also terminate the process.
        JoinWorkers();
        SetMailActionHook(nullptr);
        // The view's own SetManager keeps its manager; the window goes first here.
        panel.CControlUI::SetManager(nullptr, nullptr, false);
        panel.m_pMailList = nullptr;
        {
            // The envelope vector is global and outlives the fixture, so rows left here would show
            // up in the next test.
            std::lock_guard<std::recursive_mutex> hold(panel.m_csMailList);
            g_EmailEnvelopVector.clear();
        }
        // TearDown also runs after a failed assertion in SetUp, so the window and the engine may
        // not exist yet.
        if (lw) {
            lw->Close();
            // Messages that the close has queued are handled while the window object still exists;
            // only then is it deleted.
            DuiPumpPending();
            delete lw;
        }
        g_pEmailWnd = nullptr;
        // A fresh connection: the server drops one whose selected folder was deleted.
        try {
            SecondClient cleaner(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), kUser, servers.Password(kUser));
            // Some tests delete a folder themselves, hence the question before each delete.
            for (const std::string& f : made)
                if (cleaner.FolderExists(f))
                    cleaner.DeleteFolder(f);
        } catch (const std::exception& e) {
            // A server error is reported as a failure but not passed on, so the engine is still
            // stopped and the folder still removed below.
            ADD_FAILURE() << e.what();
        }
        // The global is cleared first so that nothing finds the engine through it while it quits
        // and is destroyed.
        SetControlCenter(nullptr);
        if (center)
            center->Quit();
        center.reset();
        fs::remove_all(dir);
    }

    // Waits for the workers started so far. The vector is emptied because a thread can be joined
    // only once, and both the tests and TearDown call this.
    void JoinWorkers()
    {
        for (std::thread& t : workers)
            t.join();
        workers.clear();
    }

    // Creates a folder on the server through the second connection and fills it in the order
    // given. It returns the prefixed name, which is what the other helpers expect. The engine is
    // not told; that takes a Receive.
    std::string Folder(const std::string& name, const std::vector<std::string>& subjects)
    {
        const std::string f = prefix + name;
        second->CreateFolder(f);
        made.push_back(f);
        for (const std::string& s : subjects) {
            // The map is keyed by subject, so with equal subjects only the last message stays: for
            // three mails "S" it holds the third. The serial keeps the messages themselves
            // distinct.
            raws[s] = Message(s, ++serial);
            second->Append(f, raws[s]);
        }
        return f;
    }

    // Lets the engine fetch one folder, then waits twice: for the end of the receive, and for at
    // least cachedBodies mails to have their source saved. With the default of 0 the second wait
    // is met at once.
    void Receive(const std::string& folder, size_t cachedBodies = 0)
    {
        // A list element keeps its address when more are added, so the pointer given to the engine
        // stays valid for the whole test, even for a late callback.
        ReceiveDone& done = receives.emplace_back();
        ASSERT_TRUE(center->RecvEmail(address, &OnReceive, &done, Utf8ToWide(folder), 0));
        {
            std::unique_lock<std::mutex> hold(done.lock);
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            // The callback can come while the engine still counts as busy, and the end of that
            // state need not signal the condition. The timed wait therefore looks again every 100
            // ms.
            while (!(done.done && !center->IsRecvBusy()) && std::chrono::steady_clock::now() < end)
                done.cv.wait_for(hold, std::chrono::milliseconds(100));
            ASSERT_TRUE(done.done);
        }
        ASSERT_TRUE(test_wait::WaitUntil(
            [&] {
                // A new list per round, so the count reflects the engine's present state and not
                // mails gathered in earlier rounds.
                std::list<MailEnvelope> mails;
                center->GetEmailList(address, Utf8ToWide(folder), mails);
                return std::count_if(mails.begin(), mails.end(), [](const MailEnvelope& m) {
                           return !m.mSourceSaveFile.empty();
                       }) >= static_cast<long>(cachedBodies);
            },
            std::chrono::minutes(1), {}, std::chrono::milliseconds(100)))
            << "bodies not cached in " << folder;
    }

    // Shows the folder as the view's next fill does.
    void Show(const std::string& folder)
    {
        {
            // Both globals change together under their lock, which is released before the view
            // starts to fill.
            std::lock_guard<std::mutex> lock(g_CurrentAccountNameLock);
            g_CurrentAccountName = address;
            g_SelectedFolderName = Utf8ToWide(folder);
        }
        panel.ShowFolderMails(Utf8ToWide(folder));
        ASSERT_TRUE(mailview_test::WaitForFolderRows(panel));
    }
    // A multiset, because subjects may repeat and the order of rows is of no interest; a mail
    // listed twice still shows as a difference.
    std::multiset<std::string> Shown()
    {
        std::lock_guard<std::recursive_mutex> hold(panel.m_csMailList);
        std::multiset<std::string> out;
        for (const MailEnvelope& m : MailRowEnvelopes(g_EmailEnvelopVector))
            out.insert(WideToUtf8(m.mSubject));
        return out;
    }
    std::multiset<std::string> OnServer(const std::string& folder)
    {
        const auto v = second->Subjects(folder);
        return {v.begin(), v.end()};
    }
    // Selects the rows showing these subjects.
    void SelectSubjects(const std::set<std::string>& subjects)
    {
        list->ClearSelection();
        std::lock_guard<std::recursive_mutex> hold(panel.m_csMailList);
        for (int r = 0; r < static_cast<int>(g_EmailEnvelopVector.size()); ++r)
            if (subjects.count(WideToUtf8(g_EmailEnvelopVector[EnvelopeIndexOfRow(r)].SubjectText())))
                list->AddToSelection(r);
    }
    // Pairs the two answers by position, which holds only while the folder does not change between
    // the two calls. Equal subjects give the first uid, and a missing one gives an empty string.
    std::string Uid(const std::string& folder, const std::string& subject)
    {
        const auto uids = second->Uids(folder);
        const auto subjects = second->Subjects(folder);
        for (size_t i = 0; i < subjects.size(); ++i)
            if (subjects[i] == subject)
                return uids[i];
        return "";
    }

    MailServers servers;
    // Kept until the end of the fixture, since the engine holds pointers to the elements.
    std::list<ReceiveDone> receives;
    fs::path vol, dir;
    static int s_run;
    std::wstring address;
    std::unique_ptr<CControlCenter> center;
    std::unique_ptr<SecondClient> second;
    std::string prefix;
    std::vector<std::string> made;
    // The exact text last appended under each subject, for byte comparison.
    std::map<std::string, std::string> raws;
    int serial = 0;
    CEmailWnd panel;
    // Owned by the fixture and deleted in TearDown; list points to a control inside it and is not
    // deleted separately.
    mailview_test::CControlsWnd* lw = nullptr;
    CMailList* list = nullptr;
    std::vector<std::thread> workers;
    bool holdNext = false;
    MailActionRecord* heldRecord = nullptr;
};

int MailActionsServer::s_run = 0;

// Removes the volume after the last test. The single tests remove only their own folder, as the
// volume has to last as long as the process. The path must be built the same way as in SetUp.
struct VolumeCleanup : ::testing::Environment
{
    void TearDown() override
    {
        fs::remove_all(fs::temp_directory_path() / ("mailactions_server_" + std::to_string(getpid())));
    }
};
// Registered during static initialization, before the tests run. GoogleTest takes ownership of the
// object, so it is not deleted here.
const auto* s_cleanup = ::testing::AddGlobalTestEnvironment(new VolumeCleanup);

TEST_F(MailActionsServer, CommandsLandOnTheServerAndTheNextFillShowsThem)
{
    const std::string in = Folder("In", {"m0", "m1", "m2", "m3", "m4", "m5"});
    const std::string trash = Folder("Trash", {});
    const std::string junk = Folder("Junk", {"j0", "j1"});
    const std::string other = Folder("Other", {});
    for (const std::string& f : {in, trash, junk, other})
        Receive(f);
    const std::wstring wTrash = Utf8ToWide(trash), wOther = Utf8ToWide(other);
    using Set = std::multiset<std::string>;

    // One command and the state expected after it. The target is empty for commands that need
    // none, and takeOut says whether the rows should leave the list at the start.
    struct Step
    {
        std::string shown;
        std::set<std::string> selected;
        std::wstring command;
        std::wstring target;
        bool takeOut;
        std::map<std::string, Set> after; // folder to subjects on the server
    };
    // The steps build on each other and cannot be reordered: m1 goes to Trash and is then deleted
    // there, m3 to m5 gather in Other, m3 and m4 move on to Trash. At the end In holds m0 and
    // Trash holds m3 and m4, which the checks after the loop use.
    const std::vector<Step> steps = {
        {in, {"m1"}, L"menu_Delete", wTrash, true, {{in, {"m0", "m2", "m3", "m4", "m5"}}, {trash, {"m1"}}}},
        // In the deleted-items folder itself the delete is for good.
        {trash, {"m1"}, L"menu_Delete", wTrash, true, {{trash, {}}}},
        {in, {"m2"}, L"menu_Final_Delete", L"", true, {{in, {"m0", "m3", "m4", "m5"}}, {trash, {}}}},
        {in, {"m3"}, wOther + kMoveToMarker, wOther, true, {{in, {"m0", "m4", "m5"}}, {other, {"m3"}}}},
        {in, {"m4", "m5"}, wOther + kMoveToManyMarker, wOther, true, {{in, {"m0"}}, {other, {"m3", "m4", "m5"}}}},
        {other, {"m3", "m4"}, L"menu1_Delete1", wTrash, true, {{other, {"m5"}}, {trash, {"m3", "m4"}}}},
        {other, {"m5"}, L"menu1_Final_Delete1", L"", true, {{other, {}}}},
        // No deleted-items folder: nothing happens and the row comes back.
        {in, {"m0"}, L"menu1_Delete1", L"", true, {{in, {"m0"}}}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(WideToUtf8(s.command) + " in " + s.shown);
        // Earlier steps have changed the server, so the folder is fetched again before its rows
        // are selected.
        Receive(s.shown);
        Show(s.shown);
        SelectSubjects(s.selected);
        const size_t before = Shown().size();
        // For the move of m4 and m5 the list has three rows before and must have 3 - 2 = 1 right
        // after the start. The subjects here are unique, so the size of the set equals the number
        // of selected rows.
        ASSERT_TRUE(panel.StartSelectionAction(s.command, s.target, s.takeOut));
        // The rows left at once, before the worker is done.
        EXPECT_EQ(Shown().size(), before - (s.takeOut ? s.selected.size() : 0));
        JoinWorkers();
        for (const auto& [folder, subjects] : s.after) {
            EXPECT_EQ(OnServer(folder), subjects) << folder;
            // The list is filled again without a Receive by the test, so a moved mail must show up
            // in its new folder and vanish from the old one through the action itself.
            Show(folder);
            EXPECT_EQ(Shown(), subjects) << folder;
        }
    }

    // Marking several read, then one unread.
    Show(trash);
    SelectSubjects({"m3", "m4"});
    // Marking keeps the rows in place, so takeOut is false; the result is read from the flags on
    // the server.
    ASSERT_TRUE(panel.StartSelectionAction(L"submenu1_Seen1", L"", false));
    JoinWorkers();
    for (const char* s : {"m3", "m4"})
        EXPECT_TRUE(second->Flags(trash, Uid(trash, s)) & vmime::net::message::FLAG_SEEN) << s;
    SelectSubjects({"m4"});
    ASSERT_TRUE(panel.StartSelectionAction(L"submenu_UnSeen", L"", false));
    JoinWorkers();
    EXPECT_FALSE(second->Flags(trash, Uid(trash, "m4")) & vmime::net::message::FLAG_SEEN);
    // m3 must still be read: the unread command may touch only the selected mail.
    EXPECT_TRUE(second->Flags(trash, Uid(trash, "m3")) & vmime::net::message::FLAG_SEEN);

    // Emptying the deleted-items and junk folders, and deleting a folder.
    for (const auto& [folder, command] : {std::pair{trash, L"menu_Delete_Delete"}, std::pair{junk, L"menu_Delete_Junk"}}) {
        // Neither folder is empty at this point: Trash holds m3 and m4, Junk holds j0 and j1. The
        // list must be empty before the worker is joined, the server only after it.
        Show(folder);
        panel.ClearShownMails(command);
        EXPECT_TRUE(Shown().empty());
        JoinWorkers();
        EXPECT_TRUE(OnServer(folder).empty()) << folder;
    }
    Show(in);
    // The folder still holds m0, so this also covers deleting a folder that is not empty.
    panel.ClearShownMails(L"menu_Delete_Folder");
    JoinWorkers();
    second = std::make_unique<SecondClient>(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), kUser,
                                            servers.Password(kUser));
    EXPECT_FALSE(second->FolderExists(in));
}

// The worker has to act on what its record says, not on the folder shown when it runs. The same
// delete inside the deleted-items folder is final, so a worker that looked at the current view
// would lose the mail instead of moving it.
TEST_F(MailActionsServer, ADeleteHeldWhileTheViewSwitchesToDeletedStillMoves)
{
    const std::string in = Folder("In", {"keep me"});
    const std::string trash = Folder("Trash", {});
    Receive(in);
    Receive(trash);
    Show(in);
    SelectSubjects({"keep me"});
    holdNext = true;
    ASSERT_TRUE(panel.StartSelectionAction(L"menu1_Delete1", Utf8ToWide(trash), true));
    ASSERT_NE(heldRecord, nullptr);
    // The user opens the deleted-items folder before the worker gets to run.
    Show(trash);
    // Runs on the test's own thread, so the work is over when the call returns and there is
    // nothing to join.
    MailActionThreadProc(heldRecord);
    EXPECT_TRUE(OnServer(in).empty());
    EXPECT_EQ(OnServer(trash), std::multiset<std::string>{"keep me"});
}

// Covers a list filled between the start of a move and the move on the server. The row taken out
// at the start comes back with that fill, so the worker's end has to take it out a second time.
TEST_F(MailActionsServer, AMoveWhoseFolderIsFilledAgainBeforeTheServerMovedLeavesTheListAfterIt)
{
    using Set = std::multiset<std::string>;
    const std::string in = Folder("In", {"stays", "moves"});
    const std::string other = Folder("Other", {});
    Receive(in);
    Receive(other);
    // The worker's end reaches the view through its window.
    panel.SetManager(&lw->PM(), nullptr, false);
    Show(in);
    SelectSubjects({"moves"});
    holdNext = true;
    ASSERT_TRUE(panel.StartSelectionAction(Utf8ToWide(other) + kMoveToMarker, Utf8ToWide(other), true));
    ASSERT_NE(heldRecord, nullptr);
    EXPECT_EQ(Shown(), Set{"stays"});
    // A receive ends and fills the list before the worker reached the server.
    Show(in);
    // The mail is back because the server has not moved it yet. Without this check the last one
    // could pass with the row never having returned.
    EXPECT_EQ(Shown(), (Set{"moves", "stays"}));
    MailActionThreadProc(heldRecord);
    EXPECT_EQ(OnServer(other), Set{"moves"});
    // The removal comes through the window's message queue, which is served on this thread, so the
    // test has to pump until it arrives.
    EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] { return Shown() == Set{"stays"}; }))
        << "the moved mail is still listed";
}

// A folder whose delete the server did not take stays there, and the view
// says why in the program's words.
TEST_F(MailActionsServer, AFolderDeleteThatFailsSaysWhy)
{
    const std::string far = Folder("Far", {"stays"});
    Receive(far);
    panel.SetManager(&lw->PM(), nullptr, false);
    Show(far);
    // The server goes out of reach: nothing listens on the account's port.
    {
        // The account pointer leads into the engine's model and is used only while the model's
        // lock is held.
        std::lock_guard<std::recursive_mutex> lock(center->Model().Mutex());
        EmailAccount* account = nullptr;
        ASSERT_TRUE(center->Model().FindEmailAccount(address, account));
        account->account.aPop3IMAPPort = 1;
    }
    // Static, because a lambda without captures is needed for the function pointer and it can
    // still reach a static. The clear drops entries from an earlier run of this test in the same
    // process.
    static std::vector<std::wstring> boxes;
    boxes.clear();
    const HMODULE savedLibrary = g_hEmailPellomir;
    g_hEmailPellomir = LoadLibraryA("PellomirEN.so");
    ASSERT_NE(g_hEmailPellomir, nullptr);
    g_pfnMailViewMessageBox = [](const std::wstring&, HWND, const std::wstring& text, int) {
        boxes.push_back(text);
        return 1;
    };
    panel.ClearShownMails(L"menu_Delete_Folder");
    JoinWorkers();
    EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] { return !boxes.empty(); }, 30));
    // Read while the language library loaded above is still in place; it is freed two lines
    // further on.
    const std::wstring expected = ReadUIText(8149);
    g_pfnMailViewMessageBox = nullptr;
    FreeLibrary(g_hEmailPellomir);
    g_hEmailPellomir = savedLibrary;
    // Without this, a text that could not be read would match an empty message box.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(boxes, std::vector<std::wstring>{expected});
    // The second connection has its own settings, so the changed port in the engine's account does
    // not affect it.
    EXPECT_TRUE(second->FolderExists(far));
}

// A deleted folder's mails and its tree row go only once the server deleted
// it; until the answer the row stays, not usable.
TEST_F(MailActionsServer, AFolderDeleteTakesItsMailsAndRowOnlyWhenTheServerDidIt)
{
    struct Case
    {
        const char* name;
        bool reachable;
    };
    const Case cases[] = {{"the server deletes it", true}, {"the server is out of reach", false}};
    panel.SetManager(&lw->PM(), nullptr, false);
    CMailBoxTree tree;
    panel.m_pMailBoxTree = &tree;
    // Takes the tree out of the panel on every way out, including a failed assertion. It is
    // declared after the tree and so is destroyed before it, while the panel lives on in the
    // fixture.
    struct Unhook
    {
        CEmailWnd& view;
        ~Unhook() { view.m_pMailBoxTree = nullptr; }
    } unhook{panel};
    static std::vector<std::wstring> boxes;
    g_pfnMailViewMessageBox = [](const std::wstring&, HWND, const std::wstring& text, int) {
        boxes.push_back(text);
        return 1;
    };
    const std::string dbPath = (dir / "VorUzur.sqlite").string();
    // Counts the folder's mails in the database file through a connection of its own, past the
    // engine. A file that cannot be opened gives -1, which matches neither of the expected counts,
    // 0 and 2.
    auto storedMails = [&](const std::string& folder) {
        CppSQLite3DB sql;
        if (sql.open(dbPath.c_str()) != 0)
            return -1;
        CppSQLite3Statement st = sql.compileStatement(
            "SELECT COUNT(*) FROM Email e JOIN EmailBox b ON e.mMailBoxID = b.ID WHERE b.bName = ?");
        st.bind(1, folder);
        CppSQLite3Query q = st.execQuery();
        return q.eof() ? 0 : q.getIntField(0);
    };
    auto setPort = [&](int port) {
        std::lock_guard<std::recursive_mutex> lock(center->Model().Mutex());
        EmailAccount* account = nullptr;
        ASSERT_TRUE(center->Model().FindEmailAccount(address, account));
        account->account.aPop3IMAPPort = port;
    };
    // The working port, remembered so that it can be put back after the round without a server.
    int port = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(center->Model().Mutex());
        EmailAccount* account = nullptr;
        ASSERT_TRUE(center->Model().FindEmailAccount(address, account));
        port = account->account.aPop3IMAPPort;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round has its own folder, GoneY or GoneN, as the first one is deleted on the
        // server.
        const std::string folder = Folder(std::string("Gone") + (c.reachable ? "Y" : "N"), {"g1", "g2"});
        Receive(folder, 2);
        Show(folder);
        // Both mails must be in the database before the delete, or the later count of 0 would
        // prove nothing.
        ASSERT_TRUE(test_wait::WaitUntil([&] { return storedMails(folder) == 2; }, std::chrono::seconds(60),
                                         {}, std::chrono::milliseconds(50)));
        // The paths are noted now, since the rows that carry them leave the list with the delete.
        std::vector<fs::path> cached;
        {
            std::lock_guard<std::recursive_mutex> hold(panel.m_csMailList);
            for (const MailEnvelope& m : MailRowEnvelopes(g_EmailEnvelopVector))
                cached.push_back(WideToUtf8(m.mSourceSaveFile));
        }
        ASSERT_EQ(cached.size(), 2u);
        tree.RemoveAll();
        MailTreeNode* accountNode = tree.AddNode(L"account", nullptr, address, L"account");
        ASSERT_NE(accountNode, nullptr);
        ASSERT_NE(tree.AddCustomFolderNode(L"folder", accountNode, Utf8ToWide(folder)), nullptr);
        // Index 0 is the account node and index 1 the folder below it.
        tree.SelectItem(1);
        // Looks the row up anew on each call instead of keeping a pointer, because the row may be
        // removed while messages are pumped. Null means it is gone.
        auto row = [&]() -> CControlUI* {
            for (int i = 0; i < tree.GetCount(); ++i)
                if (tree.GetItemAt(i)->GetUserData() == Utf8ToWide(folder).c_str())
                    return tree.GetItemAt(i);
            return nullptr;
        };
        if (!c.reachable)
            setPort(1);
        boxes.clear();
        // Holding the worker keeps open the time between command and answer, in which the row must
        // be there but disabled.
        holdNext = true;
        panel.ClearShownMails(L"menu_Delete_Folder");
        ASSERT_NE(heldRecord, nullptr);
        CControlUI* waiting = row();
        EXPECT_NE(waiting, nullptr) << "the row went before the server answered";
        if (waiting)
            EXPECT_FALSE(waiting->IsEnabled());
        MailActionThreadProc(heldRecord);
        // Reset so that the check in the next round cannot pass on the record of this one.
        heldRecord = nullptr;
        // Put back before the checks, so the engine can reach the server again in whatever
        // follows.
        setPort(port);
        second = std::make_unique<SecondClient>(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), kUser,
                                                servers.Password(kUser));
        EXPECT_EQ(second->FolderExists(folder), !c.reachable);
        if (c.reachable) {
            EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] { return row() == nullptr; }, 30)) << "the row stays";
            // Read after the row has gone: by then the stored mails and their cached files must be
            // gone too.
            EXPECT_EQ(storedMails(folder), 0);
            for (const fs::path& p : cached)
                EXPECT_FALSE(fs::exists(p)) << p;
            EXPECT_TRUE(boxes.empty());
        } else {
            EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] { return row() && row()->IsEnabled(); }, 30))
                << "the row is gone or still disabled";
            // Exactly one box, so the failure is not reported twice. The stored mails and cached
            // files must all have survived.
            EXPECT_EQ(boxes.size(), 1u);
            EXPECT_EQ(storedMails(folder), 2);
            for (const fs::path& p : cached)
                EXPECT_TRUE(fs::exists(p)) << p;
            // The folder is listed again.
            const std::multiset<std::string> all{"g1", "g2"};
            EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] { return Shown() == all; }, 30));
        }
    }
    g_pfnMailViewMessageBox = nullptr;
    tree.RemoveAll();
}

// Equal subjects get numbered names and characters unfit for a file name become underscores: three
// mails "S" give S.eml, S(1).eml and S(2).eml, and "a/b:c" gives a_b_c.eml.
TEST_F(MailActionsServer, ExportWritesFreeNamesByteForByte)
{
    const std::string in = Folder("Exp", {"S", "S", "S", "a/b:c"});
    // Waits for all four bodies, since the export is compared with the full messages.
    Receive(in, 4);
    Show(in);
    const fs::path out = dir / "export";
    fs::create_directories(out);
    SelectSubjects({"S", "a/b:c"});
    ASSERT_TRUE(panel.StartSelectionAction(L"outemail1", Utf8ToWide(out.string()), false));
    JoinWorkers();
    std::multiset<std::string> written;
    for (const auto& e : fs::directory_iterator(out))
        written.insert(e.path().filename().string());
    EXPECT_EQ(written, (std::multiset<std::string>{"S.eml", "S(1).eml", "S(2).eml", "a_b_c.eml"}));
    std::multiset<std::string> bodies, sent;
    // Which of the equal mails gets which number is left open, so the contents are compared as a
    // set and not file by file.
    for (const char* name : {"S.eml", "S(1).eml", "S(2).eml"})
        bodies.insert(ReadAll(out / name));
    // Builds the three "S" messages again. They were the first ones made in this test, so their
    // serials are 1 to 3; the raws map has kept only the third.
    for (int i = 0; i < 3; ++i)
        sent.insert(Message("S", i + 1));
    EXPECT_EQ(bodies, sent);
    EXPECT_EQ(ReadAll(out / "a_b_c.eml"), raws["a/b:c"]);

    // A replaced file survives an export that cannot be made.
    const fs::path kept = out / "mine.eml";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // export is tried.
    std::ofstream(kept) << "the user's own";
    MailEnvelope first;
    {
        std::lock_guard<std::recursive_mutex> hold(panel.m_csMailList);
        first = g_EmailEnvelopVector.front().Envelope();
    }
    // Takes away the mail's cached source, so the export has nothing to write from. Any of the
    // listed mails would do.
    fs::remove_all(WideToUtf8(first.mSourceSaveFile));
    EXPECT_FALSE(ExportMailAtomically(address, Utf8ToWide(in), first.ID, Utf8ToWide(kept.string())));
    EXPECT_EQ(ReadAll(kept), "the user's own");
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(out))
        files += e.is_regular_file();
    // Four exported mails and mine.eml make 5; a partly written file left behind would raise the
    // count.
    EXPECT_EQ(files, 5u);
}

} // namespace

namespace {

// One entry per upload call: the files, and the user and place joined by "#".
std::vector<std::pair<std::vector<std::wstring>, std::wstring>> s_saved;

// Stands in for the upload. It answers true, so the worker goes on as after a successful upload
// and sets the marks.
bool RecordSave(const std::vector<std::wstring>& files, const std::wstring& user, const std::wstring& place)
{
    s_saved.emplace_back(files, user + L"#" + place);
    return true;
}

TEST_F(MailActionsServer, SaveToCloudWritesNamedCopiesAndMarksOnlyWhenUploaded)
{
    const std::string in = Folder("Cloud", {"a/b:c", "plain"});
    Receive(in, 2);
    Show(in);
    // Builds by hand the record that the worker reads. The parts are separated by "|": the user in
    // the account field; the address, label and folder name in the folder field. It is allocated
    // with new and handed to the worker, and the test does not delete it.
    auto record = [&](const std::wstring& user) {
        auto* r = new MailActionRecord;
        r->m_strCommand = L"menu_Save_Cloud";
        r->m_strAccount = user + L"|";
        r->m_strFolder = address + L"|Cloud label|" + Utf8ToWide(in);
        std::lock_guard<std::recursive_mutex> hold(panel.m_csMailList);
        r->m_vecMails = MailRowEnvelopes(g_EmailEnvelopVector);
        return r;
    };
    g_pfnSaveUlverinEmail = &RecordSave;
    // Set for both runs, so the empty user name is the only thing that differs in the first one.
    g_bCloudLoginDone = true;
    s_saved.clear();
    // Nobody signed in: the copies are written, nothing is uploaded or marked.
    MailActionThreadProc(record(L""));
    EXPECT_TRUE(s_saved.empty());
    MailEnvelope first;
    {
        std::lock_guard<std::recursive_mutex> hold(panel.m_csMailList);
        for (const MailEnvelope& m : MailRowEnvelopes(g_EmailEnvelopVector)) {
            EXPECT_FALSE(m.mIsSaveCloud);
            if (m.mSubject == L"a/b:c")
                first = m;
        }
    }
    // The copy's name is the subject followed by the date in brackets, with colons replaced as
    // well: a time written 09:05:03 becomes 09_05_03.
    std::wstring date = first.mCreateDate;
    std::replace(date.begin(), date.end(), L':', L'_');
    const fs::path copy = fs::path(WideToUtf8(first.mSourceSaveFile)) / WideToUtf8(L"a_b_c[" + date + L"].eml");
    EXPECT_EQ(ReadAll(copy), raws["a/b:c"]);

    MailActionThreadProc(record(L"zed@org.test"));
    // Two mails give two calls, one for each. The place passed on is the address and label without
    // the folder name.
    ASSERT_EQ(s_saved.size(), 2u);
    EXPECT_EQ(s_saved[0].second, L"zed@org.test#" + address + L"|Cloud label");
    {
        std::lock_guard<std::recursive_mutex> hold(panel.m_csMailList);
        for (const MailEnvelope& m : MailRowEnvelopes(g_EmailEnvelopVector))
            EXPECT_TRUE(m.mIsSaveCloud) << WideToUtf8(m.mSubject);
    }
    // The engine keeps the mark: the next fill shows it.
    Show(in);
    for (const MailEnvelope& m : MailRowEnvelopes(g_EmailEnvelopVector))
        EXPECT_TRUE(m.mIsSaveCloud) << WideToUtf8(m.mSubject);
    // Both globals are put back, as they would otherwise carry over into the next test.
    g_pfnSaveUlverinEmail = nullptr;
    g_bCloudLoginDone = false;
}

// Calls the handler for the end of a send directly, with made-up results, so no SMTP server is
// needed. The draft may go only when the send succeeded and the record names the drafts folder.
TEST_F(MailActionsServer, ASentDraftLeavesTheDraftsFolder)
{
    const std::string drafts = Folder("Drafts", {"draft one", "draft two"});
    Receive(drafts);
    Show(drafts);
    MailEnvelope draft;
    {
        std::lock_guard<std::recursive_mutex> hold(panel.m_csMailList);
        for (const MailEnvelope& m : MailRowEnvelopes(g_EmailEnvelopVector))
            if (m.mSubject == L"draft one")
                draft = m;
    }
    auto record = [&](const std::wstring& folder) {
        auto* r = new MailActionRecord;
        r->m_strCommand = L"menu_Send_Deliver";
        r->m_strAccount = address;
        r->m_strFolder = folder;
        r->m_vecMails.push_back(draft);
        return r;
    };
    // A failed send, and a send from the sending folder, keep the draft.
    OnResendFinished({kTaskSendEnded, static_cast<int32_t>(0x80000002), L""}, record(Utf8ToWide(drafts)));
    // This send succeeded, with value 0, but its record names the sending folder, so the draft
    // must stay. The check below covers this call and the failed one before it.
    OnResendFinished({kTaskSendEnded, 0, L""}, record(kSendingFolderName));
    EXPECT_EQ(OnServer(drafts), (std::multiset<std::string>{"draft one", "draft two"}));
    OnResendFinished({kTaskSendEnded, 0, L""}, record(Utf8ToWide(drafts)));
    // No worker is joined in between, so the draft has to be gone from the server when the handler
    // returns. The other draft shows that only the mail in the record was deleted.
    EXPECT_EQ(OnServer(drafts), std::multiset<std::string>{"draft two"});
}

} // namespace
