/*
 * Keeps menus as plain item lists behind HMENU handles and builds a toolkit menu from them each
 * time one is shown. Every live handle is in a registered set, and the entry points check it there
 * before they follow the pointer. A submenu belongs to the menu it was appended to and is
 * destroyed with it. Showing a menu records its top level for tests, copies the whole tree into
 * menu elements and runs the loop until the window is gone.
 */
#include "platform/dui/PopupMenu.h"

#include "platform/dui/UIMenu.h"

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct HMENU__
{
    struct Item
    {
        UINT flags = 0;
        UINT id = 0;
        HMENU sub = nullptr;
        std::wstring text;
    };
    std::vector<Item> items;
    int defaultPos = -1;
};

namespace {

// Guards the set of handles only, not the items inside a menu.
std::mutex g_lock;
std::set<HMENU>& Menus()
{
    static std::set<HMENU> menus;
    return menus;
}

bool Valid(HMENU h)
{
    std::lock_guard<std::mutex> l(g_lock);
    return h && Menus().count(h);
}

// By position only this level is searched; by command the search goes depth first through
// submenus, and separators and submenu entries never match by id. The pointer leads into the items
// vector, so an append to that menu may invalidate it.
HMENU__::Item* FindItem(HMENU h, UINT idOrPos, UINT flags)
{
    if (!Valid(h))
        return nullptr;
    if (flags & MF_BYPOSITION)
        return idOrPos < h->items.size() ? &h->items[idOrPos] : nullptr;
    for (auto& it : h->items) {
        if (!(it.flags & (MF_POPUP | MF_SEPARATOR)) && it.id == idOrPos)
            return &it;
        if (it.sub)
            if (auto* found = FindItem(it.sub, idOrPos, flags))
                return found;
    }
    return nullptr;
}

void Fill(HMENU h, DuiLib::CContainerUI* to)
{
    for (size_t i = 0; i < h->items.size(); ++i) {
        auto& it = h->items[i];
        auto* e = new DuiLib::CMenuElementUI;
        if (it.flags & MF_SEPARATOR)
            e->SetAttribute(L"line", L"true");
        e->SetText(it.text.c_str());
        e->SetCommand(it.id);
        e->SetName((L"cmd" + std::to_wstring(it.id)).c_str());
        e->SetEnabled(!(it.flags & (MF_GRAYED | MF_DISABLED)));
        e->SetChecked(it.flags & MF_CHECKED);
        e->SetDefault(static_cast<int>(i) == h->defaultPos);
        to->Add(e);
        if (it.sub && Valid(it.sub))
            Fill(it.sub, e);
    }
}

std::vector<DuiLib::Offscreen::PopupMenuItem>& LastShown()
{
    static std::vector<DuiLib::Offscreen::PopupMenuItem> items; // user-interface thread only
    return items;
}

void Record(HMENU h)
{
    auto& out = LastShown();
    out.clear();
    for (size_t i = 0; i < h->items.size(); ++i) {
        const auto& it = h->items[i];
        out.push_back({it.id, it.text, (it.flags & MF_SEPARATOR) != 0, static_cast<int>(i) == h->defaultPos,
                       !(it.flags & (MF_GRAYED | MF_DISABLED))});
    }
}

const wchar_t kPopupXml[] =
    L"<Window><Font id=\"0\" name=\"Noto Sans\" size=\"13\" default=\"true\"/><Menu/></Window>";

} // namespace

HMENU CreatePopupMenu()
{
    HMENU h = new HMENU__;
    std::lock_guard<std::mutex> l(g_lock);
    Menus().insert(h);
    return h;
}

HMENU CreateMenu()
{
    return CreatePopupMenu();
}

BOOL AppendMenuW(HMENU hMenu, UINT flags, UINT_PTR idOrSub, LPCWSTR text)
{
    if (!Valid(hMenu))
        return FALSE;
    HMENU__::Item item;
    item.flags = flags;
    if (flags & MF_POPUP) {
        item.sub = reinterpret_cast<HMENU>(idOrSub);
        // A menu inside itself would send FindItem and Fill into endless recursion.
        if (!Valid(item.sub) || item.sub == hMenu)
            return FALSE;
    } else
        item.id = static_cast<UINT>(idOrSub);
    item.text = text && !(flags & MF_SEPARATOR) ? text : L"";
    hMenu->items.push_back(std::move(item));
    return TRUE;
}

