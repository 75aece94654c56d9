// The file-box panel the main window embeds as its file-box tab: the
// navigation tree, the file list, the toolbar and the information area,
// built from "Tamsick/Tamsick.xml" into the host's paint manager. Workers
// send their results to the host window, which forwards them here.
#pragma once

#include "filestore/IAccountMgr.h"
#include "filestore/ICallBackFunTm.h"
#include "filestore/TmRecords.h"

#include "platform/dui/UIlib.h"
#include "platform/win/Export.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CTmTree;
class CTreeDirElementUI;
class CTmList;
class CThreadListUpdate;
class CThreadUpdateLanguage;
class CLanguageRelayWnd;
class CTamsickThreadBase;
class CCloudStorageControl;
class CGifAnimUIEx;
struct DirTreeNode;
struct RecycleBinPlace;

struct NewFileType
{
    std::wstring extension;
    std::wstring typeName;
};

// The values of UM_TREE_ADD_NODE.
struct TreeNodeInfo
{
    std::wstring text;
    std::wstring name;
    std::wstring key;
    bool hasChildren = false;
    int kind = 0;
    DirTreeNode* parent = nullptr;
};

extern std::vector<HistoryEntry> backHistory;
extern std::vector<HistoryEntry> forwardHistory;

// The library's interface: the host derives nothing but reaches all of it.
class MAIL_EXPORT CWndTamsick : public DuiLib::CContainerUI,
                    public DuiLib::IDialogBuilderCallback,
                    public DuiLib::INotifyUI,
                    public IAccountMgr,
                    public ICallBackFunTm
{
public:
    CWndTamsick(DuiLib::CPaintManagerUI* pm, HWND host, int language);
    ~CWndTamsick() override;

    void DoEvent(DuiLib::TEventUI&) override {}

    virtual void OnWindowInit();
    virtual void OnButtonClick(DuiLib::TNotifyUI& msg);
    virtual LRESULT HandleHostMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnKeyDown(WPARAM wParam);
    virtual LRESULT OnCtrlKey(WPARAM wParam);
    virtual LRESULT OnDropFiles(WPARAM drop, LPARAM lParam, bool& handled);

    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
    void Notify(DuiLib::TNotifyUI& msg) override;

    void SetAccountName(const wchar_t* account, const wchar_t* drive) override;
    void SetOpenMailCallback(const OpenMailFun& fun) override { openMailCallback = fun; }
    void SetTextQueryCallback(const TextQueryFun& fun) override { textQueryCallback = fun; }
    void SetWriteMailCallback(const WriteMailFun& fun) override { writeMailCallback = fun; }
    void SetOpenEmlCallback(const OpenEmlFun& fun) override { openEmlCallback = fun; }

    // Tree, history and information area.
    void BuildRootNodes();
    void RefreshCurrent();
    void RequestListUpdate(int kind, const std::wstring& title, const std::wstring& key);
    void GoBack();
    void GoForward();
    void ShowItemStatus(int kind, int row);
    void ShowLocationInfo(int kind, const std::wstring& title);
    void ApplyLanguageTexts();
    // The language reload, on the user-interface thread.
    void ReloadLanguage();

    // Showing, selecting and opening.
    void ShowLocation(int kind, const std::wstring& title, const std::wstring& key);
    void ResetSearch();
    // The search button and Enter in the search box: start or cancel.
    void ToggleSearch();
    void StartSearch();
    void FilterRows();
    void StartFileSearch();
    void ShowNewFileButtons(int kind);
    void UpdateMenuButtons();
    void OnListItemSelect(DuiLib::TNotifyUI& msg);
    void OnFrameSelect();
    void OnListBodyFocus(DuiLib::TNotifyUI& msg);
    void SelectAllRows();
    void ShowNoSelectionStatus();
    void OnTreeItemClick(DuiLib::TNotifyUI& msg);
    void OnListItemActivate(DuiLib::TNotifyUI& msg);
    // What a double click on the row does.
    void ActivateRow(int row);
    void OpenSelectedItem();
    void OpenFileLocation();
    void OnHeaderClick(DuiLib::TNotifyUI& msg);
    void BuildNewFileToolbar();

    // Recycle-bin commands. Each runs on the user-interface thread, one run
    // at a time, from a posted wake: a command posted during a run (its
    // questions run a modal loop) is served after it.
    enum RecycleCommand
    {
        kDeleteSelection = 1,
        kRestoreSelection,
        kCompleteDeleteSelection,
        kEmptyRecycleBin,
    };
    void PostRecycleCommand(int command);
    void RunPendingRecycleCommands();
    void MoveSelectionToRecycleBin(int kind);
    void RestoreSelection();
    void CompleteDeleteSelection();
    void EmptyRecycleBin();
    void RefreshSelectedTreeNode();
    void RefreshPersonalFolderNode();
    // The context menu's item names (any letter case) and the toolbar's
    // button texts; a name without a command does nothing.
    void RunMenuCommand(const std::wstring& name);
    void RunToolbarCommand(const std::wstring& text);
    // The list's context menu ("menu" of file_list) and the "New" drop-down.
    void ShowContextMenu(DuiLib::TNotifyUI& msg);
    void ShowNewFileMenu(DuiLib::CControlUI* button);
    // What the last pop-up menu held.
    struct MenuRecord
    {
        int width = 0;
        int height = 0;
        std::vector<std::wstring> names;
        std::vector<std::wstring> texts;
        std::vector<bool> enabled;
    };
    MenuRecord lastMenu;

    // New items and in-place renaming in folder locations.
    void NewFolder(DuiLib::CControlUI* button);
    void NewFileFromTemplate();
    void BeginRename(bool newItem = false);
    void BeginRenameNewItem();
    void CommitRename(bool cancel);

    // Copy to the clipboard, paste and dropped files; the copy runs on a worker.
    void CopySelectionToClipboard(bool copy);
    void PasteFromClipboard();
    bool StartCopy(const std::vector<std::wstring>& sources, const std::wstring& folder, bool cut);
    // Starts a copy worker on packet with its progress window.
    bool RunCopyWorker(const std::shared_ptr<CopyFileInfo>& packet);
    LRESULT OnCopyClash(const std::wstring& name);

    // Rows dragged onto a list row or a tree node (the list's drag state).
    void OnCustomDrag();
    // dragged, target: row numbers of the list.
    void DropOnListRow(int dragged, int target);
    void DropOnTreeNode(CTreeDirElementUI* target, int dragged);

    // Attachment commands; a callback the host did not set is not called.
    void OpenMailOfAttachment();
    void SaveAttachments();
    void WriteMailWithSelection();
    // The properties dialog of the current row's file or folder.
    void ShowProperties();
    void OnCopyDone(const std::wstring& folder);
    // The recycle folder and database of the account; busy time-out for its statements.
    RecycleBinPlace RecycleBinPlaceOfAccount() const;

    CTmTree* Tree() const { return m_pTree; }
    CTmList* List() const { return m_pList; }
    CThreadListUpdate* ListWorker() const { return listThread; }
    int ViewKind() const { return viewKind; }

    HWND hostWindow = nullptr;
    std::vector<NewFileType> newFileTypes;
    bool renameCancelled = false;
    // The item an inline rename is on and its folder: a listing meanwhile
    // makes the rows anew, so the row is found again by the item's name.
    std::wstring renameItem;
    std::wstring renameFolder;
    bool searchIdle = true;
    // The text of the search whose results or filter are shown.
    std::wstring searchedText;
    int viewKind = 0;
    CTamsickThreadBase* searchThread = nullptr;
    CThreadListUpdate* listThread = nullptr;
    std::vector<CTamsickThreadBase*> workerThreads;
    // The copy workers' progress windows (those gone are no windows any more).
    std::vector<HWND> copyProgressWindows;
    CThreadUpdateLanguage* languageThread = nullptr;
    int leftButtonDown = 0;
    int doubleClickOnRow = 0;
    OpenMailFun openMailCallback;
    TextQueryFun textQueryCallback;
    WriteMailFun writeMailCallback;
    OpenEmlFun openEmlCallback;

private:
    DuiLib::CControlUI* Find(const wchar_t* name) const;
    void FindControls();
    void NavigateToRow(DuiLib::CControlUI* row);
    void OpenMenu(DuiLib::CControlUI* owner, POINT clientPoint, int width, const std::vector<std::wstring>& icons);
    void MoveToEntry(const HistoryEntry& entry);
    void ShowSeveralSelected(int count);
    void ShowRowCount();
    void ShowSearchCancelButton();
    // Opens a file with its program through the one opening rule; "eml"
    // goes to the host when emlToHost.
    void OpenFile(const std::wstring& path, bool emlToHost, HWND owner);
    void OpenAttachment(int row);
    void GoIntoChild(const std::wstring& key);
    std::wstring NodeNameOfPath(const std::wstring& path) const;
    // Moves the row's item into targetFolder (its row then goes; true), or
    // hands it to a copy worker when the folder is on another file system.
    bool MoveDraggedItem(int dragged, const std::wstring& targetFolder, DirTreeNode* targetNode);

    std::unique_ptr<CCloudStorageControl> storageView;
    std::recursive_mutex treeLock;
    DuiLib::CControlUI *m_pCurAccount = nullptr, *m_pBtnBack = nullptr, *m_pBtnForward = nullptr;
    DuiLib::CControlUI *m_pPath = nullptr, *m_pSearch = nullptr, *m_pRename = nullptr, *m_pCreateRename = nullptr;
    DuiLib::CControlUI *m_pHorAddressBar = nullptr, *m_pVerNewFileTool = nullptr, *m_pVerRbnMenu = nullptr;
    DuiLib::CControlUI *m_pVerTransListButton = nullptr, *m_pHorWholeTool = nullptr, *m_pLabelWelcome = nullptr;
    CTmTree* m_pTree = nullptr;
    CTmList* m_pList = nullptr;
    DuiLib::CControlUI *m_pHorTamsickDisplay = nullptr, *m_pBigIcon = nullptr, *m_pFileInfo1 = nullptr;
    DuiLib::CControlUI *m_pFileInfo2 = nullptr, *m_pLabMessage = nullptr, *m_pLoading = nullptr;
    bool m_bClosing = false;
    std::vector<int> m_pendingRecycle;
    CLanguageRelayWnd* m_pCommandRelay = nullptr;
    bool m_bRecycleRunning = false;
};

// The "New" types for which moduleFolder holds a template "<ext>.<ext>", in
// the fixed order; ".doc" and the like give way to ".docx" and the like.
std::vector<NewFileType> BuildNewFileTypeList(const std::wstring& moduleFolder);
// Source folder followed by the attachment name, from an element name
// "mail id|index|name|folder"; empty when it has fewer parts or the name is
// not one plain file name.
std::wstring AttachmentSourcePath(const std::wstring& elementName);
// No ".." and none of \ / : * ? " < > |.
bool IsValidItemName(const std::wstring& name);

MAIL_EXPORT CWndTamsick* GetTamsickWnd(DuiLib::CPaintManagerUI* pm, HWND host, int& language);
