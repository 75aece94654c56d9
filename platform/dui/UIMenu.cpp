/*
 * Shows pop-up menus as windows of their own, one for each open level, linked through parent and
 * submenu pointers. Elements pass pointer events to their window, found by its handle in a shared
 * map, and the window opens a submenu or makes the choice. A submenu copies its items from the
 * owner element and takes the check states, main manager and return slot from the owner's window.
 * A choice is written to the return slot or posted to the main window, then the root closes and
 * the levels below follow. Each window deletes itself, so it has to be created with new.
 */
#include "platform/dui/UIMenu.h"

#include <algorithm>
#include <cstring>

namespace DuiLib {

namespace {

const int kItemHeight = 30;
const int kLineHeight = 9;
const int kMinWidth = 140;
// The text leaves these two columns free for the check mark and the submenu arrow; measuring and
// painting must use the same values or long texts get cut.
const int kTextLeft = 28;
const int kTextRight = 28;

// A font id of the menu's own: the default font made bold, for the default item.
const int kBoldFont = 0x7FFF;

// Gives the font id for an item's text, -1 standing for the default font. Measuring and painting
// both ask here, so a bold default item is measured in the font it is drawn with.
int ItemFont(CPaintManagerUI* pm, bool isDefault)
{
    if (!isDefault || !pm)
        return -1;
    // Getting the default font back means the id is not registered yet, so the bold variant is
    // added on first use and reused afterwards.
    if (pm->GetFontInfo(kBoldFont) == pm->GetDefaultFontInfo()) {
        const TFontInfo* f = pm->GetDefaultFontInfo();
        pm->AddFont(kBoldFont, f->sFontName.c_str(), f->iSize, true, f->bUnderline, f->bItalic);
    }
    return kBoldFont;
}

// The layout of a submenu: its items are copied in from the owner element.
const wchar_t kSubMenuXml[] = L"<Window><Menu/></Window>";

// Recreates the items in another container, going down through all nested levels, so the new
// submenu window never shares elements with the owner's tree. Since the nested lists come from
// SubItems, items not shown in the menu are left out. A property added to the element must be
// added here too, or submenus lose it.
void CopyItems(const std::vector<CMenuElementUI*>& from, CContainerUI* to)
{
    for (CMenuElementUI* src : from) {
        auto* e = new CMenuElementUI;
        e->SetName(src->GetName());
        e->SetText(src->GetText());
        e->SetEnabled(src->IsEnabled());
        e->SetChecked(src->GetChecked());
        e->SetCheckItem(src->IsCheckItem());
        e->SetCommand(src->GetCommand());
        e->SetDefault(src->IsDefault());
        if (src->IsSeparator())
            e->SetAttribute(L"line", L"true");
        to->Add(e);
        CopyItems(src->SubItems(), e);
    }
}

// Open menu windows by handle: InitWindow enters them and OnFinalMessage takes them out.
std::map<HWND, CMenuWnd*>& MenuWindows()
{
    static std::map<HWND, CMenuWnd*> windows; // user-interface thread only
    return windows;
}

// Gives null for a null manager, for a window that is no menu, and for a menu that InitWindow has
// not yet entered, so callers handling events must check the result.
CMenuWnd* MenuOf(CPaintManagerUI* pm)
{
    if (!pm)
        return nullptr;
    auto it = MenuWindows().find(pm->GetPaintWindow());
    return it == MenuWindows().end() ? nullptr : it->second;
}

} // namespace

LPCTSTR CMenuUI::GetClass() const
{
    return L"MenuUI";
}

LPVOID CMenuUI::GetInterface(LPCTSTR pstrName)
{
    if (wcscmp(pstrName, L"Menu") == 0)
        return this;
    return CVerticalLayoutUI::GetInterface(pstrName);
}

// Takes the widest visible item and the sum of the heights, then adds the inset. Three plain items
// and one line with inset 1,4,1,4 give 3 * 30 + 9 + 8 = 107 in height, and at least 140 + 2 = 142
// in width.
SIZE CMenuUI::EstimateSize(SIZE szAvailable)
{
    SIZE sz{kMinWidth, 0};
    for (int i = 0; i < GetCount(); ++i) {
        CControlUI* c = GetItemAt(i);
        if (!c->IsVisible())
            continue;
        SIZE s = c->EstimateSize(szAvailable);
        sz.cx = std::max(sz.cx, s.cx);
        sz.cy += s.cy;
    }
    RECT inset = GetInset();
    sz.cx += inset.left + inset.right;
    sz.cy += inset.top + inset.bottom;
    return sz;
}

CMenuElementUI::CMenuElementUI()
{
    m_bMouseChildEnabled = false;
}

LPCTSTR CMenuElementUI::GetClass() const
{
    return L"MenuElementUI";
}

LPVOID CMenuElementUI::GetInterface(LPCTSTR pstrName)
{
    if (wcscmp(pstrName, L"MenuElement") == 0)
        return this;
    return CContainerUI::GetInterface(pstrName);
}

// Builds a new list on each call from the direct children that are menu elements and are shown.
// The pointers still belong to this element's tree, and an empty list means the item opens no
// submenu.
std::vector<CMenuElementUI*> CMenuElementUI::SubItems() const
{
    std::vector<CMenuElementUI*> items;
    for (int i = 0; i < GetCount(); ++i)
        if (auto* e = static_cast<CMenuElementUI*>(GetItemAt(i)->GetInterface(L"MenuElement")))
            if (e->IsShownInMenu())
                items.push_back(e);
    return items;
}

void CMenuElementUI::SetPos(RECT rc, bool bNeedInvalidate)
{
    // The element's own items belong to its submenu and take no room here.
    CControlUI::SetPos(rc, bNeedInvalidate);
}

// A fixed size is used as it stands when both sides are set; a fixed height alone replaces the
// usual 30 or 9. Otherwise the text decides the width: 100 pixels of text need 100 + 28 + 28 =
// 156, while 50 would need 106 and stay at the minimum of 140.
SIZE CMenuElementUI::EstimateSize(SIZE szAvailable)
{
    if (m_cxyFixed.cy > 0 && m_cxyFixed.cx > 0)
        return m_cxyFixed;
    int cy = m_cxyFixed.cy > 0 ? m_cxyFixed.cy : (m_bLine ? kLineHeight : kItemHeight);
    int cx = kMinWidth;
    if (!m_bLine && m_pManager && !m_sText.empty()) {
        RECT rc{0, 0, szAvailable.cx > 0 ? szAvailable.cx : 9999, cy};
        // DT_CALCRECT only measures: it draws nothing and puts the needed width into rc.
        CRenderEngine::DrawText(m_pManager->GetPaintDC(), m_pManager, rc, m_sText.c_str(), 0,
                                ItemFont(m_pManager, m_bDefault), DT_CALCRECT | DT_SINGLELINE);
        cx = std::max(cx, static_cast<int>(rc.right - rc.left) + kTextLeft + kTextRight);
    }
    return {cx, cy};
}

void CMenuElementUI::DoPaint(HDC hDC, const RECT& rcPaint)
{
    RECT tmp;
    if (!IntersectRect(&tmp, &rcPaint, &m_rcItem))
        return;
    if (m_bLine) {
        int y = (m_rcItem.top + m_rcItem.bottom) / 2;
        RECT line{m_rcItem.left + 8, y, m_rcItem.right - 8, y};
        CRenderEngine::DrawLine(hDC, line, 1, 0xFFE3E6EA);
        return;
    }
    // A disabled item gets no hover colour and falls through to its normal background. A hover
    // colour of 0 counts as not set and selects the built-in one.
    if (m_bHot && IsEnabled())
        CRenderEngine::DrawColor(hDC, m_rcItem, m_dwBackColor2 ? m_dwBackColor2 : 0xFFE8F0FE);
    else if (m_dwBackColor)
        CRenderEngine::DrawColor(hDC, m_rcItem, m_dwBackColor);
    DWORD color = IsEnabled() ? m_pManager->GetDefaultFontColor() : m_pManager->GetDefaultDisabledColor();
    if (m_bChecked) {
        RECT mark{m_rcItem.left + 8, m_rcItem.top, m_rcItem.left + kTextLeft, m_rcItem.bottom};
        CRenderEngine::DrawText(hDC, m_pManager, mark, L"✓", color, -1, DT_SINGLELINE | DT_VCENTER);
    }
    RECT text{m_rcItem.left + kTextLeft, m_rcItem.top, m_rcItem.right - kTextRight, m_rcItem.bottom};
    CRenderEngine::DrawText(hDC, m_pManager, text, m_sText.c_str(), color, ItemFont(m_pManager, m_bDefault),
                            DT_SINGLELINE | DT_VCENTER);
    if (!SubItems().empty()) {
        RECT arrow{m_rcItem.right - kTextRight + 8, m_rcItem.top, m_rcItem.right, m_rcItem.bottom};
        CRenderEngine::DrawText(hDC, m_pManager, arrow, L"›", color, -1, DT_SINGLELINE | DT_VCENTER);
    }
}

// A search by point stops at this element, because its nested items have no place in this window.
// Other searches, such as by name, still reach them.
CControlUI* CMenuElementUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags)
{
    if (uFlags & UIFIND_HITTEST)
        return CControlUI::FindControl(Proc, pData, uFlags);
    return CContainerUI::FindControl(Proc, pData, uFlags);
}

