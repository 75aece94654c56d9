/*
 * Shows file, folder and message dialogs through GTK, or answers them from queues when the backend
 * is offscreen. Offscreen, a call is recorded in DialogCalls and takes the front answer of its
 * queue, without waiting. Otherwise a dialog is built and passed to RunDialog, which keeps the
 * toolkit loop running until a response or the dialog's destruction. RunDialog destroys the dialog
 * before it returns, so the choosers collect their names in a response handler connected
 * beforehand. Message boxes use Buttons, DefaultAnswer and DismissAnswer, which switch on the same
 * type bits and have to agree with each other.
 */
#include "platform/dui/Dialogs.h"

#include "platform/dui/Backend.h"
#include "platform/dui/UIRender.h"

#include <gtk/gtk.h>

#include <deque>

namespace DuiLib {

namespace {

// One entry answers one dialog, first in, first out. Open, save and folder dialogs share this
// queue, so answers must be queued in the order the dialogs will appear.
std::deque<std::vector<std::wstring>>& FileAnswers()
{
    static std::deque<std::vector<std::wstring>> answers;
    return answers;
}

std::deque<int>& BoxAnswers()
{
    static std::deque<int> answers;
    return answers;
}

bool IsOffscreenBackend()
{
    return GetBackend()->IsOffscreen();
}

// An empty queue and an empty entry both read as a cancelled dialog, but the empty entry is used
// up. True guarantees at least one path, which lets callers take paths[0].
bool NextFileAnswer(std::vector<std::wstring>& paths)
{
    paths.clear();
    if (FileAnswers().empty())
        return false;
    paths = std::move(FileAnswers().front());
    FileAnswers().pop_front();
    return !paths.empty();
}

// Runs a GTK dialog inside the toolkit loop and returns its response.
int RunDialog(GtkWidget* dialog)
{
    // Stays GTK_RESPONSE_NONE when the dialog is destroyed without a response, so callers see
    // neither an accept nor a button.
    int response = GTK_RESPONSE_NONE;
    bool done = false;
    struct Ctx
    {
        int* response;
        bool* done;
    } ctx{&response, &done};
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, gint r, gpointer p) {
                         auto* c = static_cast<Ctx*>(p);
                         *c->response = r;
                         *c->done = true;
                     }),
                     &ctx);
    // Escape or the window's close button destroys a dialog by itself; our
    // reference keeps the object valid until we are done with it.
    g_object_ref_sink(dialog);
    // Without this handler the loop below would wait forever for a dialog that is already gone.
    g_signal_connect(dialog, "destroy",
                     G_CALLBACK(+[](GtkWidget*, gpointer p) { *static_cast<Ctx*>(p)->done = true; }), &ctx);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_widget_show_all(dialog);
    DuiRunLoopUntil([&] { return done; });
    // ctx lives on this stack frame, so its handlers must go before the function ends. Handlers
    // connected by the caller carry other data and are not affected.
    g_signal_handlers_disconnect_by_data(dialog, &ctx);
    gtk_widget_destroy(dialog);
    g_object_unref(dialog);
    return response;
}

// The dialog has no parent window. Accepting gives GTK_RESPONSE_ACCEPT whatever the button's
// label, so callers test for that one value.
GtkWidget* Chooser(GtkFileChooserAction action, const std::wstring& title, const char* accept)
{
    return gtk_file_chooser_dialog_new(DuiToUtf8(title).c_str(), nullptr, action, "_Cancel",
                                       GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, nullptr);
}

// Each filter becomes one GTK filter holding all its patterns: "*.jpg;*.png" adds two. Empty
// pieces, as from a trailing semicolon, are skipped.
void AddFilters(GtkWidget* dialog, const std::vector<FileDialogFilter>& filters)
{
    for (const auto& f : filters) {
        GtkFileFilter* ff = gtk_file_filter_new();
        gtk_file_filter_set_name(ff, DuiToUtf8(f.name).c_str());
        std::wstring p = f.patterns;
        size_t start = 0;
        while (start <= p.size()) {
            size_t end = p.find(L';', start);
            std::wstring one = p.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
            // To Windows "*.*" means every file, but as a GTK pattern it would demand a dot and
            // hide names such as "Makefile".
            if (!one.empty())
                gtk_file_filter_add_pattern(ff, DuiToUtf8(one == L"*.*" ? L"*" : one).c_str());
            if (end == std::wstring::npos)
                break;
            start = end + 1;
        }
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), ff);
    }
}

// An empty folder leaves the starting place to GTK.
void SetFolder(GtkWidget* dialog, const std::wstring& folder)
{
    if (!folder.empty())
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), DuiToUtf8(folder).c_str());
}

// Takes ownership of the string and frees it. Null, which is what a cancelled chooser leaves
// behind, gives an empty name.
std::wstring TakeName(gchar* name)
{
    std::wstring r = name ? DuiFromUtf8(name) : L"";
    g_free(name);
    return r;
}

