// The offscreen stand-in of the web view: records what the host asked of the
// page and lets a test play the page's side (loads, external calls, results).
#pragma once

#include "platform/web/UIWebBrowser.h"

#include <map>

namespace DuiLib {

class CWebViewRecorder : public IWebView
{
public:
    explicit CWebViewRecorder(CWebBrowserUI* owner) : m_owner(owner) {}

    struct Call
    {
        std::wstring func;
        std::vector<std::wstring> args;
    };

    void LoadUrl(const std::wstring& url) override;
    void CallFunction(const std::wstring& func, const std::vector<std::wstring>& args,
                      std::function<void(bool, std::wstring)> done) override;
    void EvaluateScript(const std::wstring& js, std::function<void(bool, std::wstring)> done) override
    {
        scripts.push_back(js);
        done(false, L"");
    }
    void SetExternalNames(const std::vector<std::wstring>& names) override { externalNames = names; }
    void Place(HWND, const RECT& rc, bool visible) override
    {
        bounds = rc;
        shown = visible;
    }

    // The page finished loading the last URL: document complete reaches the handler.
    void CompleteLoad();
    // The page follows a link or opens a window; true when the view went there.
    bool ClickLink(const std::wstring& url, bool newWindow = false);
    // The page calls window.external.name(args); false (a script error) for
    // names the host does not offer.
    bool PageCallsExternal(const std::wstring& name, const std::vector<std::wstring>& args);

    std::vector<std::wstring> loads;
    std::vector<Call> calls;
    std::vector<std::wstring> scripts;
    // Page functions that exist, with the answer each gives to its arguments.
    std::map<std::wstring, std::function<std::wstring(const std::vector<std::wstring>&)>> functions;
    std::vector<std::wstring> externalNames;
    RECT bounds{0, 0, 0, 0};
    bool shown = false;

private:
    CWebBrowserUI* m_owner;
};

} // namespace DuiLib
