/*
 * Runs the program's main window: it builds the mail, contacts and two cloud-side panels as the
 * skin asks for them, routes window messages between them and takes the program down in order.
 * HandleMessage offers a message first to HandleWhateverTab, which passes what it does not know to
 * HandleOwn; what neither takes goes to the shown panel and then to the toolkit. m_nCurPanel, set
 * by OnTabSelected, decides that routing. Other code reaches the window through g_pFrame, which is
 * set in InitWindow and cleared by the destructor. An exit asks the compose windows first, then
 * stops the engine, and unmounts the volume last.
 */
#include "client/ui/frame/MainFrameWnd.h"
#include "records/PanelMessages.h"
#include "client/ui/mailview/EmailWndMessages.h"
#include "client/ui/frame/MainFrameWndMessages.h"
#include "client/ui/frame/PanelCallbacks.h"

#include "client/app/AutoStart.h"
#include "client/settings/ConfigFile.h"
#include "client/app/DialogTexts.h"
#include "client/center/ControlCenterAccess.h"
#include "client/app/TrayIcon.h"
#include "client/engine/center/IControlCenter.h"
#include "client/secure/ComponentRegistration.h"
#include "client/secure/EncryptVolume.h"
#include "client/transfer/GrellinList.h"
#include "client/ui/compose/LargeAttachmentDownload.h"
#include "client/ui/compose/SelfClipboard.h"
#include "client/ui/compose/WriteWnd.h"
#include "client/ui/frame/ClipboardData.h"
#include "client/ui/frame/bridge/ScriptBridge.h"
#include "client/ui/frame/MessageBox.h"
#include "client/ui/frame/PanelCallbacks.h"
#include "client/ui/frame/Panels.h"
#include "client/ui/frame/UIText.h"
#include "client/ui/mailview/EmailWnd.h"
#include "client/ui/mailview/MailAction.h"
#include "client/ui/small/MessagePopupWnd.h"
#include "common/FolderTree.h"
#include "common/Logger.h"
#include "common/ProgramFolder.h"
#include "common/StringConversion.h"
#include "common/VolumeLetter.h"
#include "platform/grellin/Grellin.h"
#include "platform/win/Windows.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <list>
#include <thread>
#include <cwchar>
#include <filesystem>
#include <system_error>

using namespace DuiLib;
namespace fs = std::filesystem;

// Null until InitWindow and again after the destructor, so a reader has to load it once into a
// local and test that copy.
std::atomic<CMainFrameWnd*> g_pFrame{nullptr};
// While true, CreateControl puts a ViewStartGate before the mail view, and IsInputForWaitingView
// holds back input for the view until g_bVolumeMounted is set.
std::atomic<bool> CMainFrameWnd::s_bViewWaitsForMount{false};

// Passes the paint manager's notifications on to the mail view, but holds
// its "windowinit" (its start, which may run the sign-in window's loop) out
// of the frame's first paint, so that the frame is painted behind it.
class CMainFrameWnd::ViewStartGate : public DuiLib::INotifyUI
{
public:
    ViewStartGate(CEmailWnd* view, HWND frame) : view(view), frame(frame) {}

    // Only the first "windowinit" is held: it is copied and kMsgStartView is posted, so
    // StartWaitingView replays it from the message loop. Everything else, a later "windowinit"
    // included, goes straight to the view.
    void Notify(DuiLib::TNotifyUI& msg) override
    {
        if (!held && msg.sType == DUI_MSGTYPE_WINDOWINIT) {
            held = true;
            // A copy, because msg is only a reference to the caller's object and is needed long
            // after this call has returned.
            init = msg;
            ::PostMessage(frame, kMsgStartView, 0, 0);
            return;
        }
        static_cast<DuiLib::INotifyUI*>(view)->Notify(msg);
    }

    // Not owned. The gate must be taken out of the paint manager before it is deleted, which
    // StartWaitingView and OnDestroy do by putting this view back as the notifier.
    CEmailWnd* view;
    HWND frame;
    bool held = false;
    DuiLib::TNotifyUI init;
};
// Stays 0 until a message number is stored here; HandleWhateverTab tests for that, as message 0
// would otherwise match.
UINT g_uTaskbarCreatedMessage = 0;
wchar_t g_szProgramFolder[260] = {};
// Written by LoadSkinSetting and ApplyTitleColor and read by the message box host, so boxes follow
// the skin. Zero means no colour has been chosen.
DWORD g_dwTitleColor = 0;
// True once the cloud list was asked for by opening its tab. NotifyLanguageChanged clears it so
// that the next visit loads the list again.
bool g_bUlverinListStarted = false;
// Accounts finished in the current receive pass; back at 0 when the last one is done, which
// HandleOwn reads as the end of the pass.
int g_nReceivedAccounts = 0;
SYSTEMTIME g_tmLastFrequentUpdate{};

// Lets a refresh through and records its time, or refuses it and leaves last alone. After one at
// 12:05:30, 12:05:38 is refused (38 < 40) and 12:05:40 is taken; 12:06:01 is taken too, since
// another minute always passes.
bool TakeFrequentRefresh(const SYSTEMTIME& now, SYSTEMTIME& last)
{
    // Hours are not compared: the same minute an hour later counts as close.
    if (now.wMinute == last.wMinute && now.wSecond < last.wSecond + 10)
        return false;
    last = now;
    return true;
}

