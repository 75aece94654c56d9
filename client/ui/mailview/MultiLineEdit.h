// The recipient field of the compose window ("MultiLineEdit"): in recipient
// mode it wraps onto further lines, turns commas and full-width separators
// into ";", grows its parent with its lines and steers the address
// drop-down; without an owner (the import window) it is a plain
// single-line edit. The text core of the toolkit's edit does the typing, so
// there is no native window.
#pragma once

#include "platform/dui/UIlib.h"

#include <string>

class CEditComboPopupWnd;
class CMultiLineEditUI;

// What the fields use of the window that holds them (the compose window).
class IRecipientFieldOwner
{
public:
    virtual ~IRecipientFieldOwner() = default;
    // Null until the window made its drop-down.
    virtual CEditComboPopupWnd* GetAddressPopup() = 0;
    virtual void SetCurrentRecipientEdit(CMultiLineEditUI* edit) = 0;
};

class CMultiLineEditUI : public DuiLib::CEditUI
{
public:
    explicit CMultiLineEditUI(IRecipientFieldOwner* owner);

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override;
    void SetText(LPCTSTR pstrText) override;
    // The text with the caret at a character index (a picked address).
    void SetTextAndCaret(const std::wstring& text, long caret);
    // Always null: the control edits its text itself. Caret index and
    // rectangle come from GetCaret and GetCaretRect.
    HWND GetNativeWindow() const { return nullptr; }
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    SIZE EstimateSize(SIZE szAvailable) override;
    void DoEvent(DuiLib::TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

    bool IsRecipientMode() const { return m_nShowVsLine >= 1; }
    IRecipientFieldOwner* GetOwnerWindow() const { return m_pOwner; }

private:
    enum class HeightRule
    {
        SetText,
        Typed,
        Caret
    };
    // The parent's height and the scroll bar from the line count.
    void ApplyHeight(HeightRule rule);
    void OnEditChanged();
    void SetParentBorder(DWORD color);
    CEditComboPopupWnd* Popup() const;

    int m_nShowVsLine = 0;
    IRecipientFieldOwner* m_pOwner = nullptr;
    int m_nLaidOutWidth = -1;
};

// Commas, full-width commas and full-width semicolons become ";"; true when
// anything changed.
bool ToRecipientSeparators(std::wstring& text);
