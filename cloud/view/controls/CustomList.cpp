#include "cloud/view/controls/CustomList.h"
#include "platform/dui/ControlPool.h"

#include "platform/dui/UIManager.h"
#include "platform/dui/UIRender.h"
#include "platform/dui/UIScrollBar.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

using namespace DuiLib;

namespace {

constexpr int kMaxColumns = 32;
constexpr int kFrameSlack = 20;
constexpr int kDragSlack = 10;
constexpr int kRowHeight = 22;

bool Held(int vk)
{
    return (::GetKeyState(vk) & 0x8000) != 0;
}

CListContainerElementUIEx* AsRow(CControlUI* c)
{
    return c ? static_cast<CListContainerElementUIEx*>(c->GetInterface(_T("ListContainerElementUIEx"))) : nullptr;
}

bool Inside(const RECT& r, POINT p)
{
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

} // namespace

CustomListLook CustomListLook::FileBox()
{
    CustomListLook l;
    l.dragBox = {-110, -115, 40, -95};
    l.dragOnSelection = true;
    l.dropListFirst = true;
    l.plainHeaderItem = true;
    l.headerPictures = L"Tamsick\\MainWnd\\";
    l.myboxHitRule = false;
    return l;
}

// ---- body

int QuietRows::s_depth = 0;


void CCustomListBodyUI::PlaceItems(std::vector<CControlUI*> order)
{
    if (order.size() != m_items.size())
        return;
    m_items = std::move(order);
    NeedUpdate();
}

void CCustomListBodyUI::AppendItems(const std::vector<CControlUI*>& items)
{
    QuietRows quiet;
    m_items.reserve(m_items.size() + items.size());
    const bool visible = IsVisible();
    for (CControlUI* c : items) {
        if (m_pManager)
            m_pManager->InitControls(c, this);
        else
            c->SetManager(nullptr, this, false);
        if (!visible)
            c->SetInternVisible(false);
        m_items.push_back(c);
    }
    if (visible && !items.empty())
        NeedUpdate();
}

void CCustomListBodyUI::RemoveItemsAt(const std::vector<int>& ascending)
{
    std::vector<CControlUI*> gone;
    gone.reserve(ascending.size());
    size_t kept = 0, next = 0;
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (next < ascending.size() && static_cast<size_t>(ascending[next]) == i) {
            gone.push_back(m_items[i]);
            ++next;
            continue;
        }
        m_items[kept++] = m_items[i];
    }
    m_items.resize(kept);
    QuietRows quiet;
    // Freed after the list has been painted: only a refill gains from
    // freeing first, as its new rows take the old rows' memory.
    for (CControlUI* c : gone) {
        if (!m_bAutoDestroy) {
            if (m_pManager)
                m_pManager->ReapTree(c);
        } else if (m_bDelayedDestroy && m_pManager) {
            m_pManager->AddDelayedCleanup(c);
        } else {
            delete c;
        }
    }
    NeedUpdate();
}

void CCustomListBodyUI::SetPos(RECT rc, bool bNeedInvalidate)
{
    if (m_bColumnsPending) {
        CControlUI::SetPos(rc, bNeedInvalidate);
        return;
    }
    CBaseListBodyUI::SetPos(rc, bNeedInvalidate);
}

bool CCustomListBodyUI::Add(CControlUI* pControl)
{
    QuietRows quiet;
    return CBaseListBodyUI::Add(pControl);
}

bool CCustomListBodyUI::AddAt(CControlUI* pControl, int iIndex)
{
    QuietRows quiet;
    return CBaseListBodyUI::AddAt(pControl, iIndex);
}

bool CCustomListBodyUI::Remove(CControlUI* pControl, bool bDoNotDestroy)
{
    QuietRows quiet;
    return CBaseListBodyUI::Remove(pControl, bDoNotDestroy);
}

bool CCustomListBodyUI::RemoveAt(int iIndex, bool bDoNotDestroy)
{
    QuietRows quiet;
    return CBaseListBodyUI::RemoveAt(iIndex, bDoNotDestroy);
}

CControlUI* CCustomListBodyUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags)
{
    QuietRows quiet;
    return CBaseListBodyUI::FindControl(Proc, pData, uFlags);
}

void CCustomListBodyUI::RemoveAll()
{
    QuietRows quiet;
    const bool delayed = m_bDelayedDestroy;
    m_bDelayedDestroy = DelaysFreeing();
    if (!m_bDelayedDestroy)
        InMemoryOrder(m_items);
    CBaseListBodyUI::RemoveAll();
    m_bDelayedDestroy = delayed;
}

void CCustomListBodyUI::InMemoryOrder(std::vector<CControlUI*>& rows)
{
    // A row and its cells were made together, so freeing the rows in the
    // order of their memory walks it once; a sorted list of 50,000 rows freed
    // in its own order spent most of the time waiting on memory.
    std::sort(rows.begin(), rows.end(), std::less<CControlUI*>());
}

bool CCustomListBodyUI::DelaysFreeing() const
{
    return m_bDelayedDestroy && m_pManager && !CPaintManagerUI::CanFreeControlsNow();
}

// ---- row

namespace {

CLabelUI* NewTextLabel(LPCTSTR cellName, LPCTSTR align, LPCTSTR text, LPCTSTR userData)
{
    auto* label = new DuiLib::Pooled<CLabelUI>;
    label->SetFixedHeight(kRowHeight);
    label->SetText(text ? text : _T(""));
    const std::wstring a = align ? align : L"";
    UINT style = DT_VCENTER | DT_LEFT;
    if (a == L"left") {
        label->SetPadding({7, 0, 0, 0});
    } else if (a == L"right") {
        label->SetPadding({0, 0, 7, 0});
        style = DT_VCENTER | DT_RIGHT;
    } else if (a == L"center") {
        style = DT_VCENTER | DT_CENTER;
    }
    label->SetTextStyle(style | DT_END_ELLIPSIS);
    label->SetTextColor(0xff848484);
    label->SetName(cellName ? cellName : _T(""));
    if (userData && *userData)
        label->SetUserData(userData);
    return label;
}

CLabelUI* NewNameLabel(LPCTSTR cellName, LPCTSTR text, LPCTSTR iconPath)
{
    auto* label = new DuiLib::Pooled<CLabelUI>;
    label->SetFixedHeight(kRowHeight);
    label->SetText(text ? text : _T(""));
    label->SetTextStyle(DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS);
    label->SetTextColor(0xff434343);
    label->SetTextPadding({22, 0, 0, 0});
    label->SetBkImage((std::wstring(L"file='") + (iconPath ? iconPath : L"") + L"' dest='3,3,19,19'").c_str());
    label->SetName(cellName ? cellName : _T(""));
    return label;
}

struct TextHash
{
    using is_transparent = void;
    size_t operator()(std::wstring_view text) const { return std::hash<std::wstring_view>{}(text); }
};

// Cell names, alignments and pictures come from a small set: held once for
// all rows rather than once a cell, and looked up without a copy.
const std::wstring* Shared(LPCTSTR s)
{
    static std::unordered_set<std::wstring, TextHash, std::equal_to<>> texts;
    const std::wstring_view text = s ? s : L"";
    auto found = texts.find(text);
    if (found == texts.end())
        found = texts.emplace(text).first;
    return &*found;
}

} // namespace

