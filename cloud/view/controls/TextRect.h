// The text area of a control: its rectangle less its text padding.
#pragma once

#include "platform/dui/WinUser.h"

inline RECT TextAreaOf(RECT rc, const RECT& pad)
{
    rc.left += pad.left;
    rc.top += pad.top;
    rc.right -= pad.right;
    rc.bottom -= pad.bottom;
    return rc;
}
