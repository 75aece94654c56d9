/*
 * Puts content on the GTK clipboard and reads it back, with a store inside the process standing in
 * when the backend is offscreen. A write hands GTK a heap copy and a list of targets; the bytes
 * are made in ProvideData only when somebody pastes, and FreeData ends the copy's life. Reads ask
 * the current owner for one target and wait for its answer. Registered windows sit in one shared
 * set and are told of a change by the owner-change handler or, offscreen, by the writer itself.
 * The URI-list and copied-files converters work on plain strings and never touch the clipboard.
 */
#include "platform/dui/Clipboard.h"

#include "platform/dui/Backend.h"
#include "platform/dui/UIRender.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <set>

namespace DuiLib {

namespace {

std::set<HWND>& Viewers()
{
    static std::set<HWND> viewers; // user-interface thread only
    return viewers;
}

// A window destroyed without unregistering stays in the set; the IsWindow test skips it here.
void TellViewers()
{
    for (HWND h : Viewers())
        if (IsWindow(h))
            PostMessage(h, WM_DRAWCLIPBOARD, 0, 0);
}

ClipboardContent& OffscreenStore()
{
    static ClipboardContent store;
    return store;
}

bool Offscreen()
{
    return GetBackend()->IsOffscreen();
}

GtkClipboard* SystemClipboard()
{
    return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

void OnOwnerChange(GtkClipboard*, GdkEvent*, gpointer)
{
    TellViewers();
}

void WatchOwnerChange()
{
    // Connects once per process, since a second handler would tell the viewers twice. An offscreen
    // call leaves the flag false, so a later call on a real display can still connect.
    static bool watching = false;
    if (watching || Offscreen())
        return;
    watching = true;
    g_signal_connect(SystemClipboard(), "owner-change", G_CALLBACK(OnOwnerChange), nullptr);
}

// Each value is registered with its target and comes back as info in ProvideData. All of GTK's
// text targets share kText.
enum Target : guint
{
    kText = 1,
    kHtml,
    kPng,
    kUris,
    kCopiedFiles
};

const char kCopiedFilesTarget[] = "x-special/gnome-copied-files";

// Runs at paste time on the copy made by DuiSetClipboard, so later changes to the caller's content
// do not show. Text goes through GTK's own setter because the requestor may want any of several
// encodings. An unknown info leaves the selection unset.
void ProvideData(GtkClipboard*, GtkSelectionData* sel, guint info, gpointer data)
{
    auto* c = static_cast<ClipboardContent*>(data);
    std::string bytes;
    switch (info) {
    case kText:
        bytes = DuiToUtf8(c->text);
        gtk_selection_data_set_text(sel, bytes.c_str(), static_cast<gint>(bytes.size()));
        return;
    case kHtml:
        bytes = DuiToUtf8(c->html);
        break;
    case kPng:
        bytes = c->png;
        break;
    case kUris:
        bytes = DuiMakeUriList(c->files);
        break;
    case kCopiedFiles:
        bytes = DuiMakeCopiedFiles(c->files, c->cut);
        break;
    default:
        return;
    }
    // The answer's type is the requested target itself; 8 is the number of bits in a unit.
    gtk_selection_data_set(sel, gtk_selection_data_get_target(sel), 8,
                           reinterpret_cast<const guchar*>(bytes.data()), static_cast<gint>(bytes.size()));
}

// GTK calls this when the content is replaced or cleared, so nothing else may delete the copy
// after a successful set.
void FreeData(GtkClipboard*, gpointer data)
{
    delete static_cast<ClipboardContent*>(data);
}

// The wait calls run the main loop until the owner answers, so other events can be handled before
// this returns. On failure out keeps its old value.
bool ReadTarget(const char* target, std::string& out)
{
    // Only what the owner lists: some owners answer any target with their one content.
    const GdkAtom atom = gdk_atom_intern(target, FALSE);
    if (!gtk_clipboard_wait_is_target_available(SystemClipboard(), atom))
        return false;
    GtkSelectionData* sel = gtk_clipboard_wait_for_contents(SystemClipboard(), atom);
    if (!sel)
        return false;
    gint len = 0;
    const guchar* data = gtk_selection_data_get_data_with_length(sel, &len);
    // GTK reports a failed transfer as a negative length; zero bytes with valid data still count
    // as success.
    bool ok = data && len >= 0 && gtk_selection_data_get_length(sel) >= 0;
    if (ok)
        out.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(len));
    gtk_selection_data_free(sel);
    return ok;
}

int Hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(tolower(c));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

} // namespace

std::vector<std::wstring> DuiParseUriList(const std::string& uriList)
{
    std::vector<std::wstring> files;
    size_t pos = 0;
    // After the last line pos becomes size + 1, which ends the loop; a final newline only yields
    // one more empty line, skipped below.
    while (pos <= uriList.size()) {
        size_t end = uriList.find('\n', pos);
        std::string line = uriList.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? uriList.size() + 1 : end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\0'))
            line.pop_back();
        if (line.empty() || line[0] == '#' || line.compare(0, 7, "file://") != 0)
            continue;
        std::string rest = line.substr(7);
        size_t slash = rest.find('/');
        if (slash == std::string::npos)
            continue;
        std::string host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost")
            continue; // another machine's file
        std::string path;
        bool bad = false;
        for (size_t i = slash; i < rest.size(); ++i) {
            // Both digits must lie inside the string: in "/a%41" i is 2 and 4 < 5, so it decodes
            // to "/aA". A '%' without two hex digits stays as it is.
            if (rest[i] == '%' && i + 2 < rest.size() + 0 && Hex(rest[i + 1]) >= 0 && Hex(rest[i + 2]) >= 0) {
                char c = static_cast<char>(Hex(rest[i + 1]) * 16 + Hex(rest[i + 2]));
                bad |= c == '\0';
                path += c;
                i += 2;
            } else
                path += rest[i];
        }
        // UTF-8 is decoded only once the path is complete, because one character may span several
        // escapes. An escaped NUL drops the whole entry.
        if (!bad)
            files.push_back(DuiFromUtf8(path));
    }
    return files;
}

std::string DuiMakeUriList(const std::vector<std::wstring>& files)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string list;
    for (const auto& f : files) {
        std::string uri = "file://";
        for (unsigned char c : DuiToUtf8(f)) {
            if (isalnum(c) || strchr("/-_.~", c))
                uri += static_cast<char>(c);
            else {
                // High half first: a space, 0x20, becomes "%20". The byte is unsigned, which keeps
                // both indexes within 0 to 15.
                uri += '%';
                uri += hex[c >> 4];
                uri += hex[c & 15];
            }
        }
        list += uri + "\r\n";
    }
    return list;
}

