/*
 * Implements the toolkit's text controls: label, text with links, button, option, check box and
 * progress bar, which build on one another and fall back on their base for whatever they do not
 * handle. Layout attributes arrive as strings in SetAttribute, and most setters store a value and
 * ask for a repaint. Mouse and focus events become bits in m_uButtonState, which PaintStatusImage
 * and PaintText turn into pictures and colours. Clicks and keys meet in Activate, which sends the
 * click and, for options, then changes the selection. Text with links works the other way round:
 * painting records the link rectangles that the event code later tests.
 */
#include "platform/dui/UILabel.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cwchar>

namespace DuiLib {

namespace {
// Parsing stops at the first character that is no digit, so "12px" gives 12, and text without a
// leading number gives 0.
int ToInt(LPCTSTR v)
{
    return static_cast<int>(std::wcstol(v, nullptr, 10));
}
} // namespace

// ---- label

CLabelUI::CLabelUI() = default;

LPCTSTR CLabelUI::GetClass() const
{
    return _T("LabelUI");
}

LPVOID CLabelUI::GetInterface(LPCTSTR pstrName)
{
    // The cast before the pointer becomes LPVOID matters: the caller casts it straight back to the
    // class it asked for. Names not known here go up to the base, so a button also answers to the
    // label's name.
    if (std::wcscmp(pstrName, DUI_CTR_LABEL) == 0)
        return static_cast<CLabelUI*>(this);
    return CControlUI::GetInterface(pstrName);
}

void CLabelUI::SetTextStyle(UINT uStyle)
{
    m_uTextStyle = uStyle;
    Invalidate();
}

void CLabelUI::SetTextColor(DWORD c)
{
    m_dwTextColor = c;
    Invalidate();
}

void CLabelUI::SetDisabledTextColor(DWORD c)
{
    m_dwDisabledTextColor = c;
    Invalidate();
}

void CLabelUI::SetFont(int index)
{
    m_iFont = index;
    Invalidate();
}

void CLabelUI::SetTextPadding(RECT rc)
{
    m_rcTextPadding = rc;
    Invalidate();
}

void CLabelUI::SetShowHtml(bool b)
{
    if (m_bShowHtml == b)
        return;
    m_bShowHtml = b;
    Invalidate();
}

void CLabelUI::SetAutoCalcWidth(bool b)
{
    m_bAutoCalcWidth = b;
    // The width feeds the parent's layout, so a repaint of the label alone would not be enough.
    NeedParentUpdate();
}

void CLabelUI::SetEnabledEffect(bool b)
{
    m_EnableEffect = b;
    Invalidate();
}

void CLabelUI::SetText(LPCTSTR pstrText)
{
    // PaintEffectText draws m_TextValue, while the ordinary painting reads m_sText. Text that did
    // not pass through here would not reach the effect drawing.
    m_TextValue = pstrText;
    CControlUI::SetText(pstrText);
    if (m_bAutoCalcWidth)
        NeedParentUpdate();
}

SIZE CLabelUI::EstimateSize(SIZE szAvailable)
{
    SIZE sz = m_cxyFixed;
    if (m_bAutoCalcWidth && m_pManager) {
        RECT rc{0, 0, 9999, 9999};
        // Measures in an oversized box without drawing. The alignment flags are taken out so that
        // the result is the size of the text and not its place within the 9999 pixels.
        UINT style = (m_uTextStyle & ~(DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM)) | DT_CALCRECT;
        if (m_bShowHtml) {
            int n = 0;
            CRenderEngine::DrawHtmlText(nullptr, m_pManager, rc, m_sText, 0, nullptr, nullptr, n, style);
        } else {
            CRenderEngine::DrawText(nullptr, m_pManager, rc, m_sText, 0, m_iFont, style);
        }
        // Replaces even a fixed width: text 50 wide with 4 of padding on either side gives 58.
        sz.cx = rc.right - rc.left + m_rcTextPadding.left + m_rcTextPadding.right;
    }
    // Without a fixed height, a single line takes its font height plus 8 and the padding: a font
    // 16 high without padding gives 24. Multi-line labels keep the 0.
    if (sz.cy == 0 && m_pManager && (m_uTextStyle & DT_SINGLELINE))
        sz.cy = m_pManager->GetFontInfo(m_iFont)->tmHeight + 8 + m_rcTextPadding.top + m_rcTextPadding.bottom;
    (void)szAvailable;
    return sz;
}

void CLabelUI::DoEvent(TEventUI& event)
{
    // Focus is just noted and does not reach the base. Nothing the label paints depends on it, so
    // there is no repaint; the button handles these events itself.
    if (event.Type == UIEVENT_SETFOCUS || event.Type == UIEVENT_KILLFOCUS) {
        m_bFocused = event.Type == UIEVENT_SETFOCUS;
        return;
    }
    CControlUI::DoEvent(event);
}

void CLabelUI::SetAttribute(LPCTSTR n, LPCTSTR v)
{
    std::wstring name(n), val(v);
    if (name == L"align") {
        DuiApplyAlign(m_uTextStyle, v);
    } else if (name == L"valign") {
        // The vertical flags exclude one another, so all are cleared before one is set. A value
        // that is neither top nor bottom centres the text.
        m_uTextStyle &= ~(DT_TOP | DT_VCENTER | DT_BOTTOM);
        if (val == L"top")
            m_uTextStyle |= DT_TOP;
        else if (val == L"bottom")
            m_uTextStyle |= DT_BOTTOM;
        else
            m_uTextStyle |= DT_VCENTER;
    } else if (name == L"endellipsis") {
        if (DuiParseBool(v))
            m_uTextStyle |= DT_END_ELLIPSIS;
        else
            m_uTextStyle &= ~DT_END_ELLIPSIS;
    } else if (name == L"multiline") {
        // Switches the two flags as a pair, since wrapping needs the single-line flag gone. The
        // "wordbreak" attribute changes just the wrapping flag.
        if (DuiParseBool(v)) {
            m_uTextStyle &= ~DT_SINGLELINE;
            m_uTextStyle |= DT_WORDBREAK;
        } else {
            m_uTextStyle |= DT_SINGLELINE;
            m_uTextStyle &= ~DT_WORDBREAK;
        }
    } else if (name == L"wordbreak") {
        if (DuiParseBool(v))
            m_uTextStyle |= DT_WORDBREAK;
        else
            m_uTextStyle &= ~DT_WORDBREAK;
    } else if (name == L"font") {
        SetFont(ToInt(v));
    } else if (name == L"textcolor") {
        SetTextColor(DuiParseColor(v));
    } else if (name == L"disabledtextcolor") {
        SetDisabledTextColor(DuiParseColor(v));
    } else if (name == L"textpadding") {
        SetTextPadding(DuiParseRect(v));
    } else if (name == L"showhtml") {
        SetShowHtml(DuiParseBool(v));
    } else if (name == L"autocalcwidth") {
        SetAutoCalcWidth(DuiParseBool(v));
    } else if (name == L"enabledeffect") {
        SetEnabledEffect(DuiParseBool(v));
    } else if (name == L"gradientlength") {
        SetGradientLength(ToInt(v));
    } else if (name == L"gradientangle") {
        SetGradientAngle(ToInt(v));
    } else if (name == L"textcolor1") {
        SetTextColor1(DuiParseColor(v));
    } else if (name == L"transtext") {
        SetTransText(ToInt(v));
    } else if (name == L"transtext1") {
        SetTransText1(ToInt(v));
    } else if (name == L"textshadowcolora") {
        SetTextShadowColorA(DuiParseColor(v));
    } else if (name == L"textshadowcolorb") {
        SetTextShadowColorB(DuiParseColor(v));
    } else if (name == L"transshadow") {
        SetTransShadow(ToInt(v));
    } else if (name == L"transshadow1") {
        SetTransShadow1(ToInt(v));
    } else if (name == L"enabledshadow") {
        SetEnabledShadow(DuiParseBool(v));
    } else if (name == L"enabledstroke") {
        SetEnabledStroke(DuiParseBool(v));
    } else if (name == L"strokecolor") {
        SetStrokeColor(DuiParseColor(v));
    } else if (name == L"transstroke") {
        SetTransStroke(ToInt(v));
    } else if (name == L"shadowoffset") {
        SIZE off = DuiParseSize(v);
        SetShadowOffset(static_cast<float>(off.cx), static_cast<float>(off.cy));
    } else if (name == L"rhaa") {
        SetTextRenderingHintAntiAlias(ToInt(v));
    } else {
        CControlUI::SetAttribute(n, v);
    }
}

namespace {
// Makes a two-colour pattern that the caller must destroy. Despite its name, angle is a sideways
// shift in pixels: the line runs from left + angle at the top to left at top + length, so 0 goes
// straight down. The opacities t0 and t1 run from 0 to 255 and are clamped; the high byte of the
// colours is ignored.
cairo_pattern_t* Gradient(const RECT& rc, int angle, int length, DWORD c0, int t0, DWORD c1, int t1)
{
    // 0xFFFFFFFF stands for "no second colour" and makes the pattern one colour, though the two
    // opacities may still differ.
    if (c1 == 0xFFFFFFFF)
        c1 = c0;
    cairo_pattern_t* p = cairo_pattern_create_linear(rc.left + angle, rc.top, rc.left, rc.top + length);
    auto stop = [&](double at, DWORD c, int t) {
        cairo_pattern_add_color_stop_rgba(p, at, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                                          (c & 0xFF) / 255.0, std::clamp(t, 0, 255) / 255.0);
    };
    stop(0, c0, t0);
    stop(1, c1, t1);
    // Past its length the pattern starts again: with no sideways shift, a length of 10 gives three
    // bands on a text rectangle 30 high.
    cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
    return p;
}
} // namespace

// Draws one pango layout several times, from back to front: outline, shadow, then the text itself,
// so each later pass covers the earlier ones. The text starts at the left edge and is centred
// vertically; the style flags and HTML play no part here.
void CLabelUI::PaintEffectText(HDC hDC, const RECT& rc)
{
    if (m_TextValue.IsEmpty() || !hDC)
        return;
    PangoLayout* l = pango_cairo_create_layout(hDC);
    if (m_pManager)
        pango_layout_set_font_description(l, m_pManager->GetFont(m_iFont));
    std::string text = DuiToUtf8(m_TextValue);
    pango_layout_set_text(l, text.c_str(), static_cast<int>(text.size()));
    int w = 0, h = 0;
    pango_layout_get_pixel_size(l, &w, &h);
    // Text 16 high in a rectangle of 40 starts 12 below its top.
    double y = rc.top + (rc.bottom - rc.top - h) / 2.0;
    // A gradient length of 0 means the full height of the rectangle.
    int length = m_GradientLength ? m_GradientLength : rc.bottom - rc.top;
    // Resolved as for an enabled control, with no disabled colour passed, so the enabled state
    // does not change the effect.
    DWORD color = DuiTextColor(m_pManager, true, m_dwTextColor, 0);
    cairo_save(hDC);
    cairo_rectangle(hDC, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    // The clip keeps the shifted outline and shadow passes inside the text rectangle; the restore
    // at the end lifts it again.
    cairo_clip(hDC);
    auto show = [&](cairo_pattern_t* p, double dx, double dy) {
        cairo_set_source(hDC, p);
        cairo_move_to(hDC, rc.left + dx, y + dy);
        pango_cairo_show_layout(hDC, l);
    };
    // The outline is the same text drawn one pixel to the left, right, up and down. A stroke
    // colour of 0 turns it off even when the stroke is enabled.
    if (m_EnabledStroke && m_dwStrokeColor) {
        cairo_pattern_t* p = Gradient(rc, m_GradientAngle, rc.bottom - rc.top + 2, m_dwStrokeColor,
                                      m_TransStroke, m_dwStrokeColor, m_TransStroke);
        show(p, -1, 0);
        show(p, 1, 0);
        show(p, 0, -1);
        show(p, 0, 1);
        cairo_pattern_destroy(p);
    }
    // One colour other than 0 is enough for a shadow; the offsets move it away from the text.
    if (m_EnabledShadow && (m_dwTextShadowColorA || m_dwTextShadowColorB)) {
        cairo_pattern_t* p = Gradient(rc, m_GradientAngle, length, m_dwTextShadowColorA, m_TransShadow,
                                      m_dwTextShadowColorB, m_TransShadow1);
        show(p, m_ShadowOffsetX, m_ShadowOffsetY);
        cairo_pattern_destroy(p);
    }
    cairo_pattern_t* p =
        Gradient(rc, m_GradientAngle, length, color, m_TransText, m_dwTextColor1, m_TransText1);
    show(p, 0, 0);
    // The context holds its own reference to its source, so the pattern can be released here while
    // it is still set.
    cairo_pattern_destroy(p);
    cairo_restore(hDC);
    g_object_unref(l);
}

void CLabelUI::PaintText(HDC hDC)
{
    // The effect drawing takes the place of everything below, so the HTML setting, the style flags
    // and the disabled colour have no influence on it.
    if (m_EnableEffect) {
        RECT rc = m_rcItem;
        rc.left += m_rcTextPadding.left;
        rc.right -= m_rcTextPadding.right;
        rc.top += m_rcTextPadding.top;
        rc.bottom -= m_rcTextPadding.bottom;
        PaintEffectText(hDC, rc);
        return;
    }
    if (m_sText.IsEmpty())
        return;
    DWORD color = DuiTextColor(m_pManager, IsEnabled(), m_dwTextColor, m_dwDisabledTextColor);
    RECT rc = m_rcItem;
    rc.left += m_rcTextPadding.left;
    rc.right -= m_rcTextPadding.right;
    rc.top += m_rcTextPadding.top;
    rc.bottom -= m_rcTextPadding.bottom;
    if (m_bShowHtml) {
        // Without arrays for the links, a label records no areas to click; CTextUI passes its own.
        int n = 0;
        CRenderEngine::DrawHtmlText(hDC, m_pManager, rc, m_sText, color, nullptr, nullptr, n, m_uTextStyle);
    } else {
        CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, color, m_iFont, m_uTextStyle);
    }
}

// ---- text with links

CTextUI::CTextUI()
{
    m_uTextStyle = DT_WORDBREAK;
    m_rcTextPadding = {2, 0, 2, 0};
}

LPCTSTR CTextUI::GetClass() const
{
    return _T("TextUI");
}

UINT CTextUI::GetControlFlags() const
{
    // The link count comes from the last PaintText, so the flag can change from one paint to the
    // next.
    return (IsEnabled() && m_links.count > 0) ? UIFLAG_SETCURSOR : 0;
}

LPVOID CTextUI::GetInterface(LPCTSTR pstrName)
{
    if (std::wcscmp(pstrName, DUI_CTR_TEXT) == 0)
        return static_cast<CTextUI*>(this);
    return CLabelUI::GetInterface(pstrName);
}

CDuiString* CTextUI::GetLinkContent(int iIndex)
{
    return m_links.Content(iIndex);
}

void CTextUI::DoEvent(TEventUI& event)
{
    // With the mouse disabled, the events between the two range markers go to the parent, as if
    // this control were not there.
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pParent)
            m_pParent->DoEvent(event);
        else
            CLabelUI::DoEvent(event);
        return;
    }
    auto linkAt = [&](POINT pt) { return m_links.At(pt); };
    if (event.Type == UIEVENT_SETCURSOR) {
        bool onLink = linkAt(event.ptMouse) >= 0;
        ::SetCursor(::LoadCursor(nullptr, MAKEINTRESOURCE(onLink ? IDC_HAND : IDC_ARROW)));
        return;
    }
    // A press on a link is used up here; the message waits for the release.
    if ((event.Type == UIEVENT_BUTTONDOWN || event.Type == UIEVENT_DBLCLICK) && IsEnabled()) {
        if (linkAt(event.ptMouse) >= 0) {
            Invalidate();
            return;
        }
    }
    if (event.Type == UIEVENT_BUTTONUP && IsEnabled()) {
        int i = linkAt(event.ptMouse);
        if (i >= 0) {
            if (m_pManager)
                m_pManager->SendNotify(this, DUI_MSGTYPE_LINK, i);
            return;
        }
    }
    if (event.Type == UIEVENT_MOUSEMOVE && m_links.count > 0 && IsEnabled()) {
        int i = linkAt(event.ptMouse);
        // Repaints when the pointer crosses from one link to another or leaves them, not at each
        // move within one. The event then goes on to the base as well.
        if (i != m_links.hover) {
            m_links.hover = i;
            Invalidate();
        }
    }
    if (event.Type == UIEVENT_MOUSELEAVE && m_links.hover >= 0) {
        m_links.hover = -1;
        Invalidate();
    }
    CLabelUI::DoEvent(event);
}

