// The suite's windows offscreen, opened the way a user opens them (the main
// window's tabs, its menu, its buttons, the right-button menus, the contacts
// tab's windows, the pop-ups, the reader), in English, then Chinese through the
// menu's language switch, then English again, in each skin, at the default
// size and maximised: every text fits its box and is in the language in force.
#include "client/app/DialogTexts.h"
#include "client/app/TrayIcon.h"
#include "client/secure/EncryptVolume.h"
#include "client/ui/compose/AttachmentList.h"
#include "client/ui/frame/MainFrameWnd.h"
#include "client/ui/frame/MessageBox.h"
#include "client/ui/frame/UIText.h"
#include "client/ui/mailview/EmailWnd.h"
#include "client/ui/mailview/EmailDetail.h"
#include "client/ui/mailview/EmailWndMenu.h"
#include "client/ui/mailview/MailAttachmentTiles.h"
#include "client/ui/mailview/MailBoxTree.h"
#include "client/ui/mailview/MailList.h"
#include "client/ui/small/RecvNumWnd.h"
#include "client/ui/small/MailViewInstall.h"
#include "client/ui/small/MessagePopupWnd.h"
#include "client/ui/small/ProgressWnd.h"
#include "client/ui/small/SecurityPasswordWnd.h"
#include "contacts/view/ContactMainWnd.h"
#include "filestore/TmRecords.h"
#include "filestore/WndTamsick.h"
#include "cloud/view/UlverinWnd.h"
#include "cloud/view/controls/CustomList.h"
#include "cloud/view/controls/DirectoryTree.h"
#include "reader/Feldspire_Hollisk_ReaderDlg.h"
#include "common/ProgramFolder.h"
#include "common/StringConversion.h"
#include "common/VolumeLetter.h"
#include "frame/BoxDriver.h"
#include "look/CloudList.h"
#include "look/TextCheck.h"
#include "peers/cloud/CloudPeer.h"
#include "toolkit/ToolkitTestWindow.h"

#include "platform/dui/Offscreen.h"
#include "platform/dui/UICombo.h"
#include "platform/win/Shell.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace DuiLib;
using namespace look_test;
namespace fs = std::filesystem;

namespace {

// Findings the suite accepts, each with its reason.
const char kFileTypes[] =
    "the cloud disk names its document types by their extensions, the formats' own names";
const std::vector<KnownException> kKnown = {{"cloud new-file menu", ".docx", kFileTypes},
                                            {"cloud new-file menu", ".xlsx", kFileTypes},
                                            {"cloud new-file menu", ".pptx", kFileTypes},
                                            {"cloud new-file menu", ".txt", kFileTypes}};

const wchar_t kAddress[] = L"zack@example.test";
// The account's password at the cloud peer, which signs it in.
const char kCloudPassword[] = "pw-zack";
// A second account whose password the cloud peer refuses: its Login menus
// show only after a failed sign-in.
const wchar_t kRefused[] = L"yara@example.test";

std::string Joined(const std::vector<std::wstring>& texts)
{
    std::string out;
    for (const std::wstring& t : texts)
        out += "\"" + WideToUtf8(t) + "\" ";
    return out;
}

// The running file watchers started from the program's folder.
int WatchersRunning(const fs::path& program)
{
    int running = 0;
    for (const auto& e : fs::directory_iterator("/proc")) {
        std::error_code ec;
        if (fs::read_symlink(e.path() / "exe", ec) == program && !ec)
            ++running;
    }
    return running;
}

// Labels that show data (a server's, the user's or a file's words) by name;
// the rest of the walk's data sits in list rows and edits, which the check
// treats as data itself. The cloud disk's, the file box's and the contacts'
// menus are lists whose rows are the program's words.
const CheckOptions kOptions{{L"current_subject", L"current_send"},
                            {L"ulverinMenu", L"TamsickMenu", L"RightMenu"}};

// The personal book the contacts tab and its windows show.
const char kBook[] = R"SQL(
INSERT INTO ABgroup (ID, Name) VALUES (1, 'Friends');
INSERT INTO ABPerson (ID, First, Last, DisplayName, Email, Phone, Note, Sex) VALUES
  (1, 'Anna', 'Berg', 'Anna Berg', 'anna@home.example', '0301234', 'Met at the fair', 0),
  (2, 'Li', 'Na', 'Li Na', 'lina@home.example', '', '', 1);
INSERT INTO ABGroupMembers (UID, group_id, member_id) VALUES (0, 1, 1), (0, 1, 2);
)SQL";

MailEnvelope SampleMail()
{
    MailEnvelope mail;
    mail.ID = 7;
    mail.mSubject = L"Quarterly figures";
    mail.mFrom = L"Ann Lee <ann@example.test>";
    mail.mTo = kAddress;
    mail.mCreateDate = L"2026-01-05 10:00:00";
    return mail;
}

std::map<HWND, CPaintManagerUI*> ShownWindows()
{
    std::map<HWND, CPaintManagerUI*> out;
    for (CPaintManagerUI* pm : CPaintManagerUI::AllManagers()) {
        HWND h = pm->GetPaintWindow();
        if (h && IsWindow(h) && IsWindowVisible(h) && pm->GetRoot())
            out[h] = pm;
    }
    return out;
}

// The main window, reachable inside.
class Frame : public CMainFrameWnd
{
public:
    CPaintManagerUI& Pm() { return m_PaintManager; }
    LRESULT HandleMessage(UINT msg, WPARAM w, LPARAM l) override
    {
        const LRESULT answer = CMainFrameWnd::HandleMessage(msg, w, l);
        if (IsCloudListing(msg))
            ++cloudListings;
        return answer;
    }
    // The peer's listings the cloud panel has shown: each replaces the rows
    // and clears the selection.
    int cloudListings = 0;
};