namespace {

// The engine's stop waits for its workers, which may be sending to this
// window: it runs on a thread of its own while this one keeps serving them.
void QuitServingSenders(IControlCenter* center)
{
    // Shared ownership keeps the flag alive for whichever of the two threads lets go of it last.
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Were QuitForEnd called here directly, a worker inside SendMessage to this window would wait
    // for this thread while this thread waited for the worker, and neither would go on.
    std::thread stopper([center, done] {
        center->QuitForEnd();
        done->store(true);
    });
    DuiWaitServingMessages(
        [&](DWORD slice) {
            if (done->load())
                return true;
            // Sleeps 5 ms at most, or the slice if that is shorter, so that messages sent to this
            // window are not kept waiting long between two looks at the flag.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<DWORD>(slice, 5)));
            return done->load();
        },
        INFINITE);
    // The flag is the stopper's last act, so the join is short; it is still required, because
    // destroying a joinable std::thread terminates the program.
    stopper.join();
}

#ifndef IDCLOSE
constexpr UINT IDCLOSE = 8;
#endif

CLogger* FrameLog()
{
    return GetLogger(L"MainFrame");
}

CLogger* QuitLog()
{
    return GetLogger(L"Quit");
}

struct SkinColors
{
    int skin;
    DWORD background;
    DWORD title;
};
// A skin number without a row here, such as 0 or 3, leaves the current colours as they are in
// LoadSkinSetting and ApplyTitleColor.
const SkinColors kSkins[] = {{1, 0xFF272727, 0xFFFFFFFF}, {2, 0xFFEEEEEE, 0xFF575757}};

const wchar_t* LanguageFolder(int language)
{
    // Any language other than 0 and 1 gives null, on which SetTabImage leaves the tab's pictures
    // unchanged.
    return language == 0 ? L"CH_Picture/" : language == 1 ? L"EN_Picture/" : nullptr;
}

// One plain folder name: no separator, not "." or "..".
bool IsPlainName(const std::wstring& name)
{
    return !name.empty() && name != L"." && name != L".." && name.find_first_of(L"/\\") == std::wstring::npos;
}

// The volume's mount directory, or empty when there is none.
std::wstring VolumeDrive()
{
    // A copy of the global. Several callers append a folder name straight to it, so a value that
    // is not empty has to end with a separator.
    return g_wstrVolumeLetter;
}

// The contacts template over target when target is missing or empty.
void PlaceContactsFile(const fs::path& target, const fs::path& templ)
{
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    // One byte is enough to keep the user's file. If the size cannot be read, file_size returns
    // the largest value, so the target is kept then as well instead of being overwritten.
    if (fs::exists(target, ec) && fs::file_size(target, ec) >= 1)
        return;
    fs::copy_file(templ, target, fs::copy_options::overwrite_existing, ec);
}

// Copies what is inside from over into to; links are not followed.
bool CopyFolderContent(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    // symlink_status looks at the link itself, so a from that is only a link to a folder is
    // refused.
    if (!fs::is_directory(fs::symlink_status(from, ec)))
        return false;
    fs::create_directories(to, ec);
    // The iterator does not descend into linked folders by default. If it cannot be opened, ec is
    // set, the loop is skipped and the result is false.
    for (auto it = fs::recursive_directory_iterator(from, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        fs::path rel = fs::relative(it->path(), from, ec);
        fs::file_status st = it->symlink_status(ec);
        // A link is neither a directory nor a regular file here, so it falls through both branches
        // and is left out of the copy.
        if (fs::is_directory(st))
            fs::create_directories(to / rel, ec);
        else if (fs::is_regular_file(st))
            fs::copy_file(it->path(), to / rel, fs::copy_options::overwrite_existing, ec);
        // Checked after each entry, because the next call would overwrite ec. What was copied
        // before the failure stays in the target.
        if (ec)
            return false;
    }
    return !ec;
}

// A click anywhere in the frame ends the contacts panel's rename dialog.
void CloseRenameWindow()
{
    if (HWND rename = ::FindWindow(L"CRenameWnd", L"RenameWnd"))
        ::PostMessage(rename, WM_CLOSE, 0, 0);
}

// The caption's sign-in button takes its text from the language library.
constexpr UINT kSignInTextId = 12001;

// "<drive><uid>/<leaf>", empty when there is no drive or uid is not one plain name.
std::wstring VolumePlace(const std::wstring& uid, const wchar_t* leaf)
{
    const std::wstring drive = VolumeDrive();
    // The uid becomes a folder name, so "a/b" or ".." must not get through: either would point
    // outside the user's own folder. With drive "Z:/", uid "u1" and leaf "Temp" the result is the
    // Temp folder inside u1 on Z.
    if (drive.empty() || !IsPlainName(uid))
        return std::wstring();
    return (fs::path(drive) / uid / leaf).wstring();
}

} // namespace

LRESULT SendTransferPacket(HWND frame, const std::shared_ptr<CGrellinPacket>& packet)
{
    // The sender blocks until the frame has copied the pointer.
    return ::SendMessage(frame, kMsgTransferPacket, 0, reinterpret_cast<LPARAM>(&packet));
}

void OpenEmlInMailView(const std::wstring& path)
{
    if (!path.empty())
        CEmailWnd::OpenEmlFile(path);
}

CMainFrameWnd::CMainFrameWnd()
{
    LogTimeLine(L"Time1", L"CMainFrameWnd");
    LogTimeLine(L"Time1", L"CMainFrameWnd2");
    // Comes before the host callbacks below, so that g_dwTitleColor already holds the skin's
    // colour when the first box asks for it.
    LoadSkinSetting();
    m_nLanguage = g_nLanguage.load();
    // client_app's questions (the update offer) go through the program's box.
    SetDialogBox(&ShowMessageBox);
    // The callbacks look g_pFrame up at each call instead of capturing this, so they give a null
    // owner before InitWindow and after the destructor rather than a dead window.
    SetMessageBoxHost({[]() -> HWND {
                           CMainFrameWnd* frame = g_pFrame;
                           return frame ? frame->GetHWND() : nullptr;
                       },
                       []() -> DWORD { return g_dwTitleColor; }});
    g_pfnMailViewMessageBox = &ShowMessageBox;
    // Text copied in the page of any window (a detail window's too) is ours.
    SetScriptBridgeMainWindow([]() -> HWND {
        CMainFrameWnd* frame = g_pFrame;
        return frame ? frame->GetHWND() : nullptr;
    });
    // The tray icon is made later, in InitWindow, so a request that arrives before it is dropped.
    g_pfnSetTrayIcon = [](int icon) {
        CMainFrameWnd* frame = g_pFrame;
        if (frame && frame->m_pTrayIcon)
            frame->m_pTrayIcon->ShowResource(static_cast<UINT>(icon));
    };
    LogTimeLine(L"Time1", L"CMainFrameWnd4");
}

CMainFrameWnd::~CMainFrameWnd()
{
    // The thread member must not be joinable when it is destroyed; this covers a window object
    // whose OnDestroy never ran.
    JoinFrequentRefresh();
    // OnDestroy ends only the pop-up's window; the object belongs to the frame and goes here.
    delete m_pPopupWnd;
    CMainFrameWnd* self = this;
    // Clears the pointer only if it still names this object, so a frame that has registered itself
    // meanwhile is not wiped out.
    g_pFrame.compare_exchange_strong(self, nullptr);
}

// DuiLib's dialog builder calls this for class names in the skin that it does not know itself. The
// control goes into the window's control tree, so the m_p... fields are plain references that must
// not be deleted here; null means the class is unknown here too.
CControlUI* CMainFrameWnd::CreateControl(LPCTSTR pstrClass)
{
    std::wstring cls = pstrClass ? pstrClass : L"";
    if (cls == L"UlverinWnd") {
        std::wstring drive = VolumeDrive();
        m_pUlverinWnd = GetUlverinWnd(&m_PaintManager, m_hWnd, drive, m_nLanguage);
        // The binder keeps only the language's address, which lives as long as this window.
        if (m_pUlverinWnd)
            CUlverinFunCallBack(&m_nLanguage).BindCallbacks(m_pUlverinWnd);
        // The mail view files saved mails through the panel.
        g_pfnSaveUlverinEmail = &CUlverinWnd::SaveMailsToCloud;
        return m_pUlverinWnd;
    }
    if (cls == L"ContactMainWnd") {
        m_pContactWnd = ZennortContactDll::GetContactMainWnd(&m_PaintManager, m_nLanguage);
        return m_pContactWnd;
    }
    if (cls == L"WndTamsick") {
        m_pTamsickWnd = GetTamsickWnd(&m_PaintManager, m_hWnd, m_nLanguage);
        if (m_pTamsickWnd)
            CTmFunCallBack().BindCallbacks(m_pTamsickWnd);
        return m_pTamsickWnd;
    }
    if (cls == L"EmailWnd") {
        m_pEmailWnd = new CEmailWnd(&m_PaintManager, &m_nLanguage);
        m_pEmailWnd->m_hHostWnd = m_hWnd;
        if (s_bViewWaitsForMount) {
            // The gate takes the view's place among the paint manager's notifiers. If the swap
            // fails the gate is dropped, and StartWaitingView, which tests m_viewGate, then has
            // nothing to do.
            m_viewGate = std::make_unique<ViewStartGate>(m_pEmailWnd, m_hWnd);
            if (!m_PaintManager.ReplaceNotifier(m_pEmailWnd, m_viewGate.get()))
                m_viewGate.reset();
        }
        return m_pEmailWnd;
    }
    return nullptr;
}

void CMainFrameWnd::InitWindow()
{
    LogTimeLine(L"Time1", L"CMainFrameWnd InitWindow");
    // Has to end with a separator, because the temp path further down is made by plain appending.
    std::swprintf(g_szProgramFolder, 260, L"%ls", AnsiToWide(GetProgramFolderA()).c_str());
    // The mail view fills the whole text table when it is built here; until
    // it is, the frame loads it for the tray menu.
    LoadUITexts();
    m_pTrayIcon = std::make_unique<CTrayIcon>(CPaintManagerUI::GetInstance(), m_hWnd);
    g_pFrame = this;
    // Pasted clipboard content is converted into "<program>/temp".
    std::wstring temp = std::wstring(g_szProgramFolder) + L"temp";
    // Clears what an earlier run left, before this run's clipboard work can write there.
    DeleteFolderTree(temp.c_str());
    LogTimeLine(L"Time1", L"CMainFrameWnd InitWindow1");

    if (const wchar_t* folder = LanguageFolder(m_nLanguage)) {
        const wchar_t* tabs[][3] = {{L"tabmail", L"tabmail.png", L"tabmaild.png"},
                                    {L"tabUlverin", L"tabUlverin1.png", L"tabUlverind.png"},
                                    {L"tabTamsick", L"tabTamsick1.png", L"tabTamsickd.png"},
                                    {L"tabaddressbook", L"tabaddressbook.png", L"tabaddressbookd.png"}};
        (void)folder;
        for (auto& t : tabs)
            SetTabImage(t[0], t[1], t[2]);
    }
    // An empty text means that the language library gave nothing; the button then keeps the
    // caption from the skin.
    const std::wstring signIn = ReadUIText(kSignInTextId);
    if (CControlUI* button = m_PaintManager.FindControl(L"btnaddsafe1"); button && !signIn.empty())
        button->SetText(signIn.c_str());
    // Linked here and not in CreateControl, since the skin's order decides which of the two is
    // created first and the contacts pointer could still be null there.
    if (m_pEmailWnd)
        m_pEmailWnd->m_pContactsPanel = m_pContactWnd;
    // From here on this window is a link in the system's viewer chain: it must pass
    // WM_DRAWCLIPBOARD and WM_CHANGECBCHAIN on to this handle and leave the chain in OnDestroy, or
    // the viewers behind it stop hearing of changes.
    m_hNextClipViewer = ::SetClipboardViewer(m_hWnd);
    ApplyAutoStartSetting();
    ApplyTitleColor();
    LogTimeLine(L"MainFrame", L"InitWindow");
    FrameLog()->Debug(L"InitWindow language %d", m_nLanguage);
}

void CMainFrameWnd::ApplyAutoStartSetting()
{
    // The default holds when the setting cannot be read, which turns auto-start off. Every value
    // other than "0" turns it on.
    std::wstring value = L"0";
    ReadConfigValue("/AutoLogin.xml", L"Hollisk", value);
    SetAutoStart(value != L"0");
}

// Does nothing for a language without a picture folder or when the skin has no option control of
// that name. A null selected keeps the tab's present selected picture.
void CMainFrameWnd::SetTabImage(const wchar_t* control, const wchar_t* normal, const wchar_t* selected)
{
    const wchar_t* folder = LanguageFolder(m_nLanguage);
    auto* tab = dynamic_cast<COptionUI*>(m_PaintManager.FindControl(control));
    if (!folder || !tab)
        return;
    tab->SetNormalImage((std::wstring(folder) + normal).c_str());
    if (selected)
        tab->SetSelectedImage((std::wstring(folder) + selected).c_str());
}

void CMainFrameWnd::Notify(TNotifyUI& msg)
{
    // A notification may come without a sender; the empty name then matches none of the controls
    // below.
    const CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
        SetIcon(105);
        g_pFrame = this;
        MakePopup();
        RecolourPopup();
        NotifySkinColor();
        ::SetForegroundWindow(m_hWnd);
    } else if (msg.sType == DUI_MSGTYPE_CLICK) {
        CloseRenameWindow();
        // The two buttons share one place: SetSafeLoginState shows "btnaddsafe1" while signed out
        // and "btnaddsafe" while signed in.
        if (name == L"btnaddsafe1") {
            if (CEmailWnd* view = g_pEmailWnd.load())
                view->ShowAddSafeMailWnd(0);
            return;
        }
        if (name == L"btnaddsafe") {
            CEmailWnd::ShowSafeCenterMenu();
            return;
        }
        // Must return before the base class sees it, because WindowImplBase closes the window
        // itself on a click on "closebtn", with no question and without stopping the engine.
        if (name == L"closebtn") {
            OnCloseRequest();
            return;
        }
    } else if (msg.sType == DUI_MSGTYPE_SELECTCHANGED) {
        OnTabSelected(name);
    }
    WindowImplBase::Notify(msg);
}

