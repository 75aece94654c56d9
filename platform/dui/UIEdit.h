// Edits drawn by the toolkit: caret, selection, password and number-only
// modes, a character limit, read-only, a tip shown while empty; single-line
// or multi-line with wrapping and vertical scrolling. Text arrives as WM_CHAR
// (keyboard and input-method commits alike).
#pragma once

#include "platform/dui/UILabel.h"

typedef struct _PangoLayout PangoLayout;
typedef struct _PangoFontDescription PangoFontDescription;

namespace DuiLib {

// Text, caret and selection of an edit and their layout with pango, shared by
// the edit and the rich edit. Positions are character indices; rectangles
// are in the paint window's client coordinates.
class CEditTextCore
{
public:
    explicit CEditTextCore(std::wstring& text) : m_text(text) {}
    ~CEditTextCore();
    CEditTextCore(const CEditTextCore&) = delete;
    CEditTextCore& operator=(const CEditTextCore&) = delete;

    // Where and how the text is laid out: the text rectangle of the control.
    struct Frame
    {
        CPaintManagerUI* pm = nullptr;
        int font = -1;
        RECT rc{0, 0, 0, 0};
    };

    bool multiLine = false;  // wraps at the width of the text rectangle
    bool wantReturn = false; // multi-line: Enter inserts a line break
    bool readOnly = false;
    bool password = false;
    bool numberOnly = false;
    TCHAR passwordChar = L'\x2022';
    UINT maxChar = 0; // typing stops at this many characters; 0 is no limit

    std::wstring Shown() const;
    // The control flags of an enabled edit.
    UINT ControlFlags() const;
    long Length() const { return static_cast<long>(m_text.size()); }
    long Caret() const { return m_caret; }
    long SelStart() const { return std::min(m_anchor, m_caret); }
    long SelEnd() const { return std::max(m_anchor, m_caret); }
    bool HasSelection() const { return m_anchor != m_caret; }
    std::wstring SelectedText() const;
    // Selection from anchor to caret; -1 as caret means the end of the text.
    void SetSel(long anchor, long caret);
    void CaretToEnd() { m_caret = m_anchor = Length(); }

    // Editing; each returns true when the text changed.
    bool EraseSelection();
    // Typed or pasted text in place of the selection, filtered by the modes
    // and cut at the limit; text refused whole leaves everything as it was.
    bool ReplaceSel(const std::wstring& text);
    // Navigation and editing keys; true when the key was used.
    bool HandleKey(const Frame& f, TCHAR vk, bool shift, bool ctrl, bool& changed);

    // Layout. Each paragraph (text between line breaks) is laid out on its
    // own, and only when it is needed: a long text's first paragraphs at
    // once, the others when they come into view; until then their height and
    // line count are estimated from their characters, and the view keeps its
    // place when those above it are laid out. Only the paragraphs last used
    // keep their pango layouts.
    int LineCount(const Frame& f) const;
    int LineHeight(const Frame& f) const;
    int ContentHeight(const Frame& f) const;
    int LineFromChar(const Frame& f, long index) const;
    long CharAt(const Frame& f, POINT pt) const;
    // The caret as a 1-pixel rectangle where it is drawn (scroll applied).
    RECT CaretRect(const Frame& f) const;
    // Scrolls so that the caret is in view: sideways for one line, up and down for several.
    void ScrollToCaret(const Frame& f);
    int ScrollY() const { return m_scrollY; }
    void SetScrollY(const Frame& f, int y);

    // Draws text, selection and caret clipped to clip; one line is centred
    // vertically in the text rectangle.
    void Paint(HDC hDC, const Frame& f, const RECT& clip, DWORD color, bool focused, bool showCaret) const;

    // Mouse: press (with shift extends), drag, release.
    void Press(const Frame& f, POINT pt, bool extend);
    void Drag(const Frame& f, POINT pt);
    void Release() { m_dragging = false; }
    bool Dragging() const { return m_dragging; }

private:
    struct Paragraph
    {
        long start = 0;  // first character
        long length = 0; // characters, the line break left out
        size_t byte = 0; // first byte in the laid-out text
        size_t bytes = 0;
        long long y = 0; // top, pango units from the text's top
        int height = 0;  // pango units
        int width = 0;  // widest line, pango units
        int firstLine = 0;
        int lines = 1;
        long wide = 0;         // characters beyond ASCII, for the estimates
        bool measured = false; // height, width and lines laid out, not estimated
    };
    struct LayoutCache
    {
        bool valid = false;
        std::wstring text; // m_text when laid out (of a long one a sample); the owner may change it directly
        size_t length = 0;
        std::string utf8;  // the shown text as laid out
        PangoFontDescription* font = nullptr;
        bool multiLine = false;
        bool password = false;
        TCHAR passwordChar = 0;
        int width = 0;
        long long height = 0; // pango units
        long lines = 0;
        std::vector<Paragraph> paras;
        std::vector<PangoLayout*> layouts; // by paragraph; null when not kept
        std::vector<size_t> live;          // kept layouts, oldest first
        size_t settled = 0;                // paragraphs whose y and firstLine are current
        size_t anchor = 0;                 // the paragraph at the top of the view
        int shift = 0;                     // pango units the view moved, not yet in m_scrollY
    };