// A row's texts wait in one buffer, each cell's text and user data back to
// back: a listing of tens of thousands of rows made a heap text of each.
struct CListContainerElementUIEx::PendingCells
{
    // A row's texts stay far below 4 GB: 32-bit places keep a cell small.
    struct Cell
    {
        const std::wstring* name;
        const std::wstring* alignOrIcon;
        uint32_t textAt, textSize, userDataSize;
        int16_t column;
        bool nameCell;
    };
    int columns = 0;
    std::vector<Cell> cells;
    std::wstring texts;

    void Add(int column, bool nameCell, LPCTSTR cellName, LPCTSTR alignOrIcon, LPCTSTR text, LPCTSTR userData)
    {
        const std::wstring_view t = text ? text : L"", d = userData ? userData : L"";
        cells.push_back({Shared(cellName), Shared(alignOrIcon), static_cast<uint32_t>(texts.size()),
                         static_cast<uint32_t>(t.size()), static_cast<uint32_t>(d.size()), static_cast<int16_t>(column),
                         nameCell});
        texts.append(t).append(d);
    }
    std::wstring Text(const Cell& c) const { return texts.substr(c.textAt, c.textSize); }
    std::wstring UserData(const Cell& c) const { return texts.substr(c.textAt + c.textSize, c.userDataSize); }
};

CListContainerElementUIEx::~CListContainerElementUIEx()
{
    delete m_pending;
}

void CListContainerElementUIEx::SetTextSource(std::shared_ptr<const RowTextSource> source, size_t row, int columns)
{
    if (!source) {
        SetPendingColumns(columns);
        return;
    }
    m_sourceColumns = columns;
    delete m_pending;
    m_pending = nullptr;
    m_source = std::move(source);
    m_sourceRow = row;
}

void CListContainerElementUIEx::TakeSourceTexts()
{
    if (!m_source)
        return;
    const std::shared_ptr<const RowTextSource> source = std::move(m_source);
    m_source.reset();
    SetPendingColumns(m_sourceColumns);
    source->FillRow(m_sourceRow, *this);
}

void CListContainerElementUIEx::SetPendingColumns(int columns)
{
    if (!m_pending)
        m_pending = new PendingCells;
    m_pending->columns = columns;
    m_pending->cells.reserve(columns);
}

void CListContainerElementUIEx::AddCell(int column, LPCTSTR cellName, LPCTSTR align, LPCTSTR text, LPCTSTR userData)
{
    TakeSourceTexts();
    if (m_pending) {
        if (column >= 0 && column < m_pending->columns)
            m_pending->Add(column, false, cellName, align, text, userData);
        return;
    }
    if (auto* cell = column >= 0 ? static_cast<CContainerUI*>(GetItemAt(column)) : nullptr)
        cell->Add(NewTextLabel(cellName, align, text, userData));
}

void CListContainerElementUIEx::AddNameCell(LPCTSTR cellName, LPCTSTR text, LPCTSTR iconPath)
{
    TakeSourceTexts();
    if (m_pending) {
        if (m_pending->columns > 0)
            m_pending->Add(0, true, cellName, iconPath, text, L"");
        return;
    }
    if (auto* cell = static_cast<CContainerUI*>(GetItemAt(0)))
        cell->Add(NewNameLabel(cellName, text, iconPath));
}

void CListContainerElementUIEx::MakeCells()
{
    TakeSourceTexts();
    if (!m_pending)
        return;
    std::unique_ptr<PendingCells> pending(m_pending);
    m_pending = nullptr;
    std::vector<CContainerUI*> boxes;
    boxes.reserve(pending->columns);
    for (int i = 0; i < pending->columns; ++i)
        boxes.push_back(new DuiLib::Pooled<CHorizontalLayoutUI>);
    for (const PendingCells::Cell& c : pending->cells)
        boxes[c.column]->Add(c.nameCell ? NewNameLabel(c.name->c_str(), pending->Text(c).c_str(), c.alignOrIcon->c_str())
                                        : NewTextLabel(c.name->c_str(), c.alignOrIcon->c_str(),
                                                       pending->Text(c).c_str(), pending->UserData(c).c_str()));
    // Joined as the container's own Add does, without asking the list for a
    // new layout: the row is being laid out, or out of view.
    for (CContainerUI* box : boxes) {
        if (m_pManager)
            m_pManager->InitControls(box, this);
        else
            box->SetManager(nullptr, this, false);
        if (!IsVisible())
            box->SetInternVisible(false);
        m_items.push_back(box);
    }
}

bool CListContainerElementUIEx::CellValue(LPCTSTR cellName, std::wstring& out, bool userData) const
{
    const std::wstring_view wanted = cellName ? cellName : L"";
    if (m_source) {
        out.clear();
        return m_source->CellOf(m_sourceRow, cellName ? cellName : L"", userData, out);
    }
    if (m_pending) {
        std::wstring_view view;
        PendingCellView(cellName, view, userData);
        out.assign(view);
        return view.data() != nullptr;
    }
    for (CControlUI* box : m_items) {
        auto* cell = static_cast<CContainerUI*>(box->GetInterface(DUI_CTR_CONTAINER));
        for (int j = 0; cell && j < cell->GetCount(); ++j) {
            CControlUI* c = cell->GetItemAt(j);
            if (wanted == c->GetName().GetData()) {
                out = userData ? c->GetUserData().GetData() : c->GetText().GetData();
                return true;
            }
        }
    }
    return false;
}

bool CListContainerElementUIEx::PendingCellView(LPCTSTR cellName, std::wstring_view& out, bool userData) const
{
    if (m_source)
        return m_source->CellView(m_sourceRow, cellName ? cellName : L"", userData, out);
    if (!m_pending)
        return false;
    const std::wstring_view wanted = cellName ? cellName : L"";
    for (const PendingCells::Cell& c : m_pending->cells)
        if (*c.name == wanted) {
            const std::wstring_view texts = m_pending->texts;
            out = userData ? texts.substr(c.textAt + c.textSize, c.userDataSize) : texts.substr(c.textAt, c.textSize);
            return true;
        }
    out = {};
    return true;
}

CControlUI* CListContainerElementUIEx::GetItemAt(int iIndex) const
{
    const_cast<CListContainerElementUIEx*>(this)->MakeCells();
    return CListContainerElementUI::GetItemAt(iIndex);
}

int CListContainerElementUIEx::GetCount() const
{
    const_cast<CListContainerElementUIEx*>(this)->MakeCells();
    return CListContainerElementUI::GetCount();
}

bool CListContainerElementUIEx::Add(CControlUI* pControl)
{
    MakeCells();
    return CListContainerElementUI::Add(pControl);
}

