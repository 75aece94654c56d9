#include "platform/dui/UIEdit.h"
#include "platform/dui/WindowSystemInternal.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>

namespace DuiLib {

namespace {
PangoLayout* MakeLayout(cairo_t* cr, CPaintManagerUI* pm, int font, const std::wstring& text)
{
    PangoLayout* l = pango_cairo_create_layout(cr);
    if (pm)
        pango_layout_set_font_description(l, pm->GetFont(font));
    std::string u = DuiToUtf8(text);
    pango_layout_set_text(l, u.c_str(), static_cast<int>(u.size()));
    pango_layout_set_single_paragraph_mode(l, TRUE);
    return l;
}

cairo_t* Measure()
{
    static cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    static cairo_t* cr = cairo_create(s);
    return cr;
}

// Byte offset of character index i in the UTF-8 form of s.
int ByteIndex(const std::wstring& s, long i)
{
    return static_cast<int>(
        DuiToUtf8(s.substr(0, static_cast<size_t>(std::clamp<long>(i, 0, static_cast<long>(s.size())))))
            .size());
}
} // namespace

CEditUI::CEditUI()
{
    m_rcTextPadding = {6, 3, 6, 3};
    m_uTextStyle = DT_SINGLELINE | DT_VCENTER;
}

LPCTSTR CEditUI::GetClass() const
{
    return _T("EditUI");
}

LPVOID CEditUI::GetInterface(LPCTSTR pstrName)
{
    if (std::wcscmp(pstrName, DUI_CTR_EDIT) == 0)
        return static_cast<CEditUI*>(this);
    return CLabelUI::GetInterface(pstrName);
}

UINT CEditUI::GetControlFlags() const
{
    if (!IsEnabled())
        return CControlUI::GetControlFlags();
    return UIFLAG_SETCURSOR | UIFLAG_TABSTOP;
}

void CEditUI::SetEnabled(bool bEnable)
{
    CControlUI::SetEnabled(bEnable);
    if (!IsEnabled())
        m_uButtonState = 0;
}

void CEditUI::SetText(LPCTSTR pstrText)
{
    // The limit applies to typing; text set by the program is kept whole.
    m_sText = pstrText ? pstrText : L"";
    m_nCaret = m_nSelStart = static_cast<long>(m_sText.size());
    ScrollToCaret();
    Invalidate();
}

void CEditUI::SetMaxChar(UINT uMax)
{
    m_uMaxChar = uMax;
}

void CEditUI::SetReadOnly(bool b)
{
    m_bReadOnly = b;
    Invalidate();
}

void CEditUI::SetPasswordMode(bool b)
{
    m_bPasswordMode = b;
    if (m_pManager && m_bFocused)
        if (INativeWindow* n = DuiGetNative(m_pManager->GetPaintWindow()))
            n->SetImeEnabled(!b);
    Invalidate();
}

void CEditUI::SetPasswordChar(TCHAR c)
{
    m_cPasswordChar = c;
    Invalidate();
}

void CEditUI::SetNumberOnly(bool b)
{
    m_bNumberOnly = b;
}

void CEditUI::SetNormalImage(LPCTSTR s)
{
    m_sNormalImage = s;
    Invalidate();
}

void CEditUI::SetHotImage(LPCTSTR s)
{
    m_sHotImage = s;
    Invalidate();
}

void CEditUI::SetFocusedImage(LPCTSTR s)
{
    m_sFocusedImage = s;
    Invalidate();
}

void CEditUI::SetDisabledImage(LPCTSTR s)
{
    m_sDisabledImage = s;
    Invalidate();
}

void CEditUI::SetSel(long nStartChar, long nEndChar)
{
    long n = static_cast<long>(m_sText.size());
    if (nEndChar < 0)
        nEndChar = n;
    m_nSelStart = std::clamp(nStartChar, 0L, n);
    m_nCaret = std::clamp(nEndChar, 0L, n);
    ScrollToCaret();
    Invalidate();
}

void CEditUI::SetSelAll()
{
    SetSel(0, -1);
}

void CEditUI::SetReplaceSel(LPCTSTR lpszReplace)
{
    EraseSelection();
    Insert(lpszReplace ? lpszReplace : L"");
    Changed();
}

CDuiString CEditUI::DisplayText() const
{
    if (m_bPasswordMode)
        return CDuiString(std::wstring(m_sText.size(), m_cPasswordChar));
    return m_sText;
}

RECT CEditUI::TextRect() const
{
    RECT rc = m_rcItem;
    rc.left += m_rcTextPadding.left;
    rc.right -= m_rcTextPadding.right;
    rc.top += m_rcTextPadding.top;
    rc.bottom -= m_rcTextPadding.bottom;
    return rc;
}

long CEditUI::CharAt(POINT pt)
{
    std::wstring shown = DisplayText();
    PangoLayout* l = MakeLayout(Measure(), m_pManager, m_iFont, shown);
    RECT rc = TextRect();
    int index = 0, trailing = 0;
    pango_layout_xy_to_index(l, (pt.x - rc.left + m_nScrollX) * PANGO_SCALE, 0, &index, &trailing);
    const char* text = pango_layout_get_text(l);
    long chars = static_cast<long>(g_utf8_pointer_to_offset(text, text + index)) + trailing;
    g_object_unref(l);
    return std::clamp(chars, 0L, static_cast<long>(m_sText.size()));
}

void CEditUI::ScrollToCaret()
{
    RECT rc = TextRect();
    int width = rc.right - rc.left;
    if (width <= 0)
        return;
    std::wstring shown = DisplayText();
    PangoLayout* l = MakeLayout(Measure(), m_pManager, m_iFont, shown);
    PangoRectangle pos;
    pango_layout_index_to_pos(l, ByteIndex(shown, m_nCaret), &pos);
    int x = pos.x / PANGO_SCALE;
    int total = 0, h = 0;
    pango_layout_get_pixel_size(l, &total, &h);
    g_object_unref(l);
    if (x - m_nScrollX > width - 2)
        m_nScrollX = x - width + 2;
    if (x - m_nScrollX < 0)
        m_nScrollX = x;
    m_nScrollX = std::clamp(m_nScrollX, 0, std::max(0, total - width + 2));
}

void CEditUI::EraseSelection()
{
    long a = GetSelStart(), b = GetSelEnd();
    if (a == b)
        return;
    m_sText.erase(static_cast<size_t>(a), static_cast<size_t>(b - a));
    m_nCaret = m_nSelStart = a;
}

void CEditUI::Insert(const std::wstring& text)
{
    std::wstring t;
    for (wchar_t c : text) {
        if (c < 0x20 && c != L'\t')
            continue; // a single-line edit keeps no control characters
        if (m_bNumberOnly && !(c >= L'0' && c <= L'9'))
            continue;
        t.push_back(c);
    }
    if (m_uMaxChar > 0) {
        size_t room = m_sText.size() >= m_uMaxChar ? 0 : m_uMaxChar - m_sText.size();
        if (t.size() > room)
            t.resize(room);
    }
    m_sText.insert(static_cast<size_t>(m_nCaret), t);
    m_nCaret += static_cast<long>(t.size());
    m_nSelStart = m_nCaret;
}

void CEditUI::Changed()
{
    ScrollToCaret();
    Invalidate();
    if (m_pManager)
        m_pManager->SendNotify(this, DUI_MSGTYPE_TEXTCHANGED);
}

void CEditUI::SetPos(RECT rc, bool bNeedInvalidate)
{
    CControlUI::SetPos(rc, bNeedInvalidate);
    ScrollToCaret();
}

void CEditUI::SetVisible(bool bVisible)
{
    CControlUI::SetVisible(bVisible);
}

void CEditUI::SetInternVisible(bool bVisible)
{
    CControlUI::SetInternVisible(bVisible);
}

SIZE CEditUI::EstimateSize(SIZE szAvailable)
{
    if (m_cxyFixed.cy == 0 && m_pManager)
        return {m_cxyFixed.cx, m_pManager->GetFontInfo(m_iFont)->tmHeight + 12};
    return CControlUI::EstimateSize(szAvailable);
}

void CEditUI::DoEvent(TEventUI& event)
{
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pParent)
            m_pParent->DoEvent(event);
        else
            CLabelUI::DoEvent(event);
        return;
    }
    INativeWindow* native = m_pManager ? DuiGetNative(m_pManager->GetPaintWindow()) : nullptr;
    switch (event.Type) {
    case UIEVENT_SETCURSOR:
        if (IsEnabled()) {
            ::SetCursor(::LoadCursor(nullptr, MAKEINTRESOURCE(IDC_IBEAM)));
            return;
        }
        break;
    case UIEVENT_WINDOWSIZE:
        return;
    case UIEVENT_SETFOCUS:
        if (IsEnabled()) {
            m_bFocused = true;
            if (native) {
                native->SetImeEnabled(!m_bPasswordMode);
                native->SetImeCursor(TextRect());
            }
            Invalidate();
        }
        return;
    case UIEVENT_KILLFOCUS:
        m_bFocused = false;
        m_bSelecting = false;
        if (native)
            native->SetImeEnabled(false);
        Invalidate();
        return;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
        if (IsEnabled()) {
            if (event.Type == UIEVENT_DBLCLICK) {
                SetSelAll();
                return;
            }
            long at = CharAt(event.ptMouse);
            m_nCaret = at;
            if (!(event.wKeyState & MK_SHIFT))
                m_nSelStart = at;
            m_bSelecting = true;
            ScrollToCaret();
            Invalidate();
        }
        return;
    case UIEVENT_MOUSEMOVE:
        if (m_bSelecting) {
            m_nCaret = CharAt(event.ptMouse);
            ScrollToCaret();
            Invalidate();
        }
        return;
    case UIEVENT_BUTTONUP:
        m_bSelecting = false;
        return;
    case UIEVENT_CONTEXTMENU:
        if (IsContextMenuUsed() && m_pManager)
            m_pManager->SendNotify(this, DUI_MSGTYPE_MENU, event.wParam, event.lParam);
        return;
    case UIEVENT_MOUSEENTER:
        if (IsEnabled()) {
            m_uButtonState |= UISTATE_HOT;
            Invalidate();
        }
        return;
    case UIEVENT_MOUSELEAVE:
        if (IsEnabled()) {
            m_uButtonState &= ~UISTATE_HOT;
            Invalidate();
        }
        return;
    case UIEVENT_KEYDOWN: {
        if (!IsEnabled())
            break;
        bool shift = (event.wKeyState & MK_SHIFT) != 0;
        bool ctrl = (event.wKeyState & MK_CONTROL) != 0;
        long n = static_cast<long>(m_sText.size());
        auto move = [&](long to) {
            m_nCaret = std::clamp(to, 0L, n);
            if (!shift)
                m_nSelStart = m_nCaret;
            ScrollToCaret();
            Invalidate();
        };
        switch (event.chKey) {
        case VK_LEFT:
            move(!shift && GetSelStart() != GetSelEnd() ? GetSelStart() : m_nCaret - 1);
            return;
        case VK_RIGHT:
            move(!shift && GetSelStart() != GetSelEnd() ? GetSelEnd() : m_nCaret + 1);
            return;
        case VK_HOME:
            move(0);
            return;
        case VK_END:
            move(n);
            return;
        case VK_DELETE:
            if (m_bReadOnly)
                return;
            if (GetSelStart() == GetSelEnd() && m_nCaret < n)
                m_nSelStart = m_nCaret + 1;
            if (GetSelStart() != GetSelEnd()) {
                EraseSelection();
                Changed();
            }
            return;
        case VK_BACK:
            // The edit is handled here; the WM_CHAR that follows is ignored.
            if (m_bReadOnly)
                return;
            if (GetSelStart() == GetSelEnd() && m_nCaret > 0)
                m_nSelStart = m_nCaret - 1;
            if (GetSelStart() != GetSelEnd()) {
                EraseSelection();
                Changed();
            }
            return;
        case VK_RETURN:
            if (m_pManager)
                m_pManager->SendNotify(this, DUI_MSGTYPE_RETURN);
            return;
        default:
            if (ctrl && (event.chKey == 'A' || event.chKey == 'a')) {
                SetSelAll();
                return;
            }
        }
        break;
    }
    case UIEVENT_CHAR:
        if (!IsEnabled() || m_bReadOnly)
            return;
        if (event.chKey < 0x20 && event.chKey != L'\t')
            return;
        if (::GetKeyState(VK_CONTROL) < 0 && ::GetKeyState(VK_MENU) >= 0)
            return;
        {
            std::wstring before = m_sText;
            long caret = m_nCaret, sel = m_nSelStart;
            EraseSelection();
            Insert(std::wstring(1, event.chKey));
            if (m_sText == before) {
                // Refused (limit or digits only): keep the selection as it was.
                m_nCaret = caret;
                m_nSelStart = sel;
                return;
            }
            Changed();
        }
        return;
    default:
        break;
    }
    CLabelUI::DoEvent(event);
}

