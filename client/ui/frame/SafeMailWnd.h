// The security-center sign-in window.
#pragma once

#include <atomic>

class CSafeMailWnd
{
public:
    // 1 while a sign-in runs: the window swallows mouse and key input. Set on
    // the user-interface thread, cleared by the sign-in worker, read by the
    // update check.
    std::atomic<int> m_bLoggingIn{0};
};

// The open sign-in window; null while there is none.
extern std::atomic<CSafeMailWnd*> g_pSafeMailWnd;
