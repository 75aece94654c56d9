// The share window's organisation tree: departments and people with a
// three-state check each; checking a node checks its subtree and its
// ancestors show what their children hold. The wheel scrolls smoothly.
#pragma once

#include "platform/dui/UIlib.h"

#include <string>
#include <utility>
#include <vector>

namespace FriendShare {

class CCustomTreeNodeUI;

struct ShareTreeNode
{
    std::vector<ShareTreeNode*> children;
    ShareTreeNode* parent = nullptr;
    int level = -1;
    bool group = false;
    bool expanded = false;
    bool opened = false;
    bool leaf = true;
    int check = 0; // 0 unchecked, 1 partly, 2 checked
    std::wstring picture;
    std::wstring text;
    CCustomTreeNodeUI* element = nullptr;
};

class CCustomTreeNodeUI : public DuiLib::CListLabelElementUI
{
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void DoEvent(DuiLib::TEventUI& event) override;
    ShareTreeNode* Node() const { return reinterpret_cast<ShareTreeNode*>(GetTag()); }
};

class CCustomTreeUI : public DuiLib::CListUI
{
public:
    static constexpr UINT kWheelTimer = 10;

    CCustomTreeUI();
    ~CCustomTreeUI() override;

    void SetVisible(bool bVisible = true) override;
    void DoEvent(DuiLib::TEventUI& event) override;
    bool Add(DuiLib::CControlUI* pControl) override;
    bool AddAt(DuiLib::CControlUI* pControl, int iIndex) override;
    bool Remove(DuiLib::CControlUI* pControl, bool bDoNotDestroy = false) override;
    bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
    void RemoveAll() override;

    // text and picture are plain text and markup; the text is escaped.
    ShareTreeNode* AddNode(ShareTreeNode* parent, LPCTSTR rowName, LPCTSTR picture, LPCTSTR text, bool group);
    bool RemoveNode(ShareTreeNode* node);
    void ExpandNode(ShareTreeNode* node, bool expand);
    void SetCheckState(int state, ShareTreeNode* node);
    std::pair<int, int> GetExpanderRange(ShareTreeNode* node) const;
    std::pair<int, int> GetCheckRange(ShareTreeNode* node) const;
    void UpdateNodeText(ShareTreeNode* node);
    static int ComputeCheckState(const ShareTreeNode* node);
    std::wstring RowText(const ShareTreeNode* node) const;
    ShareTreeNode* GetRoot() const { return m_pRoot; }

    int StepSize() const { return m_nStepSize; }
    int StepsLeft() const { return m_nRemaining; }

private:
    void DeleteSubtree(ShareTreeNode* node);
    void EndWheelScroll();
    int CurrentShift() const;

    ShareTreeNode* m_pRoot;
    int m_nStepSize = 0;
    int m_nTotal = 0;
    int m_nRemaining = 0;
};

} // namespace FriendShare
