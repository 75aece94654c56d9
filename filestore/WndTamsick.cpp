/*
 * Runs a file manager panel inside a host window: a folder tree, a file list, a toolbar and a
 * status strip. Tree clicks, list activation and the back and forward buttons set viewKind,
 * currentTitle and currentKey, then call ShowLocation, which adjusts the controls and queues a
 * request to the list worker. Rows, tree nodes and copy events come back as host window messages
 * and are applied in HandleHostMessage. Control events arrive through Notify, keys through
 * OnKeyDown and OnCtrlKey. The controls are looked up when windowinit arrives, so until then the
 * cached pointers cannot be used, and a layout may leave some of them null.
 */
#include "filestore/WndTamsick.h"
#include "common/StringUtil.h"

#include "filestore/CloudStorageControl.h"
#include "filestore/TamsickTexts.h"
#include "filestore/ThreadListUpdate.h"
#include "filestore/ThreadUpdateLanguage.h"
#include "filestore/TmFiles.h"
#include "filestore/TmList.h"
#include "filestore/TmTree.h"

#include "cloud/view/controls/CloudMessageBox.h"
#include "cloud/view/controls/ControlTexts.h"
#include "cloud/view/controls/GifAnimUIEx.h"
#include "common/PathHelpers.h"
#include "common/ProgramFolder.h"
#include "common/ReaderProgram.h"
#include "platform/dui/DragDrop.h"
#include "platform/win/Files.h"
#include "platform/win/Shell.h"

#include <cwctype>
#include <sys/stat.h>

using namespace DuiLib;

// The last entry is the location now shown, so a size of 1 means there is nowhere to go back to.
// Both lists stand at namespace scope, not in the panel object, and BuildRootNodes restarts them.
std::vector<HistoryEntry> backHistory;
// Entries that GoBack left, the next one to return to at the end. Any fresh navigation through
// NavigateToRow empties it.
std::vector<HistoryEntry> forwardHistory;

