// The mail view: the one mail panel of the main window. Other windows and
// the engine threads reach it through g_pEmailWnd.
#pragma once

#include "records/SecurityAccountInfo.h"
#include "records/MailRecords.h"
#include "platform/dui/UIlib.h"
#include "client/ui/mailview/EmailWndReadPaneRecords.h"
#include "client/ui/mailview/MailListIndex.h"
#include "client/ui/mailview/MailRow.h"
#include "platform/win/WinTypes.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <unordered_set>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CWriteWnd;
class CEmailDetail;
class CThreadEmailLogin;
class CMailBoxTreeContainerElement;
class CMailBoxTree;
class CMailList;
class IControlCenter;
class CAttachmentList;
class CAttachmentListElement;
struct MailTreeNode;

// The receive-progress window as the view drives it.
class IReceiveProgressWindow
{
public:
    virtual ~IReceiveProgressWindow() = default;
    virtual void UpdateProgress(const std::wstring& account, int total, int current, const std::wstring& folder) = 0;
    virtual void ShowActivated(bool show) = 0;
    // A skin change: its "titletext" takes g_dwTitleColor.
    virtual void ReloadSkinColor() {}
    // A failed receive or body download: its text stays until the user
    // closes the window or another receive is asked for.
    virtual void ShowFailure(const std::wstring& /*account*/, const std::wstring& /*text*/) {}
    virtual void ClearFailure() {}
    // What its "current_down_text" shows.
    virtual std::wstring ShownText() const { return L""; }
};

// One mail account as the cloud-disk panel serves it.
struct AccountConfig
{
    std::wstring strUserName;
    std::wstring strPassword;
    std::wstring strServerAddress;
    std::wstring strTempFolder;
};

// The sending folder's fixed name, a local folder of every account.
inline const wchar_t kSendingFolderName[] = L"6E79710A-CE85-4D94-A7F5-C1BC9F93BC0A";

class CEmailWnd : public DuiLib::CContainerUI, public DuiLib::IDialogBuilderCallback, public DuiLib::INotifyUI
{
public:
    // A bare panel without layout (the services only).
    CEmailWnd() = default;
    // The mail panel of the main window: loads the texts of *language,
    // builds "EmailWnd/EmailWnd.xml" and listens to the manager.
    CEmailWnd(DuiLib::CPaintManagerUI* manager, const int* language, const wchar_t* layout = nullptr);
    ~CEmailWnd() override;
    CEmailWnd(const CEmailWnd&) = delete;
    CEmailWnd& operator=(const CEmailWnd&) = delete;

    LPCTSTR GetClass() const override { return _T("EmailWnd"); }
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
    void SetManager(DuiLib::CPaintManagerUI* pManager, DuiLib::CControlUI* pParent, bool bInit = true) override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;

    void OnPrepare();
    void InitControl();
    bool OnSearchEditEvent(void* param);

    // The mailbox tree.
    void AddFrequentFolderRows();
    void ToggleFrequentFolder(int index);
    void ToggleFrequentGroup(bool apply);
    void SaveFrequentFolderFlags();
    void RebuildMailBoxTree();
    // The caller holds m_csTree.
    void UpdateMailBoxTree();
    void RefreshAccountFolders(const std::wstring& account);
    void OpenFirstFolder();
    std::wstring FindFolderRow(const std::wstring& account, const std::wstring& treeId);
    // The account's row of the folder; null when there is none. The caller holds m_csTree.
    DuiLib::CControlUI* FolderRowOf(const std::wstring& account, const std::wstring& folder);
    void LoadCurrentAccountInfo();

    // The mail list.
    void ShowFolderMails(std::wstring folder);
    // read null: the engine's list of the folder, taken now. newestOnly: read
    // is the folder's newest mails, the rest still to come.
    // The kept fill's rows brought to the model's folder by the mails changed
    // since (few of them): 1 done, 0 not begun (the rows as they were),
    // -1 begun and given up (the rows must be made again); `unread` the rows'
    // unread count where done. Under m_csMailList.
    int TakeFolderChanges(const std::wstring& account, const std::wstring& folder, IControlCenter& center,
                          const std::function<void()>& beforeChange, uint64_t& made, size_t& unread);
    void FillFolderMails(const std::wstring& account, const std::wstring& folder,
                         HeldMailList* read, uint64_t readDigest = 0, bool newestOnly = false);
    // Before a fill of another folder than the rows' fill: those rows go
    // aside, and this folder's come back where kept and `restore` allows.
    // Under m_csMailList.
    void ParkShownRows(const std::wstring& account, const std::wstring& folder, bool restore,
                       const std::function<void()>& beforeChange);
    // The rows of a folder read by the engine ("mv_folderrows").
    void OnFolderMailsRead(uint64_t token);
    void SetRowCount(int n);
    void ClickSelectedFolderName();
    void RefreshCurrentFolder();
    void MarkShownMailRow();
    // The mail of a list row (negative: the selection); -1 without one.
    // Mode 2 makes the mail's own account and folder current.
    int32_t LookupEnvelope(int row, bool* secure, int mode);
    // The same under the list lock only; the mail's account and folder go
    // to account and folder when account is given.
    int32_t LookupEnvelopeLocked(int row, bool* secure, std::wstring* account, std::wstring* folder);
    // 0 none shown, 1 deleted, 2 kept.
    int ConfirmLeaveReadOnceMail();
    void StartSearch(int mode);

