/*
 * Shows a popup list of commands at the cursor and turns a click on a row into a notification to a
 * control of the host window. ShowMenu creates the window and fills it with the rows ItemsOf gives
 * for MenuKind, each carrying its command name as its control name. Notify reads that name back
 * and OnMenuCommand looks up the target, so without HostManager a click does nothing.
 */
#include "contacts/view/MenuWnd.h"

#include "contacts/view/ContactTexts.h"

#include <cwchar>

using namespace DuiLib;

namespace ZennortContactDll {

namespace {

struct MenuItem
{
    const wchar_t* name;
    int text;
};

// An unlisted kind gives no rows, so the menu opens empty. Each name must also stand in the table
// of OnMenuCommand, or its row does nothing when clicked.
std::vector<MenuItem> ItemsOf(int kind)
{
    switch (kind) {
    case 10:
        return {{L"MenuWriteMail", 5110}, {L"MenuReName", 5111}, {L"MenuDelete", 5112}, {L"MenuAddGroup", 5113},
                {L"MenuAddContact", 5114}};
    case 20:
        return {{L"MenuWriteMail", 5110}, {L"MenuDelete", 5112}};
    case 30:
        return {{L"MenuWriteMail", 5110}, {L"MenuUpdateData", 5115}};
    case 50:
        return {{L"MenuWriteMail", 5110}, {L"MenuAddInContact", 5116}};
    default:
        return {};
    }
}

CMenuWnd* g_current = nullptr;

} // namespace

CMenuWnd* CMenuWnd::Current()
{
    return g_current;
}

CControlUI* CMenuWnd::CreateControl(LPCTSTR pstrClass)
{
    if (pstrClass && std::wcscmp(pstrClass, L"MenuList") == 0)
        return new CMenuListUI;
    return nullptr;
}

CListUI* CMenuWnd::MenuList() const
{
    CControlUI* c = const_cast<CPaintManagerUI&>(m_PaintManager).FindControl(L"RightMenu");
    return c ? static_cast<CListUI*>(c->GetInterface(DUI_CTR_LIST)) : nullptr;
}

void CMenuWnd::ShowMenu(LPCTSTR name, int width, int height)
{
    m_strName = name ? name : L"";
    POINT pt{};
    ::GetCursorPos(&pt);
    HWND owner = HostManager ? HostManager->GetPaintWindow() : nullptr;
    if (!Create(owner, m_strName.c_str(), 0x10CF0000, 0x100, pt.x, pt.y, width, height))
        return;
    g_current = this;
    // A menu that would run past the bottom of the work area is moved up to end there: with a
    // bottom of 1040, a cursor at 1000 and a height of 140, 1140 is too low, so y becomes 900.
    RECT work{};
    if (::SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0) && work.bottom < pt.y + height)
        pt.y = work.bottom - height;
    ::MoveWindow(m_hWnd, pt.x, pt.y, width, height, TRUE);
    m_bShown = true;
    CListUI* list = MenuList();
    if (!list)
        return;
    list->SelectItem(-1);
    list->RemoveAll();
    for (const MenuItem& item : ItemsOf(MenuKind))
        AddMenuItem(item.name, L"", Txt(item.text).c_str(), true);
}

void CMenuWnd::AddMenuItem(LPCTSTR name, LPCTSTR, LPCTSTR text, bool enabled)
{
    CListUI* list = MenuList();
    if (!list)
        return;
    auto* item = new CListLabelElementUI;
    item->SetFixedHeight(kItemHeight);
    const std::wstring picture = GetMenuItemImage(name ? name : L"");
    // The gap of 28 lines the text up with a row whose picture is 16 wide: 6 + 16 + 6.
    // MenuAddInContact has no picture and takes this path.
    std::wstring shown = picture.empty() ? L"{x 28}" : L"{x 6}{i " + picture + L" 1 0}{x 6}";
    shown += L"{x 4}";
    shown += text ? text : L"";
    item->SetText(shown.c_str());
    item->SetName(name ? name : L"");
    item->SetAttribute(_T("enabled"), enabled ? _T("true") : _T("false"));
    if (!list->Add(item))
        delete item;
}

std::wstring CMenuWnd::GetMenuItemImage(const std::wstring& name)
{
    static const struct
    {
        const wchar_t* name;
        const wchar_t* picture;
    } pictures[] = {{L"MenuAddContact", L"ZennortContacts/MenuWnd/Menu01.png"},
                    {L"MenuAddGroup", L"ZennortContacts/MenuWnd/Menu02.png"},
                    {L"MenuWriteMail", L"ZennortContacts/MenuWnd/Menu03.png"},
                    {L"MenuDelete", L"ZennortContacts/MenuWnd/Menu04.png"},
                    {L"MenuUpdateData", L"ZennortContacts/MenuWnd/Menu05.png"},
                    {L"MenuReName", L"ZennortContacts/MenuWnd/Menu06.png"}};
    for (const auto& p : pictures)
        if (name == p.name)
            return p.picture;
    return {};
}

void CMenuWnd::OnMenuCommand(const std::wstring& name)
{
    // MenuAddContact and MenuAddInContact go to the same button; only the 11 or 12 in lParam tells
    // them apart.
    static const struct
    {
        const wchar_t* item;
        const wchar_t* type;
        const wchar_t* target;
        LPARAM lParam;
    } commands[] = {{L"MenuWriteMail", L"click", L"WriteBtn", 11},
                    {L"MenuReName", L"UpdateTree", L"ContactGroupTree", 11},
                    {L"MenuDelete", L"click", L"DeleteContactBtn", 11},
                    {L"MenuAddGroup", L"click", L"AddGroupBtn", 11},
                    {L"MenuAddContact", L"click", L"NewContactBtn", 11},
                    {L"MenuAddInContact", L"click", L"NewContactBtn", 12},
                    {L"MenuUpdateData", L"click", L"SynchronousBtn", 11}};
    if (!HostManager)
        return;
    for (const auto& c : commands)
        if (name == c.item) {
            // Sent asynchronously, so the command runs after this click has been handled.
            if (CControlUI* target = HostManager->FindControl(c.target))
                HostManager->SendNotify(target, c.type, 0, c.lParam, true);
            return;
        }
}

LRESULT CMenuWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

void CMenuWnd::OnFinalMessage(HWND hWnd)
{
    // A menu that closes after a newer one has opened must not clear the newer one's entry.
    if (g_current == this)
        g_current = nullptr;
    WindowImplBase::OnFinalMessage(hWnd);
    // Must stay last, since no member may be touched after it; the window has to be created with
    // new.
    delete this;
}

void CMenuWnd::Notify(TNotifyUI& msg)
{
    // Only the first click counts, so a quick second one can't run a command again.
    if (msg.sType == DUI_MSGTYPE_ITEMCLICK && !m_bClicked && msg.pSender) {
        m_bClicked = true;
        OnMenuCommand(msg.pSender->GetName().GetData());
    }
    WindowImplBase::Notify(msg);
}

} // namespace ZennortContactDll
