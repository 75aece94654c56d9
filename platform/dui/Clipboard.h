// The system clipboard: text, HTML, PNG pictures and file lists
// ("text/uri-list", with the desktop file managers' copy-or-cut mark
// "x-special/gnome-copied-files"), read and written on the user-interface thread. On the
// offscreen backend it is a store inside the process. Windows registered
// with SetClipboardViewer get WM_DRAWCLIPBOARD whenever the content changes
// (GTK's owner-change signal), from this program or another.
#pragma once

#include "platform/dui/WinUser.h"

#include <string>
#include <vector>

namespace DuiLib {

struct ClipboardContent
{
    std::wstring text;
    std::wstring html;               // offered as "text/html"
    std::string png;                 // PNG file bytes, offered as "image/png"
    std::vector<std::wstring> files; // absolute paths, offered as "text/uri-list"
    bool cut = false;                // files marked "cut" rather than "copy"
};

// Replaces the clipboard with every non-empty part of content.
bool DuiSetClipboard(const ClipboardContent& content);
// An empty text too is put, as an empty text entry.
bool DuiSetClipboardText(const std::wstring& text);
bool DuiGetClipboardText(std::wstring& text);
bool DuiGetClipboardHtml(std::wstring& html);
bool DuiGetClipboardPng(std::string& png);
// *cut (when given) is the list's mark: a cut to be moved by its paste; copy
// when the owner offers no mark.
bool DuiGetClipboardFiles(std::vector<std::wstring>& files, bool* cut = nullptr);
// Leaves the clipboard without content, whoever owned it.
void DuiEmptyClipboard();

// Paths of a "text/uri-list" (file:// entries only, percent-decoded) and back.
std::vector<std::wstring> DuiParseUriList(const std::string& uriList);
std::string DuiMakeUriList(const std::vector<std::wstring>& files);
// "x-special/gnome-copied-files": "copy" or "cut", then one URI a line.
std::string DuiMakeCopiedFiles(const std::vector<std::wstring>& files, bool cut);
// False when text is no such list (its first line neither "copy" nor "cut").
bool DuiParseCopiedFiles(const std::string& text, std::vector<std::wstring>& files, bool& cut);

} // namespace DuiLib

// The viewer chain becomes a set: every registered window is told; the
// returned "next" window is always null, so forwarding is a no-op.
HWND SetClipboardViewer(HWND hWndNewViewer);
BOOL ChangeClipboardChain(HWND hWndRemove, HWND hWndNewNext);
