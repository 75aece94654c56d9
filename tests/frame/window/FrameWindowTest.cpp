// The main window offscreen with recording panels: tabs, window states,
// routing, skins, the bound user and the close request.
#include "client/ui/compose/AttachmentList.h"
#include "client/ui/compose/LargeAttachmentDownload.h"
#include "client/ui/compose/SelfClipboard.h"
#include "client/ui/compose/AttachmentList.h"
#include "client/ui/compose/WriteWnd.h"
#include "client/engine/center/ControlCenter.h"
#include "client/engine/maildb/EmailDatabase.h"
#include "common/DataFolder.h"
#include "client/settings/ConfigFile.h"
#include "client/app/DialogTexts.h"
#include "client/app/TrayIcon.h"
#include "client/center/ControlCenterAccess.h"
#include "client/secure/EncryptVolume.h"
#include "client/transfer/GrellinList.h"
#include "client/transfer/GrellinWnd.h"
#include "client/transfer/TaskProcessingCenter.h"
#include "client/transfer/TransferRequests.h"
#include "client/ui/account/EmailAddressManagerWnd.h"
#include "client/ui/frame/ClipboardData.h"
#include "client/ui/frame/MainFrameWnd.h"
#include "client/ui/frame/MessageBox.h"
#include "client/ui/frame/PanelCallbacks.h"
#include "client/ui/frame/Panels.h"
#include "client/ui/frame/UIText.h"
#include "client/ui/mailview/EmailDetail.h"
#include "client/ui/mailview/EmailWnd.h"
#include "client/ui/mailview/MailAttachmentTiles.h"
#include "client/ui/mailview/MailBoxTree.h"
#include "client/ui/small/MessagePopupWnd.h"
#include "common/ProgramFolder.h"
#include "common/StringConversion.h"
#include "common/VolumeLetter.h"
#include "frame/BoxDriver.h"
#include "frame/ModalScript.h"
#include "frame/Reference.h"
#include "frame/TabRows.h"
#include "mailview/MailViewTestWindow.h"
#include "shell/program/ProgramRun.h"
#include "common/CppSQLite3.h"
#include "contacts/view/CustomList.h"
#include "contacts/view/DirectoryTree.h"
#include "app/cloud/FakeControlCenter.h"
#include "platform/grellin/Grellin.h"

#include "platform/dui/Clipboard.h"
#include "platform/dui/Dialogs.h"
#include "platform/dui/Offscreen.h"
#include "platform/web/WebViewRecorder.h"
#include "platform/dui/WindowSystemInternal.h"
#include "platform/win/Shell.h"
#include "client/ui/mailview/MailAction.h"
#include "peers/cloud/CloudPeer.h"
#include "cloud/service/NetworkStatusWatcher.h"
#include "cloud/view/UlverinList.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <atomic>
#include <map>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

using namespace DuiLib;
namespace fs = std::filesystem;
using frame_test::BoxDriver;
using frame_test::BoxSequence;

namespace {

// What a panel was handed, in order.
struct Record
{
    std::vector<std::wstring> log;
    std::vector<int> downloads; // the counts "DownLoadNumUpdate" carried
    void Add(const std::wstring& s) { log.push_back(s); }
    int Count(const std::wstring& s) const { return static_cast<int>(std::count(log.begin(), log.end(), s)); }
};
Record g_order; // notifications of every panel, in arrival order

class Listener : public INotifyUI
{
public:
    Listener(CControlUI* panel, std::wstring name, Record& rec)
        : m_panel(panel), m_name(std::move(name)), m_rec(rec)
    {
    }
    void Notify(TNotifyUI& msg) override
    {
        if (msg.pSender != m_panel)
            return;
        std::wstring s = m_name + L" " + msg.sType;
        m_rec.Add(msg.sType);
        if (msg.sType == L"DownLoadNumUpdate")
            m_rec.downloads.push_back(static_cast<int>(msg.wParam));
        g_order.Add(s);
    }

private:
    CControlUI* m_panel;
    std::wstring m_name;
    Record& m_rec;
};

class CloudPanel : public CUlverinWnd
{
public:
    LRESULT HandleMessage(UINT m, WPARAM, LPARAM) override
    {
        rec.Add(L"msg " + std::to_wstring(m - WM_USER));
        return 0;
    }
    LRESULT ResponseDefaultKeyEvent(WPARAM k) override
    {
        rec.Add(L"key " + std::to_wstring(k));
        return 1;
    }
    LRESULT ResponseCombinationKeyEvent(WPARAM k) override
    {
        rec.Add(L"ctrl " + std::to_wstring(k));
        return 1;
    }
    void SetAccountName(const std::wstring& a, const std::wstring& d) override
    {
        rec.Add(L"account " + a + L" " + d);
    }
    Record rec;
};

class FilePanel : public CWndTamsick
{
public:
    FilePanel() : CWndTamsick(nullptr, nullptr, 1) {}
    LRESULT HandleHostMessage(UINT m, WPARAM, LPARAM) override
    {
        rec.Add(L"msg " + std::to_wstring(m - WM_USER));
        return 0;
    }
    LRESULT OnKeyDown(WPARAM k) override
    {
        rec.Add(L"key " + std::to_wstring(k));
        return 1;
    }
    LRESULT OnCtrlKey(WPARAM k) override
    {
        rec.Add(L"ctrl " + std::to_wstring(k));
        return 1;
    }
    void SetAccountName(const wchar_t* a, const wchar_t* d) override
    {
        rec.Add(L"account " + std::wstring(a) + L" " + d);
    }
    Record rec;
};

class ContactsPanel : public CContactMainWnd
{
public:
    Record rec;
};

// A window the test can reach inside.
class TestFrame : public CMainFrameWnd
{
public:
    CPaintManagerUI& Pm() { return m_PaintManager; }
    LRESULT HandleMessage(UINT m, WPARAM w, LPARAM l) override
    {
        clipboardChanges += m == WM_DRAWCLIPBOARD;
        conversionReports += m == WM_USER + 1301;
        return CMainFrameWnd::HandleMessage(m, w, l);
    }
    void AnnounceClipboardData() override
    {
        ++announcements;
        CMainFrameWnd::AnnounceClipboardData();
    }
    void StartFrequentContactsRefresh() override
    {
        ++frequentRefreshes;
        if (realFrequentRefresh)
            CMainFrameWnd::StartFrequentContactsRefresh();
    }
    int frequentRefreshes = 0;
    bool realFrequentRefresh = false;
    int clipboardChanges = 0;
    int conversionReports = 0;
    int announcements = 0;
    void OnTransferPacketUpdate(const std::shared_ptr<CGrellinPacket>& packet) override
    {
        ++packets[packet.get()];
        if (realPacketUpdate)
            CMainFrameWnd::OnTransferPacketUpdate(packet);
    }
    bool realPacketUpdate = false;
    std::map<CGrellinPacket*, int> packets;
};

// The parameters of one panel's notifications, as they arrive.
class Capture : public INotifyUI
{
public:
    explicit Capture(CControlUI* panel) : m_panel(panel) {}
    void Notify(TNotifyUI& msg) override
    {
        if (msg.pSender == m_panel)
            seen.push_back({msg.sType, msg.wParam, msg.lParam});
    }
    struct Seen
    {
        std::wstring type;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<Seen> seen;

private:
    CControlUI* m_panel;
};

std::wstring W(const fs::path& p)
{
    return p.wstring();
}

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class FrameWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        char tmpl[] = "/tmp/frame-window-XXXXXX";
        s_root = mkdtemp(tmpl);
        setenv("XDG_CONFIG_HOME", (s_root / "config").c_str(), 1);
        const fs::path bin = std::getenv("MAIL_BIN_DIR") ? std::getenv("MAIL_BIN_DIR") : "bin";
        fs::create_directories(s_root / "prog" / "Module");
        fs::copy(bin / "skin", s_root / "prog" / "skin", fs::copy_options::recursive);
        fs::copy(bin / "1", s_root / "prog" / "1", fs::copy_options::recursive);
        fs::copy(bin / "2", s_root / "prog" / "2", fs::copy_options::recursive);
        std::ofstream(s_root / "prog" / "Module" / "ContactsDB.sqlite") << "template";
        OverrideProgramFolder((s_root / "prog").string() + "/");
        CPaintManagerUI::SetResourcePath(W(s_root / "prog" / "skin" / "").c_str());
        const std::pair<UINT, const wchar_t*> texts[] = {
            {10308, L"Prompt"},
            {37005, L"Starting,Retry"},
            {10357, L"Sure you want to exit Zennort safe email?"},
            {10078, L"OK"},
            {10081, L"Cancel"},
            {10307, L"Security center account UID is empty"},
        };
        for (auto& t : texts)
            UIText.Set(t.first, t.second);
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        fs::remove_all(s_root, ec);
    }

    void SetUp() override { Open("<AutoLogin><iSkin>1</iSkin><Hollisk>0</Hollisk></AutoLogin>"); }

