// The starters of the mail actions in the mail panel over a scratch mail
// database: which rows leave the list, which row is selected afterwards,
// what the worker is handed, and the rules of withdraw and save to cloud.
#include "mailview/panel/PanelHost.h"

#include "client/secure/SecureRecords.h"
#include "client/ui/compose/AttachmentListElement.h"
#include "platform/grellin/Grellin.h"
#include "client/transfer/TransferRequests.h"
#include "common/DeploymentSettings.h"
#include "client/ui/mailview/MailAction.h"

#include <set>

using namespace DuiLib;
using namespace mailview_test;

namespace {

const std::wstring kAlice = L"alice@example.test";

// A copy of one MailActionRecord, taken inside the hook because the hook deletes the record. Mails
// are kept as two parallel lists, so subjects[i] and kinds[i] belong to the same mail.
struct Held
{
    std::wstring command, account, folder, target;
    std::vector<std::wstring> subjects;
    std::vector<int32_t> kinds;
};

// Opens a real panel on Alice's inbox and replaces the two places where a starter leaves the
// interface code: the worker hand-over, which lands in held, and the message box, which lands in
// s_boxes. Cases then Fill the list, Select rows, call a starter and compare the list with what
// was recorded.
class Starters : public PanelFixture
{
protected:
    // The order matters: the account must be in the database before the panel opens, the
    // window-init notification comes before the tree is loaded, and the inbox must have arrived
    // before a case fills the list itself. The hooks go in last, once the panel stands.
    void SetUp() override
    {
        UIText.Set(10308, L"Prompt");
        UIText.Set(10070, L"Inbox");
        UIText.Set(10360, L"Select mail is not secure E-mail cannot be withdrawn.");
        UIText.Set(10346, L"Encrypted email can't cloud disk");
        UIText.Set(10347, L"After reading destroyed, attachment read-only, limit forwarded email can not save cloud disk");
        UIText.Set(10349, L"Send mail failed");
        UIText.Set(10256, L"Connection failed! Please check whether the network connection.");
        MakeProgramFolder("<AutoLogin/>");
        CEmailDatabase db(dbPath);
        AddAccount(db, kAlice, L"Alice (alice)", {{L"INBOX", 0}, {L"Trash", 0}});
        OpenPanel();
        wnd->PM().SendNotify(panel, DUI_MSGTYPE_WINDOWINIT, 0, 0, false);
        panel->ReloadMailBoxTree();
        // The inbox is read off this thread; its rows must not land on the cases' own.
        ASSERT_TRUE(InboxShown());
        // Drains what is still queued from loading the inbox, so that no late message touches the
        // rows a case puts in with Fill.
        DuiPumpPending();
        g_pEmailWnd = panel;
        {
            // The starters' records are expected to carry this account and folder, so both are set
            // here by hand under their lock instead of relying on a click in the tree.
            std::lock_guard<std::mutex> lock(g_CurrentAccountNameLock);
            g_CurrentAccountName = kAlice;
            g_SelectedFolderName = L"INBOX";
        }
        // The hook owns the record it is given: it copies the fields, deletes the record and
        // returns true. Nothing may use the pointer afterwards, which is why the cases look at
        // held.
        SetMailActionHook([this](MailActionRecord* r) {
            Held h{r->m_strCommand, r->m_strAccount, r->m_strFolder, r->m_strTarget, {}, {}};
            for (const MailEnvelope& m : r->m_vecMails) {
                h.subjects.push_back(m.mSubject);
                h.kinds.push_back(m.mMailType);
            }
            held.push_back(h);
            delete r;
            return true;
        });
        // The hook is a plain function pointer, so the lambda cannot capture the fixture and
        // writes to the static s_boxes instead. It returns IDOK at once, so no case waits for a
        // click.
        g_pfnMailViewMessageBox = [](const std::wstring& caption, HWND, const std::wstring& text, int) {
            s_boxes.push_back(caption + L"|" + text);
            return IDOK;
        };
        // The list is static and outlives a single case, so boxes of an earlier case or of opening
        // the panel are dropped here.
        s_boxes.clear();
    }
    // The action hook holds this fixture's pointer, so it is removed before the base class takes
    // the panel down.
    void TearDown() override
    {
        SetMailActionHook(nullptr);
        g_pfnMailViewMessageBox = nullptr;
        PanelFixture::TearDown();
    }

    // n mails "m0".."m(n-1)", row i showing mail i (newest first), with kinds.
    void Fill(int n, bool moreRow = false, const std::vector<int32_t>& kinds = {})
    {
        // Vector, sort tables and row count are changed under one lock, so another thread that
        // takes the lock cannot see new mails with old row tables. The lock is recursive, so list
        // calls on this thread may take it again.
        std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
        g_EmailEnvelopVector.clear();
        for (int i = 0; i < n; ++i) {
            MailEnvelope m;
            m.ID = 100 + i;
            m.mSubject = L"m" + std::to_wstring(i);
            wchar_t date[32];
            // Later mails get earlier minutes: m0 is 10:59, m1 is 10:58, and so on, which makes
            // newest-first order equal to index order. The minute stays valid up to n = 60.
            swprintf(date, 32, L"2026-01-01 10:%02d:00", 59 - i);
            m.mCreateDate = date;
            // A kinds list shorter than n is allowed; the remaining mails get kind 0, a plain
            // mail.
            m.mMailType = i < static_cast<int>(kinds.size()) ? kinds[i] : 0;
            m.mSourceSaveFile = L"";
            g_EmailEnvelopVector.push_back(m);
        }
        // With the more-mails row the panel is told that 3 older mails wait; -1 goes with a list
        // that has no such row.
        panel->m_nOlderMailCount = moreRow ? 3 : -1;
        // The tables that map rows to mails still describe the previous content, so they are reset
        // and sorted again before rows are shown.
        list->ResetSortIndexTables();
        list->SortCurrentColumn();
        list->ShowRows(n, moreRow);
        // The more-mails row counts as a shown row: ten mails with it give 11, though the vector
        // holds 10.
        panel->m_nRowsShown = n + (moreRow ? 1 : 0);
        DuiPumpPending();
    }
    // Replaces the selection instead of adding to it. An empty set leaves nothing selected, which
    // some cases need.
    void Select(const std::set<int>& rows)
    {
        list->ClearSelection();
        for (int r : rows)
            list->AddToSelection(r);
    }

