// The tree scheme shared by the mailbox tree and the address tree: a list
// whose rows carry node records (level, parent, children, expanded state) in
// their tags, kept in pre-order, with eased wheel scrolling.
#pragma once

#include "platform/dui/UIlib.h"

#include <list>
#include <mutex>
#include <vector>

struct MailTreeNode
{
    MailTreeNode() = default;
    MailTreeNode(const MailTreeNode&) = delete;
    MailTreeNode& operator=(const MailTreeNode&) = delete;
    // Owns the records of its subtree, not their rows.
    ~MailTreeNode();

    std::list<MailTreeNode*> children;
    MailTreeNode* parent = nullptr;
    int level = -1;
    bool expanded = true;
    DuiLib::CDuiString text;
    DuiLib::CControlUI* row = nullptr;
};

class CMailTreeList : public DuiLib::CListUI
{
public:
    CMailTreeList();
    ~CMailTreeList() override;

    MailTreeNode* GetRoot() const { return m_pRoot; }
    bool RemoveNode(MailTreeNode* node);
    // New markup for a node; its row shows it at once.
    void SetNodeText(MailTreeNode* node, const DuiLib::CDuiString& text);
    void SetChildVisible(MailTreeNode* node, bool expand);
    SIZE GetExpanderSizeX(MailTreeNode* node) const;

    void SetVisible(bool bVisible = true) override;
    void SetInternVisible(bool bVisible = true) override;
    void DoEvent(DuiLib::TEventUI& event) override;
    // Only "ListLabelElementUI" rows come in from outside.
    bool Add(DuiLib::CControlUI* pControl) override;
    bool AddAt(DuiLib::CControlUI* pControl, int iIndex) override;
    void RemoveAll() override;

    // The current wheel impulse, for the owners' and tests' eyes.
    int ScrollDelta() const { return m_nScrollDelta; }
    unsigned ScrollStepsLeft() const { return m_nStepsLeft; }

protected:
    // The row's html for the node's current state.
    virtual DuiLib::CDuiString RowHtml(const MailTreeNode* node) const = 0;
    // Links a new row and record into the tree after the parent's subtree;
    // null (and both destroyed) when the list refuses the row.
    MailTreeNode* InsertNode(DuiLib::CControlUI* row, MailTreeNode* parent, const DuiLib::CDuiString& text,
                             bool expanded, int height);
    // The record a row carries, or null.
    static MailTreeNode* NodeOfRow(DuiLib::CControlUI* row);
    // Takes a row out of the list and frees it once the handler running on
    // it has returned.
    void ReleaseRow(DuiLib::CControlUI* row);
    // A row with a record goes with its subtree, one without alone.
    bool RemoveRow(DuiLib::CControlUI* row);
    // The paint under the owner's lock when there is one; never throws.
    void PaintLocked(HDC hDC, const RECT& rcPaint, std::recursive_mutex* lock);

private:
    void FreeLater(DuiLib::CControlUI* row);
    static MailTreeNode* LastDescendant(MailTreeNode* node);
    int StepNow() const;

    MailTreeNode* m_pRoot = nullptr;
    int m_nScrollDelta = 0;
    unsigned m_nScrollSteps = 0;
    unsigned m_nStepsLeft = 0;
};

// The markup of an expander icon for the state, with its trailing blank.
const wchar_t* TreeExpanderIcon(bool expanded);