    void Open(const std::string& autoLogin, int language = 1)
    {
        WriteAutoLogin(autoLogin);
        fs::create_directories(s_root / "vol");
        g_wstrVolumeLetter = W(s_root / "vol") + L"/";
        g_bVolumeStarted = 1;
        g_nLanguage = language;
        g_bUlverinListStarted = false;
        frame = new TestFrame();
        ASSERT_NE(frame->Create(nullptr, L"Zennort", WS_POPUP, 0, 0, 0, 1000, 660), nullptr);
        frame->ShowWindow(true);
        DuiPumpPending();
        UpdateWindow(*frame);
        ownContacts = frame->m_pContactWnd;
        ownCloud = frame->m_pUlverinWnd;
        ownFiles = frame->m_pTamsickWnd;
        frame->m_pUlverinWnd = &cloud;
        frame->m_pTamsickWnd = &files;
        frame->m_pContactWnd = &contacts;
        listeners.emplace_back(std::make_unique<Listener>(&cloud, L"cloud", cloud.rec));
        listeners.emplace_back(std::make_unique<Listener>(&files, L"files", files.rec));
        listeners.emplace_back(std::make_unique<Listener>(&contacts, L"contacts", contacts.rec));
        for (auto& l : listeners)
            frame->Pm().AddNotifier(l.get());
        g_order.log.clear();
    }
    void TearDown() override
    {
        if (IsWindow(*frame)) {
            for (auto& l : listeners)
                frame->Pm().RemoveNotifier(l.get());
            frame->m_pUlverinWnd = nullptr;
            frame->m_pTamsickWnd = nullptr;
            frame->m_pContactWnd = nullptr;
            DestroyWindow(*frame);
        }
        DuiPumpPending();
        delete frame;
    }
    static void WriteAutoLogin(const std::string& text)
    {
        std::ofstream(s_root / "prog" / "AutoLogin.xml") << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                                         << text;
    }
    void ClickControl(const wchar_t* name)
    {
        UpdateWindow(*frame);
        CControlUI* c = frame->Pm().FindControl(name);
        ASSERT_NE(c, nullptr) << name;
        RECT rc = c->GetPos();
        Offscreen::Click(*frame, (rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
        DuiPumpPending();
    }
    // Two compose windows opened through the frame as the contacts' "write"
    // opens them; the second is hidden.
    void OpenShownAndHiddenComposeWindows(CEmailWnd& view, CWriteWnd*& shown, CWriteWnd*& hidden)
    {
        const std::list<std::wstring> to = {L"ann@x.test"};
        for (int i = 0; i < 2; ++i)
            SendMessage(*frame, WM_USER + 1503, reinterpret_cast<WPARAM>(&to), 0);
        DuiPumpPending();
        ASSERT_EQ(view.m_vecWriteWnds.size(), 2u);
        shown = view.m_vecWriteWnds[0];
        hidden = view.m_vecWriteWnds[1];
        ShowWindow(hidden->GetHWND(), SW_HIDE);
    }
    // A paused task in the transfer list (type 1 upload, 2 download); the
    // list's row count follows it.
    PacketPtr AddTransferRow(int type, const int& rows)
    {
        CGrellinWnd* transfers = CTaskProcessingCenter::GetInstance()->GetTransferWnd();
        EXPECT_NE(transfers, nullptr);
        PacketPtr task = CGrellin::GetPacketTransfer();
        task->m_nTaskType = type;
        task->m_strFullFileName = "/tmp/frame-download/plan.txt";
        task->m_nFileSize = 10;
        task->SetStatus(PACKET_STATUS_PAUSED, true);
        EXPECT_TRUE(transfers && transfers->QueueRowAdd(task));
        EXPECT_TRUE(
            test_wait::WaitUntil([&] { return rows == 1; }, std::chrono::seconds(20), [] { DuiPumpPending(); }));
        return task;
    }
    // Deleted by the user: its row goes.
    void RemoveTransferRow(const PacketPtr& task, const int& rows)
    {
        task->SetStatus(PACKET_STATUS_ABORTED, true);
        ASSERT_TRUE(CTaskProcessingCenter::GetInstance()->GetTransferWnd()->QueueRowRemoval(task));
        ASSERT_TRUE(
            test_wait::WaitUntil([&] { return rows == 0; }, std::chrono::seconds(20), [] { DuiPumpPending(); }));
    }
    PacketPtr AddDownloadRow() { return AddTransferRow(2, g_nDownloadRowCount); }
    void RemoveDownloadRow(const PacketPtr& download) { RemoveTransferRow(download, g_nDownloadRowCount); }
    // The signed-in user u9's contacts book on the volume: the shipped
    // template with these rows.
    void WriteBook(const char* rows)
    {
        const fs::path book = s_root / "vol" / "u9" / "ContactsDB.sqlite";
        fs::create_directories(book.parent_path());
        const fs::path bin = std::getenv("MAIL_BIN_DIR") ? std::getenv("MAIL_BIN_DIR") : "bin";
        fs::copy_file(bin / "Module" / "ContactsDB.sqlite", book, fs::copy_options::overwrite_existing);
        CppSQLite3DB db;
        db.open(book.c_str());
        ASSERT_EQ(sqlite3_exec(db.handle(), rows, nullptr, nullptr, nullptr), SQLITE_OK);
    }
    // The frame hands u9's book to its own contacts panel.
    void BindBook()
    {
        frame->m_pContactWnd = ownContacts;
        frame->m_SafeAccount.Wd_AccountUID = L"u9";
        frame->PrepareBindUserContacts(true);
        DuiPumpPending();
    }
    // Whether a control or one of its cells shows the text.
    static bool Shows(CControlUI* c, const std::wstring& text)
    {
        if (std::wstring(c->GetText().GetData()).find(text) != std::wstring::npos)
            return true;
        if (auto* box = dynamic_cast<CContainerUI*>(c))
            for (int i = 0; i < box->GetCount(); ++i)
                if (Shows(box->GetItemAt(i), text))
                    return true;
        return false;
    }
    // A click in the middle of a control of the frame.
    void ClickIn(CControlUI* c)
    {
        ASSERT_NE(c, nullptr);
        UpdateWindow(*frame);
        DuiPumpPending();
        const RECT r = c->GetPos();
        Offscreen::Click(*frame, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        DuiPumpPending();
    }
    // The one compose window the mail view opened, once it has; null when
    // none or more came.
    static CWriteWnd* OneNewComposeWindow(CEmailWnd& view)
    {
        EXPECT_TRUE(test_wait::WaitUntil(
            [&] {
                DuiPumpPending();
                return !view.m_vecWriteWnds.empty();
            },
            std::chrono::seconds(10)));
        EXPECT_EQ(view.m_vecWriteWnds.size(), 1u);
        return view.m_vecWriteWnds.size() == 1 ? view.m_vecWriteWnds.front() : nullptr;
    }
    // The one compose window the frame opened holds these recipients; it is closed.
    void ExpectOneNewMailTo(CEmailWnd& view, const std::wstring& to)
    {
        ASSERT_EQ(view.m_vecWriteWnds.size(), 1u);
        CWriteWnd* write = view.m_vecWriteWnds.front();
        ASSERT_NE(write->fieldRecipients, nullptr);
        EXPECT_EQ(std::wstring(write->fieldRecipients->GetText().GetData()), to);
        DestroyWindow(write->GetHWND());
        DuiPumpPending();
    }
    // Two accounts with the directory server, the first to be deleted.
    static std::list<MailAccountInfo> GoneAndKept(const wchar_t* server)
    {
        MailAccountInfo gone, kept;
        gone.aEmailAddress = L"gone@example.test";
        gone.aEnterpriseContactsSerAddr = server;
        kept.aEmailAddress = L"kept@example.test";
        kept.aEnterpriseContactsSerAddr = server;
        return {gone, kept};
    }
    // The user deletes the first of two accounts in the account manager and confirms.
    void DeleteTheFirstAccountInTheManager(CEmailWnd& view)
    {
        CEmailAddressManagerWnd dlg(&view);
        ASSERT_NE(dlg.Create(*frame, L"EmailAddressManagerWnd", 0x10CF0000, 0x100), nullptr);
        frame_test::RunInModalLoop(dlg, [&] {
            UpdateWindow(dlg.GetHWND());
            auto* list = static_cast<CListUI*>(dlg.GetPaintManager().FindControl(L"ListAccount"));
            list->SelectItem(0);
            BoxDriver box(L"Prompt", BoxDriver::ClickAndRead(L"btnOk", nullptr));
            CControlUI* del = dlg.GetPaintManager().FindControl(L"delete_Accountbtn");
            UpdateWindow(dlg.GetHWND());
            const RECT rc = del->GetPos();
            Offscreen::Click(dlg.GetHWND(), (rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
            EXPECT_TRUE(box.Acted());
            EXPECT_TRUE(test_wait::WaitUntil([&] { return !dlg.Busy() && list->GetCount() == 1; },
                                             std::chrono::seconds(10), [] { DuiPumpPending(); },
                                             std::chrono::milliseconds(5)));
        });
        DuiPumpPending();
    }
    // The frame's own file box, given user, opens the place of its tree keyed
    // place (a folder's path or a place's name); its file list, or null
    // without the place's row.
    CListUI* OpenFileBoxPlace(const wchar_t* user, const fs::path& place)
    {
        ownFiles->SetAccountName(user, g_wstrVolumeLetter.c_str());
        DuiPumpPending();
        auto* tree = dynamic_cast<CListUI*>(frame->Pm().FindSubControlByName(ownFiles, L"dir_tree"));
        auto* list = dynamic_cast<CListUI*>(frame->Pm().FindSubControlByName(ownFiles, L"file_list"));
        for (int i = 0; tree && list && i < tree->GetCount(); ++i)
            if (fs::path(tree->GetItemAt(i)->GetUserData().GetData()) == place) {
                frame->Pm().SendNotify(tree->GetItemAt(i), L"itemclick", 0, 0, false);
                return list;
            }
        return nullptr;
    }
    std::wstring NormalImage(const wchar_t* name)
    {
        return static_cast<COptionUI*>(frame->Pm().FindControl(name))->GetNormalImage();
    }
    bool Visible(const wchar_t* name) { return frame->Pm().FindControl(name)->IsVisible(); }
    // The cloud library's cache and offline queue.
    static fs::path CacheFile() { return s_root / "prog" / "Tamsick.sqlite"; }

    static fs::path s_root;
    TestFrame* frame = nullptr;
    CloudPanel cloud;
    FilePanel files;
    ContactsPanel contacts;
    // The contacts panel the frame's layout built through the library.
    CContactMainWnd* ownContacts = nullptr;
    CUlverinWnd* ownCloud = nullptr;
    CWndTamsick* ownFiles = nullptr;
    std::vector<std::unique_ptr<Listener>> listeners;
};
fs::path FrameWindow::s_root;

TEST_F(FrameWindow, TabsSelectTheirPageAndPanel)
{
    auto* sw = dynamic_cast<CTabLayoutUI*>(frame->Pm().FindControl(L"switch"));
    ASSERT_NE(sw, nullptr);
    EXPECT_EQ(NormalImage(L"tabmail"), L"EN_Picture/tabmail.png");
    for (const wchar_t* tab : {L"tabUlverin", L"tabTamsick", L"tabaddressbook", L"tabmail", L"tabUlverin"}) {
        const frame_test::TabRow& r = frame_test::TabRowOf(tab);
        SCOPED_TRACE(r.tab);
        ClickControl(r.tab);
        EXPECT_EQ(sw->GetCurSel(), r.page);
        EXPECT_EQ(frame->m_nCurPanel, r.panel);
        EXPECT_EQ(NormalImage(L"tabUlverin"), r.ulverin);
        EXPECT_EQ(NormalImage(L"tabTamsick"), r.tamsick);
        EXPECT_EQ(NormalImage(L"tabaddressbook"), r.addressbook);
    }
    // The cloud-disk list starts once, and again after a language change.
    EXPECT_EQ(cloud.rec.Count(L"msg 2203"), 1);
    frame->NotifyLanguageChanged();
    DuiPumpPending();
    ClickControl(L"tabmail");
    ClickControl(L"tabUlverin");
    EXPECT_EQ(cloud.rec.Count(L"msg 2203"), 2);
    // menulanguage: contacts queued, file box and cloud disk at once.
    std::vector<std::wstring> language;
    for (auto& s : g_order.log)
        if (s.find(L"menulanguage") != std::wstring::npos)
            language.push_back(s);
    EXPECT_EQ(language, (std::vector<std::wstring>{L"files menulanguage", L"cloud menulanguage",
                                                   L"contacts menulanguage"}));
}

TEST_F(FrameWindow, EscapeKeepsTheWindow)
{
    Offscreen::Key(*frame, VK_ESCAPE);
    DuiPumpPending();
    EXPECT_TRUE(IsWindow(*frame));
}

TEST_F(FrameWindow, MinimiseMaximiseAndRestoreKeepTheirState)
{
    HWND h = *frame;
    auto command = [&](WPARAM sc, LPARAM l = 0) {
        SendMessage(h, WM_SYSCOMMAND, sc, l);
        DuiPumpPending();
    };
    command(SC_MINIMIZE);
    EXPECT_EQ(frame->m_nSizeState, 2);
    EXPECT_EQ(frame->m_nRestoreToMax, 0);
    command(SC_RESTORE);
    EXPECT_EQ(frame->m_nSizeState, 0);
    EXPECT_EQ(frame->m_nRestoreToMax, 0);

    command(SC_MAXIMIZE);
    EXPECT_EQ(frame->m_nSizeState, 1);
    EXPECT_FALSE(Visible(L"maxbtn"));
    EXPECT_TRUE(Visible(L"restorebtn"));
    command(SC_MINIMIZE);
    EXPECT_EQ(frame->m_nSizeState, 0);
    EXPECT_EQ(frame->m_nRestoreToMax, 1);
    // Restore maximises again through the posted SC_MAXIMIZE.
    command(SC_RESTORE);
    EXPECT_EQ(frame->m_nSizeState, 1);
    EXPECT_EQ(frame->m_nRestoreToMax, 0);
    RECT rc{};
    GetWindowRect(h, &rc);
    EXPECT_EQ(rc.left, 0);
    EXPECT_EQ(rc.top, 0);

    // The tray icon's click restores as the taskbar does: maximised again, and
    // "restorebtn" then gives the normal size back (a bare show kept the
    // minimised state and the button maximised once more).
    command(SC_MINIMIZE);
    ASSERT_TRUE(IsIconic(h));
    SendMessage(h, kTrayCallbackMessage, kTrayIconId, WM_LBUTTONUP);
    DuiPumpPending();
    EXPECT_FALSE(IsIconic(h));
    EXPECT_EQ(frame->m_nSizeState, 1);
    EXPECT_EQ(frame->m_nRestoreToMax, 0);
    EXPECT_TRUE(Visible(L"restorebtn"));
    ClickControl(L"restorebtn");
    EXPECT_EQ(frame->m_nSizeState, 0);
    EXPECT_FALSE(IsZoomed(h));
    EXPECT_TRUE(Visible(L"maxbtn"));
    EXPECT_FALSE(Visible(L"restorebtn"));
}

// However the window was maximised, "restorebtn" gives back the size it had
// before: nothing on the way sets the screen's size as the normal one.
TEST_F(FrameWindow, TheRestoreButtonGivesTheSizeFromBeforeTheMaximise)
{
    HWND h = *frame;
    const struct
    {
        const char* what;
        std::function<void()> maximise;
    } cases[] = {
        {"maximise button", [&] { ClickControl(L"maxbtn"); }},
        {"caption double-click",
         [&] {
             SendMessage(h, WM_NCLBUTTONDBLCLK, HTCAPTION, MAKELPARAM(300, 20));
             DuiPumpPending();
         }},
        {"maximised, minimised and back from the tray",
         [&] {
             ClickControl(L"maxbtn");
             SendMessage(h, WM_SYSCOMMAND, SC_MINIMIZE, 0);
             DuiPumpPending();
             SendMessage(h, kTrayCallbackMessage, kTrayIconId, WM_LBUTTONUP);
             DuiPumpPending();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MoveWindow(h, 40, 30, 1000, 660, TRUE);
        DuiPumpPending();
        c.maximise();
        ASSERT_TRUE(IsZoomed(h));
        ASSERT_TRUE(Visible(L"restorebtn"));
        ClickControl(L"restorebtn");
        EXPECT_FALSE(IsZoomed(h));
        RECT rc{};
        GetWindowRect(h, &rc);
        EXPECT_EQ(rc.right - rc.left, 1000);
        EXPECT_EQ(rc.bottom - rc.top, 660);
    }
}

TEST_F(FrameWindow, MessagesReachThePanelTheRulesSay)
{
    struct Case
    {
        const char* what;
        const wchar_t* tab;
        UINT msg;
        bool cloudSees, filesSees;
    };
    const Case cases[] = {
        {"file-box result on the mail tab", L"tabmail", WM_USER + 1602, false, true},
        {"file-box result 1609 on the cloud tab", L"tabUlverin", WM_USER + 1609, false, true},
        {"file-box copy clash on the mail tab", L"tabmail", WM_USER + 1610, false, true},
        {"file-box copy end on the contacts tab", L"tabaddressbook", WM_USER + 1611, false, true},
        {"other file-box message on its tab", L"tabTamsick", WM_USER + 1603, false, true},
        {"other file-box message on the mail tab", L"tabmail", WM_USER + 1603, false, false},
        {"cloud initialisation on the mail tab", L"tabmail", WM_USER + 2202, true, false},
        {"receive progress on the cloud tab stays the frame's", L"tabUlverin", WM_USER + 1305, false, false},
        {"closing compose window on the file-box tab stays the frame's", L"tabTamsick", WM_USER + 1304, false,
         false},
        {"body arrived on the cloud tab stays the frame's", L"tabUlverin", WM_USER + 1002, false, false},
        {"contacts changed on the file-box tab stays the frame's", L"tabTamsick", WM_USER + 1505, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClickControl(c.tab);
        cloud.rec.log.clear();
        files.rec.log.clear();
        SendMessage(*frame, c.msg, 0, 0);
        const std::wstring seen = L"msg " + std::to_wstring(c.msg - WM_USER);
        EXPECT_EQ(cloud.rec.Count(seen), c.cloudSees ? 1 : 0);
        EXPECT_EQ(files.rec.Count(seen), c.filesSees ? 1 : 0);
    }
}

// The frame hands its own cloud panel one account whose service refuses the
// connection, with a mail view of its own; ended tells whether the panel's
// sign-in of it ended. Undone when it goes: the panel keeps no account for the
// tests after, and its login threads end before the view goes.
class RefusedCloudAccount
{
public:
    RefusedCloudAccount(CMainFrameWnd& frame, CUlverinWnd& panel, const wchar_t* address) : m_frame(frame)
    {
        g_pEmailWnd = &m_view;
        SetConnectedStateForTesting(1);
        MailAccountInfo account;
        account.aEmailAddress = address;
        account.aPassword = L"pw";
        account.aEnterpriseContactsSerAddr = L"http://127.0.0.1:9";
        g_listAccount = {account};
        frame.PrepareBindUserFolders();
        ended = test_wait::WaitUntil(
            [&] {
                DuiPumpPending();
                return !panel.m_vecFinishedLogins.empty();
            },
            std::chrono::seconds(30));
    }
    ~RefusedCloudAccount()
    {
        g_listAccount.clear();
        m_frame.PrepareBindUserFolders();
        DuiPumpPending();
        m_frame.m_pUlverinWnd->StopAccountLogins();
        g_pEmailWnd = nullptr;
        SetConnectedStateForTesting(-1);
    }
    CEmailWnd& View() { return m_view; }
    bool ended = false;

private:
    CMainFrameWnd& m_frame;
    CEmailWnd m_view;
};

// The frame's own cloud panel signs its accounts in when the frame hands them
// over; each login thread's end reaches the panel through the frame on the
// mail tab too. The service refuses the connection: a failed sign-in is
// reported like a good one.
TEST_F(FrameWindow, CloudSignInsThatEndReachTheFramesCloudPanelOnTheMailTab)
{
    ASSERT_NE(ownCloud, nullptr);
    frame->m_pUlverinWnd = ownCloud;
    ClickControl(L"tabmail");
    RefusedCloudAccount signIn(*frame, *ownCloud, L"ann@cloud.test");
    EXPECT_TRUE(signIn.ended);
    EXPECT_EQ(frame->m_nCurPanel, 0);
    EXPECT_EQ(ownCloud->m_vecFinishedLogins, std::vector<std::wstring>{L"ann@cloud.test"});
}

// Presses Enter on every box of this process titled title while it lives:
// the cloud panel's boxes are its library's own, out of the test's reach.
class EnterOnBoxes
{
public:
    explicit EnterOnBoxes(std::wstring title)
        : m_title(std::make_shared<std::wstring>(std::move(title))), m_presses(std::make_shared<int>(0))
    {
        auto wanted = m_title;
        auto presses = m_presses;
        m_hWnd = DuiCreateWindow(
            [wanted, presses](HWND self, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
                if (msg != WM_USER)
                    return DefWindowProc(self, msg, w, l);
                HWND box = FindWindow(L"CMessageBoxWnd", wanted->c_str());
                if (box && !DuiIsRemote(box)) {
                    // The first paint shows the box and chooses its button.
                    UpdateWindow(box);
                    Offscreen::Key(box, VK_RETURN);
                    ++*presses;
                }
                PostMessage(self, WM_USER, 0, 0);
                return 0;
            },
            L"EnterOnBoxes", L"", WS_POPUP, 0, nullptr, 0, 0, 1, 1, nullptr);
        PostMessage(m_hWnd, WM_USER, 0, 0);
    }
    ~EnterOnBoxes() { DestroyWindow(m_hWnd); }
    // Grows when a box has shown.
    int Presses() const { return *m_presses; }

private:
    std::shared_ptr<std::wstring> m_title;
    std::shared_ptr<int> m_presses;
    HWND m_hWnd = nullptr;
};

// The engine's part of saving to the cloud disk: the marks it is asked for.
class MarkingCenter : public FakeControlCenter
{
public:
    bool MarkEmail(const std::wstring& account, const std::wstring& folder, int32_t id) override
    {
        marks.push_back(account + L"|" + folder + L"|" + std::to_wstring(id));
        return true;
    }
    std::vector<std::wstring> marks;
};

std::vector<std::pair<std::wstring, std::vector<std::wstring>>> g_uploads;

bool RecordUpload(const std::wstring& target, const std::vector<std::wstring>& files)
{
    g_uploads.emplace_back(target, files);
    return true;
}

// The frame's own panels take the language the frame tells them: the cloud
// panel's texts come from the chosen string library.
TEST_F(FrameWindow, ALanguageChangeReachesTheFramesOwnCloudPanel)
{
    ASSERT_NE(ownCloud, nullptr);
    frame->m_pUlverinWnd = ownCloud;
    // The cloud panel hears every notification of the window: only its own
    // is sent here.
    frame->m_pTamsickWnd = nullptr;
    frame->m_pContactWnd = nullptr;
    auto rootText = [&] {
        CControlUI* c = frame->Pm().FindControl(L"ulverin_ButtonFootCloud");
        return c ? std::wstring(c->GetText().GetData()) : std::wstring(L"(none)");
    };
    const struct
    {
        int language;
        const wchar_t* text;
    } steps[] = {{0, L"安全云盘"}, {1, L"Security cloud disk"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.language);
        g_nLanguage = step.language;
        frame->NotifyLanguageChanged();
        DuiPumpPending();
        EXPECT_EQ(rootText(), step.text);
    }
}

// The upload list emptying reaches the frame's own cloud panel, which shows
// its location again.
TEST_F(FrameWindow, AnEmptiedUploadListShowsTheFramesCloudPanelsLocationAgain)
{
    ASSERT_NE(ownCloud, nullptr);
    frame->m_pUlverinWnd = ownCloud;
    ClickControl(L"tabmail");
    CControlUI* path = frame->Pm().FindControl(L"ulverin_path");
    ASSERT_NE(path, nullptr);
    PacketPtr upload;
    ASSERT_NO_FATAL_FAILURE(upload = AddTransferRow(1, g_nUploadRowCount));
    SendMessage(*frame, WM_USER + 1603, 0, 0);
    DuiPumpPending();
    path->SetText(L"stale");
    ASSERT_NO_FATAL_FAILURE(RemoveTransferRow(upload, g_nUploadRowCount));
    SendMessage(*frame, WM_USER + 1603, 0, 0);
    DuiPumpPending();
    EXPECT_EQ(g_nUploadRowCount, -1);
    EXPECT_NE(std::wstring(path->GetText().GetData()), L"stale");
}

// The exit empties the node cache of the frame's own cloud panel.
TEST_F(FrameWindow, TheExitEmptiesTheFramesCloudPanelsNodeCache)
{
    ASSERT_NE(ownCloud, nullptr);
    frame->m_pUlverinWnd = ownCloud;
    const fs::path cache = s_root / "prog" / "Tamsick.sqlite";
    auto rows = [&] {
        CppSQLite3DB db;
        db.open(cache.c_str());
        return db.execScalar("SELECT COUNT(*) FROM T_CloudStorageCache;");
    };
    {
        CppSQLite3DB db;
        db.open(cache.c_str());
        db.execDML("CREATE TABLE IF NOT EXISTS T_CloudStorageCache (NODE_ID TEXT, PATH_ACCESS TEXT PRIMARY KEY);");
        db.execDML("INSERT INTO T_CloudStorageCache (NODE_ID, PATH_ACCESS) VALUES ('n1', 'ann|n1');");
    }
    // Earlier cases' sign-ins may have cached rows too.
    ASSERT_GE(rows(), 1);
    {
        BoxDriver box(L"Prompt", BoxDriver::ClickAndRead(L"btnOk", nullptr));
        ClickControl(L"closebtn");
        EXPECT_TRUE(box.Acted());
    }
    DuiPumpPending();
    EXPECT_FALSE(IsWindow(*frame));
    EXPECT_EQ(rows(), 0);
    fs::remove(cache);
}

// The file box's list worker reports to the frame; on the file-box tab its
// columns and its listing's end reach the frame's own file box.
TEST_F(FrameWindow, TheFileBoxListWorkersReportsReachTheFramesFileBoxOnItsTab)
{
    ASSERT_NE(ownFiles, nullptr);
    frame->m_pTamsickWnd = ownFiles;
    ClickControl(L"tabTamsick");
    const fs::path personal = s_root / "vol" / "u5" / "PersonalFolder";
    fs::create_directories(personal);
    std::ofstream(personal / "plan.txt") << "plan";
    std::ofstream(personal / "notes.txt") << "notes";
    CListUI* list = OpenFileBoxPlace(L"u5", personal);
    CControlUI* info = frame->Pm().FindSubControlByName(ownFiles, L"FileInfo_1");
    ASSERT_TRUE(list && info);
    EXPECT_TRUE(test_wait::WaitUntil(
        [&] {
            DuiPumpPending();
            return std::wstring(info->GetText().GetData()) == L"2 Object";
        },
        std::chrono::seconds(20)))
        << std::wstring(info->GetText().GetData());
    EXPECT_EQ(list->GetCount(), 2);
    // The columns came with the worker's report for the tab's own panel.
    std::vector<std::wstring> columns;
    for (int i = 0; i < list->GetHeader()->GetCount(); ++i)
        columns.push_back(list->GetHeader()->GetItemAt(i)->GetText().GetData());
    EXPECT_EQ(columns, (std::vector<std::wstring>{L"Name", L"Modify date", L"Type", L"Size"}));
}

std::vector<CDowndLoadInfo> g_downloads;

bool RecordDownload(CDowndLoadInfo& request, bool)
{
    g_downloads.push_back(request);
    return true;
}

// Whether the file box's list shows one row once its listing is in.
bool ListsOneRow(CListUI& list)
{
    return test_wait::WaitUntil(
        [&] {
            DuiPumpPending();
            return list.GetCount() == 1;
        },
        std::chrono::seconds(20));
}

// The mail view the panels reach while it lives, its downloads recorded
// when asked.
struct ReachedView
{
    ReachedView(CEmailWnd& view, bool recordDownloads)
    {
        g_pEmailWnd = &view;
        g_downloads.clear();
        if (recordDownloads)
            g_pfnAddDownloadFileTask = &RecordDownload;
    }
    ~ReachedView()
    {
        g_pfnAddDownloadFileTask = nullptr;
        g_pEmailWnd = nullptr;
    }
};

// A cloud file opened in the frame's own cloud panel is fetched through the
// callback the frame bound: the mail view hands the fetch to the transfers;
// a line the mail view cannot read is refused back to the panel.
TEST_F(FrameWindow, ACloudFileOpenedInTheFramesCloudPanelIsFetchedThroughTheMailView)
{
    ASSERT_NE(ownCloud, nullptr);
    CEmailWnd view;
    ReachedView reached(view, true);
    const struct
    {
        const wchar_t* line;
        bool handed;
    } cases[] = {
        {L"ann@cloud.test|plan.txt|f-mybox|d-7|plan.txt|42|x|cloud.test|8443|/tmp/frame-open/plan.txt", true},
        {L"ann@cloud.test|plan.txt|f-mybox", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << WideToUtf8(c.line));
        g_downloads.clear();
        EXPECT_EQ(ownCloud->OpenCloudItemFromLine(c.line), c.handed);
        ASSERT_EQ(g_downloads.size(), c.handed ? 1u : 0u);
        if (c.handed) {
            EXPECT_EQ(g_downloads[0].strAccount, L"ann@cloud.test");
            EXPECT_EQ(g_downloads[0].strFileId, L"d-7");
            EXPECT_EQ(g_downloads[0].strServerHost, L"cloud.test");
            EXPECT_EQ(g_downloads[0].nServerPort, 8443);
            EXPECT_EQ(g_downloads[0].strCachePath, L"/tmp/frame-open/plan.txt");
        }
    }
}

// The frame's own file box holds the four callbacks the frame bound when it
// built it; writing a mail with files opens a compose window of the frame's
// mail view with the files as tiles.
TEST_F(FrameWindow, TheFileBoxCallbacksOfTheFrameReachTheMailView)
{
    ASSERT_NE(ownFiles, nullptr);
    ASSERT_TRUE(ownFiles->openMailCallback && ownFiles->textQueryCallback && ownFiles->writeMailCallback &&
                ownFiles->openEmlCallback);
    CEmailWnd view;
    g_pEmailWnd = &view;
    struct Restore
    {
        ~Restore() { g_pEmailWnd = nullptr; }
    } restore;
    const fs::path a = s_root / "box-a.txt", b = s_root / "box-b.txt";
    std::ofstream(a) << "a";
    std::ofstream(b) << "b";
    EXPECT_EQ(ownFiles->textQueryCallback(L"x", L"y"), L"");
    EXPECT_TRUE(ownFiles->writeMailCallback({W(a), W(b)}));
    CWriteWnd* write = OneNewComposeWindow(view);
    ASSERT_NE(write, nullptr);
    EXPECT_EQ(write->mode, kComposeFileBoxFiles);
    ASSERT_NE(write->attachmentList, nullptr);
    EXPECT_EQ(write->attachmentList->GetCount(), 2);
    DestroyWindow(write->GetHWND());
    DuiPumpPending();
}

// The upload list emptying (count 0) is told to the cloud panel once, with
// the next message the frame handles on any tab; -1 (no list yet, or told
// already) tells nothing.
TEST_F(FrameWindow, AnEmptiedUploadListRefreshesTheCloudPanelOnce)
{
    ClickControl(L"tabmail");
    cloud.rec.log.clear();
    g_nUploadRowCount = -1;
    SendMessage(*frame, WM_USER + 1603, 0, 0);
    EXPECT_EQ(cloud.rec.Count(L"UpdateCompleteUpdate"), 0);
    g_nUploadRowCount = 2;
    SendMessage(*frame, WM_USER + 1603, 0, 0);
    EXPECT_EQ(cloud.rec.Count(L"UpdateCompleteUpdate"), 0);
    g_nUploadRowCount = 0;
    SendMessage(*frame, WM_USER + 1603, 0, 0);
    EXPECT_EQ(cloud.rec.Count(L"UpdateCompleteUpdate"), 1);
    EXPECT_EQ(g_nUploadRowCount, -1);
    SendMessage(*frame, WM_USER + 1603, 0, 0);
    EXPECT_EQ(cloud.rec.Count(L"UpdateCompleteUpdate"), 1);
}

// A change of the transfer list's download rows is told to the cloud panel,
// with the count, once, with the next message the frame handles.
TEST_F(FrameWindow, ADownloadRowCountChangeIsToldToTheCloudPanelOnce)
{
    ClickControl(L"tabmail");
    DuiPumpPending();
    ASSERT_EQ(g_nDownloadRowCount, 0);
    SendMessage(*frame, WM_USER + 1603, 0, 0);
    cloud.rec.downloads.clear();
    PacketPtr download;
    ASSERT_NO_FATAL_FAILURE(download = AddDownloadRow());
    SendMessage(*frame, WM_USER + 1603, 0, 0);
    SendMessage(*frame, WM_USER + 1603, 0, 0);
    EXPECT_EQ(cloud.rec.downloads, std::vector<int>{1});
    ASSERT_NO_FATAL_FAILURE(RemoveDownloadRow(download));
    SendMessage(*frame, WM_USER + 1603, 0, 0);
    EXPECT_EQ(cloud.rec.downloads, (std::vector<int>{1, 0}));
}

// The same change reaches the frame's own cloud-disk panel, whose message
// bar counts the downloads.
TEST_F(FrameWindow, ADownloadRowCountChangeShowsInTheCloudPanelsMessageBar)
{
    ASSERT_NE(ownCloud, nullptr);
    frame->m_pUlverinWnd = ownCloud;
    ClickControl(L"tabmail");
    DuiPumpPending();
    ASSERT_EQ(g_nDownloadRowCount, 0);
    CControlUI* count = frame->Pm().FindControl(L"ulverin_LabelCount");
    ASSERT_NE(count, nullptr);
    PacketPtr download;
    ASSERT_NO_FATAL_FAILURE(download = AddDownloadRow());
    SendMessage(*frame, WM_USER + 1603, 0, 0);
    DuiPumpPending();
    EXPECT_EQ(std::wstring(count->GetText().GetData()), L"1");
    ASSERT_NO_FATAL_FAILURE(RemoveDownloadRow(download));
    SendMessage(*frame, WM_USER + 1603, 0, 0);
    DuiPumpPending();
    EXPECT_EQ(std::wstring(count->GetText().GetData()), L"0");
}

// The mail view's refill picks the tray picture: 107 with unread mail, 106
// without; both pictures are in the skin.
TEST_F(FrameWindow, TheTrayFollowsTheViewsUnreadMail)
{
    auto icon = [&] { return Offscreen::GetTrayIcon(*frame, kTrayIconId); };
    const std::wstring skin = CPaintManagerUI::GetResourcePath().GetData();
    ASSERT_TRUE(icon().shown);
    ASSERT_NE(g_pfnSetTrayIcon, nullptr);
    for (int picture : {107, 106, 107}) {
        g_pfnSetTrayIcon(picture);
        EXPECT_TRUE(icon().shown);
        EXPECT_EQ(icon().iconPath, skin + L"tray_" + std::to_wstring(picture) + L".png");
        EXPECT_TRUE(fs::is_regular_file(fs::path(icon().iconPath))) << picture;
    }
}

TEST_F(FrameWindow, AComposeWindowClosingOnAnyTabLeavesTheList)
{
    CEmailWnd view;
    g_pEmailWnd = &view;
    CWriteWnd *a = nullptr, *b = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenShownAndHiddenComposeWindows(view, a, b));
    ClickControl(L"tabTamsick");
    SendMessage(*frame, WM_USER + 1304, 0, reinterpret_cast<LPARAM>(a->GetHWND()));
    ClickControl(L"tabUlverin");
    SendMessage(*frame, WM_USER + 1304, 0, reinterpret_cast<LPARAM>(a->GetHWND()));
    EXPECT_EQ(view.m_vecWriteWnds, std::vector<CWriteWnd*>{b});
    // A handle no window has, and none, leave the list as it is.
    SendMessage(*frame, WM_USER + 1304, 0, 0);
    SendMessage(*frame, WM_USER + 1304, 0, reinterpret_cast<LPARAM>(a->GetHWND()));
    EXPECT_EQ(view.m_vecWriteWnds, std::vector<CWriteWnd*>{b});
    for (CWriteWnd* w : {a, b})
        DestroyWindow(w->GetHWND());
    DuiPumpPending();
    g_pEmailWnd = nullptr;
}

// A compose window made at a fixed place, so that a new one takes the very
// address of the one before, as the allocator may do.
struct PlacedWrite : CWriteWnd
{
    static void* operator new(size_t, void* at) { return at; }
    static void operator delete(void*) {}
    static void operator delete(void*, void*) {}
};

// The frame hears of a closed compose window only after it is gone: a new
// window opened meanwhile at its address stays listed.
TEST_F(FrameWindow, AComposeWindowAtTheAddressOfOneClosedStaysListed)
{
    CEmailWnd view;
    g_pEmailWnd = &view;
    g_pFrame = frame;
    struct Restore
    {
        ~Restore()
        {
            g_pFrame = nullptr;
            g_pEmailWnd = nullptr;
        }
    } restore;
    alignas(PlacedWrite) static unsigned char place[sizeof(PlacedWrite)];
    auto open = [&] {
        auto* w = new (place) PlacedWrite;
        EXPECT_NE(w->Create(nullptr, L"写信", WS_POPUP, 0, 0, 0, 960, 680), nullptr);
        view.m_vecWriteWnds.push_back(w);
        return w;
    };
    const HWND first = open()->GetHWND();
    // The close is told to the frame by a posted message; the window goes at once.
    SendMessage(first, WM_CLOSE, 0, 0);
    ASSERT_FALSE(IsWindow(first));
    ASSERT_TRUE(view.m_vecWriteWnds.empty());
    CWriteWnd* second = open();
    ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(place));
    const HWND h = second->GetHWND();
    ASSERT_NE(h, first);
    DuiPumpPending();
    EXPECT_EQ(view.m_vecWriteWnds, std::vector<CWriteWnd*>{second});
    DestroyWindow(h);
    DuiPumpPending();
    EXPECT_TRUE(view.m_vecWriteWnds.empty());
}

// A compose window closed by the user hides while its drafts are stored and
// tells the frame at once, which takes it off the mail view's list, on the
// mail tab as on the others.
TEST_F(FrameWindow, AComposeWindowClosedByTheUserLeavesTheListWhileItHides)
{
    CEmailWnd view;
    g_pEmailWnd = &view;
    g_pFrame = frame;
    const auto box = CWriteWnd::s_messageBox;
    // "Save the mail?" answered No.
    CWriteWnd::s_messageBox = [](const std::wstring&, HWND, const std::wstring&, int) { return IDNO; };
    struct Restore
    {
        decltype(CWriteWnd::s_messageBox) box;
        ~Restore()
        {
            CWriteWnd::s_messageBox = box;
            g_pFrame = nullptr;
            g_pEmailWnd = nullptr;
        }
    } restore{box};
    for (const wchar_t* tab : {L"tabmail", L"tabTamsick"}) {
        SCOPED_TRACE(std::string(tab, tab + wcslen(tab)));
        ClickControl(tab);
        const std::list<std::wstring> to = {L"ann@x.test"};
        SendMessage(*frame, WM_USER + 1503, reinterpret_cast<WPARAM>(&to), 0);
        DuiPumpPending();
        ASSERT_EQ(view.m_vecWriteWnds.size(), 1u);
        CWriteWnd* write = view.m_vecWriteWnds.front();
        const HWND h = write->GetHWND();
        write->HandelCloseWnd();
        bool stillThere = false;
        EXPECT_TRUE(test_wait::WaitUntil(
            [&] {
                DuiPumpPending();
                stillThere = IsWindow(h);
                return view.m_vecWriteWnds.empty();
            },
            std::chrono::seconds(5)));
        EXPECT_TRUE(stillThere) << "left the list only when it was destroyed";
        if (IsWindow(h))
            DestroyWindow(h);
        DuiPumpPending();
    }
}

// "Write" in the contacts panel: a compose window addressed to the chosen
// contacts.
TEST_F(FrameWindow, WritingToContactsAddressesTheNewMail)
{
    CEmailWnd view;
    g_pEmailWnd = &view;
    const std::list<std::wstring> chosen = {L"ann@x.test", L"bob@x.test"};
    SendMessage(*frame, WM_USER + 1503, reinterpret_cast<WPARAM>(&chosen), 0);
    DuiPumpPending();
    ExpectOneNewMailTo(view, L"ann@x.test;bob@x.test;");
    g_pEmailWnd = nullptr;
}

// "Write" on the contacts tab with the frame's own contacts panel, fed its
// bound user's book by the frame: the new mail is addressed to the selected
// contact.
TEST_F(FrameWindow, WriteOnTheContactsTabAddressesTheSelectedContacts)
{
    ASSERT_NE(ownContacts, nullptr);
    ASSERT_NO_FATAL_FAILURE(WriteBook("INSERT INTO ABPerson (ID, First, Last, DisplayName, Email, Sex) VALUES"
                                      " (1, 'Anna', 'Berg', 'Anna Berg', 'anna@home.example', 0),"
                                      " (2, 'Otto', 'Kern', 'Otto Kern', 'otto@home.example', 1);"));
    CEmailWnd view;
    g_pEmailWnd = &view;
    MailAccountInfo account;
    account.aEmailAddress = L"ann@x.test";
    g_listAccount = {account};
    struct Restore
    {
        ~Restore()
        {
            g_listAccount.clear();
            g_pEmailWnd = nullptr;
        }
    } restore;
    BindBook();
    ClickControl(L"tabaddressbook");

    CControlUI* allContacts = nullptr;
    for (int i = 0; i < ownContacts->GroupTree->GetCount() && !allContacts; ++i) {
        auto* item = static_cast<ZennortContactDll::CTreeDirElementUI*>(ownContacts->GroupTree->GetItemAt(i));
        if (std::wstring(item->GetNode()->Text.GetData()) == L"All contacts")
            allContacts = item;
    }
    ClickIn(allContacts);
    ASSERT_EQ(ownContacts->ContactList->GetCount(), 2);
    CControlUI* otto = nullptr;
    for (int i = 0; i < ownContacts->ContactList->GetCount() && !otto; ++i)
        if (Shows(ownContacts->ContactList->GetItemAt(i), L"Otto Kern"))
            otto = ownContacts->ContactList->GetItemAt(i);
    ClickIn(otto);
    ClickIn(frame->Pm().FindControl(L"WriteBtn"));

    EXPECT_TRUE(test_wait::WaitUntil(
        [&] {
            DuiPumpPending();
            return !view.m_vecWriteWnds.empty();
        },
        std::chrono::seconds(10)));
    ExpectOneNewMailTo(view, L"otto@home.example;");
}

// The contacts tab's frequent node asks the frame for the frequent contacts;
// the frame's own mail view reads them from the control center and hands
// them to the frame's own contacts panel, which lists them.
TEST_F(FrameWindow, FrequentContactsComeBackToTheContactsTabThroughTheMailView)
{
    ASSERT_NE(ownContacts, nullptr);
    ASSERT_NE(frame->m_pEmailWnd, nullptr);
    class HistoryCenter : public FakeControlCenter
    {
    public:
        bool GetHistoryAddress(std::vector<std::wstring>& out) override
        {
            out = {L"Ivan Petrov <ivan@x.test>", L"zoe@x.test"};
            return true;
        }
    };
    // Outlives the refresh thread, which may still be returning at the end.
    static HistoryCenter center;
    SetControlCenter(&center);
    MailAccountInfo account;
    account.aEmailAddress = L"ann@x.test";
    g_listAccount = {account};
    g_pEmailWnd = frame->m_pEmailWnd;
    frame->realFrequentRefresh = true;
    struct Restore
    {
        ~Restore()
        {
            g_listAccount.clear();
            g_pEmailWnd = nullptr;
            SetControlCenter(nullptr);
        }
    } restore;
    ASSERT_NO_FATAL_FAILURE(WriteBook(""));
    BindBook();
    // Outside any burst of earlier requests.
    g_tmLastFrequentUpdate = SYSTEMTIME{};
    g_tmLastFrequentUpdate.wMinute = 99;
    ClickControl(L"tabaddressbook");
    ASSERT_NE(ownContacts->FrequentNode, nullptr);
    const int asked = frame->frequentRefreshes;
    ClickIn(ownContacts->FrequentNode->Element);
    EXPECT_EQ(frame->frequentRefreshes, asked + 1);
    ASSERT_TRUE(test_wait::WaitUntil(
        [&] {
            DuiPumpPending();
            return ownContacts->FrequentContacts.size() == 2;
        },
        std::chrono::seconds(10)));
    ClickIn(ownContacts->FrequentNode->Element);
    ASSERT_EQ(ownContacts->ContactList->GetCount(), 2);
    EXPECT_TRUE(Shows(ownContacts->ContactList->GetItemAt(0), L"Ivan Petrov"));
    EXPECT_TRUE(Shows(ownContacts->ContactList->GetItemAt(0), L"ivan@x.test"));
    EXPECT_TRUE(Shows(ownContacts->ContactList->GetItemAt(1), L"zoe@x.test"));
}

TEST_F(FrameWindow, KeysReachTheShownPanel)
{
    struct Case
    {
        const wchar_t* tab;
        int vk;
        bool ctrl;
        const wchar_t* cloudSees;
        const wchar_t* filesSees;
    };
    const Case cases[] = {
        {L"tabTamsick", VK_RETURN, false, nullptr, L"key 13"},
        {L"tabTamsick", 'A', true, nullptr, L"ctrl 65"},
        {L"tabTamsick", 'V', true, nullptr, L"ctrl 86"},
        {L"tabUlverin", VK_ESCAPE, false, L"key 27", nullptr},
        {L"tabUlverin", 'C', true, L"ctrl 67", nullptr},
        {L"tabUlverin", 'X', true, L"ctrl 88", nullptr},
        {L"tabmail", VK_RETURN, false, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        ClickControl(c.tab);
        cloud.rec.log.clear();
        files.rec.log.clear();
        Offscreen::Key(*frame, c.vk, c.ctrl);
        DuiPumpPending();
        EXPECT_EQ(cloud.rec.Count(c.cloudSees ? c.cloudSees : L"-"), c.cloudSees ? 1 : 0) << c.vk;
        EXPECT_EQ(files.rec.Count(c.filesSees ? c.filesSees : L"-"), c.filesSees ? 1 : 0) << c.vk;
        if (!c.cloudSees && !c.filesSees) {
            EXPECT_TRUE(cloud.rec.log.empty());
            EXPECT_TRUE(files.rec.log.empty());
        }
    }
}

// On the contacts tab the panel gets no keys of its own: Enter typed into
// one of its edits must reach that edit, which reports "return" once.
TEST_F(FrameWindow, EnterInAnEditOfTheContactsTabReachesTheEdit)
{
    auto* page = dynamic_cast<CContainerUI*>(frame->Pm().FindControl(L"pageaddressbook"));
    ASSERT_NE(page, nullptr);
    auto* edit = new CEditUI;
    edit->SetName(L"keyedit");
    edit->SetFixedHeight(24);
    page->Add(edit);
    struct Returns : INotifyUI
    {
        void Notify(TNotifyUI& msg) override { count += msg.sType == DUI_MSGTYPE_RETURN; }
        int count = 0;
    } returns;
    frame->Pm().AddNotifier(&returns);
    ClickControl(L"tabaddressbook");
    const struct
    {
        const char* what;
        bool editFocused;
        int vk;
        int returns;
    } keys[] = {
        {"Enter in the edit", true, VK_RETURN, 1},
        {"Escape in the edit", true, VK_ESCAPE, 0},
        {"Enter with nothing focused", false, VK_RETURN, 0},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.what);
        frame->Pm().SetFocus(k.editFocused ? edit : nullptr);
        returns.count = 0;
        Offscreen::Key(*frame, k.vk);
        DuiPumpPending();
        EXPECT_EQ(returns.count, k.returns);
        EXPECT_TRUE(IsWindow(*frame));
        EXPECT_TRUE(contacts.rec.log.empty());
    }
    frame->Pm().RemoveNotifier(&returns);
    page->Remove(edit);
}

TEST_F(FrameWindow, ChangeSkinCopiesTheFolderWritesTheSettingAndTellsThePanels)
{
    const fs::path skin = s_root / "prog" / "skin" / "titlebar.png";
    const std::string black = ReadAll(skin);
    frame->ChangeSkin(1); // the current skin: nothing
    DuiPumpPending();
    EXPECT_TRUE(g_order.log.empty());

    frame->ChangeSkin(2);
    DuiPumpPending();
    EXPECT_EQ(ReadAll(skin), ReadAll(s_root / "prog" / "2" / "titlebar.png"));
    EXPECT_NE(ReadAll(skin), black);
    std::wstring value;
    ASSERT_TRUE(ReadConfigValue("/AutoLogin.xml", L"iSkin", value));
    EXPECT_EQ(value, L"2");
    EXPECT_EQ(frame->m_nSkin, 2);
    EXPECT_EQ(frame->m_dwSkinBkColor, 0xFFEEEEEEu);
    EXPECT_EQ(g_dwTitleColor, 0xFF575757u);
    EXPECT_EQ(frame->Pm().FindControl(L"2")->GetBkColor(), 0xFFEEEEEEu);
    // The new-mail pop-up, made hidden with the window, takes the title colour.
    ASSERT_NE(frame->m_pPopupWnd, nullptr);
    EXPECT_FALSE(IsWindowVisible(frame->m_pPopupWnd->GetHWND()));
    auto* popupTitle =
        dynamic_cast<CLabelUI*>(frame->m_pPopupWnd->GetPaintManager().FindControl(L"titletext"));
    ASSERT_NE(popupTitle, nullptr);
    EXPECT_EQ(popupTitle->GetTextColor(), 0xFF575757u);
    std::vector<std::wstring> skinColor;
    for (auto& s : g_order.log)
        if (s.find(L"SkinColor") != std::wstring::npos)
            skinColor.push_back(s);
    ASSERT_GE(skinColor.size(), 3u);
    EXPECT_EQ(std::vector<std::wstring>(skinColor.end() - 3, skinColor.end()),
              (std::vector<std::wstring>{L"contacts SkinColor", L"files SkinColor", L"cloud SkinColor"}));

    // A failed copy changes nothing.
    fs::rename(s_root / "prog" / "1", s_root / "prog" / "1-away");
    frame->ChangeSkin(1);
    fs::rename(s_root / "prog" / "1-away", s_root / "prog" / "1");
    EXPECT_EQ(frame->m_nSkin, 2);
    ASSERT_TRUE(ReadConfigValue("/AutoLogin.xml", L"iSkin", value));
    EXPECT_EQ(value, L"2");
    frame->ChangeSkin(1);
    EXPECT_EQ(ReadAll(skin), black);
}

// The contacts panel the frame built takes the title colour of each skin:
// its new-group window's title shows it.
TEST_F(FrameWindow, ASkinChangeColoursTheContactsPanelsWindowTitles)
{
    ASSERT_NE(ownContacts, nullptr);
    MailAccountInfo account;
    account.aEmailAddress = L"ann@x.test";
    g_listAccount = {account};
    ASSERT_NO_FATAL_FAILURE(WriteBook(""));
    BindBook();
    g_listAccount.clear();
    ASSERT_NE(ownContacts->PersonalNode, nullptr);
    // Reads the title of the new-group window from inside its modal loop and cancels it.
    DWORD shown = 0;
    HWND driver = DuiCreateWindow(
        [&](HWND self, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg != WM_USER)
                return DefWindowProc(self, msg, w, l);
            for (CPaintManagerUI* pm : CPaintManagerUI::AllManagers()) {
                CControlUI* cancel = pm->FindControl(L"CancelBtn");
                if (!pm->FindControl(L"SaveNewGroupBtn") || !cancel)
                    continue;
                if (auto* title = dynamic_cast<CLabelUI*>(pm->FindControl(L"titletext")))
                    shown = title->GetTextColor();
                pm->SendNotify(cancel, DUI_MSGTYPE_CLICK, 0, 0, false);
            }
            return 0;
        },
        L"NewGroupReader", L"", WS_POPUP, 0, nullptr, 0, 0, 1, 1, nullptr);
    auto newGroupTitle = [&] {
        shown = 0;
        PostMessage(driver, WM_USER, 0, 0);
        ownContacts->NewGroup();
        return shown;
    };
    for (int skin : {2, 1}) {
        SCOPED_TRACE(skin);
        frame->ChangeSkin(skin);
        DuiPumpPending();
        EXPECT_EQ(newGroupTitle(), skin == 2 ? 0xFF575757u : 0xFFFFFFFFu);
    }
    // A colour no layout has: it can only have come with "SkinColor".
    const DWORD skinTitle = g_dwTitleColor;
    g_dwTitleColor = 0xFF123456u;
    frame->NotifySkinColor();
    DuiPumpPending();
    EXPECT_EQ(newGroupTitle(), 0xFF123456u);
    g_dwTitleColor = skinTitle;
    frame->NotifySkinColor();
    DuiPumpPending();
    DestroyWindow(driver);
}

// The receive-progress window and the visible compose windows' send windows
// take the new title colour; a hidden compose window keeps its own.
TEST_F(FrameWindow, ASkinChangeRecoloursTheMailViewsVisibleWindows)
{
    struct ReceiveWindow : IReceiveProgressWindow
    {
        int recoloured = 0;
        void UpdateProgress(const std::wstring&, int, int, const std::wstring&) override {}
        void ShowActivated(bool) override {}
        void ReloadSkinColor() override { ++recoloured; }
    } receive;
    CEmailWnd view;
    g_pEmailWnd = &view;
    view.m_pProgressReceiveWnd = &receive;
    CWriteWnd *shown = nullptr, *hidden = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenShownAndHiddenComposeWindows(view, shown, hidden));
    const HWND shownWnd = shown->GetHWND(), hiddenWnd = hidden->GetHWND();
    for (CWriteWnd* w : {shown, hidden}) {
        w->progressWnd = new CProgressSendWnd(w);
        w->progressWnd->Create(nullptr, L"发送邮件", 0x10CF0000, 0x110, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT);
    }
    auto sendTitle = [](CWriteWnd* w) {
        return dynamic_cast<CLabelUI*>(w->progressWnd->GetPaintManager().FindControl(L"titletext"));
    };
    ASSERT_NE(sendTitle(shown), nullptr);
    ASSERT_NE(sendTitle(hidden), nullptr);
    const DWORD before = sendTitle(hidden)->GetTextColor();
    ASSERT_NE(before, 0xFF575757u);

    frame->ChangeSkin(2);
    DuiPumpPending();
    EXPECT_EQ(receive.recoloured, 1);
    EXPECT_EQ(sendTitle(shown)->GetTextColor(), 0xFF575757u);
    EXPECT_EQ(sendTitle(hidden)->GetTextColor(), before);

    frame->ChangeSkin(1);
    view.m_pProgressReceiveWnd = nullptr;
    for (HWND h : {shownWnd, hiddenWnd})
        if (IsWindow(h))
            DestroyWindow(h);
    DuiPumpPending();
    g_pEmailWnd = nullptr;
}

TEST_F(FrameWindow, BothSkinsInBothLanguagesLookLikeTheirReferences)
{
    for (int language : {1, 0}) {
        TearDown();
        listeners.clear();
        Open("<AutoLogin><iSkin>1</iSkin><Hollisk>0</Hollisk></AutoLogin>", language);
        for (int skin : {1, 2}) {
            frame->ChangeSkin(skin);
            DuiPumpPending();
            const std::string name =
                std::string("frame_skin") + std::to_string(skin) + (language ? "_en" : "_ch") + ".png";
            const std::string shot = ::testing::TempDir() + name;
            ASSERT_TRUE(Offscreen::Screenshot(*frame, shot));
            frame_test::ExpectMatchesReference(shot, name);
        }
        frame->ChangeSkin(1);
    }
}

TEST_F(FrameWindow, SkinAndAutostartSettingsAtStart)
{
    struct Case
    {
        const char* file; // null: no AutoLogin.xml
        int skin;
        DWORD title;
        bool autostart;
    };
    const Case cases[] = {
        {nullptr, 1, 0xFFFFFFFF, false},
        {"<AutoLogin/>", 1, 0xFFFFFFFF, false},
        {"<AutoLogin><iSkin>2</iSkin><Hollisk>1</Hollisk></AutoLogin>", 2, 0xFF575757, true},
        {"<AutoLogin><iSkin>abc</iSkin><Hollisk>0</Hollisk></AutoLogin>", 0, 0, false},
        {"<AutoLogin><iSkin>1</iSkin><Hollisk>yes</Hollisk></AutoLogin>", 1, 0xFFFFFFFF, true},
        {"<broken", 1, 0xFFFFFFFF, false},
    };
    const fs::path desktop = s_root / "config" / "autostart" / "BrannockClient.desktop";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "no file");
        TearDown();
        listeners.clear();
        g_dwTitleColor = 0;
        Open(c.file ? c.file : "");
        if (!c.file)
            fs::remove(s_root / "prog" / "AutoLogin.xml");
        // Read again with the file as the case has it.
        TestFrame probe;
        EXPECT_EQ(probe.m_nSkin, c.skin);
        EXPECT_EQ(g_dwTitleColor, c.title);
        EXPECT_EQ(fs::exists(desktop), c.autostart);
    }
}

TEST_F(FrameWindow, BoundUserFilesOnTheVolume)
{
    const fs::path vol = s_root / "vol";
    fs::create_directories(vol / "BindUser");
    std::ofstream(vol / "BindUser" / "ContactsDB.sqlite"); // 0 bytes: replaced
    fs::create_directories(vol / "keep");
    std::ofstream(vol / "keep" / "ContactsDB.sqlite") << "mine"; // kept
    frame->SetBindUser(L"u1");
    frame->SetBindUser(L"keep");
    EXPECT_EQ(ReadAll(vol / "u1" / "ContactsDB.sqlite"), "template");
    EXPECT_EQ(ReadAll(vol / "BindUser" / "ContactsDB.sqlite"), "template");
    EXPECT_EQ(ReadAll(vol / "keep" / "ContactsDB.sqlite"), "mine");
    const std::wstring drive = g_wstrVolumeLetter;
    EXPECT_EQ(files.rec.log, (std::vector<std::wstring>{L"account u1 " + drive, L"account keep " + drive}));
    EXPECT_EQ(cloud.rec.log, files.rec.log);

    // Refused: nothing created, nobody told.
    files.rec.log.clear();
    for (const wchar_t* bad : {L"", L"..", L"a/b", L"."}) {
        frame->SetBindUser(bad);
        EXPECT_TRUE(files.rec.log.empty());
    }
    EXPECT_FALSE(fs::exists(vol / "a"));
    // Without a drive nothing is made.
    g_wstrVolumeLetter.clear();
    frame->CopyBindUserContacts(L"u2");
    EXPECT_FALSE(fs::exists(vol / "u2"));
    EXPECT_FALSE(fs::exists(fs::path("u2")));
}

TEST_F(FrameWindow, SignInStateSwapsTheButtonsAndClearsTheSignIn)
{
    CEmailWnd view;
    g_pEmailWnd = &view;
    frame->SetSafeLoginState(true);
    EXPECT_TRUE(Visible(L"btnaddsafe"));
    EXPECT_FALSE(Visible(L"btnaddsafe1"));
    EXPECT_EQ(view.m_bSafeCenterLogin, 1);
    view.m_bSecurePasswordReady = 1;
    view.m_bSafeCenterRegister = 1;
    g_strSafeCenterUser = L"ann";
    frame->SetSafeLoginState(false);
    EXPECT_FALSE(Visible(L"btnaddsafe"));
    EXPECT_TRUE(Visible(L"btnaddsafe1"));
    EXPECT_EQ(view.m_bSafeCenterLogin, 0);
    EXPECT_EQ(view.m_bSafeCenterRegister, 0);
    EXPECT_EQ(view.m_bSecurePasswordReady, 0);
    EXPECT_TRUE(g_strSafeCenterUser.empty());
    g_pEmailWnd = nullptr;
}

TEST_F(FrameWindow, BoundUserRecordsReachTheContactsAndCloudPanels)
{
    CEmailWnd view;
    g_pEmailWnd = &view;
    Capture toContacts(&contacts), toCloud(&cloud);
    frame->Pm().AddNotifier(&toContacts);
    frame->Pm().AddNotifier(&toCloud);
    frame->m_SafeAccount.Wd_AccountUID = L"u7";
    frame->m_SafeAccount.Wd_AccountName = L"ann";
    const std::wstring drive = g_wstrVolumeLetter;
    MailAccountInfo withDirectory, without;
    withDirectory.aEmailAddress = L"a@example.test";
    withDirectory.aPassword = L"pw";
    withDirectory.aEnterpriseContactsSerAddr = L"https://dir.example.test";
    without.aEmailAddress = L"b@example.test";

    struct Case
    {
        const char* what;
        bool accounts, signedIn;
        const wchar_t* dbPath;   // below the drive; null: no "UpdateSafe"
        const wchar_t* tempPath; // below the drive of the one AccountConfig; null: none
    };
    const Case cases[] = {
        {"no mail account", false, true, nullptr, nullptr},
        {"signed in", true, true, L"u7/ContactsDB.sqlite", L"u7/Temp"},
        {"signed out", true, false, L"BindUser/ContactsDB.sqlite", L"BindUser/Temp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_listAccount.clear();
        if (c.accounts)
            g_listAccount = {without, withDirectory};
        view.m_bSafeCenterLogin = c.signedIn ? 1 : 0;
        toContacts.seen.clear();
        toCloud.seen.clear();
        frame->PrepareBindUserContacts(c.signedIn);
        frame->PrepareBindUserFolders();
        DuiPumpPending();
        if (!c.dbPath) {
            EXPECT_TRUE(toContacts.seen.empty());
        } else {
            ASSERT_EQ(toContacts.seen.size(), 1u);
            EXPECT_EQ(toContacts.seen[0].type, L"UpdateSafe");
            EXPECT_EQ(toContacts.seen[0].wParam, reinterpret_cast<WPARAM>(&g_listAccount));
            const auto* record = reinterpret_cast<const UpdateSafeRecord*>(toContacts.seen[0].lParam);
            EXPECT_EQ(record->strContactsDbPath, drive + c.dbPath);
            EXPECT_EQ(record->Wd_AccountName, c.signedIn ? L"ann" : L"");
        }
        // "UpdateUlverin" goes also with no account to hand over.
        ASSERT_EQ(toCloud.seen.size(), 1u);
        EXPECT_EQ(toCloud.seen[0].type, L"UpdateUlverin");
        const auto* configs = reinterpret_cast<const std::vector<AccountConfig>*>(toCloud.seen[0].wParam);
        ASSERT_EQ(configs->size(), c.tempPath ? 1u : 0u);
        if (c.tempPath) {
            const AccountConfig& a = configs->front();
            EXPECT_EQ(a.strUserName, L"a@example.test");
            EXPECT_EQ(a.strPassword, L"pw");
            EXPECT_EQ(a.strServerAddress, L"https://dir.example.test");
            EXPECT_EQ(a.strTempFolder, drive + c.tempPath);
        }
    }
    // A uid that is not one plain name points the panel at no file.
    frame->m_SafeAccount.Wd_AccountUID = L"../u7";
    frame->PrepareBindUserContacts(true);
    DuiPumpPending();
    EXPECT_TRUE(frame->m_BindUserRecord.strContactsDbPath.empty());
    frame->Pm().RemoveNotifier(&toContacts);
    frame->Pm().RemoveNotifier(&toCloud);
    g_listAccount.clear();
    g_pEmailWnd = nullptr;
}

// The engine's part of a deletion: it takes every account.
class DeletingCenter : public FakeControlCenter
{
public:
    bool DeleteAccount(const std::wstring&) override { return true; }
};

TEST_F(FrameWindow, AnAccountDeletedInTheManagerLeavesTheContactsAndCloudPanels)
{
    DeletingCenter center;
    SetControlCenter(&center);
    CEmailWnd view;
    g_pEmailWnd = &view;
    g_listAccount = GoneAndKept(L"https://dir.example.test");
    Capture toContacts(&contacts), toCloud(&cloud);
    frame->Pm().AddNotifier(&toContacts);
    frame->Pm().AddNotifier(&toCloud);
    ASSERT_NO_FATAL_FAILURE(DeleteTheFirstAccountInTheManager(view));
    frame->Pm().RemoveNotifier(&toContacts);
    frame->Pm().RemoveNotifier(&toCloud);
    ASSERT_EQ(g_listAccount.size(), 1u);
    ASSERT_FALSE(toContacts.seen.empty());
    EXPECT_EQ(toContacts.seen.back().type, L"UpdateSafe");
    EXPECT_EQ(toContacts.seen.back().wParam, reinterpret_cast<WPARAM>(&g_listAccount));
    ASSERT_FALSE(toCloud.seen.empty());
    EXPECT_EQ(toCloud.seen.back().type, L"UpdateUlverin");
    const auto* configs = reinterpret_cast<const std::vector<AccountConfig>*>(toCloud.seen.back().wParam);
    ASSERT_EQ(configs->size(), 1u);
    EXPECT_EQ(configs->front().strUserName, L"kept@example.test");
    g_listAccount.clear();
    g_pEmailWnd = nullptr;
    SetControlCenter(nullptr);
}

// The same deletion with the panels the frame built: the contacts library
// and the cloud-disk library keep only the account that is left.
TEST_F(FrameWindow, EachTransferReportCarriesItsOwnPacket)
{
    constexpr int kPerThread = 1000;
    HWND h = *frame;
    std::atomic<int> finished{0};
    std::vector<std::shared_ptr<CGrellinPacket>> sent[2];
    std::vector<std::thread> workers;
    for (auto& list : sent) {
        for (int i = 0; i < kPerThread; ++i)
            list.push_back(CGrellin::GetPacketTransfer());
        workers.emplace_back([&list, &finished, h] {
            for (auto& p : list)
                EXPECT_EQ(SendTransferPacket(h, p), 1);
            ++finished;
            PostMessage(h, WM_NULL, 0, 0);
        });
    }
    DuiRunLoopUntil([&] { return finished.load() == 2; });
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(frame->packets.size(), 2u * kPerThread);
    for (auto& list : sent)
        for (auto& p : list)
            EXPECT_EQ(frame->packets[p.get()], 1);
}

// A change of a download the tiles watch goes through the frame to the
// reading pane's tile of the file, which then shows the file itself.
TEST_F(FrameWindow, AWatchedDownloadsChangeReachesItsTileThroughTheFrame)
{
    frame->realPacketUpdate = true;
    const wchar_t layout[] = LR"(<?xml version="1.0" encoding="utf-8"?>
<Window size="600,120">
  <Font id="0" name="Noto Sans" size="12" default="true"/>
  <VerticalLayout><HorizontalLayout height="100"><PaneList name="pane"/></HorizontalLayout></VerticalLayout>
</Window>
)";
    mailview_test::CControlsWnd tiles(layout, L"FrameTiles",
                                      mailview_test::Makers{{L"PaneList", [] { return new CAttachmentList(2, nullptr); }}});
    ASSERT_NE(tiles.Create(nullptr, L"tiles", WS_POPUP, 0, 0, 0, 600, 120), nullptr);
    tiles.ShowWindow(true);
    DuiPumpPending();
    auto* pane = tiles.Get<CAttachmentList>(L"pane");
    ASSERT_NE(pane, nullptr);
    const fs::path cache = s_root / "cache" / "m1";
    fs::create_directories(cache);
    FillAttachmentTiles(pane,
                        {EmailAttachItem{L"plan.txt", L"",
                                         L"http://127.0.0.1:1/link?shareLink=code-n1&id=n1&ulid=n1&size=10", false}},
                        W(cache), false);
    DuiPumpPending();
    const auto shown = AttachmentTilesOf(pane);
    ASSERT_EQ(shown.size(), 1u);
    CAttachmentListElement* tile = shown[0];
    ASSERT_TRUE(tile->m_bLarge);
    PacketPtr download = CGrellin::GetPacketTransfer();
    download->m_nTaskType = 2;
    download->SetStatus(PACKET_STATUS_RUNNING, true);
    BindTileToPacket(tile, download, 2);
    WatchTransferPacket(download);
    const std::string file = (cache / "plan.txt").string();
    {
        std::lock_guard<CMYLock> hold(download->m_lock);
        download->m_strFullFileName = file;
        download->m_nPercent = 100;
        download->m_nPacketStatus = PACKET_STATUS_SUCCESS;
    }
    PollWatchedTransfers();
    EXPECT_EQ(frame->packets[download.get()], 1);
    EXPECT_FALSE(tile->m_bLarge);
    EXPECT_EQ(tile->m_strPath, W(file));
    EXPECT_EQ(WatchedTransferCount(), 0u);
    UnbindTile(tile);
    tiles.Close();
    DuiPumpPending();
    frame->realPacketUpdate = false;
}

TEST_F(FrameWindow, TextCopiedInAPageIsAnnouncedOnce)
{
    // Without a mail view the conversion's report is not the frame's.
    g_pEmailWnd = nullptr;
    SendMessage(*frame, WM_USER + 1301, 0, 0);
    EXPECT_EQ(frame->announcements, 0);

    CEmailWnd view;
    g_pEmailWnd = &view;
    struct Step
    {
        const char* what;
        UINT msg; // 0: the clipboard changes
        int announcements;
    };
    const Step steps[] = {
        {"text copied in a page", WM_USER + 1303, 1},
        {"the clipboard change it causes and its conversion's report", 0, 1},
        {"a later conversion", WM_USER + 1301, 2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.msg) {
            SendMessage(*frame, s.msg, 0, reinterpret_cast<LPARAM>(L"copied"));
        } else {
            const int before = frame->clipboardChanges;
            const int reports = frame->conversionReports;
            ASSERT_TRUE(DuiSetClipboardText(L"copied"));
            DuiPumpPending();
            EXPECT_EQ(frame->clipboardChanges, before + 1); // the frame is a viewer
            // The clipboard thread reads the change and reports it.
            EXPECT_TRUE(test_wait::WaitUntil([&] { return frame->conversionReports > reports; },
                                             std::chrono::seconds(10), [] { DuiPumpPending(); }));
        }
        EXPECT_EQ(frame->announcements, s.announcements);
    }
    g_pEmailWnd = nullptr;
}

// Text copied in a page becomes the first converted item and reaches the
// shown compose windows; a hidden one keeps what it had.
TEST_F(FrameWindow, CopiedPageTextReachesTheShownComposeWindows)
{
    auto items = [] {
        std::lock_guard<std::recursive_mutex> hold(g_csClipboardData);
        return g_sSelfData;
    };
    CEmailWnd view;
    g_pEmailWnd = &view;
    CWriteWnd *shown = nullptr, *hidden = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenShownAndHiddenComposeWindows(view, shown, hidden));
    const HWND shownWnd = shown->GetHWND(), hiddenWnd = hidden->GetHWND();
    const size_t hiddenHad = hidden->pasteItems.size();

    {
        std::lock_guard<std::recursive_mutex> hold(g_csClipboardData);
        g_sSelfData = {SelfDataItem{13, 13, L"from the clipboard", false, 1}};
    }
    SendMessage(*frame, WM_USER + 1303, 0, reinterpret_cast<LPARAM>(L"copied in a page"));
    ASSERT_EQ(items().size(), 1u);
    EXPECT_EQ(items()[0].nKind, 1);
    EXPECT_EQ(items()[0].strText, L"copied in a page");
    ASSERT_EQ(shown->pasteItems.size(), 1u);
    EXPECT_EQ(shown->pasteItems[0].strText, L"copied in a page");
    EXPECT_EQ(hidden->pasteItems.size(), hiddenHad);

    {
        std::lock_guard<std::recursive_mutex> hold(g_csClipboardData);
        g_sSelfData.clear();
    }
    for (HWND h : {shownWnd, hiddenWnd})
        if (IsWindow(h))
            DestroyWindow(h);
    DuiPumpPending();
    g_pEmailWnd = nullptr;
}

// The frame's own mail view reached while it lives; after it, no engine,
// account or selection is left.
struct ServedFrameView
{
    explicit ServedFrameView(CEmailWnd* view) { g_pEmailWnd = view; }
    ~ServedFrameView()
    {
        g_listAccount.clear();
        g_pEmailWnd = nullptr;
        SetControlCenter(nullptr);
        std::lock_guard<std::mutex> hold(g_CurrentAccountNameLock);
        g_CurrentAccountName.clear();
        g_SelectedFolderName.clear();
    }
};

// The view fills its tree again from the engine and asks the frame to open
// the first folder: whether the first account's inbox opened.
bool InboxOpensOnReload(CEmailWnd& view)
{
    {
        std::lock_guard<std::mutex> hold(g_CurrentAccountNameLock);
        g_SelectedFolderName.clear();
    }
    view.ReloadMailBoxTree();
    return test_wait::WaitUntil(
        [&] {
            std::lock_guard<std::mutex> hold(g_CurrentAccountNameLock);
            return g_SelectedFolderName == L"INBOX";
        },
        std::chrono::seconds(10), [] { DuiPumpPending(); });
}

// The mail view the frame built fills its tree and asks the frame to open
// the first folder: the first account's inbox opens.
TEST_F(FrameWindow, AFilledMailboxTreeOpensTheFirstAccountsInboxThroughTheFrame)
{
    CEmailWnd* view = frame->m_pEmailWnd;
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->m_pMailBoxTree, nullptr);
    const fs::path bin = std::getenv("MAIL_BIN_DIR") ? std::getenv("MAIL_BIN_DIR") : "bin";
    fs::copy_file(bin / "FolderMap.xml", s_root / "prog" / "FolderMap.xml", fs::copy_options::overwrite_existing);
    class AccountsCenter : public FakeControlCenter
    {
    public:
        void GetAccountList(std::list<MailAccountInfo>& out) override
        {
            MailAccountInfo a;
            a.aEmailAddress = L"ann@x.test";
            a.aDisplayName = L"Ann (ann@x.test)";
            out = {a};
        }
    };
    static AccountsCenter center;
    SetControlCenter(&center);
    ServedFrameView served(view);
    EXPECT_TRUE(InboxOpensOnReload(*view));
    EXPECT_EQ(view->m_pMailBoxTree->GetCurSel(), 7);
    std::lock_guard<std::mutex> hold(g_CurrentAccountNameLock);
    EXPECT_EQ(g_CurrentAccountName, L"ann@x.test");
}