    std::vector<Held> held;
    // Static because the message box hook has no access to the fixture object. Each entry is the
    // caption, a bar and the text.
    static std::vector<std::wstring> s_boxes;
};

std::vector<std::wstring> Starters::s_boxes;

// Runs one delete per case through the selection starter. The row selected afterwards is the
// highest removed row, capped at the last row left: from ten mails, {2, 5, 7} leaves seven rows,
// so 7 becomes 6, while {3} leaves nine and stays 3. An empty selection still starts an action
// without mails and selects the last row, here 3.
TEST_F(Starters, DeleteTakesRowsOutAndSelectsTheNextOne)
{
    struct Case
    {
        int mails;
        bool moreRow;
        std::set<int> selected;
        std::vector<std::wstring> handed; // empty with started false: nothing started
        bool started;
        int rowsLeft;
        // The -2 of the more-mails case is not compared, because a case that did not start leaves
        // the loop body before that check.
        int selectedAfter; // -1 none
    };
    const Case cases[] = {
        {10, false, {2, 5, 7}, {L"m7", L"m5", L"m2"}, true, 7, 6},
        {10, false, {9}, {L"m9"}, true, 9, 8},
        {10, false, {3}, {L"m3"}, true, 9, 3},
        {1, false, {0}, {L"m0"}, true, 0, -1},
        {4, false, {}, {}, true, 4, 3},
        // The more-mails row maps to no mail: the whole selection stays.
        {10, true, {2, 10}, {}, false, 10, -2},
    };
    for (const Case& c : cases) {
        // Joins mail count and selection size into one number for the failure message: ten mails
        // with three selected show as 1003.
        SCOPED_TRACE(c.mails * 100 + static_cast<int>(c.selected.size()));
        held.clear();
        Fill(c.mails, c.moreRow);
        Select(c.selected);
        const bool started = panel->StartSelectionAction(L"menu1_Delete1", L"Trash", true);
        EXPECT_EQ(started, c.started);
        // Held to the end of the loop body, because the checks below read the vector and the row
        // tables. It is released before the next Fill takes it.
        std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
        EXPECT_EQ(static_cast<int>(g_EmailEnvelopVector.size()), c.rowsLeft);
        if (!c.started) {
            EXPECT_TRUE(held.empty());
            // A refused start must leave the selection as it was, including the more-mails row 10.
            EXPECT_EQ(list->GetSelectedRows(), c.selected);
            continue;
        }
        // One record carries the whole selection, however many rows it has. The assertion also
        // guards the held[0] reads below.
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(held[0].command, L"menu1_Delete1");
        EXPECT_EQ(held[0].account, kAlice);
        EXPECT_EQ(held[0].folder, L"INBOX");
        EXPECT_EQ(held[0].target, L"Trash");
        // The mails are handed from the bottom row upwards, so rows 2, 5 and 7 arrive as m7, m5,
        // m2. The comparison depends on that order.
        EXPECT_EQ(held[0].subjects, c.handed);
        // The rows left still show the remaining mails, newest first.
        std::set<std::wstring> shown;
        for (int r = 0; r < c.rowsLeft; ++r)
            shown.insert(g_EmailEnvelopVector[EnvelopeIndexOfRow(r)].SubjectText());
        for (const std::wstring& s : c.handed)
            EXPECT_EQ(shown.count(s), 0u);
        // The set folds equal subjects, so a full count means that no two rows point at the same
        // mail after the removal.
        EXPECT_EQ(static_cast<int>(shown.size()), c.rowsLeft);
        EXPECT_EQ(panel->m_nRowsShown, c.rowsLeft);
        if (c.selectedAfter < 0)
            EXPECT_TRUE(list->GetSelectedRows().empty());
        else
            EXPECT_EQ(list->GetSelectedRows(), std::set<int>{c.selectedAfter});
    }
}

// The last argument of StartSelectionAction decides whether the rows leave the list. The move
// passes true and takes m3 and m1 from five mails; the highest removed row 3 is capped to row 2 of
// the three left. The mark passes false and hands that single row.
TEST_F(Starters, MoveAndMarkHandTheSelection)
{
    Fill(5);
    Select({1, 3});
    ASSERT_TRUE(panel->StartSelectionAction(L"Worksubmenu1_moveTo1", L"Work", true));
    ASSERT_TRUE(panel->StartSelectionAction(L"submenu1_Seen1", L"", false));
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].subjects, (std::vector<std::wstring>{L"m3", L"m1"}));
    EXPECT_EQ(held[0].target, L"Work");
    // Marking leaves the list as it is.
    EXPECT_EQ(g_EmailEnvelopVector.size(), 3u);
    EXPECT_EQ(held[1].subjects.size(), 1u); // the selection after the move: one row
}

// Commands from the folder tree work on the whole list and pay no attention to the selection: row
// 0 alone is selected, yet all six mails are handed over.
TEST_F(Starters, TreeCommandsTakeEveryShownMail)
{
    Fill(6);
    Select({0});
    panel->ClearShownMails(L"menu_Delete_Junk");
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].command, L"menu_Delete_Junk");
    EXPECT_EQ(held[0].subjects.size(), 6u);
    EXPECT_TRUE(g_EmailEnvelopVector.empty());
    EXPECT_EQ(panel->m_nRowsShown, 0);
    EXPECT_TRUE(list->GetSelectedRows().empty());
    // A refresh of the tree only empties the list.
    Fill(2);
    // An empty command takes the path without a worker. The record count stays at the one from the
    // call above while the vector is still emptied.
    panel->ClearShownMails(L"");
    EXPECT_EQ(held.size(), 1u);
    EXPECT_TRUE(g_EmailEnvelopVector.empty());
}

// The last decimal digit of a mail's kind decides: 2 can be withdrawn, 0 and 1 cannot. A selection
// without a single such mail brings the box and changes nothing; in a mixed one the other mails
// are passed over silently and stay in the list.
TEST_F(Starters, WithdrawTakesOnlySecureMailsAndNeedsTheSecurityCenter)
{
    int signIns = 0;
    // Stands in for the sign-in window and counts its openings. It refers to a local variable, so
    // it is valid just while the test body runs.
    panel->m_fnShowAddSafeMailWnd = [&] { ++signIns; };
    // Indexed by row: rows 1 and 3 end in 2 and can be withdrawn, while rows 0, 2 and 4 cannot.
    // Selecting {0, 1, 3} therefore hands over m3 and m1 and leaves three mails, m0 among them.
    const std::vector<int32_t> kinds = {0, 2, 1, 1100002, 100001};
    struct Case
    {
        std::set<int> selected;
        int signedIn;
        std::vector<std::wstring> handed;
        bool box;
        int signInsAfter;
        size_t left;
    };
    const Case cases[] = {
        {{0}, 1, {}, true, 0, 5},                   // plain only: 10360, list unchanged
        {{0, 2}, 1, {}, true, 0, 5},                // SM9 alone cannot be withdrawn
        {{2, 4}, 1, {}, true, 0, 5},                // nor with rights digits (the kind's last digit)
        {{0, 1, 3}, 1, {L"m3", L"m1"}, false, 0, 3}, // only the secure-envelope mails
        {{1}, 0, {}, false, 1, 4},                  // signed out: the sign-in window
    };
    for (const Case& c : cases) {
        // The recordings and the counter are reset for each case, since the expected values are
        // per call and not running totals.
        held.clear();
        s_boxes.clear();
        signIns = 0;
        Fill(5, false, kinds);
        Select(c.selected);
        panel->m_bSafeCenterLogin = c.signedIn;
        panel->WithdrawSelectedMails();
        EXPECT_EQ(held.empty(), c.handed.empty());
        if (!held.empty()) {
            EXPECT_EQ(held[0].command, L"menu_Withdrawal");
            EXPECT_EQ(held[0].subjects, c.handed);
        }
        EXPECT_EQ(s_boxes, c.box ? std::vector<std::wstring>{L"Prompt|Select mail is not secure E-mail cannot be withdrawn."}
                                 : std::vector<std::wstring>{});
        EXPECT_EQ(signIns, c.signInsAfter);
        EXPECT_EQ(g_EmailEnvelopVector.size(), c.left);
    }
}

