// The test window as a real GTK window under X, driven by xdotool.
#include "toolkit/XClient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace DuiLib;
using namespace toolkit_test;

namespace {

// Runs the loop until pred holds; false when it never does within the bound.
bool PumpUntil(const std::function<bool()>& pred)
{
    return PumpUntilTrue(pred);
}

bool Logged(CTestWnd* w, const std::wstring& entry)
{
    return std::find(w->log.begin(), w->log.end(), entry) != w->log.end();
}

TEST(GtkWindow, OpensAndReactsToRealInput)
{
    ASSERT_TRUE(UseGtkBackend()) << "no display";
    CTestWnd wnd;
    HWND h = wnd.Create(nullptr, L"Toolkit test", WS_OVERLAPPEDWINDOW, 0, 100, 80, 480, 380);
    ASSERT_NE(h, nullptr);
    wnd.ShowWindow(true);
    ASSERT_TRUE(PumpUntil([&] { return Logged(&wnd, L"windowinit:"); }));
    EXPECT_EQ(FindWindow(L"DuiTestWnd", L"Toolkit test"), h);

    auto screen = [&](LPCTSTR name) {
        POINT p = wnd.Center(name);
        ClientToScreen(h, &p);
        return std::vector<std::string>{"mousemove", "--sync", std::to_string(p.x), std::to_string(p.y)};
    };
    ASSERT_TRUE(PumpUntil([&] {
        RECT rc{};
        GetWindowRect(h, &rc);
        return rc.left == 100 && rc.top == 80;
    }));

    ASSERT_EQ(Xdotool(screen(L"okbtn")), 0);
    ASSERT_EQ(Xdotool({"click", "1"}), 0);
    EXPECT_TRUE(PumpUntil([&] { return Logged(&wnd, L"click:okbtn"); }));

    ASSERT_EQ(Xdotool(screen(L"edit")), 0);
    ASSERT_EQ(Xdotool({"click", "1"}), 0);
    ASSERT_TRUE(PumpUntil([&] { return Logged(&wnd, L"setfocus:edit"); }));
    ASSERT_EQ(Xdotool({"type", "--delay", "20", "hello"}), 0);
    EXPECT_TRUE(PumpUntil([&] { return std::wstring(wnd.Find(L"edit")->GetText()) == L"hello"; }));
    ASSERT_EQ(Xdotool({"key", "Return"}), 0);
    EXPECT_TRUE(PumpUntil([&] { return Logged(&wnd, L"return:edit"); }));

    // The wheel over the list scrolls it.
    FillList(wnd.Get<CListUI>(L"list"), 100);
    PumpUntil([] { return true; });
    RECT body = wnd.Get<CListUI>(L"list")->GetList()->GetPos();
    POINT inList{body.left + 50, body.top + 20};
    ClientToScreen(h, &inList);
    ASSERT_EQ(Xdotool({"mousemove", "--sync", std::to_string(inList.x), std::to_string(inList.y)}), 0);
    ASSERT_EQ(Xdotool({"click", "5"}), 0);
    EXPECT_TRUE(PumpUntil([&] { return wnd.Get<CListUI>(L"list")->GetScrollPos().cy > 0; }));

    // Dragging the caption moves the undecorated window.
    RECT before{};
    GetWindowRect(h, &before);
    POINT cap{200, 20};
    ClientToScreen(h, &cap);
    ASSERT_EQ(Xdotool({"mousemove", "--sync", std::to_string(cap.x), std::to_string(cap.y)}), 0);
    ASSERT_EQ(Xdotool({"mousedown", "1"}), 0);
    ASSERT_EQ(Xdotool({"mousemove", "--sync", std::to_string(cap.x + 60), std::to_string(cap.y + 40)}), 0);
    ASSERT_EQ(Xdotool({"mouseup", "1"}), 0);
    EXPECT_TRUE(PumpUntil([&] {
        RECT now{};
        GetWindowRect(h, &now);
        return now.left != before.left || now.top != before.top;
    }));

    ASSERT_EQ(Xdotool(screen(L"closebtn")), 0);
    ASSERT_EQ(Xdotool({"click", "1"}), 0);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(h); }));
}

} // namespace