SIZE CTextUI::EstimateSize(SIZE szAvailable)
{
    // Wraps at the fixed width, or at the available width when none is set. With a fixed width of
    // 200 and a padding of 2 on each side, the lines get 196 pixels.
    RECT rc{0, 0, std::max<LONG>(0, m_cxyFixed.cx > 0 ? m_cxyFixed.cx : szAvailable.cx), 9999};
    rc.left += m_rcTextPadding.left;
    rc.right -= m_rcTextPadding.right;
    if (m_bShowHtml) {
        int n = 0;
        CRenderEngine::DrawHtmlText(nullptr, m_pManager, rc, m_sText, 0, nullptr, nullptr, n,
                                    DT_CALCRECT | m_uTextStyle);
    } else {
        CRenderEngine::DrawText(nullptr, m_pManager, rc, m_sText, 0, m_iFont, DT_CALCRECT | m_uTextStyle);
    }
    SIZE sz{rc.right - rc.left + m_rcTextPadding.left + m_rcTextPadding.right,
            rc.bottom - rc.top + m_rcTextPadding.top + m_rcTextPadding.bottom};
    // The measured height counts only without a fixed one. The measured width is dropped in any
    // case: the result is the fixed width, 0 when none is set.
    if (m_cxyFixed.cy != 0)
        sz.cy = m_cxyFixed.cy;
    sz.cx = m_cxyFixed.cx;
    return sz;
}