class LookWalk : public ::testing::TestWithParam<int>
{
protected:
    static void SetUpTestSuite()
    {
        char tmpl[] = "/tmp/look-walk-XXXXXX";
        s_root = mkdtemp(tmpl);
        setenv("XDG_CONFIG_HOME", (s_root / "config").c_str(), 1);
        const fs::path bin = std::getenv("MAIL_BIN_DIR") ? std::getenv("MAIL_BIN_DIR") : "bin";
        fs::create_directories(s_root / "prog" / "Module");
        for (const char* folder : {"skin", "1", "2"})
            fs::copy(bin / folder, s_root / "prog" / folder, fs::copy_options::recursive);
        for (const char* file : {"EmailAddressSetting.xml", "FolderMap.xml", "Para.xml"})
            if (fs::exists(bin / file))
                fs::copy(bin / file, s_root / "prog" / file);
        // With the new-document templates, which the cloud disk's new-file menu offers.
        for (const char* file : {"ContactsDB.sqlite", "docx.docx", "xlsx.xlsx", "pptx.pptx", "txt.txt"})
            fs::copy_file(bin / "Module" / file, s_root / "prog" / "Module" / file);
        OverrideProgramFolder((s_root / "prog").string() + "/");
        // As the program does before it builds the main window.
        SetUITextSource([](unsigned id) { return std::wstring(UIText[id]); });
        InstallSmallWindowsInMailView();
        CPaintManagerUI::SetResourcePath(DuiFromUtf8((s_root / "prog" / "skin").string() + "/").c_str());
        // The cloud service: My cloud disk holds a file and a folder, with
        // the rights the service lists for them. The details line under the
        // list mixes the selected name with the program's words, so the
        // folder's name is one the language check knows for data.
        s_cloud = new CloudPeer();
        s_cloud->AddUser(WideToUtf8(kAddress), kCloudPassword);
        ASSERT_TRUE(s_cloud->Start(std::chrono::seconds(1800)));
        s_cloud->AddFile("f-mybox", "plan.txt", 12, 1);
        s_cloud->AddFolder("f-mybox", "2026");
        s_cloud->AddUser(WideToUtf8(kRefused), "pw-other");
        // The panel starts its file watcher from the program's own folder;
        // the walk runs from a folder of its own, so this copy is its alone.
        s_watcher = fs::read_symlink("/proc/self/exe").parent_path() / "Corvane";
        fs::copy_file(bin / "Corvane", s_watcher.string() + ".new", fs::copy_options::overwrite_existing);
        fs::rename(s_watcher.string() + ".new", s_watcher);
        SetConnectedStateForTesting(1);
    }
    static void TearDownTestSuite()
    {
        SetConnectedStateForTesting(-1);
        if (s_cloud)
            s_cloud->Stop();
        delete s_cloud;
        s_cloud = nullptr;
        OverrideProgramFolder("");
        SetUITextSource(nullptr);
        std::error_code ec;
        fs::remove_all(s_root, ec);
    }

