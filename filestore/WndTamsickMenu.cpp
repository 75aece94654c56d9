// The list's context menu and the "New" drop-down: which items a location and
// a selection offer, and the chosen item's name coming back as a command.
#include "filestore/WndTamsick.h"

#include "filestore/TamsickTexts.h"
#include "filestore/TmFiles.h"
#include "filestore/TmList.h"

#include "cloud/view/controls/MenuWnd.h"
#include "platform/dui/Clipboard.h"

using namespace DuiLib;

namespace {

// Builds the popup menus from command names and numbered texts. ShowContextMenu picks the items by
// location and by whether the click hit the selection, while ShowNewFileMenu lists the file types
// that can be created. Both fill lastMenu, whose names, texts and enabled flags run in parallel,
// one entry per item. OpenMenu reads its items from there, so lastMenu must be complete before the
// call.
constexpr wchar_t kMenuLayout[] = L"menu/menu_tamsick.xml";

// The name identifies the command; the number is looked up with TmText only when the menu is
// built.
struct MenuItem
{
    const wchar_t* name;
    int text;
};

bool ClipboardHasFiles()
{
    std::vector<std::wstring> files;
    return DuiGetClipboardFiles(files) && !files.empty();
}

} // namespace

// icons may be shorter than the list of names or empty; items beyond its end get no icon.
void CWndTamsick::OpenMenu(CControlUI* owner, POINT clientPoint, int width,
                           const std::vector<std::wstring>& icons)
{
    // The menu is placed in screen coordinates. Without a host window the point is used as it
    // came.
    POINT screen = clientPoint;
    if (hostWindow)
        ::ClientToScreen(hostWindow, &screen);
    auto* menu = new ::CMenuWnd(kMenuLayout, MenuLook::FileBox(&newFileExtension));
    menu->Init(owner, L"TamsickMenu", width, lastMenu.height, screen.x, screen.y);
    menu->ClearItems();
    // Texts are escaped so that a character such as "<" in a type name is shown and not read as
    // markup.
    for (size_t i = 0; i < lastMenu.names.size(); ++i)
        menu->AddItem(lastMenu.names[i].c_str(), i < icons.size() ? icons[i].c_str() : L"",
                      CRenderEngine::EscapeHtmlText(lastMenu.texts[i].c_str()).GetData(),
                      lastMenu.enabled[i]);
    menu->ShowWindow(true, true);
}

void CWndTamsick::ShowContextMenu(TNotifyUI& msg)
{
    if (viewKind == kLabelManagement || !m_pList)
        return;
    const POINT pt = msg.ptMouse;
    const bool onSelection = m_pList->IsPointOnSelection(pt.x, pt.y);
    const size_t selected = m_pList->GetSelectedIndices().size();
    // A click beside the selection makes both flags false, so it gets the menu of the empty area
    // even while rows are selected.
    const bool one = onSelection && selected == 1, several = onSelection && selected > 1;
    std::vector<MenuItem> items;
    switch (viewKind) {
    case kAttachmentCenter:
    case kAttachmentSearch:
        if (one)
            items = {{L"MenuOpen", 3120},
                     {L"MenuOpenMail", 3122},
                     {L"MenuSaveAttach", 3121},
                     {L"MenuWriteMail", 3123}};
        else if (several)
            items = {{L"MenuSaveAttach", 3121}, {L"MenuWriteMail", 3123}};
        else
            items = {{L"MenuRefresh", 3149}};
        break;
    case kPersonalFolder:
    case kDesktop:
    case kDrive:
        if (one)
            items = {{L"MenuOpen", 3112},     {L"MenuWriteMail", 3123}, {L"MenuCut", 3150},
                     {L"MenuCopy", 3151},     {L"MenuDelete", 3152},    {L"MenuRename", 3153},
                     {L"MenuAttribute", 3117}};
        else if (several)
            items = {
                {L"MenuWriteMail", 3123}, {L"MenuCut", 3150}, {L"MenuCopy", 3151}, {L"MenuDelete", 3152}};
        else
            items = {{L"MenuRefresh", 3149}, {L"MenuPaste", 3154}};
        break;
    case kRecycleBin:
        if (onSelection && selected > 0)
            items = {{L"MenuRestoreFile", 3124}, {L"MenuCompleteDelete", 3119}, {L"MenuEmptyRecycle", 3125}};
        else
            items = {{L"MenuEmptyRecycle", 3125}};
        break;
    // A click on the selection adds no items here, and an empty list opens no menu. The same goes
    // for several selected search results.
    case kComputer:
        if (!onSelection)
            items = {{L"MenuRefresh", 3149}};
        break;
    case kSearchResults:
        if (one)
            items = {{L"MenuOpen", 3112}, {L"MenuSearchFileParent", 3126}};
        else if (!onSelection)
            items = {{L"MenuCancelPaste", 3155}};
        break;
    default:
        break;
    }
    // Cleared before the early return, so that no items of an earlier menu linger when none opens.
    lastMenu = {};
    if (items.empty())
        return;
    lastMenu.width = 160;
    // 22 for each item plus 10: the seven items for a single file give 164.
    lastMenu.height = 22 * static_cast<int>(items.size()) + 10;
    for (const MenuItem& item : items) {
        lastMenu.names.push_back(item.name);
        lastMenu.texts.push_back(TmText(item.text));
        // Only the paste item can be greyed out, and the clipboard is read only when that item is
        // in the menu.
        lastMenu.enabled.push_back(std::wstring(item.name) != L"MenuPaste" || ClipboardHasFiles());
    }
    OpenMenu(msg.pSender, pt, lastMenu.width, {});
}

void CWndTamsick::ShowNewFileMenu(CControlUI* button)
{
    // The first four types are left out of this menu. The test also protects the unsigned
    // subtraction below, which would wrap round with fewer than four.
    if (!button || newFileTypes.size() <= 4)
        return;
    const RECT r = button->GetPos();
    lastMenu = {};
    lastMenu.width = languageFlag == 0 ? 324 : 360;
    // Six types leave two items and a height of 44.
    lastMenu.height = static_cast<int>(newFileTypes.size() - 4) * 22;
    std::vector<std::wstring> icons;
    for (size_t i = 4; i < newFileTypes.size(); ++i) {
        lastMenu.names.push_back(newFileTypes[i].extension);
        lastMenu.texts.push_back(newFileTypes[i].typeName);
        lastMenu.enabled.push_back(true);
        // The icon depends on the extension, so a made-up file name is enough to ask for it.
        icons.push_back(GetCachedShellIconPath(L"temp" + newFileTypes[i].extension, false));
    }
    OpenMenu(button, POINT{r.left, r.bottom}, lastMenu.width, icons);
}