// A row of -1 saves the selection, any other row saves just that mail. Within a selection a secure
// mail is skipped without a word, but the same kind of mail asked for by its row is refused with a
// box. The protection of the mail being shown can refuse the whole call before any mail is handed
// over.
TEST_F(Starters, SaveToCloudRefusesProtectedMailsAndSkipsHiddenSecureOnes)
{
    const int inbox = RowNamed(kAlice, L"tree_recvbox");
    ASSERT_GE(inbox, 0);
    // Selects Alice's inbox in the tree, so that the folder in the record can be expected to begin
    // with her address.
    tree->SelectItem(inbox);
    // The cloud belongs to the signed-in security center user, not to the mail account, so the
    // record's account is expected to start with zed.
    g_strSafeCenterUser = L"zed";
    panel->m_bSafeCenterLogin = 1;
    const std::vector<int32_t> kinds = {0, 2, 0, 1};
    struct Case
    {
        int row;
        std::set<int> selected;
        int protection;
        std::vector<std::wstring> handed;
        std::wstring box;
    };
    // Kinds by row are 0, 2, 0, 1. Selecting {0, 1, 2} hands over m2 and m0 and drops m1 without a
    // box. Row 3 has kind 1 and is refused by itself; row 2 is plain and goes through although
    // nothing is selected.
    const Case cases[] = {
        {-1, {0, 1, 2}, 0, {L"m2", L"m0"}, L""},
        {-1, {0, 2}, 1, {}, L"Prompt|Encrypted email can't cloud disk"},
        {-1, {0}, 2, {}, L"Prompt|After reading destroyed, attachment read-only, limit forwarded email can not save cloud disk"},
        {3, {}, 0, {}, L"Prompt|Encrypted email can't cloud disk"},
        {2, {}, 0, {L"m2"}, L""},
    };
    for (const Case& c : cases) {
        held.clear();
        s_boxes.clear();
        Fill(4, false, kinds);
        Select(c.selected);
        // The value persists on the panel, so each case sets it, including back to 0. Value 1
        // refuses with the encrypted-mail text and value 2 with the text about restricted mails.
        panel->m_nShownMailProtection = c.protection;
        panel->SaveSelectedMailsToCloud(c.row);
        EXPECT_EQ(s_boxes, c.box.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{c.box});
        if (c.box.empty()) {
            ASSERT_EQ(held.size(), 1u);
            EXPECT_EQ(held[0].command, L"menu_Save_Cloud");
            EXPECT_EQ(held[0].subjects, c.handed);
            // Just the user part is compared, which keeps the domain that is appended to it out of
            // this test.
            EXPECT_EQ(held[0].account.substr(0, 4), L"zed@");
            // The mail's own account travels in the folder field, before a bar, because the
            // account field is taken by the cloud user.
            EXPECT_EQ(held[0].folder.substr(0, kAlice.size() + 1), kAlice + L"|");
        } else {
            EXPECT_TRUE(held.empty());
        }
        // Saving never changes the list.
        EXPECT_EQ(g_EmailEnvelopVector.size(), 4u);
    }
    // A global that other cases read too, so the signed-in user must not outlive this case.
    g_strSafeCenterUser.clear();
}

// The result of a resend arrives on the sending thread, but its box has to wait for the interface
// thread. The test finishes the resend on a second thread, sees that no box came up there, and
// then pumps messages on its own thread until the box appears.
TEST_F(Starters, FailedResendIsShownOnTheInterfaceThread)
{
    // Allocated on the heap because the record passes to OnResendFinished with the final status.
    // The test does not use it after starting the thread.
    auto* record = new MailActionRecord;
    record->m_strCommand = L"menu_Send_Deliver";
    record->m_strFolder = kSendingFolderName;
    std::thread sender([record] {
        // Statuses before the final one leave the record alone.
        OnResendFinished({kTaskSendStarted, 0, L""}, record);
        // The code does not fit a positive int32_t, hence the cast. It selects text 10256, the
        // connection failure, as the box text under caption 10349.
        OnResendFinished({kTaskSendEnded, static_cast<int32_t>(0x80000001), L""}, record);
    });
    // Joining first makes the next check meaningful: the sending thread has completely finished,
    // so a box shown from it would already be in the list.
    sender.join();
    EXPECT_TRUE(s_boxes.empty()); // not on the send thread
    // From here on the waiting result can reach this thread, once its messages are pumped.
    panel->HookMailActionNotify();
    toolkit_test::PumpUntilTrue([&] { return !s_boxes.empty(); });
    EXPECT_EQ(s_boxes, std::vector<std::wstring>{
                           L"Send mail failed|Connection failed! Please check whether the network connection."});
}

// Checks the helper functions that need neither a panel nor a database, which is why this is a
// plain test without the fixture.
TEST(MailActionRules, FileNamesOptionsAndTexts)
{
    // Each forbidden character becomes one underscore and runs are not merged: the ten characters
    // between c and z, line breaks and tab included, give ten underscores.
    EXPECT_EQ(CleanMailFileName(L"a/b:c*?\\<>|\"\r\n\tz"), L"a_b_c__________z");
    // The date goes through the same replacement as the subject, so its colons turn into
    // underscores as well.
    EXPECT_EQ(CloudEmlName(L"a/b:c", L"2015-03-01 10:20:30"), L"a_b_c[2015-03-01 10_20_30].eml");
    const std::wstring longSubject(150, L'x');
    // The subject alone is cut, to 100 characters. The date and the extension are added after the
    // cut, so a long subject cannot push them off.
    EXPECT_EQ(CloudEmlName(longSubject, L"d"), std::wstring(100, L'x') + L"[d].eml");

    struct Kind
    {
        int32_t kind;
        // In the order of the got array below: read receipt, destroy after reading, read-only,
        // forbid forwarding, offline allowed.
        unsigned char flags[5];
    };
    // A seven-digit kind carries the five options in its second to sixth digits, where 1 and 2
    // both switch an option on. 1011112 has the digits 0, 1, 1, 1, 1 there, so everything but the
    // read receipt is set. The six-digit 999999 sets none, and the last digit does not matter:
    // 1222220 still sets all five.
    const Kind kinds[] = {
        {0, {0, 0, 0, 0, 0}},         {2, {0, 0, 0, 0, 0}},         {1100002, {1, 0, 0, 0, 0}},
        {1200002, {1, 0, 0, 0, 0}},   {1011112, {0, 1, 1, 1, 1}},   {1222220, {1, 1, 1, 1, 1}},
        {999999, {0, 0, 0, 0, 0}},
    };
    for (const Kind& k : kinds) {
        // A fresh object for each kind, so that an option set by the previous one cannot show up
        // in the result.
        SafeMailOptions o;
        OptionsFromMailKind(k.kind, o);
        const unsigned char got[5] = {o.readReceipt, o.destroyAfterReading, o.readOnly, o.forbidForward,
                                      o.offlineAllowed};
        EXPECT_EQ(std::vector<unsigned char>(got, got + 5), std::vector<unsigned char>(k.flags, k.flags + 5))
            << k.kind;
    }

    // 10259 is shared by several codes, 0xFFFFFFFF among them, while the others listed have a text
    // of their own. The codes are kept unsigned so that a failure can print them in hex.
    const std::pair<uint32_t, int> codes[] = {
        {0x80000001, 10256}, {0x80000003, 10258}, {0x80000004, 10259}, {0x8000000F, 10252},
        {0x80000012, 10259}, {0x8000001A, 10255}, {0x8000001B, 10259}, {0xFFFFFFFF, 10259},
    };
    for (auto [code, text] : codes)
        EXPECT_EQ(ResendFailureTextId(static_cast<int32_t>(code)), text) << std::hex << code;

    // This test has no fixture that loads texts, so the label the receipt puts before the subject
    // is set here.
    UIText.Set(10260, L"Subject: ");
    // The receipt body is HTML and the subject comes from a received mail, so its markup must
    // arrive escaped: <b> has to appear as &lt;b&gt;, and the raw tag must not occur anywhere.
    const std::wstring body = ReadReceiptBody(L"me@x.test", L"<b>hi</b> & \"you\"");
    EXPECT_EQ(body.find(L"<b>hi"), std::wstring::npos) << body;
    EXPECT_NE(body.find(L"Subject: &lt;b&gt;hi&lt;/b&gt; &amp;"), std::wstring::npos) << body;
}

} // namespace