void CMainFrameWnd::OnTabSelected(const CDuiString& name)
{
    // Each row gives the normal pictures for the other tabs, then two different numbers: page is
    // the index in the "switch" layout, panel is the value for m_nCurPanel. They are not
    // interchangeable: "tabUlverin" is page 1 but panel 2, and "tabTamsick" is page 2 but panel 1.
    struct Row
    {
        const wchar_t* tab;
        const wchar_t *ulverin, *tamsick, *addressbook;
        int page, panel;
    };
    static const Row kRows[] = {
        {L"tabmail", L"tabUlverin1.png", L"tabTamsick1.png", L"tabaddressbook.png", 0, 0},
        {L"tabUlverin", L"tabUlverin1.png", L"tabTamsickh1.png", L"tabaddressbook.png", 1, 2},
        {L"tabTamsick", L"tabUlverin.png", L"tabTamsick1.png", L"tabaddressbook1.png", 2, 1},
        {L"tabaddressbook", L"tabUlverin.png", L"tabTamsick1.png", L"tabaddressbook1.png", 3, 3},
    };
    for (const Row& r : kRows) {
        if (name != r.tab)
            continue;
        SetTabImage(L"tabUlverin", r.ulverin);
        SetTabImage(L"tabTamsick", r.tamsick);
        SetTabImage(L"tabaddressbook", r.addressbook);
        if (auto* sw = dynamic_cast<CTabLayoutUI*>(m_PaintManager.FindControl(L"switch")))
            sw->SelectItem(r.page);
        // Set before the message below, since HandleWhateverTab hands a first UM_START_LIST_LOAD
        // to the cloud panel only when the flag is up or this is 2.
        m_nCurPanel = r.panel;
        if (r.panel == 2 && !g_bUlverinListStarted) {
            // Raised before the send, so that selecting the tab again does not start a second
            // first load.
            g_bUlverinListStarted = true;
            ::SendMessage(m_hWnd, UM_START_LIST_LOAD, 0, 0);
        }
        return;
    }
}

LRESULT CMainFrameWnd::ResponseDefaultKeyEvent(WPARAM wParam)
{
    if (m_nCurPanel == 1)
        return m_pTamsickWnd ? m_pTamsickWnd->OnKeyDown(wParam) : 0;
    if (m_nCurPanel == 2)
        return m_pUlverinWnd ? m_pUlverinWnd->ResponseDefaultKeyEvent(wParam) : 0;
    // Mail and contacts hear no keys of their own: the frame answers for them.
    return FrameDefaultKeyAnswer(m_PaintManager, wParam);
}

LRESULT CMainFrameWnd::ResponseCombinationKeyEvent(WPARAM wParam)
{
    if (m_nCurPanel == 1)
        return m_pTamsickWnd ? m_pTamsickWnd->OnCtrlKey(wParam) : 0;
    if (m_nCurPanel == 2)
        return m_pUlverinWnd ? m_pUlverinWnd->ResponseCombinationKeyEvent(wParam) : 0;
    return 0;
}

LRESULT CMainFrameWnd::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    CLogger* log = GetLogger(L"主窗口变化日志");
    // Windows uses the low four bits of a WM_SYSCOMMAND wParam for itself, so they are masked off
    // before comparing.
    switch (wParam & 0xFFF0) {
    case SC_RESTORE: {
        ::SetForegroundWindow(m_hWnd);
        CControlUI* restorebtn = m_PaintManager.FindControl(L"restorebtn");
        CControlUI* maxbtn = m_PaintManager.FindControl(L"maxbtn");
        // m_nSizeState is 1 when maximised and 2 when minimised from the normal size;
        // m_nRestoreToMax remembers a minimise that began maximised. Maximise gives 1/0, minimise
        // then gives 0/1, and restore finds that 1 and posts SC_MAXIMIZE. It is posted, not sent,
        // so that the toolkit's restore at the end of this call comes first.
        if (m_nSizeState == 1) {
            if (restorebtn && restorebtn->IsVisible()) {
                ::ShowWindow(m_hWnd, SW_SHOW);
                restorebtn->SetVisible(false);
                if (maxbtn)
                    maxbtn->SetVisible(true);
            }
        } else if (m_nRestoreToMax == 1 && maxbtn) {
            ::PostMessage(m_hWnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
        }
        // Both are reset on every restore; if SC_MAXIMIZE was posted, its own pass through here
        // sets the state to 1 again.
        m_nSizeState = 0;
        m_nRestoreToMax = 0;
        log->Debug(L"执行窗口恢复！ \n");
        break;
    }
    case SC_MINIMIZE:
        if (m_nSizeState == 1) {
            m_nRestoreToMax = 1;
            m_nSizeState = 0;
        } else {
            m_nRestoreToMax = 0;
            m_nSizeState = 2;
        }
        log->Debug(L"执行窗口最小化！ \n");
        break;
    case SC_MAXIMIZE:
        // The toolkit maximises; a move to the screen's size first would
        // become the size "restorebtn" gives back.
        m_nSizeState = 1;
        m_nRestoreToMax = 0;
        log->Debug(L"执行窗口最大化！ \n");
        break;
    default:
        break;
    }
    return WindowImplBase::OnSysCommand(uMsg, wParam, lParam, bHandled);
}