std::string DuiMakeCopiedFiles(const std::vector<std::wstring>& files, bool cut)
{
    std::string text = cut ? "cut" : "copy";
    std::string uris = DuiMakeUriList(files);
    for (size_t pos = 0; (pos = uris.find("\r\n", pos)) != std::string::npos;)
        uris.erase(pos, 1);
    if (!uris.empty() && uris.back() == '\n')
        uris.pop_back();
    return uris.empty() ? text : text + "\n" + uris;
}

// On false, files and cut are left untouched. A mark with no newline after it is valid and gives
// an empty list.
bool DuiParseCopiedFiles(const std::string& text, std::vector<std::wstring>& files, bool& cut)
{
    size_t end = text.find('\n');
    std::string mark = text.substr(0, end);
    while (!mark.empty() && (mark.back() == '\r' || mark.back() == '\0'))
        mark.pop_back();
    if (mark != "copy" && mark != "cut")
        return false;
    cut = mark == "cut";
    files = end == std::string::npos ? std::vector<std::wstring>() : DuiParseUriList(text.substr(end + 1));
    return true;
}

bool DuiSetClipboard(const ClipboardContent& content)
{
    if (Offscreen()) {
        OffscreenStore() = content;
        // There is no owner-change signal offscreen, so the viewers are told by hand, after the
        // store holds the new content.
        TellViewers();
        return true;
    }
    WatchOwnerChange();
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    if (!content.text.empty())
        gtk_target_list_add_text_targets(list, kText);
    if (!content.html.empty())
        gtk_target_list_add(list, gdk_atom_intern("text/html", FALSE), 0, kHtml);
    if (!content.png.empty())
        gtk_target_list_add(list, gdk_atom_intern("image/png", FALSE), 0, kPng);
    if (!content.files.empty()) {
        gtk_target_list_add(list, gdk_atom_intern("text/uri-list", FALSE), 0, kUris);
        gtk_target_list_add(list, gdk_atom_intern(kCopiedFilesTarget, FALSE), 0, kCopiedFiles);
    }
    gint n = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &n);
    auto* copy = new ClipboardContent(content);
    // With every part empty n is 0, so nothing is put and the result is false.
    gboolean ok = n > 0 && gtk_clipboard_set_with_data(SystemClipboard(), targets, static_cast<guint>(n),
                                                       ProvideData, FreeData, copy);
    // After a failed set GTK never calls FreeData, so the copy is still ours to delete. After a
    // successful one, the null list lets a clipboard manager keep every target beyond the
    // program's exit.
    if (!ok)
        delete copy;
    else
        gtk_clipboard_set_can_store(SystemClipboard(), nullptr, 0);
    gtk_target_table_free(targets, n);
    gtk_target_list_unref(list);
    return ok;
}

