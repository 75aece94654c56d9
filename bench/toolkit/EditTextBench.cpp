// Showing and scrolling a long text in a read-only multi-line edit,
// offscreen, beside pango laying out the same text once on its own. Showing
// should cost about one bare layout, and a scroll step far less.
#include "toolkit/ToolkitTestWindow.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace DuiLib;
using namespace toolkit_test;

namespace {

const wchar_t* kLayout = LR"(<Window size="800,600">
  <Font id="0" name="Noto Sans" size="13" default="true"/>
  <VerticalLayout bkcolor="#FFFFFFFF" inset="10,10,10,10">
    <Edit name="text" multiline="true" readonly="true" vscrollbar="true"/>
  </VerticalLayout>
</Window>)";

// Mail-like text: short lines and paragraphs long enough to wrap.
std::wstring MakeText(size_t bytes)
{
    const std::wstring lines[] = {
        L"Hello team,\n",
        L"The quarterly figures are attached; the totals for the northern region were revised after "
        L"the audit, and the new numbers are in the second sheet of the workbook.\n",
        L"> On Monday someone wrote: please send the minutes of the meeting before Friday.\n",
        L"\n",
        L"Regards, the accounts office\n"};
    std::wstring t;
    for (size_t i = 0; t.size() < bytes; ++i)
        t += lines[i % 5];
    t.resize(bytes);
    return t;
}

const size_t kBareLimit = 1024 * 1024;

double Ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double BareLayout(const std::wstring& text, PangoFontDescription* font, int width)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(s);
    auto a = std::chrono::steady_clock::now();
    PangoLayout* l = pango_cairo_create_layout(cr);
    pango_layout_set_font_description(l, font);
    std::string u = DuiToUtf8(text);
    pango_layout_set_text(l, u.c_str(), static_cast<int>(u.size()));
    pango_layout_set_width(l, width * PANGO_SCALE);
    pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(l, &w, &h);
    auto b = std::chrono::steady_clock::now();
    g_object_unref(l);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return Ms(a, b);
}

void Measure(size_t bytes)
{
    CTestWnd wnd(kLayout, L"DuiEditBenchWnd");
    wnd.Create(nullptr, L"bench", WS_POPUP, 0, 0, 0, 800, 600);
    wnd.ShowWindow(true);
    DuiPumpPending();
    auto* edit = wnd.Get<CEditUI>(L"text");
    std::wstring text = MakeText(bytes);
    auto t0 = std::chrono::steady_clock::now();
    edit->SetText(text.c_str());
    edit->SetSel(0, 0);
    InvalidateRect(wnd, nullptr, FALSE);
    UpdateWindow(wnd);
    auto t1 = std::chrono::steady_clock::now();
    const int steps = 50;
    for (int i = 0; i < steps; ++i) {
        TEventUI e{};
        e.Type = UIEVENT_SCROLLWHEEL;
        e.pSender = edit;
        e.wParam = SB_LINEDOWN;
        edit->DoEvent(e);
        InvalidateRect(wnd, nullptr, FALSE);
        UpdateWindow(wnd);
    }
    auto t2 = std::chrono::steady_clock::now();
    RECT rc = edit->GetPos();
    int width = rc.right - rc.left - 6 - 6 - 10; // text padding and the scroll bar
    // Pango's own time grows faster than the text: past 1 MiB it takes minutes.
    if (bytes <= kBareLimit)
        std::printf("edit_show_%zu_KiB: %.1f ms (pango bare layout of the same text: %.1f ms)\n", bytes / 1024,
                    Ms(t0, t1), BareLayout(text, wnd.PM().GetFont(0), width));
    else
        std::printf("edit_show_%zu_KiB: %.1f ms (pango bare layout: not measured above %zu KiB)\n", bytes / 1024,
                    Ms(t0, t1), kBareLimit / 1024);
    std::printf("edit_scroll_step_%zu_KiB: %.3f ms\n", bytes / 1024, Ms(t1, t2) / steps);
    DestroyWindow(wnd);
    DuiPumpPending();
}

} // namespace

// Sizes in KiB may be given; 64 KiB, 1 MiB and 20 MiB by default.
int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc > 1) {
        for (int i = 1; i < argc; ++i)
            Measure(static_cast<size_t>(std::atol(argv[i])) * 1024);
        return 0;
    }
    for (size_t kib : {64, 1024, 20480})
        Measure(kib * 1024);
    return 0;
}
