// The mail panel over a real control center and a real SQLite database:
// the mailbox tree by FolderMap.xml, folder clicks filling the list, the
// receive settings, the 2-second schedule, the pane layouts, the language
// switch and the search.
#include "cloudpanel/HookState.h"
#include "mailview/panel/BulkMails.h"
#include "mailview/panel/PanelHost.h"

#include "platform/dui/Offscreen.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

extern char** environ;

using namespace DuiLib;
using namespace mailview_test;

namespace {

const std::wstring kAlice = L"alice@example.test";
const std::wstring kBob = L"bob@example.test";
const std::wstring kEarly = L"early@example.test";

void SetEnglishTexts()
{
    const std::pair<UINT, const wchar_t*> texts[] = {
        {10008, L"Common folder"}, {10009, L"All unread"}, {10010, L"Star mail"}, {10011, L"All inbox"},
        {10012, L"All have been sent"}, {10013, L"All mail"}, {10069, L"Draft box"}, {10070, L"Inbox"},
        {10071, L"Sent"}, {10072, L"Deleted"}, {10073, L"Spam"}, {10074, L"My mail archive"},
        {10100, L"Outbox"}, {11501, L"Receive"}, {11505, L"Forward"}, {10308, L"Prompt"},
        {10348, L"Destroyed after reading; switch?"},
    };
    for (auto& t : texts)
        UIText.Set(t.first, t.second);
}

class Panel : public PanelFixture
{
protected:
    void SetUp() override
    {
        SetEnglishTexts();
        g_nLanguage = 1;
        MakeProgramFolder("<AutoLogin><Frequent><a>1</a><a>1</a><a>0</a><a>1</a><a>0</a><a>1</a></Frequent></AutoLogin>");
        CEmailDatabase db(dbPath);
        AddAccount(db, kAlice, L"Alice (alice)",
                   {{L"INBOX", 5}, {L"Sent", 2}, {L"Trash", 0}, {L"Junk", 0}, {L"Drafts", 0}, {L"Work", 3},
                    {L"a<b", 0}, {L"<i x.png>", 0}, {L"{x 3000}", 0}});
        AddAccount(db, kBob, L"", {{L"INBOX", 4}, {L"Sent", 0}, {L"Trash", 0}, {L"Junk", 0}, {L"Drafts", 0}});
    }

    // An account whose inbox holds n generated mails ("<subject> 0" ...), then the panel.
    void PrepareWithBulkInbox(const std::wstring& address, const std::wstring& display, int n,
                              const std::string& subject)
    {
        ASSERT_NO_FATAL_FAILURE(AddBulkAccount(address, display, {{L"INBOX", n, subject, 1000}}));
        Prepare();
        ClickRow(RowNamed(address, L"tree_recvbox"));
        ASSERT_EQ(g_EmailEnvelopVector.size(), static_cast<size_t>(n));
    }

    struct BulkFolder
    {
        std::wstring name;
        int mails;
        std::string subject;
        int32_t firstId;
    };
    // An account whose folders hold generated mails written straight into the database.
    void AddBulkAccount(const std::wstring& address, const std::wstring& display,
                        const std::vector<BulkFolder>& folders)
    {
        CEmailDatabase db(dbPath);
        const MailAccountInfo a = AddAccount(db, address, display, {});
        for (const BulkFolder& f : folders) {
            int32_t id = 0;
            ASSERT_TRUE(db.InsertFolder(f.name, a.Id, 0, id));
            InsertMailsBySql(dbPath, a.Id, id, f.mails, f.subject, WideToUtf8(address), f.firstId);
        }
    }

    // An account whose inbox (20,000 mails) and junk folder (30) are only in
    // the database, their bodies there (the start's body pass reads neither), then the panel.
    void PrepareStoredFolders(const std::wstring& address)
    {
        ASSERT_NO_FATAL_FAILURE(AddBulkAccount(
            address, L"Early (early)", {{L"INBOX", 20000, "early mail", 3000000}, {L"Junk", 30, "junk mail", 3100000}}));
        {
            CppSQLite3DB sql;
            sql.open(dbPath.c_str());
            for (const char* place : {"inbox", "junk"}) {
                // A delete removes a mail's cache folder, which the folder's mails share.
                const fs::path bodies = root / "bodies" / place;
                fs::create_directories(bodies);
                CppSQLite3Statement st = sql.compileStatement(
                    "UPDATE Email SET mSourceSaveFile = ? WHERE ID >= ? AND ID < ?");
                st.bind(1, bodies.string().c_str());
                st.bind(2, place[0] == 'i' ? 3000000 : 3100000);
                st.bind(3, place[0] == 'i' ? 3100000 : 3200000);
                st.execDML();
                st.finalize();
            }
            sql.close();
        }
        Prepare();
        ASSERT_TRUE(InboxShown());
    }
    // Then that account's folder clicked without serving the loop: its rows cannot have come yet.
    void ClickStoredFolderBeforeItsRows(const wchar_t* rowName)
    {
        ASSERT_NO_FATAL_FAILURE(PrepareStoredFolders(kEarly));
        const int row = RowNamed(kEarly, rowName);
        ASSERT_GE(row, 0);
        wnd->PM().SendNotify(tree->GetItemAt(row), DUI_MSGTYPE_ITEMCLICK, 0, 0, false);
        tree->SelectItem(row);
        ASSERT_TRUE(panel->m_bFolderReadAsked);
    }

    void Prepare()
    {
        OpenPanel();
        wnd->PM().SendNotify(panel, DUI_MSGTYPE_WINDOWINIT, 0, 0, false);
        panel->ReloadMailBoxTree();
        DuiPumpPending();
    }
    // Prepare with the engine's folder reader replaced from its start.
    void PrepareWithReader(std::function<bool(CControlCenter* engine, int32_t folderId, std::list<HeldMail>& mails,
                                              const FolderPageSink& newest)>
                               reader)
    {
        OpenPanel([&] {
            CControlCenter* engine = center.get();
            engine->Model().SetReaders(
                [reader, engine](int32_t folderId, std::list<HeldMail>& mails, const FolderPageSink& newest) {
                    return reader(engine, folderId, mails, newest);
                },
                [engine](int32_t mailId, HeldMail& mail) { return engine->Database().ReadHeldMail(mailId, mail); });
        });
        ASSERT_FALSE(HasFatalFailure());
        wnd->PM().SendNotify(panel, DUI_MSGTYPE_WINDOWINIT, 0, 0, false);
        panel->ReloadMailBoxTree();
        DuiPumpPending();
    }
    size_t ShownRowCount()
    {
        std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
        return g_EmailEnvelopVector.size();
    }
};

TEST_F(Panel, TreeFollowsFolderMapAndOpensTheFirstFolderNewestFirst)
{
    Prepare();
    const auto rows = Rows();
    ASSERT_GE(rows.size(), 7u);
    // The common-folder group by the "Frequent" flags.
    const bool shown[6] = {true, true, false, true, false, true};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(rows[i].name, UIText[10008 + i]) << i;
        EXPECT_EQ(rows[i].visible, shown[i]) << i;
    }
    struct Expect
    {
        std::wstring name, data;
    };
    // Standard rows in the file's order, each once, the outbox after the
    // inbox, then the other server folders as typed.
    const std::vector<Expect> alice = {
        {kAlice, L"Alice (alice)"},
        {L"tree_recvbox", L"INBOX"},
        {L"tree_sendbox", kSendingFolderName},
        {L"tree_sent_email", L"Sent"},
        {L"tree_deleted_email", L"Trash"},
        {L"tree_junk_email", L"Junk"},
        {L"tree_draftbox", L"Drafts"},
        {L"customfolder", L"Work"},
        {L"customfolder", L"a<b"},
        {L"customfolder", L"<i x.png>"},
        {L"customfolder", L"{x 3000}"},
    };
    ASSERT_GE(rows.size(), 6 + alice.size() + 1);
    for (size_t i = 0; i < alice.size(); ++i) {
        EXPECT_EQ(rows[6 + i].name, alice[i].name) << i;
        EXPECT_EQ(rows[6 + i].data, alice[i].data) << i;
    }
    // Markup from names is shown as typed.
    EXPECT_NE(rows[6 + 8].text.find(L"a<<b"), std::wstring::npos) << rows[6 + 8].text;
    EXPECT_NE(rows[6 + 9].text.find(L"<<i x.png>"), std::wstring::npos) << rows[6 + 9].text;
    EXPECT_NE(rows[6 + 10].text.find(L"{{x 3000}"), std::wstring::npos) << rows[6 + 10].text;
    // The display name without "(" is derived from the address.
    const Row bob = rows[6 + alice.size()];
    EXPECT_EQ(bob.name, kBob);
    EXPECT_EQ(bob.data, L"example(bob)");

    // WM_USER+2404 opened row 7, alice's inbox, newest first.
    InboxShown();
    EXPECT_EQ(tree->GetCurSel(), 7);
    EXPECT_EQ(g_CurrentAccountName, kAlice);
    EXPECT_EQ(g_CurAccountInfo.aEmailAddress, kAlice);
    const auto subjects = ShownSubjects();
    ASSERT_EQ(subjects.size(), 5u);
    EXPECT_EQ(subjects.front(), L"INBOX mail 4");
    EXPECT_EQ(subjects.back(), L"INBOX mail 0");
    EXPECT_EQ(panel->m_nTrayIcon, 107); // three of five unread
}

TEST_F(Panel, WithoutFolderMapEveryFolderIsACustomRow)
{
    copyFolderMap = false;
    TearDown();
    SetUp();
    Prepare();
    const auto rows = Rows();
    EXPECT_EQ(RowNamed(kAlice, L"tree_recvbox"), -1);
    EXPECT_EQ(RowNamed(kAlice, L"tree_sendbox"), -1);
    int custom = 0;
    for (const Row& r : rows)
        custom += r.name == L"customfolder";
    EXPECT_EQ(custom, 9 + 5);
    (void)rows;
}