// Empty text needs its own path on GTK, because DuiSetClipboard would find no target to offer and
// return false.
bool DuiSetClipboardText(const std::wstring& text)
{
    // An empty text is still a text entry: it replaces what was there.
    if (text.empty() && !Offscreen()) {
        WatchOwnerChange();
        gtk_clipboard_set_text(SystemClipboard(), "", 0);
        return true;
    }
    ClipboardContent c;
    c.text = text;
    return DuiSetClipboard(c);
}

bool DuiGetClipboardText(std::wstring& text)
{
    if (Offscreen()) {
        text = OffscreenStore().text;
        return !text.empty();
    }
    WatchOwnerChange();
    if (!gtk_clipboard_wait_is_text_available(SystemClipboard()))
        return false;
    // The owner can change between the two waits, so null is possible even after the check above.
    gchar* t = gtk_clipboard_wait_for_text(SystemClipboard());
    if (!t)
        return false;
    text = DuiFromUtf8(t);
    g_free(t);
    return true;
}

bool DuiGetClipboardHtml(std::wstring& html)
{
    if (Offscreen()) {
        html = OffscreenStore().html;
        return !html.empty();
    }
    std::string bytes;
    if (!ReadTarget("text/html", bytes))
        return false;
    html = DuiFromUtf8(bytes);
    return true;
}

bool DuiGetClipboardPng(std::string& png)
{
    if (Offscreen()) {
        png = OffscreenStore().png;
        return !png.empty();
    }
    return ReadTarget("image/png", png) && !png.empty();
}

// The marked format is tried first because it alone carries the cut flag. If neither format can be
// read, false is returned before files or *cut is written.
bool DuiGetClipboardFiles(std::vector<std::wstring>& files, bool* cut)
{
    bool marked = false;
    if (Offscreen()) {
        files = OffscreenStore().files;
        marked = OffscreenStore().cut;
    } else {
        std::string bytes;
        if (!ReadTarget(kCopiedFilesTarget, bytes) || !DuiParseCopiedFiles(bytes, files, marked)) {
            marked = false;
            if (!ReadTarget("text/uri-list", bytes))
                return false;
            files = DuiParseUriList(bytes);
        }
    }
    if (cut)
        *cut = marked;
    return !files.empty();
}

void DuiEmptyClipboard()
{
    if (Offscreen()) {
        OffscreenStore() = ClipboardContent();
        TellViewers();
        return;
    }
    // Owning it first lets the clear give up the selection whoever held it.
    WatchOwnerChange();
    gtk_clipboard_set_text(SystemClipboard(), "", 0);
    gtk_clipboard_clear(SystemClipboard());
}

} // namespace DuiLib

// Registering the same window twice has no further effect, and an invalid handle is ignored.
HWND SetClipboardViewer(HWND hWndNewViewer)
{
    if (IsWindow(hWndNewViewer)) {
        DuiLib::Viewers().insert(hWndNewViewer);
        DuiLib::WatchOwnerChange();
    }
    return nullptr;
}

// The second handle is unused, as a set has no links to mend. TRUE means the window was
// registered.
BOOL ChangeClipboardChain(HWND hWndRemove, HWND)
{
    return DuiLib::Viewers().erase(hWndRemove) ? TRUE : FALSE;
}
