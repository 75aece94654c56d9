#include "client/ui/frame/MainFrameWnd.h"

#include "client/app/ControlCenterAccess.h"
#include "client/app/TrayIcon.h"
#include "client/engine/center/IControlCenter.h"
#include "client/secure/EncryptVolume.h"
#include "client/ui/frame/UIText.h"
#include "client/ui/mailview/EmailWnd.h"
#include "common/Logger.h"
#include "common/ProgramFolder.h"
#include "common/StringConversion.h"

#include <cwchar>

using namespace DuiLib;

std::atomic<CMainFrameWnd*> g_pFrame{nullptr};
UINT g_uTaskbarCreatedMessage = 0;
wchar_t g_szProgramFolder[260] = {};
DWORD g_dwTitleColor = 0;

namespace {

CLogger* FrameLog()
{
    return GetLogger(L"MainFrame");
}

} // namespace

CMainFrameWnd::CMainFrameWnd() : m_nLanguage(g_nLanguage.load()) {}

CMainFrameWnd::~CMainFrameWnd()
{
    CMainFrameWnd* self = this;
    g_pFrame.compare_exchange_strong(self, nullptr);
}

void CMainFrameWnd::InitWindow()
{
    std::swprintf(g_szProgramFolder, 260, L"%ls", AnsiToWide(GetProgramFolderA()).c_str());
    // The mail view fills the whole text table when it is built here; until
    // it is, the frame loads it for the tray menu.
    LoadUITexts();
    m_pTrayIcon = std::make_unique<CTrayIcon>(CPaintManagerUI::GetInstance(), m_hWnd);
    LogTimeLine(L"MainFrame", L"InitWindow");
    FrameLog()->Debug(L"InitWindow language %d", m_nLanguage);
}

LRESULT CMainFrameWnd::ResponseDefaultKeyEvent(WPARAM wParam)
{
    return (wParam == VK_RETURN || wParam == VK_ESCAPE) ? 1 : 0;
}

void CMainFrameWnd::OnFinalMessage(HWND hWnd)
{
    // The entry owns and deletes the object after its loop.
    (void)hWnd;
}

LRESULT CMainFrameWnd::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = TRUE;
    OnCloseButton();
    return 0;
}

void CMainFrameWnd::OnCloseButton()
{
    if (m_bExiting)
        return;
    m_bExiting = true;
    FrameLog()->Debug(L"OnCloseButton");
    if (CEmailWnd* view = g_pEmailWnd.load())
        view->m_bExiting = true;
    if (IControlCenter* center = GetControlCenter()) {
        FrameLog()->Debug(L"OnCloseButton Quit");
        center->Quit();
        FrameLog()->Debug(L"OnCloseButton Quit done");
    }
    ExitSteps();
}

void CMainFrameWnd::ExitSteps()
{
    FrameLog()->Debug(L"ExitSteps UnMountVolume");
    bool unmounted = CEncryptVolume::UnMountVolume();
    FrameLog()->Debug(L"ExitSteps UnMountVolume %d", unmounted ? 1 : 0);
    if (m_pTrayIcon) {
        m_pTrayIcon->SetIcon(nullptr, L"close");
        FrameLog()->Debug(L"ExitSteps tray icon removed");
    }
    FrameLog()->Debug(L"ExitSteps DestroyWindow");
    ::DestroyWindow(m_hWnd);
}

void CMainFrameWnd::ShowFromTray()
{
    if (::IsIconic(m_hWnd))
        ::ShowWindow(m_hWnd, SW_RESTORE);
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
        ::ShowWindow(m_hWnd, SW_MINIMIZE);
        break;
    case kTrayExit:
        FrameLog()->Debug(L"tray Exit");
        OnCloseButton();
        break;
    default:
        // Receiving and writing come with the mail view.
        break;
    }
}

LRESULT CMainFrameWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    if (uMsg == kTrayCallbackMessage) {
        bHandled = TRUE;
        if (lParam == WM_LBUTTONDBLCLK || lParam == WM_LBUTTONUP) {
            ShowFromTray();
        } else if (lParam == WM_RBUTTONUP && m_pTrayIcon) {
            OnTrayCommand(m_pTrayIcon->ShowMenu());
        }
        return 0;
    }
    if (uMsg != 0 && uMsg == g_uTaskbarCreatedMessage && m_pTrayIcon) {
        bHandled = TRUE;
        return m_pTrayIcon->OnTaskbarCreated(wParam, lParam);
    }
    return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}
