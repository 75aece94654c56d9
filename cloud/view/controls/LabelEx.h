// A label whose plain text wraps onto as many lines as it needs, the block
// centred vertically; with the label's text effects on it paints those.
#pragma once

#include "platform/dui/UIlib.h"

class CLabelEx : public DuiLib::CLabelUI
{
public:
    LPCTSTR GetClass() const override { return _T("LabelEx"); }
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void PaintText(HDC hDC) override;

    // The text's rectangle and drawing style for a text w x h pixels in rc;
    // false when nothing is drawn.
    static bool PlanWrappedText(RECT& rc, int w, int h, bool enabled, UINT& style);
};

// Takes a control out of a container without destroying it; the caller adds
// it to another container next.
void DetachControlFromContainer(DuiLib::CContainerUI* container, DuiLib::CControlUI* control);
