// The system clipboard: text, HTML, PNG pictures and file lists
// ("text/uri-list"), read and written on the user-interface thread. On the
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
};

// Replaces the clipboard with every non-empty part of content.
bool DuiSetClipboard(const ClipboardContent& content);
// An empty text too is put, as an empty text entry.
bool DuiSetClipboardText(const std::wstring& text);
bool DuiGetClipboardText(std::wstring& text);
bool DuiGetClipboardHtml(std::wstring& html);
bool DuiGetClipboardPng(std::string& png);
bool DuiGetClipboardFiles(std::vector<std::wstring>& files);

// Paths of a "text/uri-list" (file:// entries only, percent-decoded) and back.
std::vector<std::wstring> DuiParseUriList(const std::string& uriList);
std::string DuiMakeUriList(const std::vector<std::wstring>& files);

} // namespace DuiLib

// The viewer chain becomes a set: every registered window is told; the
// returned "next" window is always null, so forwarding is a no-op.
HWND SetClipboardViewer(HWND hWndNewViewer);
BOOL ChangeClipboardChain(HWND hWndRemove, HWND hWndNewNext);