void CTextUI::PaintText(HDC hDC)
{
    if (m_sText.IsEmpty()) {
        // Without this, the link areas of the former text would still react to the mouse.
        m_links.count = 0;
        return;
    }
    DWORD color = DuiTextColor(m_pManager, IsEnabled(), m_dwTextColor, m_dwDisabledTextColor);
    RECT rc = m_rcItem;
    rc.left += m_rcTextPadding.left;
    rc.right -= m_rcTextPadding.right;
    rc.top += m_rcTextPadding.top;
    rc.bottom -= m_rcTextPadding.bottom;
    // The count goes in as the capacity of the arrays and is read afterwards as the number of
    // links found. Plain text sets it to 0, so areas recorded earlier no longer count.
    m_links.count = CLinkSet::MAX_LINK;
    if (m_bShowHtml) {
        CRenderEngine::DrawHtmlText(hDC, m_pManager, rc, m_sText, color, m_links.rects, m_links.targets,
                                    m_links.count, m_uTextStyle);
    } else {
        m_links.count = 0;
        CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, color, m_iFont, m_uTextStyle);
    }
}

// ---- button

CButtonUI::CButtonUI()
{
    m_uTextStyle = DT_SINGLELINE | DT_VCENTER | DT_CENTER;
}

LPCTSTR CButtonUI::GetClass() const
{
    return _T("ButtonUI");
}