TEST_F(Panel, FolderClicksChangeAccountFolderAndShownMail)
{
    Prepare();
    InboxShown();
    // Selecting a mail makes it the shown mail.
    list->SelectItem(1);
    DuiPumpPending();
    bool secure = true;
    const int32_t second = panel->LookupEnvelope(1, &secure, 1);
    EXPECT_EQ(panel->m_emailID, second);
    EXPECT_FALSE(secure);

    // The current folder again keeps selection and shown mail.
    ClickRow(RowNamed(kAlice, L"tree_recvbox"));
    EXPECT_EQ(list->GetCurSel(), 1);
    EXPECT_EQ(panel->m_emailID, second);

    // A folder of the other account makes that account current.
    ClickRow(RowNamed(kBob, L"tree_recvbox"));
    EXPECT_EQ(g_CurrentAccountName, kBob);
    EXPECT_EQ(g_CurAccountInfo.aEmailAddress, kBob);
    EXPECT_EQ(g_SelectedFolderName, L"INBOX");
    EXPECT_EQ(panel->m_emailID, -2);
    EXPECT_EQ(ShownSubjects().size(), 4u);

    // An account row empties the list.
    int bobRow = -1;
    for (int i = 0; i < tree->GetCount(); ++i)
        if (tree->GetItemAt(i)->GetName() == kBob.c_str())
            bobRow = i;
    ClickRow(bobRow);
    EXPECT_TRUE(g_SelectedFolderName.empty());
    EXPECT_TRUE(ShownSubjects().empty());

    // A mail of a group folder makes its own account and folder current.
    ClickRow(3);
    ASSERT_EQ(g_SelectedFolderName, UIText[10011]);
    ASSERT_EQ(ShownSubjects().size(), 9u);
    {
        // Its folder column names each mail's folder as the tree does, not by the server's path.
        std::lock_guard<std::recursive_mutex> hold(panel->m_csMailList);
        for (const MailRow& m : g_EmailEnvelopVector)
            EXPECT_EQ(MailFolderColumnText(m), L"Inbox") << WideToUtf8(m.FolderPath());
    }
    list->SelectItem(0);
    DuiPumpPending();
    EXPECT_EQ(g_SelectedFolderName, L"INBOX");
    EXPECT_EQ(g_CurrentAccountName, kAlice); // alice's newest mails sort first
    EXPECT_EQ(g_CurAccountInfo.aEmailAddress, kAlice);
    // Its body, fetched when shown, refreshes its row; the row keeps its folder's name.
    panel->OnMailFetched(panel->m_emailID);
    {
        std::lock_guard<std::recursive_mutex> hold(panel->m_csMailList);
        for (const MailRow& m : g_EmailEnvelopVector)
            EXPECT_EQ(MailFolderColumnText(m), L"Inbox") << WideToUtf8(m.SubjectText());
    }

    // With a burn-after-reading mail shown, declining keeps it and its row.
    static std::vector<int> answers;
    static int asked = 0;
    answers = {IDCANCEL};
    asked = 0;
    g_pfnMailViewMessageBox = [](const std::wstring&, HWND, const std::wstring& text, int) {
        ++asked;
        EXPECT_EQ(text, UIText[10348]);
        const int a = answers.empty() ? IDCANCEL : answers.front();
        if (!answers.empty())
            answers.erase(answers.begin());
        return a;
    };
    const int32_t kept = panel->m_emailID;
    panel->m_nReadOnceMailID = kept;
    list->SelectItem(2);
    DuiPumpPending();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(panel->m_emailID, kept);
    EXPECT_EQ(list->GetCurSel(), 0);
    panel->m_nReadOnceMailID = -5;
    g_pfnMailViewMessageBox = nullptr;

    // Deleting the open account picks the first remaining one and reopens.
    ClickRow(RowNamed(kBob, L"tree_recvbox"));
    {
        std::lock_guard<std::recursive_mutex> hold(panel->m_csTree);
        g_listAccount.remove_if([](const MailAccountInfo& a) { return a.aEmailAddress == kBob; });
    }
    wnd->codes.clear();
    panel->RemoveAccountFromTree(kBob);
    EXPECT_EQ(g_CurrentAccountName, kAlice);
    toolkit_test::PumpUntilTrue([&] { return g_SelectedFolderName == L"INBOX" && tree->GetCurSel() == 7; });
    EXPECT_EQ(tree->GetCurSel(), 7);
    for (const Row& r : Rows())
        EXPECT_NE(r.name, kBob);
}

// The group's folder column names each mail's folder as the tree does; its
// search's matches keep those names.
TEST_F(Panel, ASearchOfAGroupFolderKeepsTheFolderNames)
{
    Prepare();
    ASSERT_TRUE(InboxShown());
    ClickRow(3);
    ASSERT_EQ(g_SelectedFolderName, UIText[10011]);
    panel->m_pEditMailSearch->SetText(L"INBOX mail");
    wnd->PM().SendNotify(panel->m_pBtnMailSearch, DUI_MSGTYPE_CLICK, 0, 0, false);
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !panel->m_bSearching; }));
    DuiPumpPending();
    std::lock_guard<std::recursive_mutex> hold(panel->m_csMailList);
    EXPECT_EQ(g_EmailEnvelopVector.size(), 9u);
    for (const MailRow& m : g_EmailEnvelopVector)
        EXPECT_EQ(MailFolderColumnText(m), L"Inbox") << WideToUtf8(m.SubjectText());
}

TEST_F(Panel, ReceiveWordsAsStored)
{
    struct Case
    {
        const char* file; // null: no file
        std::wstring address;
        int word; // -1: no entry
    };
    const std::string body = "<AutoLogin><Ea.example.test>32773</Ea.example.test><Eb.example.test>5</Eb.example.test>"
                             "<Ec.example.test>1234567</Ec.example.test><Ed.example.test/>"
                             "<Ee.example.test>abc</Ee.example.test></AutoLogin>";
    const Case cases[] = {
        {"xml", L"a@example.test", 0x8005}, {"xml", L"b@example.test", 5}, {"xml", L"c@example.test", 5},
        {"xml", L"d@example.test", 5},      {"xml", L"e@example.test", 0}, {"xml", L"f@example.test", 0x8005},
        {"plus", L"a+b@x.test", 0x8001},    {nullptr, L"a@example.test", -1}, {"junk", L"a@example.test", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.address) + " " + (c.file ? c.file : "none"));
        fs::remove(root / "prog" / "AutoLogin.xml");
        if (c.file && std::string(c.file) == "xml")
            std::ofstream(root / "prog" / "AutoLogin.xml") << body;
        if (c.file && std::string(c.file) == "junk")
            std::ofstream(root / "prog" / "AutoLogin.xml") << "not xml at all";
        if (c.file && std::string(c.file) == "plus") {
            std::ofstream(root / "prog" / "AutoLogin.xml") << "<AutoLogin/>";
            ASSERT_TRUE(WriteConfigValue("/AutoLogin.xml", AccountReceiveKey(c.address), L"32769"));
        }
        MailAccountInfo a;
        a.aEmailAddress = c.address;
        std::map<std::wstring, int> words;
        const bool read = ReadAccountRecvWords({a}, words);
        EXPECT_EQ(read, c.word != -1);
        EXPECT_EQ(words.count(c.address) ? words[c.address] : -1, c.word);
    }
}

TEST(AutoReceive, WordsAndMinutes)
{
    struct Case
    {
        int word;
        int minute;
        bool due;
        int after;
    };
    const Case cases[] = {
        {0x8005, 5, true, 0x8005},   {0x8005, 4, false, 0x8005}, {0x18005, 10, true, 0x18005},
        {0x8000, 1, false, 0x8005},  {0x8005, 6, false, 0x8005}, {5, 5, false, 5},
        {0x10005, 5, false, 0x10005}, {0, 5, false, 0},          {0x8001, 1, true, 0x8001},
    };
    for (const Case& c : cases) {
        int word = c.word;
        EXPECT_EQ(AutoReceiveDue(word, c.minute), c.due) << std::hex << c.word << " minute " << c.minute;
        EXPECT_EQ(word, c.after) << std::hex << c.word;
    }
}

TEST(Schedule, TicksOfTheTwoSecondTimer)
{
    struct Run
    {
        const char* what;
        bool refresh, exiting, blocked, mounted;
        int refills, twelve, receives; // over 90 ticks
    };
    const Run runs[] = {
        {"plain", false, false, false, false, 0, 15, 3},
        {"receiving", true, false, false, false, 90, 15, 3},
        {"closing", true, true, false, false, 90, 0, 0},
        {"blocked", false, false, true, false, 0, 15, 0},
        // The volume step: no auto-receive before the third 12-second step.
        {"mounted", false, false, false, true, 0, 15, 3},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.what);
        int volume = 0, refills = 0, twelve = 0, receives = 0, firstReceive = 0;
        for (int tick = 1; tick <= 90; ++tick) {
            const TickWork w = ScheduleTick(tick, r.refresh, r.exiting, r.blocked, r.mounted, volume);
            refills += w.refill;
            twelve += w.twelveSeconds;
            receives += w.autoReceive;
            if (w.autoReceive && !firstReceive)
                firstReceive = tick;
        }
        EXPECT_EQ(refills, r.refills);
        EXPECT_EQ(twelve, r.twelve);
        EXPECT_EQ(receives, r.receives);
        if (r.mounted) {
            EXPECT_EQ(volume, 15);
        }
    }
    int volume = 0;
    EXPECT_FALSE(ScheduleTick(30, false, false, false, true, volume).autoReceive); // step 5, volume 1
    volume = 1;
    EXPECT_FALSE(ScheduleTick(30, false, false, false, true, volume).autoReceive); // volume 2
    EXPECT_TRUE(ScheduleTick(30, false, false, false, true, volume).autoReceive);  // volume 3
}