void CMenuElementUI::SetDefault(bool b)
{
    m_bDefault = b;
    Invalidate();
}

void CMenuElementUI::SetChecked(bool bChecked)
{
    m_bChecked = bChecked;
    Invalidate();
}

// For the flags exactly "true" switches on and any other value switches off.
void CMenuElementUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    if (wcscmp(pstrName, L"checked") == 0)
        m_bChecked = wcscmp(pstrValue, L"true") == 0;
    else if (wcscmp(pstrName, L"checkitem") == 0)
        m_bCheckItem = wcscmp(pstrValue, L"true") == 0;
    else if (wcscmp(pstrName, L"line") == 0)
        m_bLine = wcscmp(pstrValue, L"true") == 0;
    else if (wcscmp(pstrName, L"default") == 0)
        m_bDefault = wcscmp(pstrValue, L"true") == 0;
    else if (wcscmp(pstrName, L"hotbkcolor") == 0)
        m_dwBackColor2 = DuiParseColor(pstrValue);
    else
        CContainerUI::SetAttribute(pstrName, pstrValue);
}

// The choice is made on release, and only if the pointer is still inside the item, so dragging off
// before letting go cancels it.
void CMenuElementUI::DoEvent(TEventUI& event)
{
    CMenuWnd* wnd = MenuOf(m_pManager);
    switch (event.Type) {
    case UIEVENT_MOUSEENTER:
        m_bHot = true;
        Invalidate();
        // Disabled items report too: OpenSubMenu then closes a sibling's open submenu without
        // opening another.
        if (wnd && !m_bLine)
            wnd->OnItemHot(this);
        return;
    case UIEVENT_MOUSELEAVE:
        m_bHot = false;
        Invalidate();
        return;
    case UIEVENT_BUTTONUP:
        // The click can close the whole menu, so nothing of this element is used after it.
        if (wnd && IsEnabled() && !m_bLine && PtInRect(&m_rcItem, event.ptMouse))
            wnd->OnItemClick(this);
        return;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
        return;
    default:
        CContainerUI::DoEvent(event);
    }
}

