// The frame with a count of the engine's account-done reports as they reach it.
#pragma once

#include "client/ui/frame/MainFrameWnd.h"

class CountingFrame : public CMainFrameWnd
{
public:
    LRESULT HandleMessage(UINT m, WPARAM w, LPARAM l) override
    {
        if (m == WM_USER + 1305 && w == kTaskAccountDone)
            ++accountsDone;
        return CMainFrameWnd::HandleMessage(m, w, l);
    }
    int accountsDone = 0;
};