TEST_F(Panel, OnlyTheViewsTimerDrivesTheMinute)
{
    Offscreen::SetAutoAdvance(false);
    Prepare();
    // Two "windowinit" set one timer.
    wnd->PM().SendNotify(panel, DUI_MSGTYPE_WINDOWINIT, 0, 0, false);
    DuiPumpPending();
    // Another control's 100-ms timer on the shared manager.
    CControlUI* other = wnd->Find(L"btnmailreceive");
    ASSERT_NE(other, nullptr);
    wnd->PM().SetTimer(other, 77, 100);
    panel->m_bReceiveBlocked = 0;
    const int before = g_nAutoRecvMinutes;
    for (int s = 0; s < 120; ++s) {
        Offscreen::AdvanceClock(500);
        DuiPumpPending();
    }
    EXPECT_EQ(panel->m_nTick, 30);
    toolkit_test::PumpUntilTrue([&] { return g_nAutoRecvMinutes == before + 1; }, 5);
    EXPECT_EQ(g_nAutoRecvMinutes, before + 1);
    wnd->PM().KillTimer(other, 77);

    // While blocked nothing starts.
    panel->m_bReceiveBlocked = 1;
    for (int s = 0; s < 60; ++s) {
        Offscreen::AdvanceClock(1000);
        DuiPumpPending();
    }
    EXPECT_EQ(panel->m_nTick, 60);
    EXPECT_EQ(g_nAutoRecvMinutes, before + 1);
}

TEST_F(Panel, PaneMovesBelowAndBackKeepingItsHeight)
{
    Prepare();
    auto click = [&](const wchar_t* name) {
        wnd->PM().SendNotify(wnd->Find(name), DUI_MSGTYPE_CLICK, 0, 0, false);
        DuiPumpPending();
    };
    ASSERT_NE(panel->m_pRightDetail, nullptr);
    EXPECT_EQ(panel->m_pContentDetail1->GetCount(), 2);
    click(L"btnShowBottom");
    EXPECT_EQ(panel->m_pContentDetail->GetCount(), 2);
    EXPECT_EQ(panel->m_pRightDetail->GetParent(), panel->m_pContentDetail);
    EXPECT_EQ(panel->m_pMailListLayout->GetFixedWidth(), 0);
    EXPECT_EQ(panel->m_pContentDetail1->GetMinHeight(), 45);
    // A second click changes nothing.
    click(L"btnShowBottom");
    EXPECT_EQ(panel->m_pContentDetail->GetCount(), 2);
    panel->m_pRightDetail->SetFixedHeight(210);
    click(L"btnShowRight");
    EXPECT_EQ(panel->m_pRightDetail->GetParent(), panel->m_pContentDetail1);
    EXPECT_EQ(panel->m_pMailListLayout->GetFixedWidth(), 460);
    EXPECT_EQ(panel->m_pRightDetail->GetFixedHeight(), 0);
    click(L"btnShowBottom");
    EXPECT_EQ(panel->m_pRightDetail->GetFixedHeight(), 210);
}

// Beside the reading pane the list shares the width: the layout's width at
// the default size, more in a wider window, and the share the user drags the
// gap between them to, kept for the next start.
struct ListWidths
{
    int list, pane, both;
};

ListWidths WidthsBeside(CPanelWnd& wnd, CEmailWnd& panel)
{
    UpdateWindow(wnd.GetHWND());
    const RECT l = panel.m_pMailListLayout->GetPos(), p = panel.m_pRightDetail->GetPos(),
               b = panel.m_pContentDetail1->GetPos();
    return {l.right - l.left, p.right - p.left, b.right - b.left};
}

void ResizePanelWindow(CPanelWnd& wnd, int cx)
{
    ::SetWindowPos(wnd.GetHWND(), nullptr, 0, 0, cx, 600, SWP_NOZORDER | SWP_NOMOVE);
    DuiPumpPending();
}

TEST_F(Panel, TheListSharesTheWidthWithThePaneByTheKeptShare)
{
    const struct
    {
        const char* what;
        const wchar_t* kept; // iMailListShare, null for none
        int width;
        int share; // expected thousandths of the width, 0 for the layout's 460, below 0 pixels
    } cases[] = {
        {"default size", nullptr, 1000, 0},      {"wide", nullptr, 1920, 590},
        {"kept share", L"350", 1000, 350},       {"kept share below the least", L"100", 1000, -240},
        {"kept share, wide", L"700", 1920, 700}, {"kept nonsense", L"x", 1000, 0},
        {"kept whole width", L"1000", 1000, 0},
    };
    for (const auto& c : cases) {
        if (c.kept)
            ASSERT_TRUE(WriteConfigValue("/AutoLogin.xml", L"iMailListShare", c.kept));
        Prepare();
        ResizePanelWindow(*wnd, c.width);
        const ListWidths w = WidthsBeside(*wnd, *panel);
        EXPECT_EQ(w.list, c.share > 0 ? w.both * c.share / 1000 : c.share < 0 ? -c.share : 460) << c.what;
        EXPECT_GE(w.pane, 240) << c.what;
        TearDown();
        wnd = nullptr;
        panel = nullptr;
        SetUp();
    }
}

TEST_F(Panel, TheGapBetweenListAndPaneIsASplitterWhoseShareIsKept)
{
    Prepare();
    ResizePanelWindow(*wnd, 1920);
    const ListWidths wide = WidthsBeside(*wnd, *panel);
    ASSERT_EQ(wide.list, wide.both * 590 / 1000);
    // The gap is the list's right inset: pressed there and dragged left.
    const RECT l = panel->m_pMailListLayout->GetPos();
    const int x = l.right - 5, y = (l.top + l.bottom) / 2;
    Offscreen::MouseDown(wnd->GetHWND(), x, y);
    Offscreen::MouseMove(wnd->GetHWND(), x - 150, y);
    Offscreen::MouseMove(wnd->GetHWND(), x - 300, y);
    Offscreen::MouseUp(wnd->GetHWND(), x - 300, y);
    DuiPumpPending();
    const ListWidths dragged = WidthsBeside(*wnd, *panel);
    EXPECT_EQ(dragged.list, wide.list - 300);
    const int share = (wide.list - 300) * 1000 / wide.both;
    std::wstring kept;
    ASSERT_TRUE(ReadConfigValue("/AutoLogin.xml", L"iMailListShare", kept));
    EXPECT_EQ(kept, std::to_wstring(share));
    // A narrower window keeps the share.
    ResizePanelWindow(*wnd, 1200);
    const ListWidths narrower = WidthsBeside(*wnd, *panel);
    EXPECT_EQ(narrower.list, narrower.both * share / 1000);
    // With the pane below, the list takes the whole width and has no grip.
    wnd->PM().SendNotify(wnd->Find(L"btnShowBottom"), DUI_MSGTYPE_CLICK, 0, 0, false);
    DuiPumpPending();
    EXPECT_EQ(static_cast<CContainerUI*>(panel->m_pMailListLayout)->GetSepWidth(), 0);
    wnd->PM().SendNotify(wnd->Find(L"btnShowRight"), DUI_MSGTYPE_CLICK, 0, 0, false);
    DuiPumpPending();
    EXPECT_EQ(static_cast<CContainerUI*>(panel->m_pMailListLayout)->GetSepWidth(), 11);
    EXPECT_EQ(WidthsBeside(*wnd, *panel).list, narrower.list);
}

TEST_F(Panel, LanguageSwitchRelabelsAndRebuildsTheTree)
{
    Prepare();
    InboxShown();
    CControlUI* forward = wnd->Find(L"btnmailforward");
    ASSERT_NE(forward, nullptr);
    EXPECT_EQ(forward->GetFixedWidth(), 80);
    EXPECT_EQ(static_cast<CLabelUI*>(forward)->GetTextPadding().left, 30);
    EXPECT_EQ(wnd->Find(L"btnaddsafe1"), nullptr); // not in this window: skipped

    static int hidden = 0;
    hidden = 0;
    g_pfnHideTransferWindow = [] { ++hidden; };
    // The same flag does nothing.
    UIText.Set(11501, L"Fetch");
    wnd->PM().SendNotify(panel, L"menulanguage", 1, 0, false);
    DuiPumpPending();
    EXPECT_EQ(std::wstring(wnd->Find(L"btnmailreceive")->GetText()), L"Receive");

    // Chinese: the library's texts, the view relabelled and laid out for
    // Chinese, the tree rebuilt in the new names.
    UIText.Set(10070, L"In");
    wnd->PM().SendNotify(panel, L"menulanguage", 0, 0, true);
    DuiPumpPending();
    DuiPumpPending();
    EXPECT_EQ(g_nLanguage.load(), 0);
    EXPECT_EQ(hidden, 1); // the transfer window goes
    g_pfnHideTransferWindow = nullptr;
    const std::wstring inboxText = UIText[10070];
    ASSERT_NE(inboxText, L"In");
    EXPECT_EQ(std::wstring(wnd->Find(L"btnmailreceive")->GetText()), UIText[11501]);
    EXPECT_EQ(forward->GetFixedWidth(), 74);
    EXPECT_EQ(static_cast<CLabelUI*>(forward)->GetTextPadding().left, 20);
    EXPECT_EQ(Rows()[0].name, UIText[10008]);
    int inbox = RowNamed(kAlice, L"tree_recvbox");
    ASSERT_GE(inbox, 0);
    EXPECT_NE(std::wstring(tree->GetItemAt(inbox)->GetText()).find(inboxText), std::wstring::npos);
    // And back: the English library's names.
    wnd->PM().SendNotify(panel, L"menulanguage", 1, 0, true);
    DuiPumpPending();
    DuiPumpPending();
    EXPECT_EQ(forward->GetFixedWidth(), 80);
    inbox = RowNamed(kAlice, L"tree_recvbox");
    ASSERT_GE(inbox, 0);
    EXPECT_NE(std::wstring(tree->GetItemAt(inbox)->GetText()).find(L"Inbox"), std::wstring::npos);
    // A group folder opened after the switch still finds its mails.
    ClickRow(5);
    EXPECT_EQ(g_SelectedFolderName, UIText[10013]);
    EXPECT_EQ(ShownSubjects().size(), 5u + 2u + 3u + 4u);
    g_nLanguage = 1;
}

// The main window's controls that the view re-pictures: the two security
// buttons and two tabs, beside the panel in one paint manager.
const wchar_t kFrameLayout[] = LR"(<?xml version="1.0" encoding="utf-8"?>
<Window size="1000,640">
  <Font id="0" name="Noto Sans" size="12" default="true"/>
  <VerticalLayout>
    <HorizontalLayout height="40">
      <Option name="tabmail" width="112" normalimage="EN_Picture/tabmail.png" selectedimage="CH_Picture/tabmail1.png"/>
      <Option name="tabUlverin" width="112" normalimage="EmailWnd/treeexpand.png" selectedimage="EN_Picture/tabUlverin1.png"/>
      <Button name="btnaddsafe1" width="96"/>
      <Button name="btnaddsafe" width="96"/>
    </HorizontalLayout>
    <EmailWnd name="EmailWnd"/>
  </VerticalLayout>
