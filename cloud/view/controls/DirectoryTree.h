// A folder tree drawn in a toolkit list: each node is a row whose markup
// text carries its indentation and expander; a tree of node records keeps
// parents, children and expansion. Local folders load their subfolders on
// their first expansion; other nodes get their children from the caller.
#pragma once

#include "cloud/view/controls/Subfolders.h"
#include "platform/dui/UIlib.h"

#include <functional>
#include <string>
#include <vector>

class CTreeDirElementUI;

struct DirTreeNode
{
    std::vector<DirTreeNode*> children;
    DirTreeNode* parent = nullptr;
    bool expanded = false;
    bool loaded = false;
    bool hasChildren = false;
    int kind = 0;
    int level = -1;
    std::wstring text;
    CTreeDirElementUI* element = nullptr;
};

// What the cloud-disk view and the file box draw differently.
struct DirTreeLook
{
    std::wstring expanded = L"<i expanded_ulverin.png >";
    std::wstring collapsed = L"<i noexpand_ulverin.png >";
    std::wstring folderIcon = L"Ulverin\\UlverinWnd\\folder.png";

    static DirTreeLook Cloud() { return {}; }
    static DirTreeLook FileBox()
    {
        return {L"<i Tamsick\\MainWnd\\expanded.png >", L"<i Tamsick\\MainWnd\\noexpand.png >",
                L"Tamsick\\MainWnd\\folder.png"};
    }
};

class CTreeDirElementUI : public DuiLib::CListLabelElementUI
{
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void DoEvent(DuiLib::TEventUI& event) override;
    DirTreeNode* Node() const { return reinterpret_cast<DirTreeNode*>(GetTag()); }
    bool IsHot() const { return (m_uButtonState & UISTATE_HOT) != 0; }
};

// The shared event handling of tree rows: hot state, "itemclick" on a left
// or right press without selecting the row.
bool HandleTreeRowEvent(DuiLib::CListLabelElementUI* row, UINT& buttonState, DuiLib::TEventUI& event);

class CDirectoryUI : public DuiLib::CListUI
{
public:
    explicit CDirectoryUI(DirTreeLook look = DirTreeLook::Cloud());
    ~CDirectoryUI() override;

    void SetVisible(bool bVisible = true) override;
    void DoEvent(DuiLib::TEventUI& event) override;
    bool Add(DuiLib::CControlUI* pControl) override;
    bool AddAt(DuiLib::CControlUI* pControl, int iIndex) override;
    bool Remove(DuiLib::CControlUI* pControl, bool bDoNotDestroy = false) override;
    bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
    void RemoveAll() override;

    DirTreeNode* AddNode(LPCTSTR rowName, LPCTSTR userData, LPCTSTR text, bool hasChildren, int kind,
                         DirTreeNode* parent = nullptr);
    bool RemoveNode(DirTreeNode* node);
    void RemoveChildren(DirTreeNode* node);
    void ExpandNode(DirTreeNode* node, bool expand);
    void RefreshNode(DirTreeNode* node);
    void LoadSubfolders(DirTreeNode* node);
    void UpdateExpander(DirTreeNode* node);
    // [first, second) from the row's left edge; {0, 0} for the root.
    std::pair<int, int> GetExpanderRange(DirTreeNode* node) const;
    CTreeDirElementUI* NodeAtPoint(int x, int y) const;
    DirTreeNode* GetRoot() const { return m_pRoot; }
    // Row text of a node: indentation, expander, text.
    std::wstring RowText(const DirTreeNode* node) const;

    // How often the file system was searched (for tests of lazy loading).
    int SearchCount() const { return m_nSearches; }

private:
    bool IsLocalDirectory(const DirTreeNode* node) const;
    bool HasSubdirectory(const std::wstring& path) const;
    void ShowSubtreeRows(DirTreeNode* node);
    void Rewrite(DirTreeNode* node);
    void DeleteRecords(DirTreeNode* node);
    bool UnlinkAndRemove(DirTreeNode* node);

    DirTreeLook m_look;
    DirTreeNode* m_pRoot;
    int m_nSearches = 0;
};

DirTreeNode* LastDescendant(DirTreeNode* node);
