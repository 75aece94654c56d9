// The mail view's controls over the real engine and the test Dovecot: the
// mail list over received envelopes, and custom folders named and renamed in
// the mailbox tree landing on the server.
#include "client/center/ControlCenterAccess.h"
#include "client/engine/center/ControlCenter.h"
#include "client/engine/maildb/EmailDatabase.h"
#include "client/engine/protocol/ProtocolSettings.h"
#include "client/ui/frame/UIText.h"
#include "client/ui/mailview/EmailWnd.h"
#include "client/ui/mailview/MailBoxTree.h"
#include "client/ui/mailview/MailList.h"
#include "common/StringConversion.h"
#include "common/VolumeLetter.h"
#include "frame/Reference.h"
#include "mailview/MailViewTestWindow.h"
#include "tests/engine/protocol/MailServers.h"
#include "tests/engine/protocol/SecondClient.h"
#include "WaitUntil.h"

#include "platform/dui/Offscreen.h"
#include "platform/win/Module.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <random>
#include <thread>
#include <unistd.h>

using namespace DuiLib;
namespace fs = std::filesystem;

namespace {

// Drives the mail list and the mailbox tree against a running mail server. The fixture seeds a new
// account database, starts an engine on it and publishes engine, account name and panel through
// globals, which the controls work with. A second client on the same account puts mails and
// folders on the server and checks there what the controls did. The list test carries mails from
// append through receive into the shared envelope vector, then works the list by clicks and keys;
// the folder test types names into a tree row. Teardown goes window, globals, engine, directory,
// so nothing outlives what it uses.
const std::string kUser = "uma@example.test";

// The tree's tag is resolved by the creator passed to the window in SetUp, and the tree is fetched
// by the name given here.
const wchar_t kLayout[] = LR"(<?xml version="1.0" encoding="utf-8"?>
<Window size="300,300">
  <Font id="0" name="Noto Sans" size="12" default="true"/>
  <VerticalLayout bkcolor="#FFFFFFFF">
    <MailBoxTree name="boxtree" header="hidden"/>
  </VerticalLayout>
</Window>
)";

// Shared between the test thread and the engine's callback. The lock guards done; the callback
// gets the address as its untyped context, so the object must not move or die while the engine may
// still report.
struct ReceiveDone
{
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
};

// Wakes the waiter on each report, not just the final one, because the waiter also tests the
// engine's busy state. Once done is set, later reports leave it set.
void OnReceive(MailTaskResult result, void* context)
{
    auto* d = static_cast<ReceiveDone*>(context);
    std::lock_guard<std::mutex> hold(d->lock);
    if (result.code == kTaskAccountDone)
        d->done = true;
    d->cv.notify_all();
}

// Mail i of a folder: dated i hours after the first, every seventh with an
// attachment.
std::string ListMessage(int i)
{
    char date[64], name[32];
    std::tm t{};
    t.tm_year = 117;
    t.tm_mon = 4;
    t.tm_mday = 1;
    // Hours past 23 are meant: timegm carries them into the days, so i = 30 becomes 2 May 2017,
    // 06:00.
    t.tm_hour = i;
    std::time_t when = timegm(&t);
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", std::gmtime(&when));
    // Padding to three digits makes text order equal number order: "mail 009" sorts before "mail
    // 010". The subject sort checks rest on this.
    std::snprintf(name, sizeof name, "%03d", i);
    std::string head = std::string("From: Sender ") + name + " <s" + name +
                       "@example.test>\r\nTo: uma@example.test\r\n" + "Subject: mail " + name +
                       "\r\nDate: " + date + "\r\nMessage-Id: <list" + name +
                       "@example.test>\r\nMIME-Version: 1.0\r\n";
    // Multiples of 7 fall through to the multipart form: 0, 7, up to 196, which is 29 of 200
    // mails.
    if (i % 7 != 0)
        return head + "Content-Type: text/plain; charset=utf-8\r\n\r\nBody " + name + "\r\n";
    return head +
           "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: "
           "text/plain\r\n\r\nBody\r\n" +
           "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; "
           "filename=\"a.bin\"\r\n" +
           "Content-Transfer-Encoding: base64\r\n\r\nAAECAwQFBgc=\r\n--b--\r\n";
}

class MailViewServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadServers(servers));
        // The tree proposes this text for an unnamed folder, and the folder test compares the edit
        // with it.
        UIText.Set(10014, L"New folder");
        UIText.Set(10329, L" older mails on the server (click for 20 more)");
        std::string bin = std::getenv("MAIL_BIN_DIR") ? std::getenv("MAIL_BIN_DIR") : ".";
        CPaintManagerUI::SetResourcePath(DuiFromUtf8(bin + "/skin/").c_str());
        // The process id keeps test processes running at the same time out of each other's files.
        dir = fs::temp_directory_path() / ("mailview_server_" + std::to_string(getpid()));
        fs::create_directories(dir / "vol");
        // The same root is held as a wide and a narrow string, both with a closing slash, so a
        // relative name can be appended directly.
        g_wstrVolumeLetter = Utf8ToWide((dir / "vol").string()) + L"/";
        g_strVolumeLetter = (dir / "vol").string() + "/";
        MailAccountInfo account = servers.Account(kUser, true, false);
        address = account.aEmailAddress;
        const std::string dbPath = (dir / "VorUzur.sqlite").string();
        {
            // The inner block ends this database object before the engine is built on the same
            // file; the account has to be in there by then.
            CEmailDatabase db(dbPath);
            ASSERT_TRUE(db.InsertAccount(account, ""));
        }
        center = std::make_unique<CControlCenter>(dbPath);
        center->Init();
        SetControlCenter(center.get());
        {
            // The current account name is shared with other threads, so it is written under its
            // own lock.
            std::lock_guard<std::mutex> lock(g_CurrentAccountNameLock);
            g_CurrentAccountName = address;
        }
        second = std::make_unique<SecondClient>(servers.Get("MAIL_HOST"), servers.Port("IMAP_PORT"), kUser,
                                                servers.Password(kUser));
        // Folders on the server outlive a process, so their names carry its id and do not meet
        // those of another run.
        prefix = "T" + std::to_string(getpid()) + "_";
        // Set before the window is created, so the tree finds a panel from its first message on.
        g_pEmailWnd = &panel;
        wnd = new mailview_test::CControlsWnd(kLayout, L"FolderWnd",
                                              {{L"MailBoxTree", [] { return new CMailBoxTree; }}});
        ASSERT_NE(wnd->Create(nullptr, L"folders", WS_POPUP, 0, 0, 0, 300, 300), nullptr);
        wnd->ShowWindow(true);
        tree = wnd->Get<CMailBoxTree>(L"boxtree");
        // Rows taken out of the tree are detached instead of deleted. The flag is set on the
        // control and on its inner list, as each has its own.
        tree->SetAutoDestroy(false);
        tree->GetList()->SetAutoDestroy(false);
        DuiPumpPending();
    }
    // Also runs when an assertion in SetUp has failed, hence the checks on the window and the
    // engine, either of which may not exist yet.
    void TearDown() override
    {
        if (wnd) {
            wnd->Close();
            // Messages posted by the close are delivered while the window object still exists;
            // deleting first would leave them a dangling target.
            DuiPumpPending();
            delete wnd;
        }
        g_pEmailWnd = nullptr;
        SetControlCenter(nullptr);
        if (center)
            center->Quit();
        // The engine is gone before its directory is removed, so the database file is no longer in
        // use.
        center.reset();
        fs::remove_all(dir);
    }

    // Types a name into the row's open edit and presses Enter.
    void Commit(CMailBoxTreeContainerElement* row, const std::wstring& name)
    {
        row->m_pEdit->SetText(name.c_str());
        // Enter goes through the window like a real key press, to whichever control has the focus,
        // so the row must already be in edit mode. With an empty name the row may have left the
        // tree on return.
        Offscreen::Key(wnd->GetHWND(), VK_RETURN);
        DuiPumpPending();
    }

    MailServers servers;
    // A list, because its elements keep their addresses when more are added, and the engine holds
    // raw pointers to them. As a member it is destroyed after TearDown has ended the engine.
    std::list<ReceiveDone> receives;
    fs::path dir;
    std::wstring address;
    std::unique_ptr<CControlCenter> center;
    std::unique_ptr<SecondClient> second;
    std::string prefix;
    // Gives the controls the panel state they share, such as the mail lock and the older-mail
    // count. The fixture creates no window for it.
    CEmailWnd panel;
    // Owned by the fixture and deleted in TearDown; the tree pointer below is borrowed from it.
    mailview_test::CControlsWnd* wnd = nullptr;
    CMailBoxTree* tree = nullptr;
};