    // Receiving.
    void UpdateReceiveProgress(bool finished);
    void LoadAccountRecvSettings();
    void StartAutoReceive();
    void StartFrequentRefresh();

    // Pane and language.
    void ShowPaneBottom();
    void ShowPaneRight();
    void ApplyLanguagePictures();
    // A skin change: the receive-progress window and the visible compose and
    // detail windows take the new images and title colour.
    void ReloadSkinOfOpenWindows();
    void ApplyLanguageTexts();
    void OnLanguageChanged();

    // ---- reading pane (EmailWndReadPane*.cpp)
    // Loads the page template of the language; the page's load brings ShowMail.
    void InitWebBrowserUI();
    void ResetReadingPane();
    // The pane's page in the language in force (its texts are its own).
    void LoadReadPanePage();
    void ClearRightDetail();
    // No row selected and the pane empty; what comes late for the mail shown
    // before (its page, body or fetch) is dropped.
    void ForgetShownMail();
    // Page calls whose result is unused go out in order without waiting.
    void CallPageFunction(const std::wstring& name, const std::wstring& arg);
    void CallPageFunctionText(const std::wstring& name, const std::wstring& arg) { CallPageFunction(name, arg); }
    // The one waiting call (bounded); the result as UTF-8, empty without one.
    std::string CallPageFunctionText(const std::wstring& name);
    void OnClickSubjectDiv1();
    void OnClickMoreBtn();
    // "UM_WEB_SHOWSMMAIL": the decrypt request for the shown mail.
    void OnShowSMMail(WPARAM mailId);
    // The security-center decryption password prompt over owner; true when
    // the engine took the typed password.
    bool AskSecurePassword(HWND owner);
    // The SM9 prompt for the account over owner (the main window without
    // one) and its hand-over to the engine; true with a password the engine took.
    bool EnsureSm9Password(const std::wstring& account, HWND owner = nullptr);
    static void ShowSMMailThreadPro1(const struct MailActionRecord& record, class IControlCenter* center,
                                     HWND host);
    // The worker's result (kMsgSecureMailDone): the decrypt state ends, a waiting
    // request runs, and the mail shows when it is still the selected one.
    void OnSecureMailDone(std::unique_ptr<struct SecureMailContent> record, bool inFront);
    void ShowSMMailEnd(std::unique_ptr<struct SecureMailContent> record);
    std::wstring Sm9PasswordOf(const std::wstring& account);
    void SetSm9Password(const std::wstring& account, const std::wstring& password);
    // Told the window name just before a password prompt runs modally
    // (tests answer the prompt from inside its loop).
    std::function<void(const wchar_t* window)> m_fnPromptOpening;
    int32_t m_nDecryptingID = -1;
    int32_t m_nPendingDecryptID = -2;
    void ShowMail();
    // ---- attachment tiles of the pane (EmailWndReadPaneTiles.cpp)
    // The tiles of the shown mail; decrypted keeps the read-only rights.
    void ShowAttachmentTiles(const EmailAttachList& items, const std::wstring& cacheFile, bool decrypted);
    void ClearAttachmentTiles();
    void OpenAttachment(DuiLib::CControlUI* tile);
    // A path of "0" keeps a large attachment's download in the cache only.
    void DownloadAttachment(const std::wstring& savePath, DuiLib::CControlUI* tile);
    void SaveAllAttachments();
    // The pane's tile named name when the selected mail's cache is cacheFile.
    CAttachmentListElement* FindShownAttachmentTile(const std::wstring& cacheFile, const std::wstring& name);
    // "menuAttachOpen", "menuAttachDownload" and "menuAttachSaveAll" on
    // m_pAttachElement; false for other items.
    bool OnAttachmentMenuItem(const std::wstring& item);
    // The selected mail's cache path, read under m_csMailList; false without one.
    bool SelectedMailCacheFile(std::wstring& cacheFile);
    // The layout's "AttachmentList": the tile list in its mail-view mode.
    DuiLib::CControlUI* MakeAttachmentList();
    CAttachmentList* m_pAttachmentList = nullptr;
    // The same list as a plain container (for code that walks its tiles).
    DuiLib::CContainerUI* AttachmentTileList() const;
    bool ShowMailHeader(const struct MailActionRecord& record);
    static void LoadMailContentThread(const struct MailActionRecord& record, class IControlCenter* center,
                                      HWND host);
    void ShowMailEnd(std::unique_ptr<struct MailShowContent> record, int kind);
    void MarkEnvelopeRead(int32_t mailId);
    // The single-mail fetch finished (negative: failed).
    void OnMailFetched(int32_t id);
    // The single-mail fetch of the mail failed: the pane says so below its
    // header; or the server no longer holds it (gone): the pane lets it go.
    void OnMailFetchFailed(int32_t id, bool gone = false);
    // The main window's kMsgPageReady, kMsgShowMailContent and
    // kMsgSecureMailDone; the records they carry are freed here also while
    // another tab is in front.
    static bool OnReadPaneMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool inFront);
    static size_t PendingReadPaneRecords();
    // "OnClickSubjectDiv" and "OnClickSubjectDiv1"; false for other notifications.
    bool OnReadPaneNotify(DuiLib::TNotifyUI& msg);
    static std::wstring ReadPaneTemplate(int language);
    std::shared_ptr<struct ReadPaneState> m_readPane;
    // ---- end of reading pane

    // ---- compose and detail windows opened from the view (EmailWndOpeners.cpp)
    void ReplyMail();
    void ReplyAllMail();
    void ForwardMail();
    void OpenSelectedMail();
    // Cached SM9 passwords by mail address; a missing entry reads as empty.
    std::map<std::wstring, std::wstring> m_mapSm9Password;
    std::mutex m_csSm9Password;
    // Account address to its option word (upper 16 bits 1: SM9 for every mail).
    std::map<std::wstring, int> m_mapAccountOptions;
    // Set by the security-center windows; cleared after a compose window's sign-in.
    std::atomic<unsigned char> m_bSafeCenterWndShown{0};
    // The detail windows the view opened, each listed from its construction
    // until its native window ends. Windows still listed when the view goes
    // are closed then, no longer naming it.
    struct DetailWindowList : std::vector<CEmailDetail*>
    {
        ~DetailWindowList();
    };
    DetailWindowList m_vecDetailWnds;
    // The listed window of the mail (by identifier), else of the file (by
    // path, when given); null when none.
    CEmailDetail* FindOpenDetailWindow(int32_t mailId, const std::wstring& path = L"");
    // Takes this one window out of the list.
    void RemoveDetailWindow(CEmailDetail* wnd);
    // The view's "EmailDetail" notification: a mail file's request carried
    // to the user-interface thread.
    void OnEmailDetailNotify(WPARAM wParam);
    // ---- end of compose and detail windows

    // ---- mail actions, list menus, signatures (EmailWndActions*.cpp, MailAction*.cpp)
    // Takes the shown mails out of the list for a tree command ("" for a
    // refresh of the tree).
    void ClearShownMails(const std::wstring& command);
    void EnsureDefaultSignatures();
    void DeleteSelectedMails();
    void WithdrawSelectedMails();
    void RequestCloudSessions();
    void ShowAttachmentMenu(DuiLib::TNotifyUI& msg);
    // The click on a tile's state box ("attachment_is"): pause or resume its download.
    void ToggleAttachmentTransfer(DuiLib::TNotifyUI& msg);
    // The attachment menu's layout for a tile ("" for none).
    static const wchar_t* AttachmentMenuLayout(DuiLib::CControlUI* tile);
    // The web session of one account for the cloud file server; used
    // receives the address whose session it is.
    bool RequestCloudSession(const std::wstring& account, std::wstring& used);
    std::vector<std::shared_ptr<CThreadEmailLogin>> m_vecLoginThreads;
    // The one folder a share-store download may replace a file in; empty
    // replaces nothing.
    std::wstring m_strCloudDownloadFolder;
    // The dialogs of the download slots (tests answer them): a save path
    // for a proposed name, and a folder; empty is no answer.
    std::function<std::wstring(const std::wstring&)> m_fnAskSavePath;
    std::function<std::wstring()> m_fnAskFolder;
    // A list command on the selection: the rows leave the list first when
    // takeOut is set; a delete also clears the reading pane. False when a
    // selected row had no mail (then nothing changed and no worker runs).
    bool StartSelectionAction(const std::wstring& command, const std::wstring& target, bool takeOut);
    // Maps every row (highest first) before any leaves the list; false, and
    // the list untouched, when one maps to no mail. keep chooses the mails
    // that leave; the others stay. Caller holds m_csMailList.
    bool TakeOutRows(const std::vector<int>& rows, std::vector<MailEnvelope>& out,
                     const std::function<bool(const MailRow&)>& keep = nullptr);
    // The selected rows, highest first.
    std::vector<int> SelectedRowsHighFirst() const;
    // After selected rows left the list: the row below the highest of them
    // (remembered) takes the selection, or the last row past the end.
    void SelectAfterTakeOut(int remembered);
    // The engine removed the mail because its server no longer holds it:
    // its row leaves the list and the search's matches.
    void OnMailGone(int32_t mailId);
    // The worker's posted repaint and re-send failure reach the view here.
    void HookMailActionNotify();
    static bool OnMailActionNotify(void* param);
    bool m_bMailActionHooked = false;
    // Folder deletes the server has not answered yet, by token: account and
    // folder of the row, which stays disabled until the answer.
    std::map<uint64_t, std::pair<std::wstring, std::wstring>> m_folderDeletes;
    uint64_t m_nFolderDeleteToken = 0;
    // The row goes when the server deleted the folder, else it is usable again.
    void FolderDeleteAnswered(uint64_t token, bool deleted);
    // The list's right-click menus at the cursor, for one mail and for
    // several; each gives the layout it opened ("" for none) and, for a
    // caller that looks at it at once, the menu.
    std::wstring ShowMailListMenu(DuiLib::CMenuWnd** opened = nullptr);
    std::wstring ShowMailListMultiMenu(DuiLib::CMenuWnd** opened = nullptr);
    void AddMoveToEntries(DuiLib::CMenuWnd* menu, const wchar_t* suffix);
    // The security-center account menu of the main window's "btnaddsafe".
    static void ShowSafeCenterMenu(DuiLib::CMenuWnd** opened = nullptr);
    // Called on the search's worker after each batch of matches it publishes.
    static void SetSearchPublishedHookForTesting(void (*hook)());
    // The tile last right-clicked or double-clicked.
    DuiLib::CControlUI* m_pAttachElement = nullptr;
    // The security-center sign-in window (set by the account windows).
    // Secure commands asked while signed out open the sign-in window.
    std::function<void()> m_fnShowAddSafeMailWnd = [this] { ShowAddSafeMailWnd(0); };
    // The shown secure-envelope mail's decrypted attachments and body (the reading pane fills them).
    EmailAttachList m_listDecryptedAttach;
    std::string m_strDecryptedBody;
    // ---- end of mail actions

    // ---- main menu and tree menus (EmailWndMenu*.cpp)
    // The menus' notifications: "btnmenu", "menu", "UM_MENU_CLICK" and the
    // skin change handed back; true when one was handled.
    bool OnMenuNotify(DuiLib::TNotifyUI& msg);
    void ShowMainMenu();
    // Carries out a menu item; unknown names are ignored.
    void OnMenuClick(const std::wstring& item);
    void ShowContextMenu(DuiLib::TNotifyUI& msg);
    void ShowTreeMenu();
    void ShowSendBoxMenu();
    void ShowDraftMenu(bool many);
    // The folders of the current account a drafts menu moves to.
    void AddMoveItems(DuiLib::CMenuWnd* menu, bool many);
    void AddFolderRow();
    void RenameFolderRow();
    void ChooseImportFiles();
    void SignOutSafeCenter(bool switchUser);
    void ChooseLanguage(int language);
    void QuitFromMenu();
    // Mail commands of the list menus.
    bool RunMailCommand(const std::wstring& item);
    void DeleteSelectedMail(const std::wstring& item, bool toDeleted, bool reselect = true);
    void MarkSelectedMail(const std::wstring& item, bool read);
    void MoveSelectedMail(const std::wstring& item, const std::wstring& target);
    void ExportSelectedMail();
    void MarkSelectedMails(const std::wstring& item, bool read);
    void MoveSelectedMails(const std::wstring& item, const std::wstring& target);
    void DeleteSelectedMailsBy(const std::wstring& item, bool toDeleted);
    void ExportSelectedMails();
    void ReselectRow(int row);
    void ClearReadingPaneForAction();
    // The signature manager runs from the menu.
    bool m_bSignManageOpen = false;
    // Check marks the menus show (item name to mark).
    DuiLib::MenuCheckInfo m_mapMenuCheck;
    // Files to import, each with the account and folder chosen with it.
    struct ImportRequest
    {
        std::wstring path;
        std::wstring account;
        std::wstring folder;
    };
    std::list<ImportRequest> m_listImportFiles;
    std::mutex m_csImportFiles;
    std::atomic<bool> m_bImporting{false};
    // ---- end of main menu and tree menus

    // ---- security-center sign-in from the view (EmailWndSafeLogin.cpp)
    // The modal sign-in window; mode 1 when the remembered account is
    // already in the main window's record.
    void ShowAddSafeMailWnd(int mode);
    // What opens the window (the real one unless replaced).
    static std::function<void(int)>& SafeMailWndRunner();
    // The program turns the start-up's sign-in window on; panels alone stay without it.
    static std::atomic<bool> s_bStartUpSignIn;
    // The last step of OnPrepare: the remembered accounts, then the window.
    void SignInAtStartUp();
    // On the sign-in thread after a sign-in, before the window hears of it.
    void LoginStartCloud();
    // "logoutsecurity": the engine has signed out by itself.
    void OnLogoutSecurity();
    // The timer's first 12-second step after the volume mount.
    void OnFirstVolumeStep();
    // Kind 1 the account page, any other the password page.
    void OpenIdentityPage(int kind);
    void ReceiveEveryAccount();
    // The sign-in's receives: from the sign-in's thread they wait for the
    // view's steps after it, then for the first folder's rows on the screen.
    std::atomic<bool> m_bReceivesAfterSignIn{false};
    bool m_bReceivesAfterRows = false;
    void StartReceivesAfterSignIn();
    void StartReceivesAfterRows();
    std::list<SecurityAccountInfo> m_listWdAccount;
    // ---- end of security-center sign-in

    // ---- receive progress
    // Account, the folder's mail count or a phase code, the 1-based index,
    // the folder's shown name.
    void UpdateProgressWindow(const std::wstring& account, int total, int current, const std::wstring& folder);
    // Shows it activated, or hides it; from any thread.
    void ShowProgressWindow(bool show);
    // User-interface thread: the failure of a receive (error: the engine's
    // code) or of a body download into the receive-progress window, shown
    // when the user asked for the receive.
    void ShowReceiveFailure(const std::wstring& account, int32_t error, bool body, bool userAsked);
    // The window is the small windows' library's, which builds on this one:
    // the program installs its maker before the view is prepared.
    static std::function<IReceiveProgressWindow*()>& ReceiveProgressWindowMaker();
    // Made in OnPrepare, never freed (it outlives the view's last message).
    IReceiveProgressWindow* m_pProgressReceiveWnd = nullptr;
    // ---- end of receive progress

    // Rows of the common-folder group: label and shown flag.
    std::vector<std::pair<std::wstring, bool>> m_vecFrequentFolders;
    CMailBoxTree* m_pMailBoxTree = nullptr;
    CMailList* m_pMailList = nullptr;
    DuiLib::CControlUI* m_pRightDetail = nullptr;
    int m_nMailListLayoutWidth = 0;
    int m_nRightDetailHeight = 0;
    // Beside the reading pane, the list's share of the width the two have,
    // in thousandths: the user sets it by dragging the gap between them, and
    // the settings keep it. Applied when that width changes. Until the user
    // sets one, the list keeps the layout's width and grows past it with a
    // wider window.
    static constexpr int kDefaultListShare = 590;
    int m_nListShare = 0;
    int m_nListLayoutWidth = 0; // the layout's own width of the list
    int m_nListShareWidth = 0;  // the width the share was last applied to
    int m_nListSepWidth = 0;    // the gap's grip, kept while the pane is below
    void ApplyListShare();
    void KeepListShare();
    DuiLib::CContainerUI* m_pContentDetail = nullptr;
    DuiLib::CContainerUI* m_pContentDetail1 = nullptr;
    DuiLib::CControlUI* m_pMailListLayout = nullptr;
    DuiLib::CControlUI* m_pWebBrowserUI = nullptr;
    DuiLib::CControlUI* m_pBtnShowProgress = nullptr;
    DuiLib::CControlUI* m_pProgressGif = nullptr;
    DuiLib::CControlUI* m_pProgressGifIh = nullptr;
    DuiLib::CControlUI* m_pBtnMailSearch = nullptr;
    DuiLib::CControlUI* m_pBtnMailSearchNe = nullptr;
    DuiLib::CControlUI* m_pBtnMailSearchE = nullptr;
    DuiLib::CControlUI* m_pSearchLayout = nullptr;
    DuiLib::CControlUI* m_pEditMailSearch = nullptr;
    DuiLib::CControlUI* m_pEditMailSend = nullptr;
    DuiLib::CControlUI* m_pEditMailReceive = nullptr;
    DuiLib::CControlUI* m_pEditMailSubject = nullptr;
    DuiLib::CControlUI* m_pEditMailContent = nullptr;
    // Guards g_listHistoryAddress.
    std::recursive_mutex m_csFrequent;
    int32_t m_nReadOnceMailID = -5;
    int32_t m_nSm9DecryptedID = -5;
    int32_t m_nEnvelopeDecryptedID = -5;
    int32_t m_nShownMailProtection = 0;
    std::atomic<bool> m_bSearching{false};
    // Counts the searches started; a search runs while it is the last one.
    std::atomic<uint64_t> m_nSearchRun{0};
    std::atomic<int> m_bStopSearch{0};
    std::atomic<int> m_bRefreshOnTick{0};
    int m_bSafeLoginPending = 0;
    int m_nRowsShown = 0;
    int m_nRowsCreated = 0;
    // The icon the tray shows for the shown folder: 107 unread mail, 106 none.
    std::atomic<int> m_nTrayIcon{106};
    // The language whose texts and pictures the panel shows.
    int m_nShownLanguage = -1;
    // A search batch waits for the user-interface thread; later batches join it.
    std::atomic<bool> m_bSearchRowsPosted{false};
    // Counts the refills of the rows; under m_csMailList.
    uint64_t m_nFolderMailFill = 0;
    // The rows the refills made (a refill that keeps the rows makes none); under m_csMailList.
    uint64_t m_nFolderRowsMade = 0;
    // The last fill from the model, so that a refill of an unchanged folder
    // keeps its rows: the model's digest of the folder (0: none), which the
    // rows give while they are as the fill made them. Under m_csMailList.
    struct KeptFill
    {
        std::wstring account, folder;
        uint64_t model = 0;
        int sortColumn = -1;
        uint64_t stamp = 0; // the model folder's change stamp the rows are at; 0 unknown
        // The language of the folder names its rows carry; none: they carry none.
        std::optional<int> names;
    };
    KeptFill m_keptFill;
    // The rows of the folder shown before, as its last fill from the model
    // left them, with that fill: a click back to it takes them again and
    // only what the model changed since. Under m_csMailList.
    struct ParkedRows
    {
        KeptFill fill;
        MailRowsState rows;
    };
    ParkedRows m_parkedRows;
    // The folder read for the list on the engine's thread, and the refill
    // its rows are for (user-interface thread).
    bool m_bFolderReadAsked = false;
    std::wstring m_strAwaitedAccount, m_strAwaitedFolder;
    uint64_t m_nAwaitedFill = 0;
    // The view as the engine's folder reader reaches it; it may answer after
    // the view is gone, or while another view is the registered one.
    struct FolderReadTarget
    {
        std::mutex lock;
        CEmailWnd* view = nullptr;
    };
    std::shared_ptr<FolderReadTarget> m_pFolderReadTarget;
    // Made once; the engine's folder reads and its gone-mail notices reach the view through it.
    const std::shared_ptr<FolderReadTarget>& ReadTarget();
    // Mails the engine removed as gone since the last fill: g_listFolderMail,
    // which a running search walks, and rows on their way may still hold
    // them. Under m_csMailList.
    std::unordered_set<int32_t> m_goneMailIds;
    // A search asked for while the shown folder's rows were on their way runs
    // on them when they come (its mode; 0 for none).
    int m_nSearchAfterRows = 0;
    std::wstring m_strSearchAfterAccount, m_strSearchAfterFolder;
    void RunSearchAfterRows(const std::wstring& account, const std::wstring& folder);
    // True when the search waits for the shown folder's rows.
    bool SearchAfterRows(int mode);
    // The shown folder's rows are being read.
    bool ShownRowsPending();
    // The contacts panel that takes "UpdateFrequent" (set by the main window).
    DuiLib::CControlUI* m_pContactsPanel = nullptr;
    // Counters of the view's own 2-second timer.
    int m_nTick = 0;
    int m_nVolumeTick = 0;
    bool m_bTimerStarted = false;
    bool m_bFirstFolderShown = false;

    // Host services of the cloud-disk and file-box panels. The optional
    // place receives the compose window when one was opened.
    static void WriteMailWithCloudFiles(const std::vector<std::wstring>& files,
                                        CWriteWnd** writeWnd = nullptr);
    static bool UploadFilesToCloud(const std::vector<std::wstring>& files);
    // The chosen paths; the list is refilled by every call.
    static std::vector<std::wstring>& ChooseFilesForCloud();
    static bool DownloadCloudFiles(const std::vector<std::wstring>& lines);
    static bool DownloadCloudFilesTo(const std::wstring& line);
    static void WriteMailWithShareLinks(const std::vector<std::wstring>& links);
    static void OpenEmlFile(const std::wstring& path);
    // True when a detail window was opened, or off the user-interface
    // thread when the request was handed to it.
    static bool OpenMailDetail(int32_t mailId);
    // mode: what the window is opened for (a ComposeMode), set on the
    // user-interface thread with the window, so no caller writes it later.
    static void OnClickBtnMailWrite(const std::vector<std::wstring>& files, CEmailWnd* view,
                                    CWriteWnd** writeWnd = nullptr, int mode = 0);

    // 1 once the security-center sign-in has finished; read by the update
    // check on its own thread.
    std::atomic<int> m_bSafeCenterLogin{0};
    // Set at exit before the engine is stopped; the engine threads read it
    // without a lock and end.
    std::atomic<bool> m_bExiting{false};
    // The view's own worker threads: the destructor stops and joins them, as
    // they read the view.
    struct ViewWorker
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex m_csWorkers;
    std::vector<ViewWorker> m_workers;
    void StartViewWorker(std::function<void()> work);
    void JoinViewWorkers();

    // What the mail list and its rows use of the panel.
    // Guards g_EmailEnvelopVector and the list's row index.
    std::recursive_mutex m_csMailList;
    // Guards the mailbox tree and the account list.
    std::recursive_mutex m_csTree;
    // The mail shown in the reading pane; -2 none.
    int32_t m_emailID = -2;
    // Older mails of the folder still on the server; 1 or more shows the more-mails row.
    int32_t m_nOlderMailCount = -1;
    // Set while a flag toggle is handed to the reading pane or a detail window.
    int32_t m_bSubjectDivClicked = 0;
    // Stores a read (kind 1) or flag (kind 16) change; returns at once.
    void StartSetEmailState(const std::wstring& account, const std::wstring& folder, int32_t mailId,
                            int kind, int value);
    // True when a visible detail window shows the mail and toggles its flag itself.
    bool NotifyDetailWindowFlag(int32_t mailId);
    void SaveSelectedMailsToCloud(int row);
    void UpdateToolbar(int state);
    // 1 suspends automatic receiving (set at exit).
    std::atomic<int> m_bReceiveBlocked{0};
    // The open compose windows; one leaves the list when it says it closes
    // (kMsgWriteWndClosed to the main window).
    std::vector<CWriteWnd*> m_vecWriteWnds;
    // Set while a custom folder is named or renamed in the tree; the tree is
    // not rebuilt meanwhile.
    bool m_bFolderEditing = false;
    // The main frame gave the edited row's edit the focus once.
    bool m_bFolderEditFocused = false;
    CMailBoxTreeContainerElement* m_pEditingFolderRow = nullptr;
    // The security-center registration flag.
    std::atomic<int> m_bSafeCenterRegister{0};
    // 1 once the encryption secret was handed to the security center after a registration.
    std::atomic<int> m_bEncryptionSecretSet{0};

    // The accounts again from the engine into g_listAccount.
    void ReloadMailBoxTree();
    // The caller holds m_csTree.
    void AddAccountToTree(const std::wstring& account, const std::wstring& displayName);
    void RemoveAccountFromTree(const std::wstring& account);
    // The first account row shown under the old display name takes the new one.
    void RenameAccountInTree(const std::wstring& oldName, const std::wstring& newName);
    // Account address to its receive-setting word. Replaced whole under
    // m_csRecvTime, which every reader takes too.
    std::map<std::wstring, int> m_mapAccountRecvTime;
    std::mutex m_csRecvTime;
    // The SM9 password of the signed-in user is known.
    std::atomic<int> m_bSecurePasswordReady{0};
    // The accounts handed to the cloud-disk panel with "UpdateUlverin".
    std::vector<AccountConfig> m_vecAccountConfig;
    // The window the view's workers and engine callbacks post to (the main window).
    HWND m_hHostWnd = nullptr;
    // Queues a receive of the account with the engine; its progress reaches
    // m_hHostWnd as kMsgReceiveProgress (code, value). userAsked false (the
    // interval, a sign-in) keeps its failure from popping up the progress
    // window. False when the engine refused it.
    bool StartReceive(const std::wstring& account, int priority, bool userAsked = true);
    // The tool bar's receive animation runs.
    std::atomic<bool> m_bReceiveAnimation{false};
    // Also shows or hides the animation's controls (user-interface thread).
    void ShowReceiveAnimation(bool show);

