// The WebKitGTK side of CWebBrowserUI.
#include "platform/dui/Backend.h"
#include "platform/dui/WindowSystemInternal.h"
#include "platform/web/UIWebBrowser.h"

#include <webkit2/webkit2.h>

#include <cstdlib>
#include <memory>
#include <vector>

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

// An expression calling window[func](args...) that yields its answer text.
std::string CallExpression(const std::wstring& func, const std::vector<std::wstring>& args)
{
    return "(function(){var f=window[" + JsString(func) +
           "];if(typeof f!=='function')throw new Error('no such function');"
           "var r=f.apply(window," +
           JsArray(args) + ");" + kAnswerText + "})()";
}

// The input mark: a key no keyboard sends, put behind the keys the view has
// queued for the page. The page swallows it and counts it, so a count that
// reached a mark means every key before the mark reached the page.
const guint kInputMarkKey = GDK_KEY_F24;
const char kInputMarkScript[] =
    "(function(){var n=0;function mark(e){return e.isTrusted&&(e.key==='F24'||e.keyCode===135);}"
    "Object.defineProperty(window,'__duiInputMarks',{get:function(){return n;},configurable:false});"
    "window.addEventListener('keydown',function(e){if(mark(e)){n++;e.preventDefault();"
    "e.stopImmediatePropagation();}},true);"
    "['keypress','keyup'].forEach(function(t){window.addEventListener(t,function(e){if(mark(e)){"
    "e.preventDefault();e.stopImmediatePropagation();}},true);});})();";

