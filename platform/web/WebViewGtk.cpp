// The WebKitGTK side of CWebBrowserUI.
#include "platform/dui/Backend.h"
#include "platform/dui/WindowSystemInternal.h"
#include "platform/web/UIWebBrowser.h"

#include <webkit2/webkit2.h>

namespace DuiLib {

namespace {

const char kBridge[] = "duiExternal";

// A page function's answer as text: a string, or an object with a text form
// of its own; nothing, numbers and plain objects answer the empty text.
const char kAnswerText[] =
    "if(typeof r==='string')return r;if(r instanceof String)return r.valueOf();"
    "if(r!==null&&typeof r==='object'&&typeof r.toString==='function'&&r.toString!==Object.prototype.toString)"
    "{try{var t=r.toString();return typeof t==='string'?t:'';}catch(e){return '';}}return '';";

// A JavaScript string literal of UTF-8 text.
std::string JsString(const std::wstring& s)
{
    std::string r = "\"";
    for (wchar_t c : s) {
        switch (c) {
        case L'"':
            r += "\\\"";
            break;
        case L'\\':
            r += "\\\\";
            break;
        case L'\n':
            r += "\\n";
            break;
        case L'\r':
            r += "\\r";
            break;
        case L'\t':
            r += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x2028 || c == 0x2029 || c == L'<') {
                char buf[8];
                snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
                r += buf;
            } else
                r += DuiToUtf8(std::wstring(1, c));
        }
    }
    return r + "\"";
}

std::string JsArray(const std::vector<std::wstring>& items)
{
    std::string r = "[";
    for (size_t i = 0; i < items.size(); ++i)
        r += (i ? "," : "") + JsString(items[i]);
    return r + "]";
}

class GtkWebView : public IWebView
{
public:
    explicit GtkWebView(CWebBrowserUI* owner) : m_owner(owner)
    {
        m_content = webkit_user_content_manager_new();
        m_view = GTK_WIDGET(webkit_web_view_new_with_user_content_manager(m_content));
        g_object_ref_sink(m_view);
        WebKitSettings* s = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(m_view));
        webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
        webkit_settings_set_allow_file_access_from_file_urls(s, FALSE);
        webkit_settings_set_allow_universal_access_from_file_urls(s, FALSE);
        webkit_settings_set_enable_developer_extras(s, FALSE);
        webkit_settings_set_enable_page_cache(s, FALSE);
        g_signal_connect(m_content, "script-message-received::duiExternal", G_CALLBACK(OnMessage), this);
        webkit_user_content_manager_register_script_message_handler(m_content, kBridge);
        g_signal_connect(m_view, "decide-policy", G_CALLBACK(OnPolicy), this);
        g_signal_connect(m_view, "load-changed", G_CALLBACK(OnLoad), this);
        g_signal_connect(m_view, "context-menu", G_CALLBACK(OnContextMenu), this);
        g_signal_connect(m_view, "create", G_CALLBACK(OnCreate), this);
    }

    ~GtkWebView() override
    {
        g_signal_handlers_disconnect_by_data(m_view, this);
        g_signal_handlers_disconnect_by_data(m_content, this);
        if (INativeWindow* n = m_host ? DuiGetNative(m_host) : nullptr)
            n->RemoveChild(m_view);
        gtk_widget_destroy(m_view);
        g_object_unref(m_view);
        g_object_unref(m_content);
    }