void CEditUI::SetAttribute(LPCTSTR n, LPCTSTR v)
{
    std::wstring name(n);
    if (name == L"readonly")
        SetReadOnly(DuiParseBool(v));
    else if (name == L"numberonly")
        SetNumberOnly(DuiParseBool(v));
    else if (name == L"password")
        SetPasswordMode(DuiParseBool(v));
    else if (name == L"passwordchar")
        SetPasswordChar(v[0]);
    else if (name == L"maxchar")
        SetMaxChar(static_cast<UINT>(std::wcstoul(v, nullptr, 10)));
    else if (name == L"normalimage")
        SetNormalImage(v);
    else if (name == L"hotimage")
        SetHotImage(v);
    else if (name == L"focusedimage")
        SetFocusedImage(v);
    else if (name == L"disabledimage")
        SetDisabledImage(v);
    else if (name == L"nativebkcolor")
        SetNativeEditBkColor(DuiParseColor(v));
    else
        CLabelUI::SetAttribute(n, v);
}

void CEditUI::PaintStatusImage(HDC hDC)
{
    if (IsFocused())
        m_uButtonState |= UISTATE_FOCUSED;
    else
        m_uButtonState &= ~UISTATE_FOCUSED;
    auto tryDraw = [&](CDuiString& img) { return DrawImageOrClear(hDC, img); };
    if (!IsEnabled() && tryDraw(m_sDisabledImage))
        return;
    if ((m_uButtonState & UISTATE_FOCUSED) && tryDraw(m_sFocusedImage))
        return;
    if ((m_uButtonState & UISTATE_HOT) && tryDraw(m_sHotImage))
        return;
    tryDraw(m_sNormalImage);
}

