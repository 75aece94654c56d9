// The rich edit: a multi-line edit that is also a container (layouts may put
// controls into it), with the container's vertical scroll bar. Its text is
// plain, in one font and colour; it edits as the edit does (same text core).
// With "autoheight" it grows with its lines up to "maxlines", after which the
// scroll bar takes over.
#pragma once

#include "platform/dui/UIContainer.h"
#include "platform/dui/UIEdit.h"

namespace DuiLib {

class CRichEditUI : public CContainerUI
{
public:
    CRichEditUI();
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override;

    void SetText(LPCTSTR pstrText) override;
    int GetTextLength() const { return static_cast<int>(m_sText.size()); }
    void SetEnabled(bool bEnable = true) override;

    bool IsReadOnly() const { return m_core.readOnly; }
    void SetReadOnly(bool bReadOnly);
    bool IsWantReturn() const { return m_core.wantReturn; }
    void SetWantReturn(bool bWantReturn) { m_core.wantReturn = bWantReturn; }
    bool IsMultiLine() const { return m_core.multiLine; }
    void SetMultiLine(bool bMultiLine);
    void SetPasswordMode(bool bPassword);
    void SetNumberOnly(bool bNumberOnly) { m_core.numberOnly = bNumberOnly; }
    UINT GetLimitText() const { return m_core.maxChar; }
    void SetLimitText(UINT iChars) { m_core.maxChar = iChars; }

    int GetFont() const { return m_iFont; }
    void SetFont(int index);
    DWORD GetTextColor() const { return m_dwTextColor; }
    void SetTextColor(DWORD dwTextColor);
    RECT GetTextPadding() const { return m_rcTextPadding; }
    void SetTextPadding(RECT rc);

    // Selection in characters; -1 as end means the end of the text.
    void SetSel(long nStartChar, long nEndChar);
    void SetSelAll() { SetSel(0, -1); }
    void GetSel(long& nStartChar, long& nEndChar) const;
    void ReplaceSel(LPCTSTR lpszNewText);
    long GetCaret() const { return m_core.Caret(); }

    // Lines as laid out at the current width (wrapped ones included, at least 1).
    int GetLineCount() const;
    int GetLineHeight() const;
    int LineFromChar(long nIndex) const;
    RECT GetCaretRect() const;
    // Where the text is laid out: the item less inset, scroll bar and text padding.
    RECT GetTextRect() const;

    // Growing with the content: the fixed height follows the line count,
    // at most maxLines lines (0 = no limit) before the scroll bar is needed.
    void SetAutoHeight(bool bAuto, int nMaxLines = 0);
    bool IsAutoHeight() const { return m_bAutoHeight; }
    int GetAutoHeightMaxLines() const { return m_nMaxLines; }
    // The height that shows n lines.
    int HeightForLines(int nLines) const;

    // Called after the text or its layout changed; the default does nothing more.
    virtual bool OnTxViewChange(BOOL bUpdate);

    SIZE GetScrollPos() const override;
    void SetScrollPos(SIZE szPos) override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintText(HDC hDC) override;

protected:
    CEditTextCore::Frame TextFrame() const;
    void Changed();
    // After the text core moved its scroll offset or the content changed.
    void SyncScrollBar();
    void UpdateAutoHeight();

    CEditTextCore m_core{m_sText};
    int m_iFont = -1;
    DWORD m_dwTextColor = 0;
    DWORD m_dwDisabledTextColor = 0;
    RECT m_rcTextPadding{4, 3, 4, 3};
    UINT m_uButtonState = 0;
    bool m_bAutoHeight = false;
    int m_nMaxLines = 0;
};

} // namespace DuiLib
