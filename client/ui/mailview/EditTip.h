// A one-line edit that shows a placeholder while it is empty and unfocused;
// the placeholder is drawn only and never becomes the text.
#pragma once

#include "platform/dui/UIlib.h"

class CEditTip : public DuiLib::CEditUI
{
public:
    LPCTSTR GetClass() const override { return _T("EditTip"); }
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintText(HDC hDC) override;
};