// Text copied in a detail window's page reaches the frame, which keeps it
// as the program's own clipboard text and announces it.
TEST_F(FrameWindow, TextCopiedInADetailWindowsPageReachesTheFrame)
{
    CEmailWnd view;
    g_pEmailWnd = &view;
    MailEnvelope mail;
    mail.ID = 41;
    mail.mSubject = L"copied from";
    auto* detail = new CEmailDetail(mail, L"ann@x.test", L"INBOX", &view, false, L"");
    ASSERT_NE(detail->CreateAndShow(false), nullptr);
    const HWND detailWnd = detail->GetHWND();
    DuiPumpPending();
    ASSERT_NE(detail->m_pWebView, nullptr);
    auto* page = dynamic_cast<CWebViewRecorder*>(detail->m_pWebView->GetView());
    ASSERT_NE(page, nullptr);
    {
        std::lock_guard<std::recursive_mutex> hold(g_csClipboardData);
        g_sSelfData = {SelfDataItem{13, 13, L"from the clipboard", false, 1}};
    }
    const int before = frame->announcements;
    EXPECT_TRUE(page->PageCallsExternal(L"SetCopyData", {L"copied in a detail window"}));
    EXPECT_EQ(frame->announcements, before + 1);
    {
        std::lock_guard<std::recursive_mutex> hold(g_csClipboardData);
        ASSERT_EQ(g_sSelfData.size(), 1u);
        EXPECT_EQ(g_sSelfData[0].strText, L"copied in a detail window");
        g_sSelfData.clear();
    }
    if (IsWindow(detailWnd))
        DestroyWindow(detailWnd);
    DuiPumpPending();
    g_pEmailWnd = nullptr;
}