// Runs a chooser that answers one file or folder name.
bool RunForOneName(GtkWidget* d, std::wstring& path)
{
    // Filled only on accept, while the chooser still exists; it is too late to ask once RunDialog
    // has returned. After a cancel path ends up empty.
    gchar* name = nullptr;
    g_signal_connect(d, "response", G_CALLBACK(+[](GtkDialog* dd, gint resp, gpointer p) {
                         if (resp == GTK_RESPONSE_ACCEPT)
                             *static_cast<gchar**>(p) = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dd));
                     }),
                     &name);
    int r = RunDialog(d);
    path = TakeName(name);
    return r == GTK_RESPONSE_ACCEPT && !path.empty();
}

} // namespace

// Reads name and pattern pairs separated by NULs: "Images\0*.png\0All\0*.*\0\0" gives two filters.
// An empty part ends the list, and text not closed by a NUL within length is dropped. A null
// filter gives an empty result.
std::vector<FileDialogFilter> DuiParseFilterString(const wchar_t* filter, size_t length)
{
    std::vector<FileDialogFilter> out;
    std::vector<std::wstring> parts;
    std::wstring cur;
    for (size_t i = 0; filter && i < length; ++i) {
        if (filter[i] == L'\0') {
            if (cur.empty())
                break;
            parts.push_back(cur);
            cur.clear();
        } else
            cur += filter[i];
    }
    // A last name without a pattern is left out: three parts give one filter.
    for (size_t i = 0; i + 1 < parts.size(); i += 2)
        out.push_back({parts[i], parts[i + 1]});
    return out;
}

bool DuiOpenFileDialog(HWND, const std::wstring& title, const std::vector<FileDialogFilter>& filters,
                       bool multiSelect, std::vector<std::wstring>& paths, const std::wstring& folder)
{
    if (IsOffscreenBackend()) {
        Offscreen::DialogCalls().push_back({L"open", title, L"", filters, multiSelect, 0});
        return NextFileAnswer(paths);
    }
    GtkWidget* d = Chooser(GTK_FILE_CHOOSER_ACTION_OPEN, title, "_Open");
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(d), multiSelect);
    AddFilters(d, filters);
    SetFolder(d, folder);
    paths.clear();
    GSList* files = nullptr;
    int r = GTK_RESPONSE_NONE;
    // The names are fetched here because the chooser no longer exists after RunDialog.
    g_signal_connect(d, "response", G_CALLBACK(+[](GtkDialog* dd, gint resp, gpointer p) {
                         if (resp == GTK_RESPONSE_ACCEPT)
                             *static_cast<GSList**>(p) = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dd));
                     }),
                     &files);
    r = RunDialog(d);
    // TakeName frees each string; g_slist_free then frees only the list nodes.
    for (GSList* f = files; f; f = f->next)
        paths.push_back(TakeName(static_cast<gchar*>(f->data)));
    g_slist_free(files);
    return r == GTK_RESPONSE_ACCEPT && !paths.empty();
}

bool DuiSaveFileDialog(HWND, const std::wstring& title, const std::vector<FileDialogFilter>& filters,
                       const std::wstring& defaultName, std::wstring& path, const std::wstring& folder,
                       bool confirmOverwrite)
{
    if (IsOffscreenBackend()) {
        // The starting folder and confirmOverwrite do not appear in the record.
        Offscreen::DialogCalls().push_back({L"save", title, defaultName, filters, false, 0});
        std::vector<std::wstring> paths;
        bool ok = NextFileAnswer(paths);
        path = ok ? paths[0] : L"";
        return ok;
    }
    GtkWidget* d = Chooser(GTK_FILE_CHOOSER_ACTION_SAVE, title, "_Save");
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(d), confirmOverwrite);
    AddFilters(d, filters);
    SetFolder(d, folder);
    // Sets only the proposed name in the entry field, so the file need not exist.
    if (!defaultName.empty())
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(d), DuiToUtf8(defaultName).c_str());
    return RunForOneName(d, path);
}

bool DuiChooseFolderDialog(HWND, const std::wstring& title, std::wstring& path, const std::wstring& folder)
{
    if (IsOffscreenBackend()) {
        Offscreen::DialogCalls().push_back({L"folder", title, L"", {}, false, 0});
        std::vector<std::wstring> paths;
        // Draws on the same queue as the open and save dialogs; only the first path of the entry
        // is used.
        bool ok = NextFileAnswer(paths);
        path = ok ? paths[0] : L"";
        return ok;
    }
    GtkWidget* d = Chooser(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, title, "_Select");
    SetFolder(d, folder);
    return RunForOneName(d, path);
}

namespace Offscreen {

// Holds every offscreen call, message boxes included, in the order made. Nothing here empties it,
// so a caller wanting a fresh record clears it through the reference.
std::vector<DialogCall>& DialogCalls()
{
    static std::vector<DialogCall> calls;
    return calls;
}

// Queue an empty list to play a cancelled dialog.
void QueueDialogAnswer(std::vector<std::wstring> paths)
{
    FileAnswers().push_back(std::move(paths));
}

// The id should be a button of the box it will meet; any other is used up and the box answers as
// if closed.
void QueueMessageBoxAnswer(int id)
{
    BoxAnswers().push_back(id);
}

} // namespace Offscreen

} // namespace DuiLib

