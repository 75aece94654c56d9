// The view's part inside the engine's page process. Script answers and the
// page's messages go to the view as plain values (GVariants): a script
// value handed to the view would make the engine start a script VM in the
// program's own process (about 5.5 MB) only to read a string from it.
#include <webkit2/webkit-web-extension.h>

#include <string>

namespace {

// The message names the view uses (view/WebViewGtk.cpp).
const char kEval[] = "dui-eval";
const char kExternal[] = "dui-external";
const char kInput[] = "dui-input";
// The page's way to the view, defined on each new document's window.
const char kPost[] = "__duiPost";

WebKitWebExtension* g_extension = nullptr;

// Runs the view's script in the page's own world, as the view's script calls
// did: its answer as text, or false when it threw.
gboolean OnViewMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer)
{
    if (g_strcmp0(webkit_user_message_get_name(message), kEval) != 0)
        return FALSE;
    GVariant* params = webkit_user_message_get_parameters(message);
    const char* js = "";
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(s)")))
        g_variant_get(params, "(&s)", &js);
    // Deprecated in this engine version, still the page's top frame, where
    // the view's script calls ran before.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitFrame* frame = webkit_web_page_get_main_frame(page);
    G_GNUC_END_IGNORE_DEPRECATIONS
    JSCContext* ctx = webkit_frame_get_js_context(frame);
    JSCValue* v = jsc_context_evaluate(ctx, js, -1);
    const bool threw = jsc_context_get_exception(ctx) != nullptr;
    jsc_context_clear_exception(ctx);
    char* text = !threw && v ? jsc_value_to_string(v) : nullptr;
    webkit_user_message_send_reply(
        message, webkit_user_message_new(kEval, g_variant_new("(bs)", !threw && v, text ? text : "")));
    g_free(text);
    if (v)
        g_object_unref(v);
    g_object_unref(ctx);
    return TRUE;
}

// __duiPost('external', name, args...) and __duiPost('input', count).
void Post(GPtrArray* args, gpointer pageId)
{
    WebKitWebPage* page =
        g_extension ? webkit_web_extension_get_page(g_extension, GPOINTER_TO_UINT(pageId)) : nullptr;
    if (!page || args->len < 2)
        return;
    auto* a = reinterpret_cast<JSCValue**>(args->pdata);
    char* kind = jsc_value_to_string(a[0]);
    GVariant* params = nullptr;
    const char* name = nullptr;
    if (g_strcmp0(kind, "external") == 0 && jsc_value_is_string(a[1])) {
        char* func = jsc_value_to_string(a[1]);
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
        for (guint i = 2; i < args->len && i < 2 + 64; ++i) {
            char* s = jsc_value_to_string(a[i]);
            g_variant_builder_add(&list, "s", s ? s : "");
            g_free(s);
        }
        params = g_variant_new("(sas)", func, &list);
        g_free(func);
        name = kExternal;
    } else if (g_strcmp0(kind, "input") == 0 && jsc_value_is_number(a[1])) {
        const double n = jsc_value_to_double(a[1]);
        params = g_variant_new("(u)", n >= 0 && n < 1e9 ? static_cast<guint32>(n) : 0u);
        name = kInput;
    }
    g_free(kind);
    if (name)
        webkit_web_page_send_message_to_view(page, webkit_user_message_new(name, params), nullptr, nullptr,
                                             nullptr);
}

void OnWindowCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer)
{
    if (!webkit_frame_is_main_frame(frame))
        return;
    JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* fn = jsc_value_new_function_variadic(
        ctx, kPost, G_CALLBACK(Post), GUINT_TO_POINTER(webkit_web_page_get_id(page)), nullptr, G_TYPE_NONE);
    jsc_context_set_value(ctx, kPost, fn);
    g_object_unref(fn);
    g_object_unref(ctx);
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer)
{
    g_signal_connect(page, "user-message-received", G_CALLBACK(OnViewMessage), nullptr);
}

} // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension)
{
    g_extension = extension;
    g_signal_connect(extension, "page-created", G_CALLBACK(OnPageCreated), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(OnWindowCleared),
                     nullptr);
}
