// The main window: title bar, the four tabs with the mail view and the three
// library panels, the tray icon, the skins and the program's exit.
#pragma once

#include "records/SecurityAccountInfo.h"
#include "client/ui/frame/MainFrameWndMessages.h"
#include "client/ui/frame/Panels.h"
#include "platform/dui/UIlib.h"

#include <atomic>
#include <memory>
#include <thread>
#include <string>

class CTrayIcon;
class CMainFrameWnd;
class CEmailWnd;
class CGrellinPacket;
class CMessagePopupWnd;

// The one main window; null until it initialises.
extern std::atomic<CMainFrameWnd*> g_pFrame;
// The program folder with its trailing separator, recorded when the main
// window initialises (the attachment tiles build their icon paths from it).
extern wchar_t g_szProgramFolder[260];
// The registered "TaskbarCreated" message: a tray came back, the icon goes in again.
extern UINT g_uTaskbarCreatedMessage;
// The text colour of every window's title; 0 until a skin is known.
extern DWORD g_dwTitleColor;
// UM_START_LIST_LOAD has gone to the cloud-disk panel; a language change clears it.
extern bool g_bUlverinListStarted;
// Accounts whose receive has finished in the current pass.
extern int g_nReceivedAccounts;
// Local time of the last start of the frequent-contacts refresh.
extern SYSTEMTIME g_tmLastFrequentUpdate;
// True, and now stored in last, unless now is in last's minute and less than
// 10 s after it (a burst of "contacts changed" starts one refresh).
bool TakeFrequentRefresh(const SYSTEMTIME& now, SYSTEMTIME& last);

// A transfer worker's report of a changed packet: kMsgTransferPacket sent to the
// frame with the packet in lParam, so every message carries its own sender's
// packet and the packet lives until the handler has used it.
LRESULT SendTransferPacket(HWND frame, const std::shared_ptr<CGrellinPacket>& packet);
// Opens a local mail file in the mail view; nothing for an empty path.
void OpenEmlInMailView(const std::wstring& path);

class CMainFrameWnd : public DuiLib::WindowImplBase
{
public:
    // Copies the language flag and reads the skin setting.
    CMainFrameWnd();
    ~CMainFrameWnd() override;

    // The window as the program makes it: its styles at the system's default place.
    bool CreateMain();

    // The close button after its question: the exit sequence.
    void OnCloseButton() { ExitSequence(true); }
    // Posted from any thread: the exit sequence without a question.
    static constexpr UINT kExitWithoutAsking = kMsgExitWithoutAsking;
    // "closebtn": the volume must be up, then the user confirms.
    void OnCloseRequest();
    // Set by the program, whose volume is mounted beside the frame's making,
    // first paint and the mail view's start: the view starts (its
    // "windowinit", which may open the sign-in window) once the first paint
    // is done, and clicks and keys in the view wait for g_bVolumeMounted (the
    // engine's own steps on the volume wait for the mount by themselves).
    // Panels made alone start at once.
    static std::atomic<bool> s_bViewWaitsForMount;

    // The tray menu's commands.
    enum TrayCommand
    {
        kTrayShowWindow = 1,
        kTrayMinimize = 2,
        kTrayReceive = 3,
        kTrayWrite = 4,
        kTrayExit = 5,
    };
    // Carries out a tray-menu command.
    void OnTrayCommand(UINT command);

    void SetSafeLoginState(bool signedIn);
    // The bound security-center user: contacts files on the volume, then the
    // file-box and cloud-disk panels. uid must be one plain folder name.
    void SetBindUser(const std::wstring& uid);
    void CopyBindUserContacts(const std::wstring& uid);
    // "UpdateSafe" to the contacts panel with m_BindUserRecord.
    void PrepareBindUserContacts(bool signedIn);
    // "UpdateUlverin" to the cloud-disk panel with the accounts it serves.
    void PrepareBindUserFolders();
    // The file-box tab, as if its option were clicked.
    void SelectTamsickTab();
    // The new-mail pop-up at the work area's corner (made first when missing).
    void ShowMessagePopup();