TEST(FrequentContacts, ABurstOfChangesStartsOneRefresh)
{
    auto at = [](int h, int m, int sec) {
        SYSTEMTIME t{};
        t.wHour = static_cast<WORD>(h);
        t.wMinute = static_cast<WORD>(m);
        t.wSecond = static_cast<WORD>(sec);
        return t;
    };
    struct Case
    {
        const char* what;
        SYSTEMTIME last, now;
        bool starts;
    };
    const Case cases[] = {
        {"the first change", SYSTEMTIME{}, at(12, 30, 5), true},
        {"4 s later", at(12, 30, 5), at(12, 30, 9), false},
        {"10 s later", at(12, 30, 5), at(12, 30, 15), true},
        {"the next minute, 6 s later", at(12, 30, 55), at(12, 31, 1), true},
        {"an hour later in the same minute", at(12, 30, 5), at(13, 30, 7), false},
    };
    for (const Case& c : cases) {
        SYSTEMTIME last = c.last;
        EXPECT_EQ(TakeFrequentRefresh(c.now, last), c.starts) << c.what;
        EXPECT_EQ(last.wSecond, c.starts ? c.now.wSecond : c.last.wSecond) << c.what;
    }
}

TEST_F(FrameWindow, SmallerServicesOfTheFrame)
{
    // The file-box tab through the frame, and the panel told "itemclick1".
    frame->SelectTamsickTab();
    DuiPumpPending();
    EXPECT_EQ(frame->m_nCurPanel, 1);
    EXPECT_EQ(dynamic_cast<CTabLayoutUI*>(frame->Pm().FindControl(L"switch"))->GetCurSel(), 2);
    EXPECT_EQ(files.rec.Count(L"itemclick1"), 1);

    // WM_CONTEXTMENU on the mail tab reaches the control under the point.
    ClickControl(L"tabmail");
    CControlUI* target = frame->Pm().FindControl(L"btnaddsafe1");
    int contextMenus = 0;
    target->OnEvent += CDelegateBase(
        &contextMenus,
        [&](void* p) {
            contextMenus += static_cast<TEventUI*>(p)->Type == UIEVENT_CONTEXTMENU;
            return true;
        },
        "probe");
    RECT rc = target->GetPos();
    POINT pt{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    ClientToScreen(*frame, &pt);
    EXPECT_EQ(SendMessage(*frame, WM_CONTEXTMENU, 0, MAKELPARAM(pt.x, pt.y)), 1);
    EXPECT_EQ(contextMenus, 1);

    // A click in the frame on the mail tab ends the contacts panel's rename dialog.
    int closes = 0;
    HWND rename = DuiCreateWindow(
        [&](HWND self, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            closes += msg == WM_CLOSE;
            return msg == WM_CLOSE ? 0 : DefWindowProc(self, msg, w, l);
        },
        L"CRenameWnd", L"RenameWnd", WS_POPUP, 0, nullptr, 0, 0, 10, 10, nullptr);
    SendMessage(*frame, WM_LBUTTONDOWN, 0, MAKELPARAM(500, 400));
    DuiPumpPending();
    EXPECT_EQ(closes, 1);
    DestroyWindow(rename);

    // "Contacts changed" on the file-box tab still starts the refresh.
    ClickControl(L"tabTamsick");
    g_tmLastFrequentUpdate = SYSTEMTIME{};
    g_tmLastFrequentUpdate.wMinute = 99;
    // Earlier tests of this window may have had refreshes of their own.
    DuiPumpPending();
    const int refreshes = frame->frequentRefreshes;
    SendMessage(*frame, WM_USER + 1505, 8, 0);
    EXPECT_EQ(frame->frequentRefreshes, refreshes + 1);

    // Tray "receive" with a view and no engine: nothing queued, the animation runs.
    CEmailWnd view;
    g_pEmailWnd = &view;
    frame->OnTrayCommand(CMainFrameWnd::kTrayReceive);
    EXPECT_TRUE(view.m_bReceiveAnimation);

    // Accounts finishing while the cloud-disk tab is shown still count: the
    // third of three ends the pass, a fourth counts from 1.
    ClickControl(L"tabUlverin");
    g_listAccount.resize(3);
    g_nReceivedAccounts = 0;
    const int after[] = {1, 2, 0, 1};
    files.rec.log.clear();
    for (int expected : after) {
        SendMessage(*frame, WM_USER + 1305, 3, 0);
        EXPECT_EQ(g_nReceivedAccounts, expected);
    }
    // Each account's new mail reaches the file box's attachment centre.
    EXPECT_EQ(files.rec.Count(L"msg " + std::to_wstring(UM_MAIL_RECEIVED - WM_USER)), 4);
    g_listAccount.clear();
    g_pEmailWnd = nullptr;
}

TEST_F(FrameWindow, ABoxAskedOnAWorkerRunsHereAndAnswersThere)
{
    BoxDriver box(L"From a worker", BoxDriver::ClickAndRead(L"btnCancel", nullptr));
    std::atomic<int> result{0};
    std::atomic<bool> done{false};
    HWND h = *frame;
    std::thread worker([&] {
        result = ShowMessageBox(L"From a worker", nullptr, L"Upgrade?", kMsgBoxUpdate);
        done = true;
        PostMessage(h, WM_NULL, 0, 0); // wakes the loop below
    });
    DuiRunLoopUntil([&] { return done.load(); });
    worker.join();
    EXPECT_TRUE(box.Acted());
    EXPECT_EQ(result.load(), IDCANCEL);
    EXPECT_EQ(g_nMsgBoxType, 1);
}

TEST_F(FrameWindow, TheTrayExitAsksAndSkipsTheCloudPanelAndTheDeepDelete)
{
    g_bVolumeStarted = 0;
    {
        BoxDriver box(L"Prompt", BoxDriver::ClickAndRead(L"btnOk", nullptr));
        frame->OnTrayCommand(CMainFrameWnd::kTrayExit);
        EXPECT_TRUE(box.Acted());
    }
    EXPECT_TRUE(IsWindow(*frame));
    g_bVolumeStarted = 1;
    {
        BoxDriver box(L"Prompt", BoxDriver::ClickAndRead(L"btnCancel", nullptr));
        frame->OnTrayCommand(CMainFrameWnd::kTrayExit);
    }
    EXPECT_TRUE(IsWindow(*frame));

    // Only an empty "temp" goes; a full one stays.
    fs::create_directories(s_root / "vol" / "temp" / "inner");
    {
        BoxDriver box(L"Prompt", BoxDriver::ClickAndRead(L"btnOk", nullptr));
        frame->OnTrayCommand(CMainFrameWnd::kTrayExit);
    }
    DuiPumpPending();
    EXPECT_FALSE(IsWindow(*frame));
    EXPECT_EQ(cloud.rec.Count(L"ExitUlverin"), 0);
    EXPECT_TRUE(fs::exists(s_root / "vol" / "temp" / "inner"));
    fs::remove_all(s_root / "vol" / "temp");
    const std::vector<std::string> lines =
        program_test::ReadLogLines((s_root / "prog" / "Log" / "Quit.log").string());
    std::vector<std::string> tray;
    for (const std::string& l : lines)
        if (l.find("IDM_TRAYICON_EXIT") != std::string::npos)
            tray.push_back(l.substr(l.find("IDM_TRAYICON_EXIT")));
    const std::vector<std::string> steps = {
        "IDM_TRAYICON_EXIT ", "IDM_TRAYICON_EXIT close wnd", "IDM_TRAYICON_EXIT RemoveDirectoryW",
        "IDM_TRAYICON_EXIT UnRegisterQuillstead", "IDM_TRAYICON_EXIT IDCLOSE"};
    ASSERT_GE(tray.size(), steps.size());
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(tray[tray.size() - steps.size() + i].rfind(steps[i], 0), 0u) << tray[i];
}

TEST_F(FrameWindow, TheProgramShellAsksThroughTheProgramsBox)
{
    DialogBoxFunction box = g_pfnDialogBox;
    ASSERT_NE(box, nullptr);
    std::wstring text;
    BoxDriver driver(L"Prompt", BoxDriver::ClickAndRead(L"btnOk", &text));
    EXPECT_EQ(box(L"Prompt", *frame, L"A new version 2.0 is ready", kMsgBoxUpdate), IDOK);
    EXPECT_TRUE(driver.Acted());
    EXPECT_EQ(text, L"A new version 2.0 is ready");
}

// Open compose windows are asked before anything stops: Cancel keeps the
// whole program; an answer for each lets the exit go on. A hidden one is
// not asked and stays listed.
TEST_F(FrameWindow, ExitAsksTheVisibleComposeWindowsFirst)
{
    g_bVolumeStarted = 1;
    CEmailWnd view;
    g_pEmailWnd = &view;
    CWriteWnd *shown = nullptr, *hidden = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenShownAndHiddenComposeWindows(view, shown, hidden));
    const HWND shownWnd = shown->GetHWND(), hiddenWnd = hidden->GetHWND();
    {
        BoxSequence boxes(L"Prompt", {L"btnOk", L"btnCancel_SaveDraft"});
        ClickControl(L"closebtn");
        DuiPumpPending();
        ASSERT_EQ(boxes.texts().size(), 2u);
        EXPECT_EQ(boxes.texts()[1], L"Mail contents of which have been modified and needs to be saved?");
    }
    EXPECT_TRUE(IsWindow(*frame));
    EXPECT_TRUE(IsWindowVisible(shownWnd));
    EXPECT_EQ(cloud.rec.Count(L"ExitUlverin"), 0);
    EXPECT_FALSE(view.m_bExiting);
    EXPECT_EQ(view.m_bReceiveBlocked, 0);
    EXPECT_EQ(view.m_vecWriteWnds.size(), 2u);
    {
        BoxSequence boxes(L"Prompt", {L"btnOk", L"btnContinueSave"});
        ClickControl(L"closebtn");
        DuiPumpPending();
        EXPECT_EQ(boxes.texts().size(), 2u) << "the hidden window is not asked";
    }
    EXPECT_FALSE(IsWindow(*frame));
    EXPECT_EQ(cloud.rec.Count(L"ExitUlverin"), 1);
    EXPECT_EQ(view.m_vecWriteWnds, std::vector<CWriteWnd*>{hidden});
    EXPECT_FALSE(IsWindowVisible(shownWnd));
    const std::vector<std::string> lines =
        program_test::ReadLogLines((s_root / "prog" / "Log" / "Quit.log").string());
    auto stored = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("drafts stored") != std::string::npos;
    });
    auto stop = std::find_if(stored, lines.end(),
                             [](const std::string& l) { return l.find("ExitUlverin") != std::string::npos; });
    EXPECT_NE(stored, lines.end());
    EXPECT_NE(stop, lines.end()) << "the drafts come before anything stops";
    for (HWND h : {shownWnd, hiddenWnd})
        if (IsWindow(h))
            DestroyWindow(h);
    DuiPumpPending();
    g_pEmailWnd = nullptr;
}

