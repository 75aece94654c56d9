// The footer buttons of the cloud-disk view and the file box ("ButtonEx"):
// a plain toolkit button under its own class name.
#pragma once

#include "platform/dui/UIlib.h"

class CButtonUIEx : public DuiLib::CButtonUI
{
public:
    LPCTSTR GetClass() const override { return _T("ButtonExUI"); }
};