    void LoadSkinSetting();
    void ChangeSkin(int skin);
    void ApplyTitleColor();
    void NotifySkinColor();
    void NotifyLanguageChanged();

    int m_nSkin = 0;
    DWORD m_dwSkinBkColor = 0;
    int m_nLanguage = -1;
    CEmailWnd* m_pEmailWnd = nullptr;
    CUlverinWnd* m_pUlverinWnd = nullptr;
    CWndTamsick* m_pTamsickWnd = nullptr;
    CContactMainWnd* m_pContactWnd = nullptr;
    // The new-mail pop-up, made hidden at "windowinit"; null when it could not be made.
    CMessagePopupWnd* m_pPopupWnd = nullptr;
    // 0 mail view, 1 file box, 2 cloud disk, 3 contacts.
    int m_nCurPanel = 0;
    // The transfer list's download count the cloud panel was last told.
    int m_nToldDownloadCount = 0;
    // 1 maximised, 2 minimised from normal, 0 normal; -1 at start.
    int m_nRestoreToMax = -1;
    int m_nSizeState = -1;
    // Handed to the contacts panel; outlives the queued notification.
    UpdateSafeRecord m_BindUserRecord;
    // The security-center account signed in or being signed in.
    SecurityAccountInfo m_SafeAccount;

protected:
    DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
    DuiLib::CDuiString GetSkinFile() override { return DuiLib::CDuiString(L"MainFrame.xml"); }
    LPCTSTR GetWindowClassName() const override { return L"MainFrame"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
    LRESULT ResponseCombinationKeyEvent(WPARAM wParam) override;
    LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void OnFinalMessage(HWND hWnd) override;
    // A transfer packet changed (kMsgTransferPacket); the attachment tiles take theirs.
    virtual void OnTransferPacketUpdate(const std::shared_ptr<CGrellinPacket>& packet);
    // kMsgContactsChanged outside a burst: the frequent contacts are read again.
    virtual void StartFrequentContactsRefresh();
    LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    // The clipboard-viewer chain lost removed; next follows it.
    virtual void OnChangeCbChain(HWND removed, HWND next);
    // kMsgPasteDataReady to every visible compose window: clipboard data is ready.
    virtual void AnnounceClipboardData();

private:
    class ViewStartGate;
    // The view's "windowinit" after the first paint; the view's own notifier
    // again once it has passed.
    void StartWaitingView();
    // A click, the wheel or a key for the mail view while its start or the
    // mount waits.
    bool IsInputForWaitingView(UINT uMsg, LPARAM lParam);
    void ShowFromTray();
    void MakePopup();
    void RecolourPopup();
    void OnTrayExit();
    // Without ask (a signal, the session's end) open compose windows keep
    // their drafts without a question.
    void ExitSequence(bool ask);
    void ExitMainFrameWnd();
    bool AskComposeWindowsBeforeExit(bool ask);
    bool ComposeWindowsLetExit(bool ask = true);
    void StopViewTimers();
    void OnTabSelected(const DuiLib::CDuiString& name);
    void SetTabImage(const wchar_t* control, const wchar_t* normal, const wchar_t* selected = nullptr);
    bool HandleWhateverTab(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& result);
    bool HandleOwn(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void SendPanelNotify(DuiLib::CControlUI* panel, LPCTSTR type, WPARAM wParam, bool async);
    void ApplyAutoStartSetting();
    void ReceiveFromTray();
    void CountReceivedAccount(CEmailWnd& view);
    LRESULT OnContextMenu(WPARAM wParam, LPARAM lParam);

    std::unique_ptr<CTrayIcon> m_pTrayIcon;
    // The text copied inside a page (kMsgPageCopiedText) and the clipboard change
    // it causes are announced once.
    std::wstring m_strCopyText;
    bool m_bCopyPending = false;
    HWND m_hNextClipViewer = nullptr;
    bool m_bExiting = false;
    // Stands in for the mail view among the notifiers until its start.
    std::unique_ptr<ViewStartGate> m_viewGate;
    // The frequent-contacts refresh reads the mail view, which goes with this window.
    std::thread m_frequentRefresh;
    void JoinFrequentRefresh();
};
