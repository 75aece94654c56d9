// The library's prompts on the suite's one message box.
#pragma once

#include "platform/dui/WinUser.h"

namespace ZennortContactDll {

// Modes: 0 OK; 1 OK and Cancel; 3 Yes, No and Cancel. Results: 1 OK or
// Yes, 2 Cancel, Esc or the close button (the suite's box reports both
// alike), 7 No.
int ShowMessageBox(const wchar_t* caption, HWND owner, const wchar_t* text, int mode);

} // namespace ZennortContactDll
