// Layout files: custom classes, default attributes, sizes and positions,
// and finding controls.
#include "toolkit/ToolkitTestWindow.h"

#include "platform/dui/Offscreen.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>

using namespace DuiLib;
using namespace toolkit_test;

// Rectangles compare and print in failures (found by lookup from the global namespace).
inline bool operator==(const RECT& a, const RECT& b)
{
    return EqualRect(&a, &b);
}

inline std::ostream& operator<<(std::ostream& os, const RECT& r)
{
    return os << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}

namespace {

// Behaves as a plain row; only the class name differs, which lets a test tell that the callback
// made it.
class CCustomUI : public CHorizontalLayoutUI
{
public:
    LPCTSTR GetClass() const override { return L"CustomUI"; }
};

class CLayoutWnd : public CTestWnd
{
public:
    explicit CLayoutWnd(std::wstring xml) : CTestWnd(std::move(xml), L"DuiLayoutWnd") {}
    std::vector<std::wstring> asked;
    // Notes each class name it is asked for, then answers only the exact, case-sensitive name;
    // null means the class is not known here either. The new control is handed over to the
    // builder.
    CControlUI* CreateControl(LPCTSTR cls) override
    {
        asked.push_back(cls);
        return std::wstring(cls) == L"EmailWnd" ? new CCustomUI : nullptr;
    }
};

// Builds a layout in a shown 400 by 300 window and takes it down again. If creation fails, hwnd
// stays null, so tests assert on it before they look up controls.
struct Built
{
    explicit Built(const std::wstring& xml) : wnd(new CLayoutWnd(xml))
    {
        hwnd = wnd->Create(nullptr, L"layout", WS_POPUP, 0, 0, 0, 400, 300);
        if (hwnd) {
            wnd->ShowWindow(true);
            // The messages that showing the window posts are handled here, so a test starts with a
            // settled window.
            DuiPumpPending();
        }
    }
    // The window goes first, while the object that handles its messages still exists; only then is
    // the object deleted. IsWindow covers a window that was already closed.
    ~Built()
    {
        if (hwnd && IsWindow(hwnd))
            DestroyWindow(hwnd);
        delete wnd;
        DuiPumpPending();
    }
    // The name must exist in the layout: the result of the lookup is used without a null check.
    RECT Pos(LPCTSTR name) { return wnd->Find(name)->GetPos(); }
    CLayoutWnd* wnd;
    HWND hwnd = nullptr;
};

TEST(Builder, CustomClassesAreMadeByTheCallbackByExactName)
{
    Built b(LR"(<Window size="400,300"><VerticalLayout>
        <EmailWnd name="mail"/>
        <emailwnd name="lower"><Button name="inside"/></emailwnd>
        <Label name="after"/>
      </VerticalLayout></Window>)");
    ASSERT_NE(b.hwnd, nullptr);
    ASSERT_NE(b.wnd->Find(L"mail"), nullptr);
    EXPECT_STREQ(b.wnd->Find(L"mail")->GetClass(), L"CustomUI");
    // An element nobody knows is left out with its children.
    EXPECT_EQ(b.wnd->Find(L"lower"), nullptr);
    // Button is a built-in class, so its absence shows that the content of an unknown element is
    // skipped, not moved up to the parent.
    EXPECT_EQ(b.wnd->Find(L"inside"), nullptr);
    EXPECT_NE(b.wnd->Find(L"after"), nullptr);
    // Built-in names such as Label never reach the callback, and the unknown ones arrive in
    // document order.
    EXPECT_EQ(b.wnd->asked, (std::vector<std::wstring>{L"EmailWnd", L"emailwnd"}));
}

TEST(Builder, BrokenLayoutsFailCreation)
{
    // The first is markup with its closing tags missing, the second a path to a file that does not
    // exist. Both must give a null window.
    for (const wchar_t* xml : {L"<Window><VerticalLayout>", L"/nonexistent/layout.xml"}) {
        CLayoutWnd w(xml);
        EXPECT_EQ(w.Create(nullptr, L"broken", WS_POPUP, 0, 0, 0, 100, 100), nullptr) << DuiToUtf8(xml);
    }
}

TEST(Builder, SizesPaddingInsetAndFloat)
{
    Built b(LR"(<Window size="400,300">
      <Default name="Label" value="height=&quot;20&quot; textcolor=&quot;#FF101010&quot;"/>
      <VerticalLayout name="root" inset="10,10,10,10" childpadding="5">
        <Label name="fixed" height="30" padding="4,0,4,0"/>
        <Label name="defaulted"/>
        <Control name="fill"/>
        <Control name="capped" maxheight="40"/>
        <HorizontalLayout name="row" height="50" childpadding="2">
          <Control name="w100" width="100"/>
          <Control name="rest"/>
          <Control name="minw" width="10" minwidth="30"/>
        </HorizontalLayout>
        <Control name="floater" float="true" pos="300,5,350,25"/>
      </VerticalLayout></Window>)");
    ASSERT_NE(b.hwnd, nullptr);
    struct Case
    {
        const wchar_t* name;
        // In window coordinates. The float takes no share of the height and adds no gap, so five
        // rows have four gaps of 5. The tops follow from that: 10, then 40 + 5 = 45, 65 + 5 = 70,
        // 150 + 5 = 155 and 195 + 5 = 200.
        RECT expected;
    };
    // Heights: 300 - 20 inset - 4*5 padding = 260, less 100 fixed, leaves 80 for each row
    // without a height; the cap of the second does not pass its surplus on.
    const Case cases[] = {
        {L"fixed", {14, 10, 386, 40}},    {L"defaulted", {10, 45, 390, 65}}, {L"fill", {10, 70, 390, 150}},
        {L"capped", {10, 155, 390, 195}}, {L"row", {10, 200, 390, 250}},     {L"w100", {10, 200, 110, 250}},
        {L"rest", {112, 200, 358, 250}},  {L"minw", {360, 200, 390, 250}},   {L"floater", {300, 5, 350, 25}},
    };
    // Across, the inset leaves 10 to 390, and the padding of "fixed" narrows it to 14 to 386. In
    // the row, 380 less two gaps of 2 is 376; "w100" takes 100 and "minw" is raised from 10 to 30,
    // so "rest" gets 246, from 112 to 358.
    for (const auto& c : cases)
        EXPECT_EQ(b.Pos(c.name), c.expected) << DuiToUtf8(c.name);
    // The element itself gives only a name, so this colour, like its height of 20, can come only
    // from the Default entry.
    EXPECT_EQ(static_cast<CLabelUI*>(b.wnd->Find(L"defaulted"))->GetTextColor(), 0xFF101010u);
}

// A floating control the program places itself (an in-place editor over a
// list row) keeps that place, relative to its parent, through the layouts
// that follow: being shown, the window growing.
TEST(Builder, FloatsPlacedByTheProgramKeepTheirPlace)
{
    Built b(LR"(<Window size="400,300">
      <VerticalLayout name="root">
        <Control name="top" height="40"/>
        <VerticalLayout name="box" inset="0,0,0,0">
          <Control name="body"/>
          <Edit name="editor" float="true" pos="0,0,0,0" visible="false"/>
          <Control name="anchored" float="true" pos="-60,-30,-10,-10"/>
        </VerticalLayout>
      </VerticalLayout></Window>)");
    ASSERT_NE(b.hwnd, nullptr);
    CControlUI* editor = b.wnd->Find(L"editor");
    // Forces a paint at once, so that a pending layout has run before positions are read.
    auto paint = [&] {
        InvalidateRect(b.hwnd, nullptr, FALSE);
        UpdateWindow(b.hwnd);
        DuiPumpPending();
    };
    // Shown before it is placed: showing asks for a new layout, and that layout must not put the
    // editor back at the pos of the file.
    editor->SetVisible(true);
    editor->SetPos({40, 100, 240, 122});
    paint();
    EXPECT_EQ(b.Pos(L"editor"), (RECT{40, 100, 240, 122})) << "the layout after showing it moved it";
    // A copy taken before the window grows, as the base for the expected place afterwards.
    RECT anchored = b.Pos(L"anchored");
    MoveWindow(b.hwnd, 0, 0, 500, 400, TRUE);
    paint();
    // The box starts below the 40 high "top" both before and after the resize, so a place kept
    // relative to it is also the same place in the window.
    EXPECT_EQ(b.Pos(L"editor"), (RECT{40, 100, 240, 122})) << "relative to its parent's top-left";
    // One placed by its layout keeps its anchor at the bottom right.
    ::OffsetRect(&anchored, 100, 100);
    EXPECT_EQ(b.Pos(L"anchored"), anchored);
}

TEST(Builder, FindingControls)
{
    Built b(LR"(<Window size="400,300"><VerticalLayout name="root">
        <HorizontalLayout name="top" height="100"><Button name="btn" width="80"/><Label name="same"/></HorizontalLayout>
        <HorizontalLayout name="bottom"><Label name="same"/></HorizontalLayout>
      </VerticalLayout></Window>)");
    ASSERT_NE(b.hwnd, nullptr);
    CPaintManagerUI& pm = b.wnd->PM();
    EXPECT_EQ(pm.FindControl(POINT{40, 10}), b.wnd->Find(L"btn"));
    // x = 200 lies right of the 80 wide button. Two labels are named "same", so the one that was
    // hit is told by its parent.
    EXPECT_EQ(pm.FindControl(POINT{200, 10})->GetParent(), b.wnd->Find(L"top"));
    // Below the text-high button only the row itself is hit.
    EXPECT_EQ(pm.FindControl(POINT{40, 60}), b.wnd->Find(L"top"));
    // The search stays below the given control: "top" has an earlier "same" that must not be
    // returned.
    CControlUI* inBottom = pm.FindSubControlByName(b.wnd->Find(L"bottom"), L"same");
    ASSERT_NE(inBottom, nullptr);
    EXPECT_EQ(inBottom->GetParent(), b.wnd->Find(L"bottom"));
    EXPECT_EQ(pm.FindSubControlByName(b.wnd->Find(L"bottom"), L"btn"), nullptr);
    // With a null parent the search covers the whole window. The name compared is the one from
    // GetClass, not the element name in the layout.
    EXPECT_EQ(pm.FindSubControlByClass(nullptr, L"ButtonUI"), b.wnd->Find(L"btn"));
    EXPECT_EQ(pm.FindSubControlsByClass(nullptr, L"LabelUI").size(), 2u);
    // A removed control is no longer found by name.
    static_cast<CContainerUI*>(b.wnd->Find(L"top"))->Remove(b.wnd->Find(L"btn"));
    EXPECT_EQ(pm.FindControl(L"btn"), nullptr);
}

TEST(Builder, TextLinksReportTheirIndex)
{
    Built b(LR"(<Window size="400,300"><VerticalLayout>
        <Text name="t" height="40" showhtml="true" text="{a https://example.com}here{/a} and &lt;a second&gt;there&lt;/a&gt;"/>
      </VerticalLayout></Window>)");
    ASSERT_NE(b.hwnd, nullptr);
    RECT r = b.Pos(L"t");
    // The first click lands on "here" at the start of the text, the second in the empty bottom
    // right corner; only the first may report a link.
    Offscreen::Click(b.hwnd, r.left + 10, r.top + 8);
    Offscreen::Click(b.hwnd, r.right - 10, r.bottom - 4);
    DuiPumpPending();
    EXPECT_EQ(std::count(b.wnd->log.begin(), b.wnd->log.end(), L"link:t"), 1);
    auto* text = static_cast<CTextUI*>(b.wnd->Find(L"t"));
    // Both ways to write a link count, in braces and in escaped angle brackets, numbered from 0 in
    // text order. An index past the last gives null, so the pointer is checked before it is read.
    ASSERT_NE(text->GetLinkContent(1), nullptr);
    EXPECT_EQ(std::wstring(*text->GetLinkContent(0)), L"https://example.com");
    EXPECT_EQ(std::wstring(*text->GetLinkContent(1)), L"second");
    EXPECT_EQ(text->GetLinkContent(2), nullptr);
}

// Pixels of a control's rectangle in the window's last paint.
std::vector<uint32_t> Pixels(Built& b, LPCTSTR name)
{
    // The rectangle is in window coordinates and is not clipped here, so the control must lie
    // wholly inside the painted surface.
    RECT r = b.Pos(name);
    cairo_surface_t* s = b.wnd->PM().GetSurface();
    std::vector<uint32_t> out;
    for (int y = r.top; y < r.bottom; ++y) {
        // The stride is in bytes and may be more than four times the width, so the row is found on
        // the byte pointer before the cast to pixels.
        auto* row = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) +
                                                y * cairo_image_surface_get_stride(s));
        // The right edge is exclusive, as is the bottom one in the loop. A label of 400 by 40
        // gives 16000 pixels, row by row.
        out.insert(out.end(), row + r.left, row + r.right);
    }
    return out;
}