// The program mounts the volume beside the frame's making and the mail
// view's start: the view starts (its sign-in window would open) without
// waiting for the mount, while clicks in the view, which may reach the
// volume, wait for the mount's end.
TEST_F(FrameWindow, TheMailViewStartsBesideTheMountAndItsClicksWaitForIt)
{
    const bool mounted = g_bVolumeMounted;
    TearDown();
    listeners.clear();
    CMainFrameWnd::s_bViewWaitsForMount = true;
    g_bVolumeMounted = false;
    Open("<AutoLogin><iSkin>1</iSkin><Hollisk>0</Hollisk></AutoLogin>");
    CEmailWnd* view = frame->m_pEmailWnd;
    ASSERT_NE(view, nullptr);
    DuiPumpPending();
    EXPECT_TRUE(view->m_bTimerStarted) << "the view's start waited for the mount";
    // The view hears the window's notifications itself again, in its place.
    EXPECT_TRUE(frame->Pm().ReplaceNotifier(view, view));
    // A click on the view's write button does not reach the view yet.
    ClickControl(L"btnmailwrite");
    EXPECT_TRUE(view->m_vecWriteWnds.empty());

    g_bVolumeMounted = true;
    ClickControl(L"btnmailwrite");
    if (CWriteWnd* write = OneNewComposeWindow(*view)) {
        DestroyWindow(write->GetHWND());
        DuiPumpPending();
    }
    CMainFrameWnd::s_bViewWaitsForMount = false;
    g_bVolumeMounted = mounted;
}

