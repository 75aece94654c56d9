// The second X client of the drag-and-drop test: one window at x, y that
// either drags the given files out when pressed ("source") or accepts a drop
// and prints the files it got, one a line ("target"). It prints "ready" once
// its window is shown, a source "accepted" once the target took its drag;
// it ends after a drop, when stopped, or after 60 s.
//   toolkit_drag_peer source|target x y [file ...]
#include "platform/dui/DragDrop.h"
#include "toolkit/ToolkitTestWindow.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace DuiLib;
using namespace toolkit_test;

namespace {

class CPeerWnd : public CTestWnd
{
public:
    std::vector<std::wstring> files;
    bool dropped = false;

protected:
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override
    {
        if (uMsg == WM_LBUTTONDOWN && !files.empty())
            DuiDragFilesOut(m_hWnd, files);
        if (uMsg == WM_DROPFILES) {
            auto drop = reinterpret_cast<HDROP>(wParam);
            UINT n = DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0);
            for (UINT i = 0; i < n; ++i) {
                std::wstring name(DragQueryFile(drop, i, nullptr, 0) + 1, L'\0');
                name.resize(DragQueryFile(drop, i, name.data(), static_cast<UINT>(name.size())));
                std::printf("%s\n", DuiToUtf8(name).c_str());
            }
            DragFinish(drop);
            std::fflush(stdout);
            dropped = true;
            return 0;
        }
        return CTestWnd::HandleMessage(uMsg, wParam, lParam);
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || !UseGtkBackend())
        return 2;
    bool target = std::string(argv[1]) == "target";
    CPeerWnd wnd;
    for (int i = 4; i < argc; ++i)
        wnd.files.push_back(DuiFromUtf8(argv[i]));
    if (!wnd.Create(nullptr, L"peer", WS_POPUP, target ? WS_EX_ACCEPTFILES : 0, std::atoi(argv[2]),
                    std::atoi(argv[3]), 240, 160))
        return 3;
    wnd.ShowWindow(true);
    if (!PumpUntilTrue([&] { return !wnd.log.empty() && IsWindowVisible(wnd.GetHWND()); }))
        return 4;
    std::printf("ready\n");
    std::fflush(stdout);
    // A source says once when the target has taken its drag, so that the
    // test lets go only then.
    bool told = false;
    PumpUntilTrue(
        [&] {
            if (!target && !told && DuiFileDragAccepted(wnd.GetHWND())) {
                std::printf("accepted\n");
                std::fflush(stdout);
                told = true;
            }
            return wnd.dropped;
        },
        60);
    return 0;
}