</Window>
)";

TEST_F(Panel, SecurityButtonsAndTabsTakeTheLanguagesPictures)
{
    windowLayout = kFrameLayout;
    Prepare();
    auto button = [&](const wchar_t* name) { return static_cast<CButtonUI*>(wnd->Find(name)); };
    auto tab = [&](const wchar_t* name) { return static_cast<COptionUI*>(wnd->Find(name)); };
    ASSERT_NE(button(L"btnaddsafe1"), nullptr);
    struct Case
    {
        int language;
        int safeWidth, forwardWidth, forwardPad;
        const wchar_t* folder;
        const wchar_t *mailNormal, *mailSelected, *cloudNormal, *cloudSelected;
    };
    // Only the other language's folder name is swapped; a path naming
    // neither folder stays.
    const Case cases[] = {
        {1, 260, 80, 30, L"EN_Picture", L"EN_Picture/tabmail.png", L"EN_Picture/tabmail1.png", L"EmailWnd/treeexpand.png",
         L"EN_Picture/tabUlverin1.png"},
        {0, 149, 74, 20, L"CH_Picture", L"CH_Picture/tabmail.png", L"CH_Picture/tabmail1.png", L"EmailWnd/treeexpand.png",
         L"CH_Picture/tabUlverin1.png"},
        {1, 260, 80, 30, L"EN_Picture", L"EN_Picture/tabmail.png", L"EN_Picture/tabmail1.png", L"EmailWnd/treeexpand.png",
         L"EN_Picture/tabUlverin1.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        if (c.language != g_nLanguage.load()) {
            wnd->PM().SendNotify(panel, L"menulanguage", c.language, 0, true);
            DuiPumpPending();
            DuiPumpPending();
        }
        ASSERT_EQ(g_nLanguage.load(), c.language);
        const std::wstring folder = c.folder;
        for (const auto& [name, picture] : {std::pair{L"btnaddsafe1", L"btnsafelogin"},
                                            std::pair{L"btnaddsafe", L"btnsafeulogin"}}) {
            CButtonUI* b = button(name);
            EXPECT_EQ(b->GetFixedWidth(), c.safeWidth) << name;
            EXPECT_EQ(std::wstring(b->GetNormalImage()), folder + L"/" + picture + L".png") << name;
            EXPECT_EQ(std::wstring(b->GetHotImage()), folder + L"/" + picture + L"h.png") << name;
            EXPECT_EQ(std::wstring(b->GetPushedImage()), folder + L"/" + picture + L"d.png") << name;
        }
        EXPECT_EQ(std::wstring(button(L"btnaddsafe1")->GetText()), UIText[10401]);
        EXPECT_EQ(std::wstring(button(L"btnmailreceive")->GetNormalImage()),
                  L"EmailWnd/" + folder + L"/btnmailreceive.png");
        CControlUI* forward = wnd->Find(L"btnmailforward");
        EXPECT_EQ(forward->GetFixedWidth(), c.forwardWidth);
        EXPECT_EQ(static_cast<CLabelUI*>(forward)->GetTextPadding().left, c.forwardPad);
        EXPECT_EQ(wnd->Find(L"btnmailcloud")->GetFixedWidth(), c.language ? 150 : 100);
        EXPECT_EQ(std::wstring(tab(L"tabmail")->GetNormalImage()), c.mailNormal);
        EXPECT_EQ(std::wstring(tab(L"tabmail")->GetSelectedImage()), c.mailSelected);
        EXPECT_EQ(std::wstring(tab(L"tabUlverin")->GetNormalImage()), c.cloudNormal);
        EXPECT_EQ(std::wstring(tab(L"tabUlverin")->GetSelectedImage()), c.cloudSelected);
    }
    // Another language value changes no width or picture; the group's
    // labels are still set.
    g_nLanguage = 2;
    UIText.Set(10008, L"Group folders");
    panel->ApplyLanguagePictures();
    EXPECT_EQ(button(L"btnaddsafe1")->GetFixedWidth(), 260);
    EXPECT_EQ(std::wstring(button(L"btnaddsafe1")->GetNormalImage()), L"EN_Picture/btnsafelogin.png");
    EXPECT_EQ(panel->m_vecFrequentFolders[0].first, L"Group folders");
    g_nLanguage = 1;
}

// Without the Chinese library a switch to Chinese keeps the English texts,
// yet relabels, re-pictures and rebuilds the tree. The library cannot be
// taken from beside this program while other tests share its folder, so
// the case runs in a copy of the program in a folder of its own.
TEST_F(Panel, SwitchWithoutTheChineseLibraryKeepsTheTexts)
{
    if (!std::getenv("MAILVIEW_NO_CHINESE")) {
        const fs::path copy = root / "alone";
        fs::create_directories(copy);
        const fs::path self = fs::read_symlink("/proc/self/exe");
        fs::copy_file(self, copy / "mailview_panel_tests");
        fs::copy_file(self.parent_path() / "PellomirEN.so", copy / "PellomirEN.so");
        ASSERT_FALSE(fs::exists(copy / "PellomirCH.so"));
        std::string program = (copy / "mailview_panel_tests").string();
        std::string filter = "--gtest_filter=Panel.SwitchWithoutTheChineseLibraryKeepsTheTexts";
        char* argv[] = {program.data(), filter.data(), nullptr};
        std::vector<std::string> vars = {"MAILVIEW_NO_CHINESE=1"};
        for (char** e = environ; *e; ++e)
            vars.push_back(*e);
        std::vector<char*> envp;
        for (auto& v : vars)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the copy's run failed";
        return;
    }
    // The English library's texts, as the program has them at start.
    g_nLanguage = 1;
    ReloadInterfaceTexts();
    const std::wstring receive = UIText[11501], inbox = UIText[10070], group = UIText[10008];
    ASSERT_FALSE(receive.empty());
    Prepare();
    CControlUI* button = wnd->Find(L"btnmailreceive");
    button->SetText(L"changed");
    wnd->PM().SendNotify(panel, L"menulanguage", 0, 0, true);
    DuiPumpPending();
    DuiPumpPending();
    EXPECT_EQ(g_nLanguage.load(), 0);
    EXPECT_EQ(UIText[11501], receive);
    EXPECT_EQ(UIText[10070], inbox);
    EXPECT_EQ(std::wstring(button->GetText()), receive);
    EXPECT_EQ(wnd->Find(L"btnmailforward")->GetFixedWidth(), 74);
    EXPECT_EQ(std::wstring(static_cast<CButtonUI*>(button)->GetNormalImage()),
              L"EmailWnd/CH_Picture/btnmailreceive.png");
    EXPECT_EQ(Rows()[0].name, group);
    const int row = RowNamed(kAlice, L"tree_recvbox");
    ASSERT_GE(row, 0);
    EXPECT_NE(std::wstring(tree->GetItemAt(row)->GetText()).find(inbox), std::wstring::npos);
    g_nLanguage = 1;
}

TEST_F(Panel, QuickSearchFiltersAndEmptySearchBringsTheFolderBack)
{
    Prepare();
    ClickRow(RowNamed(kAlice, L"customfolder"));
    ASSERT_EQ(g_SelectedFolderName, L"Work");
    ASSERT_EQ(ShownSubjects().size(), 3u);
    auto search = [&](const std::wstring& text) {
        panel->m_pEditMailSearch->SetText(text.c_str());
        // Enter in the edit acts as the click.
        wnd->PM().SendNotify(panel->m_pEditMailSearch, DUI_MSGTYPE_RETURN, 0, 0, false);
        // A second click while it runs starts it again, with the same result.
        wnd->PM().SendNotify(panel->m_pBtnMailSearch, DUI_MSGTYPE_CLICK, 0, 0, false);
        EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] { return !panel->m_bSearching; }));
        DuiPumpPending();
    };
    search(L"mail 1");
    EXPECT_EQ(ShownSubjects(), std::vector<std::wstring>{L"Work mail 1"});
    EXPECT_EQ(list->GetItemAt(1), nullptr);
    search(L"");
    EXPECT_EQ(ShownSubjects().size(), 3u);

    // Letters compare under Unicode case folding.
    auto rename = [&](const std::wstring& from, const std::wstring& to) {
        std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
        for (MailRow& m : g_listFolderMail)
            if (m.SubjectText() == from) {
                MailEnvelope e = m.Envelope();
                e.mSubject = to;
                m.Set(e);
            }
    };
    rename(L"Work mail 0", L"Grüße aus Berlin");
    for (const wchar_t* words : {L"WORK MAIL 1", L"GRÜSSE", L"grüsse", L"aus BERLIN"}) {
        search(words);
        EXPECT_EQ(ShownSubjects().size(), 1u) << WideToUtf8(words);
    }
    // A search started while the cleared box's search runs replaces it.
    panel->m_pEditMailSearch->SetText(L"");
    wnd->PM().SendNotify(panel->m_pEditMailSearch, DUI_MSGTYPE_RETURN, 0, 0, false);
    panel->m_pEditMailSearch->SetText(L"mail 2");
    wnd->PM().SendNotify(panel->m_pEditMailSearch, DUI_MSGTYPE_RETURN, 0, 0, false);
    EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] { return !panel->m_bSearching; }));
    DuiPumpPending();
    EXPECT_EQ(ShownSubjects(), std::vector<std::wstring>{L"Work mail 2"});
    rename(L"Grüße aus Berlin", L"Work mail 0");
    search(L"");

    // Content only, over mails whose bodies are not cached: nothing.
    panel->m_pEditMailSearch->SetText(L"");
    panel->m_pEditMailContent->SetText(L"mail");
    wnd->PM().SendNotify(wnd->Find(L"btnmailsearch1"), DUI_MSGTYPE_CLICK, 0, 0, false);
    EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] { return !panel->m_bSearching; }));
    DuiPumpPending();
    EXPECT_TRUE(ShownSubjects().empty());
    // The subject field alone finds them.
    panel->m_pEditMailContent->SetText(L"");
    panel->m_pEditMailSubject->SetText(L"Work mail");
    wnd->PM().SendNotify(wnd->Find(L"btnmailsearch1"), DUI_MSGTYPE_CLICK, 0, 0, false);
    EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] { return !panel->m_bSearching; }));
    DuiPumpPending();
    EXPECT_EQ(ShownSubjects().size(), 3u);

    // A folder click during a search stops it: the new folder's mails stay.
    panel->m_pEditMailSearch->SetText(L"mail");
    wnd->PM().SendNotify(panel->m_pEditMailSearch, DUI_MSGTYPE_RETURN, 0, 0, false);
    ClickRow(RowNamed(kBob, L"tree_recvbox"));
    EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] { return !panel->m_bSearching; }));
    DuiPumpPending();
    const auto shown = ShownSubjects();
    ASSERT_EQ(shown.size(), 4u);
    for (const std::wstring& s : shown)
        EXPECT_EQ(s.rfind(L"INBOX mail", 0), 0u) << WideToUtf8(s);
}

