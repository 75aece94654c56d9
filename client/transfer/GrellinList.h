// The lists of the transfer-list window: the active list (one for uploads,
// one for downloads) with a start/pause and a delete button per row, and the
// completed list. Each row holds its task's packet and the packet points back
// at its row. Everything here runs on the window's user-interface thread.
#pragma once

#include "client/transfer/TaskProcessingCenter.h"
#include "controls/baselist/BaseList.h"
#include "platform/dui/UIlib.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CDatabaseModule;

// Rows of the upload list (−1 until an upload list has emptied once) and of
// the download list; the main window reads them on the same thread.
extern int g_nUploadRowCount;
extern int g_nDownloadRowCount;

// What the lists reach outside themselves.
struct GrellinContext
{
    CTaskProcessingCenter* center = nullptr;
    std::shared_ptr<CDatabaseModule> table;
    // The program's host (mail view, message boxes), read when needed.
    std::function<TransferHost()> host;
};

class IGrellinList
{
public:
    virtual ~IGrellinList() = default;
    // The row's number, -1 when the list has none for it.
    virtual int AddTaskRow(const PacketPtr& packet) = 0;
    virtual void UpdateTaskRow(const PacketPtr& packet) = 0;
    virtual void RemoveTaskRow(const PacketPtr& packet) = 0;
};

class CListElementGrellinUI;

class CListContainerButtonUI : public DuiLib::CButtonUI
{
public:
    explicit CListContainerButtonUI(CListElementGrellinUI* owner) : m_pOwner(owner) {}
    ~CListContainerButtonUI() override = default;
    LPCTSTR GetClass() const override { return _T("ListContainerButtonUI"); }
    void DoEvent(DuiLib::TEventUI& event) override;
    // The key of the row a press began on, 0 when no press is held.
    uintptr_t PressedKey() const { return m_pressedKey; }
    CListElementGrellinUI* m_pOwner;

private:
    uintptr_t m_pressedKey = 0;
};

// Shared by the three lists: the skin, the columns, the tab caption and the
// rows. The lists are in the toolkit's row mode: a row is its task's packet
// and a key, controls exist for the rows in view only, and the packet's row
// field holds the key of its row (a key of no other list), not a control.
class CGrellinListBase : public __BaseList::CBaseListUI, public IGrellinList, public DuiLib::IListRowSourceUI
{
public:
    struct Column
    {
        int textId;
        int width;
    };
    CGrellinListBase(const Column* columns, int count, GrellinContext context, int rowHeight);
    ~CGrellinListBase() override;

    void SetTitle(const std::wstring& title) { m_strTitle = title; }
    const std::wstring& GetTitle() const { return m_strTitle; }
    void SetTabOption(DuiLib::COptionUI* option) { m_pTabOption = option; }
    void RebuildHeader();
    // The tab caption "title(n)"; the active lists also set their counter.
    void UpdateTabCaption();
    const GrellinContext& Context() const { return m_context; }

    // The row of the packet in this list, or -1.
    int RowOf(const PacketPtr& packet) const;
    PacketPtr PacketAt(int row) const;
    uintptr_t KeyAt(int row) const { return HasRow(row) ? m_rows[row].key : 0; }
    // The text a row shows in a column (in view or not); empty for none.
    virtual std::wstring CellText(int row, int column) const = 0;
    // Every row goes; the controls stay for the next rows.
    void RemoveAll() override;

    int GetRowHeight(int cxRow) override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;

protected:
    // What an active row shows beside its packet: the texts and the button's
    // look are set by the task's reports and by the row's buttons.
    struct Shown
    {
        std::wstring texts[5];
        bool running = false; // the start/pause button offers to pause
    };
    struct Row
    {
        PacketPtr packet;
        uintptr_t key = 0;
        std::unique_ptr<Shown> shown;
    };
    int AppendRow(const PacketPtr& packet, std::unique_ptr<Shown> shown);
    // A new control of the pool, its cells made.
    DuiLib::CControlUI* Pooled(__BaseList::CBaseListContainerElementUI* row);
    void EraseRows(const std::vector<int>& ascending) override;
    void OrderRows(int key, bool reverse) override;
    // Above 0: text a belongs after text b in the column.
    virtual int CompareCells(int column, const std::wstring& a, const std::wstring& b) const;
    // The control in view of a row shows it anew.
    void RebindRow(int row);
    void RowsChanged();
    bool HasRow(int row) const { return row >= 0 && row < static_cast<int>(m_rows.size()); }
    void SetupListSkin();
    void AddColumns();
    // The file name column takes what the others leave of a list rc wide, so
    // that the header ends at the list's edge (or its scroll bar's), never
    // narrower than its own width; true when it changed.
    bool FitNameColumn(const RECT& rc);