private:
    void OnTimerTick();
    void OnClick(DuiLib::TNotifyUI& msg);
    void OnTreeItemClick(DuiLib::TNotifyUI& msg);
    void OnChangeMailBoxSelect(DuiLib::TNotifyUI& msg);
    void OnListItemSelect(DuiLib::TNotifyUI& msg);
    void OnItemActivate(DuiLib::TNotifyUI& msg);
    void OnReceiveClick();
    void OnSearchClick(int mode);
    void PostSearchRows();
    void AddAccountRows(const std::wstring& account, const std::wstring& displayName);
    // Posts a notification to the panel itself for the user-interface thread.
    void PostToSelf(LPCTSTR type, WPARAM wParam = 0, LPARAM lParam = 0);

    DuiLib::CDialogBuilder m_builder;
};

// The program's message box, set by the main window; null answers Cancel.
// The main window's tray icon (106, or 107 with unread mail); set by the frame.
extern void (*g_pfnSetTrayIcon)(int icon);
extern int (*g_pfnMailViewMessageBox)(const std::wstring& caption, HWND parent, const std::wstring& text, int type);
// The start-up's volume step has run (whatever its result).
extern std::atomic<bool> g_bVolumeMounted;

// The accounts' receive words as read from AutoLogin.xml; false (and words
// untouched) when the file is missing or no XML. blocked ends the walk early.
bool ReadAccountRecvWords(const std::list<MailAccountInfo>& accounts, std::map<std::wstring, int>& words,
                          const std::atomic<int>* blocked = nullptr);