namespace {

// The test for INVALID_FILE_ATTRIBUTES has to come first: that value has all bits set, so a
// missing path would otherwise pass the directory bit test.
bool IsDirectory(const std::wstring& path)
{
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Creates each level of the path in turn: "/a/b" makes "/a", then "/a/b". Starting at 1 steps over
// a leading slash, so mkdir never gets an empty string. It fails on levels that exist already,
// which is expected and ignored. Mode 0700 lets in only the owner.
void MakeFolders(const std::wstring& path)
{
    std::string p = NativePath(path);
    for (size_t i = 1; i <= p.size(); ++i)
        if (i == p.size() || p[i] == '/')
            mkdir(p.substr(0, i).c_str(), 0700);
}

// The toolbar button's set-up in one call (the control set's button).
void SetupButton(CControlUI* button, int width, const std::wstring& text, bool shown, UINT_PTR tag, bool enabled)
{
    // Callers pass slots straight from a lookup, so a button the layout lacks arrives here as
    // null.
    if (!button)
        return;
    button->SetFixedWidth(width);
    button->SetText(text.c_str());
    button->SetVisible(shown);
    button->SetTag(tag);
    button->SetEnabled(enabled);
}

} // namespace

// Gives null when the memory for the panel cannot be had, so the caller must test the result. The
// language is copied into the panel; a later change of the caller's variable is not seen, the
// "menulanguage" notification carries it instead.
CWndTamsick* GetTamsickWnd(CPaintManagerUI* pm, HWND host, int& language)
{
    return new (std::nothrow) CWndTamsick(pm, host, language);
}

// Passes itself to the builder as callback, so the layout's own control classes come through
// CreateControl. The tree is not filled here: that waits for windowinit, when OnWindowInit can
// find the controls.
CWndTamsick::CWndTamsick(CPaintManagerUI* pm, HWND host, int language) : hostWindow(host)
{
    languageFlag = language;
    m_pManager = pm;
    CDialogBuilder builder;
    CControlUI* root = builder.Create(L"Tamsick/Tamsick.xml", nullptr, this, pm);
    if (pm)
        pm->AddNotifier(this);
    // Without a layout the panel still exists but stays empty, and the lookups in FindControls
    // then give null.
    if (root)
        Add(root);
    else
        DebugTraceW(L"Tamsick: layout not built: %ls\n", builder.GetLastErrorMessage().GetData());
    storageView = std::make_unique<CCloudStorageControl>();
    // Has to run before windowinit, whose handler already writes captions and tree nodes with
    // these texts.
    LoadLanguageTexts();
}

// Stops the workers while the members they report to still exist, then closes the progress
// windows, leaves the paint manager and frees the language library.
CWndTamsick::~CWndTamsick()
{
    // Set before anything else, because waiting for a worker serves its sends and can call back
    // into this object. Notify, ReloadLanguage and HandleHostMessage then turn such calls away.
    m_bClosing = true;
    // The window goes before its object, so no message can reach a deleted relay.
    if (m_pCommandRelay && ::IsWindow(m_pCommandRelay->GetHWND()))
        ::DestroyWindow(m_pCommandRelay->GetHWND());
    delete m_pCommandRelay;
    m_pCommandRelay = nullptr;
    delete languageThread;
    languageThread = nullptr;
    // The worker's destructor waits for its thread, serving its sends.
    delete listThread;
    listThread = nullptr;
    if (searchThread) {
        StopAndDeleteWorker(searchThread, 5000);
        searchThread = nullptr;
    }
    // Taken by reference, so that the slot in the vector is cleared and not a copy of the pointer.
    for (CTamsickThreadBase*& w : workerThreads) {
        StopAndDeleteWorker(w, 600);
        w = nullptr;
    }
    workerThreads.clear();
    // The windows are kept as handles, not objects, since the user may have closed some by now;
    // IsWindow skips those.
    for (HWND window : copyProgressWindows)
        if (::IsWindow(window))
            ::DestroyWindow(window);
    // The manager keeps the plain pointer given to AddNotifier and would go on notifying a deleted
    // panel.
    if (m_pManager)
        m_pManager->RemoveNotifier(this);
    // Comes after the language worker is gone, because its callback loads the texts again.
    FreeLanguageLibrary();
}

// Maps the layout's own class names to controls, ignoring case; "ButtonEx" becomes the ordinary
// button. Null tells the builder that the name is not known here, and a null name is treated as an
// empty one.
CControlUI* CWndTamsick::CreateControl(LPCTSTR pstrClass)
{
    const std::wstring c = pstrClass ? pstrClass : L"";
    if (EqualsNoCase(c, L"TmTree"))
        return new CTmTree;
    if (EqualsNoCase(c, L"TmList"))
        return new CTmList;
    if (EqualsNoCase(c, L"GifAnim"))
        return new CGifAnimUIEx;
    if (EqualsNoCase(c, L"ButtonEx"))
        return new CButtonUI;
    return nullptr;
}

CControlUI* CWndTamsick::Find(const wchar_t* name) const
{
    // The host's paint manager holds other panels' controls of the same names.
    return m_pManager ? m_pManager->FindSubControlByName(const_cast<CWndTamsick*>(this), name) : nullptr;
}

// Caches the controls by name. A name missing from the layout gives null, and so does a tree or
// list of another class, through dynamic_cast. Code that uses these pointers must therefore test
// them.
void CWndTamsick::FindControls()
{
    m_pCurAccount = Find(L"CurAccount");
    m_pBtnBack = Find(L"btnBack");
    m_pBtnForward = Find(L"btnForward");
    m_pPath = Find(L"path");
    m_pSearch = Find(L"search");
    m_pRename = Find(L"rename");
    m_pCreateRename = Find(L"createrename");
    m_pHorAddressBar = Find(L"HorAddressBar");
    m_pVerNewFileTool = Find(L"VerNewFileTool");
    m_pVerRbnMenu = Find(L"VerRbnMenu");
    m_pVerTransListButton = Find(L"VerTransListButton");
    m_pHorWholeTool = Find(L"HorWholeTool");
    m_pLabelWelcome = Find(L"LabelWelcome");
    m_pTree = dynamic_cast<CTmTree*>(Find(L"dir_tree"));
    m_pList = dynamic_cast<CTmList*>(Find(L"file_list"));
    m_pHorTamsickDisplay = Find(L"HorTamsickDisplay");
    m_pBigIcon = Find(L"Big_Icon");
    m_pFileInfo1 = Find(L"FileInfo_1");
    m_pFileInfo2 = Find(L"FileInfo_2");
    m_pLabMessage = Find(L"labMessage");
    m_pLoading = Find(L"myloading");
    // The list gets its drag image control and the tree as drop target, so both must have been
    // looked up before this point.
    if (m_pList) {
        m_pList->m_bEnableDrag = true;
        m_pList->m_pDragControl = Find(L"drag");
        m_pList->m_pDropTree = m_pTree;
    }
}

// The order matters: the texts and the tree are written through the pointers FindControls caches,
// and BuildRootNodes ends by showing the root location.
void CWndTamsick::OnWindowInit()
{
    FindControls();
    // Files dropped on the tab arrive at the host window.
    if (hostWindow)
        DragAcceptFiles(hostWindow, TRUE);
    ApplyLanguageTexts();
    BuildRootNodes();
    BuildNewFileToolbar();
    // Notify recognises the list's body by this name when it takes the focus; without it
    // OnListBodyFocus would not run. ReloadLanguage sets it again.
    if (m_pList && m_pList->GetList())
        m_pList->GetList()->SetName(L"ListBodyName");
}

// Sorts the notifications by type and, where needed, by sender name. The paint manager also
// reports controls of other panels, which is why several branches compare the sender with this
// panel's own controls.
void CWndTamsick::Notify(TNotifyUI& msg)
{
    if (m_bClosing)
        return;
    const std::wstring& type = msg.sType;
    const std::wstring sender = msg.pSender ? std::wstring(msg.pSender->GetName()) : std::wstring();
    if (type == L"windowinit") {
        OnWindowInit();
    } else if (type == L"timer") {
        // The free space is refreshed only while the personal folder is shown, the one location
        // where ShowLocationInfo makes this label visible.
        if (sender == L"CurAccount" && viewKind == kPersonalFolder && m_pLabMessage)
            m_pLabMessage->SetText(storageView->GetFreeSpaceText().c_str());
    } else if (type == L"itemclick") {
        OnTreeItemClick(msg);
    } else if (type == L"itemclick1") {
        // Turned into an ordinary "itemclick" from the tree's second row, so it takes the same way
        // as a click by the user. The count test keeps index 1 in range.
        if (m_pTree && m_pTree->GetCount() > 1) {
            CControlUI* row = m_pTree->GetItemAt(1);
            if (row->GetManager())
                row->GetManager()->SendNotify(row, L"itemclick", 0, 0, false);
        }
    } else if (type == L"itemactivate") {
        // Both the tree and the list send this type. A row that belongs to this tree is expanded
        // or collapsed; any other sender is offered to the list's handler, which checks its class.
        auto* row = dynamic_cast<CTreeDirElementUI*>(msg.pSender);
        if (row && m_pTree && m_pTree->GetItemIndex(row) >= 0) {
            if (DirTreeNode* node = row->Node())
                m_pTree->ExpandNode(node, !node->expanded);
        } else {
            OnListItemActivate(msg);
        }
    } else if (type == L"itemselect") {
        OnListItemSelect(msg);
    } else if (type == L"menu") {
        if (sender == L"file_list")
            ShowContextMenu(msg);
    } else if (type == L"killfocus" && sender == L"rename") {
        CommitRename(false);
    } else if (type == L"setfocus" && sender == L"ListBodyName") {
        OnListBodyFocus(msg);
    } else if (type == L"headerclick") {
        OnHeaderClick(msg);
    } else if (type == L"customdrag") {
        if (msg.pSender == m_pList)
            OnCustomDrag();
    } else if (type == L"cus_frameselect") {
        if (msg.pSender == m_pList)
            OnFrameSelect();
    } else if (type == L"click") {
        // Folded to lower case so that a name containing "ulverin" in any case is passed over.
        std::wstring lower = sender;
        for (auto& ch : lower)
            ch = static_cast<wchar_t>(std::towlower(ch));
        if (lower.find(L"ulverin") == std::wstring::npos)
            OnButtonClick(msg);
    } else if (type == L"SkinColor") {
        skinColour = static_cast<DWORD>(msg.wParam);
        SetControlSkinColor(skinColour);
    } else if (type == L"menulanguage") {
        // Choosing the current language again does nothing. The flag is changed before the worker
        // wakes, since ReloadLanguage reads it through ApplyLanguageTexts.
        if (static_cast<int>(msg.wParam) != languageFlag) {
            languageFlag = static_cast<int>(msg.wParam);
            if (!languageThread)
                languageThread = new CThreadUpdateLanguage([this] { ReloadLanguage(); });
            languageThread->Wake();
        }
    }
}

// Looks the sender's name up inside this panel and requires the very same control, because another
// panel may hold a button of the same name.
void CWndTamsick::OnButtonClick(TNotifyUI& msg)
{
    if (!msg.pSender || !Find(msg.pSender->GetName()) || Find(msg.pSender->GetName()) != msg.pSender)
        return;
    // Most buttons run by name, but the "btnMenu" slots hold different commands from one selection
    // to the next, so those run by the caption UpdateMenuButtons gave them.
    const std::wstring name = msg.pSender->GetName().GetData();
    if (name == L"btnBack")
        GoBack();
    else if (name == L"btnForward")
        GoForward();
    else if (name == L"btnRefresh")
        RefreshCurrent();
    else if (name == L"btnNewFolder")
        NewFolder(msg.pSender);
    else if (name == L"btnNewFile")
        ShowNewFileMenu(msg.pSender);
    else if (name == L"btnsearch")
        ToggleSearch();
    else if (name.size() == 11 && name.compare(0, 10, L"btnNewFile") == 0 && name[10] >= L'0' && name[10] <= L'3') {
        // Reached for "btnNewFile0" to "btnNewFile3": ten characters and one digit. The bare
        // "btnNewFile" was matched earlier and opens the menu. The file type to create travels in
        // the button's user data.
        newFileExtension = msg.pSender->GetUserData().GetData();
        NewFileFromTemplate();
    } else if (name.find(L"btnMenu") != std::wstring::npos)
        RunToolbarCommand(msg.pSender->GetText().GetData());
}

// Runs as the language worker's callback and renews whatever carries text. Because BuildRootNodes
// is part of it, a language change returns the view to the root and clears the back and forward
// history.
void CWndTamsick::ReloadLanguage()
{
    if (m_bClosing)
        return;
    LoadLanguageTexts();
    ApplyLanguageTexts();
    BuildRootNodes();
    BuildNewFileToolbar();
    if (m_pList && m_pList->GetList())
        m_pList->GetList()->SetName(L"ListBodyName");
}

void CWndTamsick::ApplyLanguageTexts()
{
    auto tip = [this](const wchar_t* name, int id) {
        if (CControlUI* c = Find(name))
            c->SetToolTip(TmText(id).c_str());
    };
    tip(L"btnBack", 3701);
    tip(L"btnForward", 3702);
    tip(L"btnRefresh", 3703);
    tip(L"btnsearch", 3704);
    tip(L"btnNewFolder", 3706);
    if (CControlUI* c = Find(L"labFolderNew"))
        c->SetText(TmText(3705).c_str());
    if (m_pLabMessage)
        m_pLabMessage->SetText(TmText(3713).c_str());
    // There are picture sets for languages 0 and 1; with another language the images stay as they
    // were.
    if (languageFlag == 0 || languageFlag == 1) {
        const std::wstring set = languageFlag == 0 ? L"CH_Picture" : L"EN_Picture";
        if (CControlUI* c = Find(L"welcomename"))
            c->SetBkImage((L"file='Tamsick/MainWnd/" + set + L"/welcome.png'").c_str());
        if (CControlUI* c = Find(L"hortamsickname"))
            c->SetBkImage((L"file='Tamsick/MainWnd/" + set + L"/hollisk_tamsick.png'").c_str());
    }
}

// Takes the account and its volume, prepares the folders and rebuilds the tree. Null counts as
// empty. A refused name returns early and leaves the former account, volume and tree in place.
void CWndTamsick::SetAccountName(const wchar_t* account, const wchar_t* drive)
{
    const std::wstring user = account ? account : L"";
    const std::wstring folder = drive ? drive : L"";
    // The name becomes a folder on the volume: one plain component only.
    if (!IsPlainPathComponent(user)) {
        DebugTraceA("Tamsick: account name refused as a folder name\n");
        return;
    }
    accountName = user;
    // Ends in a slash unless empty, which later code relies on when it appends names and compares
    // prefixes: "/vol" becomes "/vol/". An empty value means there is no volume, and the folders
    // are then not created.
    driveLetter = folder.empty() || folder.back() == L'/' ? folder : folder + L"/";
    if (!driveLetter.empty()) {
        // The leaves begin with a slash because the account name ends without one: "/vol/" + "ann"
        // + "/PersonalFolder".
        for (const wchar_t* leaf : {L"/PersonalFolder", L"/RecycleBin"}) {
            const std::wstring path = driveLetter + accountName + leaf;
            if (!IsDirectory(path))
                MakeFolders(path);
        }
        recycleDbPath = driveLetter + accountName + L"/RecycleBin.sqlite";
        // An empty database is supplied as a copy of the program's own file. TRUE makes the copy
        // fail if the target exists, so a database that appears after the test is not overwritten.
        if (!PathFileExistsW(recycleDbPath.c_str()))
            CopyFileW((DuiFromUtf8(GetProgramFolderA()) + L"Module/RecycleBin.sqlite").c_str(), recycleDbPath.c_str(), TRUE);
    }
    BuildRootNodes();
}

// Refills the tree from nothing and goes to the root location with a fresh history. Node pointers
// taken earlier are invalid after this.
void CWndTamsick::BuildRootNodes()
{
    if (!m_pTree)
        return;
    // Held to the end of the function, including ShowLocation; being recursive, it may be taken
    // again by calls below on the same thread.
    std::lock_guard<std::recursive_mutex> hold(treeLock);
    m_pTree->RemoveAll();
    // A node has a name, a key and the text of its row. NavigateToRow takes the name as title and
    // the key as the location to list, and FindRow searches by name, so the name may differ from
    // the text displayed.
    DirTreeNode* root = m_pTree->AddNode(
        TmText(3101).c_str(), L"SafeTamsick",
        TreeItemText(L"Tamsick/MainWnd/safetamsick.png", TmText(3101), false).c_str(), true, kRootLocation);
    DirTreeNode* computer = nullptr;
    std::wstring caption;
    // When no caption can be had, the computer node is left out and the drives below it too.
    if (GetComputerCaption(caption)) {
        computerCaption = TmText(3107);
        computer = m_pTree->AddNode(
            computerCaption.c_str(), L"Computer",
            TreeItemText(L"Tamsick/CacheImg/computer.png", computerCaption, true).c_str(), true, kComputer);
    }
    const std::wstring desktop = GetDesktopPath();
    m_pTree->AddNode(TmText(3106).c_str(), desktop.c_str(),
                     TreeItemText(L"Tamsick/MainWnd/desktop.png", TmText(3106), false).c_str(),
                     HasSubdirectory(desktop), kDesktop);
    if (root) {
        m_pTree->AddNode(TmText(3108).c_str(), L"AttachmentCenter",
                         TreeItemText(L"Tamsick/MainWnd/attachmentcenter.png", TmText(3102), false).c_str(),
                         false, kAttachmentCenter, root);
        // The key is the real folder, while the name is a caption. NodeNameOfPath translates from
        // the first to the second when a message names a real path.
        const std::wstring personal = GetPersonalFolderPath();
        m_pTree->AddNode(TmText(3110).c_str(), personal.c_str(),
                         TreeItemText(L"Tamsick/MainWnd/person.png", TmText(3104), false).c_str(),
                         HasSubdirectory(personal), kPersonalFolder, root);
        m_pTree->AddNode(TmText(3111).c_str(), L"RecycleBin",
                         TreeItemText(L"Tamsick/MainWnd/recyclebin.png", TmText(3105), false).c_str(), false,
                         kRecycleBin, root);
    }
    if (computer) {
        for (const LocalDriveInfo& d : ListLocalDrives()) {
            m_pTree->AddNode(d.rootPath.c_str(), d.rootPath.c_str(),
                             TreeItemText(d.iconPath, d.displayName, true).c_str(), true, kDrive, computer);
        }
    }
    // SelectItem works with row indices, so the branches are opened before the root's index is
    // asked for.
    if (root && computer) {
        m_pTree->ExpandNode(root, true);
        m_pTree->ExpandNode(computer, true);
    }
    if (root && root->element)
        m_pTree->SelectItem(m_pTree->GetItemIndex(root->element));
    m_pTree->NeedUpdate();
    viewKind = kRootLocation;
    currentTitle = TmText(3101);
    currentKey = L"SafeTamsick";
    // The root becomes the sole back entry, which keeps the rule that the last entry is the
    // location on show.
    backHistory.clear();
    backHistory.push_back({viewKind, currentTitle, currentKey});
    if (m_pBtnBack)
        m_pBtnBack->SetEnabled(false);
    forwardHistory.clear();
    if (m_pBtnForward)
        m_pBtnForward->SetEnabled(false);
    ShowLocation(viewKind, currentTitle, currentKey);
}

// Hands the location to the list worker, which is created on first use and then kept for later
// requests.
void CWndTamsick::RequestListUpdate(int kind, const std::wstring& title, const std::wstring& key)
{
    // A search still running would go on adding its hits to the list. The worker is deleted only
    // once it has stopped; otherwise the pointer is kept for a later attempt or the destructor.
    if (searchThread && searchThread->StopThread(5000)) {
        delete searchThread;
        searchThread = nullptr;
    }
    if (!listThread)
        listThread = new CThreadListUpdate(hostWindow);
    // Shared ownership lets the request outlive this call while the worker deals with it.
    auto packet = std::make_shared<CListUpdatePacket>();
    packet->kind = kind;
    packet->title = title;
    packet->key = key;
    listThread->PostPacket(packet);
}

// Reads the selected node's subfolders again and then lists the location anew. The kind is taken
// from the selected row, the title and key from the current location; without a selection nothing
// happens.
void CWndTamsick::RefreshCurrent()
{
    if (!m_pTree || m_pTree->GetCurSel() < 0)
        return;
    auto* row = dynamic_cast<CTreeDirElementUI*>(m_pTree->GetItemAt(m_pTree->GetCurSel()));
    if (!row || !row->Node())
        return;
    m_pTree->RefreshNode(row->Node());
    m_pTree->NeedUpdate();
    viewKind = row->Node()->kind;
    ShowLocation(viewKind, currentTitle, currentKey);
}

// The reverse of GoBack: the last forward entry moves to the end of the back list. Growing from
// one entry to two is the moment when going back becomes possible.
void CWndTamsick::GoForward()
{
    if (forwardHistory.empty())
        return;
    // A copy, because pop_back below destroys the element.
    const HistoryEntry e = forwardHistory.back();
    backHistory.push_back(e);
    if (backHistory.size() == 2 && m_pBtnBack)
        m_pBtnBack->SetEnabled(true);
    forwardHistory.pop_back();
    if (forwardHistory.empty() && m_pBtnForward)
        m_pBtnForward->SetEnabled(false);
    MoveToEntry(e);
}

// With A, B, C in the back list, C moves to the forward list and B is shown. A second call moves B
// as well, leaves only A and disables the button; GoForward then returns to B first.
void CWndTamsick::GoBack()
{
    if (backHistory.size() < 2)
        return;
    forwardHistory.push_back(backHistory.back());
    if (m_pBtnForward && !m_pBtnForward->IsEnabled())
        m_pBtnForward->SetEnabled(true);
    backHistory.pop_back();
    const HistoryEntry e = backHistory.back();
    if (backHistory.size() == 1 && m_pBtnBack)
        m_pBtnBack->SetEnabled(false);
    MoveToEntry(e);
}

// Shows a history entry without recording it again, since GoBack and GoForward have already moved
// it between the lists. For that reason it selects the row and calls ShowLocation itself instead
// of using NavigateToRow.
void CWndTamsick::MoveToEntry(const HistoryEntry& e)
{
    viewKind = e.kind;
    currentTitle = e.title;
    currentKey = e.key;
    // Depends on the numeric order of the kinds: an entry above kDrive is not looked up in the
    // tree.
    if (e.kind == kLabelManagement || e.kind > kDrive || e.title.empty() || !m_pTree)
        return;
    CTreeDirElementUI* row = nullptr;
    // Opens the branches on the way first, so that the row exists when FindRow looks for it. A
    // folder deleted since gives no row and ends in the message box.
    if (m_pTree->ExpandToPath(e.title, e.kind))
        row = m_pTree->FindRow(e.title);
    if (row) {
        m_pTree->SelectItem(m_pTree->GetItemIndex(row));
        ShowLocation(viewKind, currentTitle, currentKey);
        return;
    }
    ShowMessageBox(TmText(3333).c_str(), m_pManager ? m_pManager->GetPaintWindow() : nullptr, TmText(3332).c_str(), 0);
}

// Fills the status strip for a location as a whole. The message label is hidden first and comes
// back only for the personal folder, with the free space.
void CWndTamsick::ShowLocationInfo(int kind, const std::wstring& title)
{
    if (!m_pBigIcon || !m_pFileInfo1 || !m_pFileInfo2)
        return;
    m_pBigIcon->SetBkImage(storageView->GetLocationImage(kind, title).c_str());
    m_pFileInfo1->SetText(TmText(3222).c_str());
    m_pFileInfo2->SetText(L"");
    if (m_pLabMessage) {
        m_pLabMessage->SetVisible(false);
        if (kind == kPersonalFolder) {
            m_pLabMessage->SetText(storageView->GetFreeSpaceText().c_str());
            m_pLabMessage->SetVisible(true);
        }
    }
    if (kind == kRootLocation)
        m_pFileInfo1->SetText(TmText(3101).c_str());
}

// Asks the storage view for the icon and two lines that describe one list row under the given
// kind, and puts them in place of the location's information.
void CWndTamsick::ShowItemStatus(int kind, int row)
{
    if (!m_pList || !m_pBigIcon || !m_pFileInfo1 || !m_pFileInfo2)
        return;
    CItemStatus status;
    storageView->GetItemStatus(kind, *m_pList, row, status);
    m_pBigIcon->SetBkImage(status.iconPath.c_str());
    m_pFileInfo1->SetText(status.line1.c_str());
    m_pFileInfo2->SetText(status.line2.c_str());
    m_pBigIcon->Invalidate();
    m_pFileInfo1->Invalidate();
    m_pFileInfo2->Invalidate();
}

// The shared last step of navigation. Callers set viewKind first, since UpdateMenuButtons reads
// that and not the kind passed here. The selection is cleared before the buttons are updated,
// because they depend on the number of selected rows.
void CWndTamsick::ShowLocation(int kind, const std::wstring& title, const std::wstring& key)
{
    if (!searchIdle)
        ResetSearch();
    if (m_pList)
        m_pList->ClearSelection();
    if (m_pPath)
        m_pPath->SetText(title.c_str());
    if (m_pLabelWelcome && m_pHorWholeTool && m_pHorTamsickDisplay && m_pList) {
        // The root shows the welcome display; other locations show the toolbar and the list in its
        // place.
        const bool root = kind == kRootLocation;
        m_pLabelWelcome->SetVisible(root);
        m_pHorWholeTool->SetVisible(!root);
        m_pHorTamsickDisplay->SetVisible(root);
        m_pList->SetVisible(!root);
        if (CControlUI* bar = Find(L"LayoutMsg")) {
            CControlUI* count = Find(L"LabelCount");
            // Text that is no number gives 0 and keeps the message bar hidden.
            const long n = count ? wcstol(count->GetText().GetData(), nullptr, 10) : 0;
            bar->SetVisible(!root && n > 0);
        }
    }
    ShowNewFileButtons(kind);
    UpdateMenuButtons();
    ShowLocationInfo(kind, title);
    // Stays visible until HandleHostMessage gets the first rows or the end of the listing.
    if (kind != kRootLocation && m_pLoading)
        m_pLoading->SetVisible(true);
    RequestListUpdate(kind, title, key);
}

// Ends a search and puts the search box and its button back to their idle look. The worker is
// stopped first, so that it does not outlast the state it belongs to.
void CWndTamsick::ResetSearch()
{
    if (searchThread) {
        StopAndDeleteWorker(searchThread, 5000);
        searchThread = nullptr;
    }
    if (m_pSearch)
        m_pSearch->SetText(L"");
    if (CControlUI* b = Find(L"btnsearch")) {
        b->SetAttribute(L"normalimage", L"Tamsick/MainWnd/btn_search_common.png");
        b->SetAttribute(L"hotimage", L"Tamsick/MainWnd/btn_search_hover.png");
        b->SetAttribute(L"pushedimage", L"Tamsick/MainWnd/btn_search_click.png");
    }
    searchIdle = true;
}

void CWndTamsick::ShowNewFileButtons(int kind)
{
    if (!m_pVerNewFileTool)
        return;
    // Up to four types get a button of their own. With two types buttons 0 and 1 show; with six,
    // all four show together with "btnNewFile", whose menu offers the choice.
    const size_t n = std::min<size_t>(newFileTypes.size(), 4);
    // New files can be made only where the list shows a real folder; elsewhere the whole tool is
    // hidden.
    if (kind == kPersonalFolder || kind == kDesktop || kind == kDrive) {
        m_pVerNewFileTool->SetVisible(true);
        for (size_t i = 0; i < 4; ++i)
            if (CControlUI* b = Find((L"btnNewFile" + std::to_wstring(i)).c_str()))
                b->SetVisible(i < n);
        if (CControlUI* more = Find(L"btnNewFile"))
            more->SetVisible(newFileTypes.size() > 4);
    } else {
        m_pVerNewFileTool->SetVisible(false);
    }
}

// Resets and hides the twelve slots, then fills them from the left with the commands that suit the
// view and the number of selected rows. It must run after each change of either, or the slots keep
// commands for the former selection.
void CWndTamsick::UpdateMenuButtons()
{
    CControlUI* buttons[12] = {};
    for (int i = 0; i < 12; ++i) {
        buttons[i] = Find((L"btnMenu" + std::to_wstring(i)).c_str());
        if (CControlUI* b = buttons[i]) {
            b->SetAttribute(L"hotimage", L"file='Tamsick/MainWnd/button_over.png' corner='2,2,2,2'");
            b->SetAttribute(L"pushedimage", L"file='Tamsick/MainWnd/button_down.png' corner='2,2,2,2'");
            b->SetAttribute(L"disabledimage", L"");
            b->SetAttribute(L"hottextcolor", L"#FF575757");
            b->SetAttribute(L"pushedtextcolor", L"#FF575757");
            b->SetAttribute(L"disabledtextcolor", L"#00000000");
            b->SetVisible(false);
        }
    }
    struct Shown
    {
        // The text id of the caption and the button's width.
        int text, width;
    };
    std::vector<Shown> shown;
    const size_t s = m_pList ? m_pList->GetSelectedIndices().size() : 0;
    const int k = viewKind;
    const bool attach = k == kAttachmentCenter || k == kAttachmentSearch;
    const bool folder = k == kPersonalFolder || k == kDesktop || k == kDrive;
    // With nothing selected, only the recycle bin has a command, the one with text 3125, which it
    // also keeps once rows are selected.
    if (s == 0) {
        if (k == kRecycleBin)
            shown = {{3125, 93}};
    } else if (k == kRecycleBin) {
        // Tested before the case of a single row, so one and several selected items get the same
        // three commands.
        shown = {{3124, 57}, {3119, 81}, {3125, 93}};
    } else if (s == 1) {
        // A single attachment has a command of its own, 3120, in languages 0 and 1; its width
        // differs because the two captions do.
        if (attach) {
            if (languageFlag == 0 || languageFlag == 1)
                shown.push_back({3120, languageFlag == 0 ? 81 : 104});
            shown.insert(shown.end(), {{3122, 81}, {3121, 69}, {3123, 57}});
        } else if (folder) {
            shown = {{3112, 57}, {3123, 57}, {3113, 57}, {3114, 57}, {3118, 57}, {3116, 69}, {3117, 57}};
        } else if (k == kSearchResults) {
            shown = {{3112, 57}, {3126, 105}};
        }
    } else {
        if (attach)
            shown = {{3121, 69}, {3123, 57}};
        else if (folder)
            shown = {{3123, 57}, {3113, 57}, {3114, 57}, {3118, 57}};
    }
    // Without its language the Open attachment button is left out, the rest keep their places.
    const int first = attach && s == 1 && languageFlag != 0 && languageFlag != 1 ? 1 : 0;
    // The longest set has seven entries, so the twelve slots suffice. For one attachment in
    // language 2, three entries start at slot 1 and fill 1 to 3, while slot 0 stays hidden.
    for (size_t i = 0; i < shown.size(); ++i)
        SetupButton(buttons[first + static_cast<int>(i)], shown[i].width, TmText(shown[i].text), true, 0, true);
}

void CWndTamsick::ShowSeveralSelected(int count)
{
    if (m_pBigIcon)
        m_pBigIcon->SetBkImage(L"Tamsick/MainWnd/multiple_selected.png");
    wchar_t text[1024];
    swprintf(text, 1024, L"%ls%d %ls", TmText(3223).c_str(), count, TmText(3221).c_str());
    if (m_pFileInfo1)
        m_pFileInfo1->SetText(text);
    if (m_pFileInfo2)
        m_pFileInfo2->SetText(L"");
}

void CWndTamsick::ShowRowCount()
{
    if (!m_pFileInfo1 || !m_pList)
        return;
    wchar_t text[1024];
    swprintf(text, 1024, L"%d%ls", m_pList->GetCount(), TmText(3221).c_str());
    m_pFileInfo1->SetText(text);
}

// ShowRowCount has to follow ShowLocationInfo, as both write the first line and the row count is
// the one to remain.
void CWndTamsick::ShowNoSelectionStatus()
{
    ShowLocationInfo(viewKind, currentTitle);
    ShowRowCount();
    UpdateMenuButtons();
}

// Three outcomes follow from the size of the selection: several rows give a count, none gives the
// location's information, and one gives the details of that row.
void CWndTamsick::OnListItemSelect(TNotifyUI& msg)
{
    if (!m_pList || msg.pSender != m_pList)
        return;
    UpdateMenuButtons();
    const size_t n = m_pList->GetSelectedIndices().size();
    if (n > 1) {
        ShowSeveralSelected(static_cast<int>(n));
    } else if (n == 0) {
        ShowLocationInfo(viewKind, currentTitle);
        ShowRowCount();
    } else {
        ShowItemStatus(viewKind, *m_pList->GetSelectedIndices().begin());
    }
    leftButtonDown = 0;
}

// Called once a frame has been drawn around rows. An empty list leaves the status as it is, but
// the focus moves to the tree in either case.
void CWndTamsick::OnFrameSelect()
{
    if (!m_pList)
        return;
    if (m_pList->GetCount() > 0) {
        UpdateMenuButtons();
        const size_t n = m_pList->GetSelectedIndices().size();
        if (n > 1)
            ShowSeveralSelected(static_cast<int>(n));
        else if (n == 0)
            ShowNoSelectionStatus();
        else
            ShowItemStatus(viewKind, *m_pList->GetSelectedIndices().begin());
    }
    if (m_pTree)
        m_pTree->SetFocus();
}

// A press below the last row, in the empty part of the list, clears the selection. A press on the
// rows themselves leaves it alone.
void CWndTamsick::OnListBodyFocus(TNotifyUI& msg)
{
    if (!m_pList || m_pList->GetCount() == 0 || msg.pSender != m_pList->GetList())
        return;
    if (!m_pList->IsAboveLastRowEnd(msg.ptMouse.y) && !m_pList->GetSelectedIndices().empty()) {
        m_pList->ClearSelection();
        ShowNoSelectionStatus();
    }
}

void CWndTamsick::SelectAllRows()
{
    if (!m_pList)
        return;
    if (m_pList->GetCount() > 0) {
        m_pList->SelectAllRows();
        UpdateMenuButtons();
        // The count is read back from the list after selecting, so it states what the list really
        // holds as selected.
        ShowSeveralSelected(static_cast<int>(m_pList->GetSelectedIndices().size()));
    }
    if (m_pTree)
        m_pTree->SetFocus();
}

// Goes to a row as a new step in the history. With A, B behind and C ahead, going to D leaves A,
// B, D behind and nothing ahead. The caller selects the row in the tree itself.
void CWndTamsick::NavigateToRow(CControlUI* control)
{
    auto* row = dynamic_cast<CTreeDirElementUI*>(control);
    if (!row || !row->Node())
        return;
    viewKind = row->Node()->kind;
    currentTitle = row->GetName().GetData();
    currentKey = row->GetUserData().GetData();
    backHistory.push_back({viewKind, currentTitle, currentKey});
    if (backHistory.size() == 2 && m_pBtnBack)
        m_pBtnBack->SetEnabled(true);
    forwardHistory.clear();
    if (m_pBtnForward)
        m_pBtnForward->SetEnabled(false);
    ShowLocation(viewKind, currentTitle, currentKey);
}

// A click on the expander opens or closes the branch without changing location; a click elsewhere
// on the row selects it and goes there.
void CWndTamsick::OnTreeItemClick(TNotifyUI& msg)
{
    auto* row = dynamic_cast<CTreeDirElementUI*>(msg.pSender);
    if (!m_pTree || !row || m_pTree->GetItemIndex(row) < 0 || std::wstring(row->GetClass()) != L"TreeDirElementUI")
        return;
    DirTreeNode* node = row->Node();
    if (!node)
        return;
    POINT pt = msg.ptMouse;
    // Made relative to the row, as the expander range is. The end of the range is outside it: for
    // 20 to 36, x = 35 toggles and x = 36 selects.
    const int x = pt.x - row->GetPos().left;
    const auto range = m_pTree->GetExpanderRange(node);
    if (node->hasChildren && x >= range.first && x < range.second) {
        m_pTree->ExpandNode(node, !node->expanded);
        return;
    }
    m_pTree->SelectItem(m_pTree->GetItemIndex(row));
    // The location is already on show; going there again would add a second history entry for it.
    if (EqualsNoCase(row->GetName().GetData(), currentTitle))
        return;
    NavigateToRow(row);
}

// Finds the row with this key below the selected tree node and goes there. If no row has the key,
// the view stays as it is.
void CWndTamsick::GoIntoChild(const std::wstring& key)
{
    if (!m_pTree || m_pTree->GetCurSel() < 0)
        return;
    auto* selected = dynamic_cast<CTreeDirElementUI*>(m_pTree->GetItemAt(m_pTree->GetCurSel()));
    DirTreeNode* node = selected ? selected->Node() : nullptr;
    if (!node)
        return;
    // Expanded first, so that the children exist and have rows to search.
    m_pTree->ExpandNode(node, true);
    DirTreeNode* last = LastDescendant(node);
    if (node->children.empty() || !last || !last->element)
        return;
    const int from = m_pTree->GetItemIndex(node->children.front()->element);
    const int to = m_pTree->GetItemIndex(last->element);
    // The tree's rows form one flat sequence, so a branch reaches from its first child to its last
    // descendant. An index of -1 for a row not in the tree ends the loop at once.
    for (int i = from; i >= 0 && i <= to; ++i) {
        CControlUI* r = m_pTree->GetItemAt(i);
        if (key == r->GetUserData().GetData()) {
            m_pTree->SelectItem(i);
            NavigateToRow(r);
            return;
        }
    }
}

// Mail files go to the host's callback when asked for, files on the volume to the reader or, with
// consent, on to the system, and other files straight to the system. The prefix test respects
// folder borders because driveLetter ends in a slash: "/vol/" does not match "/volume/x".
void CWndTamsick::OpenFile(const std::wstring& path, bool emlToHost, HWND owner)
{
    const size_t dot = path.rfind(L'.');
    if (emlToHost && dot != std::wstring::npos && path.substr(dot + 1) == L"eml") {
        if (openEmlCallback)
            openEmlCallback(path);
        return;
    }
    // A file of the encrypted volume is plaintext to whatever program opens
    // it: the reader shows what it can, anything else goes out only when the
    // user agrees.
    if (!driveLetter.empty() && path.compare(0, driveLetter.size(), driveLetter) == 0) {
        if (ReaderShowsFile(path)) {
            if (!StartReader(path))
                ShowMessageBox(TmText(3302).c_str(), owner, TmText(3337).c_str(), 0);
            return;
        }
        // Only an answer of 1 lets the file go out; any other result leaves it unopened.
        if (ShowMessageBox(TmText(3302).c_str(), owner, TmText(3343).c_str(), 1) != 1)
            return;
    }
    // The one opening rule refuses programs (SE_ERR_ACCESSDENIED).
    const INT_PTR r = reinterpret_cast<INT_PTR>(ShellExecuteW(hostWindow, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (r < 32)
        DebugTraceW(L"ShellExecute file: %ls return an error value ,the return value is %d\n", path.c_str(),
                    static_cast<int>(r));
    // Two failures are shown to the user, no program for the type and a refused one; others go to
    // the debug trace alone.
    if (r == SE_ERR_NOASSOC || r == SE_ERR_ACCESSDENIED)
        ShowMessageBox(TmText(3302).c_str(), owner, TmText(3337).c_str(), 0);
}

// Copies the attachment into a folder under Temp on the volume and opens the copy, so the stored
// attachment is not what the other program works on.
void CWndTamsick::OpenAttachment(int row)
{
    const HWND paint = m_pManager ? m_pManager->GetPaintWindow() : nullptr;
    const std::wstring key = m_pList->RowName(row);
    const std::wstring name = m_pList->RowUserData(row);
    // "id|index|name|folder": the name may hold "|", the folder follows it.
    const size_t a = key.find(L'|');
    // Only the first two bars are searched for; the rest is matched against the known name. With
    // the name "a|b.txt", the key "7|0|a|b.txt|/mail/x/" has them at 1 and 3, and what follows the
    // name is "/mail/x/".
    const size_t b = a == std::wstring::npos ? a : key.find(L'|', a + 1);
    const std::wstring nameAndFolder = b == std::wstring::npos ? std::wstring() : key.substr(b + 1);
    // The remainder must be longer than the name and its bar, so an empty folder part is refused
    // as well.
    if (nameAndFolder.size() <= name.size() + 1 || nameAndFolder.compare(0, name.size() + 1, name + L"|") != 0) {
        ShowMessageBox(TmText(3302).c_str(), paint, TmText(3334).c_str(), 0);
        return;
    }
    std::wstring source = nameAndFolder.substr(name.size() + 1);
    std::wstring folder = source;
    // Takes the last component as the name of the temporary folder: "/mail/x/" gives "x". The
    // source keeps its closing slash, because the file name is appended to it directly below.
    while (!folder.empty() && folder.back() == L'/')
        folder.pop_back();
    folder = GetFileNameW(folder);
    // Names from mail reach paths only as one plain component.
    if (!IsPlainPathComponent(name) || !IsPlainPathComponent(folder) || driveLetter.empty()) {
        ShowMessageBox(TmText(3302).c_str(), paint, TmText(3334).c_str(), 0);
        return;
    }
    const std::wstring temp = driveLetter + L"Temp/" + folder;
    if (!IsDirectory(temp))
        MakeFolders(temp);
    const std::wstring target = temp + L"/" + name;
    // A copy left by an earlier opening is used again and not overwritten.
    if (!PathFileExistsW(target.c_str()))
        CopyFileW((source + name).c_str(), target.c_str(), FALSE);
    OpenFile(target, true, hostWindow);
}

void CWndTamsick::OnListItemActivate(TNotifyUI& msg)
{
    CControlUI* control = msg.pSender;
    if (!control || !m_pList || std::wstring(control->GetClass()) != L"ListContainerElementUIEx")
        return;
    ActivateRow(m_pList->GetItemIndex(control));
}

// What a row's user data means depends on the view: a tree node's key at the root and computer, a
// plain file name in folders and search results. Each case therefore builds its target in its own
// way.
void CWndTamsick::ActivateRow(int row)
{
    if (!m_pList || row < 0 || row >= m_pList->GetCount())
        return;
    const std::wstring data = m_pList->RowUserData(row);
    switch (viewKind) {
    case kRootLocation:
    case kComputer:
        GoIntoChild(data);
        break;
    case kPersonalFolder:
    case kDesktop:
    case kDrive: {
        const std::wstring path = JoinPath(currentKey, data);
        // Folders are recognised by the caption in the Type column, so the rows and this text must
        // be in the same language.
        if (m_pList->RowCell(row, L"Type") == TmText(3128))
            GoIntoChild(path);
        else
            OpenFile(path, true, m_pManager ? m_pManager->GetPaintWindow() : nullptr);
        break;
    }
    case kSearchResults: {
        // Search hits carry a path for display, which may begin with the personal folder's
        // caption. The tree is searched with that form, since its nodes are named so.
        std::wstring local = m_pList->RowCell(row, L"LocalPath");
        const std::wstring path = JoinPath(local, data);
        if (m_pList->RowCell(row, L"Type") == TmText(3128)) {
            m_pTree->ExpandToPath(path, viewKind);
            if (CTreeDirElementUI* r = m_pTree->FindRow(path)) {
                m_pTree->SelectItem(m_pTree->GetItemIndex(r));
                NavigateToRow(r);
            }
        } else {
            // The file system needs the real path. If the caption is "Mine" and the folder
            // "/vol/ann/PersonalFolder", then "Mine/a" becomes "/vol/ann/PersonalFolder/a" before
            // the file name is joined on.
            const std::wstring shown = TmText(3110);
            std::wstring file = path;
            if (local.compare(0, shown.size(), shown) == 0)
                file = JoinPath(GetPersonalFolderPath() + local.substr(shown.size()), data);
            OpenFile(file, false, m_pManager ? m_pManager->GetPaintWindow() : nullptr);
        }
        break;
    }
    case kAttachmentCenter:
    case kAttachmentSearch:
        OpenAttachment(row);
        break;
    default:
        break;
    }
}

void CWndTamsick::OpenSelectedItem()
{
    if (m_pList && m_pList->GetSelectedIndices().size() == 1)
        ActivateRow(*m_pList->GetSelectedIndices().begin());
}

// Shows the folder that holds the current search hit. It sets the location itself and not through
// NavigateToRow, so the back and forward lists do not change.
void CWndTamsick::OpenFileLocation()
{
    if (!m_pList || !m_pTree || m_pList->GetCurSel() < 0)
        return;
    const std::wstring path = m_pList->RowCell(m_pList->GetCurSel(), L"LocalPath");
    m_pTree->ExpandToPath(path, viewKind);
    CTreeDirElementUI* row = m_pTree->FindRow(path);
    if (!row || !row->Node())
        return;
    if (m_pTree->GetCurSel() != m_pTree->GetItemIndex(row))
        m_pTree->SelectItem(m_pTree->GetItemIndex(row));
    // Set before ShowLocation, which ends the search view and lists the folder.
    viewKind = row->Node()->kind;
    currentTitle = row->GetName().GetData();
    currentKey = row->GetUserData().GetData();
    ShowLocation(viewKind, currentTitle, currentKey);
}

void CWndTamsick::OnHeaderClick(TNotifyUI& msg)
{
    // Rows may still be arriving while either worker is busy, so the list is sorted only when both
    // are at rest.
    if (!m_pList || (listThread && !listThread->IsIdle()) || (searchThread && searchThread->IsRunning()))
        return;
    m_pList->SortByHeaderItem(msg.pSender, viewKind);
}

// Turns a real path into the name its tree node has. With the caption "Mine",
// "/vol/ann/PersonalFolder/a" becomes "Mine/a"; paths outside the personal folder are returned
// unchanged.
std::wstring CWndTamsick::NodeNameOfPath(const std::wstring& path) const
{
    const std::wstring personal = GetPersonalFolderPath();
    if (path.compare(0, personal.size(), personal) == 0)
        return TmText(3110) + path.substr(personal.size());
    return path;
}

// Takes input and the workers' messages forwarded from the host window. Pointers in lParam are
// read in place and not freed, so they have to stay valid until this returns; the name in
// UM_MENU_COMMAND is the exception and is owned here.
LRESULT CWndTamsick::HandleHostMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == UM_MENU_COMMAND) {
        // The menu's posted name is ours to free, also while closing.
        std::unique_ptr<wchar_t[]> name(reinterpret_cast<wchar_t*>(wParam));
        if (name && !m_bClosing)
            RunMenuCommand(name.get());
        return 0;
    }
    if (m_bClosing)
        return 0;
    switch (uMsg) {
    case WM_KEYDOWN:
        // Enter and Escape come through the host's default-key handler, ahead
        // of the focused control; taken here too they were handled twice.
        if (wParam != VK_RETURN && wParam != VK_ESCAPE)
            OnKeyDown(wParam);
        break;
    case WM_LBUTTONDOWN:
        leftButtonDown = 1;
        break;
    case WM_LBUTTONDBLCLK: {
        // Converted to the host's client coordinates before the comparison with the rows of the
        // selection. The right and bottom edges count as outside.
        POINT pt{};
        ::GetCursorPos(&pt);
        ::ScreenToClient(hostWindow, &pt);
        if (m_pList)
            for (int i : m_pList->GetSelectedIndices()) {
                RECT r;
                if (m_pList->RowRect(i, r) && pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom)
                    doubleClickOnRow = 1;
            }
        break;
    }
    case WM_RBUTTONDOWN:
        leftButtonDown = 0;
        break;
    case WM_DROPFILES: {
        bool handled = false;
        OnDropFiles(wParam, lParam, handled);
        break;
    }
    case UM_LIST_ADD_ROWS:
        // The first batch ends the wait, even if more are to follow.
        if (m_pLoading && m_pLoading->IsVisible())
            m_pLoading->SetVisible(false);
        if (m_pList && lParam)
            m_pList->AddRows(*reinterpret_cast<RowBatch*>(lParam), static_cast<int>(wParam));
        break;
    case UM_LIST_REFRESH:
        // Without a selected tree row there is no location to list again.
        if (m_pTree && m_pTree->GetCurSel() >= 0)
            RequestListUpdate(viewKind, currentTitle, currentKey);
        break;
    case UM_MAIL_RECEIVED:
        // New mail brings new attachments; a search's hits stay as found.
        if (viewKind == kAttachmentCenter && m_pTree && m_pTree->GetCurSel() >= 0)
            RequestListUpdate(viewKind, currentTitle, currentKey);
        break;
    case UM_TREE_ADD_NODE: {
        auto* info = reinterpret_cast<TreeNodeInfo*>(lParam);
        // A node without a loaded parent is passed over.
        if (!m_pTree || !info || !info->parent || !info->parent->loaded)
            break;
        // A name already in the tree is refreshed, so a repeated message does not add a second
        // row.
        if (CTreeDirElementUI* existing = m_pTree->FindRow(info->name))
            m_pTree->RefreshNode(existing->Node());
        else
            m_pTree->AddNode(info->name.c_str(), info->key.c_str(), info->text.c_str(), info->hasChildren,
                             info->kind, info->parent);
        break;
    }
    case UM_LOCATION_LISTED:
        // The sender names the key it has listed. A listing that ends after the user has moved on
        // no longer matches currentKey and must not change the status.
        if (lParam && *reinterpret_cast<const std::wstring*>(lParam) == currentKey && m_pFileInfo1) {
            if (viewKind == kRootLocation)
                m_pFileInfo1->SetText(TmText(3101).c_str());
            else
                ShowRowCount();
        }
        break;
    case UM_LIST_SET_COLUMNS:
        if (m_pList)
            m_pList->SetColumns(static_cast<int>(wParam));
        break;
    case UM_TREE_REMOVE_NODE:
        if (m_pTree && lParam)
            if (CTreeDirElementUI* row = m_pTree->FindRow(reinterpret_cast<const wchar_t*>(lParam)))
                m_pTree->RemoveNode(row->Node());
        break;
    case UM_TREE_UPDATE_NODE: {
        // The node is named, never pointed at: a tree refilled since the
        // sender looked holds no node it could point to.
        if (!m_pTree || !lParam)
            break;
        const wchar_t* text = reinterpret_cast<const wchar_t*>(lParam);
        // A nonzero wParam says that the text is a real path, which is turned into the node's name
        // first; otherwise it is the name already.
        if (CTreeDirElementUI* row = m_pTree->FindRow(wParam ? NodeNameOfPath(text) : std::wstring(text)))
            m_pTree->UpdateExpander(row->Node());
        break;
    }
    case UM_COPY_CLASH:
        // The return value is the answer to the clash, so the sender has to wait for it; a missing
        // name gives 0.
        return lParam ? OnCopyClash(*reinterpret_cast<const std::wstring*>(lParam)) : 0;
    case UM_COPY_DONE:
        if (lParam)
            OnCopyDone(*reinterpret_cast<const std::wstring*>(lParam));
        break;
    case UM_LIST_UPDATE_DONE:
        // Done here as well as on the first rows, so that the sign also goes away when a listing
        // brings none.
        if (m_pLoading && m_pLoading->IsVisible())
            m_pLoading->SetVisible(false);
        ShowRowCount();
        break;
    default:
        break;
    }
    return 0;
}

// Returns 1 when the key has been used up and 0 when it may go on to the focused control.
LRESULT CWndTamsick::OnKeyDown(WPARAM wParam)
{
    CControlUI* focus = m_pManager ? m_pManager->GetFocus() : nullptr;
    const bool renaming = focus && focus == m_pRename;
    // Keys typed into one of the panel's edits are the edit's.
    const bool editing = focus && (focus == m_pRename || focus == m_pCreateRename || focus == m_pSearch);
    // A key used here is not handed on to the focused control: the list
    // that takes the focus from a rename would open its row on that Enter.
    // In the list, Enter is the list's own (it opens the current row).
    switch (wParam) {
    case VK_RETURN:
        // Moving the focus to the list is what ends a rename: the edit loses the focus, and Notify
        // commits the new name on that event.
        if (renaming || (focus && focus == m_pCreateRename)) {
            if (m_pList)
                m_pList->SetFocus();
            return 1;
        }
        if (focus && focus == m_pSearch) {
            // While results show, Enter searches again only for a new text.
            if (searchIdle)
                ToggleSearch();
            else if (m_pSearch->GetText().GetData() != searchedText)
                StartSearch();
            return 1;
        }
        break;
    case VK_ESCAPE:
        if (renaming) {
            CommitRename(true);
            return 1;
        }
        break;
    case VK_DELETE:
        // Limited to the three views of real folders; in the recycle bin, attachments and search
        // results the key does nothing.
        if (!editing && (viewKind == kPersonalFolder || viewKind == kDesktop || viewKind == kDrive))
            PostRecycleCommand(kDeleteSelection);
        break;
    case VK_F2:
        if (!editing)
            BeginRename(false);
        break;
    case 0x72: // F3
        if (m_pSearch)
            m_pSearch->SetFocus();
        break;
    default:
        break;
    }
    return 0;
}

LRESULT CWndTamsick::OnCtrlKey(WPARAM wParam)
{
    // Ctrl with a key typed into one of the panel's edits is the edit's: a
    // paste into the rename edit must not paste the clipboard's files.
    CControlUI* focus = m_pManager ? m_pManager->GetFocus() : nullptr;
    if (focus && (focus == m_pRename || focus == m_pCreateRename || focus == m_pSearch))
        return 0;
    // Copy, cut and paste need a real folder as source or target. Selecting everything works in
    // any view.
    const bool folder = viewKind == kPersonalFolder || viewKind == kDesktop || viewKind == kDrive;
    // Letters arrive as virtual key codes, which equal the capital letters whether or not Shift is
    // down. Copy and cut share one method and differ in its argument.
    if (wParam == 'A')
        SelectAllRows();
    else if ((wParam == 'C' || wParam == 'X') && folder)
        CopySelectionToClipboard(wParam == 'C');
    else if (wParam == 'V' && folder)
        PasteFromClipboard();
    return 0;
}

