// Painting on cairo with pango text: colours, gradients, lines, rectangles,
// images with source/corner/dest/mask/fade, plain and marked-up text.
#pragma once

#include "platform/dui/UIManager.h"

namespace DuiLib {

// Clipping for one painting scope; restores the previous clip when it goes.
class CRenderClip
{
public:
    CRenderClip() = default;
    ~CRenderClip();
    CRenderClip(const CRenderClip&) = delete;
    CRenderClip& operator=(const CRenderClip&) = delete;
    RECT rcItem{};
    HDC hDC = nullptr;

    static void GenerateClip(HDC hDC, RECT rc, CRenderClip& clip);
    static void GenerateRoundClip(HDC hDC, RECT rc, RECT rcItem, int width, int height, CRenderClip& clip);
    static void UseOldClipBegin(HDC hDC, CRenderClip& clip);
    static void UseOldClipEnd(HDC hDC, CRenderClip& clip);
};

class CRenderEngine
{
public:
    static DWORD AdjustColor(DWORD dwColor, short H, short S, short L);
    // Loads a picture file (PNG, JPEG, BMP, GIF first frame, ...) as a premultiplied surface.
    static TImageInfo* LoadImage(LPCTSTR path, LPCTSTR type = nullptr, DWORD mask = 0);
    static void FreeImage(TImageInfo* bitmap);

    static void DrawImage(HDC hDC, HBITMAP hBitmap, const RECT& rc, const RECT& rcPaint,
                          const RECT& rcBmpPart, const RECT& rcCorners, bool alphaChannel, BYTE uFade = 255,
                          bool hole = false, bool xtiled = false, bool ytiled = false);
    // An image string: a file name, or key='value' pairs (file, source,
    // corner, dest, mask, fade, hole, xtiled, ytiled); pStrModify overrides.
    static bool DrawImageString(HDC hDC, CPaintManagerUI* pManager, const RECT& rcItem, const RECT& rcPaint,
                                LPCTSTR pStrImage, LPCTSTR pStrModify = nullptr);
    static void DrawColor(HDC hDC, const RECT& rc, DWORD color);
    static void DrawGradient(HDC hDC, const RECT& rc, DWORD dwFirst, DWORD dwSecond, bool bVertical,
                             int nSteps);
    static void DrawLine(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor, int nStyle = 0);
    static void DrawRect(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor);
    static void DrawRoundRect(HDC hDC, const RECT& rc, int width, int height, int nSize, DWORD dwPenColor);
    static void FillRoundRect(HDC hDC, const RECT& rc, int width, int height, DWORD dwColor);
    // DrawText-style flags (DT_*); DT_CALCRECT only measures and returns the
    // needed rectangle in rc.
    static void DrawText(HDC hDC, CPaintManagerUI* pManager, RECT& rc, LPCTSTR pstrText, DWORD dwTextColor,
                         int iFont, UINT uStyle);
    // Marked-up text: <b> <i> <u> <s> <c #AARRGGBB> <f n> <a link> <x n> <n>
    // <p> <r>raw</r> and <i image>, each also written with {}; "<<" and "{{"
    // stand for the characters themselves. Link rectangles and their targets
    // come back in prcLinks/sLinks (at most nLinkRects, updated to the count).
    static void DrawHtmlText(HDC hDC, CPaintManagerUI* pManager, RECT& rc, LPCTSTR pstrText,
                             DWORD dwTextColor, RECT* pLinks, CDuiString* sLinks, int& nLinkRects,
                             UINT uStyle);
    static SIZE GetTextSize(HDC hDC, CPaintManagerUI* pManager, LPCTSTR pstrText, int iFont, UINT uStyle);
    // Turns data text into markup that shows literally.
    static CDuiString EscapeHtmlText(LPCTSTR pstrText);
    // The text marked-up text shows, without its pictures and the blanks
    // around it.
    static CDuiString HtmlPlainText(LPCTSTR pstrText);
};

// The links of a painted marked-up text: where they are and where they lead.
struct CLinkSet
{
    enum
    {
        MAX_LINK = 8
    };
    int count = 0;
    RECT rects[MAX_LINK]{};
    CDuiString targets[MAX_LINK];
    int hover = -1;
    // Index of the link under pt, or -1.
    int At(POINT pt) const
    {
        for (int i = 0; i < count; ++i)
            if (::PtInRect(&rects[i], pt))
                return i;
        return -1;
    }
    CDuiString* Content(int i) { return i >= 0 && i < count ? &targets[i] : nullptr; }
};

// A control's text colour: its own (enabled or disabled), else the
// manager's default one.
DWORD DuiTextColor(CPaintManagerUI* pm, bool enabled, DWORD own, DWORD ownDisabled);

// Parses "l,t,r,b", "#AARRGGBB" and the like, as the layouts write them.
RECT DuiParseRect(LPCTSTR value);
SIZE DuiParseSize(LPCTSTR value);
DWORD DuiParseColor(LPCTSTR value);
bool DuiParseBool(LPCTSTR value);
// Applies an "align" value (left, center, right, top, bottom in any mix) to DT_* flags.
void DuiApplyAlign(UINT& style, LPCTSTR value);
std::string DuiToUtf8(const std::wstring& s);
std::wstring DuiFromUtf8(const std::string& s);

} // namespace DuiLib
