// The texts client_app shows, by text-table id (10308 caption, 10319 and
// 10320 the update prompt, 10376 to 10378 the dialog messages, 10091 and
// 10093 to 10096 the tray menu). The text table lives above this library:
// the program installs it as the source at start; until then, and for an
// entry the table leaves empty, the English text answers.
#pragma once

#include "platform/win/WinTypes.h"

#include <atomic>
#include <string>

using UITextSource = std::wstring (*)(unsigned id);

// Null goes back to the English texts.
void SetUITextSource(UITextSource source);
std::wstring DialogText(unsigned id);

// The box client_app asks its questions with (caption, owner, text, type as
// the program's box takes it; the answer IDOK, IDCANCEL or IDNO). The main
// window installs the program's box; until then the toolkit's MessageBoxW.
using DialogBoxFunction = int (*)(const std::wstring& caption, HWND owner, const std::wstring& text,
                                  int type);
inline std::atomic<DialogBoxFunction> g_pfnDialogBox{nullptr};
inline void SetDialogBox(DialogBoxFunction box)
{
    g_pfnDialogBox = box;
}
