// The web-browser control: a WebKitGTK view placed over its toolkit control
// (a recording stand-in on the offscreen backend). The page reaches its host
// through window.external; the host calls page functions by name.
#pragma once

#include "platform/dui/UIControl.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace DuiLib {

class CWebBrowserUI;

// The page's window.external object. Its methods are the names listed by
// GetExternalNames when a page starts; any other name is a script error in
// the page. Arguments arrive as strings, on the user-interface thread.
class IWebExternal
{
public:
    virtual ~IWebExternal() = default;
    virtual std::vector<std::wstring> GetExternalNames() = 0;
    virtual void CallExternal(const std::wstring& name, const std::vector<std::wstring>& args) = 0;
};

// Events of the control; the defaults allow the template's own navigation,
// open no new windows and keep the browser's context menu away.
class CWebBrowserEventHandler
{
public:
    virtual ~CWebBrowserEventHandler() = default;
    // A navigation inside the view; set cancel to refuse it.
    virtual void BeforeNavigate2(CWebBrowserUI*, LPCTSTR /*url*/, bool& /*cancel*/) {}
    virtual void DocumentComplete(CWebBrowserUI*, LPCTSTR /*url*/) {}
    // The page asked for a new window; it is never opened inside the program.
    virtual void NewWindow3(CWebBrowserUI*, LPCTSTR /*url*/, bool& /*cancel*/) {}
    // True lets the browser show its own context menu.
    virtual bool ShowContextMenu(CWebBrowserUI*) { return false; }
    virtual IWebExternal* GetExternal() { return nullptr; }
};

// What a view tells its control; the view module reaches the control only
// through this, so it links nothing of this library.
class IWebViewOwner
{
public:
    virtual ~IWebViewOwner() = default;
    // False cancels the navigation.
    virtual bool OnBeforeNavigate(const std::wstring& url, bool userNewWindow) = 0;
    virtual void OnDocumentComplete(const std::wstring& url) = 0;
    // True lets the browser show its own context menu.
    virtual bool OnContextMenu() = 0;
    virtual void OnExternal(const std::wstring& name, const std::vector<std::wstring>& args) = 0;
};

// The native side of one control (WebKit, or the recorder offscreen).
class IWebView
{
public:
    virtual ~IWebView() = default;
    virtual void LoadUrl(const std::wstring& url) = 0;
    // Calls window[func](args...) in the page; done gets (ok, result text).
    virtual void CallFunction(const std::wstring& func, const std::vector<std::wstring>& args,
                              std::function<void(bool, std::wstring)> done) = 0;
    // The same, once the page has handled every key event the view received
    // before this call: keys still queued for the page are not overtaken.
    virtual void CallFunctionAfterInput(const std::wstring& func, const std::vector<std::wstring>& args,
                                        std::function<void(bool, std::wstring)> done)
    {
        CallFunction(func, args, std::move(done));
    }
    // Runs script text in the page (not subject to the page's policy); done
    // gets (ok, the value as text).
    virtual void EvaluateScript(const std::wstring& js, std::function<void(bool, std::wstring)> done) = 0;
    // The names window.external offers to pages loaded from now on.
    virtual void SetExternalNames(const std::vector<std::wstring>& names) = 0;
    virtual void Place(HWND host, const RECT& rc, bool visible) = 0;
};

class CWebBrowserUI : public CControlUI, public IWebViewOwner
{
public:
    CWebBrowserUI();
    ~CWebBrowserUI() override;

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void DoInit() override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void SetVisible(bool bVisible = true) override;
    void SetInternVisible(bool bVisible = true) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

    void SetWebBrowserEventHandler(CWebBrowserEventHandler* pHandler);
    CWebBrowserEventHandler* GetWebBrowserEventHandler() const { return m_pHandler; }

    // A local file path, a file:// URL or "about:blank"; anything else is refused.
    bool Navigate2(LPCTSTR pstrUrl);
    void SetHomePage(LPCTSTR pstrUrl) { m_sHomePage = pstrUrl ? pstrUrl : L""; }
    CDuiString GetHomePage() const { return m_sHomePage; }
    void SetAutoNavigation(bool bAuto) { m_bAutoNavi = bAuto; }
    // The page the control loaded itself; navigations elsewhere are cancelled.
    CDuiString GetCurrentUrl() const { return m_sUrl; }

    // Calls a page function and waits for its string result at most timeoutMs,
    // serving the user-interface loop meanwhile. False when the page has no
    // such function, it threw, or the time ran out.
    bool InvokeMethod(LPCTSTR func, const std::vector<std::wstring>& args, std::wstring* result = nullptr,
                      DWORD timeoutMs = 5000);
    // InvokeMethod once the page has handled every key the user typed into it
    // so far, however fast the call follows the last key.
    bool InvokeMethodAfterInput(LPCTSTR func, const std::vector<std::wstring>& args,
                                std::wstring* result = nullptr, DWORD timeoutMs = 5000);
    // Calls a page function without waiting.
    void InvokeMethodAsync(LPCTSTR func, const std::vector<std::wstring>& args);

    // The native view, made on the first use (a page, a call, this).
    IWebView* GetView();

    // True once the native view is made (nothing of the web engine is
    // loaded before).
    bool HasView() const { return m_view != nullptr; }

    // Called by the views.
    bool OnBeforeNavigate(const std::wstring& url, bool userNewWindow) override;
    void OnDocumentComplete(const std::wstring& url) override;
    bool OnContextMenu() override;
    void OnExternal(const std::wstring& name, const std::vector<std::wstring>& args) override;

private:
    using PageCall = std::function<void(std::function<void(bool, std::wstring)>)>;
    bool WaitForPage(const PageCall& call, std::wstring* result, DWORD timeoutMs);
    void PlaceView();
    void CreateView();

    CWebBrowserEventHandler* m_pHandler = nullptr;
    std::unique_ptr<IWebView> m_view;
    CDuiString m_sHomePage;
    CDuiString m_sUrl;
    bool m_bAutoNavi = false;
    bool m_bHandlerSet = false;
    std::shared_ptr<bool> m_alive;
};

// Makes the WebKit view of a control from the view module (kWebViewModule,
// beside this library); null when the GTK backend is not active. Without the
// module (said once on stderr) the view shows nothing and every call fails.
std::unique_ptr<IWebView> CreateGtkWebView(IWebViewOwner* owner);
// The view module's file name and its entry point, which makes one view.
inline constexpr char kWebViewModule[] = "platform_webview.so";
inline constexpr char kWebViewEntry[] = "BrannockNewWebView";
// The view's part in the page process, alone in a folder beside the view
// module (the engine loads every module of that folder).
inline constexpr char kWebPageFolder[] = "webpage";
inline constexpr char kWebPageModule[] = "platform_webpage.so";
using WebViewEntry = IWebView* (*)(IWebViewOwner* owner);
// The path the view module is loaded from: beside the library holding this code.
std::string WebViewModulePath();
// file:// URL of a local path (already URLs are returned as they are).
std::wstring WebFileUrl(const std::wstring& pathOrUrl);

} // namespace DuiLib