namespace {

// Works on the control center and a bare CEmailWnd without opening a panel. Five accounts start
// with no signature chosen; the test arranges a different situation for each and lets
// EnsureDefaultSignatures sort them out.
class Signatures : public PanelFixture
{
protected:
    void SetUp() override
    {
        MakeProgramFolder("");
        CEmailDatabase db(dbPath);
        for (const wchar_t* a : {L"ann@x.test", L"bob@x.test", L"cy@x.test", L"dee@x.test", L"eve@x.test"})
            AddAccount(db, a, L"", {});
        center = std::make_unique<CControlCenter>(dbPath);
        center->Init();
        SetControlCenter(center.get());
        // The global account list must hold all five accounts before the signatures are walked;
        // the test checks its size first.
        center->GetAccountList(g_listAccount);
    }
    int32_t Add(const std::wstring& name)
    {
        SignInfo s;
        s.bSignName = name;
        // The body is wrapped in a paragraph on purpose. A default made by the code under test has
        // the bare address as its body, so the two can be told apart.
        s.bSignBody = L"<p>" + name + L"</p>";
        EXPECT_TRUE(center->AddSign(s));
        // AddSign writes the new id into the struct it is given. Callers use that id in all later
        // calls.
        return s.Id;
    }
    // The chosen ids of an account, 0 for none.
    std::pair<int32_t, int32_t> Chosen(const std::wstring& account)
    {
        // The pointers stay null where no signature is chosen. Just the ids leave this method, so
        // no caller keeps a pointer to a signature that is deleted later.
        SignInfo* n = nullptr;
        SignInfo* r = nullptr;
        center->GetAccountSign(account, n, r);
        return {n ? n->Id : 0, r ? r->Id : 0};
    }
    int32_t IdNamed(const std::wstring& name, int* count = nullptr)
    {
        std::list<SignInfo>* signs = nullptr;
        center->GetSignList(signs);
        int32_t id = 0;
        int n = 0;
        for (const SignInfo& s : *signs)
            if (s.bSignName == name) {
                id = s.Id;
                ++n;
            }
        if (count)
            *count = n;
        return id;
    }
    CEmailWnd view;
};

// Each account stands for one situation: ann has nothing, bob has a signature named after him in
// upper case, cy lost her reply signature, dee has choices but no default, and eve has both. After
// the walk every one must have a valid pair, with existing choices kept.
TEST_F(Signatures, EveryAccountGetsItsFallback)
{
    ASSERT_EQ(g_listAccount.size(), 5u);
    const int32_t upper = Add(L"BOB@X.TEST");
    const int32_t own = Add(L"mine");
    ASSERT_NE(own, 0);
    ASSERT_TRUE(center->SetAccountSign(L"cy@x.test", own, own));
    // A reply choice gone: only the reply falls back.
    const int32_t cyDefault = Add(L"cy@x.test");
    const int32_t gone = Add(L"gone");
    ASSERT_TRUE(center->SetAccountSign(L"cy@x.test", own, gone));
    // DeleteSign needs no more than the id; the name and body of this struct stay empty.
    SignInfo goneSign;
    goneSign.Id = gone;
    ASSERT_TRUE(center->DeleteSign(goneSign));
    // dee chose her own; her default was renamed away, so it is made again,
    // and her choice stays hers.
    ASSERT_TRUE(center->SetAccountSign(L"dee@x.test", own, own));
    // eve chose both and has her default: nothing changes.
    const int32_t eveDefault = Add(L"eve@x.test");
    ASSERT_TRUE(center->SetAccountSign(L"eve@x.test", own, eveDefault));

    // While receiving is blocked the walk must do nothing at all: no default for ann appears in
    // the list and nothing is chosen for her.
    view.m_bReceiveBlocked = 1;
    view.EnsureDefaultSignatures();
    EXPECT_EQ(IdNamed(L"ann@x.test"), 0);
    EXPECT_EQ(Chosen(L"ann@x.test"), std::make_pair(0, 0));

    view.m_bReceiveBlocked = 0;
    view.EnsureDefaultSignatures();
    // Ann's default did not exist before, so a non-zero id proves that the walk created it. Both
    // of her choices must point to it.
    const int32_t ann = IdNamed(L"ann@x.test");
    ASSERT_NE(ann, 0);
    struct Expect
    {
        const wchar_t* account;
        int32_t newMail, reply;
    };
    // A default is made for dee too, but the table below still expects her own signature in both
    // places.
    const int32_t dee = IdNamed(L"dee@x.test");
    ASSERT_NE(dee, 0);
    const Expect expect[] = {
        {L"ann@x.test", ann, ann},  {L"bob@x.test", upper, upper}, {L"cy@x.test", own, cyDefault},
        {L"dee@x.test", own, own},  {L"eve@x.test", own, eveDefault},
    };
    for (const Expect& e : expect)
        EXPECT_EQ(Chosen(e.account), std::make_pair(e.newMail, e.reply)) << WideToUtf8(e.account);
    int bobs = 0;
    IdNamed(L"bob@x.test", &bobs);
    EXPECT_EQ(bobs, 0); // the upper-case one serves
    std::list<SignInfo>* signs = nullptr;
    center->GetSignList(signs);
    for (const SignInfo& s : *signs) {
        if (s.Id == ann) {
            EXPECT_EQ(s.bSignBody, L"ann@x.test");
        }
    }

    // A second walk changes nothing; a deleted default comes back and is chosen again.
    const size_t count = signs->size();
    // The list pointer is read again after this call, so the size comparison would notice a
    // signature added by the second walk.
    view.EnsureDefaultSignatures();
    EXPECT_EQ(signs->size(), count);
    SignInfo annSign;
    annSign.Id = ann;
    ASSERT_TRUE(center->DeleteSign(annSign));
    view.EnsureDefaultSignatures();
    // The id is looked up afresh, because the recreated default need not have the id of the
    // deleted one.
    const int32_t again = IdNamed(L"ann@x.test");
    EXPECT_NE(again, 0);
    EXPECT_EQ(Chosen(L"ann@x.test"), std::make_pair(again, again));

    // What was chosen is in the database too.
    SetControlCenter(nullptr);
    // The old center goes away before the new one is built. Assigning straight away would
    // construct the second while the first still has the database in use. The global pointer is
    // cleared before that, so it does not point at a destroyed object.
    center.reset();
    center = std::make_unique<CControlCenter>(dbPath);
    center->Init();
    SetControlCenter(center.get());
    // These values can come from the database alone, since the new center has been loaded from it
    // and no walk has run since.
    EXPECT_EQ(Chosen(L"cy@x.test"), std::make_pair(own, cyDefault));
    EXPECT_EQ(Chosen(L"ann@x.test"), std::make_pair(again, again));
}

} // namespace

