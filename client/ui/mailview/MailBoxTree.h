// The folder tree of the mail view: one top-level row per account, its
// folders below, and the custom-folder row that names and renames a folder
// in place on the server.
#pragma once

#include "client/ui/mailview/MailTreeList.h"

class CMailBoxTreeContainerElement : public DuiLib::CListContainerElementUI
{
public:
    CMailBoxTreeContainerElement();

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void DoEvent(DuiLib::TEventUI& event) override;

    // The edit's notifications; commits on "killfocus" and "return" (Escape
    // reaches DoEvent and cancels).
    bool OnEditNotify(void* param);
    // True starts naming or renaming, false commits.
    void SetEditMode(bool edit);

    DuiLib::CLabelUI* m_pLabel = nullptr;
    DuiLib::CEditUI* m_pEdit = nullptr;

private:
    void StartEdit();
    void Commit();
    // Leaves the edit as if it had not been opened.
    void Cancel();
    // The user data of the other rows under the same parent.
    std::vector<std::wstring> SiblingNames() const;

    bool m_bCommitting = false;
};

class CMailBoxTree : public CMailTreeList
{
public:
    CMailBoxTree();

    LPCTSTR GetClass() const override;
    // Text is toolkit markup: callers escape names from outside.
    MailTreeNode* AddNode(const std::wstring& text, MailTreeNode* parent, const std::wstring& name,
                          const std::wstring& userData);
    MailTreeNode* AddCustomFolderNode(const std::wstring& text, MailTreeNode* parent,
                                      const std::wstring& userData);

    bool Remove(DuiLib::CControlUI* pControl, bool bDoNotDestroy = false) override;
    bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;

protected:
    DuiLib::CDuiString RowHtml(const MailTreeNode* node) const override;
};

// The markup of a custom folder's row for its name (escaped here).
std::wstring CustomFolderRowHtml(const std::wstring& name);