LPVOID CButtonUI::GetInterface(LPCTSTR pstrName)
{
    if (std::wcscmp(pstrName, DUI_CTR_BUTTON) == 0)
        return static_cast<CButtonUI*>(this);
    return CLabelUI::GetInterface(pstrName);
}

UINT CButtonUI::GetControlFlags() const
{
    return (IsKeyboardEnabled() ? UIFLAG_TABSTOP : 0) | (IsEnabled() ? UIFLAG_SETCURSOR : 0);
}

bool CButtonUI::Activate()
{
    // A refusal by the base ends it before any message, and the false returned keeps COptionUI
    // from changing its selection.
    if (!CControlUI::Activate())
        return false;
    if (m_pManager)
        m_pManager->SendNotify(this, DUI_MSGTYPE_CLICK);
    return true;
}

void CButtonUI::SetEnabled(bool bEnable)
{
    CControlUI::SetEnabled(bEnable);
    // Dropping all bits also forgets a press in progress, so releasing the mouse on a button
    // disabled meanwhile does not click it.
    if (!IsEnabled())
        m_uButtonState = 0;
}

void CButtonUI::DoEvent(TEventUI& event)
{
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pParent)
            m_pParent->DoEvent(event);
        else
            CLabelUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
    case UIEVENT_SETFOCUS:
    case UIEVENT_KILLFOCUS:
        m_bFocused = event.Type == UIEVENT_SETFOCUS;
        Invalidate();
        return;
    case UIEVENT_KEYDOWN:
        // The keys act as soon as they go down, with no pushed state in between.
        if (IsKeyboardEnabled() && (event.chKey == VK_SPACE || event.chKey == VK_RETURN)) {
            Activate();
            return;
        }
        break;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
        if (::PtInRect(&m_rcItem, event.ptMouse) && IsEnabled()) {
            // Two bits with separate tasks: captured records that the press began on this button,
            // pushed that the pointer is still over it. Dragging off clears just the second, and
            // coming back sets it again.
            m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
            Invalidate();
        }
        return;
    case UIEVENT_MOUSEMOVE:
        if (m_uButtonState & UISTATE_CAPTURED) {
            if (::PtInRect(&m_rcItem, event.ptMouse))
                m_uButtonState |= UISTATE_PUSHED;
            else
                m_uButtonState &= ~UISTATE_PUSHED;
            Invalidate();
        }
        return;
    case UIEVENT_BUTTONUP:
        if (m_uButtonState & UISTATE_CAPTURED) {
            // Both bits go before Activate, so whoever handles the click finds the button already
            // released. A release outside the rectangle ends the press without a click.
            m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
            Invalidate();
            if (::PtInRect(&m_rcItem, event.ptMouse))
                Activate();
        }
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
        // A disabled button has nothing to do here, because SetEnabled has already cleared the hot
        // bit.
        if (IsEnabled()) {
            m_uButtonState &= ~UISTATE_HOT;
            Invalidate();
        }
        return;
    case UIEVENT_SETCURSOR:
        ::SetCursor(::LoadCursor(nullptr, MAKEINTRESOURCE(IDC_HAND)));
        return;
    default:
        break;
    }
    CLabelUI::DoEvent(event);
}

