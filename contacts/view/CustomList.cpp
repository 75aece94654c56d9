#include "contacts/view/CustomList.h"

#include "platform/dui/ControlPool.h"
#include "platform/dui/UIManager.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <mutex>
#include <new>
#include <string>

using namespace DuiLib;

namespace ZennortContactDll {

namespace {

constexpr int kRowHeight = 30;

// The cells and labels of a row come from the toolkit's control pool.
using GridCellUI = Pooled<CHorizontalLayoutUI>;
using GridLabelUI = Pooled<CLabelUI>;

// prefix followed by the decimal n; a list of thousands of rows names five
// controls a row, so this stays off the formatted-output path.
std::wstring NumberedName(const wchar_t* prefix, int n)
{
    wchar_t digits[12];
    wchar_t* end = digits + 12;
    wchar_t* p = end;
    unsigned v = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
    do {
        *--p = static_cast<wchar_t>(L'0' + v % 10);
        v /= 10;
    } while (v);
    if (n < 0)
        *--p = L'-';
    const size_t length = prefix ? std::wcslen(prefix) : 0;
    std::wstring name;
    name.reserve(length + static_cast<size_t>(end - p));
    name.append(prefix ? prefix : L"", length);
    name.append(p, end);
    return name;
}

std::u16string Units(const std::wstring& s)
{
    std::u16string out;
    for (wchar_t c : s) {
        const uint32_t v = static_cast<uint32_t>(c);
        if (v >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((v - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((v - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(v));
        }
    }
    return out.size() > 259 ? out.substr(0, 259) : out;
}

} // namespace

bool RowBefore(const std::wstring& a, const std::wstring& b, RowOrder order)
{
    const std::u16string x = Units(a), y = Units(b);
    switch (order) {
    case RowOrder::TextAscending:
        return x < y;
    case RowOrder::TextDescending:
        return x > y;
    case RowOrder::SizeAscending:
        return x.size() != y.size() ? x.size() < y.size() : x < y;
    case RowOrder::SizeDescending:
        return x.size() != y.size() ? x.size() > y.size() : x > y;
    }
    return false;
}

RowOrder OrderForColumn(const std::wstring& column, bool ascending)
{
    if (column.find(L"Size") != std::wstring::npos)
        return ascending ? RowOrder::SizeAscending : RowOrder::SizeDescending;
    return ascending ? RowOrder::TextAscending : RowOrder::TextDescending;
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
    if (std::wcscmp(pstrName, _T("ListHeaderItemUIEx")) == 0 || std::wcscmp(pstrName, _T("ListHeaderItem")) == 0)
        return this;
    return CListHeaderItemUI::GetInterface(pstrName);
}

void CListHeaderItemUIEx::DoEvent(TEventUI& event)
{
    // The grip drags; a press elsewhere on the cell is the toolkit's
    // "headerclick", by which the panel sorts.
    CListHeaderItemUI::DoEvent(event);
}

// ---- row

void* CListContainerElementUIEx::operator new(size_t bytes)
{
    return TakeControlMemory(bytes);
}

void CListContainerElementUIEx::operator delete(void* p, size_t bytes)
{
    GiveControlMemory(p, bytes);
}

LPCTSTR CListContainerElementUIEx::GetClass() const
{
    return _T("ListContainerElementUIEx");
}

LPVOID CListContainerElementUIEx::GetInterface(LPCTSTR pstrName)
{
    if (std::wcscmp(pstrName, _T("ListContainerElementUIEx")) == 0)
        return this;
    return CListContainerElementUI::GetInterface(pstrName);
}

CCustomListUI* CListContainerElementUIEx::Grid() const
{
    return dynamic_cast<CCustomListUI*>(m_pOwner);
}

bool CListContainerElementUIEx::Select(bool bSelect)
{
    if (!IsEnabled())
        return false;
    m_bSelected = bSelect;
    Invalidate();
    return true;
}

void CListContainerElementUIEx::SetVisible(bool bVisible)
{
    if (!bVisible && m_bSelected) {
        m_bSelected = false;
        if (m_pOwner)
            m_pOwner->SelectItem(-1);
    }
    CListContainerElementUI::SetVisible(bVisible);
}

void CListContainerElementUIEx::DoEvent(TEventUI& event)
{
    CCustomListUI* grid = Grid();
    if (!grid || (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND)) {
        CListContainerElementUI::DoEvent(event);
        return;
    }
    grid->ReadModifiers(event);
    const bool modifier = MultiSelect && grid->m_nModifier != -1;
    switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
        if (!IsEnabled())
            return;
        event.lParam = GetIndex();
        if (!modifier) {
            grid->SelectItem(GetIndex());
            grid->m_nAnchor = GetIndex();
        }
        grid->DoEvent(event);
        return;
    case UIEVENT_BUTTONUP:
        event.lParam = GetIndex();
        grid->DoEvent(event);
        return;
    case UIEVENT_RBUTTONDOWN:
        if (IsEnabled()) {
            event.lParam = GetIndex();
            grid->DoEvent(event);
        }
        return;
    case UIEVENT_MOUSEMOVE:
    case UIEVENT_CONTEXTMENU:
        grid->DoEvent(event);
        return;
    default:
        CListContainerElementUI::DoEvent(event);
    }
}

// ---- grid

CCustomListUI::CCustomListUI() = default;

CCustomListUI::~CCustomListUI()
{
    for (CListContainerElementUIEx* row : m_spareRows)
        delete row;
}

CListContainerElementUIEx* CCustomListUI::Row(int index) const
{
    return dynamic_cast<CListContainerElementUIEx*>(GetItemAt(index));
}

void CCustomListUI::ReadModifiers(const TEventUI& event)
{
    m_nModifier = -1;
    if (!m_bMultiSelect)
        return;
    if (event.wKeyState & MK_CONTROL)
        m_nModifier = 1;
    else if (event.wKeyState & MK_SHIFT)
        m_nModifier = 2;
}

void CCustomListUI::Relayout()
{
    NeedUpdate();
    Invalidate();
}

void CCustomListUI::UnselectAll()
{
    for (int i : m_selection)
        if (auto* r = Row(i))
            r->Select(false);
    m_selection.clear();
}

void CCustomListUI::SelectOnly(int row)
{
    UnselectAll();
    if (auto* r = Row(row)) {
        r->Select(true);
        m_selection.insert(row);
    }
}

bool CCustomListUI::SelectItem(int iIndex, bool bTakeFocus)
{
    if (iIndex == m_iCurSel && bTakeFocus)
        return true;
    if (iIndex < 0 && m_iCurSel < 0)
        return false;
    int previous = m_iCurSel;
    if (m_iCurSel >= 0) {
        if (m_nModifier == -1) {
            if (auto* r = Row(m_iCurSel))
                r->Select(false);
            m_selection.erase(m_iCurSel);
        } else {
            previous = -1;
        }
        m_iCurSel = -1;
    }
    if (iIndex < 0)
        return false;
    auto* r = Row(iIndex);
    if (!r || !r->IsVisible() || !r->IsEnabled())
        return false;
    r->Select(true);
    m_iCurSel = iIndex;
    m_selection.insert(iIndex);
    EnsureVisible(iIndex);
    if (bTakeFocus)
        r->SetFocus();
    if (m_nModifier == -1 && m_pManager)
        m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, iIndex, previous);
    return true;
}

void CCustomListUI::DoEvent(TEventUI& event)
{
    ReadModifiers(event);
    const int row = static_cast<int>(event.lParam);
    switch (event.Type) {
    case UIEVENT_MOUSEMOVE:
        m_bDragging = m_bButtonDown && m_nRangeStart == -1;
        break;
    case UIEVENT_BUTTONDOWN:
        m_bButtonDown = true;
        if (!m_bDragging && m_nModifier == -1 && m_selection.size() <= 1 && Row(row)) {
            m_nAnchor = row;
            m_nRangeStart = m_nRangeEnd = -1;
            UnselectAll();
            SelectItem(row);
        }
        Relayout();
        break;
    case UIEVENT_BUTTONUP:
        m_bButtonDown = false;
        if (!m_bDragging && Row(row)) {
            if (m_nModifier == 1) {
                if (m_nRangeStart != -1) {
                    UnselectAll();
                    m_nRangeStart = m_nRangeEnd = -1;
                }
                m_nAnchor = row;
                if (m_selection.count(row)) {
                    Row(row)->Select(false);
                    m_selection.erase(row);
                } else {
                    Row(row)->Select(true);
                    m_selection.insert(row);
                }
            } else if (m_nModifier == 2) {
                m_nRangeStart = m_nRangeStart != -1 ? m_nRangeStart : (m_nAnchor != -1 ? m_nAnchor : 0);
                m_nRangeEnd = row;
                UnselectAll();
                for (int i = std::min(m_nRangeStart, m_nRangeEnd); i <= std::max(m_nRangeStart, m_nRangeEnd); ++i)
                    if (auto* r = Row(i)) {
                        r->Select(true);
                        m_selection.insert(i);
                    }
            } else if (m_selection.size() >= 2) {
                m_nAnchor = row;
                m_nRangeStart = m_nRangeEnd = -1;
                SelectOnly(row);
                m_iCurSel = row;
                if (m_pManager)
                    m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, row, -1);
            }
        }
        m_bDragging = false;
        Relayout();
        break;
    case UIEVENT_RBUTTONDOWN:
        if (m_nModifier == -1 && Row(row)) {
            if (!m_selection.count(row)) {
                m_nRangeStart = m_nRangeEnd = -1;
                SelectOnly(row);
                m_iCurSel = row;
            }
            event.pSender = Row(row);
            Relayout();
        }
        break;
    case UIEVENT_CONTEXTMENU:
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

bool CCustomListUI::Add(CControlUI* pControl)
{
    return pControl && CListUI::Add(pControl);
}

bool CCustomListUI::AddAt(CControlUI* pControl, int iIndex)
{
    return pControl && CListUI::AddAt(pControl, iIndex);
}

bool CCustomListUI::RemoveAt(int iIndex, bool bDoNotDestroy)
{
    if (!CListUI::RemoveAt(iIndex, bDoNotDestroy))
        return false;
    m_selection.erase(iIndex);
    return true;
}

void CCustomListUI::RemoveAll()
{
    UnselectAll();
    m_iCurSel = -1;
    for (CListContainerElementUIEx* row : m_spareRows)
        delete row;
    m_spareRows.clear();
    // From the end, so no row is renumbered; a detached row is kept whole.
    // It lets go of its record at once (the next list is read before the
    // rows are reused) and of the list and manager, so that renaming it
    // registers nothing until it joins the list again.
    for (int i = GetCount() - 1; i >= 0; --i) {
        auto* row = Row(i);
        if (row && CListUI::RemoveAt(i, true)) {
            m_selection.erase(i);
            row->Contact.reset();
            row->SetManager(nullptr, nullptr, false);
            m_spareRows.push_back(row);
        }
    }
    CListUI::RemoveAll();
    m_iCurSel = -1;
}

void CCustomListUI::AddColumn(LPCTSTR title, LPCTSTR name, int index, int width)
{
    auto* item = new CListHeaderItemUIEx;
    item->SetAttribute(_T("sepimage"), _T("ZennortContacts\\ContactMainWnd\\listhead_sperator.png"));
    item->SetAttribute(_T("sepwidth"), _T("1"));
    item->SetAttribute(_T("pushedimage"), _T("ZennortContacts\\ContactMainWnd\\listhead_down.png"));
    item->SetAttribute(_T("hotimage"), _T("ZennortContacts\\ContactMainWnd\\listhead_hot.png"));
    item->SetAttribute(_T("normalimage"), _T("ZennortContacts\\ContactMainWnd\\listhead_normal.png"));
    item->SetFixedHeight(30);
    item->SetAttribute(_T("align"), _T("center"));
    item->SetFixedWidth(width);
    item->SetMinWidth(50);
    item->SetName(name);
    item->SetText(title);
    if (!m_pHeader->AddAt(item, index))
        delete item;
    m_pHeader->SetVisible(true);
}

void CCustomListUI::ResetHeader()
{
    m_pHeader->RemoveAll();
    m_pHeader->SetVisible(true);
}

CListContainerElementUIEx* CCustomListUI::MakeRow(int index) const
{
    auto* row = new CListContainerElementUIEx;
    row->SetFixedHeight(kRowHeight);
    // Setters rather than attribute texts: parsing them was a fifth of a fill.
    row->SetInset({0, 0, 10, 0});
    row->SetName(NumberedName(L"CustomList_line", index).c_str());
    for (int i = 0; i < m_pHeader->GetCount(); ++i) {
        auto* cell = new GridCellUI;
        cell->SetInset({12, 0, 0, 0});
        cell->SetName(NumberedName(L"ContianerH", i).c_str());
        cell->SetFixedWidth(m_pHeader->GetItemAt(i)->GetFixedWidth());
        row->Add(cell);
    }
    return row;
}

void CCustomListUI::AddCellLabel(CListContainerElementUIEx* row, int index, int column, LPCTSTR text,
                                 LPCTSTR namePrefix)
{
    auto* cell = dynamic_cast<CContainerUI*>(row->GetItemAt(column));
    if (!cell)
        return;
    auto* label = new GridLabelUI;
    label->SetFixedHeight(kRowHeight);
    // Left, centred vertically, an ellipsis where the text is cut.
    label->SetTextStyle((label->GetTextStyle() & ~(DT_CENTER | DT_RIGHT | DT_TOP | DT_BOTTOM)) | DT_LEFT | DT_VCENTER |
                        DT_END_ELLIPSIS);
    label->SetName(NumberedName(namePrefix, index).c_str());
    label->SetText(text);
    cell->Add(label);
    row->MultiSelect = m_bMultiSelect;
}

int CCustomListUI::AddRow(int index)
{
    auto* row = MakeRow(index);
    if (!CListUI::AddAt(row, index)) {
        delete row;
        return -1;
    }
    return index;
}

void CCustomListUI::SetCellText(int row, int column, LPCTSTR text, LPCTSTR namePrefix)
{
    if (auto* r = Row(row))
        AddCellLabel(r, row, column, text, namePrefix);
}

CListContainerElementUIEx* CCustomListUI::ReuseRow(int index, const wchar_t* name, const wchar_t* email)
{
    while (!m_spareRows.empty()) {
        CListContainerElementUIEx* row = m_spareRows.back();
        m_spareRows.pop_back();
        const wchar_t* texts[] = {name, email};
        bool fits = row->GetCount() == m_pHeader->GetCount() && row->GetCount() == 2;
        for (int i = 0; fits && i < 2; ++i) {
            auto* cell = dynamic_cast<CContainerUI*>(row->GetItemAt(i));
            fits = cell && cell->GetCount() == 1 && dynamic_cast<CLabelUI*>(cell->GetItemAt(0));
        }
        if (!fits) {
            delete row;
            continue;
        }
        row->SetName(NumberedName(L"CustomList_line", index).c_str());
        row->Select(false);
        row->Contact.reset();
        row->MultiSelect = m_bMultiSelect;
        if (!row->IsVisible())
            row->SetVisible(true);
        for (int i = 0; i < 2; ++i) {
            auto* cell = static_cast<CContainerUI*>(row->GetItemAt(i));
            cell->SetFixedWidth(m_pHeader->GetItemAt(i)->GetFixedWidth());
            CControlUI* label = cell->GetItemAt(0);
            label->SetName(NumberedName(texts[i], index).c_str());
            label->SetText(texts[i]);
        }
        return row;
    }
    return nullptr;
}

void CCustomListUI::FillContacts(std::vector<ContactData> contacts)
{
    m_nRangeStart = m_nRangeEnd = m_nAnchor = -1;
    // The records are large: the rows share the one list instead of a copy each.
    auto all = std::make_shared<std::vector<ContactData>>(std::move(contacts));
    for (ContactData& c : *all) {
        // Each row is whole before the list takes it: one registration walk a row.
        const int index = GetCount();
        auto* row = ReuseRow(index, c.ShowName, c.Email);
        if (!row) {
            row = MakeRow(index);
            AddCellLabel(row, index, 0, c.ShowName, c.ShowName);
            AddCellLabel(row, index, 1, c.Email, c.Email);
        }
        row->Contact = std::shared_ptr<ContactData>(all, &c);
        if (!CListUI::AddAt(row, index))
            delete row;
    }
}

std::wstring CCustomListUI::CellText(int row, int column) const
{
    auto* r = Row(row);
    auto* cell = r ? dynamic_cast<CContainerUI*>(r->GetItemAt(column)) : nullptr;
    return cell && cell->GetCount() > 0 ? cell->GetItemAt(0)->GetText().GetData() : std::wstring();
}

void CCustomListUI::SortRows(int column, bool ascending)
{
    CListHeaderUI* header = GetHeader();
    CControlUI* item = header ? header->GetItemAt(column) : nullptr;
    if (!item)
        return;
    const RowOrder order = OrderForColumn(item->GetName().GetData(), ascending);
    std::vector<std::pair<std::wstring, ContactData>> rows;
    for (int i = 0; i < GetCount(); ++i)
        if (std::shared_ptr<ContactData> c = GetRowContact(i))
            rows.emplace_back(CellText(i, column).substr(0, 259), *c);
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const auto& a, const auto& b) { return RowBefore(a.first, b.first, order); });
    std::vector<ContactData> sorted;
    sorted.reserve(rows.size());
    for (auto& r : rows)
        sorted.push_back(std::move(r.second));
    RemoveAll();
    FillContacts(std::move(sorted));
}

std::shared_ptr<ContactData> CCustomListUI::GetRowContact(int row) const
{
    auto* r = Row(row);
    return r ? r->Contact : nullptr;
}

void CCustomListUI::SetRowContact(int row, std::shared_ptr<ContactData> contact)
{
    if (auto* r = Row(row))
        r->Contact = std::move(contact);
}

} // namespace ZennortContactDll