TEST_F(MailViewServer, ListShowsReceivedMailsNewestFirst)
{
    // Twice the 100 mails of the first receive, so both receive paths have work to do.
    const int kCount = 200;
    const std::string folder = prefix + "list";
    second->CreateFolder(folder);
    // Appended out of date order, so the list's order is its own.
    std::vector<int> order(kCount);
    for (int i = 0; i < kCount; ++i)
        order[i] = i;
    // The fixed seed repeats the same append order on each run, so a failure can be reproduced.
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    // The two flags vary independently: mail 2 is plain unread, 3 is read, 10 is unread and
    // marked, 15 is read and marked. The pictures below thus get the different row styles.
    for (int i : order)
        second->Append(folder, ListMessage(i),
                       (i % 2 ? vmime::net::message::FLAG_SEEN : 0) |
                           (i % 5 == 0 ? vmime::net::message::FLAG_MARKED : 0));
    // The first receive brings the newest 100; the more-mails step the rest.
    for (bool older : {false, true}) {
        // The body fetches report to it after the task: it lives as long as the engine.
        ReceiveDone& done = receives.emplace_back();
        ASSERT_TRUE(older
                        ? center->RecvEmailByNum(address, &OnReceive, &done, Utf8ToWide(folder), kCount - 100)
                        : center->RecvEmail(address, &OnReceive, &done, Utf8ToWide(folder), 0));
        // The task is over once the receive thread is no longer busy with it.
        std::unique_lock<std::mutex> hold(done.lock);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // The wait is cut into slices of 100 ms because the busy state can change without a
        // notification. The lock is released during each slice, which lets the callback set done.
        while (!(done.done && !center->IsRecvBusy()) && std::chrono::steady_clock::now() < end)
            done.cv.wait_for(hold, std::chrono::milliseconds(100));
        // The loop also ends at the deadline, so the condition is tested again to tell success
        // from a timeout.
        ASSERT_TRUE(done.done && !center->IsRecvBusy());
    }
    // Attachments are known once the bodies are cached.
    std::list<MailEnvelope> mails;
    auto cached = [&] {
        // Each poll starts from an empty list, so the count reflects one fetch. The last fetch
        // stays in mails and is used after the wait.
        mails.clear();
        center->GetEmailList(address, Utf8ToWide(folder), mails);
        // Division rounded up, as mail 0 has an attachment too: (200 + 6) / 7 = 29.
        return std::count_if(mails.begin(), mails.end(),
                             [](const MailEnvelope& m) { return MailHasAttachment(m); }) == (kCount + 6) / 7;
    };
    test_wait::WaitUntil(cached, std::chrono::minutes(2), {}, std::chrono::milliseconds(200));
    ASSERT_EQ(mails.size(), static_cast<size_t>(kCount));
    {
        // The envelope vector is shared with the panel's code and is changed under the panel's
        // mail lock.
        std::lock_guard<std::recursive_mutex> hold(panel.m_csMailList);
        g_EmailEnvelopVector.assign(mails.begin(), mails.end());
        // Cloud copies are the panel's to know; two rows show one.
        for (MailRow& m : g_EmailEnvelopVector)
            m.mIsSaveCloud = m.SubjectText() == L"mail 197" || m.SubjectText() == L"mail 190";
    }
    // As if the server still held older mails: the more-mails row shows.
    panel.m_nOlderMailCount = 5;

    auto* lw = new mailview_test::CControlsWnd(mailview_test::kMailListLayout, L"ListWnd",
                                               {{L"MailList", [] { return new CMailList; }}});
    ASSERT_NE(lw->Create(nullptr, L"list", WS_POPUP, 0, 0, 0, 700, 420), nullptr);
    lw->ShowWindow(true);
    auto* list = lw->Get<CMailList>(L"maillist");
    list->EnableScrollBar(true, false);
    // The order matters: the index tables are reset after the vector has been filled, then sorted,
    // and the rows are shown last from the sorted order.
    list->ResetSortIndexTables();
    list->SortCurrentColumn();
    list->ShowRows(kCount, true);
    DuiPumpPending();
    // A row number is a place on the screen, not in the vector. The index table translates it, so
    // sorting can leave the envelopes where they are.
    auto mailOfRow = [](int row) -> MailEnvelope {
        return g_EmailEnvelopVector[EnvelopeIndexOfRow(row)].Envelope();
    };
    EXPECT_EQ(g_nMailSortColumn, kColDate);
    EXPECT_TRUE(g_bMailSortDescending);
    EXPECT_EQ(mailOfRow(0).mSubject, L"mail 199");
    for (int r = 1; r < kCount; ++r)
        ASSERT_GE(mailOfRow(r - 1).mCreateDate, mailOfRow(r).mCreateDate) << r;
    EXPECT_EQ(mailOfRow(kCount - 1).mSubject, L"mail 000");
    EXPECT_TRUE(MailHasAttachment(mailOfRow(3))); // mail 196

    HWND h = lw->GetHWND();
    // Shift is sent as separate key messages around the click, so the list sees it held. The x of
    // 300 lies inside both the 700 and the 360 wide window; the row itself must be scrolled into
    // view.
    auto click = [&](int row, bool shift) {
        if (shift)
            ::SendMessage(h, WM_KEYDOWN, VK_SHIFT, 1);
        RECT r = list->GetItemAt(row)->GetPos();
        Offscreen::Click(h, 300, (r.top + r.bottom) / 2);
        if (shift)
            ::SendMessage(h, WM_KEYUP, VK_SHIFT, 1);
        DuiPumpPending();
    };
    // The plain click sets the anchor and the shifted one extends from it, both ends included: 3
    // to 7 gives five rows.
    click(3, false);
    click(7, true);
    EXPECT_EQ(list->GetSelectedRows(), (std::set<int>{3, 4, 5, 6, 7}));
    Offscreen::Key(h, VK_END);
    DuiPumpPending();
    EXPECT_EQ(list->GetCurSel(), kCount - 1);
    // Ctrl+A as the main window hands it on.
    list->SelectAll();
    EXPECT_EQ(list->GetSelectedRows().size(), static_cast<size_t>(kCount));
    // After End the first rows are scrolled away; Home brings them back so that the next clicks
    // hit them.
    Offscreen::Key(h, VK_HOME);
    DuiPumpPending();
    click(1, false);
    click(3, true);
    EXPECT_EQ(list->GetSelectedRows(), (std::set<int>{1, 2, 3}));

    // The subject caption: descending first, then ascending; the same mails stay selected.
    std::set<int32_t> ids;
    // Row numbers change with the sorting, so the selection is compared by mail ID. Rows 1, 2, 3
    // hold mails 198, 197, 196, which stand in rows 198, 197, 196 once the order is ascending.
    for (int r : list->GetSelectedRows())
        ids.insert(mailOfRow(r).ID);
    RECT cap = g_pMailListHeader->GetItemAt(kColSubject)->GetPos();
    for (bool descending : {true, false}) {
        Offscreen::Click(h, (cap.left + cap.right) / 2, (cap.top + cap.bottom) / 2);
        DuiPumpPending();
        EXPECT_EQ(g_nMailSortColumn, kColSubject);
        EXPECT_EQ(g_bMailSortDescending, descending);
        EXPECT_EQ(mailOfRow(0).mSubject, descending ? L"mail 199" : L"mail 000");
        std::set<int32_t> now;
        for (int r : list->GetSelectedRows())
            now.insert(mailOfRow(r).ID);
        EXPECT_EQ(now, ids);
    }
    // The loop leaves the order ascending with mail 000 on top; this further click on the caption
    // changes it before the pictures are taken.
    Offscreen::Click(h, (cap.left + cap.right) / 2, (cap.top + cap.bottom) / 2);
    DuiPumpPending();
    list->EnsureVisible(0);

    // Both layouts: unread, read, selected, flagged, attachment and cloud rows.
    struct Shot
    {
        int width;
        const char* name;
    };
    for (const Shot& shot : {Shot{700, "list_wide.png"}, Shot{360, "list_compact.png"}}) {
        ::SetWindowPos(h, nullptr, 0, 0, shot.width, 420, SWP_NOMOVE | SWP_NOZORDER);
        DuiPumpPending();
        const std::string path = (dir / shot.name).string();
        ASSERT_TRUE(Offscreen::Screenshot(h, path));
        frame_test::ExpectMatchesReference(path, shot.name, "tests/mailview/references");
    }
    // The more-mails row below the last mail, in the compact layout; the
    // keys go to the list once a row was clicked.
    click(0, false);
    Offscreen::Key(h, VK_END);
    DuiPumpPending();
    EXPECT_EQ(list->GetCurSel(), kCount - 1);
    DuiPumpPending();
    // End selects the last mail, not the row below it, so the list is scrolled to the end of its
    // range to bring that row into the picture.
    list->SetScrollPos({0, list->GetScrollRange().cy});

    DuiPumpPending();
    const std::string more = (dir / "list_more.png").string();
    ASSERT_TRUE(Offscreen::Screenshot(h, more));
    frame_test::ExpectMatchesReference(more, "list_more.png", "tests/mailview/references");

    // The list reads its rows from the global vector, so its window goes before the vector is
    // emptied.
    lw->Close();
    DuiPumpPending();
    delete lw;
    std::lock_guard<std::recursive_mutex> hold(panel.m_csMailList);
    g_EmailEnvelopVector.clear();
}