CMenuWnd::CMenuWnd(HWND hParent) : m_hParent(hParent) {}

// An owner element makes this a submenu: xml and point are then unused, and the window is shown
// without taking the focus, which stays with the upper level. After a false result the object is
// already deleted and must not be touched.
bool CMenuWnd::Init(CMenuElementUI* pOwner, STRINGorID xml, POINT point, CPaintManagerUI* pMainPaintManager,
                    MenuCheckInfo* pMenuCheckInfo, DWORD dwAlignment)
{
    // These fields are filled before Create because InitWindow and ResizeMenu read them.
    m_pOwner = pOwner;
    m_sXml = pOwner ? kSubMenuXml : (xml.m_lpstr ? xml.m_lpstr : L"");
    m_ptBase = point;
    m_pMainManager = pMainPaintManager;
    m_pCheck = pMenuCheckInfo;
    m_dwAlignment = dwAlignment;
    DWORD exStyle = WS_EX_DUIMENU | WS_EX_TOOLWINDOW | WS_EX_TOPMOST | (pOwner ? WS_EX_NOACTIVATE : 0);
    if (!Create(m_hParent, L"menu", WS_POPUP, exStyle, point.x, point.y, kMinWidth, kItemHeight)) {
        delete this; // the layout could not be read: nothing to show
        return false;
    }
    ::ShowWindow(m_hWnd, pOwner ? SW_SHOWNOACTIVATE : SW_SHOW);
    if (!pOwner)
        ::SetFocus(m_hWnd);
    return true;
}