TEST_F(FrameWindow, CloseAsksAndOnlyOkExits)
{
    std::wstring text;
    // The volume is still being mounted.
    g_bVolumeStarted = 0;
    {
        BoxDriver box(L"Prompt", BoxDriver::ClickAndRead(L"btnOk", &text));
        ClickControl(L"closebtn");
        EXPECT_TRUE(box.Acted());
    }
    EXPECT_EQ(text, L"Starting,Retry");
    EXPECT_TRUE(IsWindow(*frame));
    EXPECT_FALSE(frame->m_pEmailWnd->m_bExiting) << "the view keeps running after the retry";
    g_bVolumeStarted = 1;
    {
        BoxDriver box(L"Prompt", BoxDriver::ClickAndRead(L"btnCancel", &text));
        ClickControl(L"closebtn");
        EXPECT_TRUE(box.Acted());
    }
    EXPECT_EQ(text, L"Sure you want to exit Zennort safe email?");
    EXPECT_TRUE(IsWindow(*frame));
    EXPECT_EQ(cloud.rec.Count(L"ExitUlverin"), 0);

    fs::create_directories(s_root / "vol" / "Temp" / "inner");
    {
        BoxDriver box(L"Prompt", BoxDriver::ClickAndRead(L"btnOk", nullptr));
        ClickControl(L"closebtn");
    }
    DuiPumpPending();
    EXPECT_EQ(cloud.rec.Count(L"ExitUlverin"), 1);
    EXPECT_FALSE(fs::exists(s_root / "vol" / "Temp"));
    EXPECT_TRUE(fs::exists(s_root / "vol"));
    EXPECT_FALSE(IsWindow(*frame));
    // The exit's steps in their order.
    const std::vector<std::string> steps = {"closebtn",
                                            "ExitUlverin",
                                            "ExitMainFrameWnd ",
                                            "ExitMainFrameWnd ::FO_DELETE",
                                            "ExitMainFrameWnd ::UnMountVolume",
                                            "IDCLOSE"};
    const std::vector<std::string> lines =
        program_test::ReadLogLines((s_root / "prog" / "Log" / "Quit.log").string());
    auto at = lines.begin();
    for (const std::string& step : steps) {
        at = std::find_if(at, lines.end(),
                          [&](const std::string& l) { return l.find(step) != std::string::npos; });
        EXPECT_NE(at, lines.end()) << "missing or out of order: " << step;
    }
}

// ---- The cloud panel's and the file box's callbacks, from the panels the
// frame built through the frame's binding into the mail view, the transfer
// list and the compose and detail windows.

// The engine asked to stop its receiving and sending.
class QuittingCenter : public FakeControlCenter
{
public:
    void Quit() override { ++quits; }
    int quits = 0;
};

// Whether the mail view had a detail window of the mail file open; it is
// closed.
bool ClosedTheDetailWindowOf(CEmailWnd& view, const fs::path& eml)
{
    DuiPumpPending();
    CEmailDetail* detail = view.FindOpenDetailWindow(-1, W(eml));
    if (!detail || detail->m_strEmlPath != W(eml) || !IsWindow(detail->GetHWND()))
        return false;
    DestroyWindow(detail->GetHWND());
    DuiPumpPending();
    return true;
}

// Both transfer buttons of the frame's own cloud panel show the transfer
// list over the frame.
TEST_F(FrameWindow, TheTransferButtonsOfTheFramesCloudPanelShowTheTransferList)
{
    ASSERT_NE(ownCloud, nullptr);
    frame->m_pUlverinWnd = ownCloud;
    CGrellinWnd* transfers = CTaskProcessingCenter::GetInstance()->GetTransferWnd();
    ASSERT_NE(transfers, nullptr);
    for (const wchar_t* button : {L"ulverin_btnTransList", L"ulverin_btnViewMsg"}) {
        SCOPED_TRACE(testing::Message() << WideToUtf8(button));
        ShowWindow(transfers->GetHWND(), SW_HIDE);
        ASSERT_FALSE(IsWindowVisible(transfers->GetHWND()));
        CControlUI* c = frame->Pm().FindControl(button);
        ASSERT_NE(c, nullptr);
        frame->Pm().SendNotify(c, L"click", 0, 0, false);
        DuiPumpPending();
        EXPECT_TRUE(IsWindowVisible(transfers->GetHWND()));
    }
    ShowWindow(transfers->GetHWND(), SW_HIDE);
    DuiPumpPending();
}

