// The panel's modal message box: types 0 (OK), 1 (OK, Cancel), 2 (Cover,
// Copy, Cancel) and 3 (OK, No, Cancel) on the suite's one message box.
#pragma once

#include "platform/dui/WinUser.h"

// The box's type at construction, then the button's choice: for type 2,
// 0 Cover, 1 cancelled, 2 Copy.
extern int g_nMessageBoxChoice;

// 1 for OK, Cover, Copy (or Enter on OK); 2 for Cancel, the close button,
// Escape (or Enter on Cancel). Texts longer than 1023 (caption 259)
// characters are cut.
int ShowMessageBox(const wchar_t* caption, HWND parent, const wchar_t* text, int type);