void CButtonUI::SetNormalImage(LPCTSTR s)
{
    m_sNormalImage = s;
    Invalidate();
}
void CButtonUI::SetHotImage(LPCTSTR s)
{
    m_sHotImage = s;
    Invalidate();
}
void CButtonUI::SetPushedImage(LPCTSTR s)
{
    m_sPushedImage = s;
    Invalidate();
}
void CButtonUI::SetFocusedImage(LPCTSTR s)
{
    m_sFocusedImage = s;
    Invalidate();
}
void CButtonUI::SetDisabledImage(LPCTSTR s)
{
    m_sDisabledImage = s;
    Invalidate();
}
void CButtonUI::SetForeImage(LPCTSTR s)
{
    m_sForeImage = s;
    Invalidate();
}
void CButtonUI::SetHotForeImage(LPCTSTR s)
{
    m_sHotForeImage = s;
    Invalidate();
}
void CButtonUI::SetHotBkColor(DWORD c)
{
    m_dwHotBkColor = c;
    Invalidate();
}
void CButtonUI::SetHotTextColor(DWORD c)
{
    m_dwHotTextColor = c;
    Invalidate();
}
void CButtonUI::SetPushedTextColor(DWORD c)
{
    m_dwPushedTextColor = c;
    Invalidate();
}
void CButtonUI::SetFocusedTextColor(DWORD c)
{
    m_dwFocusedTextColor = c;
    Invalidate();
}
void CButtonUI::SetDisabledBkColor(DWORD c)
{
    m_dwDisabledBkColor = c;
    Invalidate();
}

SIZE CButtonUI::EstimateSize(SIZE szAvailable)
{
    return CLabelUI::EstimateSize(szAvailable);
}

void CButtonUI::SetAttribute(LPCTSTR n, LPCTSTR v)
{
    std::wstring name(n);
    if (name == L"normalimage")
        SetNormalImage(v);
    else if (name == L"hotimage")
        SetHotImage(v);
    else if (name == L"pushedimage")
        SetPushedImage(v);
    else if (name == L"focusedimage")
        SetFocusedImage(v);
    else if (name == L"disabledimage")
        SetDisabledImage(v);
    else if (name == L"foreimage")
        SetForeImage(v);
    else if (name == L"hotforeimage")
        SetHotForeImage(v);
    else if (name == L"pushedforeimage")
        m_sPushedForeImage = v;
    else if (name == L"hotbkcolor")
        SetHotBkColor(DuiParseColor(v));
    else if (name == L"hottextcolor")
        SetHotTextColor(DuiParseColor(v));
    else if (name == L"pushedtextcolor")
        SetPushedTextColor(DuiParseColor(v));
    else if (name == L"focusedtextcolor")
        SetFocusedTextColor(DuiParseColor(v));
    else if (name == L"disabledbkcolor")
        SetDisabledBkColor(DuiParseColor(v));
    else
        CLabelUI::SetAttribute(n, v);
}

void CButtonUI::PaintText(HDC hDC)
{
    // Focused and disabled are derived afresh at each paint, while hot and pushed are kept by the
    // events.
    if (IsFocused())
        m_uButtonState |= UISTATE_FOCUSED;
    else
        m_uButtonState &= ~UISTATE_FOCUSED;
    if (!IsEnabled())
        m_uButtonState |= UISTATE_DISABLED;
    else
        m_uButtonState &= ~UISTATE_DISABLED;
    if (m_sText.IsEmpty())
        return;
    DWORD color = DuiTextColor(m_pManager, true, m_dwTextColor, 0);
    // Pushed goes before hot, and hot before focused, but a state whose colour is 0 passes its
    // turn on: a button both pushed and hot, with no pushed colour, takes the hot one. The
    // disabled colour replaces them all afterwards.
    if ((m_uButtonState & UISTATE_PUSHED) && m_dwPushedTextColor)
        color = m_dwPushedTextColor;
    else if ((m_uButtonState & UISTATE_HOT) && m_dwHotTextColor)
        color = m_dwHotTextColor;
    else if ((m_uButtonState & UISTATE_FOCUSED) && m_dwFocusedTextColor)
        color = m_dwFocusedTextColor;
    if (!IsEnabled())
        color = DuiTextColor(m_pManager, false, 0, m_dwDisabledTextColor);
    RECT rc = m_rcItem;
    rc.left += m_rcTextPadding.left;
    rc.right -= m_rcTextPadding.right;
    rc.top += m_rcTextPadding.top;
    rc.bottom -= m_rcTextPadding.bottom;
    if (m_bShowHtml) {
        int n = 0;
        CRenderEngine::DrawHtmlText(hDC, m_pManager, rc, m_sText, color, nullptr, nullptr, n, m_uTextStyle);
    } else {
        CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, color, m_iFont, m_uTextStyle);
    }
}

