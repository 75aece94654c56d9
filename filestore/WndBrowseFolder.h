// The save-as dialog of the attachment centre: a folder tree (the personal
// folder, Computer with its drives, the desktop), the chosen folder's rows
// and the file name. OK checks the choice and leaves it in saveAsFilePath.
#pragma once

#include "platform/dui/UIlib.h"

#include <string>

class CTmTree;
class CTmList;
struct DirTreeNode;

// The full path confirmed last, and the folder confirmed last (preselected
// at the next opening).
extern std::wstring saveAsFilePath;
extern std::wstring lastSaveFolder;

class CWndBrowseFolder : public DuiLib::WindowImplBase
{
public:
    explicit CWndBrowseFolder(const std::wstring& fileName);
    ~CWndBrowseFolder() override;

    LPCTSTR GetWindowClassName() const override { return L"CWndBrowseFolder"; }
    DuiLib::CDuiString GetSkinFolder() override { return L""; }
    DuiLib::CDuiString GetSkinFile() override { return L"Tamsick/AttachSaveAs.xml"; }
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;

    // The dialog open now, or null (it is modal).
    static CWndBrowseFolder* Shown();
    DuiLib::CControlUI* Find(const wchar_t* name) { return m_PaintManager.FindControl(name); }
    const std::wstring& SelectedFolder() const { return m_selectedKey; }
    // Selects the tree node of key (a folder path or "Computer"), opening
    // the nodes above it; false when it has none.
    bool SelectFolder(const std::wstring& key);

private:
    void BuildTree();
    DirTreeNode* FindNode(const std::wstring& key);
    void ShowNode(DirTreeNode* node);
    void OnListActivate(int index);
    // The OK check: true when the dialog may close with 1.
    bool Confirm();

    std::wstring m_selectedKey;
    std::wstring m_fileName;
    int m_shownKind = 0;
    CTmTree* m_pTree = nullptr;
    CTmList* m_pList = nullptr;
    DuiLib::CControlUI* m_pEditPath = nullptr;
    DuiLib::CControlUI* m_pEditName = nullptr;
};
