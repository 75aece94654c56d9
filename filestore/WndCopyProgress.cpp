/*
 * Shows how far a copy has come and lets the user stop it. The figures live in a packet shared
 * with the copying side; a UM_COPY_PROGRESS message only prompts Update to read them again.
 * Cancelling sets a flag in the packet and leaves the window open until the packet reports the
 * end. Update then closes it at once after a stop, or after a short delay otherwise, and the
 * window deletes itself with its last message.
 */
#include "filestore/WndCopyProgress.h"

#include "filestore/TamsickTexts.h"

#include <cwchar>

using namespace DuiLib;

namespace {

CWndCopyProgress* g_latest = nullptr;

} // namespace

std::wstring RemainingTimeText(uint64_t done, uint64_t total, DWORD elapsedMs)
{
    // Without any progress or elapsed time there is no rate to reckon with, so dashes are shown; a
    // copy that is done shows 0:00 even if no time has passed.
    if (done == 0 || total <= done || elapsedMs == 0)
        return done != 0 && total <= done ? L"0:00" : L"--:--";
    // Assumes the average speed so far: 25 of 100 bytes in 10000 ms leaves 10000 * 75 / 25 = 30000
    // ms, shown as 0:30. Using doubles keeps the product from overflowing with large byte counts.
    const double left =
        static_cast<double>(elapsedMs) * static_cast<double>(total - done) / static_cast<double>(done);
    const unsigned long long s = static_cast<unsigned long long>(left / 1000.0 + 0.5);
    wchar_t text[64];
    // Hours appear only when needed: 3725 seconds give 1:02:05.
    if (s >= 3600)
        swprintf(text, 64, L"%llu:%02llu:%02llu", s / 3600, s / 60 % 60, s % 60);
    else
        swprintf(text, 64, L"%llu:%02llu", s / 60, s % 60);
    return text;
}

CWndCopyProgress::CWndCopyProgress(std::shared_ptr<CopyFileInfo> packet, std::wstring from, std::wstring to)
    : m_packet(std::move(packet)), m_from(std::move(from)), m_to(std::move(to))
{
    g_latest = this;
}

CWndCopyProgress::~CWndCopyProgress()
{
    if (g_latest == this)
        g_latest = nullptr;
}

CWndCopyProgress* CWndCopyProgress::Latest()
{
    return g_latest;
}

void CWndCopyProgress::InitWindow()
{
    m_started = DuiNow();
    auto set = [this](const wchar_t* name, const std::wstring& text) {
        if (CControlUI* c = Find(name))
            c->SetText(text.c_str());
    };
    set(L"title", TmText(3501));
    set(L"copy_text", TmText(3503));
    set(L"copy_from", TmText(3504) + L" " + m_from);
    set(L"copy_to", TmText(3505) + L" " + m_to);
    set(L"btn_cancel", TmText(3507));
    if (CControlUI* close = Find(L"closebtn"))
        close->SetToolTip(TmText(3502).c_str());
    if (auto* title = dynamic_cast<CLabelUI*>(Find(L"title")); title && skinColour)
        title->SetTextColor(skinColour);
    // Shows what was done before the window existed, and catches a copy that has already ended.
    Update();
}

void CWndCopyProgress::Update()
{
    const CopyProgress& p = m_packet->progress;
    const uint64_t total = p.totalBytes.load(), done = p.doneBytes.load();
    const int items = p.totalItems.load(), doneItems = p.doneItems.load();
    if (auto* bar = dynamic_cast<CProgressUI*>(Find(L"copy_progress"))) {
        // Empty files and renames count by items, so the bar still moves.
        const double share = total   ? static_cast<double>(done) / static_cast<double>(total)
                             : items ? static_cast<double>(doneItems) / items
                                     : 0.0;
        bar->SetValue(static_cast<int>(share * bar->GetMaxValue() + 0.5));
    }
    if (CControlUI* remain = Find(L"copy_remain"))
        remain->SetText((TmText(3506) + L" " + RemainingTimeText(done, total, DuiNow() - m_started)).c_str());
    // m_finished lets the closing steps run once; later messages only refresh the bar and the
    // time.
    if (!p.finished.load() || m_finished)
        return;
    m_finished = true;
    // A stopped copy closes with IDCANCEL and without the completion text, even if all items had
    // been done by then.
    if (p.stopRequested.load()) {
        Close(IDCANCEL);
        return;
    }
    // Seen for a moment, then gone by itself.
    if (auto* bar = dynamic_cast<CProgressUI*>(Find(L"copy_progress")))
        bar->SetValue(bar->GetMaxValue());
    if (CControlUI* text = Find(L"copy_text"))
        text->SetText(TmText(3508).c_str());
    if (CControlUI* button = Find(L"btn_cancel"))
        button->SetText(TmText(3502).c_str());
    ::SetTimer(m_hWnd, kCloseTimer, kCloseDelay, nullptr);
}

// Serves the button, the cross and Escape. After the end it only closes the window with IDOK,
// ahead of the timer.
void CWndCopyProgress::RequestCancel()
{
    if (m_finished) {
        Close(IDOK);
        return;
    }
    // The worker stops before its next item; the window goes when it ends.
    m_packet->progress.stopRequested = true;
    // The request can't be taken back, and the greyed button shows that it was received.
    if (CControlUI* button = Find(L"btn_cancel"))
        button->SetEnabled(false);
}

void CWndCopyProgress::Notify(TNotifyUI& msg)
{
    if (msg.sType == DUI_MSGTYPE_CLICK) {
        const std::wstring name = msg.pSender->GetName().GetData();
        if (name == L"btn_cancel" || name == L"closebtn") {
            RequestCancel();
            return;
        }
    }
    WindowImplBase::Notify(msg);
}

LRESULT CWndCopyProgress::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == UM_COPY_PROGRESS) {
        Update();
        return 0;
    }
    if (uMsg == WM_TIMER && wParam == kCloseTimer) {
        ::KillTimer(m_hWnd, kCloseTimer);
        // The timer is removed first, so it can't fire again while the window is closing.
        Close(IDOK);
        return 0;
    }
    return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

LRESULT CWndCopyProgress::ResponseDefaultKeyEvent(WPARAM wParam)
{
    // Escape must not close the window directly, because the copy would go on unseen.
    if (wParam == VK_ESCAPE) {
        RequestCancel();
        return TRUE;
    }
    return FALSE;
}

void CWndCopyProgress::OnFinalMessage(HWND hWnd)
{
    WindowImplBase::OnFinalMessage(hWnd);
    // The window owns itself, so it has to be created with new, and nobody else may delete it or
    // use it after this message.
    delete this;
}