bool CListContainerElementUIEx::AddAt(CControlUI* pControl, int iIndex)
{
    MakeCells();
    return CListContainerElementUI::AddAt(pControl, iIndex);
}

CControlUI* CListContainerElementUIEx::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags)
{
    if (!QuietRows::Active())
        MakeCells();
    if (m_pending || m_source)
        return CControlUI::FindControl(Proc, pData, uFlags);
    return CListContainerElementUI::FindControl(Proc, pData, uFlags);
}

LPCTSTR CListContainerElementUIEx::GetClass() const
{
    return _T("ListContainerElementUIEx");
}

LPVOID CListContainerElementUIEx::GetInterface(LPCTSTR pstrName)
{
    if (std::wcscmp(pstrName, DUI_CTR_LISTITEM) == 0)
        return static_cast<IListItemUI*>(this);
    if (std::wcscmp(pstrName, _T("ListContainerElementUIEx")) == 0)
        return static_cast<CListContainerElementUIEx*>(this);
    return CHorizontalLayoutUI::GetInterface(pstrName);
}

UINT CListContainerElementUIEx::GetControlFlags() const
{
    return UIFLAG_WANTRETURN;
}

CCustomListUI* CListContainerElementUIEx::OwnerList() const
{
    return m_pOwner ? dynamic_cast<CCustomListUI*>(m_pOwner) : nullptr;
}

int CListContainerElementUIEx::GetIndex() const
{
    if (CCustomListUI* list = OwnerList(); list && list->IndicesPending())
        list->FlushIndices();
    return m_iIndex;
}

bool CListContainerElementUIEx::Activate()
{
    if (!CContainerUI::Activate())
        return false;
    if (m_pManager)
        m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMACTIVATE);
    return true;
}

void CListContainerElementUIEx::SetPos(RECT rc, bool bNeedInvalidate)
{
    MakeCells();
    CHorizontalLayoutUI::SetPos(rc, bNeedInvalidate);
    auto* list = m_pOwner ? static_cast<CListUI*>(dynamic_cast<CControlUI*>(m_pOwner)) : nullptr;
    if (!list || std::wcscmp(list->GetClass(), _T("ListUI")) != 0)
        return;
    CListHeaderUI* header = list->GetHeader();
    if (!header || !header->IsVisible())
        return;
    for (int i = 0; i < GetCount(); ++i) {
        CControlUI* item = header->GetItemAt(i);
        if (!item)
            break;
        const RECT h = item->GetPos();
        if (h.left == 0 && h.right == 0)
            continue;
        CControlUI* cell = GetItemAt(i);
        RECT c = cell->GetPos();
        c.left = h.left;
        c.right = h.right;
        cell->SetPos(c, false);
    }
}

void CListContainerElementUIEx::SetVisible(bool bVisible)
{
    CHorizontalLayoutUI::SetVisible(bVisible);
    if (!IsVisible() && m_bSelected) {
        m_bSelected = false;
        // A hidden row leaves the selected set too, so counts stay true.
        if (CCustomListUI* list = OwnerList())
            list->RemoveSelectedIndex(GetIndex());
        if (m_pOwner)
            m_pOwner->SelectItem(-1, false);
    }
}

void CListContainerElementUIEx::SetEnabled(bool bEnable)
{
    CControlUI::SetEnabled(bEnable);
    if (!IsEnabled())
        m_uButtonState = 0;
}

void CListContainerElementUIEx::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    if (std::wcscmp(pstrName, _T("selected")) == 0)
        Select(true);
    else
        CHorizontalLayoutUI::SetAttribute(pstrName, pstrValue);
}

bool CListContainerElementUIEx::Select(bool bSelect)
{
    return SelectEx(bSelect, true, true);
}

bool CListContainerElementUIEx::SelectEx(bool selected, bool byUser, bool updateSet)
{
    if (!IsEnabled())
        return false;
    if (byUser && Held(VK_CONTROL))
        selected = !m_bSelected;
    m_bSelected = selected;
    if (selected)
        m_uButtonState |= UISTATE_HOT;
    else
        m_uButtonState &= ~UISTATE_HOT;
    InvalidateVisiblePart();
    CCustomListUI* list = OwnerList();
    if (!list)
        return true;
    const int index = GetIndex();
    if (updateSet) {
        if (selected)
            list->AddSelectedIndex(index);
        else
            list->RemoveSelectedIndex(index);
    }
    if (byUser) {
        if (Held(VK_SHIFT))
            list->SelectRange(index, false);
        else
            list->SelectItem(index, false);
    }
    return true;
}

void CListContainerElementUIEx::InvalidateVisiblePart()
{
    if (!m_pManager)
        return;
    if (!IsVisible())
        return;
    CControlUI* parent = GetParent();
    if (!parent) {
        Invalidate();
        return;
    }
    RECT rc = m_rcItem;
    RECT inner = parent->GetPos();
    if (auto* c = static_cast<CContainerUI*>(parent->GetInterface(DUI_CTR_CONTAINER))) {
        const RECT in = c->GetInset();
        inner.left += in.left;
        inner.top += in.top;
        inner.right -= in.right;
        inner.bottom -= in.bottom;
        if (CScrollBarUI* v = c->GetVerticalScrollBar(); v && v->IsVisible())
            inner.right -= v->GetFixedWidth();
        if (CScrollBarUI* h = c->GetHorizontalScrollBar(); h && h->IsVisible())
            inner.bottom -= h->GetFixedHeight();
    }
    if (!::IntersectRect(&rc, &rc, &inner))
        return;
    for (CControlUI* up = parent->GetParent(); up; up = up->GetParent()) {
        const RECT p = up->GetPos();
        if (!::IntersectRect(&rc, &rc, &p))
            return;
    }
    m_pManager->Invalidate(rc);
}