CControlUI* CMenuWnd::CreateControl(LPCTSTR pstrClass)
{
    if (wcscmp(pstrClass, L"Menu") == 0)
        return new CMenuUI;
    if (wcscmp(pstrClass, L"MenuElement") == 0)
        return new CMenuElementUI;
    return nullptr;
}

void CMenuWnd::InitWindow()
{
    MenuWindows()[m_hWnd] = this;
    CControlUI* root = m_PaintManager.GetRoot();
    // The menu may be the root itself or a direct child of it; deeper ones are not searched.
    m_pMenu = root ? static_cast<CMenuUI*>(root->GetInterface(L"Menu")) : nullptr;
    if (!m_pMenu && root)
        if (auto* c = static_cast<CContainerUI*>(root->GetInterface(L"IContainer")))
            for (int i = 0; i < c->GetCount() && !m_pMenu; ++i)
                m_pMenu = static_cast<CMenuUI*>(c->GetItemAt(i)->GetInterface(L"Menu"));
    // Colour, border and inset are defaults for layouts that leave them at 0.
    if (m_pMenu && m_pMenu->GetBkColor() == 0)
        m_pMenu->SetBkColor(0xFFFFFFFF);
    if (m_pMenu && m_pMenu->GetBorderSize() == 0) {
        m_pMenu->SetBorderSize(1);
        m_pMenu->SetBorderColor(0xFFD0D4DA);
        m_pMenu->SetInset({1, 4, 1, 4});
    }
    // The owner sits in an open menu, so its window is in the map. The values taken over here
    // replace those given to Init, and the return slot reaches submenus only this way.
    if (m_pOwner && m_pMenu) {
        CopyItems(m_pOwner->SubItems(), m_pMenu);
        CMenuWnd* ownerWnd = MenuOf(m_pOwner->GetManager());
        m_pParentMenu = ownerWnd;
        m_pMainManager = ownerWnd->m_pMainManager;
        m_pCheck = ownerWnd->m_pCheck;
        m_pReturnCmd = ownerWnd->m_pReturnCmd;
    }
    if (m_pMenu && m_pCheck)
        for (int i = 0; i < m_pMenu->GetCount(); ++i)
            if (auto* e = static_cast<CMenuElementUI*>(m_pMenu->GetItemAt(i)->GetInterface(L"MenuElement"))) {
                // A remembered state wins over the layout's; names not in the map keep theirs.
                // Deeper levels get their states when their own window opens.
                auto it = m_pCheck->find(e->GetName());
                if (it != m_pCheck->end())
                    e->SetChecked(it->second);
            }
    // Must come last, since the size depends on the copied items.
    ResizeMenu();
}