TEST_F(MailViewServer, CustomFolderIsCreatedAndRenamedOnTheServer)
{
    MailTreeNode* acc = tree->AddNode(L"uma", nullptr, L"", address);
    // The empty last argument stands for a folder not yet on the server; the row's user data gets
    // the name once it has been created.
    MailTreeNode* node = tree->AddCustomFolderNode(L"", acc, L"");
    auto* row = static_cast<CMailBoxTreeContainerElement*>(node->row);
    const std::wstring made = Utf8ToWide(prefix + "made");
    // The name looks like markup: the server has to get it raw, while the label has to show it
    // escaped.
    const std::wstring renamed = Utf8ToWide(prefix + "re<b>");

    row->SetEditMode(true);
    EXPECT_STREQ(row->m_pEdit->GetText(), L"New folder");
    Commit(row, made);
    EXPECT_TRUE(second->FolderExists(prefix + "made"));
    EXPECT_STREQ(row->GetUserData(), made.c_str());
    EXPECT_FALSE(row->m_pEdit->IsVisible());

    // The row now carries a server name, so committing another one renames instead of creating.
    row->SetEditMode(true);
    Commit(row, renamed);
    EXPECT_TRUE(second->FolderExists(prefix + "re<b>"));
    EXPECT_FALSE(second->FolderExists(prefix + "made"));
    EXPECT_STREQ(row->m_pLabel->GetText(), CustomFolderRowHtml(renamed).c_str());

    // Names the server refuses leave the edit open with the typed text and
    // the folder as it was: one that exists there but not in the tree, and
    // one too long for it.
    // A box tells why: the server's refusal with its answer, or a name this
    // side does not send.
    second->CreateFolder(prefix + "taken");
    // Static, because the hook below is a plain function pointer: its lambda can capture nothing
    // but may use static variables.
    static std::vector<std::wstring> boxes;
    boxes.clear();
    // The texts the program shows, from the English library.
    const HMODULE savedLibrary = g_hEmailPellomir;
    // Both the boxes and the expected texts are read from this library while it is set.
    g_hEmailPellomir = LoadLibraryA("PellomirEN.so");
    ASSERT_NE(g_hEmailPellomir, nullptr);
    auto* const oldBox = g_pfnMailViewMessageBox;
    // Records the text and answers at once, so no box waits for a user.
    g_pfnMailViewMessageBox = [](const std::wstring&, HWND, const std::wstring& text, int) {
        boxes.push_back(text);
        return 1;
    };
    struct Refusal
    {
        std::string name;
        UINT text;
        bool bServerAnswer;
    };
    // The first name exists on the server but not in the tree, as the second client made it. The
    // third is turned down on this side, so its box carries no server answer.
    const Refusal refusals[] = {
        {prefix + "taken", 10257, true},
        {prefix + std::string(300, 'x'), 10257, true},
        {"INBOX", 10392, false},
    };
    for (const Refusal& r : refusals) {
        const std::string& refused = r.name;
        const std::wstring typed = Utf8ToWide(refused);
        boxes.clear();
        row->SetEditMode(true);
        Commit(row, typed);
        EXPECT_TRUE(row->m_pEdit->IsVisible()) << refused;
        EXPECT_STREQ(row->m_pEdit->GetText(), typed.c_str()) << refused;
        EXPECT_STREQ(row->GetUserData(), renamed.c_str()) << refused;
        EXPECT_TRUE(second->FolderExists(prefix + "re<b>")) << refused;
        ASSERT_EQ(boxes.size(), 1u) << refused;
        const std::wstring expected = ReadUIText(r.text);
        // An empty expected text would be a prefix of anything and make the next check pass for
        // nothing.
        ASSERT_FALSE(expected.empty());
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix. What follows it is the server's answer, and the next check wants that exactly
        // where one was given.
        EXPECT_EQ(boxes[0].rfind(expected, 0), 0u) << refused << ": " << WideToUtf8(boxes[0]);
        EXPECT_EQ(boxes[0].size() > expected.size(), r.bServerAnswer) << WideToUtf8(boxes[0]);
    }
    g_pfnMailViewMessageBox = oldBox;
    FreeLibrary(g_hEmailPellomir);
    g_hEmailPellomir = savedLibrary;

    // An empty name takes only the row away; the folder stays.
    Commit(row, L"");
    // The edit was still open from the refused INBOX, so the commit above needed no new edit mode.
    EXPECT_TRUE(acc->children.empty());
    EXPECT_TRUE(second->FolderExists(prefix + "re<b>"));
    // Server folders are not part of the temporary directory, so they are deleted here by hand.
    second->DeleteFolder(prefix + "re<b>");
    second->DeleteFolder(prefix + "taken");
}

} // namespace