void CListContainerElementUIEx::DoEvent(TEventUI& event)
{
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pOwner)
            m_pOwner->DoEvent(event);
        else
            CHorizontalLayoutUI::DoEvent(event);
        return;
    }
    CCustomListUI* list = OwnerList();
    switch (event.Type) {
    case UIEVENT_DBLCLICK:
        if (IsEnabled()) {
            Activate();
            InvalidateVisiblePart();
        }
        return;
    case UIEVENT_KEYDOWN:
        if (IsEnabled() && event.chKey == VK_RETURN) {
            Activate();
            InvalidateVisiblePart();
            return;
        }
        if (IsEnabled() && event.chKey == VK_SPACE) {
            if (list)
                list->OnItemPressed(GetIndex(), false);
            InvalidateVisiblePart();
            return;
        }
        break;
    case UIEVENT_MOUSEMOVE:
    case UIEVENT_BUTTONUP:
    case UIEVENT_CONTEXTMENU:
        if (m_pOwner)
            m_pOwner->DoEvent(event);
        return;
    case UIEVENT_MOUSELEAVE:
        if (IsEnabled()) {
            m_uButtonState &= ~UISTATE_HOT;
            InvalidateVisiblePart();
        }
        return;
    case UIEVENT_MOUSEENTER:
        if (IsEnabled()) {
            if (m_pManager)
                m_pManager->SendNotify(this, DUI_MSGTYPE_MOUSEENTER);
            m_uButtonState |= UISTATE_HOT;
            InvalidateVisiblePart();
        }
        return;
    case UIEVENT_BUTTONDOWN:
        if (IsEnabled()) {
            if (m_pManager)
                m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMCLICK);
            Select(true);
            if (list)
                list->OnItemPressed(GetIndex(), false);
            if (m_pOwner)
                m_pOwner->DoEvent(event);
            InvalidateVisiblePart();
        }
        return;
    case UIEVENT_RBUTTONDOWN:
        if (IsEnabled()) {
            if (m_pManager)
                m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMCLICK);
            if (!m_bSelected) {
                Select(true);
                if (list)
                    list->OnItemPressed(GetIndex(), false);
            }
            if (m_pOwner)
                m_pOwner->DoEvent(event);
            InvalidateVisiblePart();
        }
        return;
    default:
        break;
    }
    if (m_pOwner)
        m_pOwner->DoEvent(event);
    else
        CControlUI::DoEvent(event);
}

// ---- text row

CListTextElementUIEx::CListTextElementUIEx()
{
    std::fill(std::begin(m_uColumnTextStyle), std::end(m_uColumnTextStyle), DT_VCENTER | DT_LEFT);
}

LPCTSTR CListTextElementUIEx::GetClass() const
{
    return _T("ListTextElementUIEx");
}

LPVOID CListTextElementUIEx::GetInterface(LPCTSTR pstrName)
{
    if (std::wcscmp(pstrName, _T("ListTextElement")) == 0)
        return static_cast<CListTextElementUIEx*>(this);
    return CListTextElementUI::GetInterface(pstrName);
}

void CListTextElementUIEx::DrawItemText(HDC hDC, const RECT&)
{
    if (!m_pOwner)
        return;
    TListInfoUI* info = m_pOwner->GetListInfo();
    DWORD color = info->dwTextColor;
    if (m_uButtonState & UISTATE_HOT)
        color = info->dwHotTextColor;
    if (IsSelected())
        color = info->dwSelectedTextColor;
    if (!IsEnabled())
        color = info->dwDisabledTextColor;
    IListCallbackUI* cb = m_pOwnerList ? m_pOwnerList->GetTextCallback() : nullptr;
    int links = 0;
    const int columns = std::min(info->nColumns, kColumns);
    for (int i = 0; i < columns; ++i) {
        RECT rc{info->rcColumn[i].left, m_rcItem.top, info->rcColumn[i].right, m_rcItem.bottom};
        rc.left += info->rcTextPadding.left;
        rc.right -= info->rcTextPadding.right;
        rc.top += info->rcTextPadding.top;
        rc.bottom -= info->rcTextPadding.bottom;
        LPCTSTR text = cb ? cb->GetItemText(this, m_iIndex, i) : GetText(i);
        if (!text)
            continue;
        const UINT style = m_uColumnTextStyle[i] | DT_SINGLELINE;
        if (info->bShowHtml) {
            int n = CLinkSet::MAX_LINK - links;
            CRenderEngine::DrawHtmlText(hDC, m_pManager, rc, text, color, &m_links.rects[links],
                                        &m_links.targets[links], n, style);
            links += n;
        } else {
            CRenderEngine::DrawText(hDC, m_pManager, rc, text, color, info->nFont, style);
        }
    }
    for (int i = links; i < CLinkSet::MAX_LINK; ++i) {
        m_links.rects[i] = RECT{0, 0, 0, 0};
        m_links.targets[i].Empty();
    }
    m_links.count = links;
}

// ---- header item

CListHeaderItemUIEx::CListHeaderItemUIEx()
{
    SetShowHtml(true);
}

LPCTSTR CListHeaderItemUIEx::GetClass() const
{
    return _T("ListHeaderItemUIEx");
}

LPVOID CListHeaderItemUIEx::GetInterface(LPCTSTR pstrName)
{
    if (std::wcscmp(pstrName, DUI_CTR_LISTHEADERITEM) == 0 || std::wcscmp(pstrName, _T("ListHeaderItemUIEx")) == 0)
        return static_cast<CListHeaderItemUIEx*>(this);
    return CListHeaderItemUI::GetInterface(pstrName);
}

RECT CListHeaderItemUIEx::GetGripRect() const
{
    RECT r = GetThumbRect();
    if (m_iSepWidth >= 0)
        r.left -= 3;
    else
        r.right += 3;
    return r;
}

void CListHeaderItemUIEx::DoEvent(TEventUI& event)
{
    switch (event.Type) {
    case UIEVENT_MOUSEENTER: {
        const RECT grip = GetGripRect();
        if (IsEnabled() && ::PtInRect(&grip, event.ptMouse))
            ::SetCursor(::LoadCursor(nullptr, MAKEINTRESOURCE(IDC_SIZEWE)));
        // Not passed on: the item never turns hot.
        return;
    }
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK: {
        if (!IsEnabled())
            return;
        const RECT grip = GetGripRect();
        if (::PtInRect(&grip, event.ptMouse)) {
            ::SetCursor(::LoadCursor(nullptr, MAKEINTRESOURCE(IDC_SIZEWE)));
            if (m_bDragable) {
                m_uButtonState |= UISTATE_CAPTURED;
                ptLastMouse = event.ptMouse;
            }
            return;
        }
        m_uButtonState |= UISTATE_PUSHED;
        break;
    }
    default:
        break;
    }
    CListHeaderItemUI::DoEvent(event);
}

// ---- list

CCustomListUI::CCustomListUI(CustomListLook look) : m_look(std::move(look))
{
    CVerticalLayoutUI::Remove(m_pList);
    m_pList = new CCustomListBodyUI(this);
    CVerticalLayoutUI::Add(m_pList);
}

CCustomListUI::~CCustomListUI()
{
    m_setSelected.clear();
}

bool CCustomListUI::OnItemPressed(int, bool)
{
    return true;
}

bool CCustomListUI::OnItemHook(int, bool)
{
    return true;
}

void CCustomListUI::FlushIndices()
{
    if (m_nIndexDirtyFrom < 0)
        return;
    const int from = m_nIndexDirtyFrom;
    m_nIndexDirtyFrom = -1;
    for (int i = from; i < m_pList->GetCount(); ++i)
        if (auto* item = static_cast<IListItemUI*>(m_pList->GetItemAt(i)->GetInterface(DUI_CTR_LISTITEM)))
            item->SetIndex(i);
}

bool CCustomListUI::Add(CControlUI* pControl)
{
    if (!pControl)
        return false;
    FlushIndices();
    return CListUI::Add(pControl);
}