void CMainFrameWnd::OnFinalMessage(HWND hWnd)
{
    // The entry owns and deletes the object after its loop.
    (void)hWnd;
}

LRESULT CMainFrameWnd::OnClose(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    // Alt+F4 or a close from the taskbar arrives with m_bExiting false and takes the same path as
    // the close button. Close(IDCLOSE) at the end of an exit arrives with it true and reaches the
    // toolkit.
    bHandled = TRUE;
    // The exit's own close ends the window; any other close asks first.
    if (m_bExiting)
        return WindowImplBase::OnClose(WM_CLOSE, wParam, 0, bHandled);
    OnCloseRequest();
    return 0;
}

void CMainFrameWnd::StartWaitingView()
{
    if (!m_viewGate)
        return;
    // Moved into a local first: the replayed start may run a nested message loop, in which a
    // second kMsgStartView must find no gate and input for the view must no longer count as held.
    // The local keeps gate->init alive until Notify returns.
    std::unique_ptr<ViewStartGate> gate = std::move(m_viewGate);
    m_PaintManager.ReplaceNotifier(gate.get(), gate->view);
    // If "windowinit" has not come yet, nothing is replayed: the view is the notifier again and
    // will receive it directly.
    if (gate->held)
        static_cast<DuiLib::INotifyUI*>(gate->view)->Notify(gate->init);
}

bool CMainFrameWnd::IsInputForWaitingView(UINT uMsg, LPARAM lParam)
{
    // The view waits in two cases: its "windowinit" is held by the gate, or the start depends on a
    // mount that has not happened. Without a view there is nothing to hold back.
    if (!m_pEmailWnd || (!(m_viewGate && m_viewGate->held) && !(s_bViewWaitsForMount && !g_bVolumeMounted)))
        return false;
    switch (uMsg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MOUSEWHEEL:
    case WM_CONTEXTMENU: {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // These two messages carry screen coordinates, while the button messages carry client
        // ones; the view's rectangle is in client coordinates.
        if (uMsg == WM_MOUSEWHEEL || uMsg == WM_CONTEXTMENU)
            ::ScreenToClient(m_hWnd, &pt);
        const RECT rc = m_pEmailWnd->GetPos();
        return ::PtInRect(&rc, pt) != FALSE;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
        // Keys have no position, so they belong to the view when the focused control is the view
        // or lies anywhere below it in the control tree.
        for (CControlUI* c = m_PaintManager.GetFocus(); c; c = c->GetParent())
            if (c == m_pEmailWnd)
                return true;
        return false;
    default:
        return false;
    }
}

LRESULT CMainFrameWnd::OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    // The view goes with the window's controls; it no longer needs the gate.
    if (m_viewGate) {
        // The paint manager still holds a pointer to the gate, so the view is put back before the
        // gate is deleted.
        m_PaintManager.ReplaceNotifier(m_viewGate.get(), m_viewGate->view);
        m_viewGate.reset();
    }
    ::ChangeClipboardChain(m_hWnd, m_hNextClipViewer);
    // The refresh thread works on a raw pointer to the view, so it has to finish before the view
    // goes.
    JoinFrequentRefresh();
    // The pop-up has no owner: it goes with this window.
    if (m_pPopupWnd && ::IsWindow(m_pPopupWnd->GetHWND()))
        ::DestroyWindow(m_pPopupWnd->GetHWND());
    return WindowImplBase::OnDestroy(uMsg, wParam, lParam, bHandled);
}

void CMainFrameWnd::OnChangeCbChain(HWND removed, HWND next)
{
    // In a chain of this window, then A, then B: when A leaves, B becomes the next viewer; when B
    // leaves, the message goes on to A, which has to drop B itself.
    if (m_hNextClipViewer == removed)
        m_hNextClipViewer = next;
    else if (m_hNextClipViewer)
        ::SendMessage(m_hNextClipViewer, WM_CHANGECBCHAIN, reinterpret_cast<WPARAM>(removed),
                      reinterpret_cast<LPARAM>(next));
}

// Collects handles in one pass and sends in a second. A compose window that closes meanwhile is
// erased from m_vecWriteWnds through kMsgWriteWndClosed, which would invalidate a loop still
// walking that list.
void CMainFrameWnd::AnnounceClipboardData()
{
    CEmailWnd* view = g_pEmailWnd.load();
    if (!view)
        return;
    // Handles first: a window that takes the data may close, and handles are never reused.
    std::vector<HWND> shown;
    for (CWriteWnd* wnd : view->m_vecWriteWnds)
        if (HWND h = wnd->GetHWND(); h && ::IsWindowVisible(h))
            shown.push_back(h);
    for (HWND h : shown)
        if (::IsWindow(h))
            ::SendMessage(h, kMsgPasteDataReady, 0, 0);
}

// Shared by the close button and by WM_CLOSE. While g_bVolumeStarted is false the exit is refused
// with a notice; afterwards only a confirmed question goes on, and a refusal takes back the view's
// exit mark.
void CMainFrameWnd::OnCloseRequest()
{
    CEmailWnd* view = g_pEmailWnd.load();
    if (!g_bVolumeStarted) {
        ShowMessageBox(UIText[10308], m_hWnd, UIText[37005], kMsgBoxNotice);
        // The view took "closebtn" for an exit (before its start too); the
        // program goes on.
        if (m_pEmailWnd)
            m_pEmailWnd->m_bExiting = false;
        return;
    }
    if (ShowMessageBox(UIText[10308], m_hWnd, UIText[10357], kMsgBoxConfirm) == IDOK) {
        OnCloseButton();
        return;
    }
    if (view)
        view->m_bExiting = false;
}

// The open compose windows are asked before anything stops, so that a
// Cancel leaves a running program and a Yes stores its draft through an
// engine that still holds the account. False: the user kept the program.
bool CMainFrameWnd::AskComposeWindowsBeforeExit(bool ask)
{
    CEmailWnd* view = g_pEmailWnd.load();
    if (!view)
        return true;
    // The handle is kept beside the pointer so that IsWindow can be asked before the pointer is
    // used again.
    std::vector<std::pair<HWND, CWriteWnd*>> saving;
    // A snapshot: the boxes run nested loops in which windows may go.
    const std::vector<CWriteWnd*> open = view->m_vecWriteWnds;
    auto& list = view->m_vecWriteWnds;
    for (CWriteWnd* wnd : open) {
        // An earlier box may have let this window close, and its pointer would then be dead; only
        // pointers still in the live list are used.
        if (std::find(list.begin(), list.end(), wnd) == list.end())
            continue;
        HWND hwnd = wnd->GetHWND();
        if (!hwnd || !::IsWindow(hwnd) || !::IsWindowVisible(hwnd))
            continue;
        // Without asking, each window is treated as if the user had chosen to save, so an
        // unattended exit still stores the drafts.
        const int answer = ask ? ShowMessageBox(UIText[10308], hwnd, UIText[10366], kMsgBoxThreeWay) : IDOK;
        // The same test again, because the window may have gone while its own box was open; its
        // answer then no longer matters.
        if (std::find(list.begin(), list.end(), wnd) == list.end() || !::IsWindow(hwnd))
            continue;
        // Cancel, or any result that is neither yes nor no, keeps the program. Windows answered
        // before this one have already acted on their answer.
        if (answer != IDOK && answer != IDNO)
            return false;
        wnd->SaveDraftAndClose(answer == IDOK);
        // Taken off the list at once, so that it is not asked twice. The later kMsgWriteWndClosed
        // simply finds no entry.
        list.erase(std::remove(list.begin(), list.end(), wnd), list.end());
        saving.emplace_back(hwnd, wnd);
    }
    if (saving.empty())
        return true;
    // Bounded by the windows' own close delay.
    auto stored = [&] {
        // A window that is gone counts as stored. The handle test must come first, since wnd may
        // be deleted along with it.
        for (const auto& [hwnd, wnd] : saving)
            if (::IsWindow(hwnd) && !wnd->DraftSaverIdle())
                return false;
        return true;
    };
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 32 ms.
    const DWORD start = ::GetTickCount();
    while (!stored() && ::GetTickCount() - start < 10000) {
        // Messages must keep flowing during the wait, as the compose windows live on this thread
        // and could not finish otherwise. A false result ends the wait early.
        if (!DuiPumpPending())
            break;
        ::Sleep(10);
    }
    // Running out of time is only logged; the exit goes on either way.
    QuitLog()->Debug(stored() ? L"drafts stored \n" : L"drafts not stored within 10000 ms \n");
    return true;
}