// How long the page may take to reach a mark before the call goes ahead anyway.
constexpr gint64 kInputMarkWaitUs = 10 * G_USEC_PER_SEC;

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
        g_signal_connect(m_view, "key-press-event", G_CALLBACK(OnKeyBeforePage), this);
        g_signal_connect(m_view, "key-release-event", G_CALLBACK(OnKeyBeforePage), this);
        AddUserScript(kInputMarkScript);
    }

    ~GtkWebView() override
    {
        g_signal_handlers_disconnect_by_data(m_view, this);
        g_signal_handlers_disconnect_by_data(m_content, this);
        for (GdkEvent* e : m_heldKeys)
            gdk_event_free(e);
        if (INativeWindow* n = m_host ? DuiGetNative(m_host) : nullptr)
            n->RemoveChild(m_view);
        gtk_widget_destroy(m_view);
        g_object_unref(m_view);
        g_object_unref(m_content);
    }

    void LoadUrl(const std::wstring& url) override
    {
        m_loaded = false;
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
        auto* cb = new std::function<void(bool, std::wstring)>(std::move(done));
        webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(m_view), CallExpression(func, args).c_str(), -1,
                                            nullptr, nullptr, nullptr, OnScriptDone, cb);
    }

    void CallFunctionAfterInput(const std::wstring& func, const std::vector<std::wstring>& args,
                                std::function<void(bool, std::wstring)> done) override
    {
        // WebKit hands the page one key at a time and keeps the rest; a
        // script call goes at once and would read the page before them.
        const unsigned mark = SendInputMark();
        if (!mark) {
            CallFunction(func, args, std::move(done));
            return;
        }
        // Each poll reads the count and calls the function in one turn of
        // the page, so no key can come between the two.
        const std::string call = CallExpression(func, args);
        auto* poll = new MarkPoll{WEBKIT_WEB_VIEW(g_object_ref(m_view)),
                                  "(function(){var m=window.__duiInputMarks;"
                                  "if(typeof m==='number'&&m<" +
                                      std::to_string(mark) + ")return '0'+m;return '1'+" + call + ";})()",
                                  "'1'+" + call,
                                  std::move(done),
                                  g_get_monotonic_time() + kInputMarkWaitUs,
                                  m_marks};
        poll->Run();
    }

    void SetExternalNames(const std::vector<std::wstring>& names) override
    {
        webkit_user_content_manager_remove_all_scripts(m_content);
        AddUserScript(kInputMarkScript);
        std::string js = "(function(){var n=" + JsArray(names) +
                         ",h=window.webkit.messageHandlers.duiExternal,e={};"
                         "n.forEach(function(k){e[k]=function(){var a=[];for(var i=0;i<arguments.length;i++){"
                         "var v=arguments[i];a.push(v===undefined||v===null?'':String(v));}"
                         "h.postMessage({n:k,a:a});};});"
                         "Object.defineProperty(window,'external',{value:Object.freeze(e),configurable:false,"
                         "writable:false});})();";
        AddUserScript(js.c_str());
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
    // One call waiting for the page to reach an input mark.
    struct MarkPoll
    {
        WebKitWebView* view;
        std::string js, plain; // plain: the call without the wait, once the wait is over
        std::function<void(bool, std::wstring)> done;
        gint64 deadline;
        std::weak_ptr<unsigned> marks; // the view's count of marks sent

        void Run()
        {
            webkit_web_view_evaluate_javascript(view, js.c_str(), -1, nullptr, nullptr, nullptr, OnPolled,
                                                this);
        }
        static void OnPolled(GObject* src, GAsyncResult* res, gpointer data)
        {
            auto* self = static_cast<MarkPoll*>(data);
            GError* err = nullptr;
            JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(src), res, &err);
            char* text = v ? jsc_value_to_string(v) : nullptr;
            const std::string answer = text ? text : "";
            g_free(text);
            if (v)
                g_object_unref(v);
            else
                g_error_free(err);
            if (v && !answer.empty() && answer[0] == '0') {
                // Not there yet: look again shortly, serving the loop
                // meanwhile. A mark that never comes (sent while the page
                // was being replaced) does not stop the call, and the
                // count starts again from what the page saw.
                if (g_get_monotonic_time() >= self->deadline) {
                    self->js = self->plain;
                    if (auto sent = self->marks.lock())
                        *sent = static_cast<unsigned>(std::strtoul(answer.c_str() + 1, nullptr, 10));
                }
                g_timeout_add(5, Again, self);
                return;
            }
            const bool ok = v && !answer.empty() && answer[0] == '1';
            self->done(ok, ok ? DuiFromUtf8(answer.substr(1)) : std::wstring());
            g_object_unref(self->view);
            delete self;
        }
        static gboolean Again(gpointer data)
        {
            static_cast<MarkPoll*>(data)->Run();
            return G_SOURCE_REMOVE;
        }
    };

    // Puts an input mark behind the keys queued for the page: its number,
    // or 0 when the view cannot take key events yet.
    unsigned SendInputMark()
    {
        GdkWindow* window = gtk_widget_get_window(m_view);
        if (!window || !gtk_widget_get_realized(m_view))
            return 0;
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(m_view));
        GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr;
        for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
            GdkEvent* e = gdk_event_new(type);
            e->key.window = GDK_WINDOW(g_object_ref(window));
            e->key.send_event = TRUE;
            e->key.time = GDK_CURRENT_TIME;
            e->key.keyval = kInputMarkKey;
            if (keyboard)
                gdk_event_set_device(e, keyboard);
            gtk_widget_event(m_view, e);
            gdk_event_free(e);
        }
        return ++*m_marks;
    }

    void AddUserScript(const char* js)
    {
        WebKitUserScript* script =
            webkit_user_script_new(js, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(m_content, script);
        webkit_user_script_unref(script);
    }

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
        // A new document counts the marks it sees from 0.
        if (ev == WEBKIT_LOAD_COMMITTED)
            *static_cast<GtkWebView*>(p)->m_marks = 0;
        if (ev != WEBKIT_LOAD_FINISHED)
            return;
        auto* self = static_cast<GtkWebView*>(p);
        self->m_loaded = true;
        // The keys held while the page loaded, before the host fills it.
        std::vector<GdkEvent*> held;
        held.swap(self->m_heldKeys);
        self->m_replaying = true;
        for (GdkEvent* e : held) {
            gtk_widget_event(self->m_view, e);
            gdk_event_free(e);
        }
        self->m_replaying = false;
        const char* uri = webkit_web_view_get_uri(view);
        self->m_owner->OnDocumentComplete(DuiFromUtf8(uri ? uri : ""));
    }

    // Keys typed into the view while its page loads would reach no page (the
    // user clicks into a slow compose window and types): they are held and
    // go in, in their order, once it has loaded.
    static gboolean OnKeyBeforePage(GtkWidget*, GdkEventKey* e, gpointer p)
    {
        auto* self = static_cast<GtkWebView*>(p);
        if (self->m_loaded || self->m_replaying)
            return FALSE;
        self->m_heldKeys.push_back(gdk_event_copy(reinterpret_cast<GdkEvent*>(e)));
        return TRUE;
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
    // Marks sent to the page shown now; shared with the waiting calls.
    std::shared_ptr<unsigned> m_marks = std::make_shared<unsigned>(0);
    bool m_loaded = false, m_replaying = false;
    std::vector<GdkEvent*> m_heldKeys;
};

} // namespace

std::unique_ptr<IWebView> CreateGtkWebView(CWebBrowserUI* owner)
{
    if (GetBackend()->IsOffscreen())
        return nullptr;
    return std::make_unique<GtkWebView>(owner);
}

} // namespace DuiLib
