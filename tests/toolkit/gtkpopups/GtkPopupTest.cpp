// The combo's drop-down and a multi-line edit as real GTK windows under X,
// driven by xdotool: the drop-down never takes the X focus, so keys typed
// while it is open still reach the combo's window.
#include "toolkit/XClient.h"

#include <cairo.h>
#include <gtest/gtest.h>

using namespace DuiLib;
using namespace toolkit_test;

namespace {

const wchar_t kLayout[] = LR"(<Window size="420,300">
  <Font id="0" name="Noto Sans" size="13" default="true"/>
  <VerticalLayout inset="12,12,12,12" childpadding="10" bkcolor="#FFF7F8FA">
    <Combo name="proto" height="30" width="180" bkcolor="#FFFFFFFF" bordersize="1" bordercolor="#FFD0D4DA">
      <ListLabelElement name="imap" text="IMAP" selected="true"/>
      <ListLabelElement name="pop3" text="POP3"/>
      <ListLabelElement name="smtp" text="SMTP"/>
    </Combo>
    <Edit name="to" height="60" width="220" multiline="true" bkcolor="#FFFFFFFF" bordersize="1" bordercolor="#FFD0D4DA"/>
    <Control/>
  </VerticalLayout>
</Window>)";

int MoveTo(HWND h, POINT client)
{
    ClientToScreen(h, &client);
    return PointerTo(client);
}

TEST(GtkPopups, DropDownLeavesTheFocusWithTheWindow)
{
    ASSERT_TRUE(UseGtkBackend()) << "no display";
    CTestWnd wnd(kLayout);
    HWND h = wnd.Create(nullptr, L"Popups", WS_POPUP, 0, 120, 90, 420, 300);
    ASSERT_NE(h, nullptr);
    wnd.ShowWindow(true);
    ASSERT_TRUE(PumpUntilTrue([&] {
        RECT rc{};
        GetWindowRect(h, &rc);
        return rc.left == 120 && rc.top == 90 && GetFocus() == h;
    }));
    auto* combo = wnd.Get<CComboUI>(L"proto");

    ASSERT_EQ(MoveTo(h, wnd.Center(L"proto")), 0);
    ASSERT_EQ(Xdotool({"click", "1"}), 0);
    ASSERT_TRUE(PumpUntilTrue(
        [&] { return combo->GetDropDownWindow() && IsWindowVisible(combo->GetDropDownWindow()); }));
    HWND drop = combo->GetDropDownWindow();

    // Keys still go to the combo's window, and through it to the combo.
    ASSERT_EQ(Xdotool({"key", "Down"}), 0);
    ASSERT_TRUE(PumpUntilTrue([&] { return combo->GetCurSel() == 1; }));
    EXPECT_EQ(GetFocus(), h);
    EXPECT_EQ(combo->GetDropDownWindow(), drop);

    // A click on a row chooses it; the window keeps the focus.
    RECT row = combo->GetItemAt(2)->GetPos();
    POINT inRow{(row.left + row.right) / 2, (row.top + row.bottom) / 2};
    ASSERT_EQ(MoveTo(drop, inRow), 0);
    ASSERT_EQ(Xdotool({"click", "1"}), 0);
    ASSERT_TRUE(PumpUntilTrue([&] { return combo->GetCurSel() == 2 && !combo->GetDropDownWindow(); }));
    EXPECT_EQ(std::wstring(combo->GetText()), L"SMTP");
    EXPECT_EQ(GetFocus(), h);

    // The multi-line edit takes real typing and wraps it.
    auto* edit = wnd.Get<CEditUI>(L"to");
    ASSERT_EQ(MoveTo(h, wnd.Center(L"to")), 0);
    ASSERT_EQ(Xdotool({"click", "1"}), 0);
    ASSERT_TRUE(PumpUntilTrue([&] { return wnd.PM().GetFocus() == edit; }));
    ASSERT_EQ(Xdotool({"type", "--delay", "5", "alice@example.com;bob@example.org;carol@example.net"}), 0);
    ASSERT_TRUE(PumpUntilTrue([&] {
        return std::wstring(edit->GetText()) == L"alice@example.com;bob@example.org;carol@example.net";
    }));
    EXPECT_GE(edit->GetLineCount(), 2);
    PumpUntilTrue([] { return true; });
    if (cairo_surface_t* s = wnd.PM().GetSurface()) {
        EXPECT_EQ(cairo_surface_write_to_png(s, "gtk_popups.png"), CAIRO_STATUS_SUCCESS);
    }
    wnd.Close();
    EXPECT_TRUE(PumpUntilTrue([&] { return !IsWindow(h); }));
}

} // namespace