// Asked with the exit flags set; a kept program gets them back and the
// view's timer stops only once every compose window has answered.
bool CMainFrameWnd::ComposeWindowsLetExit(bool ask)
{
    CEmailWnd* view = g_pEmailWnd.load();
    if (!AskComposeWindowsBeforeExit(ask)) {
        m_bExiting = false;
        if (view) {
            view->m_bReceiveBlocked = 0;
            view->m_bExiting = false;
        }
        return false;
    }
    StopViewTimers();
    return true;
}

void CMainFrameWnd::StopViewTimers()
{
    if (CEmailWnd* view = g_pEmailWnd.load()) {
        if (view->GetManager())
            view->GetManager()->KillTimer(view, 12);
        view->m_bReceiveBlocked = 1;
    }
}

void CMainFrameWnd::ExitSequence(bool ask)
{
    if (m_bExiting)
        return;
    // Raised before any box or wait, because those run nested message loops in which another exit
    // request may arrive; the test above turns it away.
    m_bExiting = true;
    CEmailWnd* view = g_pEmailWnd.load();
    if (view) {
        view->m_bReceiveBlocked = 1;
        view->m_bExiting = true;
    }
    if (!ComposeWindowsLetExit(ask))
        return;
    QuitLog()->Debug(L"closebtn \n");
    if (m_pUlverinWnd) {
        // Sent synchronously, so the cloud panel has dealt with the exit before the engine it may
        // be using is stopped.
        m_PaintManager.SendNotify(m_pUlverinWnd, L"ExitUlverin", 0, 0, false);
        QuitLog()->Debug(L"ExitUlverin \n");
    }
    if (IControlCenter* center = GetControlCenter()) {
        // The engine has to be finished before ExitMainFrameWnd removes the volume's Temp folder
        // and unmounts the volume.
        QuitServingSenders(center);
        QuitLog()->Debug(L"开发者注意，此条记录是WM_CLOSE \n");
    }
    ExitMainFrameWnd();
}

void CMainFrameWnd::ExitMainFrameWnd()
{
    QuitLog()->Debug(L"ExitMainFrameWnd \n");
    QuitLog()->Debug(L"ExitMainFrameWnd close write wnd \n");
    // Only the volume's own Temp folder, and only with a volume.
    const std::wstring drive = VolumeDrive();
    if (!drive.empty()) {
        // RemoveDirectoryW only removes an empty folder; whatever is left with content is taken by
        // DeleteFolderTree.
        std::wstring temp = drive + L"Temp";
        ::RemoveDirectoryW(temp.c_str());
        QuitLog()->Debug(L"ExitMainFrameWnd ::RemoveDirectoryW \n");
        DeleteFolderTree(temp.c_str());
        QuitLog()->Debug(L"ExitMainFrameWnd ::FO_DELETE \n");
    }
    UnRegisterQuillstead();
    QuitLog()->Debug(L"ExitMainFrameWnd ::UnRegisterQuillstead \n");
    g_nWindowsKind = GetWindowsVersionKind();
    // A failed unmount is logged and does not hold up the exit.
    if (!CEncryptVolume::UnMountVolume())
        QuitLog()->Debug(L"ExitMainFrameWnd ::GetLastError %d \n", static_cast<int>(::GetLastError()));
    QuitLog()->Debug(L"ExitMainFrameWnd ::UnMountVolume \n");
    if (m_pTrayIcon)
        m_pTrayIcon->SetIcon(nullptr, L"close");
    // Posts WM_CLOSE. ExitSequence has set m_bExiting by now, so OnClose passes it to the toolkit
    // instead of asking the user again.
    Close(IDCLOSE);
    QuitLog()->Debug(L"IDCLOSE \n");
}

void CMainFrameWnd::OnTrayExit()
{
    // The question below runs its own message loop, and so do the later waits; this keeps an exit
    // already under way from starting again.
    if (m_bExiting)
        return;
    if (!g_bVolumeStarted) {
        ShowMessageBox(UIText[10308], m_hWnd, UIText[37005], kMsgBoxNotice);
        return;
    }
    if (ShowMessageBox(UIText[10308], m_hWnd, UIText[10357], kMsgBoxConfirm) != IDOK)
        return;
    // Set only after the user agreed, so a refusal above has nothing to undo. If a compose window
    // refuses later, ComposeWindowsLetExit takes the flags back.
    m_bExiting = true;
    CEmailWnd* view = g_pEmailWnd.load();
    if (view) {
        view->m_bExiting = true;
        view->m_bReceiveBlocked = 1;
    }
    if (!ComposeWindowsLetExit())
        return;
    QuitLog()->Debug(L"IDM_TRAYICON_EXIT \n");
    if (IControlCenter* center = GetControlCenter())
        QuitServingSenders(center);
    QuitLog()->Debug(L"IDM_TRAYICON_EXIT close wnd \n");
    const std::wstring drive = VolumeDrive();
    if (!drive.empty())
        ::RemoveDirectoryW((drive + L"temp").c_str());
    QuitLog()->Debug(L"IDM_TRAYICON_EXIT RemoveDirectoryW\n");
    UnRegisterQuillstead();
    if (m_pTrayIcon)
        m_pTrayIcon->SetIcon(nullptr, L"close");
    QuitLog()->Debug(L"IDM_TRAYICON_EXIT UnRegisterQuillstead\n");
    g_nWindowsKind = GetWindowsVersionKind();
    if (!CEncryptVolume::UnMountVolume())
        QuitLog()->Debug(L"ExitMainFrameWnd ::GetLastError1 %d \n", static_cast<int>(::GetLastError()));
    Close(IDCLOSE);
    QuitLog()->Debug(L"IDM_TRAYICON_EXIT IDCLOSE\n");
}

bool CMainFrameWnd::CreateMain()
{
    return Create(nullptr, L"Zennort", 0x10CF0000, 0x110, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                  CW_USEDEFAULT, nullptr) != nullptr;
}

