// Cursors beyond the system ones: a picture file as a cursor, and the one
// in force.
#pragma once

#include "platform/dui/WinUser.h"

#define IDC_NO 32648

HCURSOR GetCursor();
// A cursor from a picture file (PNG here); its hot spot is the top-left pixel.
// Null when the file cannot be read.
HCURSOR LoadCursorFromFileW(LPCWSTR path);
