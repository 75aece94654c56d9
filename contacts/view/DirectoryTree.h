// The group tree: a tree drawn in a toolkit list. Each node is one row whose
// markup text carries its indentation and expander; a parallel tree of Node
// records says which row belongs under which.
#pragma once

#include "contacts/view/ContactNode.h"

namespace ZennortContactDll {

class ITreeNodeSource;

class CTreeDirElementUI : public DuiLib::CListLabelElementUI
{
public:
    CTreeDirElementUI();
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void DoEvent(DuiLib::TEventUI& event) override;
    Node* GetNode() const { return reinterpret_cast<Node*>(GetTag()); }
};

class CDirectoryUI : public DuiLib::CListUI
{
public:
    CDirectoryUI();
    ~CDirectoryUI() override;

    void SetVisible(bool bVisible = true) override;
    void DoEvent(DuiLib::TEventUI& event) override;
    bool Add(DuiLib::CControlUI* pControl) override;
    bool AddAt(DuiLib::CControlUI* pControl, int iIndex) override;
    bool Remove(DuiLib::CControlUI* pControl, bool bDoNotDestroy = false) override;
    bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
    void RemoveAll() override;

    // source: an address-book tree node whose record and id the node copies.
    Node* AddNode(LPCTSTR text, LPCTSTR name, LPCTSTR userData, bool hasChildren, int bookKind, Node* parent,
                  class ITreeNode* source = nullptr);
    bool RemoveNode(Node* node);
    void ExpandNode(Node* node, bool expand);
    Node* GetRoot() const { return m_pRoot; }
    bool HoldsItem(DuiLib::CControlUI* item) const;

    // "<x 2>" and one "<x 16>" per level.
    static std::wstring Indent(int level);
    // The escaped name, so markup in a name shows as typed.
    static std::wstring Escaped(const DuiLib::CDuiString& text);

    // Wheel scrolling state, for tests.
    int WheelDelta() const { return m_nDelta; }
    int WheelSteps() const { return m_nSteps; }
    int WheelStepsLeft() const { return m_nStepsLeft; }

    static constexpr UINT kScrollTimer = 10;

private:
    void ShowDescendants(Node* node, bool rewrite);
    void DeleteNodes(Node* node);
    void OnWheel(int code);
    void OnScrollTimer();

    int m_nLastHot = -1;
    Node* m_pRoot;
    int m_nDelta = 0;
    int m_nSteps = 0;
    int m_nStepsLeft = 0;
};

} // namespace ZennortContactDll
