// The address-book tree of the compose window's recipient picker: groups and
// their contacts. Contact rows are named by their address.
#pragma once

#include "client/ui/mailview/MailTreeList.h"

class CWriteWnd;

class CAddressTreeList : public CMailTreeList
{
public:
    LPCTSTR GetClass() const override;
    // The compose window and its address-tree lock; painting holds the lock
    // once an owner is set.
    void SetOwner(CWriteWnd* owner, std::recursive_mutex* treeLock);
    CWriteWnd* GetOwnerWnd() const { return m_pOwner; }

    // A null name makes a group row. The text is shown literally.
    MailTreeNode* AddNode(const std::wstring& text, MailTreeNode* parent, const wchar_t* name);

    bool Remove(DuiLib::CControlUI* pControl, bool bDoNotDestroy = false) override;
    bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;

protected:
    DuiLib::CDuiString RowHtml(const MailTreeNode* node) const override;

private:
    CWriteWnd* m_pOwner = nullptr;
    std::recursive_mutex* m_pOwnerLock = nullptr;
};

// A top-level text without its runs of five blanks.
std::wstring WithoutFiveBlankRuns(std::wstring text);
