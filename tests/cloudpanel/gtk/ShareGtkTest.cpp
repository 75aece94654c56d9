// The share window in real windows under X, driven by the real mouse: three
// files shared by a link that another program reads from the clipboard and
// that the host gets for a new mail.
#include "../ShareFixture.h"

#include "platform/dui/Backend.h"
#include "toolkit/XClient.h"

using namespace cloudpanel_test;
using namespace toolkit_test;

namespace {

// Moves the real pointer to a point of h's client area and clicks.
void RealClick(HWND h, POINT p)
{
    ClientToScreen(h, &p);
    ASSERT_EQ(PointerTo(p), 0);
    ASSERT_EQ(Xdotool({"click", "1"}), 0);
}

POINT Middle(CControlUI* c)
{
    const RECT r = c->GetPos();
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

} // namespace

TEST_F(ShareTest, RealClicksShareByLinkCopyAndMail)
{
    ASSERT_TRUE(UseGtkBackend()) << "no display";
    ListThreeFiles();
    SelectAll();
    WhileModal([&] { Panel().OnFooterCommand(UlverinText(119)); },
               [&] {
                   const HWND w = Window();
                   ASSERT_TRUE(Pump([&] { return In(L"ulverin_btnLinkShare")->GetPos().right > 0; }));
                   RealClick(w, Middle(In(L"ulverin_btnLinkShare")));
                   ASSERT_TRUE(Pump([&] { return Shown(L"ulverin_LinkShare"); }, 30));
                   ASSERT_TRUE(Pump([&] { return In(L"ulverin_l_btnCreateShareLink")->GetPos().right > 0; }));
                   RealClick(w, Middle(In(L"ulverin_l_btnCreateShareLink")));
                   ASSERT_TRUE(
                       Pump([&] { return TextOf(L"ulverin_l_btnCreateShareLink") == L"Share>>"; }, 30));
                   const std::wstring link = TextOf(L"ulverin_l_edtLinkAddr");
                   EXPECT_EQ(link, L"/s/share-1");

                   RealClick(w, Middle(In(L"ulverin_l_btnCreateShareLink")));
                   ASSERT_TRUE(Pump([&] { return FindWindow(L"CMenuWnd", nullptr) != nullptr; }, 30));
                   HWND menu = FindWindow(L"CMenuWnd", nullptr);
                   ASSERT_TRUE(Pump([&] { return ::IsWindowVisible(menu) != FALSE; }));
                   RealClick(menu, {80, 12});
                   ASSERT_TRUE(Pump([] { return !g_bMenuAlive; }, 30));
                   std::string out;
                   EXPECT_EQ(Xclip({"-selection", "clipboard", "-o"}, "", &out), 0);
                   EXPECT_EQ(out, "/s/share-1");

                   RealClick(w, Middle(In(L"ulverin_l_btnEmailShare")));
                   ASSERT_TRUE(Pump([&] { return Window() == nullptr; }, 30));
               });
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0], (std::vector<std::wstring>{L"/s/share-1|a.txt", L"/s/share-1|b.doc",
                                                   L"/s/share-1|<b>c</b>.txt"}));
}
