// A host window that builds the cloud-disk panel from its layout class
// "UlverinWnd" and forwards its messages and keys to it first, as the main
// window does.
#pragma once

#include "cloud/service/UlverinListWorkers.h"
#include "cloud/view/UlverinWnd.h"
#include "toolkit/ToolkitTestWindow.h"

#include <cstdlib>
#include <string>

namespace cloudpanel_test {

using namespace DuiLib;

inline std::wstring SourceFile(const char* name)
{
    const char* src = std::getenv("MAIL_SOURCE_DIR");
    return DuiFromUtf8(std::string(src ? src : ".") + "/tests/cloudpanel/" + name);
}

class CHostWnd : public toolkit_test::CTestWnd
{
public:
    explicit CHostWnd(int language = 1)
        : CTestWnd(SourceFile("HostWindow.xml"), L"CloudPanelHost"), m_language(language)
    {
    }
    CControlUI* CreateControl(LPCTSTR cls) override
    {
        if (std::wstring(cls) == L"UlverinWnd") {
            panel = GetUlverinWnd(&m_PaintManager, m_hWnd, drive, m_language);
            return panel;
        }
        return CTestWnd::CreateControl(cls);
    }
    LRESULT HandleCustomMessage(UINT msg, WPARAM w, LPARAM l, BOOL& handled) override
    {
        // Keys as the main window hands them on: every key-down to the panel
        // first, then the toolkit's key filter (Enter, Escape, Ctrl+key)
        // before the focused control sees it.
        if (msg == WM_KEYDOWN) {
            if (panel)
                panel->HandleMessage(msg, w, l);
            handled = FALSE;
            return 0;
        }
        // The panel's answer goes back to the sender (the replay reads it).
        if (const LRESULT answer = panel ? panel->HandleMessage(msg, w, l) : 0) {
            if (msg == UM_CHILDREN_RESULT)
                ++listings;
            handled = TRUE;
            return answer;
        }
        return CTestWnd::HandleCustomMessage(msg, w, l, handled);
    }
    LRESULT ResponseDefaultKeyEvent(WPARAM key) override { return panel ? panel->ResponseDefaultKeyEvent(key) : 0; }
    LRESULT ResponseCombinationKeyEvent(WPARAM key) override
    {
        return panel ? panel->ResponseCombinationKeyEvent(key) : 0;
    }
    CUlverinWnd* panel = nullptr;
    // The peer's listings the panel has shown: they replace every row and
    // clear the selection, so a test that selects waits for the one it asked for.
    int listings = 0;
    std::wstring drive = L"/tmp/";

private:
    int m_language;
};

} // namespace cloudpanel_test
