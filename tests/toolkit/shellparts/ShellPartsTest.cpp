// Offscreen: registered window messages, the bold default item of a pop-up
// menu, and message-box types without buttons of their own.
#include "platform/dui/Dialogs.h"
#include "platform/dui/Offscreen.h"
#include "platform/dui/PopupMenu.h"
#include "toolkit/ToolkitTestWindow.h"
#include "toolkit/XClient.h"

#include <gtest/gtest.h>

#include <cairo.h>

using namespace DuiLib;
using namespace toolkit_test;

namespace {

// Three independent tests run the window calls with no user present, so each has to supply its own
// input. The message-box test queues an answer before the box opens. The menu test arms a timer
// whose callback, PlayUser, runs the action held in g_user while TrackPopupMenu is still waiting.
// That action saves a screenshot, which Ink then measures to compare the weight of two rows.
TEST(RegisterWindowMessage, OneIdPerName)
{
    UINT a = RegisterWindowMessage(L"TaskbarCreated");
    UINT b = RegisterWindowMessage(L"Brannock.Other");
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_GE(b, 0xC000u);
    EXPECT_NE(a, b);
    EXPECT_EQ(RegisterWindowMessage(L"TaskbarCreated"), a);
    EXPECT_EQ(RegisterWindowMessage(L""), 0u);
    EXPECT_EQ(RegisterWindowMessage(nullptr), 0u);
}

// Dark ink in rows [top, bottom) of a PNG.
double Ink(const std::string& png, int top, int bottom)
{
    // On failure cairo returns a surface in an error state, not null, so the status is checked and
    // the surface can still be destroyed. An unreadable file counts as 0 ink.
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    double ink = 0;
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        int w = cairo_image_surface_get_width(s), stride = cairo_image_surface_get_stride(s);
        const unsigned char* d = cairo_image_surface_get_data(s);
        // One colour byte of each four-byte pixel is enough for grey text: white adds 0, black
        // 255.
        for (int y = top; y < bottom && y < cairo_image_surface_get_height(s); ++y)
            for (int x = 0; x < w; ++x)
                ink += 255 - d[y * stride + x * 4 + 1];
    }
    cairo_surface_destroy(s);
    return ink;
}

std::function<void()> g_user;
void PlayUser(HWND h, UINT, UINT_PTR id, DWORD)
{
    // A timer repeats until killed, so it is stopped before the action runs and has to be set
    // again for the second menu.
    KillTimer(h, id);
    if (g_user)
        g_user();
}

TEST(PopupMenu, DefaultItemIsRecordedAndDrawnBold)
{
    CTestWnd owner;
    ASSERT_NE(owner.Create(nullptr, L"owner", WS_POPUP, 0, 0, 0, 300, 200), nullptr);
    Offscreen::SetAutoAdvance(true);
    HMENU menu = CreatePopupMenu();
    // Both items have the same text, so only the font weight can make their ink differ.
    ASSERT_TRUE(AppendMenu(menu, MF_STRING, 1, L"Exit Exit"));
    ASSERT_TRUE(AppendMenu(menu, MF_SEPARATOR, 0, nullptr));
    ASSERT_TRUE(AppendMenu(menu, MF_STRING, 2, L"Exit Exit"));
    EXPECT_FALSE(SetMenuDefaultItem(menu, 99, FALSE));
    EXPECT_FALSE(SetMenuDefaultItem(menu, 1, TRUE)); // a separator
    // With FALSE the 1 is a command id, the item at position 0; with TRUE above it was a position.
    ASSERT_TRUE(SetMenuDefaultItem(menu, 1, FALSE));

    const std::string shot = TempPath("default-menu.png");
    g_user = [&] {
        HWND m = FindWindow(L"DuiMenuWnd", nullptr);
        ASSERT_NE(m, nullptr);
        Offscreen::Screenshot(m, shot);
        Offscreen::Key(m, VK_ESCAPE);
    };
    // Set beforehand, because TrackPopupMenu returns only once the menu has closed.
    SetTimer(owner.GetHWND(), 7, 10, PlayUser);
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 50, 50, 0, owner.GetHWND(), nullptr), 0);
    auto items = Offscreen::LastPopupMenu();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_TRUE(items[0].isDefault);
    EXPECT_TRUE(items[1].separator);
    EXPECT_FALSE(items[2].isDefault);
    // Rows: 4 px inset, the items 30 px, the separator 9 px.
    double bold = Ink(shot, 4, 34), regular = Ink(shot, 43, 73);
    // Also fails when the screenshot could not be read, as both sums are then 0.
    EXPECT_GT(regular, 0);
    EXPECT_GT(bold, regular * 1.15) << bold << " " << regular;

    // An id of -1 clears the default, so the rows should now match within 2%.
    ASSERT_TRUE(SetMenuDefaultItem(menu, static_cast<UINT>(-1), FALSE));
    SetTimer(owner.GetHWND(), 7, 10, PlayUser);
    TrackPopupMenu(menu, TPM_RETURNCMD, 50, 50, 0, owner.GetHWND(), nullptr);
    EXPECT_FALSE(Offscreen::LastPopupMenu()[0].isDefault);
    EXPECT_NEAR(Ink(shot, 4, 34), Ink(shot, 43, 73), regular * 0.02);

    // The action refers to this test's locals and must not outlive them.
    g_user = nullptr;
    unlink(shot.c_str());
    DestroyMenu(menu);
    Offscreen::SetAutoAdvance(false);
    owner.Close();
    DuiPumpPending();
}

// Types without buttons of their own ask OK or Cancel.
TEST(MessageBox, UnknownTypesAskOkOrCancel)
{
    // A queued answer without a matching button comes back as Cancel: IDYES is returned for
    // MB_YESNO, but gives IDCANCEL for type 7.
    struct
    {
        UINT type;
        int queued; // 0: dismissed
        int expected;
    } cases[] = {
        {7, IDOK, IDOK},      {7, 0, IDCANCEL},
        {7, IDYES, IDCANCEL}, {0xF | MB_ICONQUESTION, IDCANCEL, IDCANCEL},
        {MB_OK, 0, IDOK},     {MB_YESNO, IDYES, IDYES},
    };
    for (auto& c : cases) {
        if (c.queued)
            Offscreen::QueueMessageBoxAnswer(c.queued);
        EXPECT_EQ(MessageBox(nullptr, L"有新版本，是否更新？", L"Update", c.type), c.expected)
            << c.type << " " << c.queued;
    }
}

} // namespace