namespace {

// Opens the panel with two accounts and checks the context menus: which layout file is chosen,
// which text each entry shows and which folders are offered as move targets.
class ListMenus : public PanelFixture
{
protected:
    void SetUp() override
    {
        MakeProgramFolder("<AutoLogin/>");
        CEmailDatabase db(dbPath);
        // INBOX and Sent need mails, because Open waits for a list that is not empty and the
        // multi-selection test picks a second row. Work is a folder without a translated name.
        AddAccount(db, kAlice, L"Alice (alice)",
                   {{L"INBOX", 3}, {L"Sent", 2}, {L"Trash", 0}, {L"Junk", 0}, {L"Drafts", 0}, {L"Work", 0}});
        // Bob's folder Other is there to show up wrongly if a move menu mixed the accounts.
        AddAccount(db, L"bob@example.test", L"Bob (bob)", {{L"INBOX", 1}, {L"Other", 0}});
        OpenPanel();
        wnd->PM().SendNotify(panel, DUI_MSGTYPE_WINDOWINIT, 0, 0, false);
        panel->ReloadMailBoxTree();
        ASSERT_TRUE(InboxShown());
        g_pEmailWnd = panel;
        // After the panel loaded its language.
        // Every text is its own id, so a wrong id shows.
        for (int id : {10067, 10068, 10069, 10070, 10071, 10072, 10073, 10074})
            UIText.Set(id, L"t" + std::to_wstring(id));
        // Each number is the first text id of one menu, with consecutive ids for its entries. Ten
        // per menu cover the longest layout, which has ten entries.
        for (int base : {24001, 20701, 26001, 20901, 29001, 30201, 28001, 30101, 27001, 21001, 30001, 30301, 25001,
                         20801, 20501})
            for (int i = 0; i < 10; ++i)
                UIText.Set(base + i, L"t" + std::to_wstring(base + i));
    }
    // Shows one of Alice's folders through a click on its tree row. Mails arrive from another
    // thread, so it pumps until the list has some and then selects row 0, which the single-mail
    // menu works on.
    void Open(const wchar_t* row)
    {
        ClickRow(RowNamed(kAlice, row));
        toolkit_test::PumpUntilTrue([&] { return !g_EmailEnvelopVector.empty(); });
        list->SelectItem(0, false);
        DuiPumpPending();
    }
    // Sets the visibility of the four toolbar buttons directly, because the menu layout is chosen
    // from what is visible there and not from the mail itself.
    void Buttons(bool cloud, bool forward, bool answer, bool del)
    {
        const std::pair<const wchar_t*, bool> shown[] = {
            {L"btnmailcloud", cloud}, {L"btnmailforward", forward}, {L"btnmailanswer", answer}, {L"btnmaildelete", del}};
        for (auto [name, visible] : shown) {
            CControlUI* c = wnd->PM().FindControl(name);
            ASSERT_NE(c, nullptr) << WideToUtf8(name);
            c->SetVisible(visible);
        }
    }
    // Lists the names of an entry's submenu in display order and, if asked, their texts in step
    // with them. A missing entry or a control that is no menu element gives an empty list, which
    // fails the comparison in the caller instead of crashing.
    static std::vector<std::wstring> Children(CMenuWnd* menu, const wchar_t* name, std::vector<std::wstring>* texts)
    {
        std::vector<std::wstring> names;
        CControlUI* parent = menu->GetMenuManager()->FindControl(name);
        auto* element = parent ? static_cast<CMenuElementUI*>(parent->GetInterface(L"MenuElement")) : nullptr;
        if (!element)
            return names;
        for (CMenuElementUI* child : element->SubItems()) {
            names.push_back(child->GetName().c_str());
            if (texts)
                texts->push_back(child->GetText().c_str());
        }
        return names;
    }
    static std::wstring Text(CMenuWnd* menu, const wchar_t* name)
    {
        CControlUI* c = menu->GetMenuManager()->FindControl(name);
        // The marker separates an absent entry from one with an empty text. The returned string is
        // built before the temporary behind c_str() ends.
        return c ? c->GetText().c_str() : L"<missing>";
    }
};

// The order is part of the test: the entry at index i must show the text id of the layout's first
// text plus i.
const std::vector<const wchar_t*> kTen = {L"menu_Reply", L"menu_All_Reply", L"menu_Forward", L"menu_mark",
                                          L"menu_moveTo", L"outemail", L"menu_Save_Cloud", L"menu_Withdrawal",
                                          L"menu_Delete", L"menu_Final_Delete"};

// Works on its own copy and compares by content, since equal literals need not share an address.
// The remaining entries close up, and so do their expected texts: without menu_Save_Cloud,
// menu_Withdrawal moves from index 7 to 6 and expects 28007 in the layout that starts at 28001.
std::vector<const wchar_t*> Without(std::vector<const wchar_t*> v, std::initializer_list<const wchar_t*> gone)
{
    for (const wchar_t* g : gone)
        v.erase(std::remove_if(v.begin(), v.end(), [&](const wchar_t* n) { return std::wcscmp(n, g) == 0; }), v.end());
    return v;
}

// Walks the combinations of visible buttons and folder. Visible forward leads to the ten-entry
// layouts, even with answer visible too; answer without forward gives eight entries, and neither
// gives six. A hidden cloud button selects the variant without the cloud entry. In the inbox with
// just answer visible no menu opens.
TEST_F(ListMenus, LayoutFollowsTheToolbarAndFolder)
{
    const auto eight = Without(kTen, {L"menu_Forward", L"outemail"});
    const std::vector<const wchar_t*> six = {L"menu_mark",       L"menu_moveTo",   L"menu_Save_Cloud",
                                             L"menu_Withdrawal", L"menu1_Delete1", L"menu1_Final_Delete1"};
    struct Case
    {
        bool cloud, sent, forward, answer, del;
        const wchar_t* layout; // empty: nothing opens
        int firstText;
        std::vector<const wchar_t*> items;
    };
    const Case cases[] = {
        {true, true, true, false, false, L"Menu/menutesta.xml", 24001, kTen},
        {true, true, false, true, false, L"Menu/menutesta2.xml", 26001, eight},
        {true, true, false, false, false, L"Menu/menutestai.xml", 29001, six},
        {true, false, true, true, true, L"Menu/menutest.xml", 20701, kTen},
        {true, false, false, true, false, L"Menu/menutest2.xml", 20901, eight},
        {true, false, false, false, false, L"Menu/menutesti.xml", 30201, six},
        {false, true, true, false, false, L"Menu/menutestacloud.xml", 28001, Without(kTen, {L"menu_Save_Cloud"})},
        {false, true, false, true, false, L"Menu/menutesta2cloud.xml", 27001, Without(eight, {L"menu_Save_Cloud"})},
        {false, true, false, false, false, L"Menu/menutestaicloud.xml", 30001, Without(six, {L"menu_Save_Cloud"})},
        {false, false, true, false, false, L"Menu/menutestcloud.xml", 30101, Without(kTen, {L"menu_Save_Cloud"})},
        {false, false, false, true, true, L"Menu/menutest2cloud.xml", 21001, Without(eight, {L"menu_Save_Cloud"})},
        {false, false, false, false, true, L"Menu/menutesticloud.xml", 30301, Without(six, {L"menu_Save_Cloud"})},
        {false, false, false, true, false, L"", 0, {}},
    };
    // Indexed by the read flag. The check after the loop makes sure that both forms of the mark
    // entry really occurred.
    bool seenBoth[2] = {false, false};
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.layout));
        Open(c.sent ? L"tree_sent_email" : L"tree_recvbox");
        // Every other case the mail's read flag flips.
        {
            std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
            MailRow& m = g_EmailEnvelopVector[EnvelopeIndexOfRow(0)];
            // The case's position in the table comes from its address, so c has to be a reference
            // into cases. Even positions are read, odd ones unread.
            m.mIsRead = (&c - cases) % 2 == 0;
        }
        Buttons(c.cloud, c.forward, c.answer, c.del);
        CMenuWnd* menu = nullptr;
        // The return value is the layout file and menu receives the window. With an empty layout
        // the pointer must stay null, so that case ends before the menu is used.
        EXPECT_EQ(panel->ShowMailListMenu(&menu), c.layout);
        if (!*c.layout) {
            EXPECT_EQ(menu, nullptr);
            continue;
        }
        ASSERT_NE(menu, nullptr);
        DuiPumpPending();
        for (size_t i = 0; i < c.items.size(); ++i)
            EXPECT_EQ(Text(menu, c.items[i]), L"t" + std::to_wstring(c.firstText + i)) << WideToUtf8(c.items[i]);
        if (!c.cloud) {
            // Looking at the expected entries alone would not notice an extra one, so the absence
            // of the cloud entry is checked separately.
            EXPECT_EQ(menu->GetMenuManager()->FindControl(L"menu_Save_Cloud"), nullptr);
        }
        // The mark entry offers the other state of the current row's mail.
        bool read = false;
        {
            std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
            // Read again through the current row instead of reusing the value set above, because
            // the menu follows the current row.
            read = g_EmailEnvelopVector[EnvelopeIndexOfRow(list->GetCurSel())].mIsRead;
        }
        std::vector<std::wstring> markTexts;
        EXPECT_EQ(Children(menu, L"menu_mark", &markTexts),
                  std::vector<std::wstring>{read ? L"submenu_UnSeen" : L"submenu_Seen"});
        // A read mail offers just the unread entry with text 10067, an unread one just the read
        // entry with text 10068.
        EXPECT_EQ(markTexts, std::vector<std::wstring>{read ? L"t10067" : L"t10068"});
        seenBoth[read] = true;
        // The account's folders but the shown one and the outbox, in tree order; none of bob's.
        std::vector<std::wstring> texts;
        const auto names = Children(menu, L"menu_moveTo", &texts);
        const std::wstring shown = c.sent ? L"Sent" : L"INBOX";
        std::vector<std::wstring> want, wantTexts;
        // Folder names with the texts expected for them. The five standard folders are translated,
        // while Work is shown under its own name. The order is that of the tree, and the
        // comparison below includes it.
        const std::pair<const wchar_t*, const wchar_t*> folders[] = {
            {L"INBOX", L"t10070"}, {L"Sent", L"t10071"}, {L"Trash", L"t10072"},
            {L"Junk", L"t10073"},  {L"Drafts", L"t10069"}, {L"Work", L"Work"}};
        for (auto [f, t] : folders)
            if (shown != f) {
                // The entry's name is the folder name followed by a fixed ending, which is how the
                // target can be recovered from a click.
                want.push_back(std::wstring(f) + L"submenu_moveTo");
                wantTexts.push_back(t);
            }
        EXPECT_EQ(names, want);
        EXPECT_EQ(texts, wantTexts);
        // Closes the menu and pumps, so the next case does not start with this one still open.
        menu->CloseAll();
        DuiPumpPending();
    }
    EXPECT_TRUE(seenBoth[0] && seenBoth[1]);
}