namespace {

// The buttons of a message box type, with the answer each gives.
std::vector<std::pair<const char*, int>> Buttons(UINT type)
{
    // The low four bits choose the button set; icon and default-button flags lie above them. The
    // Windows ids serve directly as GTK responses.
    switch (type & 0xF) {
    case MB_OKCANCEL:
        return {{"_Cancel", IDCANCEL}, {"_OK", IDOK}};
    case MB_ABORTRETRYIGNORE:
        return {{"_Abort", IDABORT}, {"_Retry", IDRETRY}, {"_Ignore", IDIGNORE}};
    case MB_YESNOCANCEL:
        return {{"_Cancel", IDCANCEL}, {"_No", IDNO}, {"_Yes", IDYES}};
    case MB_YESNO:
        return {{"_No", IDNO}, {"_Yes", IDYES}};
    case MB_RETRYCANCEL:
        return {{"_Cancel", IDCANCEL}, {"_Retry", IDRETRY}};
    case MB_OK:
        return {{"_OK", IDOK}};
    default:
        // A type we do not know still asks: OK accepts, Cancel declines.
        return {{"_Cancel", IDCANCEL}, {"_OK", IDOK}};
    }
}

// The button Enter presses: the first in the Windows order (OK, Abort, Yes,
// Retry), or the second with MB_DEFBUTTON2; the GTK order above differs.
int DefaultAnswer(UINT type)
{
    bool second = (type & MB_DEFBUTTON2) != 0;
    switch (type & 0xF) {
    case MB_OKCANCEL:
        return second ? IDCANCEL : IDOK;
    case MB_ABORTRETRYIGNORE:
        return second ? IDRETRY : IDABORT;
    // Both types begin with Yes and No in the Windows order, so one case serves them.
    case MB_YESNOCANCEL:
    case MB_YESNO:
        return second ? IDNO : IDYES;
    case MB_RETRYCANCEL:
        return second ? IDCANCEL : IDRETRY;
    // With a single button the second-button flag has no effect.
    case MB_OK:
        return IDOK;
    default:
        return second ? IDCANCEL : IDOK;
    }
}

// What closing the box without a button means.
int DismissAnswer(UINT type)
{
    // Each answer is a button the box really has. Yes/No and Abort/Retry/Ignore have no Cancel, so
    // closing them gives No and Abort.
    switch (type & 0xF) {
    case MB_OK:
        return IDOK;
    case MB_YESNO:
        return IDNO;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    default:
        return IDCANCEL;
    }
}

} // namespace

int MessageBoxW(HWND, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType)
{
    using namespace DuiLib;
    std::wstring text = lpText ? lpText : L"", caption = lpCaption ? lpCaption : L"";
    auto buttons = Buttons(uType);
    if (GetBackend()->IsOffscreen()) {
        Offscreen::DialogCalls().push_back({L"message", caption, text, {}, false, uType});
        // With nothing queued the box counts as closed, so an offscreen run never waits for a
        // user.
        if (BoxAnswers().empty())
            return DismissAnswer(uType);
        int id = BoxAnswers().front();
        BoxAnswers().pop_front();
        for (auto& b : buttons)
            if (b.second == id)
                return id;
        return DismissAnswer(uType); // not a button of this box
    }
    GtkMessageType kind = GTK_MESSAGE_OTHER;
    // The icon sits in bits 4 to 7; a type without a known icon keeps GTK_MESSAGE_OTHER.
    switch (uType & 0xF0) {
    case MB_ICONERROR:
        kind = GTK_MESSAGE_ERROR;
        break;
    case MB_ICONQUESTION:
        kind = GTK_MESSAGE_QUESTION;
        break;
    case MB_ICONWARNING:
        kind = GTK_MESSAGE_WARNING;
        break;
    case MB_ICONINFORMATION:
        kind = GTK_MESSAGE_INFO;
        break;
    }
    // The text is passed through "%s" so that a percent sign in it is not read as a format.
    GtkWidget* d = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, kind, GTK_BUTTONS_NONE, "%s",
                                          DuiToUtf8(text).c_str());
    gtk_window_set_title(GTK_WINDOW(d), DuiToUtf8(caption).c_str());
    for (auto& b : buttons)
        gtk_dialog_add_button(GTK_DIALOG(d), b.first, b.second);
    gtk_dialog_set_default_response(GTK_DIALOG(d), DefaultAnswer(uType));
    int r = RunDialog(d);
    // Button ids are positive while GTK's own responses, such as the one for closing the window,
    // are negative, so the sign tells a pressed button from a dismissed box.
    return r > 0 ? r : DismissAnswer(uType);
}
