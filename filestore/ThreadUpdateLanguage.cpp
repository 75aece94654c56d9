/*
 * Runs a reload callback on the user-interface thread when a worker thread is woken. Wake sets an
 * event, DoTask answers it with a SendMessage to the relay window, and that window calls the
 * callback on the thread that created it.
 */
#include "filestore/ThreadUpdateLanguage.h"

#include "platform/win/Kernel.h"
#include "platform/win/Sync.h"

LRESULT CLanguageRelayWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == kReload) {
        if (m_reload)
            m_reload();
        return 0;
    }
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

CThreadUpdateLanguage::CThreadUpdateLanguage(std::function<void()> reload) : m_relay(std::move(reload))
{
    // Created before the thread starts, so the worker has a window to send to.
    m_relay.Create(nullptr, L"TamsickLanguageRelay", WS_POPUP, 0, 0, 0, 0, 0);
    m_hWakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    BeginThread();
}

CThreadUpdateLanguage::~CThreadUpdateLanguage()
{
    SetEvent(m_hStopEvent);
    SetEvent(m_hWakeEvent);
    WaitThreadEnd(INFINITE);
    CloseHandle(m_hWakeEvent);
    // Destroyed after the thread's end, when no send can still be under way.
    if (::IsWindow(m_relay.GetHWND()))
        ::DestroyWindow(m_relay.GetHWND());
}

void CThreadUpdateLanguage::Wake()
{
    SetEvent(m_hWakeEvent);
}

int CThreadUpdateLanguage::DoTask()
{
    for (;;) {
        const DWORD r = WaitForSingleObject(m_hWakeEvent, INFINITE);
        if (WaitForStop(0) == 0 || r != WAIT_OBJECT_0)
            break;
        ::SendMessage(m_relay.GetHWND(), CLanguageRelayWnd::kReload, 0, 0);
    }
    return 0;
}
