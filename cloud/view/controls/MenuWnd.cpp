/*
 * Runs a pop-up menu from creation to its own deletion. Init must come first, since AddItem and
 * ClearItems look the list up in the created window. Notify turns the first selection into a
 * message to the owner's window, and a left release or a lost focus makes End post WM_CLOSE. Once
 * the window is gone OnFinalMessage deletes the object, so it has to be made with new.
 */
#include "cloud/view/controls/MenuWnd.h"

#include <cwchar>

bool g_bMenuAlive = false;
std::wstring g_strNewFileTemplate;

CMenuWnd::CMenuWnd(const wchar_t* skinFile, MenuLook look) : m_strSkinFile(skinFile ? skinFile : L""), m_look(look)
{
    g_bMenuAlive = true;
}

CMenuWnd::~CMenuWnd()
{
    g_bMenuAlive = false;
}

void CMenuWnd::Init(DuiLib::CControlUI* owner, LPCTSTR listName, int width, int height, int x, int y)
{
    m_pOwner = owner;
    m_strListName = listName ? listName : L"";
    HWND parent = owner && owner->GetManager() ? owner->GetManager()->GetPaintWindow() : nullptr;
    Create(parent, m_strListName.c_str(), WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_WINDOWEDGE);
    if (!m_hWnd)
        return;
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The first move brings the window to the point so that the nearest monitor can be asked for;
    // the second sets the size. With y 1000, height 200 and a work area ending at 1040, top
    // becomes 840.
    int top = y;
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (::GetMonitorInfo(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &mi) &&
        top + height > mi.rcWork.bottom)
        top = mi.rcWork.bottom - height;
    ::SetWindowPos(m_hWnd, nullptr, x, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

DuiLib::CListUI* CMenuWnd::List()
{
    DuiLib::CControlUI* c = m_PaintManager.FindControl(m_strListName.c_str());
    return c ? static_cast<DuiLib::CListUI*>(c->GetInterface(DUI_CTR_LIST)) : nullptr;
}

void CMenuWnd::ClearItems()
{
    if (DuiLib::CListUI* list = List())
        list->RemoveAll();
}

void CMenuWnd::AddItem(LPCTSTR name, LPCTSTR icon, LPCTSTR text, bool enabled)
{
    DuiLib::CListUI* list = List();
    if (!list)
        return;
    auto* item = new DuiLib::CListLabelElementUI;
    item->SetFixedHeight(22);
    // Text lines up with or without a 16-pixel icon: 6 + 16 + 6 + 4 = 32 and 28 + 4 = 32.
    const std::wstring t = text ? text : L"";
    if (icon && *icon)
        item->SetText((std::wstring(L"{x 6}{i ") + icon + L" 1 0}{x 6}{x 4}" + t).c_str());
    else
        item->SetText((L"{x 28}{x 4}" + t).c_str());
    item->SetName(name ? name : L"");
    item->SetAttribute(_T("enabled"), enabled ? _T("true") : _T("false"));
    // The list owns an item it accepts; a refused one is still ours to delete.
    if (!list->Add(item))
        delete item;
}

void CMenuWnd::End()
{
    if (m_bEnding || !::IsWindow(m_hWnd))
        return;
    // Set before the post, so WM_CLOSE is posted once and Notify takes no later choice.
    m_bEnding = true;
    ::PostMessage(m_hWnd, WM_CLOSE, 0, 0);
}

LRESULT CMenuWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_KILLFOCUS:
        End();
        break;
    case WM_LBUTTONUP:
        End();
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
        return 0;
    default:
        break;
    }
    return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

void CMenuWnd::OnFinalMessage(HWND hWnd)
{
    WindowImplBase::OnFinalMessage(hWnd);
    delete this;
}

void CMenuWnd::Notify(DuiLib::TNotifyUI& msg)
{
    if (msg.sType == DUI_MSGTYPE_ITEMSELECT && !m_bSelectedOnce && !m_bEnding) {
        m_bSelectedOnce = true;
        if (m_pOwner) {
            auto* list = msg.pSender ? static_cast<DuiLib::IListUI*>(msg.pSender->GetInterface(_T("IList"))) : nullptr;
            const int index = list ? list->GetCurSel() : -1;
            if (index < 0)
                return;
            DuiLib::CControlUI* item = list->GetList()->GetItemAt(index);
            std::wstring name = item ? std::wstring(item->GetName()) : std::wstring();
            // A name with a dot, such as a.docx, is kept whole in the template string and a fixed
            // command name is posted instead; other names are cut to 259 characters plus the
            // terminator.
            if (name.find(L'.') != std::wstring::npos) {
                (m_look.newFileTemplate ? *m_look.newFileTemplate : g_strNewFileTemplate) = name;
                name = m_look.newFileName;
            } else if (name.size() > kNameChars - 1) {
                name.resize(kNameChars - 1);
            }
            // Each post carries its own copy: a later menu cannot overwrite it.
            auto* copy = new wchar_t[name.size() + 1];
            std::wmemcpy(copy, name.c_str(), name.size() + 1);
            HWND target = m_pOwner->GetManager() ? m_pOwner->GetManager()->GetPaintWindow() : nullptr;
            // Ownership passes to the receiver only with a successful post; otherwise the copy is
            // freed here.
            if (!target || !::PostMessage(target, m_look.message, reinterpret_cast<WPARAM>(copy), 0))
                delete[] copy;
        }
    }
    WindowImplBase::Notify(msg);
}