void CMenuWnd::ResizeMenu()
{
    if (!m_pMenu)
        return;
    // The size is asked for with practically unlimited room, so the items alone decide it.
    SIZE sz = m_pMenu->EstimateSize({9999, 9999});
    RECT work{};
    SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
    POINT pt = m_ptBase;
    if (m_pOwner) {
        RECT rc = m_pOwner->GetPos();
        POINT tl{rc.right, rc.top};
        ClientToScreen(m_pOwner->GetManager()->GetPaintWindow(), &tl);
        pt = tl;
        // With the work area ending at 1920, an owner item ending at 1850 and a width of 150, 2000
        // is too far; a parent starting at 1700 puts the submenu at 1550.
        if (pt.x + sz.cx > work.right) { // no room on the right: open to the left of the parent
            RECT parent{};
            GetWindowRect(m_pOwner->GetManager()->GetPaintWindow(), &parent);
            pt.x = parent.left - sz.cx;
        }
    } else {
        if (m_dwAlignment & eMenuAlignment_Right)
            pt.x -= sz.cx;
        if (m_dwAlignment & eMenuAlignment_Bottom)
            pt.y -= sz.cy;
        if (pt.x + sz.cx > work.right)
            pt.x = std::max<LONG>(work.left, pt.x - sz.cx);
    }
    // Moves the menu up just enough to fit: with a bottom of 1040 and a height of 107, a start at
    // 1000 becomes 933. If it is taller than the work area, its top edge stays visible.
    if (pt.y + sz.cy > work.bottom)
        pt.y = std::max<LONG>(work.top, work.bottom - sz.cy);
    pt.x = std::max<LONG>(pt.x, work.left);
    ::SetWindowPos(m_hWnd, nullptr, pt.x, pt.y, sz.cx, sz.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

CMenuWnd* CMenuWnd::Root()
{
    CMenuWnd* w = this;
    while (w->m_pParentMenu)
        w = w->m_pParentMenu;
    return w;
}

// Closing the root is enough, because each window closes its submenu in OnFinalMessage.
void CMenuWnd::CloseAll()
{
    Root()->Close(IDCANCEL);
}

// Keeps at most one submenu open for this level. A null item, a disabled one or one without items
// just closes the current submenu.
void CMenuWnd::OpenSubMenu(CMenuElementUI* item)
{
    if (m_pSubMenu) {
        // Hovering or clicking the owner again must not rebuild the submenu that is already open.
        if (m_pSubMenu->m_pOwner == item)
            return;
        m_pSubMenu->Close(IDCANCEL);
        m_pSubMenu = nullptr;
    }
    if (!item || item->SubItems().empty() || !item->IsEnabled())
        return;
    auto* sub = new CMenuWnd(m_hWnd);
    m_pSubMenu = sub;
    sub->Init(item, STRINGorID(static_cast<LPCTSTR>(nullptr)), {0, 0}, m_pMainManager, m_pCheck,
              m_dwAlignment);
}

void CMenuWnd::OnItemHot(CMenuElementUI* item)
{
    OpenSubMenu(item);
}

void CMenuWnd::OnItemClick(CMenuElementUI* item)
{
    if (!item->SubItems().empty()) {
        OpenSubMenu(item);
        return;
    }
    bool checked = item->GetChecked();
    if (item->IsCheckItem()) {
        // Only check items flip; others report the state they have. The map is updated before the
        // choice is reported, so the receiver finds the new state there.
        checked = !checked;
        if (m_pCheck)
            (*m_pCheck)[item->GetName()] = checked;
    }
    if (m_pReturnCmd)
        *m_pReturnCmd = item->GetCommand();
    else {
        HWND target = m_pMainManager ? m_pMainManager->GetPaintWindow() : m_hParent;
        std::wstring name = item->GetName();
        // The message outlives this menu, so it carries its own heap copy of the name, terminator
        // included. Once posted it belongs to the receiver, who takes it with TakeItemName; if
        // there is no target or posting fails, it is freed here.
        auto* copy = new wchar_t[name.size() + 1];
        std::copy(name.c_str(), name.c_str() + name.size() + 1, copy);
        if (!target || !::PostMessage(target, WM_MENUCLICK, reinterpret_cast<WPARAM>(copy), checked ? 1 : 0))
            delete[] copy;
        else
            Root()->m_hKeysAfterChoice = target;
    }
    Root()->m_bChosen = true;
    CloseAll();
}

// Takes over and frees the name carried by WM_MENUCLICK, so it may be called only once per
// message. A null parameter gives an empty name.
CDuiString CMenuWnd::TakeItemName(WPARAM wParam)
{
    auto* text = reinterpret_cast<wchar_t*>(wParam);
    if (!text)
        return CDuiString();
    CDuiString name(text);
    delete[] text;
    return name;
}

// Returns 1 when the key was used, 0 for any key but Escape.
LRESULT CMenuWnd::ResponseDefaultKeyEvent(WPARAM wParam)
{
    if (wParam == VK_ESCAPE) {
        // One level at a time, as the user expects. Submenus take no focus,
        // so the key usually reaches an upper level: the deepest one goes.
        CMenuWnd* deepest = this;
        while (deepest->m_pSubMenu)
            deepest = deepest->m_pSubMenu;
        if (deepest != this) {
            // The parent forgets the submenu before it closes, so no later walk down the chain
            // meets a window that is going away.
            deepest->m_pParentMenu->m_pSubMenu = nullptr;
            deepest->Close(IDCANCEL);
        } else if (m_pParentMenu) {
            m_pParentMenu->m_pSubMenu = nullptr;
            // The handle is fetched first, since this object may be gone once Close has run.
            HWND parent = m_pParentMenu->GetHWND();
            Close(IDCANCEL);
            ::SetFocus(parent);
        } else
            Close(IDCANCEL);
        return 1;
    }
    return 0;
}

LRESULT CMenuWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // Keys typed after the choice, before this window is gone, are meant
    // for what the choice opens (a new folder's name): they follow the
    // choice to its window, behind it.
    if (m_hKeysAfterChoice && (uMsg == WM_KEYDOWN || uMsg == WM_KEYUP || uMsg == WM_CHAR)) {
        // If the target window is gone the key is dropped; either way this menu no longer acts on
        // it.
        if (::IsWindow(m_hKeysAfterChoice))
            ::PostMessage(m_hKeysAfterChoice, uMsg, wParam, lParam);
        return 0;
    }
    return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

LRESULT CMenuWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    bHandled = FALSE;
    if (uMsg == WM_CANCELMODE) {
        // A press outside the menus, or another program took the input.
        CloseAll();
        bHandled = TRUE;
        return 0;
    }
    // Only the root watches the focus, as submenus are shown without it.
    if (uMsg == WM_KILLFOCUS && !m_pParentMenu) {
        // Focus went outside every menu of this chain: it closes.
        HWND to = reinterpret_cast<HWND>(wParam);
        // wParam of WM_KILLFOCUS names the window receiving the focus. If that is one of the
        // submenus the chain stays open; otherwise the close is posted, so the window is not
        // destroyed in the middle of the focus change.
        for (CMenuWnd* w = m_pSubMenu; w; w = w->m_pSubMenu)
            if (w->GetHWND() == to)
                return 0;
        ::PostMessage(m_hWnd, WM_CLOSE, 0, 0);
    }
    return 0;
}

void CMenuWnd::OnFinalMessage(HWND hWnd)
{
    MenuWindows().erase(hWnd);
    if (m_pSubMenu) {
        // Cut the link upwards first, or the submenu's own final message could reach into this
        // object after its deletion.
        m_pSubMenu->m_pParentMenu = nullptr;
        m_pSubMenu->Close(IDCANCEL);
        m_pSubMenu = nullptr;
    }
    // The parent may already have opened another submenu, so its pointer is cleared only if it
    // still means this window.
    if (m_pParentMenu && m_pParentMenu->m_pSubMenu == this)
        m_pParentMenu->m_pSubMenu = nullptr;
    WindowImplBase::OnFinalMessage(hWnd);
    delete this;
}

} // namespace DuiLib
