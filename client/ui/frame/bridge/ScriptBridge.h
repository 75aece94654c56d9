// The script bridge of the embedded web views: one event handler per view,
// which tells its owner window when a page has loaded and gives the page its
// window.external object.
#pragma once

#include "platform/web/UIWebBrowser.h"
#include "platform/win/WinTypes.h"

#include <atomic>
#include <string>
#include <vector>

// Result codes of the external object, as the page's script sees them.
constexpr HRESULT kBridgeOk = 0;
constexpr HRESULT kBridgeUnknownName = static_cast<HRESULT>(0x80020006);
constexpr HRESULT kBridgeBadParamCount = static_cast<HRESULT>(0x8002000E);
constexpr long kBridgeUnknownId = -1;

// What the page's clicks do in the window that owns the view. Only the
// reading pane and the detail window have one; other views pass null.
class IWebClientOwner
{
public:
    virtual ~IWebClientOwner() = default;
    virtual void OnBridgeClickDecry() = 0;
    virtual void OnBridgeClickMoreBtn() = 0;
    virtual void OnBridgeClickSubjectDiv() = 0;
};

// The main window, which takes "SetCopyData" from the pages of every view;
// the frame sets it, so windows that own their view need not know it.
void SetScriptBridgeMainWindow(HWND (*mainWindow)());

class CWebClientCall : public DuiLib::IWebExternal
{
public:
    // mainWnd receives "SetCopyData" (kMsgPageCopiedText); null: the main window
    // set above, or the owner while there is none.
    CWebClientCall(HWND owner, IWebClientOwner* actions, HWND mainWnd);

    void SetWebBrowser(DuiLib::CWebBrowserUI* view) { m_view = view; }
    HWND GetOwner() const { return m_owner; }
    void SetOwner(HWND owner, HWND mainWnd)
    {
        m_owner = owner;
        m_mainWnd = mainWnd;
    }

    // Case-sensitive lookup of the whole name.
    HRESULT GetIDsOfNames(const std::wstring& name, long* id) const;
    HRESULT Invoke(long id, const std::vector<std::wstring>& args);
    HRESULT CallGetData(const std::vector<std::wstring>& args);

    std::vector<std::wstring> GetExternalNames() override;
    void CallExternal(const std::wstring& name, const std::vector<std::wstring>& args) override;

    // Calls that reached the object, the refused ones included.
    std::atomic<int> m_nCalls{0};

private:
    HWND m_owner;
    IWebClientOwner* m_actions;
    HWND m_mainWnd;
    DuiLib::CWebBrowserUI* m_view = nullptr;
};

class COwnWebBrowserEventHandle : public DuiLib::CWebBrowserEventHandler
{
public:
    // The view must exist; the owner installs the handler and keeps it for its life.
    COwnWebBrowserEventHandle(HWND owner, DuiLib::CWebBrowserUI* view, IWebClientOwner* actions = nullptr,
                              HWND mainWnd = nullptr);

    void DocumentComplete(DuiLib::CWebBrowserUI*, LPCTSTR url) override;
    DuiLib::IWebExternal* GetExternal() override { return &m_call; }
    CWebClientCall& Client() { return m_call; }
    // The owner changes when the host window is made again (the reading pane's main window).
    void SetOwner(HWND owner, HWND mainWnd = nullptr)
    {
        m_owner = owner;
        m_call.SetOwner(owner, mainWnd);
    }

private:
    HWND m_owner;
    CWebClientCall m_call;
};
