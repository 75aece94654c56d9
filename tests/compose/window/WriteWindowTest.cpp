// The compose window offscreen over a scripted engine and the recording web
// view playing the editor page: opening, the form's checks, answers' bodies,
// send notices of several windows, the secure options and closing.
#include "client/center/ControlCenterAccess.h"
#include "client/secure/SecureRecords.h"
#include "client/ui/compose/AttachmentList.h"
#include "client/ui/compose/WriteWnd.h"
#include "client/ui/compose/WriteWndText.h"
#include "client/ui/frame/MessageBox.h"
#include "client/ui/frame/Panels.h"
#include "common/CppSQLite3.h"
#include "contacts/view/ContactExports.h"
#include "client/ui/frame/UIText.h"
#include "client/ui/mailview/AddressTreeList.h"
#include "client/ui/mailview/EditComboPopupWnd.h"
#include "client/ui/compose/SelfClipboard.h"
#include "client/ui/frame/ClipboardData.h"
#include "client/ui/mailview/EmailWnd.h"
#include "common/Logger.h"
#include "common/StringConversion.h"
#include "platform/dui/Offscreen.h"
#include "platform/win/Module.h"
#include "platform/web/WebViewRecorder.h"
#include "tests/TempFolder.h"
#include "tests/app/cloud/FakeControlCenter.h"
#include "tests/compose/common/EditorPage.h"
#include "tests/TempFolder.h"
#include "tests/frame/BoxDriver.h"
#include "tests/shell/program/ProgramRun.h"
#include "toolkit/ImageDiff.h"
#include "toolkit/ToolkitTestWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <sstream>
#include <thread>

using namespace DuiLib;
using toolkit_test::PumpUntilTrue;
namespace fs = std::filesystem;

namespace {

// The fixture's two accounts. kMe is the current one and the one that gets an encryption server in
// SetUp; kOther has none, which the SM9 checks rely on.
const std::wstring kMe = L"me@x.test";
const std::wstring kOther = L"other@x.test";

// Remembers what the window asked of the engine.
class ScriptedCenter : public FakeControlCenter
{
public:
    // One accepted hand-over, copied so that it outlives the call. Callback and context are kept
    // because the test itself plays the engine's later notices through them. A send without
    // options is stored with default ones.
    struct Send
    {
        MailEnvelope mail;
        std::string body;
        SafeMailOptions options;
        MailTaskCallback callback;
        void* context;
        std::vector<std::wstring> images;
    };
    // Draft savers call in from their own threads while the test thread reads, so the recorded
    // lists are changed under this lock. It is not recursive: no method may call another one that
    // takes it while holding it.
    std::mutex lock;
    std::vector<Send> sends;
    // When false, SendEmail returns before it records anything, so a refused send leaves no entry
    // in sends.
    bool acceptSend = true;
    // Account, mail id and folder, in this order; the tests read the id with get<1> and the folder
    // with get<2>.
    std::vector<std::tuple<std::wstring, int32_t, std::wstring>> deleted;
    std::vector<MailEnvelope> drafts;
    bool storeDrafts = true;
    // While set, storing a draft waits for it to clear.
    std::atomic<bool> holdDrafts{false};
    // Raised before use, so the first stored draft gets 101. That keeps draft ids apart from 5 and
    // 77, the mails the tests answer and reopen.
    int nextId = 100;
    int fetches = 0;
    std::map<int32_t, std::wstring> contents;
    std::map<int32_t, MailEnvelope> infos;
    // It has no name, so a signature block made from it shows the sender's address followed by
    // this text. The window gets a pointer to this member, not a copy.
    SignInfo replySign{7, L"", L"<i>regards</i>"};

    bool SendEmail(MailEnvelope& mail, const std::string& body, const SafeMailOptions* options,
                   MailTaskCallback callback, void* context) override
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!acceptSend)
            return false;
        sends.push_back({mail, body, options ? *options : SafeMailOptions{}, callback, context, {}});
        return true;
    }
    bool SendEmailWithImages(MailEnvelope& mail, const std::string& body, const SafeMailOptions* options,
                             MailTaskCallback callback, void* context, std::vector<std::wstring> images) override
    {
        // SendEmail takes and releases the lock itself. Taking it before this call would deadlock;
        // it is taken again afterwards to add the pictures to the entry just pushed.
        if (!SendEmail(mail, body, options, callback, context))
            return false;
        std::lock_guard<std::mutex> hold(lock);
        sends.back().images = std::move(images);
        return true;
    }
    bool DeleteEmail(const std::wstring& account, int32_t id, const std::wstring& folder) override
    {
        std::lock_guard<std::mutex> hold(lock);
        deleted.emplace_back(account, id, folder);
        return true;
    }
    bool AddNewEmailToFolder(const std::wstring&, const std::wstring&, MailEnvelope& mail,
                             const std::string&) override
    {
        // The wait comes before the lock. Waiting with the lock held would block the test thread
        // in every other method of this class.
        while (holdDrafts)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::lock_guard<std::mutex> hold(lock);
        if (!storeDrafts)
            return false;
        // The id is written back into the caller's mail before the copy is stored, so the window
        // and the drafts list know the draft by the same number.
        mail.ID = ++nextId;
        drafts.push_back(mail);
        return true;
    }
    bool GetEmailContent(int32_t id, std::wstring& content) override
    {
        std::lock_guard<std::mutex> hold(lock);
        // An unknown id gives an empty body and still reports success, as the map makes the
        // missing entry.
        content = contents[id];
        return true;
    }
    bool GetEmailInfo(const std::wstring&, const std::wstring&, int32_t id, MailEnvelope& mail) override
    {
        std::lock_guard<std::mutex> hold(lock);
        // A mail that is not in infos counts as not yet there. The test of a late source first
        // leaves it out, then adds it.
        auto it = infos.find(id);
        if (it == infos.end())
            return false;
        mail = it->second;
        return true;
    }
    bool RecvEmailByID(const std::wstring&, const std::wstring&, int32_t&, MailTaskCallback, void*) override
    {
        // Counts the request and reports nothing back: the test calls OnOriginalMailFetched itself
        // at the moment it needs.
        ++fetches;
        return true;
    }
    bool GetAccountSign(const std::wstring&, SignInfo*& fresh, SignInfo*& reply) override
    {
        // A new mail has no signature and so shows the bare address; answers and forwards get
        // replySign.
        fresh = nullptr;
        reply = &replySign;
        return true;
    }
    bool GetHistoryAddress(std::vector<std::wstring>& addresses) override
    {
        addresses = {L"alice@x.test", L"bob@x.test"};
        return true;
    }
    bool SetAccountText(const std::wstring&, const std::wstring&) override { return true; }
};

// The editor page's side: a body the window sets and reads back.
struct Page
{
    // Borrowed from the window's editor control, which owns it.
    CWebViewRecorder* view = nullptr;
    std::wstring body; // the editor page as it loads: nothing typed yet
    // Every body the window has put into the page, oldest first, so its size tells how often the
    // window wrote and back() what it wrote last.
    std::vector<std::wstring> sets;

    void Attach(CWriteWnd* wnd)
    {
        view = dynamic_cast<CWebViewRecorder*>(wnd->editor->GetView());
        ASSERT_NE(view, nullptr);
        // The played page works on this very body: a test that assigns to it changes what the
        // window reads at its next send, save or close.
        compose_test::PlayEditorPage(*view, body, &sets);
    }
};

class WriteWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const char* bin = std::getenv("MAIL_BIN_DIR");
        // Layouts are loaded from this path when a window is created, so it has to be set before
        // the first one.
        CPaintManagerUI::SetResourcePath((Utf8ToWide(bin ? bin : ".") + L"/skin/").c_str());
        const std::pair<UINT, const wchar_t*> texts[] = {{10308, L"Prompt"},
                                                         {10349, L"Send mail failed"},
                                                         {10371, L"Sender empty"},
                                                         {10372, L"Recipient empty"},
                                                         {10373, L"Subject empty?"},
                                                         {10267, L"[No Subject]"},
                                                         {10366, L"Save changes?"},
                                                         {10250, L"Save the mail error!"},
                                                         {10259, L"Other errors!"},
                                                         {10251, L"Email directory does not exist!"},
                                                         {10249, L"SM9 encryption error!"},
                                                         {10314, L"Already attached: "},
                                                         {10089, L"Original email"},
                                                         {10262, L"Sender:"},
                                                         {10233, L"Recipient:"},
                                                         {10234, L"Cc:"},
                                                         {10268, L"Send time:"},
                                                         {10269, L"Email subject:"}};
        for (const auto& [id, text] : texts)
            UIText.Set(id, text);
        LibraryBooks() = AddressBookSource();
    }
    // The contacts library's own book source, before a test puts in its own.
    static WriteAddressBookSource& LibraryBooks()
    {
        static WriteAddressBookSource books;
        return books;
    }
    void SetUp() override
    {
        // The window finds its engine and the mail panel through globals. Both must point at this
        // fixture before a window is made, because its creation and its workers already use them.
        SetControlCenter(&center);
        g_pEmailWnd = &panel;
        MailAccountInfo me, other;
        me.aEmailAddress = kMe;
        // An encryption server on this account alone: the SM9 buttons are there for kMe and vanish
        // when the sender changes to kOther.
        me.aEncryptSerAddr = L"127.0.0.1";
        other.aEmailAddress = kOther;
        {
            std::lock_guard<std::recursive_mutex> hold(panel.m_csTree);
            g_listAccount = {me, other};
        }
        {
            std::lock_guard<std::mutex> hold(g_CurrentAccountNameLock);
            g_CurrentAccountName = kMe;
        }
        g_SelectedFolderName = L"INBOX";
        // Stands in for the box: it notes the text and takes the next queued answer. With nothing
        // queued it answers OK, so a test that expects another button has to queue it first.
        CWriteWnd::s_messageBox = [this](const std::wstring&, HWND, const std::wstring& text, int) {
            boxes.push_back(text);
            if (answers.empty())
                return IDOK;
            int a = answers.front();
            answers.pop_front();
            return a;
        };
        // Answers as the password prompt does: 1 after the password was put into the panel's map,
        // 8 when the user cancelled and the map stays as it was. The lock is the one that guards
        // that map.
        CWriteWnd::s_askSm9Password = [this](HWND, const std::wstring& address) {
            ++sm9Asks;
            if (!sm9Answer)
                return 8;
            std::lock_guard<std::mutex> hold(panel.m_csSm9Password);
            panel.m_mapSm9Password[address] = L"pw";
            return 1;
        };
        // The sign-in returns nothing; its result is the panel's flag, which the window reads
        // afterwards. A declined sign-in sets the flag to 0.
        CWriteWnd::s_showSafeCenterLogin = [this](CWriteWnd*) {
            ++signInAsks;
            panel.m_bSafeCenterLogin = signInSucceeds ? 1 : 0;
        };
        CWriteWnd::s_draftsFolderOf = [](const std::wstring&) { return std::wstring(L"Drafts"); };
        librarySource = AddressBookSource();
    }
    void TearDown() override
    {
        // Windows free themselves when destroyed; savers end on their own.
        for (HWND h : open)
            if (IsWindow(h))
                DestroyWindow(h);
        DuiPumpPending();
        // The map of running sends outlives the windows; an entry left here would show up in the
        // next test.
        g_SendingMailMap.clear();
        // Workers may still read the view: it goes after them.
        PumpUntilTrue([] { return WriteWorkersRunning() == 0; });
        g_pEmailWnd = nullptr;
        // The engine is a member of this fixture and is about to be destroyed, so the global must
        // let go of it first.
        SetControlCenter(nullptr);
        AddressBookSource() = librarySource;
    }

    // The order matters. The page is attached before the load is reported, because the window
    // fills the body as an answer to that report, and the second pump runs this fill, which is
    // posted. The handle is kept for TearDown, while the window object belongs to its own window
    // and frees itself.
    CWriteWnd* Open(CWriteWnd* wnd, Page& page)
    {
        HWND h = wnd->Create(nullptr, L"写信", WS_POPUP, 0, 0, 0, 960, 680);
        EXPECT_NE(h, nullptr);
        open.push_back(h);
        wnd->ShowWindow(true);
        DuiPumpPending();
        page.Attach(wnd);
        page.view->CompleteLoad();
        DuiPumpPending();
        return wnd;
    }
    CWriteWnd* OpenNew(Page& page) { return Open(new CWriteWnd, page); }

    void Click(CWriteWnd* wnd, const wchar_t* name)
    {
        CControlUI* c = wnd->GetPaintManager().FindControl(name);
        ASSERT_NE(c, nullptr);
        // DuiLib places controls while it paints, so the paint is forced before the position is
        // read. Without it a control that was just shown could still have an old or empty
        // rectangle and the click would miss.
        UpdateWindow(wnd->GetHWND());
        RECT rc = c->GetPos();
        Offscreen::Click(wnd->GetHWND(), (rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
        DuiPumpPending();
    }
    // A control the layout lacks counts as hidden.
    bool Shown(CWriteWnd* wnd, const wchar_t* name)
    {
        CControlUI* c = wnd->GetPaintManager().FindControl(name);
        return c && c->IsVisible();
    }
    void Fill(CWriteWnd* wnd, const std::wstring& to, const std::wstring& subject)
    {
        wnd->fieldRecipients->SetText(to.c_str());
        wnd->fieldSubject->SetText(subject.c_str());
    }
    // Plays the engine's notice for a send.
    void Notice(size_t send, int code, int value, const std::wstring& text = L"")
    {
        // The entry is copied under the lock and the callback runs after its release, as the
        // window may delete a mail in response, and DeleteEmail takes the same lock. For
        // kTaskSendStarted the value is the id of the mail in the sending folder, for
        // kTaskSendEnded it is the result, 0 for success. The pump then lets the window serve what
        // the callback posted.
        ScriptedCenter::Send s;
        {
            std::lock_guard<std::mutex> hold(center.lock);
            s = center.sends.at(send);
        }
        s.callback(MailTaskResult{code, value, text}, s.context);
        DuiPumpPending();
    }
    // The handle is tested first, since a closed window may already be destroyed.
    bool Visible(CWriteWnd* wnd) { return IsWindow(wnd->GetHWND()) && IsWindowVisible(wnd->GetHWND()); }

    ScriptedCenter center;
    CEmailWnd panel;
    std::vector<HWND> open;
    std::vector<std::wstring> boxes;
    // Used from the front, one for each box.
    std::deque<int> answers;
    int sm9Asks = 0;
    bool sm9Answer = true;
    int signInAsks = 0;
    bool signInSucceeds = true;
    WriteAddressBookSource librarySource; // the library's, put back after each test
};

TEST_F(WriteWindow, OpensWithSenderSignatureAndQuietKeys)
{
    // This account option turns SM9 on for new mails; it is read when the window opens, so it is
    // set before.
    panel.m_mapAccountOptions[kMe] = 0x10000;
    Page page;
    CWriteWnd* wnd = OpenNew(page);
    EXPECT_EQ(std::wstring(wnd->accountCombo->GetText().GetData()), kMe);
    EXPECT_EQ(wnd->accountCombo->GetCount(), 2);
    EXPECT_TRUE(wnd->IsSm9On()) << "SM9 for every mail of the account";
    EXPECT_FALSE(Shown(wnd, L"hor_bcc"));
    EXPECT_FALSE(Shown(wnd, L"btnccdelete"));
    ASSERT_FALSE(page.sets.empty());
    EXPECT_EQ(page.sets.back(), SignatureBlock(nullptr, kMe));
    // The last 24 characters are exactly the template's path; what stands before them depends on
    // where the skin folder lies.
    EXPECT_EQ(page.view->loads.back().substr(page.view->loads.back().size() - 24),
              L"/Template/write_mail.htm");
    Offscreen::Key(wnd->GetHWND(), VK_ESCAPE);
    DuiPumpPending();
    EXPECT_TRUE(Visible(wnd)) << "Escape does nothing";
    // A sender without an encryption server has no SM9 pair.
    wnd->accountCombo->SelectItem(1);
    // Selecting the other sender does two things at once: both SM9 buttons go, as this account has
    // no encryption server, and the signature block in the body is exchanged. Comparing the whole
    // body shows that nothing of the first block is left behind.
    DuiPumpPending();
    EXPECT_FALSE(Shown(wnd, L"sm9"));
    EXPECT_FALSE(Shown(wnd, L"sm9d"));
    const std::wstring expected = SignatureBlock(nullptr, kOther);
    EXPECT_EQ(page.body, expected) << "the block swapped whole";
    Click(wnd, L"btncc");
    EXPECT_TRUE(Shown(wnd, L"hor_bcc"));
}

// The checks run in a fixed order: missing recipient, unusable addresses, then the question about
// an empty subject. Each row stops at one of them or gets through. In the second row the refused
// pieces are listed with a semicolon each, and the good address is not named. In the third the
// piece appears with its markup characters unchanged.
TEST_F(WriteWindow, BadInputKeepsTheForm)
{
    struct
    {
        const wchar_t* to;
        const wchar_t* subject;
        // Answers queued for the boxes of this row. IDOK to the subject question sends with the
        // replacement text 10267, IDCANCEL returns to the form.
        std::deque<int> answers;
        // Empty when the row does not look at the boxes.
        std::wstring message;
        bool sent;
        const wchar_t* sentSubject;
    } cases[] = {
        {L"", L"s", {}, L"Recipient empty", false, nullptr},
        {L"nobody; x@y; ok@x.test", L"s", {}, L"nobody;x@y;是无效Email地址,无法发送.", false, nullptr},
        {L"<b>&{@a", L"s", {}, L"<b>&{@a;是无效Email地址,无法发送.", false, nullptr},
        {L"a@x.test", L"", {IDCANCEL}, L"Subject empty?", false, nullptr},
        {L"a@x.test", L"", {IDOK}, L"Subject empty?", true, L"[No Subject]"},
        {L"a@x.test , b@x.test", L"hi", {}, L"", true, L"hi"},
    };
    for (auto& c : cases) {
        Page page;
        CWriteWnd* wnd = OpenNew(page);
        Fill(wnd, c.to, c.subject);
        boxes.clear();
        answers = c.answers;
        // The engine collects the sends of all rows, so a new one shows as growth and not as a
        // fixed count.
        const size_t before = center.sends.size();
        Click(wnd, L"send_email");
        EXPECT_EQ(center.sends.size() > before, c.sent) << WideToUtf8(c.to);
        if (!c.message.empty()) {
            ASSERT_EQ(boxes.size(), 1u) << WideToUtf8(c.to);
            EXPECT_EQ(boxes[0], c.message);
        }
        if (c.sent) {
            EXPECT_EQ(center.sends.back().mail.mSubject, c.sentSubject);
            EXPECT_FALSE(Visible(wnd)) << "hidden while the send runs";
        } else {
            EXPECT_TRUE(Visible(wnd));
        }
        if (c.sent && std::wstring(c.subject) == L"hi") {
            // Sent recipients are normalised: the blanks and the comma between the two typed
            // addresses become one semicolon, and a final one is added.
            EXPECT_EQ(center.sends.back().mail.mTo, L"a@x.test;b@x.test;");
        }
    }
}

// The program's own box, as the window asks for it: a notice has one OK
// button, a question OK and Cancel, and Cancel stops the send.
TEST_F(WriteWindow, BoxesShowTheButtonsTheirQuestionNeeds)
{
    // Replaces the scripted answers of SetUp by the real box for this test; SetUp installs the
    // script again before the next one.
    CWriteWnd::s_messageBox = [](const std::wstring& caption, HWND owner, const std::wstring& text,
                                 int type) { return ShowMessageBox(caption, owner, text, type); };
    struct
    {
        const char* what;
        const wchar_t* to;
        const wchar_t* subject;
        int failure; // a send notice that ends the send, when not 0
        const wchar_t* caption;
        std::vector<std::wstring> buttons; // shown
        const wchar_t* press;
        bool sent;
    } cases[] = {
        {"recipient empty", L"", L"s", 0, L"Prompt", {L"btnOk"}, L"btnOk", false},
        {"subject empty, cancelled",
         L"a@x.test",
         L"",
         0,
         L"Prompt",
         {L"btnOk", L"btnCancel"},
         L"btnCancel",
         false},
        {"subject empty, sent", L"a@x.test", L"", 0, L"Prompt", {L"btnOk", L"btnCancel"}, L"btnOk", true},
        {"send failed",
         L"a@x.test",
         L"s",
         static_cast<int>(0x80000004),
         L"Send mail failed",
         {L"btnOk"},
         L"btnOk",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Page page;
        CWriteWnd* wnd = OpenNew(page);
        Fill(wnd, c.to, c.subject);
        std::vector<std::wstring> shown;
        // Runs while the box is open. It notes which of the three buttons are visible and then
        // presses one, which lets the blocked caller go on.
        auto answer = [&](HWND box, CPaintManagerUI& pm) {
            for (const wchar_t* name : {L"btnOk", L"btnCancel", L"btnNo"})
                if (CControlUI* b = pm.FindControl(name); b && b->IsVisible())
                    shown.push_back(name);
            // Without the wanted button the user can only answer OK.
            const bool there = std::find(shown.begin(), shown.end(), c.press) != shown.end();
            frame_test::BoxDriver::Click(box, pm, there ? c.press : L"btnOk");
        };
        const size_t before = center.sends.size();
        // The box of this row belongs to the end of a send. The send and its start are therefore
        // played before the driver exists, and the failing end comes inside its scope.
        if (c.failure) {
            Click(wnd, L"send_email");
            ASSERT_GT(center.sends.size(), before);
            Notice(before, kTaskSendStarted, 21);
        }
        {
            // The driver has to be there before the step that opens the box, because that step
            // does not return until a button is pressed. Its own scope ends the watching before
            // the results are compared.
            frame_test::BoxDriver driver(c.caption, answer);
            if (c.failure)
                Notice(before, kTaskSendEnded, c.failure);
            else
                Click(wnd, L"send_email");
            // False when no box with the expected caption appeared.
            ASSERT_TRUE(driver.Acted());
        }
        EXPECT_EQ(shown, c.buttons);
        // The failed send counts as sent here: the engine accepted it and reported the failure
        // later.
        EXPECT_EQ(center.sends.size() > before, c.sent);
    }
}

// The password is asked for once and then taken from the panel's map. A cancelled prompt stores
// nothing and sends nothing. A failure 0x80000015 empties the stored password, so the next send
// has to ask again; without that, a mistyped password would fail each time.
TEST_F(WriteWindow, Sm9PromptOnceAndFailureForgetsPassword)
{
    panel.m_mapAccountOptions[kMe] = 0x10000;
    Page page;
    CWriteWnd* wnd = OpenNew(page);
    Fill(wnd, L"a@x.test", L"s");
    sm9Answer = false;
    Click(wnd, L"send_email");
    EXPECT_EQ(sm9Asks, 1);
    EXPECT_TRUE(center.sends.empty()) << "cancelled prompt";
    sm9Answer = true;
    Click(wnd, L"send_email");
    EXPECT_EQ(sm9Asks, 2);
    ASSERT_EQ(center.sends.size(), 1u);
    // Kind 1 marks the mail as an SM9 one.
    EXPECT_EQ(center.sends[0].mail.mMailType, 1);
    Notice(0, kTaskSendStarted, 41);
    Notice(0, kTaskSendEnded, static_cast<int>(0x80000015));
    EXPECT_TRUE(Visible(wnd));
    EXPECT_EQ(boxes.back(), L"SM9 encryption error!");
    // The index operator makes a missing entry, so a removed password and an emptied one both
    // pass.
    EXPECT_TRUE(panel.m_mapSm9Password[kMe].empty());
    Click(wnd, L"send_email");
    EXPECT_EQ(sm9Asks, 3) << "asked again after the failure";
}

TEST_F(WriteWindow, EachWindowReadsItsOwnNotices)
{
    Page pa, pb;
    CWriteWnd* a = OpenNew(pa);
    CWriteWnd* b = OpenNew(pb);
    Fill(a, L"a@x.test", L"first");
    Fill(b, L"b@x.test", L"second");
    // Both sends are under way before the first notice comes. Their notices are then mixed, so a
    // window that did not go by the context of its own send would react to the other's result.
    Click(a, L"send_email");
    Click(b, L"send_email");
    ASSERT_EQ(center.sends.size(), 2u);
    // Before code 9 a failure deletes nothing.
    Notice(0, kTaskSendStarted, 11);
    Notice(1, kTaskSendStarted, 12);
    Notice(0, kTaskSendEnded, static_cast<int>(0x80000001));
    Notice(1, kTaskSendEnded, 0);
    // The one deletion comes from the failure of the first window: its copy, id 11, leaves the
    // sending folder. The success of the second, id 12, deletes nothing.
    ASSERT_EQ(center.deleted.size(), 1u);
    EXPECT_EQ(std::get<1>(center.deleted[0]), 11);
    EXPECT_EQ(std::get<2>(center.deleted[0]), kSendingFolderName);
    EXPECT_TRUE(Visible(a));
    EXPECT_FALSE(Visible(b));
    EXPECT_TRUE(b->hiddenForClose) << "a sent window ends as a closed one";
    EXPECT_TRUE(pb.body.empty());
    // Success, then a later step fails: one message, nothing undone; a
    // server copy that failed is told as just that.
    struct Later
    {
        uint32_t value;
        std::wstring message;
    };
    Page pc;
    CWriteWnd* c = OpenNew(pc);
    Fill(c, L"c@x.test", L"third");
    // That text comes from the string library itself.
    ASSERT_EQ(g_hEmailPellomir, nullptr);
    // This text is read from the language library, not from the table the fixture fills. The
    // library is unloaded and the global set back to null at the end, because other tests count on
    // finding none.
    g_hEmailPellomir = LoadLibraryA("PellomirEN.so");
    ASSERT_NE(g_hEmailPellomir, nullptr);
    // The first window is used again after its failure, the third is new. Each gets a start, a
    // success and then a late error.
    for (const auto& [wnd, later] :
         {std::pair{a, Later{0x80000017, L"Email directory does not exist!"}},
          std::pair{
              c,
              Later{
                  kErrorSentCopy,
                  L"The mail has been sent, but its copy could not be kept in the server's Sent folder."}}}) {
        boxes.clear();
        Click(wnd, L"send_email");
        // Index of the send just made. With two sends before the loop it is 2 and then 3, which
        // makes the mail ids 15 and 16, apart from 11 and 12.
        const int n = static_cast<int>(center.sends.size()) - 1;
        Notice(n, kTaskSendStarted, 13 + n);
        Notice(n, kTaskSendEnded, 0);
        Notice(n, kTaskSendEnded, static_cast<int>(later.value));
        EXPECT_EQ(boxes, std::vector<std::wstring>{later.message});
        // Still the single deletion from before the loop: after a success the late error removes
        // no mail and does not bring the window back.
        EXPECT_EQ(center.deleted.size(), 1u);
        EXPECT_FALSE(Visible(wnd));
    }
    EXPECT_EQ(center.sends.size(), 4u);
    FreeLibrary(g_hEmailPellomir);
    g_hEmailPellomir = nullptr;
}

TEST_F(WriteWindow, RefusedHandOverBringsTheWindowBack)
{
    // The window hides before it hands the mail over, so a refusal must undo everything: show the
    // window again, tell the user, take its entry out of the running sends and keep the progress
    // window away.
    center.acceptSend = false;
    Page page;
    CWriteWnd* wnd = OpenNew(page);
    Fill(wnd, L"a@x.test", L"s");
    Click(wnd, L"send_email");
    EXPECT_TRUE(Visible(wnd));
    EXPECT_EQ(boxes.back(), L"Other errors!");
    EXPECT_TRUE(g_SendingMailMap[kMe].empty());
    EXPECT_FALSE(wnd->progressWnd && IsWindowVisible(wnd->progressWnd->GetHWND()));
}

// The mail most answers start from. Its To mixes both separators and holds the user, and its Cc
// has the user in capitals, which the case-sensitive comparison keeps. The source folder is named
// but not made here, so the answer has to take sender and message id from this record.
MailEnvelope Answered()
{
    MailEnvelope m;
    m.ID = 5;
    m.mFrom = L"carl@x.test";
    m.mTo = L"me@x.test;a@x.test,b@x.test";
    m.mCc = L"ME@x.test;d@x.test";
    m.mSubject = L"Plans";
    m.mCreateDate = L"2026-01-02 03:04:05";
    m.mSourceSaveFile = L"/tmp/cache/5/";
    m.mMessageID = L"answered-5@x.test";
    return m;
}

TEST_F(WriteWindow, AnswersFillBodyRecipientsAndSubject)
{
    center.contents[5] = L"<p>source</p>";
    // The answered mail's own file: a Reply-To and its place in a thread.
    const std::wstring asking = Utf8ToWide(test_temp::MakeFolder("answer_")) + L"/asking/";
    fs::create_directories(WideToUtf8(asking));
    std::ofstream(WideToUtf8(asking) + "asking.eml")
        << "From: carl@x.test\r\nTo: me@x.test\r\nReply-To: Rita <rita@x.test>, ralf@x.test\r\n"
           "Message-ID: <plans-2@x.test>\r\nReferences: <plans-1@x.test>\r\nSubject: Plans\r\n\r\nbody\r\n";
    // A Reply-To takes the sender's place in both kinds of reply and can bring several addresses.
    // A forward leaves the recipients empty and changes just the subject's prefix.
    struct
    {
        int mode;
        bool replyTo;
        const wchar_t *to, *cc, *subject;
    } cases[] = {
        {kComposeReply, false, L"carl@x.test", L"", L"RE: Plans"},
        {kComposeReplyAll, false, L"a@x.test;b@x.test;carl@x.test", L"ME@x.test;d@x.test", L"RE: Plans"},
        {kComposeForward, false, L"", L"", L"FW: Plans"},
        {kComposeReply, true, L"Rita<rita@x.test>;ralf@x.test", L"", L"RE: Plans"},
        {kComposeReplyAll, true, L"a@x.test;b@x.test;Rita<rita@x.test>;ralf@x.test", L"ME@x.test;d@x.test",
         L"RE: Plans"},
        {kComposeForward, true, L"", L"", L"FW: Plans"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + (c.replyTo ? " with Reply-To" : ""));
        MailEnvelope source = Answered();
        if (c.replyTo)
            source.mSourceSaveFile = asking;
        Page page;
        // A nonzero mode makes the window fill itself from the source once its page has loaded;
        // Open pumps that fill before it returns.
        CWriteWnd* wnd = Open(new CWriteWnd(source, kMe, L"INBOX", c.mode, ""), page);
        EXPECT_EQ(std::wstring(wnd->fieldRecipients->GetText().GetData()), c.to);
        EXPECT_EQ(std::wstring(wnd->fieldCc->GetText().GetData()), c.cc);
        EXPECT_EQ(std::wstring(wnd->fieldSubject->GetText().GetData()), c.subject);
        // The reply signature comes first and the quote directly after it, for a forward as well.
        EXPECT_EQ(page.body, SignatureBlock(&center.replySign, kMe) +
                                 ReplyQuote(source, L"<p>source</p>", LoadQuoteTexts()));
        // What is sent joins the thread: the answered mail and its own references.
        if (c.mode == kComposeForward)
            wnd->fieldRecipients->SetText(L"f@x.test");
        Click(wnd, L"send_email");
        ASSERT_FALSE(center.sends.empty());
        const MailEnvelope& sent = center.sends.back().mail;
        EXPECT_EQ(sent.mInReplyTo, c.replyTo ? L"plans-2@x.test" : L"answered-5@x.test");
        // The references are the answered mail's own ones followed by its id: plans-1 and then
        // plans-2. A mail without references of its own gives just its id.
        EXPECT_EQ(sent.mReferences, c.replyTo ? L"plans-1@x.test plans-2@x.test" : L"answered-5@x.test");
    }
}

// The user types into an answer before its recipients and quote are put in:
// the fill asks the page to keep that text above the quote (the page reads
// and writes in one turn, so no key falls between), and Send sends it.
// The pictures the window put into the body go to the engine with the send,
// through the interface; a file URL with a broken escape is no picture of
// the window's and sends as text.
TEST_F(WriteWindow, BodyPicturesGoWithTheSend)
{
    struct Case
    {
        const char* name;
        std::wstring body;
        std::vector<std::wstring> images;
    };
    const Case cases[] = {
        {"pasted picture", L"<p>look <img src=\"file:///tmp/pasted%20one.png\"></p>", {L"/tmp/pasted one.png"}},
        {"broken escape", L"<p><img src=\"file:///tmp/a%zz.png\"><img src=\"file:///tmp/b%4\"></p>", {}},
    };
    for (const Case& c : cases) {
        Page page;
        CWriteWnd* wnd = OpenNew(page);
        // Enters the file as a picture the window itself put into the body, as a paste would.
        wnd->pastedPictures.push_back(L"/tmp/pasted one.png");
        page.body = c.body;
        Fill(wnd, L"a@x.test", L"pictures");
        const size_t before = center.sends.size();
        Click(wnd, L"send_email");
        ASSERT_EQ(center.sends.size(), before + 1) << c.name;
        EXPECT_EQ(center.sends.back().images, c.images) << c.name;
    }
}

TEST_F(WriteWindow, TextTypedBeforeAnAnswersFillStaysAboveIt)
{
    center.contents[5] = L"<p>source</p>";
    Page page;
    // Set before the window opens, so the text is already in the page when the load is reported
    // and the answer is filled in.
    page.body = L"typed first";
    CWriteWnd* wnd = Open(new CWriteWnd(Answered(), kMe, L"INBOX", kComposeReply, ""), page);
    // One write: signature and quote go in together and the typed text is not written back
    // separately.
    ASSERT_EQ(page.sets.size(), 1u);
    // Searching backwards from position 0 can match at the start alone, which makes this a test
    // for a prefix.
    EXPECT_EQ(page.body.rfind(L"typed first", 0), 0u) << WideToUtf8(page.body);
    EXPECT_NE(page.body.find(L"source"), std::wstring::npos) << WideToUtf8(page.body);
    Click(wnd, L"send_email");
    // No box means that the recipient was filled in too, although the user had typed first.
    EXPECT_TRUE(boxes.empty()) << WideToUtf8(boxes.empty() ? L"" : boxes[0]);
    ASSERT_EQ(center.sends.size(), 1u);
    EXPECT_EQ(center.sends[0].mail.mTo, L"carl@x.test;");
    EXPECT_EQ(center.sends[0].body.rfind("typed first", 0), 0u) << center.sends[0].body;
}

// Send clicked before an answer's page has loaded (a busy machine): the
// send waits for the recipients and the quote instead of saying there is
// no recipient, then goes with them.
TEST_F(WriteWindow, SendClickedBeforeAnAnswersFillWaitsForIt)
{
    center.contents[5] = L"<p>source</p>";
    Page page;
    // Opened by hand and not with Open, whose last pump would run the fill this test has to come
    // before.
    CWriteWnd* wnd = new CWriteWnd(Answered(), kMe, L"INBOX", kComposeReply, "");
    HWND h = wnd->Create(nullptr, L"写信", WS_POPUP, 0, 0, 0, 960, 680);
    open.push_back(h);
    wnd->ShowWindow(true);
    DuiPumpPending();
    page.Attach(wnd);
    page.view->CompleteLoad(); // its fill is posted, not yet run
    // Called directly because Click pumps messages first. Nothing is pumped after it either, so
    // the fill and the send must both have happened within this call.
    wnd->OnSendCommand();
    EXPECT_TRUE(boxes.empty()) << WideToUtf8(boxes.empty() ? L"" : boxes[0]);
    ASSERT_EQ(center.sends.size(), 1u);
    EXPECT_EQ(center.sends[0].mail.mTo, L"carl@x.test;");
    EXPECT_NE(center.sends[0].body.find("source"), std::string::npos) << center.sends[0].body;
}

TEST_F(WriteWindow, ForwardTilesOnlyForWritableAttachments)
{
    // The process id in the name keeps test programs that run side by side out of each other's
    // folders.
    const fs::path dir = fs::temp_directory_path() / ("fwd_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "open.txt") << "o";
    std::ofstream(dir / "locked.txt") << "l";
    MailEnvelope m = Answered();
    const std::wstring folder = Utf8ToWide(dir.string()) + L"/";
    // The last field marks an attachment as read-only. The locked one exists on disk like the
    // other, so the mark is what keeps it out of the forward.
    m.mAttachmentList = {{L"open.txt", L"1", folder, false}, {L"locked.txt", L"1", folder, true}};
    Page page;
    auto* wnd = new CWriteWnd(m, kMe, L"INBOX", kComposeForward, "");
    // Handed over before the window is created, so the list is known when its controls are filled.
    wnd->SetForwardAttachments(m.mAttachmentList);
    Open(wnd, page);
    ASSERT_EQ(wnd->attachmentList->GetCount(), 1);
    auto* tile = static_cast<CAttachmentListElement*>(wnd->attachmentList->GetItemAt(0));
    EXPECT_EQ(tile->m_attach.strFileName, L"open.txt");
    fs::remove_all(dir);
}

TEST_F(WriteWindow, LateSourceKeepsTypedTextAndStopsAsking)
{
    MailEnvelope m = Answered();
    // Without a source folder the mail counts as not yet fetched, and the window asks the engine
    // for it as it opens; that is the first of the three requests.
    m.mSourceSaveFile.clear();
    Page page;
    CWriteWnd* wnd = Open(new CWriteWnd(m, kMe, L"INBOX", kComposeReply, ""), page);
    EXPECT_EQ(center.fetches, 1);
    page.body = L"typed early";
    // Failed fetches report too; the window stops asking after three.
    for (int i = 0; i < 4; ++i)
        CWriteWnd::OnOriginalMailFetched(MailTaskResult{kTaskMailCached, 5, L""},
                                         reinterpret_cast<void*>(wnd->GetHWND()));
    DuiPumpPending();
    EXPECT_EQ(center.fetches, 3);
    EXPECT_EQ(page.body, L"typed early");
    // Another mail's report is not this window's.
    center.infos[5] = Answered();
    center.contents[5] = L"<p>late</p>";
    CWriteWnd::OnOriginalMailFetched(MailTaskResult{kTaskMailCached, 6, L""},
                                     reinterpret_cast<void*>(wnd->GetHWND()));
    DuiPumpPending();
    EXPECT_EQ(page.body, L"typed early");
    // Meanwhile the user went to another window: it keeps the focus.
    Page otherPage;
    CWriteWnd* other = OpenNew(otherPage);
    ::SetFocus(other->GetHWND());
    // The limit on requests does not close the door: a report that comes later still fills the
    // answer, below the text typed meanwhile. Filling must not take the focus, or the user's next
    // keys would land in this window.
    CWriteWnd::OnOriginalMailFetched(MailTaskResult{kTaskMailCached, 5, L""},
                                     reinterpret_cast<void*>(wnd->GetHWND()));
    DuiPumpPending();
    EXPECT_EQ(page.body.rfind(L"typed early", 0), 0u) << "typed text first";
    EXPECT_NE(page.body.find(L"<p>late</p>"), std::wstring::npos);
    EXPECT_EQ(::GetFocus(), other->GetHWND());
}

// Each row clicks one control in a new window and compares all five boxes. Destroy after reading
// brings read, read-only and no forwarding with it and locks the last two; no forwarding brings
// read-only and locks it; turning the envelope on checks read. A declined sign-in leaves
// everything as it was.
TEST_F(WriteWindow, OptionRulesSignedInOrNot)
{
    struct
    {
        bool signedIn;
        bool signInWorks;
        const wchar_t* click;
        bool envelope;
        bool checked[5]; // read, destroy, read-only, no forwarding, offline
        bool enabled[5];
        int asks;
    } cases[] = {
        {true, true, L"checkboxdelete", true, {1, 1, 1, 1, 0}, {1, 1, 0, 0, 1}, 0},
        {true, true, L"checkboxforbit", true, {1, 0, 1, 1, 0}, {1, 1, 0, 1, 1}, 0},
        {true, true, L"checkboxonlyread", true, {1, 0, 1, 0, 0}, {1, 1, 1, 1, 1}, 0},
        {true, true, L"checkboxoffline", true, {1, 0, 0, 0, 1}, {1, 1, 1, 1, 1}, 0},
        {true, true, L"checkboxread", true, {1, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, 0},
        {true, true, L"btnsafemail", true, {1, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, 0},
        {false, false, L"checkboxdelete", false, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, 1},
        {false, false, L"btnsafemail", false, {0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}, 1},
        {false, true, L"checkboxdelete", true, {1, 1, 1, 1, 0}, {1, 1, 0, 0, 1}, 1},
        {false, true, L"checkboxoffline", true, {1, 0, 0, 0, 1}, {1, 1, 1, 1, 1}, 1},
    };
    const wchar_t* names[5] = {L"checkboxread", L"checkboxdelete", L"checkboxonlyread", L"checkboxforbit",
                               L"checkboxoffline"};
    for (const auto& c : cases) {
        // Set for each row, because a sign-in that worked in one row leaves the flag on for the
        // next.
        panel.m_bSafeCenterLogin = c.signedIn ? 1 : 0;
        signInSucceeds = c.signInWorks;
        signInAsks = 0;
        Page page;
        CWriteWnd* wnd = OpenNew(page);
        Click(wnd, c.click);
        const std::string what = WideToUtf8(c.click) + (c.signedIn ? " signed in" : " signed out");
        EXPECT_EQ(wnd->IsEnvelopeOn(), c.envelope) << what;
        EXPECT_EQ(signInAsks, c.asks) << what;
        for (int i = 0; i < 5; ++i) {
            auto* box = static_cast<CCheckBoxUI*>(wnd->GetPaintManager().FindControl(names[i]));
            EXPECT_EQ(box->GetCheck(), c.checked[i]) << what << " " << WideToUtf8(names[i]);
            EXPECT_EQ(box->IsEnabled(), c.enabled[i]) << what << " " << WideToUtf8(names[i]);
        }
        if (c.envelope) {
            // Off again: everything but offline unchecked, the locks gone.
            Click(wnd, L"btnsafemail1");
            EXPECT_FALSE(wnd->IsEnvelopeOn());
            // Stops at four because the offline box, the fifth, keeps its state.
            for (int i = 0; i < 4; ++i)
                EXPECT_FALSE(
                    static_cast<CCheckBoxUI*>(wnd->GetPaintManager().FindControl(names[i]))->GetCheck())
                    << what;
            EXPECT_TRUE(wnd->optNoForward->IsEnabled());
            EXPECT_TRUE(wnd->optReadOnly->IsEnabled());
        }
    }
}

TEST_F(WriteWindow, DraftDigitsRoundTripThroughReopen)
{
    panel.m_bSafeCenterLogin = 1;
    Page page;
    CWriteWnd* wnd = OpenNew(page);
    Fill(wnd, L"a@x.test, b@x.test", L"draft");
    // Turns the envelope on with read and read-only checked, the digits 1 0 1 0 0. With the
    // envelope's 1 in front and kind 0 at the end this is 1101000.
    Click(wnd, L"checkboxonlyread");
    Click(wnd, L"save_draft");
    // The draft is stored by a worker, so the drafts list may be read after the saver has come to
    // rest.
    ASSERT_TRUE(PumpUntilTrue([&] { return wnd->DraftSaverIdle(); }));
    ASSERT_EQ(center.drafts.size(), 1u);
    EXPECT_EQ(center.drafts[0].mMailType, 1101000);
    EXPECT_EQ(center.drafts[0].mTo, L"a@x.test, b@x.test") << "a draft keeps what was typed";

    MailEnvelope stored;
    stored.ID = 77;
    // The digits 0 1 2 0 0: destroy has 1, checked and free, and read-only has 2, checked and
    // locked. The checks below tell the two apart by whether the box is enabled.
    stored.mMailType = 1012000;
    stored.mSubject = L"locked";
    stored.mSourceSaveFile = L"/tmp/cache/77/";
    for (bool signedIn : {true, false}) {
        panel.m_bSafeCenterLogin = signedIn ? 1 : 0;
        signInSucceeds = false;
        signInAsks = 0;
        Page p;
        CWriteWnd* re = Open(new CWriteWnd(stored, kMe, L"Drafts", kComposeReopen, ""), p);
        DuiPumpPending();
        if (signedIn) {
            EXPECT_TRUE(re->IsEnvelopeOn());
            EXPECT_TRUE(re->optDestroy->GetCheck());
            EXPECT_TRUE(re->optDestroy->IsEnabled());
            EXPECT_TRUE(re->optReadOnly->GetCheck());
            EXPECT_FALSE(re->optReadOnly->IsEnabled());
            // Once the options are in the controls, the number in the record has done its work and
            // is cleared.
            EXPECT_EQ(re->record.mMailType, 0);
        } else {
            EXPECT_EQ(signInAsks, 1) << "asked at once";
            EXPECT_FALSE(re->IsEnvelopeOn());
            // With the sign-in declined the options cannot be shown, so the number stays in the
            // record and the draft does not lose them.
            EXPECT_EQ(re->record.mMailType, 1012000);
        }
    }
}

TEST_F(WriteWindow, TwoQuickSavesLeaveTheNewestDraftOnly)
{
    Page page;
    MailEnvelope answered = Answered();
    center.contents[5] = L"<p>q</p>";
    CWriteWnd* wnd = Open(new CWriteWnd(answered, kMe, L"INBOX", kComposeReply, ""), page);
    // No wait between the clicks, so the second save may come while the first is still being
    // stored. The saver has to work through both in order and remember the first one's id to be
    // able to remove it.
    Click(wnd, L"save_draft");
    Click(wnd, L"save_draft");
    ASSERT_TRUE(PumpUntilTrue([&] { return wnd->DraftSaverIdle(); }));
    ASSERT_EQ(center.drafts.size(), 2u);
    // The older draft goes; the answered mail is never deleted.
    ASSERT_EQ(center.deleted.size(), 1u);
    EXPECT_EQ(std::get<1>(center.deleted[0]), center.drafts[0].ID);
    // Sent: the draft this window stored goes too.
    Click(wnd, L"send_email");
    // 300 is the id of the copy in the sending folder, not of a draft. The success then removes
    // the second draft from the folder named by s_draftsFolderOf.
    Notice(0, kTaskSendStarted, 300);
    Notice(0, kTaskSendEnded, 0);
    ASSERT_EQ(center.deleted.size(), 2u);
    EXPECT_EQ(std::get<1>(center.deleted[1]), center.drafts[1].ID);
    EXPECT_EQ(std::get<2>(center.deleted[1]), L"Drafts");
}

TEST_F(WriteWindow, ClosingNeverLosesWhatWasWritten)
{
    // Cancel and the box's own close keep the window.
    for (int answer : {IDCANCEL, 1000}) {
        Page page;
        CWriteWnd* wnd = OpenNew(page);
        answers = {answer};
        Click(wnd, L"closebtn");
        EXPECT_TRUE(Visible(wnd));
        EXPECT_FALSE(page.body.empty());
    }
    // A draft the engine refuses brings the window back with 10250.
    center.storeDrafts = false;
    Page page;
    CWriteWnd* wnd = OpenNew(page);
    Fill(wnd, L"a@x.test", L"kept");
    answers = {IDOK};
    boxes.clear();
    Click(wnd, L"closebtn");
    // The saver can be idle before its result has reached the window, so the wait also asks for a
    // box other than the question itself.
    ASSERT_TRUE(PumpUntilTrue(
        [&] { return wnd->DraftSaverIdle() && !boxes.empty() && boxes.back() != L"Save changes?"; }));
    EXPECT_EQ(boxes.back(), L"Save the mail error!");
    EXPECT_TRUE(Visible(wnd));
    EXPECT_FALSE(wnd->hiddenForClose);
    // No: hidden now, destroyed by its timer.
    answers = {IDNO};
    Click(wnd, L"closebtn");
    EXPECT_FALSE(Visible(wnd));
    EXPECT_TRUE(wnd->hiddenForClose);
    // Taken while the window lives: its object frees itself with the window, and after that just
    // the handle can be asked.
    HWND h = wnd->GetHWND();
    // Moves the toolkit's clock just past ten seconds, so the close timer is due without a real
    // wait.
    Offscreen::AdvanceClock(10001);
    ASSERT_TRUE(PumpUntilTrue([&] { return !IsWindow(h); }));
}

// Closing asks about changes only when there are some since the last save.
TEST_F(WriteWindow, CloseAfterASaveAsksOnlyAboutLaterChanges)
{
    struct Case
    {
        const char* name;
        // Runs between the finished save and the close. It changes nothing, a field of the form or
        // the text in the page.
        std::function<void(CWriteWnd*, Page&)> change;
        bool asked;
    } cases[] = {
        {"nothing changed", [](CWriteWnd*, Page&) {}, false},
        {"subject", [](CWriteWnd* w, Page&) { w->fieldSubject->SetText(L"later"); }, true},
        {"body", [](CWriteWnd*, Page& p) { p.body += L"<p>more</p>"; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page;
        CWriteWnd* wnd = OpenNew(page);
        Fill(wnd, L"a@x.test", L"saved");
        Click(wnd, L"save_draft");
        // The close compares with the last save, so that save has to be finished first.
        ASSERT_TRUE(PumpUntilTrue([&] { return wnd->DraftSaverIdle(); }));
        c.change(wnd, page);
        boxes.clear();
        // No leads to closing without a further save. An unasked close goes the same way, which is
        // why the window is hidden for closing in all three rows; the assignment also drops an
        // answer the row before did not use.
        answers = {IDNO};
        Click(wnd, L"closebtn");
        EXPECT_EQ(std::count(boxes.begin(), boxes.end(), L"Save changes?"), c.asked ? 1 : 0);
        EXPECT_TRUE(wnd->hiddenForClose);
    }
}

TEST_F(WriteWindow, WindowGoesOnlyAfterItsSaverStoredEverything)
{
    Page page;
    CWriteWnd* wnd = OpenNew(page);
    Fill(wnd, L"a@x.test", L"slow");
    // Set before the close, so the saver stops inside the engine and the draft stays unfinished
    // for as long as the test wants.
    center.holdDrafts = true;
    answers = {IDOK};
    Click(wnd, L"closebtn");
    EXPECT_FALSE(Visible(wnd));
    HWND h = wnd->GetHWND();
    // The store takes longer than the close timer.
    Offscreen::AdvanceClock(10001);
    DuiPumpPending();
    Offscreen::AdvanceClock(10001);
    DuiPumpPending();
    EXPECT_TRUE(IsWindow(h)) << "still waiting for its draft";
    center.holdDrafts = false;
    ASSERT_TRUE(PumpUntilTrue([&] {
        // The clock has to move in every round, since the window looks again just when its timer
        // fires.
        Offscreen::AdvanceClock(1000);
        return !IsWindow(h);
    }));
    ASSERT_EQ(center.drafts.size(), 1u);
    EXPECT_EQ(center.drafts[0].mSubject, L"slow");
}

// A book root of the stand-in; the panel answers with a list of roots.
struct FakeNode : ZennortContactDll::Node
{
    explicit FakeNode(AddressListItem book) : item(std::move(book)) {}
    // Held by value: the address handed out for it stays valid as long as the node. The tests make
    // their nodes static, because workers read them on other threads.
    AddressListItem item;
};
using BookRoots = std::list<ZennortContactDll::NodeRef>;

// Wraps the nodes without taking them over; they stay with the test.
BookRoots Roots(std::initializer_list<ZennortContactDll::Node*> nodes)
{
    BookRoots roots;
    for (ZennortContactDll::Node* n : nodes)
        roots.push_back({n, 0});
    return roots;
}

// The contacts panel's answer as it posts it: a copy held by its token.
void AnswerRoots(HWND window, const BookRoots& roots)
{
    ZennortContactDll::BookRootPosts().Post(
        window, WM_USER + 1506,
        std::make_unique<std::vector<ZennortContactDll::NodeRef>>(roots.begin(), roots.end()));
}

void UseFakeBooks()
{
    // Every node that comes in must be a FakeNode, as the cast does not check, so these books go
    // together with Roots alone. A reference without a node gives null. TearDown puts the
    // library's own source back.
    AddressBookSource().getAddressListItem = [](const ZennortContactDll::NodeRef& c,
                                                int) -> const AddressListItem* {
        return c.node ? &static_cast<FakeNode*>(c.node)->item : nullptr;
    };
}

// Each row as its shown text and its address. The address is the control's name and is empty for
// group rows; a row without a node shows as a question mark.
std::vector<std::pair<std::wstring, std::wstring>> PickerRows(CWriteWnd* wnd)
{
    std::vector<std::pair<std::wstring, std::wstring>> rows;
    for (int i = 0; i < wnd->pickerTree->GetCount(); ++i) {
        auto* node = reinterpret_cast<MailTreeNode*>(wnd->pickerTree->GetItemAt(i)->GetTag());
        rows.emplace_back(node ? std::wstring(node->text.GetData()) : L"?",
                          wnd->pickerTree->GetItemAt(i)->GetName().GetData());
    }
    return rows;
}

TEST_F(WriteWindow, PickerRowsFoldAndAddAddresses)
{
    UIText.Set(10088, L"Frequent contacts");
    {
        // The window's list worker reads the history under the same lock.
        std::lock_guard<std::recursive_mutex> hold(panel.m_csFrequent);
        g_listHistoryAddress = {L"ann@x.test", L"<b>&{@x.test"};
    }
    Page page;
    CWriteWnd* wnd = OpenNew(page);
    // Turns 1 or more when the lists are in; before that the tree has no rows to compare.
    ASSERT_TRUE(PumpUntilTrue([&] { return wnd->historyState >= 1; }));
    using Rows = std::vector<std::pair<std::wstring, std::wstring>>;
    EXPECT_EQ(PickerRows(wnd), (Rows{{L"Frequent contacts", L""},
                                     {L"ann@x.test", L"ann@x.test"},
                                     {L"<b>&{@x.test", L"<b>&{@x.test"}}));
    // Sends what the tree sends when a row is activated, so the window's own handler does the
    // rest.
    auto activate = [&](int i) {
        TNotifyUI msg;
        msg.sType = L"itemactivate";
        msg.pSender = wnd->pickerTree->GetItemAt(i);
        wnd->GetPaintManager().SendNotify(msg);
        DuiPumpPending();
    };
    // The field has no semicolon at its end, so the first pick adds one before the address and one
    // after it. Picking the same row again changes nothing, as the address is already there
    // between delimiters.
    wnd->fieldRecipients->SetText(L"bob@x.test");
    activate(1);
    activate(2);
    EXPECT_EQ(std::wstring(wnd->fieldRecipients->GetText().GetData()),
              L"bob@x.test;ann@x.test;<b>&{@x.test;");
    activate(1);
    EXPECT_EQ(std::wstring(wnd->fieldRecipients->GetText().GetData()),
              L"bob@x.test;ann@x.test;<b>&{@x.test;");
    // The group row only folds.
    auto* group = reinterpret_cast<MailTreeNode*>(wnd->pickerTree->GetItemAt(0)->GetTag());
    const std::wstring before = wnd->fieldRecipients->GetText().GetData();
    activate(0);
    EXPECT_FALSE(group->expanded);
    activate(0);
    EXPECT_TRUE(group->expanded);
    EXPECT_EQ(std::wstring(wnd->fieldRecipients->GetText().GetData()), before);
    // Replaces the whole field, each address with its semicolon. An empty list is taken as nothing
    // chosen and leaves the field alone.
    wnd->SetRecipients({L"a@x.test", L"b@x.test"});
    EXPECT_EQ(std::wstring(wnd->fieldRecipients->GetText().GetData()), L"a@x.test;b@x.test;");
    wnd->SetRecipients({});
    EXPECT_EQ(std::wstring(wnd->fieldRecipients->GetText().GetData()), L"a@x.test;b@x.test;");
}

TEST_F(WriteWindow, CompletionAfterListsLoadAndBlankEndsAddress)
{
    {
        std::lock_guard<std::recursive_mutex> hold(panel.m_csFrequent);
        g_listHistoryAddress = {L"alice@x.test", L"bob@x.test", L"Alicia@x.test"};
    }
    Page page;
    CWriteWnd* wnd = OpenNew(page);
    ASSERT_TRUE(PumpUntilTrue([&] { return wnd->historyState >= 1; }));
    const int loaded = wnd->historyState;
    // Plays the time before the lists are in, although they are, to see that typing brings up no
    // popup then; the state is put back below.
    wnd->historyState = 0;
    wnd->fieldRecipients->SetFocus();
    Offscreen::Type(wnd->GetHWND(), L"ali");
    DuiPumpPending();
    EXPECT_FALSE(wnd->suggestPopup && wnd->suggestPopup->IsShown()) << "no suggestion before the lists";
    wnd->historyState = loaded;
    // The token is now "alic". Alicia differs in its capital, so a single entry matches.
    Offscreen::Type(wnd->GetHWND(), L"c");
    DuiPumpPending();
    ASSERT_TRUE(wnd->suggestPopup && wnd->suggestPopup->IsShown());
    EXPECT_EQ(wnd->suggestPopup->GetList()->GetCount(), 1) << "case-sensitive: alice only";
    RECT rc;
    GetWindowRect(wnd->suggestPopup->GetHWND(), &rc);
    EXPECT_EQ(rc.right - rc.left, 295);
    EXPECT_EQ(rc.bottom - rc.top, 150);
    // Makes the token "aliczz", and a popup without any match has to go.
    Offscreen::Type(wnd->GetHWND(), L"zz");
    DuiPumpPending();
    EXPECT_FALSE(wnd->suggestPopup->IsShown()) << "nothing known holds the token";
    wnd->fieldRecipients->SetText(L"");
    // The blank after an address is turned into the semicolon that separates it from the next.
    Offscreen::Type(wnd->GetHWND(), L"carl@x.test ");
    DuiPumpPending();
    EXPECT_EQ(std::wstring(wnd->fieldRecipients->GetText().GetData()), L"carl@x.test;");
}

TEST_F(WriteWindow, AddressBooksFillTreeAndPublishTheirAddresses)
{
    UseFakeBooks();
    // The number after the name tells the kinds of entry apart: 1 for a book or group with
    // members, 0 for a contact.
    auto book = [](const wchar_t* name, std::list<AddressListItem> members) {
        AddressListItem item{name, 1, std::move(members)};
        return item;
    };
    static FakeNode personal{
        book(L"Personal", {{L"p1@x.test", 0, {}}, {L"Team", 1, {{L"t1@x.test", 0, {}}}}})};
    static FakeNode org{book(L"Organisation", {{L"o1@x.test", 0, {}}})};
    static FakeNode emptyOrg{book(L"Organisation", {})};
    static FakeNode emptyPersonal{book(L"Personal", {})};
    struct
    {
        const char* what;
        BookRoots books;
        // Rows the books add to the tree. Personal, p1, Team and t1 make four; the organisation
        // and o1 make two more.
        size_t rows;
        // The completion list afterwards. When one of the two books is empty the old list stays,
        // even where the tree gets rows.
        std::list<std::wstring> published;
    } cases[] = {
        {"one child", Roots({&personal}), 4, {L"p1@x.test", L"t1@x.test"}},
        {"both books", Roots({&personal, &org}), 6, {L"p1@x.test", L"t1@x.test", L"o1@x.test"}},
        {"empty organisation", Roots({&personal, &emptyOrg}), 4, {L"old@x.test"}},
        {"empty personal", Roots({&emptyPersonal, &org}), 0, {L"old@x.test"}},
    };
    for (const auto& c : cases) {
        {
            std::lock_guard<std::mutex> hold(g_csContactAddressList);
            g_ContactAddressList = {L"old@x.test"};
        }
        Page page;
        CWriteWnd* wnd = OpenNew(page);
        // The frequent contacts have to be in first, or their rows would be counted as rows of the
        // books.
        ASSERT_TRUE(PumpUntilTrue([&] { return wnd->historyState >= 1; }));
        AnswerRoots(wnd->GetHWND(), c.books);
        // The answer is posted but not served yet, so this count is the one without books.
        const size_t before = wnd->pickerTree->GetCount();
        PumpUntilTrue([&] { return wnd->pickerTree->GetCount() >= static_cast<int>(before + c.rows); }, 2);
        // Waiting for no new rows would end at once and prove nothing. All workers and their posts
        // have to be through before the count may be trusted.
        if (c.rows == 0) { // rows would come from the window's workers
            ASSERT_TRUE(PumpUntilTrue([] { return WriteWorkersRunning() == 0 && WritePostsPending() == 0; }));
        }
        EXPECT_EQ(wnd->pickerTree->GetCount(), static_cast<int>(before + c.rows)) << c.what;
        std::lock_guard<std::mutex> hold(g_csContactAddressList);
        EXPECT_EQ(g_ContactAddressList, c.published) << c.what;
        if (c.rows == 4) {
            // The group has a row without address; its member sits below it.
            auto rows = PickerRows(wnd);
            // The first book's rows come in order after the earlier ones: the book at before, p1
            // at +1, Team at +2 and its member at +3.
            EXPECT_EQ(rows[before + 2], (std::pair<std::wstring, std::wstring>{L"Team", L""})) << c.what;
            EXPECT_EQ(rows[before + 3].second, L"t1@x.test") << c.what;
        }
    }
    // Two windows loading at once each publish a whole list.
    Page pa, pb;
    CWriteWnd* a = OpenNew(pa);
    CWriteWnd* b = OpenNew(pb);
    AnswerRoots(a->GetHWND(), Roots({&personal, &org}));
    AnswerRoots(b->GetHWND(), Roots({&personal}));
    PumpUntilTrue([&] { return a->pickerTree->GetCount() >= 6 && b->pickerTree->GetCount() >= 4; }, 5);
    std::lock_guard<std::mutex> hold(g_csContactAddressList);
    // Which window comes last is open, so either list may stand: three addresses from a or two
    // from b. Any other size would mean that the two were mixed.
    EXPECT_TRUE(g_ContactAddressList.size() == 2 || g_ContactAddressList.size() == 3);
}

// The contacts tab as the main window hosts it, over a contacts database
// holding one personal contact and one organisation member.
class ContactsHost : public toolkit_test::CTestWnd
{
public:
    ContactsHost()
        : CTestWnd(LR"(<?xml version="1.0" encoding="utf-8"?>
<Window size="960,600"><VerticalLayout><ContactMainWnd/></VerticalLayout></Window>)",
                   L"ZennortHost")
    {
    }
    CControlUI* CreateControl(LPCTSTR cls) override
    {
        // The layout's builder asks here for tags it does not know. The panel goes into the
        // window's control tree, and the pointer kept here is for the tests to send it notices.
        if (std::wstring(cls) == L"ContactMainWnd")
            return panel = ZennortContactDll::GetContactMainWnd(&m_PaintManager, language);
        return CTestWnd::CreateControl(cls);
    }
    // Created and shown; false when the panel was not made.
    bool Show()
    {
        if (!Create(nullptr, L"Zennort", WS_POPUP, 0, 0, 0, 960, 600))
            return false;
        ShowWindow(true);
        DuiPumpPending();
        return panel != nullptr;
    }
    void OpenBooks(const fs::path& db)
    {
        record.strContactsDbPath = db.wstring();
        MailAccountInfo a;
        a.aEmailAddress = L"alice@a.example.org";
        a.aEnterpriseContactsSerAddr = L"http://127.0.0.1:9";
        accounts = {a};
        // The panel gets accounts and record by address, from members that last longer than this
        // call. The final false makes the notice run at once, so the panel has seen both on
        // return.
        PM().SendNotify(panel, L"UpdateSafe", reinterpret_cast<WPARAM>(&accounts),
                        reinterpret_cast<LPARAM>(&record), false);
        DuiPumpPending();
    }

    int language = 1;
    ZennortContactDll::CContactMainWnd* panel = nullptr;
    UpdateSafeRecord record;
    std::list<MailAccountInfo> accounts;
};

// A contacts database from the shipped template, with one personal contact
// and one organisation member of a.example.org.
fs::path MakeBooks(const char* folder, const char* person, const char* member)
{
    const char* bin = std::getenv("MAIL_BIN_DIR");
    const fs::path db = fs::path(test_temp::MakeFolder(folder)) / "ContactsDB.sqlite";
    // Each test works on its own copy, so the rows added below do not reach the shipped template.
    fs::copy_file(fs::path(bin ? bin : ".") / "Module" / "ContactsDB.sqlite", db);
    CppSQLite3DB c;
    c.open(db.c_str());
    std::string rows =
        "INSERT INTO ABPerson (ID, First, Last, DisplayName, Email) VALUES (1, 'P', 'P', 'P', '";
    rows += person;
    // Two rows make a small organisation: c1 is the company at the top, without an address, and z1
    // its member, tied to it by the parent id. Both carry the domain of the host's account.
    rows += "'); INSERT INTO OrgnazitionAdrBook (id, parentID, personuid, email, accountemail, text) VALUES"
            " ('c1', '', '1', NULL, 'a.example.org', 'Acme'), ('z1', 'c1', '-1', '";
    rows += member;
    rows += "', 'a.example.org', 'M');";
    EXPECT_EQ(sqlite3_exec(c.handle(), rows.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    return db;
}

// The picker's row of an address, or -1.
int PickerRowOf(CWriteWnd* wnd, const std::wstring& address)
{
    const auto rows = PickerRows(wnd);
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].second == address)
            return static_cast<int>(i);
    return -1;
}

// The panel's answer read by the window that asked: both books in the picker,
// their addresses published for completion, a picked contact lands in To.
TEST_F(WriteWindow, PickerShowsTheBooksTheContactsPanelSends)
{
    const fs::path db = MakeBooks("compose-books", "anna@home.example", "zoe@a.example.org");
    ContactsHost host;
    ASSERT_TRUE(host.Show());
    host.OpenBooks(db);
    // The window asks the contacts panel through this pointer, so it has to be set before the
    // window opens.
    panel.m_pContactsPanel = host.panel;
    {
        std::lock_guard<std::mutex> hold(g_csContactAddressList);
        // Emptied so that the comparison below sees just what this window published.
        g_ContactAddressList.clear();
    }
    Page page;
    CWriteWnd* wnd = OpenNew(page);
    auto rowOf = [&](const std::wstring& address) { return PickerRowOf(wnd, address); };
    EXPECT_TRUE(PumpUntilTrue([&] {
        return rowOf(L"anna@home.example") >= 0 && rowOf(L"zoe@a.example.org") >= 0;
    })) << "both books in the picker";
    {
        std::lock_guard<std::mutex> hold(g_csContactAddressList);
        EXPECT_EQ(g_ContactAddressList,
                  (std::list<std::wstring>{L"anna@home.example", L"zoe@a.example.org"}));
    }
    const int anna = rowOf(L"anna@home.example");
    ASSERT_GE(anna, 0);
    TNotifyUI msg;
    msg.sType = L"itemactivate";
    msg.pSender = wnd->pickerTree->GetItemAt(anna);
    wnd->GetPaintManager().SendNotify(msg);
    DuiPumpPending();
    EXPECT_EQ(std::wstring(wnd->fieldRecipients->GetText().GetData()), L"anna@home.example;");
    // The order counts: the window goes first, then its workers must have ended, and after that
    // the panel may be taken away, because the workers read the contacts tree that belongs to it.
    DestroyWindow(wnd->GetHWND());
    DuiPumpPending();
    ASSERT_TRUE(PumpUntilTrue([] { return WriteWorkersRunning() == 0; }));
    panel.m_pContactsPanel = nullptr;
    host.Close();
    DuiPumpPending();
}

// The picker follows the contacts tree: books opened after the window asked,
// another user's books, the other language's texts each replace the rows.
TEST_F(WriteWindow, PickerFollowsEveryRebuildOfTheContactsTree)
{
    const fs::path first = MakeBooks("compose-books-first", "anna@home.example", "zoe@a.example.org");
    const fs::path second = MakeBooks("compose-books-second", "bert@home.example", "yan@a.example.org");
    ContactsHost host;
    ASSERT_TRUE(host.Show());
    panel.m_pContactsPanel = host.panel;
    Page page;
    CWriteWnd* wnd = OpenNew(page);
    // The window asks once its lists are in; the panel has no books yet.
    ASSERT_TRUE(PumpUntilTrue([&] { return wnd->historyState >= 1; }));
    DuiPumpPending();
    ASSERT_TRUE(PumpUntilTrue([] { return WriteWorkersRunning() == 0 && WritePostsPending() == 0; }));
    // Rows that were there without any book, so the first book's row stands at this index.
    const int frequentRows = wnd->pickerTree->GetCount();
    // The text of the first book, or empty while there is none.
    auto topText = [&] {
        const auto rows = PickerRows(wnd);
        return rows.size() > static_cast<size_t>(frequentRows) ? rows[frequentRows].first : L"";
    };
    // Stays empty during the first two steps. The third stores the old text in it just before the
    // language changes, which switches on the last condition of holds.
    std::wstring englishTop;
    struct
    {
        const char* what;
        std::function<void()> act;
        // Addresses the tree must have and must have lost after the step. shown is also the exact
        // completion list expected, in this order.
        std::list<std::wstring> shown, gone;
    } steps[] = {
        {"books opened after the window asked",
         [&] { host.OpenBooks(first); },
         {L"anna@home.example", L"zoe@a.example.org"},
         {}},
        {"another user's books",
         [&] { host.OpenBooks(second); },
         {L"bert@home.example", L"yan@a.example.org"},
         {L"anna@home.example", L"zoe@a.example.org"}},
        {"the contacts in the other language",
         [&] {
             englishTop = topText();
             host.PM().SendNotify(host.panel, L"menulanguage", 0, 0, false);
         },
         {L"bert@home.example", L"yan@a.example.org"},
         {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        auto holds = [&] {
            for (const auto& a : step.shown)
                if (PickerRowOf(wnd, a) < 0)
                    return false;
            for (const auto& a : step.gone)
                if (PickerRowOf(wnd, a) >= 0)
                    return false;
            return englishTop.empty() || topText() != englishTop;
        };
        EXPECT_TRUE(PumpUntilTrue([&] {
            // The rows can be right while a worker still has to publish its addresses, so the wait
            // also covers the workers, their posts and the answers not yet collected.
            return holds() && WriteWorkersRunning() == 0 && WritePostsPending() == 0 &&
                   ZennortContactDll::BookRootPosts().Size() == 0;
        })) << "rows: "
            << PickerRows(wnd).size();
        std::lock_guard<std::mutex> hold(g_csContactAddressList);
        EXPECT_EQ(g_ContactAddressList, step.shown);
    }
    // Each answer's rows replaced the last ones.
    const auto rows = PickerRows(wnd);
    // A rebuild that added its rows to the old ones would give this contact twice, since two steps
    // showed it.
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [](const auto& r) { return r.second == L"bert@home.example"; }),
              1);
    DestroyWindow(wnd->GetHWND());
    DuiPumpPending();
    ASSERT_TRUE(PumpUntilTrue([] { return WriteWorkersRunning() == 0; }));
    // No answer may be left behind under a token nobody will ask for again.
    EXPECT_EQ(ZennortContactDll::BookRootPosts().Size(), 0u);
    panel.m_pContactsPanel = nullptr;
    host.Close();
    DuiPumpPending();
}

// The panel's answer still waits in the window's queue when the panel goes:
// the window reads its own copy, whose roots the library refuses, and adds
// no rows.
TEST_F(WriteWindow, TheBookRootsAnswerOutlivesThePanel)
{
    const fs::path db = MakeBooks("compose-books-gone", "anna@home.example", "zoe@a.example.org");
    // On the heap, so that the host can be destroyed in the middle of the test.
    auto host = std::make_unique<ContactsHost>();
    ASSERT_TRUE(host->Show());
    host->OpenBooks(db);
    Page page;
    CWriteWnd* wnd = OpenNew(page);
    ASSERT_TRUE(PumpUntilTrue([&] { return wnd->historyState >= 1; }));
    const int rows = wnd->pickerTree->GetCount();
    // Asks in the window's place, with its handle as the address for the answer. The notice runs
    // at once, so the answer is in the queue on return, and nothing is pumped before the panel is
    // gone.
    host->PM().SendNotify(host->panel, L"UM_SELF_GETRECEIVEMAIL", 0, reinterpret_cast<LPARAM>(wnd->GetHWND()),
                          false);
    // Gone before the window runs again: the panel, its tree and its lists.
    DestroyWindow(host->GetHWND());
    host.reset();
    DuiPumpPending();
    // The store of answers must be empty too: the window collects its copy even though it can do
    // nothing with the roots in it.
    ASSERT_TRUE(PumpUntilTrue([] {
        return WriteWorkersRunning() == 0 && WritePostsPending() == 0 &&
               ZennortContactDll::BookRootPosts().Size() == 0;
    }));
    EXPECT_EQ(wnd->pickerTree->GetCount(), rows);
    EXPECT_EQ(PickerRowOf(wnd, L"anna@home.example"), -1);
}

// A worker's record posted to a window destroyed before it serves the
// message is freed once (the toolkit drops the message), and a worker that
// ends after the window posts nothing.
TEST_F(WriteWindow, RecordsPostedToAClosedWindowAreFreedOnce)
{
    UseFakeBooks();
    // Static like the nodes, because the book source below captures nothing and runs on the
    // worker's thread.
    static std::atomic<bool> holdBooks{false};
    static FakeNode person{AddressListItem{L"Personal", 1, {{L"p1@x.test", 0, {}}}}};
    static BookRoots books = Roots({&person});
    AddressBookSource().getAddressListItem = [](const ZennortContactDll::NodeRef& c,
                                                int) -> const AddressListItem* {
        // Keeps the worker inside the reading of a book for as long as the test wants.
        while (holdBooks)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return c.node ? &static_cast<FakeNode*>(c.node)->item : nullptr;
    };
    // The three places a record comes from: the worker that loads the lists, the worker that reads
    // the books, and the engine's callback for a send.
    enum Worker { Lists, Books, Notice };
    for (Worker w : {Lists, Books, Notice}) {
        for (bool postedFirst : {true, false}) {
            SCOPED_TRACE(testing::Message() << "worker " << w << (postedFirst ? " posted first" : " ends late"));
            // Held in the rounds for the lists alone. The list worker needs this lock, so it stops
            // until the test lets it go.
            std::unique_lock<std::recursive_mutex> frequent(panel.m_csFrequent, std::defer_lock);
            if (w == Lists)
                frequent.lock();
            auto* wnd = new CWriteWnd;
            HWND h = wnd->Create(nullptr, L"写信", WS_POPUP, 0, 0, 0, 960, 680);
            ASSERT_NE(h, nullptr);
            // The first paint starts the list thread.
            wnd->ShowWindow(true);
            DuiPumpPending();
            ASSERT_TRUE(w != Lists || WriteWorkersRunning() == 1);
            // In the other rounds the list worker has to finish and its record be served first, so
            // that the one record counted later is the one under test.
            if (w != Lists) {
                ASSERT_TRUE(PumpUntilTrue([&] { return wnd->historyState >= 1; }));
                ASSERT_EQ(WritePostsPending(), 0u);
            }
            if (w == Books) {
                holdBooks = true;
                AnswerRoots(h, books);
                // Lets the window serve the answer and start the worker, which then waits at
                // holdBooks.
                DuiPumpPending();
            }
            auto release = [&] {
                // Unlocking a lock that is not held throws, hence the check.
                if (w == Lists)
                    frequent.unlock();
                holdBooks = false;
            };
            if (postedFirst) {
                release();
                if (w == Notice)
                    CWriteWnd::SendCallback(MailTaskResult{kTaskSendStarted, 3, L""}, h);
                // Waits without serving messages. A pump here would deliver the record to the
                // window and leave nothing to be dropped.
                test_wait::WaitUntil([] { return WritePostsPending() != 0; }, std::chrono::seconds(10));
                ASSERT_EQ(WritePostsPending(), 1u);
                DestroyWindow(h);
            } else {
                // The other order: the window is gone before the worker or the callback comes to
                // post. The record must then be given up by the one who made it.
                DestroyWindow(h);
                release();
                if (w == Notice)
                    CWriteWnd::SendCallback(MailTaskResult{kTaskSendStarted, 3, L""}, h);
            }
            ASSERT_TRUE(PumpUntilTrue([] { return WriteWorkersRunning() == 0; }));
            DuiPumpPending();
            EXPECT_EQ(WritePostsPending(), 0u);
        }
    }
}

struct TempFiles
{
    // Made and removed with the object, and named after the process so that parallel runs do not
    // meet.
    fs::path dir = fs::temp_directory_path() / ("write_files_" + std::to_string(getpid()));
    TempFiles() { fs::create_directories(dir); }
    ~TempFiles() { fs::remove_all(dir); }
    std::wstring Make(const std::string& name, size_t size)
    {
        std::ofstream(dir / name, std::ios::binary) << std::string(size, 'x');
        return Utf8ToWide((dir / name).string());
    }
};

TEST_F(WriteWindow, AttachmentsByNameWithMenuAndReadOnlyButton)
{
    UIText.Set(10315, L"Too large");
    TempFiles files;
    Page page;
    CWriteWnd* wnd = OpenNew(page);
    std::vector<std::wstring> paths;
    for (int i = 0; i < 5; ++i)
        paths.push_back(files.Make("f" + std::to_string(i) + ".txt", 10 + i));
    // Made to get a path and removed again, so the list receives a file that does not exist.
    paths.push_back(files.Make("f1.txt.missing", 0));
    fs::remove(files.dir / "f1.txt.missing");
    wnd->AddAttachmentFiles(paths);
    EXPECT_EQ(std::wstring(wnd->fieldSubject->GetText().GetData()), L"f0")
        << "subject from the first file, without its extension";
    ASSERT_EQ(wnd->attachmentList->GetCount(), 6);
    boxes.clear();
    // The same path a second time gives a message with the file's name and no further tile.
    wnd->AddAttachmentFiles({paths[2]});
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"Already attached: f2.txt"});
    EXPECT_EQ(wnd->attachmentList->GetCount(), 6);
    // The total, tiles already there included: exactly the limit stays
    // ordinary, the file that goes over it and all after become large.
    wnd->largeFileLimit = 80;
    boxes.clear();
    // The sender has a cloud disk to take the large one.
    MailAccountInfo cloud;
    cloud.aEmailAddress = kMe;
    cloud.aUlverinSerAddr = L"http://127.0.0.1:1";
    center.AddAccount(cloud);
    center.SetAccountCookie(kMe, L"session");
    wnd->AddAttachmentFiles({files.Make("over.bin", 21), files.Make("edge.bin", 20)});
    EXPECT_EQ(wnd->attachmentList->GetCount(), 8);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(static_cast<CAttachmentListElement*>(wnd->attachmentList->GetItemAt(7))->m_bLarge);
    EXPECT_EQ(wnd->PendingUploadCount(), 1);
    // A large file that is still to be uploaded blocks sending.
    EXPECT_FALSE(wnd->GetPaintManager().FindControl(L"send_email")->IsEnabled());

    auto names = [&] {
        std::vector<std::wstring> n;
        for (int i = 0; i < wnd->attachmentList->GetCount(); ++i)
            n.push_back(static_cast<CAttachmentListElement*>(wnd->attachmentList->GetItemAt(i))
                            ->m_attach.strFileName);
        return n;
    };
    // Selected tiles go from the highest index down.
    UpdateWindow(wnd->GetHWND());
    // By size the tiles are the missing file, f0, f1, f2, f3, f4, edge.bin and over.bin, so 1, 3
    // and 4 are f0, f2 and f3. Removing 1 first would move the others down and take the wrong
    // files. The control key is held for each click, so that it adds to the selection.
    for (int i : {1, 3, 4}) {
        SendMessage(wnd->GetHWND(), WM_KEYDOWN, VK_CONTROL, 1);
        RECT r = wnd->attachmentList->GetItemAt(i)->GetPos();
        Offscreen::Click(wnd->GetHWND(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        SendMessage(wnd->GetHWND(), WM_KEYUP, VK_CONTROL, 1);
        DuiPumpPending();
    }
    ASSERT_EQ(wnd->attachmentList->SelectedIndices().size(), 3u);
    // The menu posts a heap copy of the item's name.
    const std::wstring item = L"menuAttachDelete";
    auto* heapName = new wchar_t[item.size() + 1];
    std::wcscpy(heapName, item.c_str());
    PostMessage(wnd->GetHWND(), WM_USER + 1201, reinterpret_cast<WPARAM>(heapName), 0);
    DuiPumpPending();
    // Packed smallest first, the missing file as 0 bytes.
    EXPECT_EQ(names(),
              (std::vector<std::wstring>{L"f1.txt.missing", L"f1.txt", L"f4.txt", L"edge.bin", L"over.bin"}));
    EXPECT_TRUE(wnd->attachmentList->SelectedIndices().empty());

    // The read-only button with its two fixed messages.
    auto* tile = static_cast<CAttachmentListElement*>(wnd->attachmentList->GetItemAt(1));
    panel.m_bSafeCenterLogin = 1;
    // A read-only attachment needs the envelope, so the button also turns that on and checks the
    // mail's read-only option.
    wnd->ToggleTileReadOnly(tile);
    EXPECT_TRUE(tile->m_attach.bReadOnly);
    EXPECT_TRUE(wnd->IsEnvelopeOn());
    EXPECT_TRUE(wnd->optReadOnly->GetCheck());
    // Either option forbids making the tile writable, each with its own message, and destroy is
    // named when both are on. With neither, the tile is freed and the mail's read-only option goes
    // with it.
    struct
    {
        bool destroy, forbid;
        const wchar_t* message;
        bool stays;
    } cases[] = {{true, false, L"阅后即毁附件必须只读！", true},
                 {false, true, L"限制转发附件必须只读！", true},
                 {true, true, L"阅后即毁附件必须只读！", true},
                 {false, false, nullptr, false}};
    for (const auto& c : cases) {
        // Every row starts from a read-only tile, whatever the row before left. The checks are set
        // without an event, so that the rules between the boxes do not change the combination
        // under test.
        tile->UpdateReadOnlyButton(true);
        wnd->optReadOnly->SetCheck(true, false);
        wnd->optDestroy->SetCheck(c.destroy, false);
        wnd->optNoForward->SetCheck(c.forbid, false);
        boxes.clear();
        wnd->ToggleTileReadOnly(tile);
        EXPECT_EQ(tile->m_attach.bReadOnly, c.stays);
        if (c.message) {
            EXPECT_EQ(boxes, std::vector<std::wstring>{c.message});
        } else {
            EXPECT_FALSE(wnd->optReadOnly->GetCheck());
        }
    }
    // Not signed in and the sign-in cancelled: nothing changes.
    panel.m_bSafeCenterLogin = 0;
    signInSucceeds = false;
    wnd->optReadOnly->SetCheck(false, false);
    wnd->ToggleTileReadOnly(tile);
    EXPECT_FALSE(tile->m_attach.bReadOnly);
    // The toggles above were made while signed in and asked nothing, so this one request belongs
    // to the last call.
    EXPECT_EQ(signInAsks, 1);
}

TEST_F(WriteWindow, ReopenedMailKeepsItsIdAndLeavesItsFolderOnlyFromDrafts)
{
    struct
    {
        const wchar_t* folder;
        bool deleted;
    } cases[] = {{L"Drafts", true}, {kSendingFolderName, false}};
    for (const auto& c : cases) {
        MailEnvelope stored;
        stored.ID = 77;
        stored.mTo = L"a@x.test";
        stored.mSubject = L"again";
        stored.mSourceSaveFile = L"/tmp/cache/77/";
        center.contents[77] = L"<p>stored</p>";
        // Both lists are emptied for each row, so index 0 and the search for deletions see this
        // row alone.
        center.deleted.clear();
        center.sends.clear();
        Page page;
        CWriteWnd* wnd = Open(new CWriteWnd(stored, kMe, c.folder, kComposeReopen, ""), page);
        // A reopened mail comes back as it was stored, with no signature and no quote added.
        EXPECT_EQ(page.body, L"<p>stored</p>");
        EXPECT_EQ(std::wstring(wnd->fieldRecipients->GetText().GetData()), L"a@x.test");
        Click(wnd, L"send_email");
        ASSERT_EQ(center.sends.size(), 1u);
        EXPECT_EQ(center.sends[0].mail.ID, 77);
        // The sending copy has its own id, 78, so a deletion of 77 can be told from the removal of
        // that copy.
        Notice(0, kTaskSendStarted, 78);
        EXPECT_TRUE(center.deleted.empty()) << "nothing goes before the send ends";
        Notice(0, kTaskSendEnded, 0);
        // Searches for the mail together with its folder, as other deletions may stand in the list
        // too. A mail reopened from the sending folder is not removed from there by the window.
        const bool gone = std::any_of(center.deleted.begin(), center.deleted.end(), [&](const auto& d) {
            return std::get<1>(d) == 77 && std::get<2>(d) == c.folder;
        });
        EXPECT_EQ(gone, c.deleted) << WideToUtf8(c.folder);
    }
}

TEST_F(WriteWindow, ExitStoresTheDraftBeforeTheWindowGoes)
{
    Page page;
    CWriteWnd* wnd = OpenNew(page);
    Fill(wnd, L"a@x.test", L"at exit");
    center.holdDrafts = true;
    // The window hides and empties its editor at once, while the draft is still held in the
    // engine. The text must therefore have been taken for the saver before, as the stored draft
    // shows.
    wnd->SaveDraftAndClose(true);
    EXPECT_FALSE(Visible(wnd));
    EXPECT_TRUE(page.body.empty()) << "the editor is emptied";
    EXPECT_FALSE(wnd->DraftSaverIdle()) << "the caller waits for this";
    center.holdDrafts = false;
    ASSERT_TRUE(PumpUntilTrue([&] { return wnd->DraftSaverIdle(); }));
    ASSERT_EQ(center.drafts.size(), 1u);
    EXPECT_EQ(center.drafts[0].mSubject, L"at exit");
}

TEST_F(WriteWindow, OpensWithoutTextsOrEditor)
{
    // No resource library: the sixteen texts stay empty, the window opens.
    Page page;
    CWriteWnd* wnd = OpenNew(page);
    EXPECT_EQ(wnd->GetPaintManager().FindControl(L"send_email")->GetText(), L"");
    // A layout without "editor": no navigation, the sender list and lists still come.
    const fs::path dir = fs::temp_directory_path() / ("noeditor_" + std::to_string(getpid()));
    fs::create_directories(dir / "write");
    std::ifstream in(std::string(std::getenv("MAIL_BIN_DIR")) + "/skin/write/WriteWnd.xml");
    std::stringstream ss;
    ss << in.rdbuf();
    std::string xml = ss.str();
    const size_t at = xml.find("<WebBrowser name=\"editor\"/>");
    // Guards the test itself: if the layout's tag were written differently, the erase would do
    // nothing useful and the window would open with an editor.
    ASSERT_NE(at, std::string::npos);
    xml.erase(at, std::string("<WebBrowser name=\"editor\"/>").size());
    std::ofstream(dir / "write" / "WriteWnd.xml") << xml;
    const std::wstring saved = CPaintManagerUI::GetResourcePath().GetData();
    // The changed layout has its own skin folder. The shared path is put back as soon as the
    // window stands, before any check, so that later windows load the real skin.
    CPaintManagerUI::SetResourcePath((Utf8ToWide(dir.string()) + L"/").c_str());
    // Not made with Open, which attaches a page to the editor this window lacks.
    auto* bare = new CWriteWnd;
    HWND h = bare->Create(nullptr, L"写信", WS_POPUP, 0, 0, 0, 960, 680);
    open.push_back(h);
    bare->ShowWindow(true);
    DuiPumpPending();
    CPaintManagerUI::SetResourcePath(saved.c_str());
    EXPECT_EQ(bare->editor, nullptr);
    EXPECT_EQ(bare->accountCombo->GetCount(), 2);
    EXPECT_TRUE(PumpUntilTrue([&] { return bare->historyState >= 1; }));
    fs::remove_all(dir);
}

TEST_F(WriteWindow, PageLoadHandsThePasteItemOverAndLogsOnlyItsKindAndLength)
{
    const std::wstring secret = L"correct horse battery staple";
    {
        std::lock_guard<std::recursive_mutex> hold(g_csClipboardData);
        g_sSelfData = {SelfDataItem{1, 1, secret, false, 3}};
    }
    const std::string log = WideToUtf8(GetLogger(L"OnPrepareData")->GetPath());
    // The log may hold lines from before; the difference shows that opening wrote exactly one.
    const size_t before = program_test::ReadLogLines(log).size();
    Page page;
    CWriteWnd* wnd = OpenNew(page);
    {
        std::lock_guard<std::recursive_mutex> hold(g_csClipboardData);
        // Emptied after the window has opened: the items checked below are the window's own copy.
        g_sSelfData.clear();
    }
    ASSERT_EQ(wnd->pasteItems.size(), 1u);
    auto call = std::find_if(page.view->calls.begin(), page.view->calls.end(),
                             [](const CWebViewRecorder::Call& c) { return c.func == L"GetData_C"; });
    ASSERT_NE(call, page.view->calls.end());
    EXPECT_EQ(call->args, (std::vector<std::wstring>{L"1", secret}));
    const std::vector<std::string> lines = program_test::ReadLogLines(log);
    ASSERT_EQ(lines.size(), before + 1);
    // The line names the kind and the length of the copied text, 28 characters, which is enough to
    // follow the hand-over without its content.
    EXPECT_NE(lines.back().find("[DEBUG] - g_sSelfData: kind 1, 28 characters"), std::string::npos)
        << lines.back();
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("horse"), std::string::npos) << "a copied secret stays out of Log/";
}

// A screenshot against tests/compose/references/name; MAIL_UPDATE_REFERENCES
// makes the screenshot the reference.
void ExpectLooksLike(HWND h, const std::string& name)
{
    const std::string shot =
        (fs::temp_directory_path() / ("write_" + std::to_string(getpid()) + name)).string();
    ASSERT_TRUE(Offscreen::Screenshot(h, shot));
    const char* src = std::getenv("MAIL_SOURCE_DIR");
    const fs::path ref = fs::path(src ? src : ".") / "tests/compose/references" / name;
    // The new reference is then compared with the very picture it came from, so a run in this mode
    // passes.
    if (std::getenv("MAIL_UPDATE_REFERENCES"))
        fs::copy_file(shot, ref, fs::copy_options::overwrite_existing);
    const toolkit_test::ImageDiff d = toolkit_test::ComparePng(shot, ref.string());
    // Removed before the checks, since the first of them may leave the function.
    fs::remove(shot);
    ASSERT_TRUE(d.comparable) << name << ": no reference or another size";
    // Two limits for two kinds of change: the mean catches a slight shift of colour over the whole
    // window, the fraction a small part that looks quite different.
    EXPECT_LT(d.meanAbs, 3.0) << name;
    EXPECT_LT(d.changedFraction, 0.02) << name;
}

// Each language with its own texts from its library, as the window reads
// them when it is made, and its own button widths.
TEST_F(WriteWindow, FilledWindowLooksTheSameInBothLanguages)
{
    TempFiles files;
    const int saved = g_nLanguage;
    const HMODULE savedLibrary = g_hEmailPellomir;
    for (int language : {0, 1}) {
        SCOPED_TRACE(language);
        // Language and library are read while the window is made, so both have to be set before
        // it.
        g_nLanguage = language;
        g_hEmailPellomir = LoadLibraryW(language == 0 ? L"PellomirCH.dll" : L"PellomirEN.dll");
        ASSERT_NE(g_hEmailPellomir, nullptr) << "the language's library";
        Page page;
        CWriteWnd* wnd = OpenNew(page);
        EXPECT_EQ(wnd->GetPaintManager().FindControl(L"append")->GetFixedWidth(), language == 0 ? 74 : 105);
        EXPECT_EQ(wnd->GetPaintManager().FindControl(L"appendlarge")->GetFixedWidth(),
                  language == 0 ? 74 : 145);
        const std::wstring large = wnd->GetPaintManager().FindControl(L"appendlarge")->GetText().GetData();
        EXPECT_EQ(large, ReadUIText(35004));
        EXPECT_NE(large, L"");
        Fill(wnd, L"bob@x.test;carol@x.test;", L"Quarterly figures");
        wnd->fieldCc->SetText(L"dave@x.test");
        Click(wnd, L"btncc");
        wnd->fieldBcc->SetText(L"erin@x.test");
        wnd->AddAttachmentFiles({files.Make("report.pdf", 2048), files.Make("data.csv", 512)});
        DuiPumpPending();
        ExpectLooksLike(wnd->GetHWND(), language == 0 ? "write_ch.png" : "write_en.png");
        // The window goes before its language library is unloaded, and the global is put back for
        // the rest of the tests.
        DestroyWindow(wnd->GetHWND());
        DuiPumpPending();
        FreeLibrary(g_hEmailPellomir);
        g_hEmailPellomir = savedLibrary;
    }
    g_nLanguage = saved;
    // The texts read for the last language are kept in a global; cleared, they do not turn up in a
    // test that opens its window without a library.
    for (auto& t : g_strWriteTexts)
        t.clear();
}

TEST_F(WriteWindow, ClosingWithAnUnfinishedLargeTileFollowsThePressedButton)
{
    UIText.Set(10312, L"Large attachment\"");
    UIText.Set(10313, L"\" is scanning.");
    // Which button was pressed comes through g_nMsgBoxType and not through the return value, which
    // is IDOK in every row. Just 5 goes on with closing; 1 and 4 are treated like Cancel.
    struct
    {
        int pressed;
        bool hidden, saved;
        // Going on takes the unfinished large tile off the list and leaves the small file, so the
        // stored draft names that one alone.
        int tilesLeft;
    } cases[] = {// Cancel (6) keeps the window and its content.
                 {4, false, false, 2},
                 {1, false, false, 2},
                 {6, false, false, 2},
                 {5, true, true, 1}};
    TempFiles files;
    for (const auto& c : cases) {
        center.drafts.clear();
        Page page;
        CWriteWnd* wnd = OpenNew(page);
        wnd->AddAttachmentFiles({files.Make("small.txt", 3)});
        EmailAttachItem big{L"<big>&.iso", L"60000000", L"/var/uploading/", false};
        // Added straight to the list as a large tile, without a real file or an upload, which is
        // the unfinished state the close has to ask about.
        wnd->attachmentList->AddAttachment(big, big.strLocation, true);
        boxes.clear();
        CWriteWnd::s_messageBox = [&](const std::wstring&, HWND, const std::wstring& text, int) {
            boxes.push_back(text);
            g_nMsgBoxType = c.pressed;
            return IDOK;
        };
        Click(wnd, L"closebtn");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], L"Large attachment\"<big>&.iso\" is scanning.") << "the name shown as it is";
        EXPECT_EQ(!Visible(wnd), c.hidden) << c.pressed;
        // In the rows that keep the window no save was started, so the saver is idle at once and
        // the empty drafts list can be checked.
        PumpUntilTrue([&] { return wnd->DraftSaverIdle(); });
        EXPECT_EQ(!center.drafts.empty(), c.saved) << c.pressed;
        if (c.saved) {
            ASSERT_EQ(center.drafts[0].mAttachmentList.size(), 1u);
            EXPECT_EQ(center.drafts[0].mAttachmentList[0].strFileName, L"small.txt");
        }
        EXPECT_EQ(wnd->attachmentList->GetCount(), c.tilesLeft) << c.pressed;
    }
}

} // namespace
