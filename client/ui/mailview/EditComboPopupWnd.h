// The address suggestions under the compose window's recipient fields. A
// pop-up that never takes the focus: the field keeps the keyboard and Up,
// Down and Enter reach the list through the owner window's keys.
#pragma once

#include "platform/dui/UIlib.h"

#include <string>
#include <vector>

class CMultiLineEditUI;

class CEditComboPopupWnd : public DuiLib::CPopupWnd
{
public:
    // Creates the pop-up hidden, placed under the field at x (client
    // coordinates of the field's window), or above it when there is no room.
    bool Init(CMultiLineEditUI* owner, int x);
    void SetOwnerEdit(CMultiLineEditUI* owner) { m_pOwnerEdit = owner; }
    CMultiLineEditUI* GetOwnerEdit() const { return m_pOwnerEdit; }

    // Refills the list and keeps the typed part's character range; hides
    // the pop-up when there is nothing to suggest. Does not show it.
    void ShowMatches(const std::vector<std::wstring>& matches, int start, int end);
    DuiLib::CListUI* GetList() const { return m_pList; }
    // One wheel notch of the owner field.
    void Scroll(bool down);

    void Notify(DuiLib::TNotifyUI& msg) override;

protected:
    bool OnOwnerKey(UINT uMsg, WPARAM wParam) override;
    LPCTSTR GetWindowClassName() const override { return L"EditComboPopupWnd"; }

private:
    void Pick(DuiLib::CControlUI* row);

    CMultiLineEditUI* m_pOwnerEdit = nullptr;
    DuiLib::CListUI* m_pList = nullptr;
    int m_nStart = 0;
    int m_nEnd = 0;
};

// The text with [start, end) replaced by the pick and ";", the range clamped
// to the text; the caret goes after the ";".
std::wstring ReplaceTypedPart(const std::wstring& text, int start, int end, const std::wstring& pick,
                              long& caret);