TEST_F(Panel, RowsMapToMailsAndTheToolbarFollowsTheSelection)
{
    Prepare();
    InboxShown();
    // Five mails shown newest first; the row past them maps to nothing.
    struct RowCase
    {
        int row;
        std::wstring subject;
        int kind;
        bool secure;
    };
    const RowCase rows[] = {
        {0, L"INBOX mail 4", 1100002, true}, {1, L"INBOX mail 3", 1100000, false},
        {4, L"INBOX mail 0", 0, false},      {5, L"", 0, false},
    };
    for (const RowCase& c : rows) {
        SCOPED_TRACE(c.row);
        {
            std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
            const int32_t pos = EnvelopeIndexOfRow(c.row);
            if (c.subject.empty()) {
                EXPECT_TRUE(pos < 0 || pos >= static_cast<int32_t>(g_EmailEnvelopVector.size()));
            } else {
                ASSERT_GE(pos, 0);
                EXPECT_EQ(g_EmailEnvelopVector[pos].SubjectText(), c.subject);
                g_EmailEnvelopVector[pos].mMailType = c.kind;
            }
        }
        bool secure = !c.secure;
        const int32_t id = panel->LookupEnvelope(c.row, &secure, 1);
        if (c.subject.empty()) {
            EXPECT_EQ(id, -1);
            continue;
        }
        EXPECT_GT(id, 0);
        EXPECT_EQ(secure, c.secure);
    }

    // The toolbar by mode: reply for plain and limited forwarding, forward
    // only for plain, delete and cloud up to limited forwarding.
    auto visible = [&](const wchar_t* name) {
        CControlUI* c = wnd->Find(name);
        return c && c->IsVisible();
    };
    struct ModeCase
    {
        int mode;
        bool reply, forward, remove;
    };
    const ModeCase modes[] = {
        {0, true, true, true}, {1, false, false, true}, {2, true, false, true},
        {3, false, false, false}, {4, false, false, false},
    };
    for (const ModeCase& m : modes) {
        SCOPED_TRACE(m.mode);
        panel->UpdateToolbar(m.mode);
        EXPECT_TRUE(visible(L"btnmailreceive"));
        EXPECT_TRUE(visible(L"btnmailwrite"));
        EXPECT_EQ(visible(L"btnmailanswer"), m.reply);
        EXPECT_EQ(visible(L"btnmailanswera"), m.reply);
        EXPECT_EQ(visible(L"btnmailforward"), m.forward);
        EXPECT_EQ(visible(L"btnmaildelete"), m.remove);
        // Neither a security-center user nor a cloud server: no cloud button.
        EXPECT_FALSE(visible(L"btnmailcloud"));
        EXPECT_FALSE(visible(L"btnmailwithdral")); // not the sent folder
    }
    // Selecting the secure mail shows its toolbar, the plain one the full one.
    list->SelectItem(0);
    DuiPumpPending();
    EXPECT_FALSE(visible(L"btnmailforward"));
    EXPECT_TRUE(visible(L"btnmaildelete"));
    list->SelectItem(1);
    DuiPumpPending();
    EXPECT_TRUE(visible(L"btnmailforward"));

    // The sent folder lists recipients; the inbox senders.
    ClickRow(RowNamed(kAlice, L"tree_sent_email"));
    ASSERT_NE(g_pMailListHeader, nullptr);
    EXPECT_TRUE(g_pMailListHeader->m_bRecipientMode);
    ClickRow(RowNamed(kAlice, L"tree_sendbox"));
    EXPECT_TRUE(g_pMailListHeader->m_bRecipientMode);
    ClickRow(RowNamed(kAlice, L"tree_draftbox"));
    EXPECT_TRUE(g_pMailListHeader->m_bRecipientMode);
    ClickRow(RowNamed(kAlice, L"tree_recvbox"));
    EXPECT_FALSE(g_pMailListHeader->m_bRecipientMode);
    // In the group, only "All have been sent" lists recipients, and the
    // folder column names each mail's place.
    ClickRow(4);
    ASSERT_EQ(g_SelectedFolderName, UIText[10012]);
    EXPECT_TRUE(g_pMailListHeader->m_bRecipientMode);
    EXPECT_EQ(g_pMailListHeader->m_nFolderMode, 2);
    ClickRow(3);
    EXPECT_FALSE(g_pMailListHeader->m_bRecipientMode);
    EXPECT_EQ(g_pMailListHeader->m_nFolderMode, 2);
    {
        std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
        std::set<std::wstring> accounts;
        for (const MailRow& m : g_EmailEnvelopVector) {
            EXPECT_FALSE(m.FolderPath().empty());
            accounts.insert(m.AccountAddress());
        }
        EXPECT_EQ(accounts, (std::set<std::wstring>{kAlice, kBob}));
    }
}

TEST_F(Panel, ExpanderAndGroupToggleTheirRows)
{
    Prepare();
    InboxShown();
    const int aliceRow = [&] {
        for (int i = 0; i < tree->GetCount(); ++i)
            if (tree->GetItemAt(i)->GetName() == kAlice.c_str())
                return i;
        return -1;
    }();
    ASSERT_GE(aliceRow, 0);
    const int inbox = RowNamed(kAlice, L"tree_recvbox");
    auto clickAt = [&](int index, int dx) {
        const RECT r = tree->GetItemAt(index)->GetPos();
        Offscreen::Click(wnd->GetHWND(), r.left + dx, (r.top + r.bottom) / 2);
        DuiPumpPending();
    };
    // The expander folds the account and opens no folder; again unfolds.
    clickAt(aliceRow, 10);
    EXPECT_FALSE(tree->GetItemAt(inbox)->IsVisible());
    EXPECT_TRUE(g_SelectedFolderName.empty());
    EXPECT_EQ(g_CurrentAccountName, kAlice);
    clickAt(aliceRow, 10);
    EXPECT_TRUE(tree->GetItemAt(inbox)->IsVisible());
    // A click past the expander changes nothing in the fold.
    clickAt(aliceRow, 60);
    EXPECT_TRUE(tree->GetItemAt(inbox)->IsVisible());

    // The group hides with its folders and comes back by the flags.
    const bool flags[6] = {true, true, false, true, false, true};
    panel->ToggleFrequentGroup(false);
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(tree->GetItemAt(i)->IsVisible()) << i;
    panel->ToggleFrequentGroup(false);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(tree->GetItemAt(i)->IsVisible(), flags[i]) << i;
    // One folder of the group toggles alone.
    panel->ToggleFrequentFolder(2);
    EXPECT_TRUE(tree->GetItemAt(2)->IsVisible());
    panel->ToggleFrequentFolder(2);
    EXPECT_FALSE(tree->GetItemAt(2)->IsVisible());
}

// A layout without the pane: no web view, and the pane's steps do nothing.
TEST_F(Panel, LayoutWithoutThePaneLeavesNoWebView)
{
    center = std::make_unique<CControlCenter>(dbPath);
    SetControlCenter(center.get());
    wnd = new CPanelWnd;
    // The outer element is the layout's window: its one child is the panel's content.
    wnd->panelLayout = LR"(<Window><VerticalLayout><Button name="btnShowBottom"/><Button name="btnShowRight"/>)"
                       LR"(<Button name="btnmailreceive"/></VerticalLayout></Window>)";
    ASSERT_NE(wnd->Create(nullptr, L"panel", WS_POPUP, 0, 0, 0, 1000, 600), nullptr);
    wnd->ShowWindow(true);
    DuiPumpPending();
    panel = wnd->panel;
    ASSERT_NE(panel, nullptr);
    wnd->PM().SendNotify(panel, DUI_MSGTYPE_WINDOWINIT, 0, 0, false);
    panel->ReloadMailBoxTree();
    DuiPumpPending();
    EXPECT_EQ(panel->m_pWebBrowserUI, nullptr);
    EXPECT_EQ(panel->m_pRightDetail, nullptr);
    panel->InitWebBrowserUI();
    panel->ResetReadingPane();
    panel->ClearRightDetail();
    for (const wchar_t* name : {L"btnShowBottom", L"btnShowRight"})
        wnd->PM().SendNotify(wnd->Find(name), DUI_MSGTYPE_CLICK, 0, 0, false);
    DuiPumpPending();
    EXPECT_EQ(panel->m_pWebBrowserUI, nullptr);
    // TearDown closes and frees the panel: nothing to release.
}

TEST_F(Panel, AccountAddedFromAThreadHoldingTheTreeLock)
{
    Prepare();
    CEmailDatabase db(dbPath);
    std::thread adder([&] {
        std::lock_guard<std::recursive_mutex> hold(panel->m_csTree);
        panel->AddAccountToTree(L"carol@example.test", L"Carol (carol)");
        // The tree paints meanwhile without waiting for this thread.
    });
    adder.join();
    wnd->PM().Invalidate();
    EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] {
        for (const Row& r : Rows())
            if (r.name == L"carol@example.test")
                return true;
        return false;
    }));
}