void CMainFrameWnd::ShowFromTray()
{
    // A restore as from the taskbar: a bare show would keep the minimised
    // state, and "restorebtn" would then maximise again instead of restoring.
    if (::IsIconic(m_hWnd))
        ::SendMessage(m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    else
        ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
    ::SetForegroundWindow(m_hWnd);
}

void CMainFrameWnd::OnTrayCommand(UINT command)
{
    switch (command) {
    case kTrayShowWindow:
        ShowFromTray();
        break;
    case kTrayMinimize:
        ::SendMessage(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        break;
    case kTrayExit:
        FrameLog()->Debug(L"tray Exit");
        OnTrayExit();
        break;
    case kTrayWrite:
        CEmailWnd::OnClickBtnMailWrite({}, g_pEmailWnd.load());
        break;
    case kTrayReceive:
        ReceiveFromTray();
        break;
    default:
        break;
    }
}

void CMainFrameWnd::ReceiveFromTray()
{
    CEmailWnd* view = g_pEmailWnd.load();
    if (!view)
        return;
    // The tray can ask for mail before the view has been given a host window.
    if (!view->m_hHostWnd)
        view->m_hHostWnd = m_hWnd;
    std::wstring current;
    {
        std::lock_guard<std::mutex> hold(g_CurrentAccountNameLock);
        current = g_CurrentAccountName;
    }
    // A name with "@" is a single account and only that one is received; any other value, an empty
    // one included, means all accounts.
    if (current.find(L'@') != std::wstring::npos) {
        view->StartReceive(current, -1);
    } else {
        // The addresses are copied under the lock and received after it is released, so m_csTree
        // is not held while StartReceive runs.
        std::vector<std::wstring> addresses;
        {
            std::lock_guard<std::recursive_mutex> hold(view->m_csTree);
            for (const MailAccountInfo& a : g_listAccount)
                addresses.push_back(a.aEmailAddress);
        }
        for (const std::wstring& a : addresses)
            view->StartReceive(a, -1);
    }
    view->ShowReceiveAnimation(true);
}

// A panel that was never created is passed over. With async false the panel has handled the
// notification on return; with true it is queued, so whatever a wParam points to must outlive the
// call.
void CMainFrameWnd::SendPanelNotify(CControlUI* panel, LPCTSTR type, WPARAM wParam, bool async)
{
    if (panel)
        m_PaintManager.SendNotify(panel, type, wParam, 0, async);
}

// Messages the frame takes whatever tab is shown.
bool CMainFrameWnd::HandleWhateverTab(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    // True means that result is the final answer. False lets HandleMessage go on to the shown
    // panel and the toolkit, which the clipboard chain messages rely on.
    if (uMsg == kTrayCallbackMessage) {
        if (lParam == WM_LBUTTONDOWN || lParam == WM_LBUTTONUP) {
            if (::IsIconic(m_hWnd))
                ShowFromTray();
            else
                ::SendMessage(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        } else if ((lParam == WM_RBUTTONDOWN || lParam == WM_RBUTTONUP) && m_pTrayIcon) {
            OnTrayCommand(m_pTrayIcon->ShowMenu());
        }
        result = 1;
        return true;
    }
    if (uMsg != 0 && uMsg == g_uTaskbarCreatedMessage && m_pTrayIcon) {
        result = m_pTrayIcon->OnTaskbarCreated(wParam, lParam);
        return true;
    }
    if (uMsg == MessageBoxRequestMessage()) {
        result = ServeMessageBoxRequest(lParam);
        return true;
    }
    switch (uMsg) {
    case kMsgTransferPacket:
        // lParam points at a shared_ptr owned by the sender, which is blocked in SendMessage; it
        // must be used or copied before this returns.
        if (lParam)
            OnTransferPacketUpdate(*reinterpret_cast<const std::shared_ptr<CGrellinPacket>*>(lParam));
        result = 1;
        return true;
    case WM_DRAWCLIPBOARD:
        // A snapshot here, the reading on the clipboard thread; its files go to the volume's Temp.
        if (!VolumeDrive().empty()) {
            ::CreateDirectoryW((VolumeDrive() + L"Temp").c_str(), nullptr);
            StartClipboardReading(m_hWnd, VolumeDrive() + L"Temp");
        }
        // Passed on whether or not there is a volume, because the viewers behind this one depend
        // on it.
        if (m_hNextClipViewer)
            ::SendMessage(m_hNextClipViewer, WM_DRAWCLIPBOARD, 0, 0);
        return false;
    case WM_CHANGECBCHAIN:
        OnChangeCbChain(reinterpret_cast<HWND>(wParam), reinterpret_cast<HWND>(lParam));
        return false;
    case kMsgClipboardDataReady:
        if (!g_pEmailWnd.load())
            return false;
        // The change that kMsgPageCopiedText made was announced already.
        if (m_bCopyPending)
            m_bCopyPending = false;
        else
            AnnounceClipboardData();
        result = 1;
        return true;
    // Text copied inside a page comes straight from the page: it replaces the first stored item
    // and is announced at once. The same copy also changes the system clipboard, which later
    // brings kMsgClipboardDataReady; m_bCopyPending makes that one pass silently, so windows are
    // told once.
    case kMsgPageCopiedText: {
        const auto* text = reinterpret_cast<const wchar_t*>(lParam);
        m_strCopyText = text ? text : L"";
        m_bCopyPending = true;
        {
            // Held only for the write and released before AnnounceClipboardData sends messages to
            // other windows.
            std::lock_guard<std::recursive_mutex> hold(g_csClipboardData);
            // Only an existing first item is replaced; with an empty list the text stays in
            // m_strCopyText alone.
            if (!g_sSelfData.empty()) {
                g_sSelfData[0].nKind = 1;
                g_sSelfData[0].strText = m_strCopyText;
            }
        }
        AnnounceClipboardData();
        result = 1;
        return true;
    }
    case WM_MENUCLICK:
        // The mail view takes the menu's copy of the item name and frees it;
        // without a view it is ours to free.
        if (m_pEmailWnd)
            m_PaintManager.SendNotify(m_pEmailWnd, L"UM_MENU_CLICK", wParam, lParam, false);
        else
            delete[] reinterpret_cast<wchar_t*>(wParam);
        result = 1;
        return true;
    case UM_LIST_ADD_ROWS:
    case UM_LIST_UPDATE_DONE:
    // The file box's copy worker waits for its clash answer and its end on
    // every tab; elsewhere a clash would be skipped and the list left stale.
    case UM_COPY_CLASH:
    case UM_COPY_DONE:
        // With no panel the answer is 0, so a worker that sent the message is still released.
        result = m_pTamsickWnd ? m_pTamsickWnd->HandleHostMessage(uMsg, wParam, lParam) : 0;
        return true;
    case UM_START_LIST_LOAD:
        // Once the tab has listed, the reload after a sign-in or a delete
        // runs on every tab too; the first load waits for the tab.
        if (!g_bUlverinListStarted && m_nCurPanel != 2)
            return HandleOwn(uMsg, wParam, lParam, result);
        [[fallthrough]];
    case UM_ULVERIN_RUN_ON_UI:
    case UM_LIST_COLUMNS:
    case UM_LIST_ROWS:
    case UM_CHILDREN_RESULT:
    case UM_SHOW_LOCATION_CAPTION:
    case UM_LIST_FROM_CACHE:
        // A cloud worker waits for these on every tab, and its listing lands
        // there: dropped on another tab, it left the list with the rows
        // before (after a language switch, in the language before).
        result = m_pUlverinWnd ? m_pUlverinWnd->HandleMessage(uMsg, wParam, lParam) : 0;
        return true;
    case UM_INIT_ACCOUNT_FINISH_ULVERIN:
        if (!m_pUlverinWnd) {
            result = 0;
            return true;
        }
        // The panel sees it first and the toolkit's handling follows, whose result is the one
        // returned.
        m_pUlverinWnd->HandleMessage(uMsg, wParam, lParam);
        result = WindowImplBase::HandleMessage(uMsg, wParam, lParam);
        return true;
    default:
        // The mail view's messages are the frame's on every tab, so a
        // receive or a closing compose window is never lost to a panel.
        return HandleOwn(uMsg, wParam, lParam, result);
    }
}

namespace {

bool ViewHasAccounts(CEmailWnd& view)
{
    // g_listAccount is shared with other threads and guarded by the view's m_csTree, so even the
    // emptiness test takes the lock.
    std::lock_guard<std::recursive_mutex> hold(view.m_csTree);
    return !g_listAccount.empty();
}

} // namespace

void CMainFrameWnd::StartFrequentContactsRefresh()
{
    CEmailWnd* view = g_pEmailWnd.load();
    if (!view || !ViewHasAccounts(*view) || view->m_bExiting)
        return;
    // One at a time (they come a minute apart), and none outlives the window.
    JoinFrequentRefresh();
    // The raw view pointer is valid only because OnDestroy joins this thread before the view goes.
    m_frequentRefresh = std::thread([view] { view->StartFrequentRefresh(); });
}

// Blocks until a running refresh ends and does nothing when there is none. Assigning to or
// destroying a std::thread that is still joinable terminates the program, so this runs before each
// new start and at the window's end.
void CMainFrameWnd::JoinFrequentRefresh()
{
    if (m_frequentRefresh.joinable())
        m_frequentRefresh.join();
}

void CMainFrameWnd::OnTransferPacketUpdate(const std::shared_ptr<CGrellinPacket>& packet)
{
    // A download's tiles follow it here; a compose window's uploads reach
    // their tiles through the window's own queue.
    DeliverTransferPacket(packet);
}

bool CMainFrameWnd::HandleOwn(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    CEmailWnd* view = g_pEmailWnd.load();
    switch (uMsg) {
    case kMsgWriteWndClosed:
        if (view && lParam) {
            auto& list = view->m_vecWriteWnds;
            const HWND closed = reinterpret_cast<HWND>(lParam);
            // Matched by handle, as that is all the message carries. There may be no entry, for
            // instance when AskComposeWindowsBeforeExit has already removed it.
            auto it = std::find_if(list.begin(), list.end(),
                                   [closed](CWriteWnd* w) { return w->GetHWND() == closed; });
            if (it != list.end())
                list.erase(it);
        }
        result = 1;
        return true;
    case kMsgWriteToAddresses: {
        // wParam: the contacts panel's address list, or null.
        CWriteWnd* write = nullptr;
        // write stays null when no compose window comes back, and the recipients are then dropped.
        CEmailWnd::OnClickBtnMailWrite({}, view, &write);
        const auto* addresses = reinterpret_cast<const std::list<std::wstring>*>(wParam);
        if (write && addresses && !addresses->empty())
            write->SetRecipients(std::vector<std::wstring>(addresses->begin(), addresses->end()));
        result = 1;
        return true;
    }
    case kMsgBindUserContacts:
        PrepareBindUserContacts(view && view->m_bSafeCenterLogin);
        result = 1;
        return true;
    case kMsgPageReady:
    case kMsgShowMailContent:
    case kMsgSecureMailDone:
        // The last argument is true while mail or contacts is shown, that is, when m_nCurPanel is
        // neither of the two cloud-side panels.
        CEmailWnd::OnReadPaneMessage(uMsg, wParam, lParam, m_nCurPanel != 1 && m_nCurPanel != 2);
        result = 1;
        return true;
    case kMsgContactsChanged: {
        SYSTEMTIME now{};
        ::GetLocalTime(&now);
        if (TakeFrequentRefresh(now, g_tmLastFrequentUpdate))
            StartFrequentContactsRefresh();
        result = 1;
        return true;
    }
    case kMsgWriteWithShareLinks:
        // The vector is read in place through the pointer, so it has to live until this message
        // has been handled.
        if (lParam)
            CEmailWnd::WriteMailWithShareLinks(*reinterpret_cast<const std::vector<std::wstring>*>(lParam));
        result = 1;
        return true;
    case kMsgWriteWithCloudFiles:
        if (lParam)
            CEmailWnd::WriteMailWithCloudFiles(*reinterpret_cast<const std::vector<std::wstring>*>(lParam));
        result = 1;
        return true;
    case kMsgReceiveProgress:
        if (!view) {
            result = 1;
            return true;
        }
        // wParam gives the stage: 1 rebuilds the folder tree, 2 reports progress, 3 says that one
        // account is finished.
        if (wParam == 1) {
            std::lock_guard<std::recursive_mutex> hold(view->m_csTree);
            view->UpdateMailBoxTree();
        } else if (wParam == 2) {
            view->m_bRefreshOnTick = 1;
            view->UpdateReceiveProgress(false);
        } else if (wParam == 3) {
            view->m_bRefreshOnTick = 0;
            view->UpdateReceiveProgress(true);
            // The account's new mail is stored: its attachments too.
            if (m_pTamsickWnd)
                m_pTamsickWnd->HandleHostMessage(UM_MAIL_RECEIVED, 0, 0);
            CountReceivedAccount(*view);
            // CountReceivedAccount has just returned the count to 0, so this was the last account:
            // the folder is refreshed and the progress window hidden once per pass, not once per
            // account.
            if (g_nReceivedAccounts == 0) {
                view->RefreshCurrentFolder();
                view->ShowProgressWindow(false);
            }
        }
        result = 1;
        return true;
    case kMsgOpenFirstFolder:
        if (view)
            view->OpenFirstFolder();
        result = 1;
        return true;
    case kMsgStartView:
        StartWaitingView();
        result = 1;
        return true;
    case kExitWithoutAsking:
        QuitLog()->Debug(L"exit without asking (signal %d) \n", static_cast<int>(wParam));
        ExitSequence(false);
        result = 1;
        return true;
    default:
        return false;
    }
}

void CMainFrameWnd::CountReceivedAccount(CEmailWnd& view)
{
    // With three accounts the count goes 1, 2 and then 3 >= 3, back to 0. Comparing with >= rather
    // than == also ends the pass when accounts were removed during it, or when none are left.
    size_t accounts = 0;
    {
        std::lock_guard<std::recursive_mutex> hold(view.m_csTree);
        accounts = g_listAccount.size();
    }
    // The last account of the pass starts the count again.
    if (static_cast<size_t>(++g_nReceivedAccounts) >= accounts)
        g_nReceivedAccounts = 0;
}

LRESULT CMainFrameWnd::OnContextMenu(WPARAM wParam, LPARAM lParam)
{
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ::ScreenToClient(m_hWnd, &pt);
    CControlUI* control = m_PaintManager.FindControl(pt);
    if (!control)
        return 1;
    // Focus moves first, so the control that opens the menu is also the one that takes the keys.
    control->SetFocus();
    TEventUI event;
    event.Type = UIEVENT_CONTEXTMENU;
    event.pSender = control;
    event.ptMouse = pt;
    event.wKeyState = static_cast<WORD>(LOWORD(wParam));
    event.lParam = reinterpret_cast<LPARAM>(control);
    event.dwTimestamp = ::GetTickCount();
    control->Event(event);
    return 1;
}

LRESULT CMainFrameWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    try {
        // The view has not started: what the user does in it waits, as it
        // did while the mount held the whole start.
        if (IsInputForWaitingView(uMsg, lParam))
            return 0;
        // The upload list has emptied: the cloud panel shows its location
        // again so the uploaded files appear. -1 first, as the refresh
        // handles messages of its own.
        if (m_pUlverinWnd && g_nUploadRowCount == 0) {
            g_nUploadRowCount = -1;
            m_PaintManager.SendNotify(m_pUlverinWnd, L"UpdateCompleteUpdate", wParam, lParam, false);
        }
        // The panel's download counter follows the transfer list; the count
        // goes as wParam, which is what the panel reads.
        if (m_pUlverinWnd && g_nDownloadRowCount != m_nToldDownloadCount) {
            m_nToldDownloadCount = g_nDownloadRowCount;
            m_PaintManager.SendNotify(m_pUlverinWnd, L"DownLoadNumUpdate", static_cast<WPARAM>(m_nToldDownloadCount),
                                      lParam, false);
        }
        if (HandleWhateverTab(uMsg, wParam, lParam, result))
            return result;
        // The results of the panels are not used: the message also goes to the toolkit below, and
        // its result is the one returned.
        if (m_nCurPanel == 1 && m_pTamsickWnd) {
            m_pTamsickWnd->HandleHostMessage(uMsg, wParam, lParam);
        } else if (m_nCurPanel == 2 && m_pUlverinWnd) {
            m_pUlverinWnd->HandleMessage(uMsg, wParam, lParam);
        } else if (m_nCurPanel != 1 && m_nCurPanel != 2) {
            if (uMsg == WM_CONTEXTMENU)
                return OnContextMenu(wParam, lParam);
            if (uMsg == WM_NCLBUTTONDOWN || uMsg == WM_LBUTTONDOWN)
                CloseRenameWindow();
        }
        return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
    } catch (...) {
        // An exception must not travel through the window procedure into Windows, so it ends here.
        // The message counts as handled, with whatever result held at that point.
        GetLogger(L"qvx")->Debug(L"开发者注意，此条记录是，主窗口异常退出记录 \n");
        return result;
    }
}

void CMainFrameWnd::SetSafeLoginState(bool signedIn)
{
    CControlUI* in = m_PaintManager.FindControl(L"btnaddsafe");
    CControlUI* out = m_PaintManager.FindControl(L"btnaddsafe1");
    if (in)
        in->SetVisible(signedIn);
    if (out)
        out->SetVisible(!signedIn);
    if (CEmailWnd* view = g_pEmailWnd.load()) {
        view->m_bSafeCenterLogin = signedIn ? 1 : 0;
        // Signing out also clears what belonged to the session; signing in leaves these two flags
        // to be set elsewhere.
        if (!signedIn) {
            view->m_bSafeCenterRegister = 0;
            view->m_bSecurePasswordReady = 0;
        }
    }
    if (!signedIn)
        g_strSafeCenterUser.clear();
}

void CMainFrameWnd::SetBindUser(const std::wstring& uid)
{
    if (!IsPlainName(uid)) {
        ::MessageBoxW(m_hWnd, UIText[10307].c_str(), UIText[10308].c_str(), MB_OK);
        return;
    }
    // The contacts files are put in place before the panels hear the new name, so that the user's
    // folder is ready when they turn to it.
    CopyBindUserContacts(uid);
    const std::wstring drive = VolumeDrive();
    if (m_pTamsickWnd)
        m_pTamsickWnd->SetAccountName(uid.c_str(), drive.c_str());
    if (m_pUlverinWnd)
        m_pUlverinWnd->SetAccountName(uid, drive);
}

void CMainFrameWnd::CopyBindUserContacts(const std::wstring& uid)
{
    const std::wstring drive = VolumeDrive();
    if (!IsPlainName(uid) || drive.empty())
        return;
    // One template serves both the user's own folder and the shared "BindUser" folder;
    // PlaceContactsFile leaves files that already have content.
    const fs::path templ = fs::path(g_szProgramFolder) / "Module" / "ContactsDB.sqlite";
    PlaceContactsFile(fs::path(drive) / uid / "ContactsDB.sqlite", templ);
    PlaceContactsFile(fs::path(drive) / "BindUser" / "ContactsDB.sqlite", templ);
}

void CMainFrameWnd::PrepareBindUserContacts(bool signedIn)
{
    if (!m_pContactWnd)
        return;
    if (signedIn) {
        // Assigns only the SecurityAccountInfo part of the record; its other fields keep their
        // values until the path is set on the next line.
        static_cast<SecurityAccountInfo&>(m_BindUserRecord) = m_SafeAccount;
        m_BindUserRecord.strContactsDbPath = VolumePlace(m_SafeAccount.Wd_AccountUID, L"ContactsDB.sqlite");
    } else {
        m_BindUserRecord = UpdateSafeRecord();
        m_BindUserRecord.strContactsDbPath = VolumePlace(L"BindUser", L"ContactsDB.sqlite");
    }
    CEmailWnd* view = g_pEmailWnd.load();
    // The notification is queued, so both pointers must still be valid later: one names a global
    // and the other a member, never a local.
    if (view && ViewHasAccounts(*view))
        m_PaintManager.SendNotify(m_pContactWnd, L"UpdateSafe", reinterpret_cast<WPARAM>(&g_listAccount),
                                  reinterpret_cast<LPARAM>(&m_BindUserRecord), true);
}

void CMainFrameWnd::PrepareBindUserFolders()
{
    CEmailWnd* view = g_pEmailWnd.load();
    if (!m_pUlverinWnd || !view)
        return;
    const std::wstring temp = view->m_bSafeCenterLogin ? VolumePlace(m_SafeAccount.Wd_AccountUID, L"Temp")
                                                       : VolumePlace(L"BindUser", L"Temp");
    // Rebuilt in place, because the queued notification below passes this vector's address.
    // Accounts without an enterprise contacts server are left out, so the panel may get an empty
    // list.
    view->m_vecAccountConfig.clear();
    {
        std::lock_guard<std::recursive_mutex> hold(view->m_csTree);
        for (const MailAccountInfo& a : g_listAccount)
            if (!a.aEnterpriseContactsSerAddr.empty())
                view->m_vecAccountConfig.push_back(
                    AccountConfig{a.aEmailAddress, a.aPassword, a.aEnterpriseContactsSerAddr, temp});
    }
    m_PaintManager.SendNotify(m_pUlverinWnd, L"UpdateUlverin",
                              reinterpret_cast<WPARAM>(&view->m_vecAccountConfig), 0, true);
}

void CMainFrameWnd::MakePopup()
{
    if (m_pPopupWnd)
        return;
    // Stored only once its window exists. After a failure m_pPopupWnd stays null, so the next
    // ShowMessagePopup tries again.
    auto* popup = new CMessagePopupWnd();
    if (popup->CreatePopup())
        m_pPopupWnd = popup;
    else
        delete popup;
}

void CMainFrameWnd::RecolourPopup()
{
    if (!m_pPopupWnd)
        return;
    CPaintManagerUI::ReloadSkin();
    if (auto* title = dynamic_cast<CLabelUI*>(m_pPopupWnd->GetPaintManager().FindControl(L"titletext")))
        title->SetTextColor(g_dwTitleColor);
}

void CMainFrameWnd::ShowMessagePopup()
{
    MakePopup();
    if (m_pPopupWnd)
        m_pPopupWnd->ShowAtCorner();
}

void CMainFrameWnd::SelectTamsickTab()
{
    // Selecting the option raises "selectchanged", which brings OnTabSelected in to switch the
    // page and m_nCurPanel before the panel is told below.
    if (auto* tab = dynamic_cast<COptionUI*>(m_PaintManager.FindControl(L"tabTamsick")))
        tab->Selected(true);
    if (m_pTamsickWnd) {
        CPaintManagerUI* pm = m_pTamsickWnd->GetManager() ? m_pTamsickWnd->GetManager() : &m_PaintManager;
        pm->SendNotify(m_pTamsickWnd, L"itemclick1", 0, 0, false);
    }
}

void CMainFrameWnd::LoadSkinSetting()
{
    std::wstring value = L"1";
    ReadConfigValue("/AutoLogin.xml", L"iSkin", value);
    // Text that is not a number gives 0, which matches no skin, so the colours stay unchanged.
    // This runs from the constructor, before there are controls; InitWindow applies the colours
    // later through ApplyTitleColor.
    m_nSkin = static_cast<int>(std::wcstol(value.c_str(), nullptr, 10));
    for (const SkinColors& s : kSkins)
        if (s.skin == m_nSkin) {
            m_dwSkinBkColor = s.background;
            g_dwTitleColor = s.title;
        }
}

void CMainFrameWnd::ChangeSkin(int skin)
{
    if (skin == m_nSkin)
        return;
    // Only skins 1 and 2 have a folder; any other number ends below with nothing saved.
    const std::wstring folder = skin == 1 ? L"1" : skin == 2 ? L"2" : L"";
    const fs::path program = std::wstring(g_szProgramFolder);
    if (folder.empty() ||
        !CopyFolderContent(program / folder, fs::path(CPaintManagerUI::GetResourcePath().GetData())))
        return;
    // Written only after the copy succeeded, so the saved skin number matches the files in the
    // resource folder at the next start. The reload below must follow the copy too, or it would
    // read the old pictures.
    WriteConfigValue("/AutoLogin.xml", L"iSkin", folder);
    m_nSkin = skin;
    ApplyTitleColor();
    CPaintManagerUI::ReloadSkin();
    NotifySkinColor();
}

void CMainFrameWnd::ApplyTitleColor()
{
    for (const SkinColors& s : kSkins)
        if (s.skin == m_nSkin) {
            m_dwSkinBkColor = s.background;
            g_dwTitleColor = s.title;
        }
    if (CControlUI* bar = m_PaintManager.FindControl(L"2"))
        if (m_dwSkinBkColor)
            bar->SetBkColor(m_dwSkinBkColor);
    RecolourPopup();
    if (CEmailWnd* view = g_pEmailWnd.load())
        view->ReloadSkinOfOpenWindows();
    // The title bar's texts take the skin's title colour.
    if (g_dwTitleColor) {
        for (const wchar_t* name :
             {L"title", L"btnaddsafe", L"btnaddsafe1", L"minbtn", L"maxbtn", L"restorebtn", L"closebtn"})
            if (auto* label = dynamic_cast<CLabelUI*>(m_PaintManager.FindControl(name)))
                label->SetTextColor(g_dwTitleColor);
    }
    NotifySkinColor();
}

void CMainFrameWnd::NotifySkinColor()
{
    SendPanelNotify(m_pContactWnd, L"SkinColor", g_dwTitleColor, true);
    SendPanelNotify(m_pTamsickWnd, L"SkinColor", g_dwTitleColor, true);
    SendPanelNotify(m_pUlverinWnd, L"SkinColor", g_dwTitleColor, true);
}

void CMainFrameWnd::NotifyLanguageChanged()
{
    const WPARAM language = static_cast<WPARAM>(g_nLanguage.load());
    SendPanelNotify(m_pContactWnd, L"menulanguage", language, true);
    SendPanelNotify(m_pTamsickWnd, L"menulanguage", language, false);
    // Cleared before the panel is told, so that the next visit to the tab loads the list again in
    // the new language.
    g_bUlverinListStarted = false;
    SendPanelNotify(m_pUlverinWnd, L"menulanguage", language, false);
}