bool CCustomListUI::AddAt(CControlUI* pControl, int iIndex)
{
    if (!pControl)
        return false;
    FlushIndices();
    if (!CListUI::AddAt(pControl, iIndex))
        return false;
    // Selected rows below the new one moved down by one.
    std::set<int> moved;
    for (int i : m_setSelected)
        moved.insert(i >= iIndex ? i + 1 : i);
    m_setSelected.swap(moved);
    return true;
}

bool CCustomListUI::Remove(CControlUI* pControl, bool bDoNotDestroy)
{
    if (!pControl)
        return false;
    if (pControl->GetInterface(DUI_CTR_LISTHEADER) || pControl->GetInterface(DUI_CTR_LISTHEADERITEM))
        return CListUI::Remove(pControl, bDoNotDestroy);
    const int i = m_pList->GetItemIndex(pControl);
    return i >= 0 && RemoveAt(i, bDoNotDestroy);
}

void CCustomListUI::ForgetRow(CControlUI* row)
{
    if (!row)
        return;
    if (row == m_pDragRow) {
        // The dragged item is gone, and with its row the press that would
        // have ended the drag: the drag ends here and drops nothing.
        m_pDragRow = nullptr;
        m_bDragging = false;
        m_bDragMoved = false;
        if (m_pDragControl)
            m_pDragControl->SetPos({0, 0, 0, 0});
    }
    if (row == m_pDropTarget) {
        m_pDropTarget = nullptr;
        m_iDropKind = -1;
    }
}

bool CCustomListUI::RemoveAt(int iIndex, bool bDoNotDestroy)
{
    CControlUI* row = m_pList->GetItemAt(iIndex);
    if (!m_pList->RemoveAt(iIndex, bDoNotDestroy))
        return false;
    ForgetRow(row);
    // Later rows are renumbered once, when an index is next read: removing
    // many rows from the highest index down stays linear.
    if (iIndex < m_pList->GetCount())
        m_nIndexDirtyFrom = m_nIndexDirtyFrom < 0 ? iIndex : std::min(m_nIndexDirtyFrom, iIndex);
    // The selected set follows the rows that moved up.
    m_setSelected.erase(iIndex);
    for (auto it = m_setSelected.upper_bound(iIndex); it != m_setSelected.end();) {
        auto node = m_setSelected.extract(it++);
        node.value() -= 1;
        m_setSelected.insert(std::move(node));
    }
    if (iIndex == m_iCurSel)
        m_iCurSel = -1;
    else if (iIndex < m_iCurSel)
        --m_iCurSel;
    return true;
}

void CCustomListUI::RemoveAll()
{
    m_nIndexDirtyFrom = -1;
    m_setSelected.clear();
    ForgetRow(m_pDragRow);
    if (m_iDropKind == 0)
        ForgetRow(m_pDropTarget);
    CListUI::RemoveAll();
}

bool CCustomListUI::SelectItem(int iIndex, bool bTakeFocus)
{
    if (!Held(VK_CONTROL)) {
        const std::set<int> copy = m_setSelected;
        for (int i : copy) {
            if (i == iIndex)
                continue;
            CListContainerElementUIEx* row = AsRow(GetItemAt(i));
            if (row && row->IsSelected())
                row->SelectEx(false, false, true);
        }
    }
    const int old = m_iCurSel;
    if (iIndex < 0) {
        m_iCurSel = -1;
        return false;
    }
    CControlUI* c = GetItemAt(iIndex);
    if (!c || !c->IsVisible() || !c->IsEnabled() || !c->GetInterface(DUI_CTR_LISTITEM))
        return false;
    m_iCurSel = iIndex;
    EnsureVisible(iIndex);
    if (bTakeFocus)
        c->SetFocus();
    if (m_pManager)
        m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, iIndex, old);
    return true;
}

bool CCustomListUI::SelectRange(int iIndex, bool bTakeFocus)
{
    const int anchor = m_iCurSel < 0 ? 0 : m_iCurSel;
    CListContainerElementUIEx* first = AsRow(GetItemAt(anchor));
    if (!first)
        return false;
    if (!first->IsSelected() && !first->SelectEx(true, false, true)) {
        m_iCurSel = -1;
        return false;
    }
    if (iIndex != anchor) {
        CControlUI* c = GetItemAt(iIndex);
        CListContainerElementUIEx* row = AsRow(c);
        if (!row || !c->IsVisible() || !c->IsEnabled()) {
            return false;
        }
        if (!row->SelectEx(true, false, true)) {
            m_iCurSel = -1;
            return false;
        }
        const int keep = m_iCurSel;
        m_iCurSel = iIndex;
        EnsureVisible(iIndex);
        m_iCurSel = keep;
        if (bTakeFocus)
            c->SetFocus();
        const int lo = std::min(anchor, iIndex), hi = std::max(anchor, iIndex);
        for (int i = 0; i < GetCount(); ++i) {
            CListContainerElementUIEx* r = AsRow(GetItemAt(i));
            if (!r)
                continue;
            const bool in = i >= lo && i <= hi;
            if (r->IsSelected() != in || (m_setSelected.count(i) != 0) != in)
                r->SelectEx(in, false, true);
        }
    }
    if (m_pManager)
        m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, iIndex, anchor);
    return true;
}

void CCustomListUI::ClearSelection()
{
    for (int i : m_setSelected)
        if (CListContainerElementUIEx* row = AsRow(GetItemAt(i)))
            row->SelectEx(false, false, false);
    m_setSelected.clear();
}

void CCustomListUI::SelectAllRows()
{
    FlushIndices();
    m_setSelected.clear();
    for (int i = 0; i < GetCount(); ++i)
        if (CListContainerElementUIEx* row = AsRow(GetItemAt(i))) {
            row->SelectEx(true, false, false);
            m_setSelected.insert(i);
        }
}

void CCustomListUI::SelectRowsInRect(const RECT& rc)
{
    FlushIndices();
    // The body's layout knows where each row lies; a row out of view keeps
    // the rectangle it was last placed at, which a frame must not meet.
    std::vector<int> candidates;
    if (auto* body = dynamic_cast<CCustomListBodyUI*>(GetList()))
        body->RowsIn(rc, candidates);
    const bool everyRow = static_cast<int>(candidates.size()) == GetCount();
    std::set<int> wanted;
    for (int i : candidates) {
        CListContainerElementUIEx* row = AsRow(GetItemAt(i));
        if (!row || !row->IsVisible())
            continue;
        RECT meet;
        const RECT pos = row->GetPos();
        // Without the layout's rows (not laid out yet) the rows' own places hold.
        if (!everyRow || ::IntersectRect(&meet, &pos, &rc))
            wanted.insert(i);
    }
    // Only rows whose state changes are touched: a drag over a long list
    // costs the rows it crosses.
    const std::set<int> selected = m_setSelected;
    for (int i : selected)
        if (!wanted.count(i))
            if (CListContainerElementUIEx* row = AsRow(GetItemAt(i)))
                row->SelectEx(false, false, true);
    for (int i : wanted) {
        CListContainerElementUIEx* row = AsRow(GetItemAt(i));
        if (!row->IsSelected() || !m_setSelected.count(i))
            row->SelectEx(true, false, true);
    }
}

