// The mail view: the one mail panel of the main window. Other windows and
// the engine threads reach it through g_pEmailWnd.
#pragma once

#include "client/message/MailRecords.h"
#include "platform/win/WinTypes.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class CWriteWnd;
class CMailBoxTreeContainerElement;

// One mail account as the cloud-disk panel serves it.
struct AccountConfig
{
    std::wstring strUserName;
    std::wstring strPassword;
    std::wstring strServerAddress;
    std::wstring strTempFolder;
};

class CEmailWnd
{
public:
    CEmailWnd() = default;
    CEmailWnd(const CEmailWnd&) = delete;
    CEmailWnd& operator=(const CEmailWnd&) = delete;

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
    // True when a detail window was opened.
    static bool OpenMailDetail(int32_t mailId);
    static void OnClickBtnMailWrite(const std::vector<std::wstring>& files, CEmailWnd* view,
                                    CWriteWnd** writeWnd = nullptr);

    // 1 once the security-center sign-in has finished; read by the update
    // check on its own thread.
    std::atomic<int> m_bSafeCenterLogin{0};
    // Set at exit before the engine is stopped; the engine threads read it
    // without a lock and end.
    std::atomic<bool> m_bExiting{false};

    // What the mail list and its rows use of the panel.
    // Guards g_EmailEnvelopVector and the list's row index.
    std::recursive_mutex m_csMailList;
    // Guards the mailbox tree and the account list.
    std::recursive_mutex m_csTree;
    // The mail shown in the reading pane.
    int32_t m_emailID = -1;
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
    // (WM_USER+1304 to the main window).
    std::vector<CWriteWnd*> m_vecWriteWnds;
    // Set while a custom folder is named or renamed in the tree; the tree is
    // not rebuilt meanwhile.
    bool m_bFolderEditing = false;
    // The main frame gave the edited row's edit the focus once.
    bool m_bFolderEditFocused = false;
    CMailBoxTreeContainerElement* m_pEditingFolderRow = nullptr;
    // The security-center registration flag.
    std::atomic<int> m_bSafeCenterRegister{0};

    // The accounts again from the engine into g_listAccount.
    void ReloadMailBoxTree();
    // The caller holds m_csTree.
    void AddAccountToTree(const std::wstring& account, const std::wstring& displayName);
    void RemoveAccountFromTree(const std::wstring& account);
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
    // Queues a receive of the account with the engine (priority -1: the
    // user asked); its progress reaches m_hHostWnd as WM_USER+1305 (code,
    // value). False when the engine refused it.
    bool StartReceive(const std::wstring& account, int priority);
    // The tool bar's receive animation runs.
    std::atomic<bool> m_bReceiveAnimation{false};
    void ShowReceiveAnimation(bool show) { m_bReceiveAnimation = show; }
};

// Null until the mail view is built.
extern std::atomic<CEmailWnd*> g_pEmailWnd;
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
