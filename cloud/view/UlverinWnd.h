// The cloud-disk panel: a container control the host puts into its
// cloud-disk tab. It shows the accounts' folder tree, the list of the current
// location with its breadcrumb, and keeps the host's ten callables and the
// accounts' web sessions for the login code.
#pragma once

#include "cloud/view/IUlverinCallBackFun.h"
#include "cloud/view/UlverinWndMessages.h"
#include "platform/dui/DragDrop.h"
#include "platform/dui/UIlib.h"
#include "platform/win/Export.h"
#include "platform/win/WinTypes.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CUlverinAccountMgr;
class CUlverinRequestInterface;
class CCloudAccountInfo;
class CThreadActiveCookies;
class CThreadUpdateCloud;
class CThreadUpdateLanguage;
class CThreadAccountFinish;
class CThreadListUpdate;
class CThreadOfflineOperate;
class CNodeRequests;
class CNetworkStatusWatcher;
class CUlverinTree;
class CUlverinList;
class BoundedHistory;
struct DirTreeNode;

// Sessions older than this are dropped by GetAccountSession.
constexpr int64_t kUlverinSessionSeconds = 1500;

// One place of the navigation history.
struct UlverinLocation
{
    int kind = 0;
    std::wstring display;
    std::wstring access;
};

class MAIL_EXPORT CUlverinWnd : public DuiLib::CContainerUI,
                                public DuiLib::IDialogBuilderCallback,
                                public DuiLib::INotifyUI,
                                public IUlverinCallBackFun
{
public:
    // Without a layout: the service's workers and their tests.
    CUlverinWnd();
    // The panel of the host's cloud-disk tab.
    CUlverinWnd(DuiLib::CPaintManagerUI* manager, HWND host, const std::wstring& drive, int language);
    ~CUlverinWnd() override;

    // Events addressed to the panel itself are swallowed.
    void DoEvent(DuiLib::TEventUI&) override {}

    virtual void FindControls();
    virtual void OnClick(DuiLib::TNotifyUI& msg);
    // Messages the host forwards; non-zero when the panel handled them.
    virtual LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    virtual LRESULT ResponseDefaultKeyEvent(WPARAM key);
    virtual LRESULT ResponseCombinationKeyEvent(WPARAM key);
    // Files saved mails into the chain Mail archive, the caller's folder and
    // the mail folder's, then hands them to the host's upload (slot 3).
    // folderText: the caller's folder name, "|", the mail folder's name.
    bool SaveUlverinEmail(const std::vector<std::wstring>& files, const std::wstring& account,
                          const std::wstring& folderText);
    // The mail view's filing of saved mails into the shown panel, from any
    // thread: the save runs on the user-interface thread; false without one.
    static bool SaveMailsToCloud(const std::vector<std::wstring>& files, const std::wstring& user,
                                 const std::wstring& place);
    // The last save's target.
    std::wstring m_saveTargetDisplay;
    std::wstring m_saveTargetAccess;
    // The bound user and the volume's drive.
    virtual void SetAccountName(const std::wstring& account, const std::wstring& drive);

    DuiLib::CControlUI* CreateControl(LPCTSTR cls) override;
    void Notify(DuiLib::TNotifyUI& msg) override;

    void SetWriteMailWithFilesFun(const ListFun& fun) override { m_writeMailWithFiles = fun; }
    void SetShowTransferWindowFun(const TextFun& fun) override { m_showTransferWindow = fun; }
    void SetStopTasksFun(const TextFun& fun) override { m_stopTasks = fun; }
    bool SetUploadFilesFun(const ListFun& fun) override { return static_cast<bool>(m_uploadFiles = fun); }
    void SetChooseUploadFilesFun(ListQueryFun fun) override { m_chooseUploadFiles = fun; }
    bool SetDownloadFilesAsFun(const ListFun& fun) override
    {
        return static_cast<bool>(m_downloadFilesAs = fun);
    }
    bool SetDownloadFilesToFun(const TextFun& fun) override
    {
        return static_cast<bool>(m_downloadFilesTo = fun);
    }
    void SetWriteMailWithLinksFun(const ListNoticeFun& fun) override { m_writeMailWithLinks = fun; }
    void SetOpenEmlFileFun(const TextFun& fun) override { m_openEmlFile = fun; }
    bool SetCloudFlagFun(const TextFun& fun) override { return static_cast<bool>(m_setCloudFlag = fun); }

    bool GetAccountSession(const std::wstring& account, std::wstring& session) override;
    bool SetAccountSession(const std::wstring& account, const std::wstring& session) override;

    // Builds the account manager, loads the handed-over accounts and signs
    // each in on its own thread.
    void InitAccounts();
    // Stops the login threads (bounded) and drops the manager.
    void StopAccountLogins();
    // Stops or waits out every worker that reads the account map.
    void StopAccountMapReaders();
    // Starts the keep-alive worker once.
    void StartKeepAlive();
    // Follows the network watcher's changes (message 1935).
    void WatchNetwork();
    // The watcher WatchNetwork registers the host with, made on first use.
    static CNetworkStatusWatcher* NetworkWatcher();

    // The footer buttons and the details follow the selection.
    void UpdateCommandButtons();
    void OnSelectionChanged();
    void SelectAll();
    void RefreshSelectionSummary();
    // y in the host's client coordinates.
    void OnClickBelowRows(int y);
    // Menus and footer buttons run commands by item name and caption.
    void OnMenuCommand(const std::wstring& name);
    void OnFooterCommand(const std::wstring& caption);
    void ShowListContextMenu(DuiLib::TNotifyUI& msg);
    void ShowTreeContextMenu(DuiLib::TNotifyUI& msg);

    // Commands on the selected rows.
    void OpenSelected();
    void DeleteSelected();
    // copy false: cut.
    void CutOrCopySelected(bool copy);
    void PasteIntoCurrent();
    void RestoreSelected();
    // One download line per selected row to the host (slot 5), or offline
    // records after the user agrees.
    void DownloadSelected();
    // A double-clicked cloud file: its local copy opened, or fetched for
    // opening through slot 6 (offline: one queued record after 352).
    void OpenCloudFile(int row);
    // Hands a fetch for opening to the host; false when it refused or the
    // copy's place stays taken. access: the node's access path when known
    // (its cache row records the copy).
    bool OpenCloudItemFromLine(const std::wstring& line, const std::wstring& access = std::wstring());
    // The place a fetch line names (field 10) freed as FreeLocalCopyPlaceOfFetch does.
    bool FreePlaceOfFetchLine(const std::wstring& line);
    // Opens the pending fetch once its copy has arrived.
    void FinishPendingOpen();
    void DeleteSelectedForever();
    void EmptyLocalRecycleBin();
    void OpenFileLocation();
    void SortByShareDate();
    void ShowShareFilter(int filter);
    // Filled with the service's share, versions and recycle work; these do
    // nothing yet.
    void ShowProperties();
    void ShareSelected();
    void ViewShareLink();
    void CancelSelectedShares();
    // A row dragged onto a folder row or a tree node ("customdrag").
    void OnCustomDrag();
    // The panel's picker; its choice goes to UploadToCurrentFolder.
    void UploadWithFileDialog();
    // Slot 0 gets one DownloadDescriptor per selected file, each with a new
    // download link.
    void WriteMailWithSelected();
    // The host's WM_DROPFILES; handled is set and the drop freed.
    LRESULT OnDropFiles(HDROP drop, BOOL& handled);
    // Online the host's slot 3 uploads them into the current folder;
    // offline they are queued with placeholder rows.
    void UploadToCurrentFolder(const std::vector<std::wstring>& files);
    // The files to upload after the name questions, in input order.
    std::vector<std::wstring> PrepareUploadList(const std::vector<std::wstring>& files);
    // Signs a failed account in again: the row of the top root's list or the
    // tree's current account node; "(Login)" while the request runs.
    void RetryLogin();

    // Creates a command's modal window over the panel's window and runs it
    // through RunCommandWindow.
    UINT RunModalWindow(DuiLib::WindowImplBase& wnd, const wchar_t* title);
    // The file watcher on g_strCorvaneFolder, after ending the running one;
    // false when the program is missing.
    bool StartCorvane();
    // The watcher on the local-copy folder of the account's configuration.
    void WatchAccountFolder(const std::wstring& account);
    // Hands the service one delete, restore, delete-for-good or unshare
    // request (code 0 to 3); the worker is made on first use.
    void QueueNodeRequest(const std::wstring& account, const std::wstring& ids, int code);
    // The one replay worker, made on first use and woken unless it replays.
    bool StartOfflineReplay();
    CThreadOfflineOperate* OfflineReplay() const { return m_offline.get(); }
    // An empty document of the type g_strNewFileTemplate in a local folder.
    void NewDocument();
    void ShowNewFileMenu(DuiLib::CControlUI* button);

    // What the panel's last pop-up menu held: its height and its items.
    struct MenuRecord
    {
        int height = 0;
        std::vector<std::wstring> names;
        std::vector<std::wstring> texts;
        std::vector<bool> enabled;
    };
    MenuRecord m_lastMenu;
    // 0 all, 1 sent, 2 received shares.
    int m_shareFilter = 0;

    // The panel's work the workers ask for, on the user-interface thread.
    virtual void Reinitialize();
    virtual void BuildAccountRoots(const std::wstring& account);
    virtual void BuildAccountTreeNode(const std::wstring& account);
    virtual void ShowLoading(bool show);
    virtual void EnableButton(const wchar_t* name, bool enable);
    // Runs work on the user-interface thread and waits for it (a message
    // sent to the host window); at once when called there.
    void RunOnUiThread(const std::function<void()>& work);

    // Makes a location visible: breadcrumb, details, list load.
    void ShowLocation(int kind, const std::wstring& display, const std::wstring& access);
    // A new navigation: pushed onto the history, then shown.
    void Navigate(int kind, const std::wstring& display, const std::wstring& access);
    void GoBack();
    void GoForward();
    void Refresh();
    void StartListUpdate();
    void Search();
    void NewFolderClick();
    void BeginNewFolder();
    // mode 0: the typed name counts; 1: Escape, the proposed name counts.
    void FinishNewFolder(int mode);
    void BeginRename();
    // Renames the row's file or folder inside the current local folder.
    void RenameLocalRow(int row, const std::wstring& name);
    // cancel 1: Escape; the focus loss that follows renames nothing.
    void FinishRename(int cancel);
    void LoadLanguage();
    void ApplyTexts();

    UlverinLocation CurrentLocation() const;
    int BackCount() const;
    int ForwardCount() const;
    CUlverinTree* Tree() const { return m_pTree; }
    CUlverinList* List() const { return m_pList; }
    static int Language();

    // The accounts whose login ended, in the order their 3226 arrived.
    std::vector<std::wstring> m_vecFinishedLogins;
    HWND m_hHostWnd = nullptr;
    std::shared_ptr<CUlverinAccountMgr> m_pAccountMgr;
    std::unique_ptr<CThreadActiveCookies> m_pActiveCookies;
    int m_viewKind = 0;
    // The download count the host last told.
    int m_downloadCount = 0;
    // The message bar tells that the service did not answer a listing.
    bool m_unansweredShown = false;

    // Seconds since 1970; tests replace the clock.
    static int64_t Now();
    static void SetClockForTesting(std::function<int64_t()> clock);
    // The list-update worker has shown all of its last packet.
    bool ListUpdateIdle() const;

private:
    void HandleNetworkState(LPARAM online);
    void OnLoginFinished(WPARAM wParam);
    void OnTreeItemClick(DuiLib::TNotifyUI& msg);
    void OnItemActivate(DuiLib::TNotifyUI& msg);
    void OnBreadcrumbClick(DuiLib::CControlUI* button);
    void OnHeaderClick(DuiLib::TNotifyUI& msg);
    void OnListItemSelect();
    void OnUpdateUlverin(WPARAM configs);
    void OnMenuLanguage(int language);
    void BuildBreadcrumb(int kind, std::wstring display, std::wstring access);
    bool SetBreadcrumbButton(int index, const std::wstring& text, int kind, const std::wstring& display,
                             const std::wstring& access, int& remaining);
    void ShowFolderDetails(int kind, const std::wstring& display);
    void ShowItemDetails(int row);
    void UpdateNewFolderTool(int kind);
    void ShowDownloadCounter();
    // The cached children of a folder replace the list's rows.
    void ShowCachedChildren(const std::string& access, int viewKind);
    // One line of text in the message bar above the list.
    void ShowMessageText(const std::wstring& text);
    void ShowLocationCaption(const std::wstring& access);
    void FillPersonalSubtree(const std::wstring& account, DirTreeNode* accountNode);
    void SelectTreeNode(const std::wstring& name);
    // The new current location, pushed onto the history.
    void EnterLocation(int kind, const std::wstring& display, const std::wstring& access);
    void PushHistory();
    // Shows the newest entry of the back history.
    void ShowHistoryTop();
    void UpdateHistoryButtons();
    bool Closing() const { return m_closing.load(); }
    // Runs a command's modal window; a close of the host meanwhile waits
    // until the command has returned.
    UINT RunCommandWindow(DuiLib::CWindowWnd& window);
    int m_commandWindows = 0;
    bool m_closeAfterCommand = false;
    void SetText(const wchar_t* control, const std::wstring& text);
    // Puts an inline edit over a row's name cell, with the row as its tag.
    // The edit's tag is the row's number plus one (0: no row).
    void PlaceEditOverRow(DuiLib::CControlUI* edit, int row, const std::wstring& text);
    // The row an inline edit is over, -1 for none.
    int EditedRow(DuiLib::CControlUI* edit) const;
    // Empties an inline edit and puts it away.
    void PutEditAway(const wchar_t* name);
    void DropInlineEdits();
    void StartSearchFilter();
    void ApplySearchFilter();
    void ClearSearchFilter();
    void SetSearchPictures(bool cancel);
    void SetVisible(const wchar_t* control, bool visible);
    void ShowSeveralSelected(size_t count);
    // Footer buttons and details for 0, 1 or several selected rows.
    void ShowSelectionSummary();
    // -1 unreadable name, 0 cover, 1 cancel, 2 copy under target, 8 no clash.
    int ResolveNameCollision(const std::wstring& name, std::wstring& target);
    void PasteClipboard(int viewKind);
    // The identifier of the folder name below parentId, made (with its cache
    // row) when missing; empty when it can be neither found nor made.
    std::wstring EnsureCloudFolder(CUlverinRequestInterface& request, CCloudAccountInfo& account,
                                   const std::wstring& parentId, const std::wstring& parentAccess,
                                   const std::wstring& parentDisplay, const std::wstring& name, bool retry);
    // Opens the pop-up menu with the items of m_lastMenu.
    void OpenMenu(DuiLib::CControlUI* owner, POINT clientPoint, bool clearLayoutItems);
    void AddMenuItem(int text, const wchar_t* name, bool enabled = true);

    DuiLib::CPaintManagerUI* m_pManager = nullptr;
    bool m_bControlsFound = false;
    std::atomic<bool> m_closing{false};
    std::unique_ptr<CThreadUpdateCloud> m_threadUpdateCloud;
    std::unique_ptr<CThreadUpdateLanguage> m_threadUpdateLanguage;
    std::unique_ptr<CThreadAccountFinish> m_threadAccountFinish;
    std::unique_ptr<CThreadListUpdate> m_threadListUpdate;
    std::unique_ptr<CThreadOfflineOperate> m_offline;
    std::unique_ptr<CNodeRequests> m_nodeRequests;
    CUlverinTree* m_pTree = nullptr;
    CUlverinList* m_pList = nullptr;
    bool m_renameCancelled = false;
    bool m_searchIdle = true;
    std::wstring m_newFolderName;
    int m_leftButtonDown = 0;
    int m_doubleClickOnItem = 0;
    std::unique_ptr<BoundedHistory> m_back;
    std::unique_ptr<BoundedHistory> m_forward;
    bool m_sortAscending = true;

    // The DownloadTaskLine of a row with this local copy; empty when the row's
    // account or server is unknown.
    std::wstring DownloadLineOf(int row, const std::wstring& local);
    void QueueOfflineFetch(const std::wstring& line, int type);
    void OpenLocalCopy(const std::wstring& local, const std::wstring& access);
    // The cache row's local copy: path, flag and the copy's write time.
    void RecordLocalCopy(const std::wstring& access, const std::wstring& local);
    struct PendingOpen
    {
        std::wstring local;
        std::wstring name;
        std::wstring access;
    };
    PendingOpen m_pendingOpen;

    ListFun m_writeMailWithFiles;
    TextFun m_showTransferWindow;
    TextFun m_stopTasks;
    ListFun m_uploadFiles;
    ListQueryFun m_chooseUploadFiles;
    ListFun m_downloadFilesAs;
    TextFun m_downloadFilesTo;
    ListNoticeFun m_writeMailWithLinks;
    TextFun m_openEmlFile;
    TextFun m_setCloudFlag;
};

// The file watcher's folder: the current account's local-copy folder.
extern std::wstring g_strCorvaneFolder;
// The network watcher's connection test.
bool UlverinOnline();
// Tells the running file watcher to end.
void SignalCorvaneExit();

// The one panel of the process; set by the login threads before a sign-in.
extern std::atomic<CUlverinWnd*> g_pUlverinWnd;

// The library's factory: the panel of the host's cloud-disk tab.
MAIL_EXPORT CUlverinWnd* GetUlverinWnd(DuiLib::CPaintManagerUI* manager, HWND host, const std::wstring& drive,
                                       int& language);