CListContainerElementUIEx* CCustomListUI::RowAtPoint(int x, int y) const
{
    if (!m_pManager)
        return nullptr;
    for (CControlUI* c = m_pManager->FindControl(POINT{x, y}); c; c = c->GetParent())
        if (CListContainerElementUIEx* row = AsRow(c))
            return row;
    return nullptr;
}

bool CCustomListUI::IsOverNameColumn(int x, int y) const
{
    if (!m_pHeader || m_pHeader->GetCount() == 0 || GetCount() == 0)
        return false;
    const RECT first = m_pHeader->GetItemAt(0)->GetPos();
    return x <= first.right && IsAboveLastRowEnd(y);
}

bool CCustomListUI::IsAboveLastRowEnd(int y) const
{
    if (GetCount() == 0)
        return false;
    // Above the last row's bottom, that is on a row: the layout knows the
    // rows' places, and the last row has none of its own until it is shown.
    std::vector<int> rows;
    const int x = GetPos().left + 1;
    if (auto* body = dynamic_cast<CCustomListBodyUI*>(GetList()))
        body->RowsIn({x, y, x + 1, y + 1}, rows);
    if (static_cast<int>(rows.size()) != GetCount())
        return !rows.empty();
    return y <= GetItemAt(GetCount() - 1)->GetPos().bottom;
}

bool CCustomListUI::IsPointOnSelection(int x, int y) const
{
    const std::set<int> copy = m_setSelected;
    const POINT pt{x, y};
    // A selected row scrolled out of view keeps its last place; only the
    // rows the layout puts at the point count.
    std::vector<int> at;
    if (auto* body = dynamic_cast<CCustomListBodyUI*>(GetList()))
        body->RowsIn({x, y, x + 1, y + 1}, at);
    const bool placed = static_cast<int>(at.size()) != GetCount();
    for (int i : copy) {
        CListContainerElementUIEx* row = AsRow(GetItemAt(i));
        if (!row || (placed && std::find(at.begin(), at.end(), i) == at.end()))
            continue;
        RECT r = row->GetPos();
        if (copy.size() == 1) {
            if (m_look.dragOnSelection) {
                r.right -= m_look.dragRightMargin;
            } else if (m_look.myboxHitRule && std::wcsstr(row->GetUserData(), L"f-mybox")) {
                int cells = 0;
                for (int c = 0; c < row->GetCount(); ++c) {
                    const RECT cr = row->GetItemAt(c)->GetPos();
                    cells += cr.right - cr.left;
                }
                r.right = r.left + std::min(cells, static_cast<int>(r.right - r.left) - 260);
            }
        }
        if (Inside(r, pt))
            return true;
    }
    return false;
}

void CCustomListUI::BeginDrag(int x, int y)
{
    CListContainerElementUIEx* row = RowAtPoint(x, y);
    if (!row || !m_pDragControl)
        return;
    m_pDragRow = row;
    m_bDragging = true;
    m_bDragMoved = false;
    auto* box = static_cast<CContainerUI*>(m_pDragControl->GetInterface(DUI_CTR_CONTAINER));
    if (box && box->GetCount() > 0)
        box->GetItemAt(0)->SetText(row->GetSubControlText(_T("Name")));
}

void CCustomListUI::MoveDrag(int x, int y)
{
    if (!m_pDragRow || !m_pDragControl)
        return;
    if (std::abs(x - m_ptPress.x) <= kDragSlack && std::abs(y - m_ptPress.y) <= kDragSlack)
        return;
    const RECT& b = m_look.dragBox;
    m_pDragControl->SetPos({x + b.left, y + b.top, x + b.right, y + b.bottom});
    m_bDragMoved = true;
}

void CCustomListUI::DecideDropTarget(POINT pt)
{
    const RECT listBody = m_pList->GetPos();
    const RECT treeBody = m_pDropTree->GetList() ? m_pDropTree->GetList()->GetPos() : m_pDropTree->GetPos();
    auto treeNode = [&]() -> CControlUI* {
        for (CControlUI* c = m_pManager ? m_pManager->FindControl(pt) : nullptr; c; c = c->GetParent())
            if (c->GetInterface(_T("TreeDirElement")))
                return c;
        return nullptr;
    };
    const bool inList = ::PtInRect(&listBody, pt) != FALSE;
    const bool inTree = ::PtInRect(&treeBody, pt) != FALSE;
    if (m_look.dropListFirst && inList) {
        m_iDropKind = 0;
        m_pDropTarget = RowAtPoint(pt.x, pt.y);
    } else if (inTree) {
        m_iDropKind = 1;
        m_pDropTarget = treeNode();
    } else if (!m_look.dropListFirst && inList) {
        m_iDropKind = 0;
        m_pDropTarget = RowAtPoint(pt.x, pt.y);
    } else {
        m_iDropKind = -1;
        m_pDropTarget = nullptr;
    }
}

int CCustomListUI::DraggedRow() const
{
    CListContainerElementUIEx* row = AsRow(m_pDragRow);
    return row ? row->GetIndex() : -1;
}

int CCustomListUI::DropRow() const
{
    CListContainerElementUIEx* row = m_iDropKind == 0 ? AsRow(m_pDropTarget) : nullptr;
    return row ? row->GetIndex() : -1;
}

void CCustomListUI::EndDrag(int x, int y)
{
    if (m_pDragControl)
        m_pDragControl->SetPos({0, 0, 0, 0});
    m_bDragging = false;
    if (m_pDropTree && m_bDragMoved)
        DecideDropTarget({x, y});
    // A row removed during the drag (a refill) leaves nothing to drop.
    if (m_bDragMoved && m_pDragRow && m_pManager)
        m_pManager->SendNotify(this, _T("customdrag"), 0, 0);
    m_bDragMoved = false;
    m_pDragRow = nullptr;
    m_iDropKind = -1;
    m_pDropTarget = nullptr;
}

void CCustomListUI::EndFrameSelection(const TEventUI& event)
{
    m_bFrameSelecting = false;
    if (m_pManager && m_pManager->IsCaptured()) {
        m_pManager->ReleaseCapture();
        m_pManager->Invalidate();
    }
    if (m_bFrameDrawn) {
        m_bFrameDrawn = false;
        if (m_pManager) {
            m_pManager->Invalidate();
            m_pManager->SendNotify(this, _T("cus_frameselect"), event.wParam, event.lParam);
        }
    }
}