// A folder is read from the database when it is first opened, never on
// the interface thread; the list shows it whole once its rows have come.
TEST_F(Panel, FoldersAreReadOffTheInterfaceThreadWhenFirstOpened)
{
    const std::wstring address = L"far@example.test";
    ASSERT_NO_FATAL_FAILURE(AddBulkAccount(
        address, L"Far (far)", {{L"INBOX", 20000, "far mail", 1000}, {L"Sent", 300, "sent mail", 900000}}));
    struct Reads
    {
        std::atomic<int> all{0}, onInterface{0};
    };
    auto reads = std::make_shared<Reads>();
    const std::thread::id ui = std::this_thread::get_id();
    // Counted from the engine's start: a folder read then stays read.
    ASSERT_NO_FATAL_FAILURE(
        PrepareWithReader([reads, ui](CControlCenter* engine, int32_t folderId, std::list<HeldMail>& mails,
                                      const FolderPageSink&) {
            ++reads->all;
            if (std::this_thread::get_id() == ui)
                ++reads->onInterface;
            return engine->Database().ForEachFolderEmail(folderId,
                                                         [&](const MailEnvelope& m) { mails.emplace_back(m); });
        }));
    auto shown = [&] { return ShownRowCount(); };
    ClickRow(RowNamed(address, L"tree_recvbox"));
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return shown() == 20000u; }, 120));
    EXPECT_GE(ShownSubjects().front(), ShownSubjects().back());
    ClickRow(RowNamed(address, L"tree_sent_email"));
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return shown() == 300u; }, 120));
    EXPECT_EQ(ShownSubjects().size(), 300u);
    EXPECT_EQ(ShownSubjects().front().rfind(L"sent mail ", 0), 0u);
    EXPECT_GE(reads->all.load(), 2);
    EXPECT_EQ(reads->onInterface.load(), 0);
}

// A large folder read for the first time shows its newest rows as soon as
// they are read, newest first; a search waits for the rest, which follows.
TEST_F(Panel, ALargeFolderShowsItsNewestRowsWhileTheRestIsRead)
{
    const std::wstring address = L"paged@example.test";
    ASSERT_NO_FATAL_FAILURE(AddBulkAccount(address, L"Paged (paged)", {{L"INBOX", 5000, "paged mail", 1000}}));
    struct Gate
    {
        std::mutex lock;
        std::condition_variable opened;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    ASSERT_NO_FATAL_FAILURE(PrepareWithReader([gate](CControlCenter* engine, int32_t folderId,
                                                     std::list<HeldMail>& mails, const FolderPageSink& newest) {
        // The rest of the folder is held back until the test has seen the newest rows.
        return engine->Database().ReadFolderMails(folderId, mails, [&](const std::list<HeldMail>& rows) {
            if (newest)
                newest(rows);
            std::unique_lock<std::mutex> lock(gate->lock);
            gate->opened.wait(lock, [&] { return gate->open; });
        });
    }));
    struct OpenAtEnd
    {
        Gate& gate;
        ~OpenAtEnd()
        {
            std::lock_guard<std::mutex> lock(gate.lock);
            gate.open = true;
            gate.opened.notify_all();
        }
    } openAtEnd{*gate};
    auto shown = [&] { return ShownRowCount(); };
    const int row = RowNamed(address, L"tree_recvbox");
    ASSERT_GE(row, 0);
    wnd->PM().SendNotify(tree->GetItemAt(row), DUI_MSGTYPE_ITEMCLICK, 0, 0, false);
    tree->SelectItem(row);
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return shown() == kFolderFirstPage; }, 120)) << shown();
    // The newest, as the folder's index orders them (one date's mails by id).
    std::vector<std::wstring> subjects = ShownSubjects();
    ASSERT_EQ(subjects.size(), kFolderFirstPage);
    std::vector<std::wstring> newest;
    {
        CppSQLite3DB sql;
        sql.open(dbPath.c_str());
        CppSQLite3Query q = sql.execQuery(("SELECT mSubject FROM Email WHERE mSubject LIKE 'paged mail %' ORDER BY "
                                           "mCreateDate DESC, ID LIMIT " + std::to_string(kFolderFirstPage))
                                              .c_str());
        for (; !q.eof(); q.nextRow())
            newest.push_back(Utf8ToWide(q.getStringField(0)));
    }
    std::vector<std::wstring> sortedShown = subjects, sortedNewest = newest;
    std::sort(sortedShown.begin(), sortedShown.end());
    std::sort(sortedNewest.begin(), sortedNewest.end());
    EXPECT_EQ(sortedShown, sortedNewest);
    EXPECT_TRUE(panel->ShownRowsPending());
    // A search now waits for the rest of the folder.
    panel->m_pEditMailSearch->SetText(L"paged mail 4999");
    wnd->PM().SendNotify(panel->m_pEditMailSearch, DUI_MSGTYPE_RETURN, 0, 0, false);
    DuiPumpPending();
    EXPECT_EQ(shown(), kFolderFirstPage);
    {
        std::lock_guard<std::mutex> lock(gate->lock);
        gate->open = true;
        gate->opened.notify_all();
    }
    ASSERT_TRUE(WaitForFolderRows(*panel));
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !panel->m_bSearching && !panel->m_nSearchAfterRows; }, 120));
    DuiPumpPending();
    EXPECT_EQ(ShownSubjects(), std::vector<std::wstring>{L"paged mail 4999"});
}

// A search asked for before a folder's rows have come runs on them when they
// come: it neither finds nothing nor leaves the whole folder shown under its words.
TEST_F(Panel, ASearchAskedBeforeTheFolderRowsCameRunsOnThem)
{
    ASSERT_NO_FATAL_FAILURE(ClickStoredFolderBeforeItsRows(L"tree_recvbox"));
    panel->m_pEditMailSearch->SetText(L"early mail 1234");
    wnd->PM().SendNotify(panel->m_pEditMailSearch, DUI_MSGTYPE_RETURN, 0, 0, false);
    ASSERT_TRUE(WaitForFolderRows(*panel));
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !panel->m_bSearching; }, 120));
    DuiPumpPending();
    std::vector<std::wstring> shown = ShownSubjects();
    std::vector<std::wstring> expected = {L"early mail 1234"};
    for (int i = 0; i < 10; ++i)
        expected.push_back(L"early mail 1234" + std::to_wstring(i));
    std::sort(shown.begin(), shown.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected);
}

// Emptying a folder whose rows have not come empties it of all its mails,
// and its rows, when they come, do not show again.
TEST_F(Panel, EmptyingAFolderBeforeItsRowsCameEmptiesItWhole)
{
    ASSERT_NO_FATAL_FAILURE(ClickStoredFolderBeforeItsRows(L"tree_junk_email"));
    const std::wstring address = kEarly;
    panel->ClearShownMails(L"menu_Delete_Junk");
    auto held = [&] {
        std::list<MailEnvelope> mails;
        center->GetEmailList(address, L"Junk", mails);
        return mails.size();
    };
    EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] { return held() == 0; }, 120)) << held() << " mails left";
    ASSERT_TRUE(WaitForFolderRows(*panel));
    DuiPumpPending();
    EXPECT_TRUE(ShownSubjects().empty()) << ShownSubjects().size() << " rows shown";
    // Nor, once its writes are done, does the database.
    ASSERT_TRUE(test_wait::WaitUntil([&] { return center->Database().PendingWrites() == 0; }));
    CppSQLite3DB sql;
    sql.open(dbPath.c_str());
    EXPECT_EQ(sql.execScalar("SELECT COUNT(*) FROM Email WHERE mSubject LIKE 'junk mail %'"), 0);
    sql.close();
}

// Past the 50,000 entries the index tables once had: a folder of 100,000
// mails opens newest first, sorts both ways by a caption, searches and
// switches language, every row mapping to a mail and none beyond.
TEST_F(Panel, AHundredThousandMailsOpenSortSearchAndSwitchLanguage)
{
    const int n = 100000;
    const std::wstring big = L"big@example.test";
    PrepareWithBulkInbox(big, L"Big (big)", n, "big mail");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(g_CurrentAccountName, big);
    auto mapsEveryRow = [&](size_t count) {
        std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
        if (g_EmailEnvelopVector.size() != count)
            return false;
        const int last = static_cast<int>(count) - 1;
        return EnvelopeIndexOfRow(last) >= 0 && EnvelopeIndexOfRow(last + 1) == -1 &&
               EnvelopeIndexOfRowDescending(last + 1) == -1 &&
               RowOfMail(g_EmailEnvelopVector[EnvelopeIndexOfRow(last)].ID) == last;
    };
    ASSERT_TRUE(mapsEveryRow(n));
    EXPECT_GE(ShownSubjects().front(), ShownSubjects().back()); // "2025-12-.." first

    // The subject caption: descending, then ascending.
    CControlUI* caption = g_pMailListHeader->GetItemAt(kColSubject);
    ASSERT_TRUE(caption->IsVisible());
    const RECT r = caption->GetPos();
    for (bool descending : {true, false}) {
        Offscreen::Click(wnd->GetHWND(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        DuiPumpPending();
        EXPECT_EQ(g_nMailSortColumn, kColSubject);
        EXPECT_EQ(g_bMailSortDescending, descending);
        const std::vector<std::wstring> subjects = ShownSubjects();
        ASSERT_EQ(subjects.size(), static_cast<size_t>(n));
        EXPECT_EQ(descending ? subjects.front() : subjects.back(), L"big mail 99999");
        EXPECT_TRUE(mapsEveryRow(n));
    }

    // "mail 4242" is in 4242 and 42420 to 42429.
    panel->m_pEditMailSearch->SetText(L"mail 4242");
    wnd->PM().SendNotify(panel->m_pBtnMailSearch, DUI_MSGTYPE_CLICK, 0, 0, false);
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !panel->m_bSearching; }, 120));
    DuiPumpPending();
    EXPECT_EQ(ShownSubjects().size(), 11u);
    EXPECT_TRUE(mapsEveryRow(11));

    ClickRow(RowNamed(big, L"tree_recvbox"));
    ASSERT_TRUE(mapsEveryRow(n));
    wnd->PM().SendNotify(panel, L"menulanguage", 0, 0, true);
    DuiPumpPending();
    DuiPumpPending();
    EXPECT_EQ(g_nLanguage.load(), 0);
    ClickRow(RowNamed(big, L"tree_recvbox"));
    EXPECT_TRUE(mapsEveryRow(n));
}