// The frame's own cloud panel closing stops the engine's receiving and
// sending.
TEST_F(FrameWindow, TheFramesCloudPanelClosingStopsTheEnginesMailTasks)
{
    ASSERT_NE(ownCloud, nullptr);
    QuittingCenter center;
    SetControlCenter(&center);
    struct Restore
    {
        ~Restore() { SetControlCenter(nullptr); }
    } restore;
    EXPECT_EQ(ownCloud->HandleMessage(WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(center.quits, 1);
}

// A cloud file the frame's own cloud panel is asked to download (message
// 3429) goes through the mail view, which asks where to save it, to the
// transfers; without a place chosen nothing is fetched.
TEST_F(FrameWindow, ADownloadAskedOfTheFramesCloudPanelIsSavedWhereTheMailViewAsks)
{
    ASSERT_NE(ownCloud, nullptr);
    CEmailWnd view;
    ReachedView reached(view, true);
    const std::wstring line =
        L"ann@cloud.test|plan.txt|f-mybox|d-9|plan.txt|42|https|cloud.test|8443|/tmp/frame-as/plan.txt|x";
    const struct
    {
        const wchar_t* chosen;
        bool fetched;
    } cases[] = {{L"/tmp/frame-as/saved/plan.txt", true}, {L"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << WideToUtf8(c.chosen));
        g_downloads.clear();
        std::vector<std::wstring> asked;
        view.m_fnAskSavePath = [&](const std::wstring& name) {
            asked.push_back(name);
            return std::wstring(c.chosen);
        };
        EXPECT_EQ(ownCloud->HandleMessage(3429, 0, reinterpret_cast<LPARAM>(&line)), 1);
        EXPECT_EQ(asked, std::vector<std::wstring>{L"plan.txt"});
        ASSERT_EQ(g_downloads.size(), c.fetched ? 1u : 0u);
        if (c.fetched) {
            EXPECT_EQ(g_downloads[0].strSaveAsPath, c.chosen);
            EXPECT_EQ(g_downloads[0].strFileId, L"d-9");
            EXPECT_EQ(g_downloads[0].strCachePath, L"/tmp/frame-as/plan.txt");
        }
    }
}

// A saved mail opened in the frame's own cloud panel, its copy fetched,
// opens in a detail window of the mail view.
TEST_F(FrameWindow, AMailFileOpenedInTheFramesCloudPanelOpensInADetailWindow)
{
    ASSERT_NE(ownCloud, nullptr);
    CEmailWnd view;
    ReachedView reached(view, true);
    const fs::path eml = s_root / "cloud-copy" / "plan.eml";
    fs::create_directories(eml.parent_path());
    std::ofstream(eml) << "Subject: plan\r\n\r\nbody\r\n";
    g_downloads.clear();
    ASSERT_TRUE(ownCloud->OpenCloudItemFromLine(
        L"ann@cloud.test|plan.eml|f-mybox|d-5|plan.eml|24|https|cloud.test|8443|" + W(eml) + L"|f-mybox"));
    EXPECT_EQ(g_downloads.size(), 1u);
    EXPECT_TRUE(ClosedTheDetailWindowOf(view, eml));
}

// A mail file activated in the frame's own file box opens in a detail
// window of the mail view.
TEST_F(FrameWindow, AMailFileActivatedInTheFramesFileBoxOpensInADetailWindow)
{
    ASSERT_NE(ownFiles, nullptr);
    frame->m_pTamsickWnd = ownFiles;
    ClickControl(L"tabTamsick");
    CEmailWnd view;
    ReachedView reached(view, false);
    const fs::path personal = s_root / "vol" / "u6" / "PersonalFolder";
    fs::create_directories(personal);
    const fs::path eml = personal / "kept.eml";
    std::ofstream(eml) << "Subject: kept\r\n\r\nbody\r\n";
    CListUI* list = OpenFileBoxPlace(L"u6", personal);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(ListsOneRow(*list));
    frame->Pm().SendNotify(dynamic_cast<CCustomListUI&>(*list).BringRowIntoView(0), L"itemactivate", 0, 0, false);
    EXPECT_TRUE(ClosedTheDetailWindowOf(view, eml));
}

// "Open mail" on an attachment of the frame's own file box, listed from the
// mail database for the user the account is bound to, opens that mail in a
// detail window of the frame's own mail view, read through the engine.
TEST_F(FrameWindow, OpenMailOnAnAttachmentOfTheFramesFileBoxOpensItsMailInADetailWindow)
{
    ASSERT_NE(ownFiles, nullptr);
    CEmailWnd* view = frame->m_pEmailWnd;
    ASSERT_TRUE(view && view->m_pMailBoxTree);
    const fs::path bin = std::getenv("MAIL_BIN_DIR") ? std::getenv("MAIL_BIN_DIR") : "bin";
    fs::copy_file(bin / "FolderMap.xml", s_root / "prog" / "FolderMap.xml", fs::copy_options::overwrite_existing);
    // The database where the engine and the file box look, inside this run's folder.
    ASSERT_EQ(GetDataFolderA(), (s_root / "prog").string() + "/");
    const std::string dbPath = GetDataFolderA() + "VorUzur.sqlite";
    fs::remove(dbPath);
    MailAccountInfo account;
    account.aEmailAddress = L"ann@x.test";
    account.aDisplayName = L"Ann (ann@x.test)";
    int mailId = 0;
    {
        CEmailDatabase db(dbPath);
        ASSERT_TRUE(db.InsertAccount(account, ""));
        int32_t inbox = 0;
        ASSERT_TRUE(db.InsertFolder(L"INBOX", account.Id, 0, inbox));
        for (int32_t id : {30, 31}) {
            MailEnvelope mail;
            mail.mSubject = L"figures " + std::to_wstring(id);
            mail.mFrom = L"Carol <carla@x.test>";
            mail.mTo = account.aEmailAddress;
            mail.mCreateDate = L"2026-01-0" + std::to_wstring(id - 29) + L" 10:00:00";
            mail.mUidl = std::to_wstring(id);
            db.QueueInsertEmail(mail, "", account.Id, inbox);
        }
        ASSERT_TRUE(test_wait::WaitUntil([&] { return db.PendingWrites() == 0; }));
    }
    {
        // Only the second mail has a file, stored in its folder; the account
        // is bound to u7.
        const fs::path folder = s_root / "mail-31";
        fs::create_directories(folder);
        std::ofstream(folder / "report.pdf") << "%PDF";
        CppSQLite3DB db;
        db.open(dbPath.c_str());
        auto column = [&](int cid) {
            return std::string(db.execQuery(("SELECT name FROM pragma_table_info('Email') WHERE cid = " +
                                             std::to_string(cid) + ";")
                                                .c_str())
                                   .getStringField(0));
        };
        const std::string list = column(24), source = column(29);
        ASSERT_FALSE(list.empty() || source.empty());
        db.execDML(("UPDATE Email SET " + list + " = 'report.pdf| ;', " + source + " = '" + folder.string() +
                    "/' WHERE mSubject = 'figures 31';")
                       .c_str());
        mailId = db.execScalar("SELECT ID FROM Email WHERE mSubject = 'figures 31';");
        db.execDML("INSERT INTO BindEmail VALUES ('ann@x.test', 'u7');");
    }
    ServedFrameView served(view);
    auto center = std::make_unique<CControlCenter>(dbPath);
    center->Init();
    SetControlCenter(center.get());
    struct StopEngine
    {
        CEmailWnd* view;
        std::unique_ptr<CControlCenter>& center;
        ~StopEngine()
        {
            // The view's workers read through the engine until they end.
            test_wait::WaitUntil(
                [&] {
                    std::lock_guard<std::mutex> lock(view->m_csWorkers);
                    return std::all_of(view->m_workers.begin(), view->m_workers.end(),
                                       [](const CEmailWnd::ViewWorker& w) { return w.done->load(); });
                },
                std::chrono::seconds(20), [] { DuiPumpPending(); });
            SetControlCenter(nullptr);
            center->Quit();
            center.reset();
        }
    } stop{view, center};
    ASSERT_TRUE(InboxOpensOnReload(*view));

    frame->m_pTamsickWnd = ownFiles;
    ClickControl(L"tabTamsick");
    CListUI* list = OpenFileBoxPlace(L"u7", L"AttachmentCenter");
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(ListsOneRow(*list));
    list->SelectItem(0);
    ownFiles->RunMenuCommand(L"MenuOpenMail");
    ASSERT_TRUE(test_wait::WaitUntil(
        [&] {
            DuiPumpPending();
            return !view->m_vecDetailWnds.empty();
        },
        std::chrono::seconds(10)));
    ASSERT_EQ(view->m_vecDetailWnds.size(), 1u);
    CEmailDetail* detail = view->m_vecDetailWnds.front();
    EXPECT_EQ(detail->m_emailEnvelop.ID, mailId);
    EXPECT_EQ(detail->m_emailEnvelop.mSubject, L"figures 31");
    EXPECT_TRUE(IsWindow(detail->GetHWND()));
    DestroyWindow(detail->GetHWND());
    DuiPumpPending();
}

// A real cloud panel keeping callables the frame's binder hands it: the panel
// calls the files' one from its write-mail command, never the others.
class KeepingCloudPanel : public CUlverinWnd
{
public:
    void SetWriteMailWithFilesFun(const ListFun& f) override
    {
        CUlverinWnd::SetWriteMailWithFilesFun(f);
        writeFiles = f;
    }
    void SetWriteMailWithLinksFun(const ListNoticeFun& f) override
    {
        CUlverinWnd::SetWriteMailWithLinksFun(f);
        writeLinks = f;
    }
    void SetChooseUploadFilesFun(ListQueryFun f) override
    {
        CUlverinWnd::SetChooseUploadFilesFun(f);
        chooseFiles = f;
    }
    ListFun writeFiles;
    ListNoticeFun writeLinks;
    ListQueryFun chooseFiles;
};

// Cloud files and share links handed to the binder's callables open a compose
// window of the mail view: the files as cloud tiles, the links listed in the
// body under the file's name as subject.
TEST_F(FrameWindow, CloudFilesAndShareLinksFromTheBindersCallbacksOpenAComposeWindow)
{
    CEmailWnd view;
    ReachedView reached(view, false);
    KeepingCloudPanel panel;
    CUlverinFunCallBack(&frame->m_nLanguage).BindCallbacks(&panel);
    ASSERT_TRUE(panel.writeFiles && panel.writeLinks);
    const struct
    {
        const char* name;
        std::function<void()> send;
        std::function<void(CWriteWnd&)> check;
    } cases[] = {
        {"cloud files",
         [&] { EXPECT_TRUE(panel.writeFiles({L"https://cloud.test/s/k2&id=r9&ulid=k2&size=42|42|plan.txt\n/tmp/ctx"})); },
         [](CWriteWnd& write) {
             EXPECT_EQ(write.mode, kComposeCloudFiles);
             ASSERT_NE(write.attachmentList, nullptr);
             EXPECT_EQ(write.attachmentList->GetCount(), 1);
             EXPECT_EQ(write.cloudFileContext, L"/tmp/ctx");
         }},
        {"share links", [&] { panel.writeLinks({L"https://cloud.test/s/k1|plan.txt"}); },
         [](CWriteWnd& write) {
             EXPECT_NE(write.presetBody.find(L"<a href=\"https://cloud.test/s/k1\""), std::wstring::npos)
                 << WideToUtf8(write.presetBody);
             ASSERT_NE(write.fieldSubject, nullptr);
             EXPECT_EQ(std::wstring(write.fieldSubject->GetText().GetData()), L"plan");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.send();
        CWriteWnd* write = OneNewComposeWindow(view);
        ASSERT_NE(write, nullptr);
        c.check(*write);
        DestroyWindow(write->GetHWND());
        DuiPumpPending();
    }
}

// Choosing files through the binder's callable shows the mail view's
// multi-select open dialog and answers what the user chose; a cancelled
// dialog answers nothing, also after an earlier choice.
TEST_F(FrameWindow, FilesChosenThroughTheBindersCallableComeFromTheMailViewsOpenDialog)
{
    CEmailWnd view;
    ReachedView reached(view, false);
    KeepingCloudPanel panel;
    CUlverinFunCallBack(&frame->m_nLanguage).BindCallbacks(&panel);
    ASSERT_TRUE(panel.chooseFiles);
    const std::vector<std::wstring> chosen[] = {{L"/tmp/up-a.txt", L"/tmp/up-b.txt"}, {}};
    for (const auto& answer : chosen) {
        SCOPED_TRACE(answer.size());
        Offscreen::DialogCalls().clear();
        Offscreen::QueueDialogAnswer(answer);
        EXPECT_EQ(panel.chooseFiles({L"ignored"}), answer);
        ASSERT_EQ(Offscreen::DialogCalls().size(), 1u);
        EXPECT_EQ(Offscreen::DialogCalls()[0].kind, L"open");
        EXPECT_TRUE(Offscreen::DialogCalls()[0].multiSelect);
    }
}

// ---- The cloud-disk library's and the file box's senders through the frame
// into the frame's own panels and mail view.

const wchar_t kBrokenNetwork[] = L"Network has been broken, please check your network!";

// Sets the connection state and waits until two polls of the watcher have
// seen it: a change is reported by then, and handled here.
void SettleNetwork(CNetworkStatusWatcher& watcher, int online)
{
    SetConnectedStateForTesting(online);
    const unsigned polls = watcher.PollCount();
    EXPECT_TRUE(test_wait::WaitUntil(
        [&] {
            DuiPumpPending();
            return watcher.PollCount() >= polls + 2 && watcher.IsOnline() == (online == 1);
        },
        std::chrono::seconds(30)));
    DuiPumpPending();
}

// The network watcher reports only changes, and only to the windows
// registered at the time: the frame's own cloud panel registers the frame
// when the frame hands it its accounts, and once two polls have seen the
// state the test sets, each later change it makes is reported to the frame.
// On the cloud tab the panel shows the broken network and hides the bar again
// when it is back.
TEST_F(FrameWindow, TheNetworkWatchersReportsReachTheFramesCloudPanelOnItsTab)
{
    ASSERT_NE(ownCloud, nullptr);
    frame->m_pUlverinWnd = ownCloud;
    ClickControl(L"tabUlverin");
    ASSERT_EQ(frame->m_nCurPanel, 2);
    CEmailWnd view;
    g_pEmailWnd = &view;
    struct Restore
    {
        ~Restore()
        {
            g_pEmailWnd = nullptr;
            SetConnectedStateForTesting(-1);
        }
    } restore;
    CNetworkStatusWatcher* watcher = CUlverinWnd::NetworkWatcher();
    ASSERT_TRUE(watcher->Polling());
    auto registered = [&] {
        EnterCriticalSection(&watcher->m_lock);
        const bool in = watcher->m_windows.count(*frame) != 0;
        LeaveCriticalSection(&watcher->m_lock);
        return in;
    };
    g_listAccount.clear();
    frame->PrepareBindUserFolders();
    ASSERT_TRUE(test_wait::WaitUntil(
        [&] {
            DuiPumpPending();
            return registered();
        },
        std::chrono::seconds(20)));
    CControlUI* bar = frame->Pm().FindControl(L"ulverin_LayoutMsgCommon");
    CControlUI* text = frame->Pm().FindControl(L"ulverin_LabelMsgText");
    ASSERT_TRUE(bar && text);
    ASSERT_NO_FATAL_FAILURE(SettleNetwork(*watcher, 1));
    const struct
    {
        int online;
        bool barShown;
    } steps[] = {{0, true}, {1, false}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.online);
        SetConnectedStateForTesting(step.online);
        EXPECT_TRUE(test_wait::WaitUntil(
            [&] {
                DuiPumpPending();
                return bar->IsVisible() == step.barShown &&
                       (!step.barShown || std::wstring(text->GetText().GetData()) == kBrokenNetwork);
            },
            std::chrono::seconds(30)))
            << WideToUtf8(text->GetText().GetData());
    }
    EXPECT_EQ(frame->m_nCurPanel, 2);
}

// The names the frame's own cloud panel lists.
std::vector<std::wstring> CloudRows(CUlverinWnd& panel)
{
    std::vector<std::wstring> names;
    for (int i = 0; i < panel.List()->GetCount(); ++i)
        names.push_back(panel.List()->RowCell(i, L"Name"));
    return names;
}

// A cloud panel shown by the frame in a folder of My cloud disk of an
// account the library never signed in, offline: the folder lists from the
// cache, where the upload of file is queued. Undone when it goes.
class OfflineCloudFolder
{
public:
    OfflineCloudFolder(CUlverinWnd& panel, const fs::path& cache, const fs::path& file)
        : m_panel(panel), m_cache(cache)
    {
        std::ofstream(file) << "plan";
        SetConnectedStateForTesting(0);
        m_panel.Navigate(16, L"zed@cloud.test\\My cloud disk", L"zed@cloud.test|f-mybox");
        EXPECT_TRUE(test_wait::WaitUntil(
            [&] {
                DuiPumpPending();
                return m_panel.ListUpdateIdle();
            },
            std::chrono::seconds(20)));
        DuiPumpPending();
        m_panel.List()->RemoveAll();
        m_panel.UploadToCurrentFolder({file.wstring()});
    }
    ~OfflineCloudFolder()
    {
        CppSQLite3DB db;
        db.open(m_cache.c_str());
        db.execDML("DELETE FROM T_OperationOffLine WHERE ACCOUNT = 'zed@cloud.test';");
        db.execDML("DELETE FROM T_CloudStorageCache WHERE PATH_ACCESS_PARENT = 'zed@cloud.test|f-mybox';");
        m_panel.Navigate(10, L"Security cloud disk", L"SafeCloudPlate");
        test_wait::WaitUntil(
            [&] {
                DuiPumpPending();
                return m_panel.ListUpdateIdle();
            },
            std::chrono::seconds(20));
        SetConnectedStateForTesting(-1);
    }
    // Uploads queued for the account.
    int Queued()
    {
        CppSQLite3DB db;
        db.open(m_cache.c_str());
        return db.execScalar("SELECT COUNT(*) FROM T_OperationOffLine WHERE ACCOUNT = 'zed@cloud.test';");
    }

private:
    CUlverinWnd& m_panel;
    fs::path m_cache;
};

// A file put into a cloud folder while offline is queued by the cloud library,
// which asks its host, the frame, to reload the folder: the frame's own panel
// on its tab lists the placeholder.
TEST_F(FrameWindow, AnOfflineUploadReloadsTheFramesCloudPanelsFolder)
{
    ASSERT_NE(ownCloud, nullptr);
    frame->m_pUlverinWnd = ownCloud;
    ClickControl(L"tabUlverin");
    ASSERT_EQ(frame->m_nCurPanel, 2);
    OfflineCloudFolder folder(*ownCloud, CacheFile(), s_root / "offline-plan.txt");
    EXPECT_TRUE(test_wait::WaitUntil(
        [&] {
            DuiPumpPending();
            return CloudRows(*ownCloud) == std::vector<std::wstring>{L"offline-plan.txt"};
        },
        std::chrono::seconds(20)));
    EXPECT_EQ(folder.Queued(), 1);
}

// Runs step inside the modal loop of the first window of class cls this
// process opens while open runs; true when step ran.
bool InWindowOfClass(const wchar_t* cls, const std::function<void(HWND, CPaintManagerUI&)>& step,
                     const std::function<void()>& open)
{
    bool ran = false;
    HWND driver = DuiCreateWindow(
        [&](HWND self, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg != WM_USER)
                return DefWindowProc(self, msg, w, l);
            HWND shown = FindWindow(cls, nullptr);
            CPaintManagerUI* pm = nullptr;
            for (CPaintManagerUI* m : CPaintManagerUI::AllManagers())
                if (shown && m->GetPaintWindow() == shown)
                    pm = m;
            if (!pm || !pm->GetRoot()) {
                PostMessage(self, WM_USER, 0, 0);
                return 0;
            }
            UpdateWindow(shown);
            ran = true;
            step(shown, *pm);
            return 0;
        },
        L"WindowDriver", L"", WS_POPUP, 0, nullptr, 0, 0, 1, 1, nullptr);
    PostMessage(driver, WM_USER, 0, 0);
    open();
    DestroyWindow(driver);
    return ran;
}

// The title colour of a window of class cls opened by open, read while it
// shows; the window is then closed.
DWORD TitleColourOf(const wchar_t* cls, const wchar_t* title, const std::function<void()>& open)
{
    DWORD colour = 0;
    EXPECT_TRUE(InWindowOfClass(
        cls,
        [&](HWND shown, CPaintManagerUI& pm) {
            if (auto* label = dynamic_cast<CLabelUI*>(pm.FindControl(title)))
                colour = label->GetTextColor();
            SendMessage(shown, WM_CLOSE, 0, 0);
        },
        open))
        << WideToUtf8(cls);
    return colour;
}

// The frame's "SkinColor" reaches each library's panel, whose own dialogs
// opened afterwards take the colour: the cloud library's file picker for an
// upload, the file box's attributes of a file. A colour no layout has can
// only have come with the notification. Every panel of the window hears every
// notification: the frame holds only the panel under test.
TEST_F(FrameWindow, ASkinColourReachesTheCloudAndFileBoxPanelsOwnWindows)
{
    ASSERT_NE(ownCloud, nullptr);
    ASSERT_NE(ownFiles, nullptr);
    // A user of its own: the other file-box cases leave files in theirs.
    const fs::path personal = s_root / "vol" / "u8" / "PersonalFolder";
    fs::create_directories(personal);
    std::ofstream(personal / "colour.txt") << "colour";
    ownFiles->SetAccountName(L"u8", g_wstrVolumeLetter.c_str());
    DuiPumpPending();
    struct Restore
    {
        TestFrame* frame;
        CUlverinWnd* cloud;
        CWndTamsick* files;
        CContactMainWnd* contacts;
        DWORD colour;
        ~Restore()
        {
            g_dwTitleColor = colour;
            frame->m_pUlverinWnd = cloud;
            frame->m_pTamsickWnd = files;
            frame->NotifySkinColor();
            DuiPumpPending();
            frame->m_pContactWnd = contacts;
        }
    } restore{frame, ownCloud, ownFiles, frame->m_pContactWnd, g_dwTitleColor};
    frame->m_pContactWnd = nullptr;
    const struct
    {
        const char* panel;
        DWORD colour;
        bool cloudOwn;
    } cases[] = {{"cloud", 0xFF123456u, true}, {"file box", 0xFF654321u, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.panel);
        frame->m_pUlverinWnd = c.cloudOwn ? ownCloud : nullptr;
        frame->m_pTamsickWnd = c.cloudOwn ? nullptr : ownFiles;
        g_dwTitleColor = c.colour;
        frame->NotifySkinColor();
        DuiPumpPending();
        if (c.cloudOwn) {
            EXPECT_EQ(TitleColourOf(L"CWndBrowseFile", L"browsefile_title", [&] { ownCloud->UploadWithFileDialog(); }),
                      c.colour);
            continue;
        }
        // The attributes of the file the user selected in the file box's list.
        ClickControl(L"tabTamsick");
        auto* tree = dynamic_cast<CListUI*>(frame->Pm().FindSubControlByName(ownFiles, L"dir_tree"));
        auto* list = dynamic_cast<CListUI*>(frame->Pm().FindSubControlByName(ownFiles, L"file_list"));
        ASSERT_TRUE(tree && list);
        for (int i = 0; i < tree->GetCount(); ++i)
            if (fs::path(tree->GetItemAt(i)->GetUserData().GetData()) == personal)
                frame->Pm().SendNotify(tree->GetItemAt(i), L"itemclick", 0, 0, false);
        ASSERT_TRUE(test_wait::WaitUntil(
            [&] {
                DuiPumpPending();
                return list->GetCount() == 1;
            },
            std::chrono::seconds(20)));
        list->SelectItem(0);
        DuiPumpPending();
        EXPECT_EQ(TitleColourOf(L"CWndFileAttribute", L"title", [&] { ownFiles->ShowProperties(); }), c.colour);
    }
}

// "Share by mail" in the cloud library's share window, opened by the frame's
// own cloud panel for its selected file, asks the panel's host, the frame,
// for a mail: the frame's mail view opens a compose window whose body carries
// the link and whose subject is the file's name. The panel lists files once
// it has accounts (the frame hands it one whose service refuses) and, gone
// offline, from its cache, where the file waits for its upload.
TEST_F(FrameWindow, AShareByMailOpensAComposeWindowWithTheLinkThroughTheFrame)
{
    ASSERT_NE(ownCloud, nullptr);
    frame->m_pUlverinWnd = ownCloud;
    ClickControl(L"tabUlverin");
    ASSERT_EQ(frame->m_nCurPanel, 2);
    RefusedCloudAccount signIn(*frame, *ownCloud, L"zed@cloud.test");
    ASSERT_TRUE(signIn.ended);
    CEmailWnd& view = signIn.View();
    // Gone offline, the panel lists from its cache again.
    CNetworkStatusWatcher* watcher = CUlverinWnd::NetworkWatcher();
    SettleNetwork(*watcher, 1);
    SettleNetwork(*watcher, 0);
    ASSERT_EQ(std::wstring(frame->Pm().FindControl(L"ulverin_LabelMsgText")->GetText().GetData()), kBrokenNetwork);
    OfflineCloudFolder folder(*ownCloud, CacheFile(), s_root / "shared-plan.txt");
    ASSERT_TRUE(test_wait::WaitUntil(
        [&] {
            DuiPumpPending();
            return CloudRows(*ownCloud) == std::vector<std::wstring>{L"shared-plan.txt"};
        },
        std::chrono::seconds(20)));
    // The user picks the file.
    ClickIn(ownCloud->List()->BringRowIntoView(0));
    ASSERT_EQ(ownCloud->List()->GetSelectedIndices().size(), 1u);
    SetConnectedStateForTesting(1);
    EXPECT_TRUE(InWindowOfClass(
        L"CloudFileShareBox",
        [&](HWND, CPaintManagerUI& pm) {
            CControlUI* link = pm.FindControl(L"ulverin_l_edtLinkAddr");
            CControlUI* mail = pm.FindControl(L"ulverin_l_btnEmailShare");
            ASSERT_TRUE(link && mail);
            // The link as the service's answer puts it there.
            link->SetText(L"https://s.example/s/7");
            pm.SendNotify(mail, DUI_MSGTYPE_CLICK, 0, 0, false);
        },
        [&] { ownCloud->ShareSelected(); }));
    CWriteWnd* write = OneNewComposeWindow(view);
    ASSERT_NE(write, nullptr);
    EXPECT_NE(write->presetBody.find(L"<a href=\"https://s.example/s/7\""), std::wstring::npos)
        << WideToUtf8(write->presetBody);
    EXPECT_NE(write->presetBody.find(L"shared-plan.txt"), std::wstring::npos) << WideToUtf8(write->presetBody);
    ASSERT_NE(write->fieldSubject, nullptr);
    EXPECT_EQ(std::wstring(write->fieldSubject->GetText().GetData()), L"shared-plan");
    DestroyWindow(write->GetHWND());
    DuiPumpPending();
}

// "Save to the cloud disk" of the mail view's worker: the frame's export
// reaches its own cloud panel, signed in at the peer with the account the
// frame handed over; the panel makes the folder chain there and hands the
// mail to the frame's upload callback, and the mail is marked.
// Runs after every other case of the window: the save points the cloud
// library's file watcher at the account's folder for the rest of the process,
// and each later re-initialisation of a cloud panel would then ask about the
// watcher, which is not beside the test programs.
class FrameCloudSave : public FrameWindow
{
};

TEST_F(FrameCloudSave, MailsSavedToTheCloudGoThroughTheFramesCloudPanelToItsUpload)
{
    ASSERT_NE(ownCloud, nullptr);
    frame->m_pUlverinWnd = ownCloud;
    CloudPeer peer;
    peer.AddUser("ann@cloud.test", "pw-ann");
    ASSERT_TRUE(peer.Start());
    CEmailWnd view;
    g_pEmailWnd = &view;
    MarkingCenter center;
    SetControlCenter(&center);
    SetConnectedStateForTesting(1);
    MailAccountInfo account;
    account.aEmailAddress = L"ann@cloud.test";
    account.aPassword = L"pw-ann";
    account.aEnterpriseContactsSerAddr = Utf8ToWide(peer.BaseUrl());
    g_listAccount = {account};
    g_uploads.clear();
    g_pfnAddUploadFileTask = &RecordUpload;
    // The file watcher is not beside the test programs: its prompt is answered.
    EnterOnBoxes prompts(L"Prompt");
    struct Restore
    {
        CMainFrameWnd* frame;
        EnterOnBoxes* prompts;
        ~Restore()
        {
            // As above: no account stays with the panel. It starts again and
            // asks about the watcher once more before the window goes.
            const int asked = prompts->Presses();
            g_listAccount.clear();
            frame->PrepareBindUserFolders();
            EXPECT_TRUE(test_wait::WaitUntil([&] { return prompts->Presses() > asked; }, std::chrono::seconds(30),
                                             [] { DuiPumpPending(); }));
            frame->m_pUlverinWnd->StopAccountLogins();
            g_pfnAddUploadFileTask = nullptr;
            g_bCloudLoginDone = false;
            g_pEmailWnd = nullptr;
            SetControlCenter(nullptr);
            SetConnectedStateForTesting(-1);
        }
    } restore{frame, &prompts};
    frame->PrepareBindUserFolders();
    ASSERT_TRUE(test_wait::WaitUntil(
        [&] {
            DuiPumpPending();
            return !ownCloud->m_vecFinishedLogins.empty();
        },
        std::chrono::seconds(30)));
    // The sign-in left its session in the panel's slot for the account.
    std::wstring session;
    ownCloud->GetAccountSession(L"ann@cloud.test", session);
    EXPECT_FALSE(session.empty());

    const fs::path cache = s_root / "mail-cache";
    fs::create_directories(cache);
    MailEnvelope mail;
    mail.ID = 7;
    mail.mSubject = L"plan";
    mail.mCreateDate = L"2026-01-02 03:04:05";
    mail.mSourceSaveFile = W(cache);
    const fs::path eml = cache / WideToUtf8(CloudEmlName(mail.mSubject, mail.mCreateDate));
    std::ofstream(eml) << "Subject: plan\r\n\r\nbody\r\n";
    auto* record = new MailActionRecord;
    record->m_strCommand = L"menu_Save_Cloud";
    record->m_strAccount = L"ann@cloud.test|";
    record->m_strFolder = L"ann@mail.test|Inbox|INBOX";
    record->m_vecMails = {mail};
    g_bCloudLoginDone = true;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        MailActionThreadProc(record);
        done = true;
    });
    const bool ended = test_wait::WaitUntil(
        [&] {
            DuiPumpPending();
            return done.load();
        },
        std::chrono::seconds(60));
    worker.join();
    ASSERT_TRUE(ended);
    const std::string archive = peer.FindNode("f-mybox", "Mail archive");
    ASSERT_FALSE(archive.empty());
    const std::string caller = peer.FindNode(archive, "ann@mail.test");
    ASSERT_FALSE(caller.empty());
    const std::string inbox = peer.FindNode(caller, "Inbox");
    ASSERT_FALSE(inbox.empty());
    ASSERT_EQ(g_uploads.size(), 1u);
    EXPECT_EQ(g_uploads[0].first, L"ann@cloud.test|p|f-mybox|" + Utf8ToWide(archive) + L"|" +
                                      Utf8ToWide(caller) + L"|" + Utf8ToWide(inbox));
    EXPECT_EQ(g_uploads[0].second, std::vector<std::wstring>{W(eml)});
    EXPECT_EQ(center.marks, std::vector<std::wstring>{L"ann@mail.test|INBOX|7"});
    peer.Stop();
}

// After the cloud save: an account bound to a signed-in user leaves the
// cloud library's state such that the save's folders are not made.
class FrameAfterCloudSave : public FrameWindow
{
};

TEST_F(FrameAfterCloudSave, AnAccountDeletedInTheManagerLeavesTheRealContactsAndCloudPanels)
{
    // The save left the file watcher set: a panel that starts again asks about it.
    EnterOnBoxes prompts(L"Prompt");
    ASSERT_NE(ownContacts, nullptr);
    ASSERT_NE(ownCloud, nullptr);
    frame->m_pContactWnd = ownContacts;
    frame->m_pUlverinWnd = ownCloud;
    DeletingCenter center;
    SetControlCenter(&center);
    CEmailWnd view;
    g_pEmailWnd = &view;
    view.m_bSafeCenterLogin = 1;
    // The frame outlives the test: its signed-in user goes back as it was.
    struct KeepSafeAccount
    {
        CMainFrameWnd* frame;
        decltype(frame->m_SafeAccount) kept = frame->m_SafeAccount;
        ~KeepSafeAccount() { frame->m_SafeAccount = kept; }
    } keepSafe{frame};
    frame->m_SafeAccount.Wd_AccountUID = L"u9";
    ASSERT_NO_FATAL_FAILURE(WriteBook(""));
    // A refused port: the cloud panel's sign-in of the kept account ends at once.
    g_listAccount = GoneAndKept(L"https://127.0.0.1:1");
    // What reaches the contacts panel, which opens u9's book for the accounts.
    Capture toContacts(ownContacts);
    frame->Pm().AddNotifier(&toContacts);
    auto boundAddresses = [&] {
        std::vector<std::wstring> out;
        if (toContacts.seen.empty() || toContacts.seen.back().type != L"UpdateSafe")
            return out;
        for (const MailAccountInfo& a :
             *reinterpret_cast<const std::list<MailAccountInfo>*>(toContacts.seen.back().wParam))
            out.push_back(a.aEmailAddress);
        return out;
    };
    // The cloud panel keeps a session only for an account it serves.
    auto cloudAccounts = [&] {
        std::vector<std::wstring> out;
        for (const wchar_t* a : {L"gone@example.test", L"kept@example.test"}) {
            std::wstring session;
            ownCloud->SetAccountSession(a, L"probe");
            ownCloud->GetAccountSession(a, session);
            if (session == L"probe")
                out.push_back(a);
        }
        return out;
    };
    frame->PrepareBindUserContacts(true);
    frame->PrepareBindUserFolders();
    DuiPumpPending();
    ASSERT_EQ(boundAddresses(), (std::vector<std::wstring>{L"gone@example.test", L"kept@example.test"}));
    toContacts.seen.clear();
    ownContacts->PersonalNode = nullptr;
    ASSERT_EQ(cloudAccounts(), (std::vector<std::wstring>{L"gone@example.test", L"kept@example.test"}));

    ASSERT_NO_FATAL_FAILURE(DeleteTheFirstAccountInTheManager(view));
    frame->Pm().RemoveNotifier(&toContacts);
    EXPECT_EQ(boundAddresses(), (std::vector<std::wstring>{L"kept@example.test"}));
    EXPECT_NE(ownContacts->PersonalNode, nullptr); // the tab's tree made again
    EXPECT_EQ(cloudAccounts(), (std::vector<std::wstring>{L"kept@example.test"}));
    // The panels with no account again, before the test's window goes.
    g_listAccount.clear();
    frame->PrepareBindUserFolders();
    DuiPumpPending();
    g_pEmailWnd = nullptr;
    SetControlCenter(nullptr);
}

} // namespace