// With several mails selected the layout depends on the folder alone here: all four buttons are
// hidden and a menu still opens. Both mark entries are offered, since the selected mails may
// differ in their read state.
TEST_F(ListMenus, SeveralSelectedGetTheMultiLayout)
{
    for (bool sent : {false, true}) {
        Open(sent ? L"tree_sent_email" : L"tree_recvbox");
        Buttons(false, false, false, false);
        // Open has already selected row 0, so this makes two selected mails.
        list->AddToSelection(1);
        CMenuWnd* menu = nullptr;
        EXPECT_EQ(panel->ShowMailListMultiMenu(&menu), sent ? L"Menu/menutesta1.xml" : L"Menu/menutest1.xml");
        ASSERT_NE(menu, nullptr);
        DuiPumpPending();
        const int first = sent ? 25001 : 20801;
        const std::vector<const wchar_t*> nine = {L"menu_mark",       L"submenu1_UnSeen1", L"submenu1_Seen1",
                                                  L"menu_moveTo",     L"outemail1",        L"menu_Save_Cloud",
                                                  L"menu_Withdrawal", L"menu1_Delete1",    L"menu1_Final_Delete1"};
        for (size_t i = 0; i < nine.size(); ++i)
            EXPECT_EQ(Text(menu, nine[i]), L"t" + std::to_wstring(first + i)) << WideToUtf8(nine[i]);
        EXPECT_EQ(Children(menu, L"menu_mark", nullptr),
                  (std::vector<std::wstring>{L"submenu1_UnSeen1", L"submenu1_Seen1"}));
        const auto names = Children(menu, L"menu_moveTo", nullptr);
        // Six folders of the account less the one being shown.
        ASSERT_EQ(names.size(), 5u);
        for (const std::wstring& n : names) {
            std::wstring target;
            bool many = false;
            // The names in this menu must parse as the variant for several mails, which the parser
            // reports through many. That flag is read after the call has set it.
            EXPECT_TRUE(ParseMoveTarget(n, target, &many) && many) << WideToUtf8(n);
            EXPECT_NE(target, sent ? L"Sent" : L"INBOX");
        }
        menu->CloseAll();
        DuiPumpPending();
    }
}

// The four entries take consecutive texts from 20501 to 20504, in the order of the array.
TEST_F(ListMenus, SecurityCenterMenuHasItsFourTexts)
{
    CMenuWnd* menu = nullptr;
    CEmailWnd::ShowSafeCenterMenu(&menu);
    ASSERT_NE(menu, nullptr);
    DuiPumpPending();
    const wchar_t* items[] = {L"menuSafeADetail", L"menuSafeAPassword", L"menuSafeLogout", L"menuSafeLogChange"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Text(menu, items[i]), L"t" + std::to_wstring(20501 + i));
    menu->CloseAll();
    DuiPumpPending();
}

} // namespace

namespace {

// A packet that records what the toggle asks of it.
class RecordingPacket : public CGrellinPacket
{
public:
    // Records the call without passing it on to the base class, so m_nPacketStatus keeps the value
    // the case gave it. The exclamation mark stands for a true flag.
    void SetStatus(int status, bool flag) override { calls.push_back(L"set " + std::to_wstring(status) + (flag ? L"!" : L"")); }
    void RequestStatus(int status) override { calls.push_back(L"request " + std::to_wstring(status)); }
    std::vector<std::wstring> calls;
};

// Global because the resume hook is a plain function pointer without any state of its own.
std::vector<std::wstring> s_resumed;

// Stands in for restarting a transfer. It notes the status the packet had when it was handed over,
// so "resume 5" belongs to a paused packet and "resume 8" to a failed one.
bool RecordResume(std::shared_ptr<CGrellinPacket>& packet)
{
    s_resumed.push_back(L"resume " + std::to_wstring(packet->m_nPacketStatus));
    return true;
}

// The first part checks that the large mark wins over read-only when a tile's menu is picked, and
// that a control which is no tile gives an empty layout. The second part clicks the box of a tile
// and records what reaches its packet or the resume hook.
TEST(AttachmentTile, MenuByTheTilesMarksAndTheToggleByTheBox)
{
    struct Kind
    {
        bool large, readOnly;
        const wchar_t* layout;
    };
    for (const Kind& k : {Kind{true, true, L"Menu/menuAttachDownload.xml"}, Kind{true, false, L"Menu/menuAttachDownload.xml"},
                          Kind{false, true, L"Menu/menuAttachReadOnly.xml"}, Kind{false, false, L"Menu/menuAttach.xml"}}) {
        CAttachmentListElement tile;
        tile.m_bLarge = k.large;
        tile.m_attach.bReadOnly = k.readOnly;
        EXPECT_STREQ(CEmailWnd::AttachmentMenuLayout(&tile), k.layout);
    }
    CControlUI plain;
    EXPECT_STREQ(CEmailWnd::AttachmentMenuLayout(&plain), L"");

    g_pfnResumeGrellinTask = &RecordResume;
    struct Case
    {
        bool boxSet;
        int status;
        bool packet;
        std::vector<std::wstring> calls, resumed;
    };
    // A set box asks for a pause: a waiting or running packet is requested to change to status 5,
    // while a failed or paused one is set to 5 directly. A cleared box resumes the transfer
    // through the hook. Without a packet the click does nothing in either state.
    const Case cases[] = {
        {true, PACKET_STATUS_WAITING, true, {L"request 5"}, {}},
        {true, PACKET_STATUS_RUNNING, true, {L"request 5"}, {}},
        {true, PACKET_STATUS_FAILED, true, {L"set 5!"}, {}},
        {true, PACKET_STATUS_PAUSED, true, {L"set 5!"}, {}},
        {false, PACKET_STATUS_PAUSED, true, {}, {L"resume 5"}},
        {false, PACKET_STATUS_FAILED, true, {}, {L"resume 8"}},
        {true, PACKET_STATUS_RUNNING, false, {}, {}},
        {false, PACKET_STATUS_PAUSED, false, {}, {}},
    };
    CEmailWnd view;
    for (const Case& c : cases) {
        s_resumed.clear();
        // The box sits three layouts deep in its tile.
        auto* tile = new CAttachmentListElement;
        // The handler gets the box alone and must climb its parents to reach the tile, so the test
        // nests it through several containers.
        auto* outer = new CHorizontalLayoutUI;
        auto* middle = new CVerticalLayoutUI;
        auto* inner = new CHorizontalLayoutUI;
        auto* box = new COptionUI;
        box->SetName(L"attachment_is");
        tile->Add(outer);
        outer->Add(middle);
        middle->Add(inner);
        inner->Add(box);
        box->Selected(c.boxSet);
        std::shared_ptr<RecordingPacket> packet;
        if (c.packet) {
            packet = std::make_shared<RecordingPacket>();
            packet->m_nPacketStatus = c.status;
            // The tile shares the packet with the test, whose own pointer keeps the recorded calls
            // readable afterwards.
            tile->m_sptrPacket = packet;
        }
        TNotifyUI msg;
        msg.sType = DUI_MSGTYPE_CLICK;
        msg.pSender = box;
        view.ToggleAttachmentTransfer(msg);
        EXPECT_EQ(packet ? packet->calls : std::vector<std::wstring>{}, c.calls) << c.status;
        EXPECT_EQ(s_resumed, c.resumed) << c.status;
        // The containers own their children, so this deletes the three layouts and the box as
        // well.
        delete tile;
    }
    // The hook is global and would otherwise stay in place for later tests.
    g_pfnResumeGrellinTask = nullptr;
}

} // namespace

