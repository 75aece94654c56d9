// What the window manager does to a window (maximise, minimise, restore)
// reaches the window as the system command it would have given itself, and
// the window that takes the focus is told it is active.
#include "platform/dui/WindowSystemInternal.h"
#include "toolkit/ToolkitTestWindow.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace DuiLib;
using namespace toolkit_test;

namespace {

// Records the system commands and activations a window receives and compares them with what each
// simulated report from the window manager should cause. The tests feed reports in through
// DuiNativeStateChanged and DuiNativeFocusChanged, then empty the record with Take and look at the
// window's own state. What creating and showing a window puts in the record has to be taken out
// first, or it would count towards the first check.
class StateWnd : public CTestWnd
{
public:
    StateWnd() : CTestWnd(FixturePath("StateButtons.xml"), L"DuiStateWnd") {}
    // The system commands and activations heard, in order.
    std::vector<std::pair<UINT, WPARAM>> heard;
    // lParam of the last WM_ACTIVATE, which names the other window involved. The start value of -1
    // differs from a null handle, so "none heard yet" can be told from "no other window".
    LPARAM activatedWith = -1;

    LRESULT HandleMessage(UINT m, WPARAM w, LPARAM l) override
    {
        // Windows keeps the low four bits of a system command for itself, so they are masked off
        // before the value is compared with an SC_ constant.
        if (m == WM_SYSCOMMAND)
            heard.push_back({m, w & 0xFFF0});
        if (m == WM_ACTIVATE) {
            heard.push_back({m, w});
            activatedWith = l;
        }
        // The base class still gets the message; recording it must not keep the command from
        // taking effect.
        return CTestWnd::HandleMessage(m, w, l);
    }
    // Hands over the record and leaves it empty, so each check sees only what came since the last
    // one.
    std::vector<std::pair<UINT, WPARAM>> Take() { return std::exchange(heard, {}); }
    bool ShowsRestore() { return Find(L"restorebtn")->IsVisible() && !Find(L"maxbtn")->IsVisible(); }
};

struct Step
{
    const char* what;
    bool minimized, maximized;                 // the state the window manager reports
    std::vector<std::pair<UINT, WPARAM>> heard; // what the window hears of it
    // Both can be true at once: a window minimised while maximised stays zoomed underneath.
    bool iconic, zoomed;
};

TEST(WindowStates, WhatTheWindowManagerDoesReachesTheWindowAsItsOwnCommand)
{
    StateWnd w;
    HWND h = w.Create(nullptr, L"states", WS_OVERLAPPEDWINDOW, 0, 10, 10, 300, 160);
    ASSERT_NE(h, nullptr);
    w.ShowWindow(true);
    DuiPumpPending();
    w.Take();
    // Each step starts from the state the one before it left, so the order matters. The last
    // report equals "maximised again", yet it is heard as SC_RESTORE because the window was iconic
    // just before.
    const Step steps[] = {
        {"maximised", false, true, {{WM_SYSCOMMAND, SC_MAXIMIZE}}, false, true},
        {"reported again", false, true, {}, false, true},
        {"restored", false, false, {{WM_SYSCOMMAND, SC_RESTORE}}, false, false},
        {"minimised", true, false, {{WM_SYSCOMMAND, SC_MINIMIZE}}, true, false},
        {"back from the taskbar", false, false, {{WM_SYSCOMMAND, SC_RESTORE}}, false, false},
        {"maximised again", false, true, {{WM_SYSCOMMAND, SC_MAXIMIZE}}, false, true},
        {"minimised while maximised", true, true, {{WM_SYSCOMMAND, SC_MINIMIZE}}, true, true},
        {"back maximised", false, true, {{WM_SYSCOMMAND, SC_RESTORE}}, false, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        DuiNativeStateChanged(h, s.minimized, s.maximized);
        EXPECT_EQ(w.Take(), s.heard);
        // The calls return BOOL, where any nonzero value means true, so they are turned into bool
        // before the comparison.
        EXPECT_EQ(IsIconic(h) != FALSE, s.iconic);
        EXPECT_EQ(IsZoomed(h) != FALSE, s.zoomed);
        // The maximise and restore buttons follow the screen.
        EXPECT_EQ(w.ShowsRestore(), s.zoomed);
    }
    DestroyWindow(h);
    DuiPumpPending();
}

TEST(WindowStates, ReportsOnTheWayToTheToolkitsOwnRequestAreNotTheUsers)
{
    StateWnd w;
    HWND h = w.Create(nullptr, L"own states", WS_OVERLAPPEDWINDOW, 0, 10, 10, 300, 160);
    ASSERT_NE(h, nullptr);
    w.ShowWindow(true);
    DuiPumpPending();
    ::SendMessage(h, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    ::SendMessage(h, WM_SYSCOMMAND, SC_RESTORE, 0);
    ::SendMessage(h, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    // Drops the three commands the test sent itself; whatever is recorded from here on would come
    // from the reports.
    w.Take();
    // The screen catches up late: maximised, restored, then minimised.
    DuiNativeStateChanged(h, false, true);
    DuiNativeStateChanged(h, false, false);
    DuiNativeStateChanged(h, true, false);
    EXPECT_TRUE(w.Take().empty());
    EXPECT_TRUE(IsIconic(h));
    EXPECT_FALSE(IsZoomed(h));
    // Then the user brings it back.
    DuiNativeStateChanged(h, false, false);
    EXPECT_EQ(w.Take(), (std::vector<std::pair<UINT, WPARAM>>{{WM_SYSCOMMAND, SC_RESTORE}}));
    EXPECT_FALSE(IsIconic(h));
    DestroyWindow(h);
    DuiPumpPending();
}

TEST(WindowStates, AMinimisedWindowsPlacementComesBackThroughItsRestore)
{
    StateWnd w;
    HWND h = w.Create(nullptr, L"placed", WS_OVERLAPPEDWINDOW, 0, 10, 10, 300, 160);
    ASSERT_NE(h, nullptr);
    w.ShowWindow(true);
    DuiPumpPending();
    // Minimised by a report, not by a command of the window's own, so there is no request of the
    // toolkit's still waiting to be matched.
    DuiNativeStateChanged(h, true, false);
    w.Take();
    WINDOWPLACEMENT wp{};
    // The Win32 contract wants the length filled in before the structure is passed.
    wp.length = sizeof(wp);
    ASSERT_TRUE(GetWindowPlacement(h, &wp));
    EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWMINIMIZED));
    wp.showCmd = SW_SHOWNORMAL;
    ASSERT_TRUE(SetWindowPlacement(h, &wp));
    EXPECT_EQ(w.Take(), (std::vector<std::pair<UINT, WPARAM>>{{WM_SYSCOMMAND, SC_RESTORE}}));
    EXPECT_FALSE(IsIconic(h));
    DestroyWindow(h);
    DuiPumpPending();
}

TEST(WindowStates, TheWindowThatTakesTheFocusIsActivatedAfterTheOtherIsNot)
{
    StateWnd a, b;
    HWND ha = a.Create(nullptr, L"first active", WS_OVERLAPPEDWINDOW, 0, 10, 10, 300, 160);
    HWND hb = b.Create(nullptr, L"second active", WS_OVERLAPPEDWINDOW, 0, 320, 10, 300, 160);
    ASSERT_NE(ha, nullptr);
    ASSERT_NE(hb, nullptr);
    // Gives the first window the focus as a known start; the activations this causes are then
    // dropped from both records.
    SetFocus(ha);
    a.Take();
    b.Take();
    SetFocus(hb);
    EXPECT_EQ(a.Take(), (std::vector<std::pair<UINT, WPARAM>>{{WM_ACTIVATE, WA_INACTIVE}}));
    // The window losing activation is told which one gains it, and below the gaining one is told
    // which one lost it.
    EXPECT_EQ(a.activatedWith, reinterpret_cast<LPARAM>(hb));
    EXPECT_EQ(b.Take(), (std::vector<std::pair<UINT, WPARAM>>{{WM_ACTIVATE, WA_ACTIVE}}));
    EXPECT_EQ(b.activatedWith, reinterpret_cast<LPARAM>(ha));
    // Focus leaving the program leaves no window active.
    DuiNativeFocusChanged(hb, false);
    EXPECT_EQ(b.Take(), (std::vector<std::pair<UINT, WPARAM>>{{WM_ACTIVATE, WA_INACTIVE}}));
    DestroyWindow(ha);
    DestroyWindow(hb);
    DuiPumpPending();
}

} // namespace
