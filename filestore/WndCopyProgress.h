// The small window a copy worker's run shows: where from and where to, a bar
// of the bytes copied, the time left and Cancel, which stops the run before
// its next item. The worker only posts wakes to it; the window reads the
// packet's counters on the user-interface thread.
#pragma once

#include "filestore/TmRecords.h"
#include "filestore/WndCopyProgressMessages.h"

#include "platform/dui/UIlib.h"

#include <memory>
#include <string>


// "0:07", "12:30", "1:02:03"; "--:--" while nothing is known.
std::wstring RemainingTimeText(uint64_t done, uint64_t total, DWORD elapsedMs);

class CWndCopyProgress : public DuiLib::WindowImplBase
{
public:
    static constexpr UINT kCloseTimer = 1;
    static constexpr DWORD kCloseDelay = 1000;

    // from and to are the texts shown after "From:" and "To:".
    CWndCopyProgress(std::shared_ptr<CopyFileInfo> packet, std::wstring from, std::wstring to);
    ~CWndCopyProgress() override;

    LPCTSTR GetWindowClassName() const override { return L"CWndCopyProgress"; }
    DuiLib::CDuiString GetSkinFolder() override { return L""; }
    DuiLib::CDuiString GetSkinFile() override { return L"Tamsick/CopyProgress.xml"; }
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
    void OnFinalMessage(HWND hWnd) override;

    DuiLib::CControlUI* Find(const wchar_t* name) { return m_PaintManager.FindControl(name); }
    // The newest progress window still open, or null.
    static CWndCopyProgress* Latest();

private:
    void Update();
    void RequestCancel();

    std::shared_ptr<CopyFileInfo> m_packet;
    std::wstring m_from;
    std::wstring m_to;
    DWORD m_started = 0;
    bool m_finished = false;
};