namespace {

// A copy of one download request, made in the hook while the request is valid, together with
// whether the mail list's lock was free at that moment.
struct Requested
{
    std::wstring save, cache, account, fileId, host, size, share;
    int port;
    bool listLockFree;
};
std::vector<Requested> s_downloads;
std::vector<std::pair<std::wstring, std::vector<std::wstring>>> s_uploads;

bool RecordDownload(CDowndLoadInfo& r, bool withCookie)
{
    EXPECT_TRUE(withCookie);
    // The list lock is free while the task centre works (it may sign in first).
    bool free = false;
    // The lock is recursive, so trying it on this thread would succeed even if the caller held it.
    // Another thread tells the truth, and it is joined before the result is read.
    std::thread([&] {
        CEmailWnd* view = g_pEmailWnd;
        free = view->m_csMailList.try_lock();
        if (free)
            view->m_csMailList.unlock();
    }).join();
    s_downloads.push_back({r.strSaveAsPath, r.strCachePath, r.strAccount, r.strFileId, r.strServerHost, r.strSize,
                           r.strShareCode, r.nServerPort, free});
    return true;
}

bool RecordUpload(const std::wstring& target, const std::vector<std::wstring>& files)
{
    s_uploads.emplace_back(target, files);
    return true;
}

// Tests the static cloud functions of CEmailWnd without a window. They reach the view through
// g_pEmailWnd, which points at the bare member here, and their file transfers and questions end in
// the recording hooks. Files live in a new temporary folder per test.
class HostServices : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A writable array is needed, because mkdtemp replaces the X characters in place with the
        // unique part.
        char tmpl[] = "/tmp/mailactions-host-XXXXXX";
        root = mkdtemp(tmpl);
        fs::create_directories(root / "dl");
        fs::create_directories(root / "to");
        g_pEmailWnd = &view;
        view.m_strCloudDownloadFolder = Utf8ToWide((root / "dl").string());
        g_pfnAddDownloadFileTask = &RecordDownload;
        g_pfnAddUploadFileTask = &RecordUpload;
        g_pfnMailViewMessageBox = [](const std::wstring&, HWND, const std::wstring& text, int) {
            s_questions.push_back(text);
            return s_answer;
        };
        s_downloads.clear();
        s_uploads.clear();
        s_questions.clear();
        UIText.Set(10377, L"There are files with the same, whether the cover?");
    }
    // The hooks and the global view pointer are cleared while the view still exists, and the
    // folder is removed with all that a test left in it.
    void TearDown() override
    {
        g_pfnAddDownloadFileTask = nullptr;
        g_pfnAddUploadFileTask = nullptr;
        g_pfnMailViewMessageBox = nullptr;
        g_pEmailWnd = nullptr;
        fs::remove_all(root);
    }
    // A download line of n fields.
    std::wstring Line(const std::wstring& name, const std::wstring& store, const std::wstring& local, int n)
    {
        // Field positions count from 0: account, store, file id, name, size, host, port, local
        // path, share code and target folder are 0, 2, 3, 4, 5, 7, 8, 9, 10 and 11. Cutting to
        // eleven fields drops the target folder, to ten also the share code, and to nine also the
        // local path.
        std::vector<std::wstring> f = {L"ann@x.test", L"-", store, L"id-" + name, name, L"1234", L"-",
                                       L"files.x.test", L"8443", local, L"share-1", Utf8ToWide((root / "to").string())};
        f.resize(n);
        std::wstring line;
        for (int i = 0; i < n; ++i)
            line += (i ? L"|" : L"") + f[i];
        return line;
    }
    std::wstring In(const char* sub) { return Utf8ToWide((root / sub).string()); }

    fs::path root;
    CEmailWnd view;
    static std::vector<std::wstring> s_questions;
    // SetUp does not reset this, so a test that changes the answer must put IDOK back.
    static int s_answer;
};

std::vector<std::wstring> HostServices::s_questions;
int HostServices::s_answer = IDOK;

// The field count of a line decides where the file goes: twelve fields name the folder, eleven
// make the view ask for a path, and fewer are refused when something needed is missing. Each step
// compares the recorded request.
TEST_F(HostServices, DownloadSlotsByTheirLines)
{
    const std::wstring to = In("to");
    // Twelve fields: into field 11 without asking; a name from the answer
    // stays one component of that folder.
    ASSERT_TRUE(CEmailWnd::DownloadCloudFiles({Line(L"../../etc/evil", L"f-mydisk", In("dl/c1"), 12)}));
    ASSERT_EQ(s_downloads.size(), 1u);
    const fs::path saved = WideToUtf8(s_downloads[0].save);
    // The name in the line climbs out of the folder with "..", so the saved path must still have
    // the target folder as its direct parent.
    EXPECT_EQ(saved.parent_path(), root / "to");
    EXPECT_EQ(saved.filename().string().find('/'), std::string::npos);
    EXPECT_NE(saved.filename().string(), "..");
    // A reference into the vector, valid until the next download is recorded, because adding an
    // entry may move the others.
    const Requested& r = s_downloads[0];
    EXPECT_EQ(r.account, L"ann@x.test");
    // The file id is passed through unchanged, slashes included; just the local name is made into
    // a single component.
    EXPECT_EQ(r.fileId, L"id-../../etc/evil");
    EXPECT_EQ(r.host, L"files.x.test");
    EXPECT_EQ(r.port, 8443);
    EXPECT_EQ(r.size, L"1234");
    EXPECT_EQ(r.cache, In("dl/c1"));
    // The share code is present in the line, but the store is f-mydisk, so it must not be passed
    // on.
    EXPECT_TRUE(r.share.empty());
    EXPECT_TRUE(r.listLockFree);

    // Eleven fields ask for the path; no answer, no download.
    std::wstring proposed;
    // An empty path is the answer of a user who cancelled. The name offered for saving is recorded
    // to check that it comes from the line.
    view.m_fnAskSavePath = [&](const std::wstring& name) {
        proposed = name;
        return std::wstring();
    };
    EXPECT_FALSE(CEmailWnd::DownloadCloudFiles({Line(L"a.txt", L"f-mydisk", In("dl/c2"), 11)}));
    EXPECT_EQ(proposed, L"a.txt");
    view.m_fnAskSavePath = [&](const std::wstring&) { return to + L"/chosen.txt"; };
    EXPECT_TRUE(CEmailWnd::DownloadCloudFiles({Line(L"a.txt", L"f-mydisk", In("dl/c2"), 11)}));
    EXPECT_EQ(s_downloads.back().save, to + L"/chosen.txt");

    // Lines the view cannot read.
    const size_t before = s_downloads.size();
    // Nine fields lack the local path, and a share line with ten lacks the share code. Both are
    // refused, as is an empty list, and the count below shows that no request got out.
    EXPECT_FALSE(CEmailWnd::DownloadCloudFiles({Line(L"short", L"f-mydisk", In("dl/x"), 9)}));
    EXPECT_FALSE(CEmailWnd::DownloadCloudFiles({Line(L"noshare", L"f-myshare", In("dl/x"), 10)}));
    EXPECT_FALSE(CEmailWnd::DownloadCloudFiles({}));
    EXPECT_EQ(s_downloads.size(), before);

    // Slot 6: no save path, no share handling.
    EXPECT_TRUE(CEmailWnd::DownloadCloudFilesTo(Line(L"open.eml", L"f-myshare", In("dl/c3"), 11)));
    EXPECT_TRUE(s_downloads.back().save.empty());
    EXPECT_TRUE(s_downloads.back().share.empty());
}