void CCustomListUI::DoEvent(TEventUI& event)
{
    if (Held(VK_SHIFT) || Held(VK_CONTROL)) {
        CListUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
    case UIEVENT_MOUSEMOVE: {
        const POINT p = event.ptMouse;
        if (m_bDragging)
            MoveDrag(p.x, p.y);
        if (m_bFrameSelecting && (p.x < m_ptPress.x - kFrameSlack || p.x > m_ptPress.x + kFrameSlack ||
                                  p.y < m_ptPress.y - kFrameSlack || p.y > m_ptPress.y + kFrameSlack)) {
            if (m_pManager)
                m_pManager->Invalidate();
            m_rcFrame = {std::min(m_ptPress.x, p.x), std::min(m_ptPress.y, p.y), std::max(m_ptPress.x, p.x),
                         std::max(m_ptPress.y, p.y)};
            SelectRowsInRect(m_rcFrame);
            m_bFrameDrawn = true;
        }
        break;
    }
    case UIEVENT_BUTTONDOWN: {
        m_ptPress = event.ptMouse;
        const bool startsDrag = m_look.dragOnSelection ? IsPointOnSelection(m_ptPress.x, m_ptPress.y)
                                                       : IsOverNameColumn(m_ptPress.x, m_ptPress.y);
        if (m_bEnableDrag && startsDrag) {
            BeginDrag(m_ptPress.x, m_ptPress.y);
        } else {
            m_bFrameSelecting = true;
            m_bFrameDrawn = false;
            if (m_pManager)
                m_pManager->SetCapture();
        }
        break;
    }
    case UIEVENT_BUTTONUP:
        EndDrag(event.ptMouse.x, event.ptMouse.y);
        EndFrameSelection(event);
        break;
    case UIEVENT_CONTEXTMENU:
        EndFrameSelection(event);
        if (IsContextMenuUsed()) {
            if (m_pManager)
                m_pManager->SendNotify(this, DUI_MSGTYPE_MENU, event.wParam, event.lParam);
            return;
        }
        break;
    default:
        break;
    }
    CListUI::DoEvent(event);
}

void CCustomListUI::DoPaint(HDC hDC, const RECT& rcPaint)
{
    FlushIndices();
    CListUI::DoPaint(hDC, rcPaint);
    // The selection rectangle is an overlay of the list's own painting, so
    // the next paint after the button is released leaves no trace of it.
    if (m_bFrameSelecting && m_bFrameDrawn && hDC) {
        const DWORD c = m_ListInfo.dwBkColor ? m_ListInfo.dwBkColor : m_ListInfo.dwSelectedBkColor;
        CRenderEngine::DrawRect(hDC, m_rcFrame, 1, c);
    }
}

void CCustomListUI::SetPos(RECT rc, bool bNeedInvalidate)
{
    FlushIndices();
    // With a header the rows are laid out once, below, under the placed
    // columns: each layout places every row. Not scrolled sideways, the
    // body's layout changes nothing the columns read.
    auto* body = static_cast<CCustomListBodyUI*>(m_pList);
    body->SetColumnsPending(m_pHeader && body->GetScrollPos().cx == 0);
    CVerticalLayoutUI::SetPos(rc, bNeedInvalidate);
    body->SetColumnsPending(false);
    if (!m_pHeader)
        return;
    m_ListInfo.nColumns = std::min(m_pHeader->GetCount(), kMaxColumns);
    const bool hidden = !m_pHeader->IsVisible();
    if (hidden) {
        for (int i = 0; i < m_pHeader->GetCount(); ++i)
            m_pHeader->GetItemAt(i)->SetInternVisible(true);
        m_pHeader->SetPos({rc.left, 0, rc.right, 0}, false);
    }
    const int sx = m_pList->GetScrollPos().cx;
    for (int i = 0; i < m_ListInfo.nColumns; ++i) {
        CControlUI* c = m_pHeader->GetItemAt(i);
        if (!c->IsVisible() || c->IsFloat())
            continue;
        RECT r = c->GetPos();
        if (sx > 0) {
            r.left -= sx;
            r.right -= sx;
            c->SetPos(r, false);
        }
        m_ListInfo.rcColumn[i] = r;
    }
    if (hidden)
        for (int i = 0; i < m_pHeader->GetCount(); ++i)
            m_pHeader->GetItemAt(i)->SetInternVisible(false);
    m_pList->SetPos(m_pList->GetPos(), bNeedInvalidate);
}

void CCustomListUI::SortRows(const std::function<bool(CControlUI*, CControlUI*)>& less)
{
    std::vector<CControlUI*> order;
    order.reserve(GetCount());
    for (int i = 0; i < GetCount(); ++i)
        order.push_back(GetItemAt(i));
    std::stable_sort(order.begin(), order.end(), less);
    PlaceRows(std::move(order));
}

void CCustomListUI::RemoveRowsAt(const std::vector<int>& ascending)
{
    if (ascending.empty())
        return;
    FlushIndices();
    for (int i : ascending)
        ForgetRow(m_pList->GetItemAt(i));
    static_cast<CCustomListBodyUI*>(m_pList)->RemoveItemsAt(ascending);
    // A kept index moves up by the number of removed rows before it.
    auto shifted = [&](int i) {
        const auto at = std::lower_bound(ascending.begin(), ascending.end(), i);
        return at != ascending.end() && *at == i ? -1 : i - static_cast<int>(at - ascending.begin());
    };
    std::set<int> selected;
    for (int i : m_setSelected)
        if (const int n = shifted(i); n >= 0)
            selected.insert(selected.end(), n);
    m_setSelected.swap(selected);
    m_iCurSel = m_iCurSel >= 0 ? shifted(m_iCurSel) : -1;
    if (ascending.front() < GetCount())
        m_nIndexDirtyFrom = ascending.front();
}

void CCustomListUI::PlaceRowsInOrder(const std::vector<int>& order)
{
    std::vector<CControlUI*> rows;
    rows.reserve(order.size());
    for (int i : order)
        if (CControlUI* c = GetItemAt(i))
            rows.push_back(c);
    PlaceRows(std::move(rows));
}

void CCustomListUI::PlaceRows(std::vector<CControlUI*> order)
{
    static_cast<CCustomListBodyUI*>(m_pList)->PlaceItems(std::move(order));
    m_nIndexDirtyFrom = -1;
    m_iCurSel = -1;
    // The set held places; after the new order it holds the selected rows'
    // new places. One pass renumbers and reads the marks: each row is far
    // from the last in memory.
    m_setSelected.clear();
    for (int i = 0; i < m_pList->GetCount(); ++i) {
        CControlUI* c = m_pList->GetItemAt(i);
        if (auto* item = static_cast<IListItemUI*>(c->GetInterface(DUI_CTR_LISTITEM)))
            item->SetIndex(i);
        if (CListContainerElementUIEx* row = AsRow(c); row && row->IsSelected())
            m_setSelected.insert(m_setSelected.end(), i);
    }
}

// ---- builders

