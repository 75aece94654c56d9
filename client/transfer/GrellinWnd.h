// The transfer-list window "传输列表": the upload, download and completed
// tabs. Created hidden by the task centre; rows follow the tasks while it is
// hidden. Other threads reach it only through the queue (QueueRowAdd,
// QueueRowRemoval), worked through on the user-interface thread.
#pragma once

#include "client/transfer/GrellinList.h"
#include "client/transfer/GrellinWndMessages.h"
#include "client/transfer/TransferMenu.h"
#include "platform/dui/UIlib.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>


class CGrellinWnd : public DuiLib::WindowImplBase
{
public:
    explicit CGrellinWnd(int language, GrellinContext context = {});
    ~CGrellinWnd() override;

    // The title while hidden: the other libraries find the window by it.
    static constexpr const wchar_t* kTitle = L"传输列表";

    void LoadTexts(const int* language);
    // The row's number in its list, -1 for none.
    int AddRow(int taskType, const PacketPtr& packet);
    // Any thread: the row is added on the user-interface thread, in order
    // with the status changes queued beside it.
    bool QueueRowAdd(const PacketPtr& packet);
    // Any thread: a task whose transfer ended or was stopped. False once the
    // window is being destroyed.
    bool QueueRowRemoval(const PacketPtr& packet);
    // Any thread: the finished tasks read again from the task table (a
    // language switch); they replace the completed list's rows.
    bool QueueFinishedReload(std::vector<PacketPtr> finished);
    // Any thread: work for the user-interface thread, in queue order.
    bool QueueCall(std::function<void()> call);
    bool FindDownloadTask(const std::string& fileId, PacketPtr& out);
    bool FindUploadTask(const std::string& fileId, PacketPtr& out);
    void RefreshTexts(bool rebuildCompleted);
    int Language() const;

    CListGrellinUI* UploadList() const { return m_pUploadList; }
    CListGrellinUI* DownloadList() const { return m_pDownloadList; }
    CListCompleteUI* CompletedList() const { return m_pCompleteList; }
    TransferMenu& CompletedMenu() { return m_menus[2]; }
    const TransferMenu* CurrentMenu() const { return m_pCurrentMenu; }
    DuiLib::CPaintManagerUI& PM() { return m_PaintManager; }

    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void ProcessStatusQueue();

protected:
    DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
    DuiLib::CDuiString GetSkinFile() override { return _T("Grellin\\Grellin.xml"); }
    LPCTSTR GetWindowClassName() const override { return _T("GrellinWnd"); }
    void ShowTitle();
    UINT GetClassStyle() const override { return 8; } // CS_DBLCLKS
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
    void InitWindow() override;
    LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void OnFinalMessage(HWND hWnd) override;

private:
    struct Entry
    {
        enum Kind
        {
            Add,
            Status,
            Reload,
            Call
        } kind;
        PacketPtr packet;
        std::vector<PacketPtr> finished;
        std::function<void()> call;
    };
    bool Push(Entry entry);
    void InitControls();
    void ApplyTexts();
    void BuildMenus();
    void OnWindowInit();
    void OnClick(DuiLib::TNotifyUI& msg) override;
    void OnSelectChanged(DuiLib::TNotifyUI& msg);
    void OnHeaderClick(DuiLib::TNotifyUI& msg);
    void OnContextMenu();
    void OnCommand(UINT id);
    void OnStatus(const PacketPtr& packet);
    bool HasLists() const { return m_pUploadList && m_pDownloadList && m_pCompleteList; }

    GrellinContext m_context;
    std::string m_strLastCompleteName, m_strLastCompleteTime;
    std::mutex m_queueLock;
    std::deque<Entry> m_queue;
    bool m_bQueueEnabled = true;
    DuiLib::COptionUI* m_pUploadOption = nullptr;
    DuiLib::COptionUI* m_pDownloadOption = nullptr;
    DuiLib::COptionUI* m_pCompleteOption = nullptr;
    DuiLib::CContainerUI* m_pListArea = nullptr;
    DuiLib::CControlUI* m_pClearAll = nullptr;
    CListGrellinUI* m_pUploadList = nullptr;
    CListGrellinUI* m_pDownloadList = nullptr;
    CListCompleteUI* m_pCompleteList = nullptr;
    TransferMenu m_menus[3];
    TransferMenu* m_pCurrentMenu = nullptr;
    PacketPtr m_lastUpload, m_lastDownload;
    std::vector<PacketPtr> m_finished;
};
