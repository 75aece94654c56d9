// The panel's file commands on folder locations: the "New" types and new
// items, in-place renaming, the keys and the two command dispatchers.
#include "filestore/WndTamsick.h"
#include "common/StringUtil.h"

#include "filestore/RecycleBinCommands.h"
#include "filestore/TamsickTexts.h"
#include "filestore/TmFiles.h"
#include "filestore/TmList.h"
#include "filestore/TmTree.h"
#include "filestore/WndAttributes.h"

#include "cloud/view/controls/CloudMessageBox.h"
#include "common/CommonFunction.h"
#include "common/PathHelpers.h"
#include "common/ProgramFolder.h"
#include "platform/win/Files.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <cwctype>

using namespace DuiLib;

namespace {

// In these kinds currentKey is used as a folder path to which item names are joined, so commands
// that create, rename or inspect items test for them first.
bool IsFolderKind(int kind)
{
    return kind == kPersonalFolder || kind == kDesktop || kind == kDrive;
}

std::wstring ModuleFolder()
{
    // Ends in a slash, so callers append the template's file name directly.
    return DuiFromUtf8(GetProgramFolderA()) + L"Module/";
}

bool IsRegularFile(const std::wstring& path)
{
    // stat follows links, so a link to a regular file counts as a template. The two helpers below
    // use lstat and judge the link itself.
    struct stat st;
    return stat(NativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Exists(const std::wstring& path)
{
    // A link whose target is gone still counts as existing, because its name is taken in the
    // folder.
    struct stat st;
    return lstat(NativePath(path).c_str(), &st) == 0;
}

bool IsDirectory(const std::wstring& path)
{
    // A link to a folder is not a directory here, so CommitRename treats it like a file when it
    // looks for a free name.
    struct stat st;
    return lstat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::wstring LeafOf(const std::wstring& path)
{
    // A path without a slash comes back whole; one that ends in a slash gives an empty string.
    const size_t slash = path.find_last_of(L'/');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// A dot followed by a short run of letters and digits: the only extensions
// that name a template file.
bool IsPlainExtension(const std::wstring& e)
{
    // The size includes the dot, so one to nine characters may follow it.
    if (e.size() < 2 || e.size() > 10 || e[0] != L'.')
        return false;
    // The c < 0x80 test limits this to ASCII, since iswalnum may accept other letters by locale.
    // Dots and slashes fail too, which matters because the extension is built into file paths.
    return std::all_of(e.begin() + 1, e.end(), [](wchar_t c) { return std::iswalnum(c) && c < 0x80; });
}

// An item that cannot be found gives an empty text, so its row shows a blank time.
std::wstring WriteTimeText(const std::wstring& path)
{
    WIN32_FIND_DATAW fd{};
    HANDLE h = FindFirstFileW(path.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return std::wstring();
    FindClose(h);
    return FormatWriteTime(fd);
}

} // namespace

// A name the file systems of the volume and the disks hold: 255 bytes.
constexpr size_t kLongestName = 255;

// An empty name passes, so CommitRename tests for that itself. The ".." test applies anywhere in
// the name: "a..b" is refused too.
bool IsValidItemName(const std::wstring& name)
{
    if (name.find(L"..") != std::wstring::npos)
        return false;
    return name.find_first_of(L"\\/:*?\"<>|") == std::wstring::npos;
}

std::vector<NewFileType> BuildNewFileTypeList(const std::wstring& moduleFolder)
{
    static const wchar_t* const kExtensions[] = {L".txt",  L".doc", L".docx", L".xls", L".xlsx", L".ppt", L".pptx",
                                                 L".pptm", L".vsd", L".vsdx", L".wps", L".et",   L".dps"};
    std::vector<NewFileType> types;
    for (const wchar_t* e : kExtensions) {
        const std::wstring ext = e;
        // For ".txt" this looks for "txt.txt" in the folder. The type name is asked for with the
        // made-up file name "x.txt".
        if (IsRegularFile(moduleFolder + ext.substr(1) + ext))
            types.push_back({ext, ShellTypeName(L"x" + ext)});
    }
    for (const wchar_t* e : {L".doc", L".xls", L".ppt", L".vsd"}) {
        const std::wstring longer = std::wstring(e) + L"x";
        // Searches anew on each use, as erase invalidates iterators into the vector. The shorter
        // extension goes only when both are there; a lone ".doc" stays.
        auto has = [&](const std::wstring& x) {
            return std::find_if(types.begin(), types.end(), [&](const NewFileType& t) { return t.extension == x; });
        };
        if (has(longer) != types.end() && has(e) != types.end())
            types.erase(has(e));
    }
    return types;
}

void CWndTamsick::BuildNewFileToolbar()
{
    newFileTypes = BuildNewFileTypeList(ModuleFolder());
    for (size_t i = 0; i < newFileTypes.size(); ++i) {
        NewFileType& t = newFileTypes[i];
        // Every type gets its translated name, but only the first four get a button; the others
        // stay in newFileTypes without one.
        t.typeName = TranslateTypeName(t.typeName, false);
        if (i >= 4)
            continue;
        if (CControlUI* b = Find((L"btnNewFile" + std::to_wstring(i)).c_str())) {
            b->SetUserData(t.extension.c_str());
            b->SetToolTip((TmText(3160) + t.typeName).c_str());
            b->SetBkImage((L"file='" + GetCachedShellIconPath(L"x" + t.extension, false) + L"'").c_str());
        }
    }
    // With two types, btnNewFile2 and btnNewFile3 are hidden, and so is btnNewFile, as there is
    // nothing beyond the four buttons to offer.
    if (newFileTypes.size() <= 4) {
        if (CControlUI* more = Find(L"btnNewFile"))
            more->SetVisible(false);
        for (size_t i = newFileTypes.size(); i < 4; ++i)
            if (CControlUI* b = Find((L"btnNewFile" + std::to_wstring(i)).c_str()))
                b->SetVisible(false);
    }
    ShowNewFileButtons(viewKind);
}

void CWndTamsick::NewFolder(CControlUI* button)
{
    if (!m_pList || !IsFolderKind(viewKind))
        return;
    // Stays disabled while the new folder is being named; CommitRename enables btnNewFolder again.
    // The button may be null.
    if (button)
        button->SetEnabled(false);
    std::wstring path = JoinPath(currentKey, TmText(3148));
    if (Exists(path))
        path = MakeUniqueFolderPath(path);
    if (!CreateDirectoryW(path.c_str(), nullptr))
        DebugTraceA("CreateDirectory %s is fatal error.\n", NativePath(path).c_str());
    // The row takes its name from the final path, which differs from the default text when a
    // unique name had to be made.
    const int row = m_pList->AppendItemRow(LeafOf(path), L"Tamsick/MainWnd/folder.png", WriteTimeText(path),
                                           TmText(3128), L"");
    if (row < 0)
        return;
    m_pList->SelectRow(row);
    RefreshSelectedTreeNode();
    BeginRenameNewItem();
}

void CWndTamsick::NewFileFromTemplate()
{
    const std::wstring e = newFileExtension;
    if (!m_pList || !IsFolderKind(viewKind) || !IsPlainExtension(e))
        return;
    // ".docx" gives "docx.docx" in the module folder. When that template is missing, the general
    // "1.file" is copied under the wanted extension.
    std::wstring source = ModuleFolder() + e.substr(1) + e;
    if (!IsRegularFile(source))
        source = ModuleFolder() + L"1.file";
    std::wstring target = JoinPath(currentKey, TmText(3156) + e);
    if (Exists(target))
        target = CommonFunction::MakeUniqueFileName(target);
    // FALSE lets the copy replace an existing target, so the search for a free name has to come
    // before it.
    CopyFileW(source.c_str(), target.c_str(), FALSE);
    // A new item: its times are now, not the template's.
    if (utimes(NativePath(target).c_str(), nullptr) != 0)
        DebugTraceA("open't the file...%s...error\n", NativePath(target).c_str());
    const std::wstring name = LeafOf(target);
    WIN32_FIND_DATAW fd{};
    // Remains 0 when the new file cannot be looked up.
    uint64_t size = 0;
    HANDLE h = FindFirstFileW(target.c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        FindClose(h);
        size = FindDataSize(fd);
    }
    const int row = m_pList->AppendItemRow(name, GetCachedShellIconPath(name, false), WriteTimeText(target),
                                           GetTypeName(target), FormatSizeKB(size));
    if (row < 0)
        return;
    m_pList->SelectRow(row);
    // Has pending painting done at once, before the rename reads the row's position.
    UpdateWindow(hostWindow);
    BeginRenameNewItem();
}

void CWndTamsick::BeginRename(bool newItem)
{
    // The cast gives null both for a missing control and for one that is not an edit box; either
    // way no rename starts.
    auto* edit = dynamic_cast<CEditUI*>(m_pRename);
    if (!m_pList || !edit || m_pList->GetCurSel() < 0)
        return;
    const int index = m_pList->GetCurSel();
    CControlUI* row = m_pList->BringRowIntoView(index);
    if (!row)
        return;
    if (newItem)
        m_pList->SelectRow(index);
    // The name is kept in the row's user data. CommitRename later looks the row up by this same
    // text.
    const std::wstring text = m_pList->RowUserData(index);
    const RECT list = m_pList->GetPos();
    const RECT r = row->GetPos();
    CListHeaderUI* header = m_pList->GetHeader();
    const int columnLeft = header && header->GetCount() > 0 ? header->GetItemAt(0)->GetPos().left : list.left;
    // The box starts 20 units into the first column and is limited by the row's width: with the
    // column at 200 and a row from 200 to 900 it spans 220 to 900.
    RECT at{columnLeft + 20, r.top, columnLeft + (r.right - r.left), r.bottom};
    // A new row that reaches the list's lower edge gets its box in the last 22 units instead: for
    // a bottom of 600, from 578 to 600.
    if (newItem && r.bottom >= list.bottom) {
        at.top = list.bottom - 22;
        at.bottom = list.bottom;
    }
    edit->SetVisible(true);
    edit->SetFocus();
    edit->SetText(text.c_str());
    // The tag marks a rename as under way; CommitRename renames nothing while it is 0.
    edit->SetTag(1);
    renameItem = text;
    renameFolder = currentKey;
    edit->SetPos(at);
    const size_t dot = text.rfind(L'.');
    // Selects the name without its last extension: "a.tar.gz" has its last dot at 5, so "a.tar" is
    // selected. "README" and ".profile" are selected whole, as -1 means up to the end.
    edit->SetSel(0, dot == std::wstring::npos || dot == 0 ? -1 : static_cast<long>(dot));
    edit->NeedUpdate();
}

void CWndTamsick::BeginRenameNewItem()
{
    BeginRename(true);
}

void CWndTamsick::CommitRename(bool cancel)
{
    // Taken before any question is shown, because the user moves the cursor to answer it and the
    // message posted at the end needs the earlier position.
    POINT cursor{};
    ::GetCursorPos(&cursor);
    ::ScreenToClient(hostWindow, &cursor);
    bool boxShown = false;
    auto box = [&](int caption, const std::wstring& text, int type) {
        boxShown = true;
        return ShowMessageBox(TmText(caption).c_str(), hostWindow, text.c_str(), type);
    };
    // Read before the tag is reset below, which would make each rename look finished.
    const bool underWay = m_pRename && m_pRename->GetTag() != 0;
    int row = -1;
    // A cancel leaves renameCancelled set, and the next call without cancel uses it up and renames
    // nothing. That keeps the loss of focus after a cancel from committing the text.
    if (cancel) {
        renameCancelled = true;
    } else if (renameCancelled) {
        renameCancelled = false;
    } else if (underWay && m_pList && renameFolder == currentKey) {
        // Found by its item: a listing meanwhile made the rows anew, and
        // another item's row may stand where this one stood.
        row = m_pList->RowOfItem(renameItem);
    }
    renameItem.clear();
    renameFolder.clear();
    if (m_pRename) {
        const std::wstring name = m_pRename->GetText().GetData();
        // Parked first: the questions below move the focus, which ends the
        // rename again through "killfocus".
        m_pRename->SetTag(0);
        m_pRename->SetText(L"");
        m_pRename->SetPos(RECT{4000, 4000, 4003, 4003});
        m_pRename->SetVisible(false);
        const std::wstring old = row >= 0 ? m_pList->RowUserData(row) : std::wstring();
        // A row of -1 stands for a cancel, a changed folder or an item no longer listed. These, an
        // empty name and an unchanged one end quietly. The empty test must stay ahead of
        // name.back(), which needs a character.
        if (row < 0 || name.empty() || name == old) {
        } else if (!IsValidItemName(name)) {
            box(3302, TmText(3325), 0);
        } else if (name.back() == L'.') {
            box(3302, TmText(3326), 0);
        } else if (DuiToUtf8(name).size() > kLongestName) {
            // The limit counts UTF-8 bytes, not characters: 100 Chinese characters of three bytes
            // each make 300 and are refused.
            box(3302, TmText(3344), 0);
        } else if (IsPlainPathComponent(old)) {
            const std::wstring from = JoinPath(currentKey, old);
            std::wstring to = JoinPath(currentKey, name);
            // Asked before the move, since nothing is left at the old path afterwards.
            const bool folder = IsDirectory(from);
            bool go = true;
            if (Exists(to)) {
                // A taken name is never overwritten on purpose: a free one is made and offered in
                // the question, and only the answer 1 goes on with it.
                to = folder ? MakeUniqueFolderPath(to) : CommonFunction::MakeUniqueFileName(to);
                go = box(3116, TmText(3327) + old + TmText(3328) + LeafOf(to) + TmText(3329) + L"\n\r" + TmText(3342),
                         1) == 1;
            }
            if (go && MoveFileW(from.c_str(), to.c_str())) {
                // Shows the name really given, which may be the free one instead of the one typed.
                m_pList->RenameRow(row, LeafOf(to));
                if (folder)
                    RefreshSelectedTreeNode();
            } else if (go) {
                box(3331, TmText(3330), 0);
            }
        }
    }
    if (m_pList)
        m_pList->Invalidate();
    // Only needed after a message box. It is posted, so the host handles it after this method has
    // returned.
    if (boxShown)
        PostMessage(hostWindow, WM_LBUTTONUP, 0, MAKELPARAM(cursor.x, cursor.y));
    // Runs on every path, also after a cancel or a refused name, because NewFolder disabled the
    // button.
    if (CControlUI* b = Find(L"btnNewFolder"))
        b->SetEnabled(true);
}

void CWndTamsick::RunMenuCommand(const std::wstring& item)
{
    // Only the first 259 characters take part in the comparison.
    const std::wstring name = item.substr(0, 259);
    // Recycle-bin commands are only posted and run later from the wake; the other entries do their
    // work before this method returns.
    const std::pair<const wchar_t*, std::function<void()>> table[] = {
        {L"MenuOpen", [this] { OpenSelectedItem(); }},
        {L"MenuRename", [this] { BeginRename(false); }},
        {L"MenuDelete", [this] { PostRecycleCommand(kDeleteSelection); }},
        {L"MenuRefresh", [this] { RefreshCurrent(); }},
        {L"MenuNewfileClick", [this] { NewFileFromTemplate(); }},
        {L"MenuEmptyRecycle", [this] { PostRecycleCommand(kEmptyRecycleBin); }},
        {L"MenuRestoreFile", [this] { PostRecycleCommand(kRestoreSelection); }},
        {L"MenuCompleteDelete", [this] { PostRecycleCommand(kCompleteDeleteSelection); }},
        {L"MenuCut", [this] { CopySelectionToClipboard(false); }},
        {L"MenuCopy", [this] { CopySelectionToClipboard(true); }},
        {L"MenuPaste", [this] { PasteFromClipboard(); }},
        {L"MenuOpenMail", [this] { OpenMailOfAttachment(); }},
        {L"MenuSaveAttach", [this] { SaveAttachments(); }},
        {L"MenuWriteMail", [this] { WriteMailWithSelection(); }},
        {L"MenuSearchFileParent", [this] { OpenFileLocation(); }},
        {L"MenuAttribute", [this] { ShowProperties(); }},
    };
    for (const auto& [itemName, run] : table)
        if (EqualsNoCase(name, itemName)) {
            // The first match ends the search, so a name runs one command at most.
            run();
            return;
        }
}

void CWndTamsick::RunToolbarCommand(const std::wstring& text)
{
    // Buttons are recognised by their shown text. The texts are looked up at each call, so they
    // must be in the language the buttons currently show. Should two ids share a text, the earlier
    // entry wins.
    const std::pair<int, std::function<void()>> table[] = {
        {3112, [this] { OpenSelectedItem(); }},
        {3113, [this] { CopySelectionToClipboard(false); }},
        {3114, [this] { CopySelectionToClipboard(true); }},
        {3115, [this] { PasteFromClipboard(); }},
        {3116, [this] { BeginRename(false); }},
        {3117, [this] { ShowProperties(); }},
        {3118, [this] { PostRecycleCommand(kDeleteSelection); }},
        {3119, [this] { PostRecycleCommand(kCompleteDeleteSelection); }},
        {3120, [this] { OpenSelectedItem(); }},
        {3121, [this] { SaveAttachments(); }},
        {3122, [this] { OpenMailOfAttachment(); }},
        {3123, [this] { WriteMailWithSelection(); }},
        {3124, [this] { PostRecycleCommand(kRestoreSelection); }},
        {3125, [this] { PostRecycleCommand(kEmptyRecycleBin); }},
        {3126, [this] { OpenFileLocation(); }},
    };
    for (const auto& [id, run] : table)
        if (EqualsNoCase(text, TmText(id))) {
            run();
            return;
        }
}

void CWndTamsick::ShowProperties()
{
    if (!m_pList || m_pList->GetCurSel() < 0 || !IsFolderKind(viewKind))
        return;
    const int row = m_pList->GetCurSel();
    const std::wstring name = m_pList->RowUserData(row);
    // The name is joined to currentKey below, so anything but a single path component is refused.
    if (!IsPlainPathComponent(name))
        return;
    const std::wstring path = JoinPath(currentKey, name);
    HWND owner = m_pManager ? m_pManager->GetPaintWindow() : hostWindow;
    // Takes the common base class, so both dialogs share the same steps. ShowModal returns only
    // when the dialog is closed, which lets the callers keep it as a local variable.
    auto run = [owner](WindowImplBase& dialog, const wchar_t* title) {
        if (!dialog.Create(owner, title, WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_WINDOWEDGE))
            return;
        dialog.CenterWindow();
        dialog.ShowModal();
    };
    // Folder or file is decided by the text in the Type column, the same text 3128 that NewFolder
    // writes into its row. The rows and TmText must therefore be in the same language, or a folder
    // would get the file dialog.
    if (m_pList->RowCell(row, L"Type") == TmText(3128)) {
        CWndFolderAtrribute dialog(path);
        run(dialog, L"文件夹属性");
    } else {
        CWndFileAttribute dialog(path);
        run(dialog, L"文件属性");
    }
}