void CCustomListUI::InsertHeaderItem(LPCTSTR text, LPCTSTR name, int index, int width)
{
    CListHeaderItemUI* item = m_look.plainHeaderItem ? new CListHeaderItemUI : new CListHeaderItemUIEx;
    item->SetText(text);
    const std::wstring& f = m_look.headerPictures;
    item->SetAttribute(_T("sepimage"), (f + L"listhead_sperator.png").c_str());
    item->SetAttribute(_T("sepwidth"), _T("1"));
    item->SetAttribute(_T("pushedimage"), (f + L"listhead_down.png").c_str());
    item->SetAttribute(_T("hotimage"), (f + L"listhead_hot.png").c_str());
    item->SetAttribute(_T("normalimage"), (f + L"listhead_normal.png").c_str());
    item->SetAttribute(_T("align"), _T("left"));
    item->SetFixedWidth(width);
    item->SetName(name);
    if (!m_pHeader || !m_pHeader->AddAt(item, index)) {
        delete item;
        return;
    }
    m_ListInfo.nColumns = std::min(m_pHeader->GetCount(), kMaxColumns);
}

CListContainerElementUIEx* CCustomListUI::NewRow(LPCTSTR userData, LPCTSTR name) const
{
    return NewRow(userData, name, nullptr, 0);
}

CListContainerElementUIEx* CCustomListUI::NewRow(LPCTSTR userData, LPCTSTR name,
                                                 std::shared_ptr<const RowTextSource> source, size_t sourceRow) const
{
    auto* row = new DuiLib::Pooled<CListContainerElementUIEx>;
    row->SetFixedHeight(kRowHeight);
    row->SetUserData(userData ? userData : _T(""));
    // The rows' names (their paths) are read from the rows and never looked
    // up through the manager: a big listing filled its name table.
    row->SetNameListed(false);
    row->SetName(name ? name : _T(""));
    row->SetTextSource(std::move(source), sourceRow, m_pHeader ? m_pHeader->GetCount() : 0);
    return row;
}

int CCustomListUI::InsertRow(int index, LPCTSTR userData, LPCTSTR name)
{
    CListContainerElementUIEx* row = NewRow(userData, name);
    if (!AddAt(row, index)) {
        delete row;
        return -1;
    }
    return index;
}

void CCustomListUI::AppendRows(std::vector<CListContainerElementUIEx*>& rows)
{
    FlushIndices();
    std::vector<CControlUI*> items;
    items.reserve(rows.size());
    int index = GetCount();
    for (CListContainerElementUIEx* row : rows) {
        if (!row)
            continue;
        row->SetOwner(this);
        row->SetIndex(index++);
        items.push_back(row);
    }
    // Below every selected row: the selection keeps its indices.
    static_cast<CCustomListBodyUI*>(m_pList)->AppendItems(items);
    rows.clear();
}

void CCustomListUI::AddCellText(CListContainerElementUIEx* row, int column, LPCTSTR cellName, LPCTSTR align,
                                LPCTSTR text, LPCTSTR userData)
{
    if (row)
        row->AddCell(column, cellName, align, text, userData);
}

void CCustomListUI::AddNameCell(CListContainerElementUIEx* row, LPCTSTR cellName, LPCTSTR text, LPCTSTR iconPath)
{
    if (row)
        row->AddNameCell(cellName, text, iconPath);
}

std::wstring CCustomListUI::CellText(CControlUI* row, LPCTSTR cellName, bool userData)
{
    std::wstring out;
    if (CListContainerElementUIEx* r = AsRow(row)) {
        r->CellValue(cellName, out, userData);
        return out;
    }
    auto* box = row ? static_cast<CContainerUI*>(row->GetInterface(DUI_CTR_CONTAINER)) : nullptr;
    for (int i = 0; box && i < box->GetCount(); ++i) {
        auto* cell = static_cast<CContainerUI*>(box->GetItemAt(i)->GetInterface(DUI_CTR_CONTAINER));
        for (int j = 0; cell && j < cell->GetCount(); ++j)
            if (CControlUI* c = cell->GetItemAt(j); std::wcscmp(c->GetName().GetData(), cellName) == 0)
                return userData ? c->GetUserData().GetData() : c->GetText().GetData();
    }
    if (CControlUI* c = box ? box->FindSubControl(cellName) : nullptr)
        out = userData ? c->GetUserData().GetData() : c->GetText().GetData();
    return out;
}

std::wstring CCustomListUI::RowUserData(int row) const
{
    CControlUI* c = GetItemAt(row);
    return c ? c->GetUserData().GetData() : std::wstring();
}

std::wstring CCustomListUI::RowName(int row) const
{
    CControlUI* c = GetItemAt(row);
    return c ? c->GetName().GetData() : std::wstring();
}

std::wstring CCustomListUI::RowCell(int row, LPCTSTR cellName, bool userData) const
{
    return CellText(GetItemAt(row), cellName, userData);
}

namespace {

CControlUI* CellOfRow(CControlUI* row, LPCTSTR cellName)
{
    auto* box = row ? static_cast<CContainerUI*>(row->GetInterface(DUI_CTR_CONTAINER)) : nullptr;
    return box ? box->FindSubControl(cellName) : nullptr;
}

} // namespace

std::wstring CCustomListUI::RowNamePicture(int row) const
{
    CControlUI* name = CellOfRow(GetItemAt(row), L"Name");
    return name ? std::wstring(name->GetBkImage()) : std::wstring();
}

std::wstring_view CCustomListUI::RowUserDataView(int row) const
{
    CControlUI* c = GetItemAt(row);
    return c ? std::wstring_view(c->GetUserData().GetData()) : std::wstring_view();
}

std::wstring_view CCustomListUI::RowKey(int row, LPCTSTR cellName, bool userData,
                                        std::deque<std::wstring>& copies) const
{
    return CellKey(GetItemAt(row), cellName, userData, copies);
}

void CCustomListUI::SetRowUserData(int row, LPCTSTR userData)
{
    if (CControlUI* c = GetItemAt(row))
        c->SetUserData(userData ? userData : L"");
}

void CCustomListUI::SetRowName(int row, LPCTSTR name)
{
    if (CControlUI* c = GetItemAt(row))
        c->SetName(name ? name : L"");
}

void CCustomListUI::SetRowShown(int row, bool shown)
{
    if (CControlUI* c = GetItemAt(row))
        c->SetVisible(shown);
}

void CCustomListUI::SetRowCellText(int row, LPCTSTR cellName, LPCTSTR text)
{
    if (CControlUI* cell = CellOfRow(GetItemAt(row), cellName))
        cell->SetText(text ? text : L"");
}

std::wstring_view CCustomListUI::CellKey(CControlUI* row, LPCTSTR cellName, bool userData,
                                        std::deque<std::wstring>& copies)
{
    std::wstring_view view;
    if (CListContainerElementUIEx* r = AsRow(row); r && r->PendingCellView(cellName, view, userData))
        return view;
    return copies.emplace_back(CellText(row, cellName, userData));
}

void CCustomListUI::SetCellText(int row, int column, LPCTSTR cellName, LPCTSTR align, LPCTSTR text,
                                LPCTSTR userData)
{
    AddCellText(AsRow(GetItemAt(row)), column, cellName, align, text, userData);
}

void CCustomListUI::SetNameCell(int row, LPCTSTR cellName, LPCTSTR text, LPCTSTR iconPath)
{
    AddNameCell(AsRow(GetItemAt(row)), cellName, text, iconPath);
}
