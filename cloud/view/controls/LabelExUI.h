// The label of the transfer window's message box: plain text is centred on
// one line when it fits and wrapped, with an ellipsis for a word too long for
// a line, when it does not; HTML and effect text paint as the gradient label.
#pragma once

#include "cloud/view/controls/LabelEx.h"

class CLabelExUI : public CLabelEx
{
public:
    LPCTSTR GetClass() const override { return _T("LabelExUI"); }
    LPVOID GetInterface(LPCTSTR name) override;
    void PaintText(HDC hDC) override;

    // The drawing style of a plain text textWidth pixels wide in a rectangle
    // width pixels wide.
    static UINT PlanCenterOrWrap(int textWidth, int width);
};