// Paints in layers: the background colour of the state, then the state's picture or else the
// normal one, then a foreground picture on top.
void CButtonUI::PaintStatusImage(HDC hDC)
{
    if (IsFocused())
        m_uButtonState |= UISTATE_FOCUSED;
    else
        m_uButtonState &= ~UISTATE_FOCUSED;
    if (!IsEnabled())
        m_uButtonState |= UISTATE_DISABLED;
    else
        m_uButtonState &= ~UISTATE_DISABLED;

    auto tryDraw = [&](CDuiString& img) { return DrawImageOrClear(hDC, img); };
    bool drawn = false;
    // Just one state is tried, unlike the text colours: a pushed button without a pushed picture
    // goes on to the normal picture, not to the hot one.
    if (m_uButtonState & UISTATE_DISABLED) {
        if (m_dwDisabledBkColor)
            CRenderEngine::DrawColor(hDC, m_rcPaint, m_dwDisabledBkColor);
        drawn = tryDraw(m_sDisabledImage);
    }
    else if (m_uButtonState & UISTATE_PUSHED)
        drawn = tryDraw(m_sPushedImage);
    else if (m_uButtonState & UISTATE_HOT) {
        if (m_dwHotBkColor)
            CRenderEngine::DrawColor(hDC, m_rcPaint, m_dwHotBkColor);
        drawn = tryDraw(m_sHotImage);
    } else if (m_uButtonState & UISTATE_FOCUSED)
        drawn = tryDraw(m_sFocusedImage);
    // Reached when the state has no picture, when its picture could not be drawn, or when no state
    // bit is set.
    if (!drawn) {
        // The pushed branch fills no background, so the hot colour is put in here. Otherwise a
        // button with a hot colour would lose it while held down.
        if ((m_uButtonState & UISTATE_PUSHED) && m_dwHotBkColor && m_sPushedImage.IsEmpty())
            CRenderEngine::DrawColor(hDC, m_rcPaint, m_dwHotBkColor);
        tryDraw(m_sNormalImage);
    }
    // An empty picture passes its turn on, so a pushed button may show the hot foreground picture
    // and, failing that, the plain one.
    if ((m_uButtonState & UISTATE_PUSHED) && !m_sPushedForeImage.IsEmpty())
        tryDraw(m_sPushedForeImage);
    else if ((m_uButtonState & UISTATE_HOT) && !m_sHotForeImage.IsEmpty())
        tryDraw(m_sHotForeImage);
    else if (!m_sForeImage.IsEmpty())
        tryDraw(m_sForeImage);
}

// ---- option

COptionUI::~COptionUI()
{
    // The group holds plain pointers to its options, so this one has to leave before it is gone.
    if (!m_sGroupName.IsEmpty() && m_pManager)
        m_pManager->RemoveOptionGroup(m_sGroupName, this);
}

LPCTSTR COptionUI::GetClass() const
{
    return _T("OptionUI");
}

LPVOID COptionUI::GetInterface(LPCTSTR pstrName)
{
    if (std::wcscmp(pstrName, DUI_CTR_OPTION) == 0)
        return static_cast<COptionUI*>(this);
    return CButtonUI::GetInterface(pstrName);
}

void COptionUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit)
{
    CControlUI::SetManager(pManager, pParent, bInit);
    // A group name given before the option had a manager is registered here, which is why the base
    // has to store the manager first.
    if (bInit && !m_sGroupName.IsEmpty() && m_pManager)
        m_pManager->AddOptionGroup(m_sGroupName, this);
}

void COptionUI::SetGroup(LPCTSTR pStrGroupName)
{
    CDuiString name = pStrGroupName ? pStrGroupName : L"";
    if (name == m_sGroupName)
        return;
    bool managed = IsInManagerTree();
    // The old group is left while its name is still in m_sGroupName; a null name means no group.
    // An option not yet in a manager's tree just keeps the name, and SetManager registers it
    // later.
    if (!m_sGroupName.IsEmpty() && managed)
        m_pManager->RemoveOptionGroup(m_sGroupName, this);
    m_sGroupName = name;
    if (!m_sGroupName.IsEmpty() && managed)
        m_pManager->AddOptionGroup(m_sGroupName, this);
    Selected(m_bSelected, false);
}

// Changes the selection and keeps at most one option of a group selected by switching the others
// off. In a group, only the option switched on sends "selectchanged": when B takes over from A, A
// goes off silently and B sends one message. An option without a group sends it both ways.
void COptionUI::Selected(bool bSelected, bool bTriggerEvent)
{
    // Besides saving work, this ends the recursion below: options that are already off return at
    // once.
    if (m_bSelected == bSelected)
        return;
    m_bSelected = bSelected;
    if (m_bSelected)
        m_uButtonState |= UISTATE_SELECTED;
    else
        m_uButtonState &= ~UISTATE_SELECTED;
    if (m_pManager) {
        if (!m_sGroupName.IsEmpty()) {
            if (m_bSelected) {
                if (auto* group = m_pManager->GetOptionGroup(m_sGroupName)) {
                    // Runs over a copy, so the loop does not depend on the manager's list staying
                    // as it is during the calls.
                    for (CControlUI* c : std::vector<CControlUI*>(*group)) {
                        auto* o = static_cast<COptionUI*>(c->GetInterface(DUI_CTR_OPTION));
                        if (o && o != this)
                            o->Selected(false, bTriggerEvent);
                    }
                }
                if (bTriggerEvent)
                    m_pManager->SendNotify(this, DUI_MSGTYPE_SELECTCHANGED);
            }
        } else if (bTriggerEvent) {
            m_pManager->SendNotify(this, DUI_MSGTYPE_SELECTCHANGED);
        }
    }
    Invalidate();
}

bool COptionUI::Activate()
{
    if (!CButtonUI::Activate())
        return false;
    // In a group a click can only select, so clicking the selected option leaves it on; without a
    // group it toggles. The click message has gone out by now, so its handler still sees the old
    // selection.
    if (!m_sGroupName.IsEmpty())
        Selected(true);
    else
        Selected(!m_bSelected);
    return true;
}