// A receive refills the shown folder after each folder it finishes: an
// unchanged folder keeps its rows, and a change, in the model or to the
// rows themselves, shows the folder as the model holds it.
TEST_F(Panel, ARefillKeepsTheRowsOfAnUnchangedFolderAndShowsAnyChange)
{
    const std::wstring address = L"keep@example.test";
    PrepareWithBulkInbox(address, L"Keep (keep)", 300, "keep mail");
    ASSERT_FALSE(HasFatalFailure());
    // A copy of the folder, made while the rows are held, gives every row new texts.
    auto firstNode = [&]() -> const char* {
        std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
        return g_EmailEnvelopVector.empty() ? nullptr : g_EmailEnvelopVector.front().View(HeldMail::Subject).data();
    };
    auto asHeld = [&]() -> testing::AssertionResult {
        std::list<MailEnvelope> held;
        if (!center->GetEmailList(address, L"INBOX", held))
            return testing::AssertionFailure() << "no folder";
        std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
        // The rows are the view's one copy of the folder.
        if (held.size() != g_EmailEnvelopVector.size() || !g_listFolderMail.empty())
            return testing::AssertionFailure() << held.size() << " held, " << g_EmailEnvelopVector.size()
                                               << " rows, " << g_listFolderMail.size() << " kept besides";
        size_t i = 0;
        int unread = 0;
        for (const MailEnvelope& m : held) {
            unread += m.mIsRead ? 0 : 1;
            const MailRow& shown = g_EmailEnvelopVector[i];
            if (shown.ID != m.ID || shown.mIsRead != m.mIsRead || shown.mIsFlag != m.mIsFlag ||
                shown.SubjectText() != m.mSubject)
                return testing::AssertionFailure() << "mail " << i << " differs";
            ++i;
        }
        if (g_nUnreadCount != unread)
            return testing::AssertionFailure() << g_nUnreadCount << " unread counted, " << unread << " held";
        if (list->GetCount() < static_cast<int>(held.size()))
            return testing::AssertionFailure() << "rows not shown";
        return testing::AssertionSuccess();
    };
    auto refill = [&] {
        panel->RefreshCurrentFolder();
        DuiPumpPending();
    };
    // Rows made by refills: none where the rows are kept.
    auto made = [&] {
        std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
        return panel->m_nFolderRowsMade;
    };
    const char* node = firstNode();
    uint64_t rowsMade = made();
    refill();
    EXPECT_EQ(firstNode(), node) << "the unchanged folder was copied again";
    EXPECT_EQ(made(), rowsMade) << "the unchanged folder was copied again";
    EXPECT_TRUE(asHeld());

    int32_t top = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
        top = g_EmailEnvelopVector[static_cast<size_t>(EnvelopeIndexOfRow(0))].ID;
    }
    auto inModel = [&](std::function<void(MailEnvelope&)> edit) {
        return [&, edit] { ASSERT_TRUE(center->Model().EditEmail(address, L"INBOX", top, edit)); };
    };
    auto inView = [&](std::function<void()> edit) {
        return [&, edit] {
            std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
            edit();
        };
    };
    struct Change
    {
        const char* what;
        std::function<void()> make;
    };
    const Change changes[] = {
        {"read in the model", inModel([](MailEnvelope& m) { m.mIsRead = !m.mIsRead; })},
        {"subject of the same length in the model", inModel([](MailEnvelope& m) { m.mSubject[0] = L'K'; })},
        {"a row starred in the view only",
         inView([] { g_EmailEnvelopVector[static_cast<size_t>(EnvelopeIndexOfRow(0))].mIsFlag ^= true; })},
        {"a row read in the view only", inView([] { g_EmailEnvelopVector.back().mIsRead ^= true; })},
        {"a row taken out in the view only", inView([] { g_EmailEnvelopVector.pop_back(); })},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.make();
        rowsMade = made();
        refill();
        EXPECT_GT(made(), rowsMade) << "the changed folder was not shown again";
        EXPECT_TRUE(asHeld());
        node = firstNode();
        rowsMade = made();
        refill();
        EXPECT_EQ(firstNode(), node);
        EXPECT_EQ(made(), rowsMade) << "the unchanged folder was copied again";
        EXPECT_TRUE(asHeld());
    }
}

// A refill after a few changes in the model takes just those mails into the
// rows; what it shows (rows, order, selection, scroll place, unread count) is
// what a whole refill shows. Two inboxes alike take each change: one is
// refilled by the changes, the other whole, and the two views are compared.
TEST_F(Panel, ARefillAfterAFewChangesShowsWhatAWholeRefillShows)
{
    const int n = 300;
    const std::wstring byChanges = L"few@example.test", whole = L"whole@example.test";
    const int32_t offset = 40000; // the second inbox's ids are the first's plus this
    ASSERT_NO_FATAL_FAILURE(AddBulkAccount(byChanges, L"Few (few)", {{L"INBOX", n, "few mail", 10000}}));
    ASSERT_NO_FATAL_FAILURE(AddBulkAccount(whole, L"Whole (whole)", {{L"INBOX", n, "few mail", 10000 + offset}}));
    Prepare();
    // By date, as a receive's refills mostly find the list.
    g_nMailSortColumn = kColDate;
    auto made = [&] {
        std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
        return panel->m_nFolderRowsMade;
    };
    auto idAtRow = [&](int row) {
        std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
        return g_EmailEnvelopVector[static_cast<size_t>(EnvelopeIndexOfRow(row))].ID;
    };
    auto mail = [](int32_t id, const wchar_t* date, const std::wstring& subject) {
        MailEnvelope m;
        m.ID = id;
        m.mCreateDate = date;
        m.mSubject = subject;
        m.mFrom = L"new@example.test";
        return m;
    };
    auto remove = [&](const std::wstring& address, int32_t id) {
        EmailAccount* account = nullptr;
        ASSERT_TRUE(center->Model().FindEmailAccount(address, account));
        ASSERT_TRUE(center->Model().RemoveEmail(*account, L"INBOX", id));
    };
    auto edit = [&](const std::wstring& address, int32_t id, std::function<void(MailEnvelope&)> change) {
        ASSERT_TRUE(center->Model().EditEmail(address, L"INBOX", id, change));
    };
    auto toggleRead = [](MailEnvelope& m) { m.mIsRead = !m.mIsRead; };
    // The change to the inbox shown; `added` is an id of its own for a new mail.
    struct Change
    {
        const char* what;
        std::function<void(const std::wstring& address, int32_t added)> make;
        bool few; // taken by its changes
    };
    const Change changes[] = {
        {"a mail read", [&](const std::wstring& a, int32_t) { edit(a, idAtRow(10), toggleRead); }, true},
        {"the top mail starred", [&](const std::wstring& a, int32_t) { edit(a, idAtRow(0), [](MailEnvelope& m) { m.mIsFlag = !m.mIsFlag; }); }, true},
        {"a subject changed", [&](const std::wstring& a, int32_t) { edit(a, idAtRow(3), [](MailEnvelope& m) { m.mSubject = L"few mail changed"; }); }, true},
        {"a new mail, the newest",
         [&](const std::wstring& a, int32_t id) { center->Model().InsertEmail(a, L"INBOX", mail(id, L"2026-06-01 00:00:00", L"few new 1")); }, true},
        {"a new mail dated as one shown",
         [&](const std::wstring& a, int32_t id) { center->Model().InsertEmail(a, L"INBOX", mail(id, L"2025-06-06 05:05:00", L"few new 2")); }, true},
        {"a new mail appended, the oldest",
         [&](const std::wstring& a, int32_t id) { center->Model().AppendEmail(a, L"INBOX", mail(id, L"2020-01-01 00:00:00", L"few new 3")); }, true},
        {"a new mail appended out of date order",
         [&](const std::wstring& a, int32_t id) { center->Model().AppendEmail(a, L"INBOX", mail(id, L"2025-12-12 12:12:00", L"few new 4")); }, true},
        {"a mail gone", [&](const std::wstring& a, int32_t) { remove(a, idAtRow(20)); }, true},
        {"the selected mail gone", [&](const std::wstring& a, int32_t) { remove(a, idAtRow(2)); }, true},
        {"a mail dated again", [&](const std::wstring& a, int32_t) { edit(a, idAtRow(7), [](MailEnvelope& m) { m.mCreateDate = L"2024-02-02 02:02:00"; }); }, true},
        {"a mail dated as its neighbour", [&](const std::wstring& a, int32_t) {
             MailEnvelope next;
             ASSERT_TRUE(center->Model().FindEmail(a, L"INBOX", idAtRow(13), next));
             edit(a, idAtRow(12), [date = next.mCreateDate](MailEnvelope& m) { m.mCreateDate = date; });
         }, true},
        {"several at once", [&](const std::wstring& a, int32_t id) {
             edit(a, idAtRow(1), toggleRead);
             remove(a, idAtRow(9));
             center->Model().InsertEmail(a, L"INBOX", mail(id, L"2025-07-08 09:10:00", L"few new 5"));
             center->Model().InsertEmail(a, L"INBOX", mail(id + 1, L"2025-07-08 09:10:00", L"few new 6"));
             edit(a, idAtRow(1), toggleRead);
         }, true},
        {"more changes than a refill takes one by one", [&](const std::wstring& a, int32_t) {
             for (int r = 0; r < 280; ++r)
                 edit(a, idAtRow(r), toggleRead);
         }, false},
    };
    struct Shown
    {
        std::vector<std::wstring> rows, selected;
        std::wstring current;
        int count = 0, unread = 0, scroll = 0;
        bool operator==(const Shown& o) const
        {
            return rows == o.rows && selected == o.selected && current == o.current && count == o.count &&
                   unread == o.unread && scroll == o.scroll;
        }
    };
    auto shown = [&] {
        Shown s;
        s.rows = ShownSubjects();
        std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
        for (int r : list->GetSelectedRows())
            s.selected.push_back(g_EmailEnvelopVector[static_cast<size_t>(EnvelopeIndexOfRow(r))].SubjectText());
        if (list->GetCurSel() >= 0 && EnvelopeIndexOfRow(list->GetCurSel()) >= 0)
            s.current = g_EmailEnvelopVector[static_cast<size_t>(EnvelopeIndexOfRow(list->GetCurSel()))].SubjectText();
        s.count = list->GetCount();
        s.unread = g_nUnreadCount;
        s.scroll = list->GetScrollPos().cy;
        // Every row's mail finds its row.
        for (int r = 0; r < static_cast<int>(g_EmailEnvelopVector.size()); ++r)
            if (RowOfMail(g_EmailEnvelopVector[static_cast<size_t>(EnvelopeIndexOfRow(r))].ID) != r)
                s.rows.push_back(L"row " + std::to_wstring(r) + L" not found by its mail");
        return s;
    };
    int32_t added = 20000;
    for (bool descending : {true, false}) {
        for (const Change& c : changes) {
            SCOPED_TRACE(std::string(c.what) + (descending ? ", newest first" : ", oldest first"));
            Shown after[2];
            for (int pass = 0; pass < 2; ++pass) {
                const std::wstring& address = pass == 0 ? byChanges : whole;
                ClickRow(RowNamed(address, L"tree_recvbox"));
                g_bMailSortDescending = descending;
                list->NeedUpdate();
                DuiPumpPending();
                list->AddToSelection(2);
                list->AddToSelection(5);
                list->SelectItem(2);
                list->SetScrollPos({0, 2 * list->GetRowHeight(0)});
                DuiPumpPending();
                c.make(address, added + (pass == 0 ? 0 : offset));
                if (pass == 1) {
                    // The whole refill: no changes known to the view.
                    std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
                    panel->m_keptFill.stamp = 0;
                }
                const uint64_t before = made();
                panel->RefreshCurrentFolder();
                DuiPumpPending();
                if (pass == 0 && c.few)
                    EXPECT_LT(made() - before, 20u) << "the whole folder was made again";
                else
                    EXPECT_GE(made() - before, static_cast<uint64_t>(n) - 10);
                after[pass] = shown();
            }
            added += 10;
            EXPECT_TRUE(after[0] == after[1]);
            EXPECT_EQ(after[0].rows, after[1].rows);
            EXPECT_EQ(after[0].selected, after[1].selected);
            EXPECT_EQ(after[0].current, after[1].current);
            EXPECT_EQ(after[0].scroll, after[1].scroll);
            EXPECT_EQ(after[0].unread, after[1].unread);
        }
    }
    g_bMailSortDescending = true;
}