// With three lines and one existing target, one question is asked, about b.txt. Declining skips
// that file and still downloads the other two, and the call succeeds.
TEST_F(HostServices, SeveralLinesAskOncePerExistingFile)
{
    std::ofstream(root / "to" / "b.txt") << "mine";
    // Cancel has to come first: with IDOK the existing b.txt is removed before its download, and
    // there would be nothing left to ask about.
    for (int answer : {IDCANCEL, IDOK}) {
        s_downloads.clear();
        s_questions.clear();
        s_answer = answer;
        const bool ok = CEmailWnd::DownloadCloudFiles({Line(L"a.txt", L"f-mydisk", In("dl/a"), 12),
                                                      Line(L"b.txt", L"f-mydisk", In("dl/b"), 12),
                                                      Line(L"c.txt", L"f-mydisk", In("dl/c"), 12)});
        EXPECT_TRUE(ok);
        EXPECT_EQ(s_questions, std::vector<std::wstring>{L"b.txt There are files with the same, whether the cover?"});
        EXPECT_EQ(s_downloads.size(), answer == IDOK ? 3u : 2u);
        EXPECT_EQ(fs::exists(root / "to" / "b.txt"), answer != IDOK);
    }
    s_answer = IDOK;
    // Several eleven-field lines ask for one folder; no answer stops.
    view.m_fnAskFolder = [] { return std::wstring(); };
    EXPECT_FALSE(CEmailWnd::DownloadCloudFiles(
        {Line(L"a.txt", L"f-mydisk", In("dl/a"), 11), Line(L"b.txt", L"f-mydisk", In("dl/b"), 11)}));
}

// A share download first removes the local file named in its line, but just when it is a regular
// file inside the download folder. A subfolder, a file elsewhere, a path that leaves through ".."
// and the download folder itself must all survive. The download goes ahead in every case, with the
// share code.
TEST_F(HostServices, ShareDownloadReplacesOnlyAFileInTheDownloadFolder)
{
    std::ofstream(root / "dl" / "old.bin") << "old";
    fs::create_directories(root / "dl" / "folder");
    std::ofstream(root / "outside.bin") << "keep";
    struct Case
    {
        fs::path local;
        bool removed;
    };
    const Case cases[] = {
        {root / "dl" / "old.bin", true},
        {root / "dl" / "folder", false},
        {root / "outside.bin", false},
        {root / "dl" / ".." / "outside.bin", false},
        {root / "dl", false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(CEmailWnd::DownloadCloudFiles(
            {Line(L"s.bin", L"f-myshare", Utf8ToWide(c.local.string()), 12)}));
        EXPECT_EQ(fs::exists(c.local), !c.removed) << c.local;
        EXPECT_EQ(s_downloads.back().share, L"share-1");
    }
}

// The first entry may carry the upload target after a line break, which is split off before the
// files are passed on. Without a line break the whole entry serves as the target. An empty list is
// refused.
TEST_F(HostServices, UploadTakesTheTargetFromTheFirstEntry)
{
    EXPECT_TRUE(CEmailWnd::UploadFilesToCloud({L"/tmp/a.txt\nann@x.test|folder-7", L"/tmp/b.txt"}));
    EXPECT_TRUE(CEmailWnd::UploadFilesToCloud({L"/tmp/c.txt"}));
    ASSERT_EQ(s_uploads.size(), 2u);
    EXPECT_EQ(s_uploads[0].first, L"ann@x.test|folder-7");
    EXPECT_EQ(s_uploads[0].second, (std::vector<std::wstring>{L"/tmp/a.txt", L"/tmp/b.txt"}));
    EXPECT_EQ(s_uploads[1].first, L"/tmp/c.txt");
    EXPECT_FALSE(CEmailWnd::UploadFilesToCloud({}));
}

// Adds nothing to the panel fixture; it gives the session test its own name and a scratch
// database.
class CloudSessions : public PanelFixture
{
};

TEST_F(CloudSessions, AnAccountWithoutCloudServerUsesTheOrganisationUser)
{
    MakeProgramFolder("");
    {
        // The inner scope closes this connection before the control center opens the same
        // database.
        CEmailDatabase db(dbPath);
        AddAccount(db, L"ann@x.test", L"", {});
        MailAccountInfo org;
        org.aEmailAddress = L"zed@org.test";
        org.aUlverinSerAddr = L"files.org.test";
        ASSERT_TRUE(db.InsertAccount(org, ""));
    }
    center = std::make_unique<CControlCenter>(dbPath);
    center->Init();
    SetControlCenter(center.get());
    DeploymentSettings::SetValueForTesting("HomeMailDomain", "org.test");
    CEmailWnd view;
    std::wstring used;
    EXPECT_FALSE(view.RequestCloudSession(L"ann@x.test", used)); // nobody signed in
    view.m_bSafeCenterLogin = 1;
    g_strSafeCenterUser = L"zed";
    // Succeeds although no session exists yet; the login runs on its own worker, and used already
    // names the account it is for.
    EXPECT_TRUE(view.RequestCloudSession(L"ann@x.test", used));
    EXPECT_EQ(used, L"zed@org.test");
    EXPECT_EQ(view.m_vecLoginThreads.size(), 1u); // no session yet: a login worker
    // With a cookie stored the session counts as present, so the next request succeeds without a
    // second worker.
    ASSERT_TRUE(center->SetAccountCookie(L"zed@org.test", L"sid=1"));
    EXPECT_TRUE(view.RequestCloudSession(L"zed@org.test", used));
    EXPECT_EQ(view.m_vecLoginThreads.size(), 1u);
    // A signed-in user does not help an address that is no account here; the request is still
    // refused.
    EXPECT_FALSE(view.RequestCloudSession(L"nobody@x.test", used));
    g_strSafeCenterUser.clear();
    DeploymentSettings::ClearValuesForTesting();
}

} // namespace

namespace {

// The one-mail commands take the mail they are given, whatever is selected. Rows 0 and 4 are
// selected, m3 is withdrawn and m0 is deleted for good, and m4 stays in spite of its selection.
TEST_F(Starters, OneMailCommandsTakeExactlyThatMail)
{
    Fill(5, false, {0, 2, 0, 2, 0});
    // The selection moved on while the pane's question was open.
    Select({0, 4});
    // A copy of the envelope, since the vector it comes from loses that entry during the call.
    MailEnvelope withdrawn;
    {
        std::lock_guard<std::recursive_mutex> lock(panel->m_csMailList);
        withdrawn = g_EmailEnvelopVector[3].Envelope();
    }
    WithdrawOneMail(withdrawn, kAlice, L"Sent");
    // Index 0 still means m0 here: taking out m3 shifts just the mails behind it.
    FinalDeleteOneMail(kAlice, L"INBOX", g_EmailEnvelopVector[0].Envelope());
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].command, L"menu_Withdrawal");
    EXPECT_EQ(held[0].subjects, std::vector<std::wstring>{L"m3"});
    // The folder is the one passed in, not the inbox being shown.
    EXPECT_EQ(held[0].folder, L"Sent");
    EXPECT_EQ(held[1].command, L"menu_Final_Delete");
    EXPECT_EQ(held[1].subjects, std::vector<std::wstring>{L"m0"});
    std::set<std::wstring> left;
    for (const MailEnvelope& m : MailRowEnvelopes(g_EmailEnvelopVector))
        left.insert(m.mSubject);
    EXPECT_EQ(left, (std::set<std::wstring>{L"m1", L"m2", L"m4"}));
}

} // namespace