// A stored receive-setting text as the view reads it.
int ParseRecvWordText(const std::wstring& text);
// A folder of an account as the mailbox tree names it: a standard folder by
// its text, the sending folder as the outbox, any other by its name.
std::wstring FolderDisplayName(const std::wstring& account, const std::wstring& folder);
// The shown name of an account whose display name lacks "(".
std::wstring RepairedDisplayName(const MailAccountInfo& account);
// Whether the minute's auto-receive receives an account with the word;
// a zero interval turns the word into one of 5 minutes.
bool AutoReceiveDue(int& word, int minute);
// The schedule of the view's 2-second timer.
struct TickWork
{
    bool refill = false;      // every tick while a receive runs
    bool twelveSeconds = false;
    bool autoReceive = false;
};
// Pure schedule: tick count after increment, the flags; volumeTick advances.
TickWork ScheduleTick(int tick, bool refreshOnTick, bool exiting, bool receiveBlocked, bool volumeMounted,
                      int& volumeTick);

// The engine's security-center status callback; code 11 (signed out by
// the engine) posts "logoutsecurity" to the view.
void OnSafeCenterLoginStatus(MailTaskResult result, void* context);
// The end-of-sign-in steps on a worker of the view.
void StartSafeCenterLoginEndThread();
unsigned SafeCenterLoginEndThreadProc(void*);
// The identity request's address for a security-center address.
std::wstring IdentityPageRequest(const std::wstring& address, const std::wstring& account,
                                 const std::wstring& password, int kind);

