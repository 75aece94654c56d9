// The running instance of the single-instance test: takes the named mutex as
// the program does, shows a titled window minimised and serves its loop until
// it is killed (or after 60 s).
//   toolkit_instance_peer <mutex and window title>
#include "platform/win/Windows.h"
#include "toolkit/ToolkitTestWindow.h"

using namespace DuiLib;
using namespace toolkit_test;

int main(int argc, char** argv)
{
    if (argc != 2 || !UseGtkBackend())
        return 2;
    std::wstring name = DuiFromUtf8(argv[1]);
    HANDLE mutex = CreateMutex(nullptr, TRUE, name.c_str());
    if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS)
        return 3;
    CTestWnd wnd;
    if (!wnd.Create(nullptr, name.c_str(), WS_OVERLAPPEDWINDOW, 0, 100, 100, 320, 200))
        return 4;
    ShowWindow(wnd.GetHWND(), SW_SHOWMINIMIZED);
    SetTimer(nullptr, 0, 60000, [](HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(0); });
    DuiRunLoopUntil(nullptr);
    CloseHandle(mutex);
    return 0;
}
