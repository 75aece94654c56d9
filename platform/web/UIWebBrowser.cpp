/*
 * Shows local pages inside a DuiLib control and hands http and https links to the system's
 * browser. The view is made on first use: loading a page or calling into one goes through
 * CreateView, while placement calls before that do nothing. Navigate2 records the loaded address
 * in m_sUrl, and OnBeforeNavigate compares later navigations with it. Page events and script calls
 * go to the handler when one is set. Calls into the page are answered by callback, which
 * WaitForPage turns into a blocking call by running the event loop.
 */
#include "platform/web/UIWebBrowser.h"

#include "platform/dui/Backend.h"
#include "platform/dui/UIManager.h"
#include "platform/web/WebViewRecorder.h"
#include "platform/win/Shell.h"

#include <chrono>

namespace DuiLib {

namespace {

bool HasScheme(const std::wstring& url, const wchar_t* scheme)
{
    size_t n = wcslen(scheme);
    if (url.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (static_cast<wchar_t>(towlower(url[i])) != scheme[i])
            return false;
    return true;
}

bool IsWebAddress(const std::wstring& url)
{
    return HasScheme(url, L"http:") || HasScheme(url, L"https:");
}

std::wstring WithoutFragment(const std::wstring& url)
{
    size_t p = url.find(L'#');
    return p == std::wstring::npos ? url : url.substr(0, p);
}

} // namespace

std::wstring WebFileUrl(const std::wstring& pathOrUrl)
{
    // Ready URLs pass through untouched, since encoding them would turn their ":" into "%3A".
    if (HasScheme(pathOrUrl, L"file:") || HasScheme(pathOrUrl, L"about:"))
        return pathOrUrl;
    std::string bytes = DuiToUtf8(pathOrUrl);
    std::wstring url = L"file://";
    static const char hex[] = "0123456789ABCDEF";
    for (unsigned char c : bytes) {
        if (isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
            url += static_cast<wchar_t>(c);
        else {
            url += L'%';
            url += static_cast<wchar_t>(hex[c >> 4]);
            url += static_cast<wchar_t>(hex[c & 15]);
        }
    }
    return url;
}

CWebBrowserUI::CWebBrowserUI() : m_alive(std::make_shared<bool>(true)) {}

CWebBrowserUI::~CWebBrowserUI()
{
    *m_alive = false;
    // Dropped after the flag is cleared, so a holder of m_alive that runs during the teardown
    // already reads false, and while the control's other members still exist.
    m_view.reset();
}

LPCTSTR CWebBrowserUI::GetClass() const
{
    return L"WebBrowserUI";
}

LPVOID CWebBrowserUI::GetInterface(LPCTSTR pstrName)
{
    if (pstrName && wcscmp(pstrName, L"WebBrowser") == 0)
        return this;
    return CControlUI::GetInterface(pstrName);
}

void CWebBrowserUI::CreateView()
{
    if (m_view)
        return;
    // The recorder stands in when no GTK view can be made, so m_view is never null afterwards and
    // callers use it unchecked.
    m_view = CreateGtkWebView(this);
    if (!m_view)
        m_view = std::make_unique<CWebViewRecorder>(this);
    // Once a handler was set, the page's names are its host's (none when it
    // has no external object), as if set when the handler came.
    if (m_bHandlerSet) {
        IWebExternal* ext = m_pHandler ? m_pHandler->GetExternal() : nullptr;
        m_view->SetExternalNames(ext ? ext->GetExternalNames() : std::vector<std::wstring>{});
    }
    // Position and visibility set before the view existed never reached it, so they are applied
    // now.
    PlaceView();
}

IWebView* CWebBrowserUI::GetView()
{
    CreateView();
    return m_view.get();
}

void CWebBrowserUI::DoInit()
{
    CControlUI::DoInit();
    // The view is made when first used: the engine's set-up (its display
    // and GL) is a good part of a window's making, and until a page loads
    // the control shows only its background.
    if (m_bAutoNavi && !m_sHomePage.empty())
        Navigate2(m_sHomePage.c_str());
}

void CWebBrowserUI::PlaceView()
{
    if (!m_view || !m_pManager)
        return;
    m_view->Place(m_pManager->GetPaintWindow(), m_rcItem, IsVisible());
}

void CWebBrowserUI::SetPos(RECT rc, bool bNeedInvalidate)
{
    CControlUI::SetPos(rc, bNeedInvalidate);
    PlaceView();
}

void CWebBrowserUI::SetVisible(bool bVisible)
{
    CControlUI::SetVisible(bVisible);
    PlaceView();
}

void CWebBrowserUI::SetInternVisible(bool bVisible)
{
    CControlUI::SetInternVisible(bVisible);
    PlaceView();
}

void CWebBrowserUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    if (wcscmp(pstrName, L"homepage") == 0)
        SetHomePage(pstrValue);
    else if (wcscmp(pstrName, L"autonavi") == 0)
        SetAutoNavigation(wcscmp(pstrValue, L"true") == 0);
    else
        CControlUI::SetAttribute(pstrName, pstrValue);
}

void CWebBrowserUI::SetWebBrowserEventHandler(CWebBrowserEventHandler* pHandler)
{
    // The raw pointer is used by later page events, so it must stay valid until replaced or set to
    // null.
    m_pHandler = pHandler;
    m_bHandlerSet = true;
    // A view made later takes the handler's names when it is made.
    if (!m_view)
        return;
    IWebExternal* ext = pHandler ? pHandler->GetExternal() : nullptr;
    m_view->SetExternalNames(ext ? ext->GetExternalNames() : std::vector<std::wstring>{});
}

bool CWebBrowserUI::Navigate2(LPCTSTR pstrUrl)
{
    std::wstring url = pstrUrl ? pstrUrl : L"";
    // The empty test must come before url[0]. "/a.html" passes; a relative "a.html" is refused,
    // leaving the current page and m_sUrl as they were.
    if (url.empty() || IsWebAddress(url) ||
        (!HasScheme(url, L"about:blank") && !HasScheme(url, L"file:") && url[0] != L'/'))
        return false; // only local templates and the blank page are shown inside
    CreateView();
    // Set before loading, so that OnBeforeNavigate recognises this address if the view asks about
    // it during the load.
    m_sUrl = WebFileUrl(url);
    m_view->LoadUrl(m_sUrl);
    return true;
}

bool CWebBrowserUI::OnBeforeNavigate(const std::wstring& url, bool newWindow)
{
    bool cancel = false;
    if (newWindow) {
        if (m_pHandler)
            m_pHandler->NewWindow3(this, url.c_str(), cancel);
        // Whatever the handler answered, control falls through to the web address test and the
        // final false, so no new window opens inside.
        cancel = true;
    } else if (WithoutFragment(url) == WithoutFragment(m_sUrl)) {
        if (m_pHandler)
            m_pHandler->BeforeNavigate2(this, url.c_str(), cancel);
        return !cancel;
    }
    // Anything else leaves the template: web links go to the system browser.
    if (IsWebAddress(url))
        ShellExecuteW(m_pManager ? m_pManager->GetPaintWindow() : nullptr, L"open", url.c_str(), nullptr,
                      nullptr, SW_SHOWNORMAL);
    // A link to another local file ends here too: it is neither followed nor opened outside.
    return false;
}

void CWebBrowserUI::OnDocumentComplete(const std::wstring& url)
{
    if (m_pHandler)
        m_pHandler->DocumentComplete(this, url.c_str());
}

bool CWebBrowserUI::OnContextMenu()
{
    return m_pHandler && m_pHandler->ShowContextMenu(this);
}

void CWebBrowserUI::OnExternal(const std::wstring& name, const std::vector<std::wstring>& args)
{
    IWebExternal* ext = m_pHandler ? m_pHandler->GetExternal() : nullptr;
    if (!ext)
        return;
    // The page can reach only names the host lists at the moment of the call; others are dropped
    // silently.
    for (const auto& n : ext->GetExternalNames())
        if (n == name) {
            ext->CallExternal(name, args);
            return;
        }
}

bool CWebBrowserUI::InvokeMethod(LPCTSTR func, const std::vector<std::wstring>& args, std::wstring* result,
                                 DWORD timeoutMs)
{
    CreateView();
    const std::wstring name = func ? func : L"";
    // Capturing by reference works because WaitForPage runs this lambda before it returns, while
    // name and args still exist.
    return WaitForPage(
        [&](std::function<void(bool, std::wstring)> done) { m_view->CallFunction(name, args, done); }, result,
        timeoutMs);
}

bool CWebBrowserUI::InvokeMethodAfterInput(LPCTSTR func, const std::vector<std::wstring>& args,
                                           std::wstring* result, DWORD timeoutMs)
{
    CreateView();
    const std::wstring name = func ? func : L"";
    return WaitForPage(
        [&](std::function<void(bool, std::wstring)> done) {
            m_view->CallFunctionAfterInput(name, args, done);
        },
        result, timeoutMs);
}

// True only if the page answered in time and reported success. Other events run during the wait,
// so the control's state may change under it; after the loop only locals and result are touched.
bool CWebBrowserUI::WaitForPage(const PageCall& call, std::wstring* result, DWORD timeoutMs)
{
    struct State
    {
        bool done = false;
        bool ok = false;
        std::wstring text;
    };
    // Shared with the callback, so an answer arriving after the timeout writes to live memory, not
    // to a finished stack frame.
    auto st = std::make_shared<State>();
    call([st](bool ok, std::wstring text) {
        st->done = true;
        st->ok = ok;
        st->text = std::move(text);
    });
    // A bounded nested loop: the page answers through the same event loop.
    auto start = std::chrono::steady_clock::now();
    // An answer given during call itself skips the loop, so it counts even with a timeout of 0.
    while (!st->done) {
        auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        if (spent >= static_cast<long long>(timeoutMs))
            break;
        if (!DuiPumpPending())
            break;
        // Pumping may have brought the answer, and then there is nothing to wait for.
        if (!st->done)
            GetBackend()->WaitEvents(5);
    }
    // A timeout empties the result, while a failure the page reported still passes on its text.
    if (result)
        *result = st->done ? st->text : std::wstring();
    return st->done && st->ok;
}

void CWebBrowserUI::InvokeMethodAsync(LPCTSTR func, const std::vector<std::wstring>& args)
{
    CreateView();
    // The answer is discarded, so the caller never learns of a failure.
    m_view->CallFunction(func ? func : L"", args, [](bool, std::wstring) {});
}

} // namespace DuiLib