void COptionUI::SetEnabled(bool bEnable)
{
    // Goes past CButtonUI on purpose of the state bits: its version would clear the selected bit
    // too, which has to outlast disabling.
    CControlUI::SetEnabled(bEnable);
    if (!IsEnabled())
        m_uButtonState = m_bSelected ? UISTATE_SELECTED : 0;
}

void COptionUI::SetSelectedImage(LPCTSTR s)
{
    m_sSelectedImage = s;
    Invalidate();
}

void COptionUI::SetSelectedHotImage(LPCTSTR s)
{
    m_sSelectedHotImage = s;
    Invalidate();
}

void COptionUI::SetSelectedTextColor(DWORD c)
{
    m_dwSelectedTextColor = c;
    Invalidate();
}

void COptionUI::SetSelectedBkColor(DWORD c)
{
    m_dwSelectedBkColor = c;
    Invalidate();
}

SIZE COptionUI::EstimateSize(SIZE szAvailable)
{
    return CButtonUI::EstimateSize(szAvailable);
}

void COptionUI::SetAttribute(LPCTSTR n, LPCTSTR v)
{
    std::wstring name(n);
    if (name == L"group")
        SetGroup(v);
    else if (name == L"selected")
        Selected(DuiParseBool(v));
    else if (name == L"selectedimage")
        SetSelectedImage(v);
    else if (name == L"selectedhotimage")
        SetSelectedHotImage(v);
    else if (name == L"selectedtextcolor")
        SetSelectedTextColor(DuiParseColor(v));
    else if (name == L"selectedbkcolor")
        SetSelectedBkColor(DuiParseColor(v));
    else
        CButtonUI::SetAttribute(n, v);
}

// Tries the selected hot picture, then the selected one, and leaves the rest to the button. A
// picture that fails to draw is emptied, so later paints do not try it again.
void COptionUI::PaintStatusImage(HDC hDC)
{
    // A disabled option shows its disabled picture when it has one, selected or not.
    bool disabledImage = !IsEnabled() && !m_sDisabledImage.IsEmpty();
    if (m_bSelected && !disabledImage) {
        if (m_dwSelectedBkColor)
            CRenderEngine::DrawColor(hDC, m_rcPaint, m_dwSelectedBkColor);
        if ((m_uButtonState & UISTATE_HOT) && !m_sSelectedHotImage.IsEmpty()) {
            if (DrawImage(hDC, m_sSelectedHotImage))
                return;
            m_sSelectedHotImage.Empty();
        }
        if (!m_sSelectedImage.IsEmpty()) {
            if (DrawImage(hDC, m_sSelectedImage))
                return;
            m_sSelectedImage.Empty();
        }
    }
    CButtonUI::PaintStatusImage(hDC);
}

void COptionUI::PaintText(HDC hDC)
{
    if (m_bSelected && m_dwSelectedTextColor) {
        // Lends the selected colour to the button's painting and takes it back afterwards. The hot
        // colour is set to 0 meanwhile so that hovering does not hide the selection, while the
        // pushed and focused colours still come first. The members are set directly because the
        // setters would ask for another repaint.
        DWORD old = m_dwTextColor;
        m_dwTextColor = m_dwSelectedTextColor;
        DWORD oldHot = m_dwHotTextColor;
        m_dwHotTextColor = 0;
        CButtonUI::PaintText(hDC);
        m_dwTextColor = old;
        m_dwHotTextColor = oldHot;
        return;
    }
    CButtonUI::PaintText(hDC);
}

// ---- check box

LPCTSTR CCheckBoxUI::GetClass() const
{
    return _T("CheckBoxUI");
}

LPVOID CCheckBoxUI::GetInterface(LPCTSTR pstrName)
{
    if (std::wcscmp(pstrName, DUI_CTR_CHECKBOX) == 0)
        return static_cast<CCheckBoxUI*>(this);
    return COptionUI::GetInterface(pstrName);
}

void CCheckBoxUI::SetCheck(bool bCheck, bool bTriggerEvent)
{
    Selected(bCheck, bTriggerEvent);
}

bool CCheckBoxUI::GetCheck() const
{
    return IsSelected();
}

namespace {
// The flat box drawn when the layout gives no pictures.
RECT BoxRect(const RECT& item)
{
    // The box is 16 pixels square, or as high as the item if that is less, and centred vertically:
    // in an item 30 high it starts 7 below the top. With its margin of 1 it ends 17 pixels from
    // the left edge.
    int s = std::min<LONG>(16, item.bottom - item.top);
    int top = item.top + (item.bottom - item.top - s) / 2;
    return {item.left + 1, top, item.left + 1 + s, top + s};
}
} // namespace

void CCheckBoxUI::PaintStatusImage(HDC hDC)
{
    // One picture, normal or selected, is enough to hand the whole drawing to the option.
    // PaintText makes the same test, so the room for the box and the box itself go together.
    if (!m_sNormalImage.IsEmpty() || !m_sSelectedImage.IsEmpty()) {
        COptionUI::PaintStatusImage(hDC);
        return;
    }
    RECT box = BoxRect(m_rcItem);
    bool hot = (m_uButtonState & UISTATE_HOT) != 0;
    if (m_bSelected) {
        CRenderEngine::FillRoundRect(hDC, box, 6, 6,
                                     IsEnabled() ? (hot ? 0xFF1765CC : 0xFF1A73E8) : 0xFFB0B0B0);
        cairo_save(hDC);
        cairo_set_source_rgb(hDC, 1, 1, 1);
        cairo_set_line_width(hDC, 2);
        double x = box.left, y = box.top, s = box.right - box.left;
        // The tick is given in fractions of the box so that it shrinks with it. In a box of 16 it
        // runs from about (4, 8.3) through (6.9, 11.2) to (12.2, 5.3).
        cairo_move_to(hDC, x + s * 0.25, y + s * 0.52);
        cairo_line_to(hDC, x + s * 0.43, y + s * 0.70);
        cairo_line_to(hDC, x + s * 0.76, y + s * 0.33);
        cairo_stroke(hDC);
        cairo_restore(hDC);
    } else {
        CRenderEngine::FillRoundRect(hDC, box, 6, 6, 0xFFFFFFFF);
        CRenderEngine::DrawRoundRect(hDC, box, 6, 6, 1, hot ? 0xFF1A73E8 : 0xFF9AA0A6);
    }
}