// A folder shown again after another takes the rows its last fill left and
// what the model changed meanwhile; it shows what a whole fill shows. A third
// folder between them, or a sort by another column, makes the rows again.
TEST_F(Panel, AFolderShownAgainShowsWhatAWholeFillShows)
{
    const int n = 300;
    const std::wstring address = L"back@example.test", other = L"away@example.test", third = L"third@example.test";
    ASSERT_NO_FATAL_FAILURE(AddBulkAccount(address, L"Back (back)", {{L"INBOX", n, "back mail", 10000}}));
    ASSERT_NO_FATAL_FAILURE(AddBulkAccount(other, L"Away (away)", {{L"INBOX", 5, "away mail", 50000}}));
    ASSERT_NO_FATAL_FAILURE(AddBulkAccount(third, L"Third (third)", {{L"INBOX", 3, "third mail", 60000}}));
    Prepare();
    g_nMailSortColumn = kColDate;
    auto made = [&] {
        std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
        return panel->m_nFolderRowsMade;
    };
    // The folder's mails by row, as shown before the other folder.
    std::vector<int32_t> ids;
    auto idAtRow = [&](int row) { return ids.at(static_cast<size_t>(row)); };
    auto edit = [&](int32_t id, std::function<void(MailEnvelope&)> change) {
        ASSERT_TRUE(center->Model().EditEmail(address, L"INBOX", id, change));
    };
    auto toggleRead = [](MailEnvelope& m) { m.mIsRead = !m.mIsRead; };
    struct Shown
    {
        std::vector<std::wstring> rows;
        int count = 0, unread = 0;
    };
    auto shown = [&] {
        Shown s;
        s.rows = ShownSubjects();
        std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
        s.count = list->GetCount();
        s.unread = g_nUnreadCount;
        for (int r = 0; r < static_cast<int>(g_EmailEnvelopVector.size()); ++r)
            if (RowOfMail(g_EmailEnvelopVector[static_cast<size_t>(EnvelopeIndexOfRow(r))].ID) != r)
                s.rows.push_back(L"row " + std::to_wstring(r) + L" not found by its mail");
        return s;
    };
    struct Change
    {
        const char* what;
        std::function<void()> make; // while the other folder is shown
        bool few;                   // the click back takes the kept rows
    };
    int32_t added = 20000;
    const Change changes[] = {
        {"nothing", [] {}, true},
        {"a mail read", [&] { edit(idAtRow(10), toggleRead); }, true},
        {"a new mail, the newest",
         [&] {
             MailEnvelope m;
             m.ID = added++;
             m.mCreateDate = L"2026-06-01 00:00:00";
             m.mSubject = L"back new";
             center->Model().InsertEmail(address, L"INBOX", m);
         },
         true},
        {"a mail gone",
         [&] {
             EmailAccount* account = nullptr;
             ASSERT_TRUE(center->Model().FindEmailAccount(address, account));
             ASSERT_TRUE(center->Model().RemoveEmail(*account, L"INBOX", idAtRow(20)));
         },
         true},
        {"more changes than are taken one by one",
         [&] {
             for (int r = 0; r < 280; ++r)
                 edit(idAtRow(r), toggleRead);
         },
         false},
        {"a third folder shown", [&] { ClickRow(RowNamed(third, L"tree_recvbox")); }, false},
        {"sorted by subject", [&] { g_nMailSortColumn = kColSubject; }, false},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        ClickRow(RowNamed(address, L"tree_recvbox"));
        {
            std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
            ids.clear();
            for (int r = 0; r < static_cast<int>(g_EmailEnvelopVector.size()); ++r)
                ids.push_back(g_EmailEnvelopVector[static_cast<size_t>(EnvelopeIndexOfRow(r))].ID);
        }
        ClickRow(RowNamed(other, L"tree_recvbox"));
        ASSERT_EQ(ShownSubjects().size(), 5u);
        c.make();
        const uint64_t before = made();
        ClickRow(RowNamed(address, L"tree_recvbox"));
        if (c.few)
            EXPECT_LT(made() - before, 20u) << "the folder's rows were made again";
        else
            EXPECT_GE(made() - before, static_cast<uint64_t>(n) - 10);
        const Shown back = shown();
        {
            // The whole fill.
            std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
            panel->m_keptFill.model = 0;
        }
        const uint64_t wholeBefore = made();
        panel->RefreshCurrentFolder();
        DuiPumpPending();
        ASSERT_GE(made() - wholeBefore, static_cast<uint64_t>(n) - 10);
        const Shown whole = shown();
        EXPECT_EQ(back.rows, whole.rows);
        EXPECT_EQ(back.count, whole.count);
        EXPECT_EQ(back.unread, whole.unread);
        g_nMailSortColumn = kColDate;
    }
}

namespace {

// Holds the search's worker after its first published batch until released.
class FirstBatchHold
{
public:
    FirstBatchHold()
    {
        Hook::Change([](Shared& s) { s = {}; });
        CEmailWnd::SetSearchPublishedHookForTesting(&OnPublished);
    }
    ~FirstBatchHold()
    {
        Release();
        CEmailWnd::SetSearchPublishedHookForTesting(nullptr);
    }
    bool WaitHeld()
    {
        std::unique_lock<std::mutex> lock(Hook::Mutex());
        return Hook::Changed().wait_for(lock, std::chrono::seconds(60), [] { return Hook::Get().held; });
    }
    void Release()
    {
        Hook::Change([](Shared& s) { s.released = true; });
    }

private:
    struct Shared
    {
        bool held = false;
        bool released = false;
    };
    using Hook = cloudpanel_test::HookState<Shared>;
    static void OnPublished()
    {
        std::unique_lock<std::mutex> lock(Hook::Mutex());
        if (Hook::Get().held)
            return;
        Hook::Get().held = true;
        Hook::Changed().notify_all();
        Hook::Changed().wait(lock, [] { return Hook::Get().released; });
    }
};

} // namespace

TEST_F(Panel, AMatchRemovedWhileTheSearchRunsStaysRemoved)
{
    // A delete takes a shown match out of the list while later matches are
    // still coming: the next batch must neither bring it back nor repeat one.
    const int n = 60000;
    PrepareWithBulkInbox(L"many@example.test", L"Many (many)", n, "many mail");
    ASSERT_FALSE(HasFatalFailure());
    FirstBatchHold hold;
    panel->m_pEditMailSearch->SetText(L"many mail");
    wnd->PM().SendNotify(panel->m_pBtnMailSearch, DUI_MSGTYPE_CLICK, 0, 0, false);
    ASSERT_TRUE(hold.WaitHeld()) << "no match was published";
    int32_t removed = -1;
    {
        std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
        ASSERT_TRUE(panel->m_bSearching);
        ASSERT_FALSE(g_EmailEnvelopVector.empty());
        ASSERT_LT(g_EmailEnvelopVector.size(), static_cast<size_t>(n));
        // As the delete command takes the mail out of the shown list.
        removed = g_EmailEnvelopVector.front().ID;
        g_EmailEnvelopVector.erase(g_EmailEnvelopVector.begin());
    }
    hold.Release();
    ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return !panel->m_bSearching; }, 120));
    DuiPumpPending();
    std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
    EXPECT_EQ(g_EmailEnvelopVector.size(), static_cast<size_t>(n - 1));
    std::set<int32_t> ids;
    for (const MailRow& m : g_EmailEnvelopVector)
        EXPECT_TRUE(ids.insert(m.ID).second) << "shown twice: " << m.ID;
    EXPECT_EQ(ids.count(removed), 0u);
}

} // namespace
