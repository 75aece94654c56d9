// The editor page's events: the least bridge the compose page needs until
// the shared script bridge of the web views serves it. It reports the loaded
// page to the window by handle and refuses navigation away from the page.
#pragma once

#include "platform/web/UIWebBrowser.h"

#include <string>

class CWriteEditorEvents : public DuiLib::CWebBrowserEventHandler
{
public:
    explicit CWriteEditorEvents(HWND window) : m_hWnd(window) {}

    void BeforeNavigate2(DuiLib::CWebBrowserUI*, LPCTSTR url, bool& cancel) override;
    void DocumentComplete(DuiLib::CWebBrowserUI*, LPCTSTR url) override;
    void NewWindow3(DuiLib::CWebBrowserUI*, LPCTSTR, bool& cancel) override { cancel = true; }

private:
    HWND m_hWnd;
};

// True for the page's own template file.
bool IsWritePageUrl(const std::wstring& url);
