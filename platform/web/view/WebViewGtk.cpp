// The WebKitGTK side of CWebBrowserUI: the view module, loaded when the first
// view is made, so that a run that shows no page maps no web engine (its
// libraries, its GL driver and speech voices were most of an idle program's
// memory). It reaches its control only through IWebViewOwner.
#include "platform/dui/Backend.h"
#include "platform/dui/WindowSystemInternal.h"
#include "platform/web/UIWebBrowser.h"
#include "platform/web/view/EngineSwitches.h"
#include "platform/win/Export.h"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <deque>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

namespace DuiLib {

namespace {

// The messages of the view's part in the page process (page/PageExtension.cpp):
// script answers and the page's messages come as plain values, not as script
// values, which would start a script VM in this process to be read.
const char kEvalMessage[] = "dui-eval";
const char kExternalMessage[] = "dui-external";
const char kInputMessage[] = "dui-input";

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
// queued for the page. The page swallows it and counts it (by its press, or
// its release when the press went astray), so a count that reached a mark
// means every key before the mark reached the page.
const guint kInputMarkKey = GDK_KEY_F24;
// A key WebKit may take in place of the next: a key the page left unused
// and WebKit handed back, when it reached another widget than the view
// (the view had lost the focus), leaves WebKit passing the next key it gets
// to the window instead of the page. This one, sent before a mark, before
// held keys and when the view takes the focus, is what it passes then;
// otherwise the page swallows it.
const guint kSpareKey = GDK_KEY_F23;
const char kInputMarkScript[] =
    "(function(){var n=0,down=false;function is(e,k,c){return e.isTrusted&&(e.key===k||e.keyCode===c);}"
    "function mark(e){return is(e,'F24',135);}function spare(e){return is(e,'F23',134);}"
    "Object.defineProperty(window,'__duiInputMarks',{get:function(){return n;},configurable:false});"
    "function swallow(e){e.preventDefault();e.stopImmediatePropagation();}"
    "window.addEventListener('keydown',function(e){if(mark(e)){n++;down=true;swallow(e);}"
    "else if(spare(e))swallow(e);},true);"
    "window.addEventListener('keyup',function(e){if(mark(e)){if(!down)n++;down=false;swallow(e);}"
    "else if(spare(e))swallow(e);},true);"
    "window.addEventListener('keypress',function(e){if(mark(e)||spare(e))swallow(e);},true);"
    // Each button release the page has seen, told to the view.
    "var u=0;window.addEventListener('mouseup',function(e){if(e.isTrusted){u++;try{"
    "window.__duiPost('input',u);}catch(x){}}},true);})();";

// How many keys passed on to WebKit are remembered until it gives them back.
constexpr size_t kPassedKeys = 256;

class GtkWebView;

// The folder of the view's part in the page process: a folder of its own
// beside this module, since the engine loads every module in it.
std::string PagePartFolder()
{
    Dl_info info{};
    std::string self = dladdr(reinterpret_cast<void*>(&PagePartFolder), &info) && info.dli_fname
                           ? info.dli_fname
                           : "";
    self.erase(self.rfind('/') == std::string::npos ? 0 : self.rfind('/') + 1);
    return self + kWebPageFolder;
}

// Set once, before the first page process starts. Pages here are local
// documents shown one at a time: the engine's memory cache sized for a
// browser only holds pages nobody goes back to.
void SetUpContext()
{
    static std::once_flag once;
    std::call_once(once, [] {
        WebKitWebContext* context = webkit_web_context_get_default();
        webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        const std::string folder = PagePartFolder();
        const std::string part = folder + "/" + kWebPageModule;
        if (!g_file_test(part.c_str(), G_FILE_TEST_IS_REGULAR))
            std::fprintf(stderr, "web page module %s missing: page calls fail\n", part.c_str());
        webkit_web_context_set_web_extensions_directory(context, folder.c_str());
    });
}

// What the calls waiting for a mark share with their view: the marks sent
// to the page shown now, which page that is, and the view while it lives.
struct PageMarks
{
    unsigned sent = 0;
    unsigned page = 0;
    GtkWebView* view = nullptr;
};

class GtkWebView : public IWebView
{
public:
    explicit GtkWebView(IWebViewOwner* owner) : m_owner(owner)
    {
        SetSoftwareDrawingSwitches();
        SetUpContext();
        m_content = webkit_user_content_manager_new();
        WebKitSettings* s = webkit_settings_new();
        webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
        webkit_settings_set_allow_file_access_from_file_urls(s, FALSE);
        webkit_settings_set_allow_universal_access_from_file_urls(s, FALSE);
        webkit_settings_set_enable_developer_extras(s, FALSE);
        webkit_settings_set_enable_page_cache(s, FALSE);
        // Mail pages draw in software: the GPU path's buffers and compositor
        // cost the web process tens of MB for pages without animation.
        webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        // The sanitizer drops media, canvas and scripts from mails; our pages use none.
        webkit_settings_set_enable_webgl(s, FALSE);
        webkit_settings_set_enable_webaudio(s, FALSE);
        webkit_settings_set_enable_media(s, FALSE);
        // Made with its settings, so that its web process starts with them.
        m_view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", m_content, "settings", s,
                                         nullptr));
        g_object_unref(s);
        g_object_ref_sink(m_view);
        g_signal_connect(m_view, "user-message-received", G_CALLBACK(OnPageMessage), this);
        g_signal_connect(m_view, "decide-policy", G_CALLBACK(OnPolicy), this);
        g_signal_connect(m_view, "load-changed", G_CALLBACK(OnLoad), this);
        g_signal_connect(m_view, "context-menu", G_CALLBACK(OnContextMenu), this);
        g_signal_connect(m_view, "create", G_CALLBACK(OnCreate), this);
        g_signal_connect(m_view, "key-press-event", G_CALLBACK(OnKeyBeforePage), this);
        g_signal_connect(m_view, "key-release-event", G_CALLBACK(OnKeyBeforePage), this);
        g_signal_connect(m_view, "button-release-event", G_CALLBACK(OnButtonReleased), this);
        g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(OnProcessGone), this);
        g_signal_connect(m_view, "focus-in-event", G_CALLBACK(OnFocusIn), this);
        m_marks->view = this;
        AddUserScript(kInputMarkScript);
    }

    ~GtkWebView() override
    {
        g_signal_handlers_disconnect_by_data(m_view, this);
        g_signal_handlers_disconnect_by_data(m_content, this);
        m_marks->view = nullptr;
        DropHeld();
        if (INativeWindow* n = m_host ? DuiGetNative(m_host) : nullptr)
            n->RemoveChild(m_view);
        gtk_widget_destroy(m_view);
        g_object_unref(m_view);
        g_object_unref(m_content);
    }

    void LoadUrl(const std::wstring& url) override
    {
        m_loaded = m_committedAsked = false;
        const std::string address = DuiToUtf8(url);
        m_requested = PageAddress(address);
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(m_view), address.c_str());
        // The page process has started for it (or before it).
        DropSoftwareDrawingSwitches();
    }

    void EvaluateScript(const std::wstring& js, std::function<void(bool, std::wstring)> done) override
    {
        RunInPage(WEBKIT_WEB_VIEW(m_view), DuiToUtf8(js), OnScriptDone,
                  new std::function<void(bool, std::wstring)>(std::move(done)));
    }

    void CallFunction(const std::wstring& func, const std::vector<std::wstring>& args,
                      std::function<void(bool, std::wstring)> done) override
    {
        RunInPage(WEBKIT_WEB_VIEW(m_view), CallExpression(func, args), OnScriptDone,
                  new std::function<void(bool, std::wstring)>(std::move(done)));
    }

    void CallFunctionAfterInput(const std::wstring& func, const std::vector<std::wstring>& args,
                                std::function<void(bool, std::wstring)> done) override
    {
        // WebKit hands the page one key at a time and keeps the rest; a
        // script call goes at once and would read the page before them.
        Queue(new MarkPoll{WEBKIT_WEB_VIEW(g_object_ref(m_view)), CallExpression(func, args), std::move(done),
                           m_marks, {}, 0});
    }

    void SetExternalNames(const std::vector<std::wstring>& names) override
    {
        webkit_user_content_manager_remove_all_scripts(m_content);
        AddUserScript(kInputMarkScript);
        std::string js = "(function(){var n=" + JsArray(names) +
                         ",e={};"
                         "n.forEach(function(k){e[k]=function(){var a=[];for(var i=0;i<arguments.length;i++){"
                         "var v=arguments[i];a.push(v===undefined||v===null?'':String(v));}"
                         "window.__duiPost.apply(null,['external',k].concat(a));};});"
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
    // A script run in the page (its main world), its answer to done(ok, answer, data).
    static void RunInPage(WebKitWebView* view, const std::string& js,
                          void (*done)(bool ok, const std::string& answer, gpointer data), gpointer data)
    {
        struct Pending
        {
            void (*done)(bool, const std::string&, gpointer);
            gpointer data;
        };
        auto* pending = new Pending{done, data};
        // A message's text must be UTF-8 (a script's may hold a lone surrogate).
        char* text = g_utf8_make_valid(js.data(), static_cast<gssize>(js.size()));
        GVariant* params = g_variant_new("(s)", text);
        g_free(text);
        webkit_web_view_send_message_to_page(
            view, webkit_user_message_new(kEvalMessage, params), nullptr,
            [](GObject* src, GAsyncResult* res, gpointer p) {
                std::unique_ptr<Pending> pending(static_cast<Pending*>(p));
                GError* err = nullptr;
                WebKitUserMessage* reply =
                    webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(src), res, &err);
                GVariant* params = reply ? webkit_user_message_get_parameters(reply) : nullptr;
                gboolean ok = FALSE;
                const char* answer = "";
                if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(bs)")))
                    g_variant_get(params, "(b&s)", &ok, &answer);
                const std::string text = ok ? answer : "";
                if (reply)
                    g_object_unref(reply);
                if (err)
                    g_error_free(err);
                pending->done(ok, text, pending->data);
            },
            pending);
    }

    // One call waiting for the page to reach an input mark.
    struct MarkPoll
    {
        WebKitWebView* view;
        std::string call;
        std::function<void(bool, std::wstring)> done;
        std::shared_ptr<PageMarks> marks;
        std::string js;
        unsigned page = 0; // the page its mark went to

        // Each poll reads the count and calls the function in one turn of
        // the page, so no key can come between the two. Mark 0 (none could
        // be sent) calls it at once.
        void Start(unsigned mark)
        {
            js = mark ? "(function(){var m=window.__duiInputMarks;if(typeof m==='number'&&m<" +
                            std::to_string(mark) + ")return '0'+m;return '1'+" + call + ";})()"
                      : "'1'+" + call;
            page = marks->page;
            Run();
        }
        void Cancel()
        {
            done(false, std::wstring());
            g_object_unref(view);
            delete this;
        }
        void Run() { RunInPage(view, js, OnPolled, this); }
        static void OnPolled(bool answered, const std::string& answer, gpointer data)
        {
            auto* self = static_cast<MarkPoll*>(data);
            const bool ok = answered && !answer.empty() && answer[0] == '1';
            GtkWebView* owner = self->marks->view;
            if (!ok && owner && self->marks->page != self->page) {
                // The page the mark went to was replaced, and the keys
                // before it with it: the call waits for the new page's own.
                owner->Queue(self);
                return;
            }
            if (answered && !answer.empty() && answer[0] == '0') {
                // Not there yet: the page is still busy with the keys before
                // the mark. It takes as long as it takes (a page whose
                // process ended answers with an error instead); a time limit
                // here read the page before the last keys.
                g_timeout_add(5, Again, self);
                return;
            }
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

    // A key as WebKit gives it back.
    struct KeyId
    {
        GdkEventType type;
        guint32 time;
        guint16 code;
        guint keyval;
        guint state;
        bool operator==(const KeyId& o) const
        {
            return type == o.type && time == o.time && code == o.code && keyval == o.keyval && state == o.state;
        }
    };

    // A key held for the page, or a call's input mark waiting behind them.
    struct Held
    {
        GdkEvent* key;
        MarkPoll* poll;
    };

    // Puts an input mark behind the keys queued for the page: its number,
    // or 0 when the view cannot take key events yet.
    unsigned SendInputMark()
    {
        if (!SendKey(kSpareKey) || !SendKey(kInputMarkKey))
            return 0;
        return ++m_marks->sent;
    }

    // A press and release of a key of the view's own; false when the view
    // cannot take key events yet.
    bool SendKey(guint keyval)
    {
        GdkWindow* window = gtk_widget_get_window(m_view);
        if (!window || !gtk_widget_get_realized(m_view))
            return false;
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(m_view));
        GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr;
        for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
            GdkEvent* e = gdk_event_new(type);
            e->key.window = GDK_WINDOW(g_object_ref(window));
            e->key.send_event = TRUE;
            e->key.time = GDK_CURRENT_TIME;
            e->key.keyval = keyval;
            if (keyboard)
                gdk_event_set_device(e, keyboard);
            gtk_widget_event(m_view, e);
            gdk_event_free(e);
        }
        return true;
    }

    static gboolean OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer p)
    {
        static_cast<GtkWebView*>(p)->SendKey(kSpareKey);
        return FALSE;
    }

    void AddUserScript(const char* js)
    {
        WebKitUserScript* script =
            webkit_user_script_new(js, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(m_content, script);
        webkit_user_script_unref(script);
    }

    static void OnScriptDone(bool ok, const std::string& answer, gpointer data)
    {
        std::unique_ptr<std::function<void(bool, std::wstring)>> cb(
            static_cast<std::function<void(bool, std::wstring)>*>(data));
        (*cb)(ok, DuiFromUtf8(answer));
    }

    // The page's messages: a call of window.external, a button release seen.
    static gboolean OnPageMessage(WebKitWebView*, WebKitUserMessage* message, gpointer p)
    {
        auto* self = static_cast<GtkWebView*>(p);
        const char* name = webkit_user_message_get_name(message);
        GVariant* params = webkit_user_message_get_parameters(message);
        auto is = [&](const char* kind, const char* type) {
            return g_strcmp0(name, kind) == 0 && params && g_variant_is_of_type(params, G_VARIANT_TYPE(type));
        };
        if (is(kExternalMessage, "(sas)")) {
            const char* func = nullptr;
            GVariantIter* it = nullptr;
            g_variant_get(params, "(&sas)", &func, &it);
            std::vector<std::wstring> list;
            const char* a = nullptr;
            while (g_variant_iter_loop(it, "&s", &a))
                list.push_back(DuiFromUtf8(a));
            g_variant_iter_free(it);
            self->m_owner->OnExternal(DuiFromUtf8(func), list);
            return TRUE;
        }
        if (is(kInputMessage, "(u)")) {
            guint32 seen = 0;
            g_variant_get(params, "(u)", &seen);
            if (seen > self->m_clicksSeen)
                self->m_clicksSeen = seen;
            self->ReleaseKeys();
            return TRUE;
        }
        return FALSE;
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
        auto* self = static_cast<GtkWebView*>(p);
        // A new document counts the marks and clicks it sees from 0.
        if (ev == WEBKIT_LOAD_COMMITTED) {
            self->m_marks->sent = 0;
            ++self->m_marks->page;
            self->m_clicksSent = self->m_clicksSeen = 0;
            const char* now = webkit_web_view_get_uri(view);
            self->m_committed = PageAddress(now ? now : "");
            self->m_committedAsked = self->m_committed == self->m_requested || self->m_requested.empty();
        }
        if (ev != WEBKIT_LOAD_FINISHED)
            return;
        // A page the host has already replaced (the blank page a window
        // shows before its own, which WebKit loads whole before the next)
        // takes no held keys: they wait for the page asked for last.
        if (self->m_committed == self->m_requested || self->m_requested.empty())
            self->m_loaded = true;
        // The keys held while the page loaded, before the host fills it.
        self->ReleaseKeys();
        const char* uri = webkit_web_view_get_uri(view);
        self->m_owner->OnDocumentComplete(DuiFromUtf8(uri ? uri : ""));
    }

    // Keys typed into the view while its page loads would reach no page (the
    // user clicks into a slow compose window and types): they are held and
    // go in, in their order, once it has loaded. WebKit sends keys to the
    // page apart from clicks, which wait behind the pointer's earlier
    // motion: a key typed right after a click could reach the page before
    // it and go where the caret was. Keys also wait until the page has seen
    // every click the view passed on.
    static gboolean OnKeyBeforePage(GtkWidget*, GdkEventKey* e, gpointer p)
    {
        auto* self = static_cast<GtkWebView*>(p);
        // A key the page did not use (a modifier, most releases) comes back
        // from WebKit to go on to the window. Held, it would come in twice,
        // and WebKit would pass the next key to the window instead of the
        // page. Marks are sent only when nothing is held.
        if (e->send_event && (e->keyval == kInputMarkKey || e->keyval == kSpareKey))
            return FALSE;
        const KeyId id{e->type, e->time, e->hardware_keycode, e->keyval, e->state};
        for (auto it = self->m_passed.begin(); it != self->m_passed.end(); ++it)
            if (*it == id) {
                self->m_passed.erase(it);
                return FALSE;
            }
        if (self->m_replaying || !self->Holding()) {
            if (self->m_passed.size() >= kPassedKeys)
                self->m_passed.pop_front();
            self->m_passed.push_back(id);
            return FALSE;
        }
        self->m_held.push_back({gdk_event_copy(reinterpret_cast<GdkEvent*>(e)), nullptr});
        return TRUE;
    }

    bool Holding() const { return !m_loaded || m_clicksSeen < m_clicksSent || !m_held.empty(); }

    // A call's mark goes behind the keys still held, or at once.
    void Queue(MarkPoll* poll)
    {
        if (Holding())
            m_held.push_back({nullptr, poll});
        else
            poll->Start(SendInputMark());
    }

    // Nothing held can reach the page any more: keys go, calls fail.
    void DropHeld()
    {
        std::vector<Held> held;
        held.swap(m_held);
        for (const Held& h : held)
            if (h.key)
                gdk_event_free(h.key);
            else
                h.poll->Cancel();
    }

    void ReleaseKeys()
    {
        if (!m_loaded || m_clicksSeen < m_clicksSent || m_replaying)
            return;
        std::vector<Held> held;
        held.swap(m_held);
        // A waiting call's mark goes in where it waited, numbered in the
        // page it reaches (a mark held over a load counted on the old page
        // made the new one look ahead and the call read too early).
        m_replaying = true;
        if (!held.empty())
            SendKey(kSpareKey);
        for (const Held& h : held)
            if (h.key) {
                gtk_widget_event(m_view, h.key);
                gdk_event_free(h.key);
            } else
                h.poll->Start(SendInputMark());
        m_replaying = false;
    }

    // An address as asked for or as WebKit gives it back, written one way:
    // no fragment, and a file's path canonical.
    static std::string PageAddress(const std::string& url)
    {
        const std::string bare = url.substr(0, url.find('#'));
        char* file = g_filename_from_uri(bare.c_str(), nullptr, nullptr);
        if (!file)
            return bare;
        char* path = g_canonicalize_filename(file, "/");
        std::string address = std::string("file://") + path;
        g_free(path);
        g_free(file);
        return address;
    }

    // The keys after a click wait for the page's word that it took the
    // click, however long it is busy: with a time limit, a page slower than
    // it (a loaded machine) took the first keys where the caret had been.
    // Counted from the page's commit, when its counter starts: a click while
    // the rest of it loads was passed by the keys held for the load.
    // Only the three buttons the page takes a mouseup for are counted.
    static gboolean OnButtonReleased(GtkWidget*, GdkEventButton* e, gpointer p)
    {
        auto* self = static_cast<GtkWebView*>(p);
        if ((self->m_loaded || self->m_committedAsked) && e->button >= 1 && e->button <= 3)
            ++self->m_clicksSent;
        return FALSE;
    }

    // The page's process ended: nothing will answer for the page it had.
    static void OnProcessGone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer p)
    {
        auto* self = static_cast<GtkWebView*>(p);
        self->m_loaded = true;
        self->m_clicksSent = self->m_clicksSeen = 0;
        ++self->m_marks->page;
        self->m_marks->sent = 0;
        self->DropHeld();
    }

    static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                  gpointer p)
    {
        return !static_cast<GtkWebView*>(p)->m_owner->OnContextMenu();
    }

    static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

    IWebViewOwner* m_owner;
    WebKitUserContentManager* m_content = nullptr;
    GtkWidget* m_view = nullptr;
    HWND m_host = nullptr;
    // Marks sent to the page shown now; shared with the waiting calls.
    std::shared_ptr<PageMarks> m_marks = std::make_shared<PageMarks>();
    // m_committedAsked: the page asked for last has been committed.
    bool m_loaded = false, m_replaying = false, m_committedAsked = false;
    std::vector<Held> m_held;
    // Keys passed on to WebKit that it may give back, the latest last.
    std::deque<KeyId> m_passed;
    // Button releases passed on to the page shown now, and those it reported.
    unsigned m_clicksSent = 0, m_clicksSeen = 0;
    // The address last asked for and the one the page shown now came from.
    std::string m_requested, m_committed;
};

} // namespace

} // namespace DuiLib

extern "C" MAIL_EXPORT DuiLib::IWebView* BrannockNewWebView(DuiLib::IWebViewOwner* owner);
static_assert(std::is_same_v<decltype(&BrannockNewWebView), DuiLib::WebViewEntry>);

DuiLib::IWebView* BrannockNewWebView(DuiLib::IWebViewOwner* owner)
{
    return new DuiLib::GtkWebView(owner);
}
