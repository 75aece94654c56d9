// The transfer window's message box: the program's message box with this
// window's class, layout and texts, and an OK button only.
#pragma once

#include "platform/dui/WinUser.h"

#include <string>

class CMessageBoxEx
{
public:
    // 1 for OK (or Return on it), 2 for the close button or Escape.
    static unsigned Show(const std::wstring& caption, const std::wstring& message, HWND parent);
};