    void Prepare(const Frame& f) const;
    void KeepText() const;
    bool SameText() const;
    void ClearCache() const;
    // Of the paragraphs only their place in the text is kept.
    void DropLayouts() const;
    PangoLayout* NewLayout(const Paragraph& p) const;
    // The paragraph's layout, which makes its height exact; valid until the next call.
    PangoLayout* ParaLayout(size_t i) const;
    // Brings y and firstLine up to date up to paragraph i (all with -1).
    void Settle(size_t i) const;
    size_t ParaOfChar(long index) const;
    size_t ParaOfY(long long y) const;
    // Lays out the paragraphs that cover height pango units from paragraph i
    // on (or up to it, upwards); returns the last one laid out.
    size_t MeasureDown(size_t i, long long height) const;
    void MeasureUp(size_t i, long long height) const;
    // Lays out what the view shows, and keeps it within the text.
    void MeasureView(const Frame& f, int wantY);
    int LocalByte(const Paragraph& p, long index) const;
    long LocalChar(const Paragraph& p, int byteIndex) const;
    // Height of the whole text in pixels.
    int ContentPixels() const;
    // Where a character is, pango units from the text's top-left.
    void PosUnits(long index, int& x, long long& y, int& height) const;
    int TextTop(const Frame& f, int contentHeight) const;
    RECT PosOf(const Frame& f, long index) const;

    mutable LayoutCache m_cache;

    std::wstring& m_text;
    long m_caret = 0;
    long m_anchor = 0;
    int m_scrollX = 0;
    // Mutable: laying out paragraphs above the view moves it with them.
    mutable int m_scrollY = 0;
    bool m_dragging = false;
};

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
    UINT GetMaxChar() const { return m_core.maxChar; }
    void SetReadOnly(bool bReadOnly);
    bool IsReadOnly() const { return m_core.readOnly; }
    void SetPasswordMode(bool bPasswordMode);
    bool IsPasswordMode() const { return m_core.password; }
    void SetPasswordChar(TCHAR cPasswordChar);
    TCHAR GetPasswordChar() const { return m_core.passwordChar; }
    void SetNumberOnly(bool bNumberOnly);
    bool IsNumberOnly() const { return m_core.numberOnly; }

    // Several lines wrapped at the edit's width ("multiline"); Enter inserts a
    // line break only with "wantreturn", otherwise it sends "return".
    void SetMultiLine(bool bMultiLine);
    bool IsMultiLine() const { return m_core.multiLine; }
    void SetWantReturn(bool bWantReturn) { m_core.wantReturn = bWantReturn; }
    bool IsWantReturn() const { return m_core.wantReturn; }
    // A thin vertical scroll bar at the right edge ("vscrollbar"); it takes
    // its width from the text while shown.
    void ShowVScrollBar(bool bShow);
    bool IsVScrollBarShown() const { return m_bVScrollBar; }
    // Lines as laid out at the current width, wrapped lines included (at least 1).
    int GetLineCount() const;
    int GetLineHeight() const;
    int LineFromChar(long nIndex) const;
    // The caret in client coordinates of the paint window.
    RECT GetCaretRect() const;
    // Vertical scroll offset of a multi-line edit, in pixels.
    int GetScrollY() const { return m_core.ScrollY(); }

    // A hint shown in the tip colour while the edit is empty and not focused;
    // it is never the edit's text.
    void SetTipValue(LPCTSTR pStrTipValue);
    CDuiString GetTipValue() const { return m_sTipValue; }
    void SetTipValueColor(DWORD dwColor);
    DWORD GetTipValueColor() const { return m_dwTipValueColor; }
    bool IsShowingTip() const { return !m_sTipValue.empty() && m_sText.empty() && !m_bFocused; }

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
    long GetSelStart() const { return m_core.SelStart(); }
    long GetSelEnd() const { return m_core.SelEnd(); }
    long GetCaret() const { return m_core.Caret(); }

    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void SetVisible(bool bVisible = true) override;
    void SetInternVisible(bool bVisible = true) override;
    SIZE EstimateSize(SIZE szAvailable) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintStatusImage(HDC hDC) override;
    void PaintText(HDC hDC) override;

protected:
    CEditTextCore::Frame TextFrame() const;
    RECT TextRect() const;
    // After every change of the text by the user: repaint and "textchanged".
    void Changed();
    // The scroll bar's thumb while the text is taller than the edit.
    bool ScrollThumb(RECT& thumb) const;
    // Dragging the thumb and paging on the track; true when the event was the bar's.
    bool ScrollBarEvent(TEventUI& event);

    CEditTextCore m_core{m_sText};
    UINT m_uButtonState = 0;
    CDuiString m_sNormalImage;
    CDuiString m_sHotImage;
    CDuiString m_sFocusedImage;
    CDuiString m_sDisabledImage;
    DWORD m_dwEditbkColor = 0xFFFFFFFF;
    CDuiString m_sTipValue;
    DWORD m_dwTipValueColor = 0xFFA0A4AA;
    bool m_bVScrollBar = false;
    bool m_bThumbDragging = false;
    int m_nDragStartY = 0;
    int m_nDragStartScroll = 0;
};

// Ctrl+C, Ctrl+X, Ctrl+V and their Insert/Delete forms on the clipboard's
// text; true when the key was one of them. A password is never copied.
bool DuiEditClipboardKey(CEditTextCore& core, TCHAR vk, bool shift, bool ctrl, bool& changed);

// Shared by the edits: the events every text-input control handles alike.
// Returns true when the event was used.
bool DuiEditHandleEvent(CControlUI* pControl, CEditTextCore& core, const CEditTextCore::Frame& f,
                        TEventUI& event, UINT& uButtonState, bool& bChanged);

} // namespace DuiLib