void CCheckBoxUI::PaintText(HDC hDC)
{
    // A left padding of 20 or more already clears the box, so the layout's own padding and
    // alignment are kept.
    if (!m_sNormalImage.IsEmpty() || !m_sSelectedImage.IsEmpty() || m_rcTextPadding.left >= 20) {
        COptionUI::PaintText(hDC);
        return;
    }
    // Keep the text clear of the drawn box.
    RECT old = m_rcTextPadding;
    UINT style = m_uTextStyle;
    // The box ends at 17, so 22 leaves a gap of 5 pixels. Centred or right-aligned text is moved
    // to the left as well, next to the box; both members are put back after painting.
    m_rcTextPadding.left = 22;
    m_uTextStyle = (m_uTextStyle & ~(DT_CENTER | DT_RIGHT)) | DT_LEFT;
    COptionUI::PaintText(hDC);
    m_rcTextPadding = old;
    m_uTextStyle = style;
}

// ---- progress

LPCTSTR CProgressUI::GetClass() const
{
    return _T("ProgressUI");
}

LPVOID CProgressUI::GetInterface(LPCTSTR pstrName)
{
    if (std::wcscmp(pstrName, DUI_CTR_PROGRESS) == 0)
        return static_cast<CProgressUI*>(this);
    return CLabelUI::GetInterface(pstrName);
}

void CProgressUI::SetHorizontal(bool b)
{
    m_bHorizontal = b;
    Invalidate();
}

void CProgressUI::SetMinValue(int n)
{
    m_nMin = n;
    Invalidate();
}

void CProgressUI::SetMaxValue(int n)
{
    m_nMax = n;
    Invalidate();
}

void CProgressUI::SetValue(int n)
{
    m_nValue = n;
    Invalidate();
}

void CProgressUI::SetForeImage(LPCTSTR s)
{
    m_sForeImage = s;
    Invalidate();
}

void CProgressUI::SetAttribute(LPCTSTR n, LPCTSTR v)
{
    std::wstring name(n);
    if (name == L"foreimage")
        SetForeImage(v);
    else if (name == L"forecolor")
        m_dwForeColor = DuiParseColor(v);
    else if (name == L"hor")
        SetHorizontal(DuiParseBool(v));
    else if (name == L"min")
        SetMinValue(ToInt(v));
    else if (name == L"max")
        SetMaxValue(ToInt(v));
    else if (name == L"value")
        SetValue(ToInt(v));
    else
        CLabelUI::SetAttribute(n, v);
}

void CProgressUI::PaintStatusImage(HDC hDC)
{
    // Keeps the divisor below above zero and the bounds of the clamp in order. It changes the
    // stored maximum: with both ends at 0 the range becomes 0 to 1.
    if (m_nMax <= m_nMin)
        m_nMax = m_nMin + 1;
    // The clamped value is local; m_nValue keeps what was set and counts in full if the range is
    // widened later.
    int value = std::clamp(m_nValue, m_nMin, m_nMax);
    RECT rc{0, 0, 0, 0};
    int w = GetWidth(), h = GetHeight();
    // The bar grows from the left, or from the bottom when vertical. Value 50 of 0 to 200 on a
    // width of 300 fills 50 * 300 / 200 = 75 pixels; on a height of 100 it starts at 75 and fills
    // the lowest 25. The product is taken in long long, as large values could overflow an int.
    if (m_bHorizontal)
        rc = {0, 0, static_cast<LONG>(static_cast<long long>(value - m_nMin) * w / (m_nMax - m_nMin)), h};
    else
        rc = {0, static_cast<LONG>(h - static_cast<long long>(value - m_nMin) * h / (m_nMax - m_nMin)), w, h};
    if (!m_sForeImage.IsEmpty()) {
        wchar_t modify[128];
        // Source and destination are the same rectangle, so a growing value uncovers more of the
        // picture instead of stretching it.
        std::swprintf(modify, 128, L"dest='%d,%d,%d,%d' source='%d,%d,%d,%d'", rc.left, rc.top, rc.right,
                      rc.bottom, rc.left, rc.top, rc.right, rc.bottom);
        // A picture that fails is emptied, so the next paint uses the colour instead.
        if (!DrawImage(hDC, m_sForeImage, modify))
            m_sForeImage.Empty();
        return;
    }
    if (m_dwForeColor) {
        // The colour is filled in window coordinates, so the control's corner is added here; the
        // rectangles given to the picture are relative to it.
        RECT abs{m_rcItem.left + rc.left, m_rcItem.top + rc.top, m_rcItem.left + rc.right,
                 m_rcItem.top + rc.bottom};
        SIZE r = m_cxyBorderRound;
        if (r.cx > 0)
            CRenderEngine::FillRoundRect(hDC, abs, r.cx, r.cy, m_dwForeColor);
        else
            CRenderEngine::DrawColor(hDC, abs, m_dwForeColor);
    }
}

} // namespace DuiLib