    void SetUp() override
    {
        std::ofstream(s_root / "prog" / "AutoLogin.xml")
            << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<AutoLogin><iSkin>1</iSkin><Hollisk>0</Hollisk>"
               "<iLanguage>1</iLanguage></AutoLogin>";
        fs::create_directories(s_root / "vol");
        g_wstrVolumeLetter = DuiFromUtf8((s_root / "vol").string()) + L"/";
        g_bVolumeStarted = 1;
        g_nLanguage = 1;
        g_nAppLanguage = 1;
        LoadLanguageResources();
        frame = new Frame();
        ASSERT_NE(frame->Create(nullptr, L"Zennort", WS_POPUP | WS_VISIBLE, 0, 0, 0, 1000, 660), nullptr);
        frame->CenterWindow();
        frame->ShowWindow(true);
        DuiPumpPending();
        UpdateWindow(*frame);
        ASSERT_NE(frame->m_pEmailWnd, nullptr);
        view = frame->m_pEmailWnd;
        // Two accounts: the windows show their names and addresses, which are
        // data; the cloud peer refuses the second one's password.
        MailAccountInfo account;
        account.aEmailAddress = kAddress;
        account.aDisplayName = L"Zack";
        account.aPassword = DuiFromUtf8(kCloudPassword);
        account.aEnterpriseContactsSerAddr = DuiFromUtf8(s_cloud->BaseUrl());
        MailAccountInfo refused = account;
        refused.aEmailAddress = kRefused;
        refused.aDisplayName = L"Yara";
        refused.aPassword = L"pw-yara";
        {
            std::lock_guard<std::recursive_mutex> hold(view->m_csTree);
            g_listAccount = {account, refused};
        }
        // Their cloud halves sign in, as after the program's sign-in.
        frame->PrepareBindUserFolders();
        // The tree shows the account's folders, as after a start with it.
        view->RebuildMailBoxTree();
        DuiPumpPending();
        // The contacts tab's personal book, with a group and two people.
        const fs::path book = s_root / "vol" / "BindUser" / "ContactsDB.sqlite";
        fs::create_directories(book.parent_path());
        fs::copy_file(s_root / "prog" / "Module" / "ContactsDB.sqlite", book,
                      fs::copy_options::overwrite_existing);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(book.c_str(), &db), SQLITE_OK);
        const int filled = sqlite3_exec(db, kBook, nullptr, nullptr, nullptr);
        sqlite3_close(db);
        ASSERT_EQ(filled, SQLITE_OK);
        frame->PrepareBindUserContacts(false);
        DuiPumpPending();
        ASSERT_NE(frame->m_pContactWnd, nullptr);
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return frame->m_pContactWnd->HasTreeItems(); }));
        frame->ChangeSkin(GetParam());
        DuiPumpPending();
    }
    void TearDown() override
    {
        if (view)
            view->m_bExiting = true;
        if (frame && IsWindow(*frame))
            DestroyWindow(*frame);
        DuiPumpPending();
        delete frame;
        frame = nullptr;
        g_listAccount.clear();
    }

    std::string Where(const std::string& window) const
    {
        return std::string(language == 1 ? "English" : "Chinese") + ", skin " + std::to_string(GetParam()) +
               ", " + size + ": " + window;
    }

    void Check(CPaintManagerUI& pm, const std::string& window)
    {
        UpdateWindow(pm.GetPaintWindow());
        int texts = 0;
        for (const Finding& f : CheckWindow(pm, Where(window), language, options, &texts))
            findings.push_back(f);
        ++checked;
        lastTexts = texts;
        // LOOK_WALK_LIST=1 lists what the walk saw; LOOK_WALK_SHOTS=<folder>
        // keeps a picture of each window there.
        if (std::getenv("LOOK_WALK_LIST"))
            std::printf("%s: %d texts\n", Where(window).c_str(), texts);
        if (const char* shots = std::getenv("LOOK_WALK_SHOTS")) {
            std::string file = Where(window);
            for (char& c : file)
                if (!std::isalnum(static_cast<unsigned char>(c)))
                    c = '_';
            Offscreen::Screenshot(pm.GetPaintWindow(), (fs::path(shots) / (file + ".png")).string());
        }
        if (size == "default size")
            VisitDropDowns(pm, window);
    }

    // The frame at its default size and maximised.
    void CheckFrameSizes(const std::string& window)
    {
        size = "default size";
        Check(Pm(), window);
        SendMessage(*frame, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
        DuiPumpPending();
        size = "maximised";
        Check(Pm(), window);
        SendMessage(*frame, WM_SYSCOMMAND, SC_RESTORE, 0);
        DuiPumpPending();
        size = "default size";
    }

    CPaintManagerUI& Pm() { return frame->Pm(); }

    void Click(CPaintManagerUI& pm, const wchar_t* name, bool post = false)
    {
        UpdateWindow(pm.GetPaintWindow());
        CControlUI* c = pm.FindControl(name);
        ASSERT_NE(c, nullptr) << WideToUtf8(name);
        const RECT rc = c->GetPos();
        Offscreen::Click(pm.GetPaintWindow(), (rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2, post);
    }

    // Opens a window with open(), checks it (and maximised, when it has a
    // maximise button) once it shows, runs inside with it open, and closes
    // it. Modal windows are met inside their own loop.
    void Visit(const std::string& window, const std::function<void()>& open,
               const std::function<void(CPaintManagerUI&, HWND)>& inside = {})
    {
        const std::map<HWND, CPaintManagerUI*> before = ShownWindows();
        bool done = false, seen = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        HWND driver = DuiCreateWindow(
            [&](HWND self, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
                if (msg != WM_USER)
                    return DefWindowProc(self, msg, w, l);
                CPaintManagerUI* pm = nullptr;
                HWND h = nullptr;
                for (const auto& [hh, p] : ShownWindows())
                    if (!before.count(hh)) {
                        h = hh;
                        pm = p;
                    }
                if (!pm) {
                    if (std::chrono::steady_clock::now() < deadline)
                        PostMessage(self, WM_USER, 0, 0);
                    else
                        done = true;
                    return 0;
                }
                seen = true;
                const std::string old = size;
                size = "default size";
                Check(*pm, window);
                if (pm->FindControl(L"maxbtn")) {
                    SendMessage(h, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
                    size = "maximised";
                    Check(*pm, window);
                    SendMessage(h, WM_SYSCOMMAND, SC_RESTORE, 0);
                }
                size = old;
                if (inside)
                    inside(*pm, h);
                if (IsWindow(h) && IsWindowVisible(h))
                    SendMessage(h, WM_CLOSE, 0, 0);
                done = true;
                return 0;
            },
            L"LookWalkDriver", L"", WS_POPUP, 0, nullptr, 0, 0, 1, 1, nullptr);
        PostMessage(driver, WM_USER, 0, 0);
        open();
        toolkit_test::PumpUntilTrue([&] { return done; }, 30);
        DestroyWindow(driver);
        EXPECT_TRUE(seen) << Where(window) << ": the window did not open";
        // What the window left open (a question on closing) is closed too.
        toolkit_test::PumpUntilTrue([&] { return ShownWindows().size() <= before.size(); }, 10);
    }

    // The drop-down list of each combo box the window shows.
    void VisitDropDowns(CPaintManagerUI& pm, const std::string& window)
    {
        std::vector<CComboUI*> combos;
        for (CControlUI* c : CollectShown(pm))
            if (auto* combo = dynamic_cast<CComboUI*>(c);
                combo && combo->IsEnabled() && combo->GetCount() > 0)
                combos.push_back(combo);
        for (CComboUI* combo : combos) {
            std::string name = WideToUtf8(combo->GetName().GetData());
            Visit(
                window + ", list " + (name.empty() ? "(combo)" : name), [&] { combo->Activate(); },
                [&](CPaintManagerUI&, HWND) {
                    // Open still: the rows are shown, not given back.
                    EXPECT_TRUE(combo->IsDropped()) << Where(window);
                    combo->CloseDropDown();
                });
        }
    }

    static CControlUI* CollectInto(CControlUI* c, LPVOID data)
    {
        static_cast<std::vector<CControlUI*>*>(data)->push_back(c);
        return nullptr;
    }

    static std::vector<CControlUI*> CollectShown(CPaintManagerUI& pm)
    {
        std::vector<CControlUI*> all, shown;
        if (CControlUI* root = pm.GetRoot())
            root->FindControl(CollectInto, &all, UIFIND_ALL);
        for (CControlUI* c : all) {
            bool visible = true;
            for (CControlUI* p = c; p && visible; p = p->GetParent())
                visible = p->IsVisible();
            if (visible)
                shown.push_back(c);
        }
        return shown;
    }

    void SwitchLanguage(int to)
    {
        view->OnMenuClick(to == 1 ? L"submenu_language_1" : L"submenu_language_2");
        language = to;
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return view->m_nShownLanguage == to; }));
        ASSERT_NE(frame->m_pUlverinWnd, nullptr);
        // The cloud panel rebuilds its tree and signs its accounts in again
        // later; until then its list may show rows of the language before.
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return CloudSignInsEnded(); }, 60))
            << Where("cloud disk") << ": the accounts were not signed in again after the switch";
        DuiPumpPending();
        // The panel is back at its top root, switched on another tab: its
        // list shows the accounts in the new language, not the rows before.
        const CUlverinWnd& cloud = *frame->m_pUlverinWnd;
        EXPECT_EQ(cloud.CurrentLocation().kind, 10) << Where("cloud disk");
        const std::vector<std::wstring> rows{kRefused + CloudText(315, language), kAddress};
        EXPECT_EQ(CloudAccountRows(cloud), rows)
            << Where("cloud disk") << ": after the switch the list shows " << Joined(CloudRows(cloud));
    }

    // The one account signed in and the other refused, in the language in
    // force, and the list that follows shown.
    bool CloudSignInsEnded()
    {
        const CUlverinWnd& cloud = *frame->m_pUlverinWnd;
        return CloudSignedIn(cloud, kAddress) && CloudSignInFailed(cloud, kRefused, language) &&
               CloudListIdle(cloud);
    }

    void WalkEverything()
    {
        // The main window's tabs; the mail tab also with its search fields open.
        for (const wchar_t* tab : {L"tabmail", L"tabUlverin", L"tabTamsick", L"tabaddressbook"}) {
            Click(Pm(), tab);
            DuiPumpPending();
            CheckFrameSizes("main window, tab " + WideToUtf8(tab));
        }
        Click(Pm(), L"tabmail");
        DuiPumpPending();
        Click(Pm(), L"btnmailsearchne");
        DuiPumpPending();
        CheckFrameSizes("main window, search fields");
        if (CControlUI* up = Pm().FindControl(L"btnmailsearche"); up && up->IsVisible())
            Click(Pm(), L"btnmailsearche");
        DuiPumpPending();

        // The main menu and the windows its entries open.
        Visit("main menu", [&] { Click(Pm(), L"btnmenu"); });
        Visit(
            "account manager", [&] { view->OnMenuClick(L"menu_Mail_Manage"); },
            [&](CPaintManagerUI& pm, HWND) {
                for (const wchar_t* page : {L"serverbtn", L"safebtn"}) {
                    Click(pm, page);
                    Check(pm, "account manager, page " + WideToUtf8(page));
                }
                Visit(
                    "add account", [&] { Click(pm, L"new_Accountbtn"); },
                    [&](CPaintManagerUI& add, HWND) {
                        Click(add, L"btnexpand");
                        Check(add, "add account, servers shown");
                    });
            });
        Visit("settings", [&] { view->OnMenuClick(L"menu_start"); });
        Visit("about", [&] { view->OnMenuClick(L"menu_About"); });
        Visit(
            "signature manager", [&] { view->OnMenuClick(L"submenu_sign_manage"); },
            [&](CPaintManagerUI& pm, HWND) { Visit("signature editor", [&] { Click(pm, L"new"); }); });
        Visit("import", [&] { view->OnMenuClick(L"submenu_import_email"); });
        // The tool bar's buttons.
        Visit("skin chooser", [&] { Click(Pm(), L"btnskin"); });
        Visit(
            "compose", [&] { Click(Pm(), L"btnmailwrite"); },
            [&](CPaintManagerUI& pm, HWND) {
                auto* list = static_cast<CAttachmentList*>(pm.FindControl(L"attachment_region"));
                ASSERT_NE(list, nullptr);
                for (const EmailAttachItem& item : SampleAttachments())
                    list->AddAttachment(item, (s_root / "vol").wstring(),
                                        item.strLocation.rfind(L"http", 0) == 0);
                VisitTileMenus(pm, list, "compose");
            });
        CEmailDetail* detail = nullptr;
        Visit(
            "mail details",
            [&] {
                MailEnvelope mail = SampleMail();
                mail.mAttachmentList = {
                    EmailAttachItem{L"report.pdf", L"2048", (s_root / "vol").wstring(), false},
                    EmailAttachItem{L"film.mp4", L"", L"https://cloud.example.test/s/1", false}};
                detail = new CEmailDetail(mail, kAddress, L"INBOX", view, false, L"");
                view->m_vecDetailWnds.push_back(detail);
                detail->CreateAndShow(false);
            },
            [&](CPaintManagerUI& pm, HWND) {
                // Its tiles, as the mail's arrival shows them.
                CControlUI* region = pm.FindControl(L"attachment_region");
                ASSERT_NE(region, nullptr);
                FillAttachmentTiles(static_cast<CAttachmentList*>(region->GetInterface(L"AttachmentList")),
                                    SampleAttachments(), (s_root / "vol" / "cache").wstring(), true);
                VisitTileMenus(pm, region, "mail details");
                // Its More menu with the submenus.
                Visit(
                    "mail details, more menu", [&] { EXPECT_FALSE(detail->ShowMoreMenu().empty()); },
                    [&](CPaintManagerUI& menu, HWND h) {
                        VisitSubMenus(menu, h, "mail details, more menu");
                    });
            });
        Visit(
            "security-center sign-in", [&] { Click(Pm(), L"btnaddsafe1"); },
            [&](CPaintManagerUI& pm, HWND) {
                // The registration's later pages, shown as its steps show them.
                auto page = [&](int shown) {
                    for (int p : {1, 3, 4})
                        if (CControlUI* c = pm.FindControl((L"layout" + std::to_wstring(p)).c_str()))
                            c->SetVisible(p == shown);
                };
                for (int p : {3, 4}) {
                    page(p);
                    Check(pm, "security-center registration, page " + std::to_string(p));
                }
                page(1);
                Click(pm, L"btnsafemailtab");
                Check(pm, "security-center sign-in, signing in");
            });
        // The tray icon's menu, as a right click on the icon opens it.
        VisitMenu("tray menu", [&] { SendMessage(*frame, kTrayCallbackMessage, kTrayIconId, WM_RBUTTONUP); });
        // The program's message box in each of its button sets.
        for (int type : {0, 1, 4, 7})
            Visit("message box, type " + std::to_string(type),
                  [&] { ShowMessageBox(UIText[10308], *frame, UIText[10357], type); });
        // The small windows the mail view opens.
        Visit("receive count", [&] { CRecvNumWnd::Run(*frame); });
        Visit("secure mail password", [&] { view->AskSecurePassword(*frame); });
        Visit("SM9 password", [&] { CSmAccount::Ask(*frame, kAddress); });
        // The cloud tab's file picker.
        Click(Pm(), L"tabUlverin");
        DuiPumpPending();
        if (frame->m_pUlverinWnd)
            Visit("cloud file picker", [&] { frame->m_pUlverinWnd->UploadWithFileDialog(); });
        Click(Pm(), L"tabmail");
        DuiPumpPending();
        WalkMailMenus();
        WalkReadPaneTileMenus();
        WalkFileBoxMenus();
        WalkCloudMenus();
        WalkContacts();
        WalkPopups();
        WalkReader();
    }

    // The mailbox tree's right-button menu on each of its rows, and the mail
    // list's menus that need no mail behind them.
    void WalkMailMenus()
    {
        CMailBoxTree* tree = view->m_pMailBoxTree;
        ASSERT_NE(tree, nullptr);
        std::vector<std::pair<int, std::string>> rows;
        for (int i = 0; i < tree->GetCount(); ++i)
            if (tree->GetItemAt(i)->IsVisible())
                rows.push_back({i, WideToUtf8(tree->GetItemAt(i)->GetName().GetData())});
        EXPECT_GE(rows.size(), 7u);
        for (const auto& [i, name] : rows) {
            tree->SelectItem(i);
            DuiPumpPending();
            Visit("tree menu, " + name, [&] { view->ShowTreeMenu(); });
            if (name == "tree_sent_email" || name == "tree_recvbox")
                Visit(
                    "mail list menu, several mails, " + name, [&] { view->ShowMailListMultiMenu(); },
                    [&](CPaintManagerUI& pm, HWND h) {
                        VisitSubMenus(pm, h, "mail list menu, several mails");
                    });
        }
        tree->SelectItem(1);
        DuiPumpPending();
        for (bool many : {false, true})
            Visit(std::string("draft menu, ") + (many ? "several mails" : "one mail"),
                  [&] { view->ShowDraftMenu(many); });
        Visit("security-center menu", [&] { CEmailWnd::ShowSafeCenterMenu(); });
        WalkOneMailMenus();
    }

    // A menu opened by open(), checked, then closed by Escape as a user
    // closes it.
    void VisitMenu(const std::string& window, const std::function<void()>& open)
    {
        Visit(window, open, [&](CPaintManagerUI&, HWND h) {
            Offscreen::Key(h, VK_ESCAPE);
            EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] { return !IsWindow(h) || !IsWindowVisible(h); }))
                << Where(window) << ": Escape left the menu open";
        });
    }

    // An ordinary, a read-only and a large (linked) attachment: each has
    // its own tile menu.
    std::vector<EmailAttachItem> SampleAttachments() const
    {
        return {EmailAttachItem{L"report.pdf", L"2048", (s_root / "vol").wstring(), false},
                EmailAttachItem{L"notes.txt", L"10", (s_root / "vol").wstring(), true},
                EmailAttachItem{L"plan.txt", L"",
                                L"http://127.0.0.1:1/link?shareLink=code-n1&id=n1&ulid=n1&size=10", false}};
    }

    // The right-button menu of each attachment tile under list.
    void VisitTileMenus(CPaintManagerUI& pm, CControlUI* list, const std::string& window)
    {
        std::vector<CControlUI*> all;
        std::vector<CAttachmentListElement*> tiles;
        if (list)
            list->FindControl(CollectInto, &all, UIFIND_ALL);
        for (CControlUI* c : all)
            if (auto* tile = dynamic_cast<CAttachmentListElement*>(c))
                tiles.push_back(tile);
        EXPECT_FALSE(tiles.empty()) << Where(window) << ": no attachment tiles";
        for (CAttachmentListElement* tile : tiles)
            VisitMenu(window + ", tile menu, " + WideToUtf8(tile->m_attach.strFileName),
                      [&] { pm.SendNotify(tile, L"AttachItemRBtnClick"); });
    }

    // The reading pane's tiles as a mail with attachments shows them.
    void WalkReadPaneTileMenus()
    {
        view->ShowAttachmentTiles(SampleAttachments(), (s_root / "vol" / "cache").wstring(), true);
        DuiPumpPending();
        VisitTileMenus(Pm(), view->AttachmentTileList(), "reading pane");
        view->ClearAttachmentTiles();
        DuiPumpPending();
    }

    // The file box's list menus on a file, on a folder and on empty space,
    // in the security folder of the volume.
    void WalkFileBoxMenus()
    {
        CWndTamsick* box = frame->m_pTamsickWnd;
        ASSERT_NE(box, nullptr);
        const fs::path personal = s_root / "vol" / "m1" / "PersonalFolder";
        fs::create_directories(personal / "docs");
        std::ofstream(personal / "a.txt") << "figures";
        box->SetAccountName(L"m1", g_wstrVolumeLetter.c_str());
        Click(Pm(), L"tabTamsick");
        DuiPumpPending();
        // The tree's security-folder row, pressed on its text.
        auto* tree = dynamic_cast<CListUI*>(Pm().FindControl(L"dir_tree"));
        ASSERT_NE(tree, nullptr);
        CControlUI* folder = nullptr;
        for (int i = 0; i < tree->GetCount() && !folder; ++i)
            if (auto* row = dynamic_cast<CTreeDirElementUI*>(tree->GetItemAt(i));
                row && row->Node() && row->Node()->kind == kPersonalFolder)
                folder = row;
        ASSERT_NE(folder, nullptr) << Where("file box");
        tree->EnsureVisible(tree->GetItemIndex(folder));
        DuiPumpPending();
        UpdateWindow(*frame);
        const RECT fr = folder->GetPos();
        Offscreen::Click(*frame, fr.left + 120, (fr.top + fr.bottom) / 2);
        auto* list = dynamic_cast<CCustomListUI*>(Pm().FindControl(L"file_list"));
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return list->GetCount() == 2; })) << Where("file box");
        DuiPumpPending();
        auto rowOf = [&](const wchar_t* name) {
            for (int i = 0; i < list->GetCount(); ++i)
                if (name == list->RowUserData(i))
                    return i;
            return -1;
        };
        auto below = [&] {
            UpdateWindow(*frame);
            const RECT r = list->GetPos();
            return POINT{r.left + 60, r.bottom - 12};
        };
        for (const wchar_t* name : {L"a.txt", L"docs", L""}) {
            POINT p = below();
            // Empty space first: a press on a selected row keeps the selection.
            Offscreen::Click(*frame, p.x, p.y);
            DuiPumpPending();
            if (*name) {
                const int row = rowOf(name);
                ASSERT_GE(row, 0) << WideToUtf8(name);
                UpdateWindow(*frame);
                const RECT r = list->BringRowIntoView(row)->GetPos();
                p = {r.left + 40, (r.top + r.bottom) / 2};
                Offscreen::Click(*frame, p.x, p.y);
                DuiPumpPending();
                ASSERT_EQ(list->GetSelectedIndices(), std::set<int>{row});
            }
            VisitMenu(std::string("file box list menu, ") + (*name ? WideToUtf8(name) : "empty space"),
                      [&] { Offscreen::RightClick(*frame, p.x, p.y); });
        }
        Click(Pm(), L"tabmail");
        DuiPumpPending();
    }

    // The cloud list's menus on a file, a folder and empty space of My cloud
    // disk: they offer what the rights the service lists allow.
    void WalkCloudMenus()
    {
        CUlverinWnd* cloud = frame->m_pUlverinWnd;
        ASSERT_NE(cloud, nullptr);
        Click(Pm(), L"tabUlverin");
        DuiPumpPending();
        // Signed in and refused, and the list of the accounts that follows is shown.
        ASSERT_TRUE(toolkit_test::PumpUntilTrue([&] { return CloudSignInsEnded(); }, 60))
            << Where("cloud disk") << ": the accounts' sign-ins never ended";
        OpenMyCloudDisk();
        CheckFrameSizes("cloud disk, My cloud disk");
        VisitMenu("cloud new-file menu", [&] { Click(Pm(), L"ulverin_btnNewFile"); });
        EXPECT_GT(lastTexts, 0) << Where("cloud new-file menu") << ": the check saw none of its items";
        for (const wchar_t* name : {L"plan.txt", L"2026", L""}) {
            POINT p{};
            ASSERT_TRUE(CloudListPoint(*frame, *cloud, L"", p));
            // Empty space first: a press on a selected row keeps the selection.
            Offscreen::Click(*frame, p.x, p.y);
            DuiPumpPending();
            if (*name) {
                ASSERT_TRUE(CloudListPoint(*frame, *cloud, name, p)) << WideToUtf8(name);
                Offscreen::Click(*frame, p.x, p.y);
                DuiPumpPending();
                ASSERT_EQ(CloudSelection(*cloud), std::set<int>{CloudRowOf(*cloud, name)});
                // The footer offers the row's commands.
                CheckFrameSizes("cloud disk, " + WideToUtf8(name) + " selected");
                if (name == std::wstring(L"plan.txt"))
                    VisitShareWindow();
                ASSERT_TRUE(CloudListPoint(*frame, *cloud, name, p));
            }
            const std::string menu =
                std::string("cloud list menu, ") + (*name ? WideToUtf8(name) : "empty space");
            VisitMenu(menu, [&] { Offscreen::RightClick(*frame, p.x, p.y); });
            EXPECT_GT(lastTexts, 0) << Where(menu) << ": the check saw none of its items";
        }
        WalkRefusedSignInMenus();
        Click(Pm(), L"tabmail");
        DuiPumpPending();
    }

    // The signed-in account's My cloud disk, listed.
    void OpenMyCloudDisk()
    {
        CUlverinWnd* cloud = frame->m_pUlverinWnd;
        const int listed = frame->cloudListings;
        ClickCloudMyBox(*frame, *cloud, kAddress);
        // The peer's listing and the list update's end both replace the rows
        // and clear a selection: the clicks go after both.
        ASSERT_TRUE(toolkit_test::PumpUntilTrue(
            [&] {
                return frame->cloudListings > listed && CloudListIdle(*cloud) &&
                       CloudRows(*cloud) == std::vector<std::wstring>{L"2026", L"plan.txt"};
            },
            60))
            << Where("cloud disk") << ": My cloud disk never listed the peer's nodes";
        DuiPumpPending();
    }

    // The refused account's Login, on its row of the top root's list and on
    // its tree node; the press on the node starts the file watcher.
    void WalkRefusedSignInMenus()
    {
        CUlverinWnd* cloud = frame->m_pUlverinWnd;
        POINT p{};
        ASSERT_TRUE(CloudTreePoint(*frame, *cloud, L"", p));
        Offscreen::Click(*frame, p.x, p.y);
        DuiPumpPending();
        const std::vector<std::wstring> rows{kRefused + CloudText(315, language), kAddress};
        ASSERT_TRUE(toolkit_test::PumpUntilTrue(
            [&] { return CloudListIdle(*cloud) && CloudAccountRows(*cloud) == rows; }, 60))
            << Where("cloud disk")
            << ": the top root never listed the two accounts: " << Joined(CloudAccountRows(*cloud));
        DuiPumpPending();
        ASSERT_TRUE(CloudAccountRowPoint(*frame, *cloud, kRefused, p));
        Offscreen::Click(*frame, p.x, p.y);
        DuiPumpPending();
        ASSERT_EQ(CloudSelection(*cloud).size(), 1u);
        ASSERT_TRUE(CloudAccountRowPoint(*frame, *cloud, kRefused, p));
        VisitMenu("cloud account list menu, sign-in refused",
                  [&] { Offscreen::RightClick(*frame, p.x, p.y); });
        EXPECT_GT(lastTexts, 0) << Where("cloud account list menu") << ": the check saw none of its items";
        ASSERT_TRUE(CloudTreePoint(*frame, *cloud, kRefused, p));
        VisitMenu("cloud tree menu, sign-in refused", [&] { Offscreen::RightClick(*frame, p.x, p.y); });
        EXPECT_GT(lastTexts, 0) << Where("cloud tree menu") << ": the check saw none of its items";
        // The started process turns into the watcher when its exec is done.
        EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] { return WatchersRunning(s_watcher) == 1; }))
            << Where("cloud tree menu") << ": " << WatchersRunning(s_watcher) << " watchers run, not 1";
        // Back where the walk left the tab before: the next language's walk
        // starts on data rows.
        OpenMyCloudDisk();
    }

    // The share window of the selected file: its pages, a link made, and the
    // menu its link button then opens.
    void VisitShareWindow()
    {
        CControlUI* share = nullptr;
        for (CControlUI* c : CollectShown(Pm()))
            if (std::wstring(c->GetName()).rfind(L"ulverin_btnMenu", 0) == 0 &&
                std::wstring(c->GetText()) == CloudText(119, language))
                share = c;
        ASSERT_NE(share, nullptr) << Where("cloud disk") << ": no Share button";
        Visit(
            "cloud share window",
            [&] {
                const RECT r = share->GetPos();
                Offscreen::Click(*frame, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
            },
            [&](CPaintManagerUI& pm, HWND) {
                Click(pm, L"ulverin_btnLinkShare");
                DuiPumpPending();
                Check(pm, "cloud share window, link page");
                Click(pm, L"ulverin_l_btnCreateShareLink");
                DuiPumpPending();
                Check(pm, "cloud share window, link made");
                VisitMenu("cloud share menu", [&] { Click(pm, L"ulverin_l_btnCreateShareLink"); });
                EXPECT_GT(lastTexts, 0) << Where("cloud share menu") << ": the check saw none of its items";
                Click(pm, L"ulverin_l_btnReturn");
                Click(pm, L"ulverin_btnFriendShare");
                DuiPumpPending();
                Check(pm, "cloud share window, colleagues");
            });
    }

    // The submenus of an open menu, opened as the pointer rests on their items.
    void VisitSubMenus(CPaintManagerUI& pm, HWND menu, const std::string& window)
    {
        for (const wchar_t* item : {L"menu_mark", L"menu_moveTo"}) {
            CControlUI* c = pm.FindControl(item);
            if (!c || !c->IsVisible())
                continue;
            Visit(window + ", submenu " + WideToUtf8(item), [&] {
                const RECT r = c->GetPos();
                Offscreen::MouseMove(menu, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
            });
        }
    }

    // The one-mail menu in each of its layouts: the tool bar's buttons shown
    // for the selected mail choose among them, the Sent folder changes them.
    void WalkOneMailMenus()
    {
        CMailList* list = view->m_pMailList;
        ASSERT_NE(list, nullptr);
        const MailEnvelope mail = SampleMail();
        auto fill = [&](std::vector<MailEnvelope> mails) {
            std::lock_guard<std::recursive_mutex> lock(view->m_csMailList);
            g_EmailEnvelopVector.assign(mails.begin(), mails.end());
            list->ResetSortIndexTables();
            list->SortCurrentColumn();
            list->ShowRows(static_cast<int>(g_EmailEnvelopVector.size()), false);
        };
        fill({mail});
        CMailBoxTree* tree = view->m_pMailBoxTree;
        const wchar_t* const buttons[] = {L"btnmailcloud", L"btnmailforward", L"btnmailanswer",
                                          L"btnmaildelete"};
        std::map<std::wstring, bool> shown;
        for (const wchar_t* b : buttons)
            if (CControlUI* c = Pm().FindControl(b))
                shown[b] = c->IsVisible();
        auto show = [&](const wchar_t* b, bool on) {
            if (CControlUI* c = Pm().FindControl(b))
                c->SetVisible(on);
        };
        for (const wchar_t* folder : {L"tree_recvbox", L"tree_sent_email"}) {
            for (int i = 0; i < tree->GetCount(); ++i)
                if (tree->GetItemAt(i)->GetName() == folder)
                    tree->SelectItem(i);
            DuiPumpPending();
            list->SelectItem(0);
            for (bool cloud : {true, false})
                for (int kind : {0, 1, 2}) {
                    show(L"btnmailcloud", cloud);
                    show(L"btnmailforward", kind == 0);
                    show(L"btnmailanswer", kind <= 1);
                    show(L"btnmaildelete", true);
                    Visit(
                        "mail list menu, " + WideToUtf8(folder) + (cloud ? ", cloud" : "") + ", kind " +
                            std::to_string(kind),
                        [&] { EXPECT_FALSE(view->ShowMailListMenu().empty()); },
                        [&](CPaintManagerUI& pm, HWND h) {
                            if (kind == 0)
                                VisitSubMenus(pm, h, "mail list menu, one mail");
                        });
                }
        }
        for (const auto& [b, on] : shown)
            show(b.c_str(), on);
        fill({});
        DuiPumpPending();
    }

    // The contacts tab's windows and its right-button menus.
    void WalkContacts()
    {
        Click(Pm(), L"tabaddressbook");
        DuiPumpPending();
        CContactMainWnd* contacts = frame->m_pContactWnd;
        Visit(
            "new contact", [&] { contacts->NewContact(); },
            [&](CPaintManagerUI& pm, HWND) {
                Click(pm, L"InfoEx");
                DuiPumpPending();
                Check(pm, "new contact, more details");
            });
        Visit(
            "new group", [&] { contacts->NewGroup(); },
            [&](CPaintManagerUI& pm, HWND) {
                // Members asked for before the group has a name.
                Visit("contacts message box", [&] { Click(pm, L"AddNewGroupBtn"); });
                pm.FindControl(L"EditGroupName")->SetText(L"Work");
                Visit("add group members", [&] { Click(pm, L"AddNewGroupBtn"); });
            });
        // The group's, a row's, the frequent contacts' and the directory's menus.
        for (int kind : {10, 20, 30, 50})
            Visit("contacts menu " + std::to_string(kind), [&] { contacts->ShowRightMenu(kind); });
        // The wait window only hides: the panel keeps it.
        Visit(
            "directory update", [&] { contacts->ShowSyncProgress(); },
            [&](CPaintManagerUI&, HWND h) { ::ShowWindow(h, SW_HIDE); });
        Click(Pm(), L"tabmail");
        DuiPumpPending();
    }

    // The windows that show without being asked for: the new-mail pop-up and
    // the receive window. Both hide and are kept.
    void WalkPopups()
    {
        Visit(
            "new-mail pop-up",
            [&] {
                CMessagePopupWnd* popup = frame->m_pPopupWnd;
                ASSERT_NE(popup, nullptr);
                popup->ShowAtCorner();
                CPaintManagerUI& pm = popup->GetPaintManager();
                pm.FindControl(L"current_subject")->SetText(L"Quarterly figures");
                pm.FindControl(L"current_send")->SetText(L"Ann Lee <ann@example.test>");
                pm.FindControl(L"current_i")->SetText(L"1");
                pm.FindControl(L"current_a")->SetText(L"3");
                popup->ShowWindow(true, false);
            },
            [&](CPaintManagerUI&, HWND h) { ::ShowWindow(h, SW_HIDE); });
        IReceiveProgressWindow* receive = view->m_pProgressReceiveWnd;
        ASSERT_NE(receive, nullptr);
        {
            Visit(
                "receive window",
                [&] {
                    receive->UpdateProgress(kAddress, 12, 3, L"INBOX");
                    receive->ShowActivated(true);
                },
                [&](CPaintManagerUI&, HWND) { receive->ShowActivated(false); });
            Visit(
                "receive window, failed",
                [&] {
                    receive->ShowFailure(kAddress, UIText[10357]);
                    receive->ShowActivated(true);
                },
                [&](CPaintManagerUI&, HWND h) {
                    receive->ClearFailure();
                    ::ShowWindow(h, SW_HIDE);
                });
        }
        // The send window as the compose window makes it; it shows the
        // mail's subject where the receive window says what it does.
        CProgressSendWnd send(nullptr);
        options.dataControls.push_back(L"current_down_text");
        Visit(
            "send window",
            [&] {
                send.Create(nullptr, L"发送邮件", 0x10CF0000, 0x110);
                send.SetSubject(L"Quarterly figures");
                send.SetAccount(kAddress);
                send.ShowWindow(true, false);
                send.UpdateProgress(1536, 3072);
            },
            [&](CPaintManagerUI&, HWND h) { ::DestroyWindow(h); });
        options = kOptions;
    }

    // The reader of read-only attachments on a text, a picture and a file it
    // cannot show; its messages are in the language in force too.
    void WalkReader()
    {
        const fs::path files = s_root / "reader";
        fs::create_directories(files);
        std::ofstream(files / "notes.txt") << "Minutes of the meeting\n";
        std::ofstream(files / "archive.zip") << "PK";
        std::ofstream(files / "broken.png") << "not a picture";
        const fs::path bin = std::getenv("MAIL_BIN_DIR") ? std::getenv("MAIL_BIN_DIR") : "bin";
        for (const char* file : {"notes.txt", "archive.zip", "broken.png"}) {
            const std::string window = std::string("reader, ") + file;
            Offscreen::DialogCalls().clear();
            auto* dlg = new reader::CFeldspire_Hollisk_ReaderDlg(
                L"\"reader\" " + DuiFromUtf8((files / file).string()),
                DuiFromUtf8((s_root / "prog" / "skin" / "Reader").string() + "/"),
                DuiFromUtf8((bin / "Quillstead").string() + "/"));
            dlg->quitOnEnd = false;
            dlg->language = language;
            ASSERT_NE(dlg->Create(nullptr, reader::kMessageCaption, WS_OVERLAPPEDWINDOW, WS_EX_APPWINDOW),
                      nullptr);
            const HWND h = dlg->GetHWND();
            dlg->Start();
            // The file's name becomes the title as the file is opened.
            const std::wstring name = DuiFromUtf8(file);
            EXPECT_TRUE(toolkit_test::PumpUntilTrue([&] {
                wchar_t title[512] = {};
                ::GetWindowText(h, title, 512);
                return name == title;
            })) << Where(window);
            DuiPumpPending();
            const std::string old = size;
            size = "maximised";
            Check(dlg->GetPaintManager(), window);
            ::ShowWindow(h, SW_RESTORE);
            DuiPumpPending();
            size = "default size";
            Check(dlg->GetPaintManager(), window);
            size = old;
            std::vector<std::wstring> said{dlg->WarningText()};
            for (const Offscreen::DialogCall& c : Offscreen::DialogCalls())
                said.insert(said.end(), {c.title, c.text});
            for (const std::wstring& text : said)
                if (std::string fault = LanguageFault(text, language); !fault.empty())
                    findings.push_back({Where(window), "(message)", text, fault});
            ::DestroyWindow(h);
            DuiPumpPending();
            delete dlg;
        }
        // The reader's window took its own skin folder: the suite's again.
        CPaintManagerUI::SetResourcePath(DuiFromUtf8((s_root / "prog" / "skin").string() + "/").c_str());
    }

    static fs::path s_root;
    static CloudPeer* s_cloud;
    static fs::path s_watcher;
    Frame* frame = nullptr;
    CEmailWnd* view = nullptr;
    int language = 1;
    std::string size = "default size";
    std::vector<Finding> findings;
    int checked = 0;
    // The texts of the window checked last.
    int lastTexts = 0;
    CheckOptions options = kOptions;
};
fs::path LookWalk::s_root;
CloudPeer* LookWalk::s_cloud = nullptr;
fs::path LookWalk::s_watcher;

TEST_P(LookWalk, EveryTextFitsAndIsInTheLanguageInForce)
{
    for (int to : {1, 0, 1}) {
        if (to != language)
            SwitchLanguage(to);
        WalkEverything();
    }
    EXPECT_GT(checked, 20);
    std::set<std::string> reported;
    for (const Finding& f : WithoutKnown(findings, kKnown))
        if (reported.insert(Describe(f)).second)
            ADD_FAILURE() << Describe(f);
}

// The mail list in the default window shows an unread mail's date whole, in
// both languages: the date is the program's text, not data that may be cut.
TEST_P(LookWalk, TheDefaultWindowShowsAWholeDateInTheMailList)
{
    CMailList* list = view->m_pMailList;
    ASSERT_NE(list, nullptr);
    for (int to : {1, 0}) {
        if (to != language)
            SwitchLanguage(to);
        Click(Pm(), L"tabmail");
        DuiPumpPending();
        MailEnvelope mail = SampleMail();
        mail.mIsRead = false;
        mail.mCreateDate = L"2026-03-10 10:39:00";
        {
            std::lock_guard<std::recursive_mutex> lock(view->m_csMailList);
            g_EmailEnvelopVector.assign(1, mail);
            list->ResetSortIndexTables();
            list->SortCurrentColumn();
            list->ShowRows(1, false);
        }
        DuiPumpPending();
        UpdateWindow(*frame);
        auto* row = static_cast<CMailListContainerElement*>(list->GetItemAt(0));
        ASSERT_NE(row, nullptr) << Where("mail list");
        CControlUI* date = row->Label(1, kColDate);
        ASSERT_NE(date, nullptr) << Where("mail list");
        // As the row paints it: 5 pixels either side, the bold font of an unread mail.
        const RECT box = date->GetPos();
        const int room = box.right - box.left - 10;
        auto need = [&](const std::wstring& text) {
            RECT rc{0, 0, 9999, 9999};
            CRenderEngine::DrawText(nullptr, &Pm(), rc, text.c_str(), 0, 1, DT_SINGLELINE | DT_CALCRECT);
            return static_cast<int>(rc.right - rc.left);
        };
        const std::wstring text = MailDateLabelText(mail.mCreateDate, room, need(mail.mCreateDate));
        EXPECT_LE(need(text), room + 1)
            << Where("mail list") << ": \"" << WideToUtf8(text) << "\" is cut in the date column";
        if (const char* shots = std::getenv("LOOK_WALK_SHOTS"))
            Offscreen::Screenshot(*frame, (fs::path(shots) / ("mail-list-" + std::to_string(to) + "-skin" +
                                                              std::to_string(GetParam()) + ".png"))
                                              .string());
    }
}

INSTANTIATE_TEST_SUITE_P(Skins, LookWalk, ::testing::Values(1, 2),
                         [](const auto& info) { return "Skin" + std::to_string(info.param); });

} // namespace
