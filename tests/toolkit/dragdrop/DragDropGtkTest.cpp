// Files dragged between two X clients: into our window (WM_DROPFILES with
// the list) and out of it (offered as a file list), the pointer driven by
// xdotool. The other client is toolkit_drag_peer, a second process.
#include "platform/dui/DragDrop.h"
#include "toolkit/XClient.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace DuiLib;
using namespace toolkit_test;

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class CDropWnd : public CTestWnd
{
public:
    std::vector<std::wstring> files;   // dragged out on a press, when set
    std::vector<std::wstring> dropped; // what arrived
    POINT dropPoint{-1, -1};
    int drops = 0;

protected:
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override
    {
        if (uMsg == WM_LBUTTONDOWN && !files.empty())
            DuiDragFilesOut(m_hWnd, files);
        if (uMsg == WM_DROPFILES) {
            auto drop = reinterpret_cast<HDROP>(wParam);
            UINT n = DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0);
            dropped.clear();
            for (UINT i = 0; i < n; ++i) {
                wchar_t name[MAX_PATH];
                DragQueryFile(drop, i, name, MAX_PATH);
                dropped.push_back(name);
            }
            DragQueryPoint(drop, &dropPoint);
            DragFinish(drop);
            ++drops;
            return 0;
        }
        return CTestWnd::HandleMessage(uMsg, wParam, lParam);
    }
};

class DragDrop : public testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(UseGtkBackend()) << "no display"; }

    void SetUp() override
    {
        ASSERT_NE(std::getenv("DRAG_PEER"), nullptr);
        out = TempPath("peer-out");
    }
    void TearDown() override
    {
        if (peer > 0) {
            kill(peer, SIGTERM);
            WaitXClient(peer, 5);
        }
        if (IsWindow(wnd.GetHWND()))
            wnd.Close();
        DuiPumpPending();
        unlink(out.c_str());
    }

    void Show(DWORD exStyle)
    {
        ASSERT_NE(wnd.Create(nullptr, L"drop", WS_POPUP, exStyle, 100, 100, 300, 220), nullptr);
        wnd.ShowWindow(true);
        ASSERT_TRUE(PumpUntilTrue([&] { return !wnd.log.empty() && IsWindowVisible(wnd.GetHWND()); }));
    }
    // The peer's window at 600, 150 (240 x 160), ready for the pointer.
    void StartPeer(const char* mode, const std::vector<std::string>& files)
    {
        std::vector<std::string> args{mode, "600", "150"};
        args.insert(args.end(), files.begin(), files.end());
        peer = StartXClient(std::getenv("DRAG_PEER"), args, "", out);
        ASSERT_GT(peer, 0);
        ASSERT_TRUE(PumpUntilTrue([&] { return ReadAll(out).rfind("ready\n", 0) == 0; }));
        PumpUntilTrue([] { return false; }, 1); // let the X server settle the mapping
    }
    CDropWnd wnd;
    pid_t peer = 0;
    std::string out;
};

TEST_F(DragDrop, FilesDroppedOnTheWindowArriveAsDropFiles)
{
    Show(WS_EX_ACCEPTFILES);
    StartPeer("source", {"/tmp/附件 one.txt", "/tmp/mail#2.eml"});
    ASSERT_TRUE(DragPointer({720, 230}, {250, 200},
                            [&] { return ReadAll(out).find("accepted\n") != std::string::npos; }));
    ASSERT_TRUE(PumpUntilTrue([&] { return wnd.drops > 0; }));
    EXPECT_EQ(wnd.dropped, (std::vector<std::wstring>{L"/tmp/附件 one.txt", L"/tmp/mail#2.eml"}));
    // The point is where the pointer let go, in client coordinates.
    EXPECT_GE(wnd.dropPoint.x, 145);
    EXPECT_LE(wnd.dropPoint.x, 160);
    EXPECT_GE(wnd.dropPoint.y, 95);
    EXPECT_LE(wnd.dropPoint.y, 110);
}

// A last quick move then the release: the source has not yet told the
// target the pointer's last place when it drops, and the drop still lands
// where the pointer let go.
TEST_F(DragDrop, ADropRightAfterAQuickMoveLandsWhereThePointerLetGo)
{
    Show(WS_EX_ACCEPTFILES);
    StartPeer("source", {"/tmp/quick.txt"});
    ASSERT_EQ(PointerTo({720, 230}), 0);
    ASSERT_EQ(Xdotool({"mousedown", "1"}), 0);
    for (int i = 1; i <= 10; ++i)
        ASSERT_EQ(PointerTo({720 - 40 * i, 230 + 10 * i}), 0);
    int step = 0;
    ASSERT_TRUE(PumpUntilTrue([&] {
        PointerTo({320 + (++step % 2) * 2, 330});
        return ReadAll(out).find("accepted\n") != std::string::npos;
    }));
    ASSERT_EQ(Xdotool({"mousemove", "280", "260", "mousemove", "250", "200", "mouseup", "1"}), 0);
    ASSERT_TRUE(PumpUntilTrue([&] { return wnd.drops > 0; }));
    EXPECT_EQ(wnd.dropped, (std::vector<std::wstring>{L"/tmp/quick.txt"}));
    EXPECT_EQ(wnd.dropPoint.x, 150);
    EXPECT_EQ(wnd.dropPoint.y, 100);
}

TEST_F(DragDrop, WindowThatRefusesFilesGetsNothing)
{
    Show(0);
    StartPeer("source", {"/tmp/x.txt"});
    ASSERT_TRUE(DragPointer({720, 230}, {250, 200}));
    PumpUntilTrue([] { return false; }, 2);
    EXPECT_EQ(wnd.drops, 0);
}

TEST_F(DragDrop, FilesDraggedOutReachAnotherClient)
{
    wnd.files = {L"/tmp/报告 Q3.pdf", L"/tmp/100%.eml"};
    Show(0);
    StartPeer("target", {});
    ASSERT_TRUE(DragPointer({250, 200}, {720, 230}, [&] { return DuiFileDragAccepted(wnd.GetHWND()); }));
    ASSERT_TRUE(PumpUntilTrue([&] { return ReadAll(out).size() > 6; }));
    int status = -1;
    EXPECT_TRUE(PumpUntilTrue([&] { return waitpid(peer, &status, WNOHANG) == peer; }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    peer = 0;
    EXPECT_EQ(ReadAll(out), "ready\n/tmp/报告 Q3.pdf\n/tmp/100%.eml\n");
}

} // namespace
