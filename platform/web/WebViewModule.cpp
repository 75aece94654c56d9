// Loads the view module on the first view: nothing of the web engine is
// mapped before a page is shown.
#include "platform/dui/Backend.h"
#include "platform/web/UIWebBrowser.h"
#include "platform/win/Module.h"

#include <cstdio>
#include <dlfcn.h>
#include <mutex>

namespace DuiLib {

std::string WebViewModulePath()
{
    // Beside this library's own file.
    return winport::FileBesideModuleOf(reinterpret_cast<const void*>(&WebViewModulePath), kWebViewModule);
}

namespace {

// The entry point, or null (said once) when the module cannot be loaded.
WebViewEntry ModuleEntry()
{
    static WebViewEntry entry = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        const std::string path = WebViewModulePath();
        // Kept loaded for the process: views live on in the toolkit's controls.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        const char* why = nullptr;
        if (!module)
            why = dlerror();
        else if (!(entry = reinterpret_cast<WebViewEntry>(dlsym(module, kWebViewEntry))))
            why = "the module has no view entry point";
        if (!entry)
            std::fprintf(stderr, "web view module %s not loaded (%s): pages are not shown\n", path.c_str(),
                         why ? why : "unknown error");
    });
    return entry;
}

// A view that shows nothing: calls fail at once, as a page without the
// function would answer.
class CNoWebView : public IWebView
{
public:
    void LoadUrl(const std::wstring&) override {}
    void CallFunction(const std::wstring&, const std::vector<std::wstring>&,
                      std::function<void(bool, std::wstring)> done) override
    {
        done(false, std::wstring());
    }
    void EvaluateScript(const std::wstring&, std::function<void(bool, std::wstring)> done) override
    {
        done(false, std::wstring());
    }
    void SetExternalNames(const std::vector<std::wstring>&) override {}
    void Place(HWND, const RECT&, bool) override {}
};

} // namespace

std::unique_ptr<IWebView> CreateGtkWebView(IWebViewOwner* owner)
{
    if (GetBackend()->IsOffscreen())
        return nullptr;
    WebViewEntry entry = ModuleEntry();
    if (!entry)
        return std::make_unique<CNoWebView>();
    return std::unique_ptr<IWebView>(entry(owner));
}

} // namespace DuiLib