void CEditUI::PaintText(HDC hDC)
{
    RECT rc = TextRect();
    std::wstring shown = DisplayText();
    DWORD color =
        IsEnabled()
            ? (m_dwTextColor ? m_dwTextColor : (m_pManager ? m_pManager->GetDefaultFontColor() : 0xFF333333))
            : (m_dwDisabledTextColor ? m_dwDisabledTextColor
                                     : (m_pManager ? m_pManager->GetDefaultDisabledColor() : 0xFFA0A0A0));
    PangoLayout* l = MakeLayout(hDC, m_pManager, m_iFont, shown);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(l, &w, &h);
    int y = rc.top + (rc.bottom - rc.top - h) / 2;
    int x = rc.left - m_nScrollX;
    cairo_save(hDC);
    cairo_rectangle(hDC, rc.left, m_rcItem.top, rc.right - rc.left, m_rcItem.bottom - m_rcItem.top);
    cairo_clip(hDC);
    long a = GetSelStart(), b = GetSelEnd();
    if (m_bFocused && a != b) {
        PangoRectangle p1, p2;
        pango_layout_index_to_pos(l, ByteIndex(shown, a), &p1);
        pango_layout_index_to_pos(l, ByteIndex(shown, b), &p2);
        RECT sel{x + p1.x / PANGO_SCALE, y, x + p2.x / PANGO_SCALE, y + h};
        CRenderEngine::DrawColor(hDC, sel, 0xFFB3D4FC);
    }
    cairo_set_source_rgba(hDC, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                          (color & 0xFF) / 255.0, 1);
    cairo_move_to(hDC, x, y);
    pango_cairo_show_layout(hDC, l);
    if (m_bFocused && !m_bReadOnly) {
        PangoRectangle p;
        pango_layout_index_to_pos(l, ByteIndex(shown, m_nCaret), &p);
        int cx = x + p.x / PANGO_SCALE;
        CRenderEngine::DrawColor(hDC, {cx, y, cx + 1, y + h}, 0xFF202124);
    }
    cairo_restore(hDC);
    g_object_unref(l);
}

} // namespace DuiLib
