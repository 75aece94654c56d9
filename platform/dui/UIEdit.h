// Single-line edit drawn by the toolkit: caret, selection, password and
// number-only modes, a character limit, read-only; text arrives as WM_CHAR
// (keyboard and input-method commits alike).
#pragma once

#include "platform/dui/UILabel.h"

namespace DuiLib {

class CEditUI : public CLabelUI
{
public:
    CEditUI();
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override;

    void SetEnabled(bool bEnable = true) override;
    void SetText(LPCTSTR pstrText) override;
    void SetMaxChar(UINT uMax);
    UINT GetMaxChar() const { return m_uMaxChar; }
    void SetReadOnly(bool bReadOnly);
    bool IsReadOnly() const { return m_bReadOnly; }
    void SetPasswordMode(bool bPasswordMode);
    bool IsPasswordMode() const { return m_bPasswordMode; }
    void SetPasswordChar(TCHAR cPasswordChar);
    TCHAR GetPasswordChar() const { return m_cPasswordChar; }
    void SetNumberOnly(bool bNumberOnly);
    bool IsNumberOnly() const { return m_bNumberOnly; }

    LPCTSTR GetNormalImage() { return m_sNormalImage; }
    void SetNormalImage(LPCTSTR pStrImage);
    LPCTSTR GetHotImage() { return m_sHotImage; }
    void SetHotImage(LPCTSTR pStrImage);
    LPCTSTR GetFocusedImage() { return m_sFocusedImage; }
    void SetFocusedImage(LPCTSTR pStrImage);
    LPCTSTR GetDisabledImage() { return m_sDisabledImage; }
    void SetDisabledImage(LPCTSTR pStrImage);
    // The edit is drawn by the toolkit and has no native window: null. Its
    // text is always current, so nothing needs to be handed over first.
    HWND GetNativeEditHWND() const { return nullptr; }
    void SetNativeEditBkColor(DWORD dwBkColor) { m_dwEditbkColor = dwBkColor; }
    DWORD GetNativeEditBkColor() const { return m_dwEditbkColor; }

    // Selection in characters; -1 as end means the end of the text.
    void SetSel(long nStartChar, long nEndChar);
    void SetSelAll();
    void SetReplaceSel(LPCTSTR lpszReplace);
    long GetSelStart() const { return std::min(m_nSelStart, m_nCaret); }
    long GetSelEnd() const { return std::max(m_nSelStart, m_nCaret); }
    long GetCaret() const { return m_nCaret; }

    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void SetVisible(bool bVisible = true) override;
    void SetInternVisible(bool bVisible = true) override;
    SIZE EstimateSize(SIZE szAvailable) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintStatusImage(HDC hDC) override;
    void PaintText(HDC hDC) override;

protected:
    CDuiString DisplayText() const;
    long CharAt(POINT pt);
    RECT TextRect() const;
    void Insert(const std::wstring& text);
    void EraseSelection();
    void Changed();
    void ScrollToCaret();

    UINT m_uMaxChar = 255;
    bool m_bReadOnly = false;
    bool m_bPasswordMode = false;
    bool m_bNumberOnly = false;
    TCHAR m_cPasswordChar = L'\x2022';
    UINT m_uButtonState = 0;
    CDuiString m_sNormalImage;
    CDuiString m_sHotImage;
    CDuiString m_sFocusedImage;
    CDuiString m_sDisabledImage;
    DWORD m_dwEditbkColor = 0xFFFFFFFF;
    long m_nCaret = 0;
    long m_nSelStart = 0;
    int m_nScrollX = 0;
    bool m_bSelecting = false;
};

} // namespace DuiLib