    const Column* m_pColumns;
    int m_nColumns;
    int m_nRowHeight;
    std::wstring m_strTitle;
    DuiLib::COptionUI* m_pTabOption = nullptr;
    GrellinContext m_context;
    std::vector<Row> m_rows;
    std::unordered_map<uintptr_t, int> m_rowOfKey;
};

class CListGrellinUI : public CGrellinListBase
{
public:
    explicit CListGrellinUI(GrellinContext context);

    int AddTaskRow(const PacketPtr& packet) override;
    void UpdateTaskRow(const PacketPtr& packet) override;
    void RemoveTaskRow(const PacketPtr& packet) override;
    // UpdateTaskRow for a packet whose row is in this list, then this list's caption.
    void RefreshRow(const PacketPtr& packet);
    void OnRowButtonClick(DuiLib::CControlUI* clicked);
    // The packet of the first row whose packet has the file id.
    PacketPtr FindByFileId(const std::string& fileId);
    std::wstring CellText(int row, int column) const override;
    // True when the row's start/pause button offers to pause its task.
    bool ShowsRunning(int row) const;

    DuiLib::CControlUI* MakeRowControl() override;
    void BindRow(DuiLib::CControlUI* pControl, int iRow) override;

protected:
    int CompareCells(int column, const std::wstring& a, const std::wstring& b) const override;

private:
    // The state, progress and button from the packet's status.
    void Update(int row);
};

class CListElementGrellinUI : public __BaseList::CBaseListContainerElementUI
{
public:
    explicit CListElementGrellinUI(CListGrellinUI* list) : m_pList(list) {}
    LPCTSTR GetClass() const override { return _T("ListElementGrellinUI"); }

    void FillCells() override;
    void ShowRunningLook();
    void ShowPausedLook();

    // The packet of the row the control shows, null while it shows none.
    PacketPtr Packet() const;
    uintptr_t RowKey() const;
    DuiLib::CLabelUI* Label(int column) const
    {
        DuiLib::CLabelUI* labels[] = {m_pName, m_pState, m_pSize, m_pProgress, m_pUser};
        return column >= 0 && column < 5 ? labels[column] : nullptr;
    }
    DuiLib::CLabelUI* m_pName = nullptr;
    DuiLib::CLabelUI* m_pState = nullptr;
    DuiLib::CLabelUI* m_pSize = nullptr;
    DuiLib::CLabelUI* m_pProgress = nullptr;
    DuiLib::CLabelUI* m_pUser = nullptr;
    CListContainerButtonUI* m_pRunOrPause = nullptr;
    CListContainerButtonUI* m_pDelete = nullptr;

private:
    void BuildOperationCell();
    void ShowLook(int tipId, const std::wstring& picture);
    CListGrellinUI* m_pList;
};

class CListCompleteUI : public CGrellinListBase
{
public:
    explicit CListCompleteUI(GrellinContext context);

    int AddTaskRow(const PacketPtr& packet) override;
    void UpdateTaskRow(const PacketPtr&) override {}
    void RemoveTaskRow(const PacketPtr&) override {}
    void UpdateCompletedCaption() { UpdateTabCaption(); }
    void ClearCompletedRows();
    void OpenSelectedFile();
    void OpenSelectedFileFolder();
    void DeleteSelectedRecords();
    void DeleteAllRecords();
    // A row's file opened by its kind; its folder opened.
    void OpenRowFile(int row);
    void OpenRowFolder(int row);
    std::wstring CellText(int row, int column) const override;

    DuiLib::CControlUI* MakeRowControl() override;
    void BindRow(DuiLib::CControlUI* pControl, int iRow) override;

protected:
    int CompareCells(int column, const std::wstring& a, const std::wstring& b) const override;

private:
    std::string PathOf(int row) const;
};

class CListElementCompleteUI : public __BaseList::CBaseListContainerElementUI
{
public:
    explicit CListElementCompleteUI(CListCompleteUI* list);
    LPCTSTR GetClass() const override { return _T("ListElementCompleteUI"); }

    void FillCells() override;
    void DoEvent(DuiLib::TEventUI& event) override;

    // The packet of the row the control shows, null while it shows none.
    PacketPtr Packet() const;
    DuiLib::CLabelUI* Label(int column) const
    {
        DuiLib::CLabelUI* labels[] = {m_pName, m_pType, m_pSize, m_pTime, m_pUser};
        return column >= 0 && column < 5 ? labels[column] : nullptr;
    }
    DuiLib::CLabelUI* m_pName = nullptr;
    DuiLib::CLabelUI* m_pType = nullptr;
    DuiLib::CLabelUI* m_pSize = nullptr;
    DuiLib::CLabelUI* m_pTime = nullptr;
    DuiLib::CLabelUI* m_pUser = nullptr;

private:
    CListCompleteUI* m_pList;
};