    void LoadUrl(const std::wstring& url) override
    {
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(m_view), DuiToUtf8(url).c_str());
    }

    void EvaluateScript(const std::wstring& js, std::function<void(bool, std::wstring)> done) override
    {
        auto* cb = new std::function<void(bool, std::wstring)>(std::move(done));
        webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(m_view), DuiToUtf8(js).c_str(), -1, nullptr,
                                            nullptr, nullptr, OnScriptDone, cb);
    }

    void CallFunction(const std::wstring& func, const std::vector<std::wstring>& args,
                      std::function<void(bool, std::wstring)> done) override
    {
        std::string js = "(function(){var f=window[" + JsString(func) +
                         "];if(typeof f!=='function')throw new Error('no such function');"
                         "var r=f.apply(window," +
                         JsArray(args) + ");" + kAnswerText + "})()";
        auto* cb = new std::function<void(bool, std::wstring)>(std::move(done));
        webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(m_view), js.c_str(), -1, nullptr, nullptr,
                                            nullptr, OnScriptDone, cb);
    }

    void SetExternalNames(const std::vector<std::wstring>& names) override
    {
        webkit_user_content_manager_remove_all_scripts(m_content);
        std::string js = "(function(){var n=" + JsArray(names) +
                         ",h=window.webkit.messageHandlers.duiExternal,e={};"
                         "n.forEach(function(k){e[k]=function(){var a=[];for(var i=0;i<arguments.length;i++){"
                         "var v=arguments[i];a.push(v===undefined||v===null?'':String(v));}"
                         "h.postMessage({n:k,a:a});};});"
                         "Object.defineProperty(window,'external',{value:Object.freeze(e),configurable:false,"
                         "writable:false});})();";
        WebKitUserScript* script =
            webkit_user_script_new(js.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(m_content, script);
        webkit_user_script_unref(script);
    }

    void Place(HWND host, const RECT& rc, bool visible) override
    {
        INativeWindow* n = DuiGetNative(host);
        if (!n)
            return;
        if (m_host && m_host != host)
            if (INativeWindow* old = DuiGetNative(m_host))
                old->RemoveChild(m_view);
        m_host = host;
        n->EmbedChild(m_view, rc, visible && rc.right > rc.left && rc.bottom > rc.top);
    }

private:
    static void OnScriptDone(GObject* src, GAsyncResult* res, gpointer data)
    {
        std::unique_ptr<std::function<void(bool, std::wstring)>> cb(
            static_cast<std::function<void(bool, std::wstring)>*>(data));
        GError* err = nullptr;
        JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(src), res, &err);
        if (!v) {
            g_error_free(err);
            (*cb)(false, L"");
            return;
        }
        char* text = jsc_value_to_string(v);
        (*cb)(true, DuiFromUtf8(text ? text : ""));
        g_free(text);
        g_object_unref(v);
    }

    static void OnMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer p)
    {
        auto* self = static_cast<GtkWebView*>(p);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        JSCValue* v = webkit_javascript_result_get_js_value(result);
        G_GNUC_END_IGNORE_DEPRECATIONS
        if (!jsc_value_is_object(v))
            return;
        JSCValue* name = jsc_value_object_get_property(v, "n");
        JSCValue* args = jsc_value_object_get_property(v, "a");
        std::vector<std::wstring> list;
        if (jsc_value_is_array(args)) {
            JSCValue* len = jsc_value_object_get_property(args, "length");
            int n = jsc_value_to_int32(len);
            g_object_unref(len);
            for (int i = 0; i < n && i < 64; ++i) {
                JSCValue* a = jsc_value_object_get_property_at_index(args, i);
                char* s = jsc_value_to_string(a);
                list.push_back(DuiFromUtf8(s ? s : ""));
                g_free(s);
                g_object_unref(a);
            }
        }
        char* n = jsc_value_is_string(name) ? jsc_value_to_string(name) : nullptr;
        g_object_unref(name);
        g_object_unref(args);
        if (n) {
            self->m_owner->OnExternal(DuiFromUtf8(n), list);
            g_free(n);
        }
    }

    static gboolean OnPolicy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type,
                             gpointer p)
    {
        auto* self = static_cast<GtkWebView*>(p);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
            return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
        WebKitURIRequest* req = webkit_navigation_action_get_request(action);
        std::wstring url = DuiFromUtf8(webkit_uri_request_get_uri(req));
        bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
        if (self->m_owner->OnBeforeNavigate(url, newWindow))
            webkit_policy_decision_use(d);
        else
            webkit_policy_decision_ignore(d);
        return TRUE;
    }

    static void OnLoad(WebKitWebView* view, WebKitLoadEvent ev, gpointer p)
    {
        if (ev != WEBKIT_LOAD_FINISHED)
            return;
        const char* uri = webkit_web_view_get_uri(view);
        static_cast<GtkWebView*>(p)->m_owner->OnDocumentComplete(DuiFromUtf8(uri ? uri : ""));
    }

    static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                  gpointer p)
    {
        return !static_cast<GtkWebView*>(p)->m_owner->OnContextMenu();
    }

    static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

    CWebBrowserUI* m_owner;
    WebKitUserContentManager* m_content = nullptr;
    GtkWidget* m_view = nullptr;
    HWND m_host = nullptr;
};

} // namespace

std::unique_ptr<IWebView> CreateGtkWebView(CWebBrowserUI* owner)
{
    if (GetBackend()->IsOffscreen())
        return nullptr;
    return std::make_unique<GtkWebView>(owner);
}

} // namespace DuiLib