UINT EnableMenuItem(HMENU hMenu, UINT idOrPos, UINT flags)
{
    auto* it = FindItem(hMenu, idOrPos, flags);
    if (!it)
        return static_cast<UINT>(-1);
    UINT old = it->flags & (MF_GRAYED | MF_DISABLED);
    // Both bits are cleared before the new ones are set, so flags without either enable the item:
    // after MF_GRAYED, a call with MF_ENABLED returns 1 and leaves both bits clear.
    it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return old;
}

DWORD CheckMenuItem(HMENU hMenu, UINT idOrPos, UINT flags)
{
    auto* it = FindItem(hMenu, idOrPos, flags);
    if (!it)
        return static_cast<DWORD>(-1);
    DWORD old = it->flags & MF_CHECKED;
    it->flags = (it->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
    return old;
}

int GetMenuItemCount(HMENU hMenu)
{
    return Valid(hMenu) ? static_cast<int>(hMenu->items.size()) : -1;
}

BOOL SetMenuDefaultItem(HMENU hMenu, UINT item, UINT byPos)
{
    if (!Valid(hMenu))
        return FALSE;
    if (item == static_cast<UINT>(-1)) {
        hMenu->defaultPos = -1;
        return TRUE;
    }
    for (size_t i = 0; i < hMenu->items.size(); ++i) {
        const auto& it = hMenu->items[i];
        // By command only this level is searched, unlike FindItem, because defaultPos is an index
        // into this menu's own items.
        bool match = byPos ? i == item : !(it.flags & (MF_POPUP | MF_SEPARATOR)) && it.id == item;
        if (match && !(it.flags & MF_SEPARATOR)) {
            hMenu->defaultPos = static_cast<int>(i);
            return TRUE;
        }
    }
    return FALSE;
}

BOOL DestroyMenu(HMENU hMenu)
{
    if (!Valid(hMenu))
        return FALSE;
    {
        // The lock is dropped before the submenus are destroyed, since each nested call takes it
        // again and std::mutex cannot be locked twice by one thread. With the handle already
        // erased, Valid refuses it from here on.
        std::lock_guard<std::mutex> l(g_lock);
        Menus().erase(hMenu);
    }
    for (auto& it : hMenu->items)
        if (it.sub)
            DestroyMenu(it.sub);
    delete hMenu;
    return TRUE;
}

BOOL TrackPopupMenu(HMENU hMenu, UINT flags, int x, int y, int, HWND hWnd, const RECT*)
{
    using namespace DuiLib;
    if (!Valid(hMenu))
        return FALSE;
    UINT cmd = 0;
    DWORD align = ((flags & TPM_RIGHTALIGN) ? eMenuAlignment_Right : eMenuAlignment_Left) |
                  ((flags & TPM_BOTTOMALIGN) ? eMenuAlignment_Bottom : eMenuAlignment_Top);
    auto* menu = new CMenuWnd(hWnd);
    // This points at a local variable, so the function must not return before the menu window is
    // gone.
    menu->m_pReturnCmd = &cmd;
    if (!menu->Init(nullptr, kPopupXml, {x, y}, nullptr, nullptr, align))
        return FALSE;
    HWND h = menu->GetHWND();
    Record(hMenu);
    Fill(hMenu, menu->GetMenuUI());
    // Init ran on an empty menu element, so the size has to be worked out again now that the items
    // are in.
    menu->ResizeMenu();
    DuiRunLoopUntil([h] { return !IsWindow(h); });
    if (flags & TPM_RETURNCMD)
        return static_cast<BOOL>(cmd);
    if (cmd && !(flags & TPM_NONOTIFY) && hWnd)
        PostMessage(hWnd, WM_COMMAND, cmd, 0);
    return TRUE;
}

namespace DuiLib::Offscreen {

std::vector<PopupMenuItem> LastPopupMenu()
{
    return LastShown();
}

} // namespace DuiLib::Offscreen