// Null until the mail view is built.
extern std::atomic<CEmailWnd*> g_pEmailWnd;

// A folder's rows read off the user-interface thread, on their way to it by token.
struct FolderMailsRecord
{
    std::wstring account;
    std::wstring folder;
    HeldMailList mails;
    uint64_t digest = 0; // the model's digest of these mails; 0: none
    bool newestOnly = false; // the folder's newest mails, the rest read behind them
};
PendingPaneRecords<FolderMailsRecord>& PendingFolderRecords();
// The mail account chosen in the mail view; empty until one is chosen. Read
// by the update check on its own thread, so it is read and written under
// g_CurrentAccountNameLock.
extern std::wstring g_CurrentAccountName;
extern std::mutex g_CurrentAccountNameLock;
// The folder shown in the mail list; the sending folder's rows draw send progress.
extern std::wstring g_SelectedFolderName;
// The accounts as the engine last gave them, in the mailbox tree's order;
// changed under the view's m_csTree.
extern std::list<MailAccountInfo> g_listAccount;
// The signed-in security-center user name; emptied at sign-out.
extern std::wstring g_strSafeCenterUser;
// The shown folder's mails while a search walks them: the rows move there
// when a search starts, and a fill empties it. Under m_csMailList.
extern std::vector<MailRow>& g_listFolderMail;
// Addresses of stored mail for the contacts panel; under m_csFrequent.
extern std::list<std::wstring> g_listHistoryAddress;
extern int g_nUnreadCount;
extern std::atomic<int> g_nAutoRecvMinutes;
// Hides the transfer-list window; set where the task centre is built (null: none).
extern std::atomic<void (*)()> g_pfnHideTransferWindow;
