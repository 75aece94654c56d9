// The mail panel in a window of its own, with the main window's routing of
// the panel's messages (tree updates, receive ends, the first folder).
#pragma once

#include "client/ui/mailview/EmailWnd.h"
#include "toolkit/ToolkitTestWindow.h"

#include <mutex>
#include <vector>

namespace mailview_test {

inline const wchar_t kPanelLayout[] = LR"(<?xml version="1.0" encoding="utf-8"?>
<Window size="1000,600">
  <Font id="0" name="Noto Sans" size="12" default="true"/>
  <VerticalLayout><EmailWnd name="EmailWnd"/></VerticalLayout>
</Window>
)";

class CPanelWnd : public toolkit_test::CTestWnd
{
public:
    explicit CPanelWnd(const wchar_t* layout = kPanelLayout) : CTestWnd(layout, L"PanelWnd")
    {
        // The main window's part: tree updates, receive ends, first folder.
        onUser = [this](UINT msg, WPARAM wParam, LPARAM) -> LRESULT {
            if (!panel)
                return 0;
            if (msg == WM_USER + 2404)
                panel->OpenFirstFolder();
            if (msg == WM_USER + 1305) {
                codes.push_back(static_cast<int>(wParam));
                if (wParam == 1) {
                    std::lock_guard<std::recursive_mutex> hold(panel->m_csTree);
                    panel->UpdateMailBoxTree();
                } else if (wParam == 2) {
                    panel->m_bRefreshOnTick = 1;
                    panel->UpdateReceiveProgress(false);
                } else if (wParam == 3) {
                    panel->m_bRefreshOnTick = 0;
                    panel->UpdateReceiveProgress(true);
                }
            }
            return 1;
        };
    }
    DuiLib::CControlUI* CreateControl(LPCTSTR cls) override
    {
        if (std::wstring(cls) == L"EmailWnd") {
            panel = new CEmailWnd(&m_PaintManager, &language, panelLayout);
            panel->m_hHostWnd = m_hWnd;
            return panel;
        }
        return CTestWnd::CreateControl(cls);
    }
    void InitWindow() override
    {
        if (panel)
            panel->m_hHostWnd = m_hWnd;
    }

    int language = 1;
    const wchar_t* panelLayout = nullptr; // null: the skin's layout
    CEmailWnd* panel = nullptr;
    std::vector<int> codes;
};

} // namespace mailview_test