TEST(Builder, LabelTextEffects)
{
    // The labels share size and background, and the first three share their text, so their pixels
    // can be compared directly. The first two must match: a white textcolor1 acts as if it were
    // the same as textcolor.
    Built b(LR"(<Window size="400,300"><VerticalLayout bkcolor="#FFFFFFFF">
        <Label name="same" height="40" text="Inbox" enabledeffect="true" textcolor="#FFCC0000" textcolor1="#FFFFFFFF"/>
        <Label name="explicit" height="40" text="Inbox" enabledeffect="true" textcolor="#FFCC0000" textcolor1="#FFCC0000"/>
        <Label name="gradient" height="40" text="Inbox" enabledeffect="true" textcolor="#FFCC0000" textcolor1="#FF0000CC"/>
        <Label name="empty" height="40" enabledeffect="true" textcolor="#FFCC0000"/>
      </VerticalLayout></Window>)");
    ASSERT_NE(b.hwnd, nullptr);
    // The pixels come from the last paint, so one is forced before any are read.
    InvalidateRect(b.hwnd, nullptr, FALSE);
    UpdateWindow(b.hwnd);
    auto same = Pixels(b, L"same");
    EXPECT_EQ(same, Pixels(b, L"explicit"));
    EXPECT_NE(same, Pixels(b, L"gradient"));
    auto empty = Pixels(b, L"empty");
    EXPECT_TRUE(std::all_of(empty.begin(), empty.end(), [](uint32_t p) { return p == 0xFFFFFFFF; }));
    // Without this, the match above would also hold if no text had been drawn at all.
    EXPECT_FALSE(std::all_of(same.begin(), same.end(), [](uint32_t p) { return p == 0xFFFFFFFF; }));
}

} // namespace
