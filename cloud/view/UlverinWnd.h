// The cloud-disk panel, in the form the service layer needs so far: the
// host callbacks, the two session slots, the host window and the account
// logins. The panel's windows come later.
#pragma once

#include "cloud/view/IUlverinCallBackFun.h"
#include "platform/win/WinTypes.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CUlverinAccountMgr;
class CThreadActiveCookies;

constexpr UINT UM_INIT_ACCOUNT_FINISH_ULVERIN = 3226;
constexpr UINT UM_START_LIST_LOAD = 3227;
constexpr UINT UM_NETWORK_STATE = 1935;
// Sessions older than this are dropped by GetAccountSession.
constexpr int64_t kUlverinSessionSeconds = 1500;

class CUlverinWnd : public IUlverinCallBackFun
{
public:
    CUlverinWnd();
    ~CUlverinWnd() override;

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
    // Messages the host forwards; true when handled.
    bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    // Stops the login threads (bounded) and drops the manager.
    void StopAccountLogins();
    // Starts the keep-alive worker once.
    void StartKeepAlive();
    // Follows the network watcher's changes (message 1935).
    void WatchNetwork();

    // The panel's work the workers ask for; the panel's windows fill these.
    void Reinitialize() {}
    void BuildAccountRoots(const std::wstring&) {}
    void BuildAccountTreeNode(const std::wstring&) {}
    void ShowLoading(bool) {}

    // The accounts whose login ended, in the order their 3226 arrived.
    std::vector<std::wstring> m_vecFinishedLogins;
    HWND m_hHostWnd = nullptr;
    std::shared_ptr<CUlverinAccountMgr> m_pAccountMgr;
    std::unique_ptr<CThreadActiveCookies> m_pActiveCookies;

    // Seconds since 1970; tests replace the clock.
    static int64_t Now();
    static void SetClockForTesting(std::function<int64_t()> clock);

private:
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

// The one panel of the process; set by the login threads before a sign-in.
extern std::atomic<CUlverinWnd*> g_pUlverinWnd;
