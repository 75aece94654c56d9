// The mail list of the mail panel: a toolkit list in row mode whose row
// controls, made only for the rows in view, show the mails of
// g_EmailEnvelopVector through the sort index tables. The list keeps
// its own multi-selection, sorts on caption clicks and drags the selected
// mails out as .eml files.
#pragma once

#include "client/ui/mailview/MailListIndex.h"

#include "platform/dui/UIlib.h"

#include <set>
#include <string>
#include <vector>

class CMailList;
class CMailListHeader;

extern CMailList* g_pMailList;
extern CMailListHeader* g_pMailListHeader;

// One selected row prepared for dragging.
struct DragFileEntry
{
    int nRow = -1;
    std::wstring strName; // file-name safe subject, without suffix
    std::wstring strPath; // the copy that is dragged
    bool bMadeByDrag = false; // only copies this drag made are ever deleted
};

class CMailListHeader : public DuiLib::CListHeaderUI
{
public:
    LPCTSTR GetClass() const override { return _T("MailListHeaderUI"); }
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;

    bool m_bRecipientMode = false;
    int m_nFolderMode = -1;

private:
    void PlaceColumns(const RECT& in, const int (&widths)[kColSorting], bool bNeedInvalidate);
    void ProportionalLayout(const RECT& in, int folderWidth, bool bNeedInvalidate);
    void DragLayout(const RECT& in, int column, bool bNeedInvalidate);
};

class CMailListHeaderItem : public DuiLib::CListHeaderItemUI
{
public:
    CMailListHeaderItem();
    LPCTSTR GetClass() const override { return _T("MailListHeaderItem"); }
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void DoEvent(DuiLib::TEventUI& event) override;
    void PaintText(HDC hDC) override;
    void SetVisible(bool bVisible = true) override;

    // Column 9's caption by the current sort column and direction.
    void RefreshSortingCaption();
    // The width a separator drag asks for, changed without a new layout.
    void SetDragWidth(int w) { m_cxyFixed.cx = w; }
    void ClearDragWidth() { m_cxyFixed.cx = 0; }
};

class CMailListContainerElement : public DuiLib::CListContainerElementUI
{
public:
    class CElementLabel : public DuiLib::CLabelUI
    {
    public:
        explicit CElementLabel(CMailListContainerElement* row) : m_pRow(row) {}
        LPCTSTR GetClass() const override { return _T("ElementLabel"); }
        void DoEvent(DuiLib::TEventUI& event) override;
        void PaintText(HDC hDC) override;
        // The width the row places the label at; the row lays it out itself.
        void SetPlacedWidth(int w) { m_cxyFixed.cx = w; }
        // Shown or hidden where the row places its labels: no relayout asked.
        void SetPlacedVisible(bool visible) { m_bVisible = visible; }

        CMailListContainerElement* m_pRow;

    private:
        // The date last measured for the date column, in which font, and its
        // width: a repaint of the same row measures nothing.
        std::wstring m_measuredDate;
        HFONT m_measuredFont = nullptr;
        int m_measuredWidth = 0;
    };

    CMailListContainerElement();
    LPCTSTR GetClass() const override { return _T("MailListContainerElement"); }
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void DoEvent(DuiLib::TEventUI& event) override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    SIZE EstimateSize(SIZE szAvailable) override;
    void PaintBkColor(HDC hDC) override;
    bool Select(bool bSelect = true) override;
    void SetCompactLayout(bool compact);
    // Inset, height and labels of one layout; SetPos places the labels.
    void TakeLayout(bool compact);

    CElementLabel* Label(int line, int tag) const;
    void BuildLabels(bool compact = false);

    bool m_bCompact = false;
    int m_nModifier = -1;
    bool m_bMoreRow = false;
    DuiLib::CVerticalLayoutUI* m_pBox = nullptr;
    DuiLib::CHorizontalLayoutUI* m_pLine1 = nullptr;
    DuiLib::CHorizontalLayoutUI* m_pLine2 = nullptr;

private:
    void ShowCompactLabels(bool compact);
};

class CMailList : public DuiLib::CListUI, public DuiLib::IListRowSourceUI
{
public:
    CMailList();
    ~CMailList() override;
    LPCTSTR GetClass() const override { return _T("CMailList"); }

    void ResetSortIndexTables();
    int RowOfMail(int mailId) const { return ::RowOfMail(mailId); }
    bool SelectItem(int iIndex, bool bTakeFocus = false) override;
    void AddToSelection(int row);
    void RemoveFromSelection(int row);
    void ClearSelection();
    // No row selected and none current: the rows under the selection changed.
    void SelectNone();
    std::set<int> GetSelectedRows() const { return m_SelectedRows; }
    void SaveSelection(std::vector<int>& ids) const;
    void RestoreSelection(const std::vector<int>& ids);
    void SelectAll();
    void DoEvent(DuiLib::TEventUI& event) override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;

    void CreateHeader();
    void SortCurrentColumn(const MailRowKeys* keys = nullptr);
    void RefreshHeaderTexts();
    void SetFolderMode(int folderMode, int folderKind);
    // The list shows n rows, and one more while older mails may be on the server.
    void ShowRows(int n, bool moreRow);

    DuiLib::CControlUI* MakeRowControl() override;
    void BindRow(DuiLib::CControlUI* pControl, int iRow) override;
    int GetRowHeight(int cxRow) override;
    // A row painted a send in progress: the list repaints on its timer until
    // a tick passes without one.
    void KeepSendProgressTicking();
    bool IsSendProgressTicking() const { return m_bSendProgressTimer; }

    std::set<int> m_SelectedRows;
    POINT m_ptPress{0, 0};
    int m_nModifier = -1;
    int m_nAnchorRow = -1;
    int m_nAnchorEndRow = -1;
    bool m_bDragPrepared = false;
    bool m_bDragArmed = false;
    std::wstring m_strMissingMails;
    std::vector<DragFileEntry> m_DragFiles;

private:
    void AddDragFile(int row);
    void DragOut();
    void ForgetDragFiles(bool deleteCopies);
    void KeySelect(int row);

    // The release that ends a drag belongs to the drag, not to the selection.
    bool m_bReleaseEndsDrag = false;
    bool m_bSendProgressTimer = false;
    bool m_bSendProgressDrawn = false;
    int m_nRowLayout = 5; // the header's tag the built rows follow
};

// The column shares and widths a new process starts with.
void ResetMailListHeaderLayout();
// The compact layout is taken below this row width.
int MailListCompactThreshold();
// Caption of a header column by the rules of the header.
std::wstring MailListColumnCaption(int column, bool sorted);
