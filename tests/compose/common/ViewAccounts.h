// The mail view's side of a compose test: the view the window reads, its
// accounts and the current account, set under the view's locks; a window
// whose editor page the recorder plays; and the end of a test against the
// real engine.
#pragma once

#include "client/center/ControlCenterAccess.h"
#include "client/engine/center/ControlCenter.h"
#include "client/ui/compose/WriteWnd.h"
#include "client/ui/mailview/EmailWnd.h"
#include "platform/web/WebViewRecorder.h"
#include "tests/compose/common/EditorPage.h"
#include "toolkit/ToolkitTestWindow.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

namespace compose_test {

inline void UseViewAccounts(CEmailWnd& panel, const std::vector<MailAccountInfo>& accounts)
{
    g_pEmailWnd = &panel;
    {
        std::lock_guard<std::recursive_mutex> hold(panel.m_csTree);
        g_listAccount = {accounts.begin(), accounts.end()};
    }
    std::lock_guard<std::mutex> hold(g_CurrentAccountNameLock);
    g_CurrentAccountName = accounts.empty() ? std::wstring() : accounts.front().aEmailAddress;
}

// A new compose window, shown, its page loaded and played on body.
inline CWriteWnd* OpenPlayedWindow(std::vector<HWND>& windows, std::wstring& body)
{
    auto* wnd = new CWriteWnd;
    HWND h = wnd->Create(nullptr, L"写信", WS_POPUP, 0, 0, 0, 960, 680);
    EXPECT_NE(h, nullptr);
    windows.push_back(h);
    wnd->ShowWindow(true);
    DuiPumpPending();
    auto* view = dynamic_cast<DuiLib::CWebViewRecorder*>(wnd->editor->GetView());
    EXPECT_NE(view, nullptr);
    if (!view)
        return wnd;
    body.clear(); // a new window's page is empty
    PlayEditorPage(*view, body);
    view->CompleteLoad();
    DuiPumpPending();
    return wnd;
}

// Windows free themselves when destroyed; their workers may still read the
// view and the engine, so those go after them.
inline void CloseWindowsThenEngine(const std::vector<HWND>& windows, std::unique_ptr<CControlCenter>& center)
{
    for (HWND h : windows)
        if (IsWindow(h))
            DestroyWindow(h);
    DuiPumpPending();
    toolkit_test::PumpUntilTrue([] { return WriteWorkersRunning() == 0; });
    g_SendingMailMap.clear();
    g_pEmailWnd = nullptr;
    SetControlCenter(nullptr);
    if (center)
        center->Quit();
    center.reset();
}

} // namespace compose_test
