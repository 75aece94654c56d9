// A small window built from tests/fixtures/toolkit/TestWindow.xml that
// records what reaches it, for the offscreen and the GTK tests.
#pragma once

#include "platform/dui/UIlib.h"
#include "WaitUntil.h"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <functional>
#include <string>
#include <vector>

namespace toolkit_test {

using namespace DuiLib;

// Runs the toolkit loop until pred holds; false when it never does within seconds.
inline bool PumpUntilTrue(const std::function<bool()>& pred, int seconds = 10)
{
    return test_wait::WaitUntil(
        pred, std::chrono::seconds(seconds), [] { DuiPumpPending(); }, std::chrono::milliseconds(10));
}

inline std::wstring FixturePath(const char* name)
{
    // Without MAIL_FIXTURES the path is relative, so the tests must then run from the directory
    // that holds tests/fixtures.
    const char* dir = std::getenv("MAIL_FIXTURES");
    std::string p = std::string(dir ? dir : "tests/fixtures") + "/toolkit/" + name;
    return DuiFromUtf8(p);
}

// Notifications and messages go into one log in the order they arrive, and the optional hooks let
// a test act on them in place. Whoever creates the window deletes it after closing it, unless
// deleteOnFinal is set.
class CTestWnd : public WindowImplBase
{
public:
    explicit CTestWnd(std::wstring skin = FixturePath("TestWindow.xml"), std::wstring cls = L"DuiTestWnd")
        : m_skin(std::move(skin)), m_cls(std::move(cls))
    {
    }

    // "type:sender" for every notification, "msg:N" for WM_USER+N, "timer:N" for window timers.
    std::vector<std::wstring> log;
    // Runs after the entry is logged and before the base class handles the notification.
    std::function<void(TNotifyUI&)> onNotify;
    std::function<LRESULT(UINT, WPARAM, LPARAM)> onUser;
    bool finalMessage = false;
    // Set this only when nobody else deletes the window: a fixture that deletes it after Close()
    // would free it twice.
    bool deleteOnFinal = false;

    void Notify(TNotifyUI& msg) override
    {
        // A notification without a sender is logged with nothing after the colon.
        log.push_back(msg.sType + L":" + (msg.pSender ? std::wstring(msg.pSender->GetName()) : L""));
        if (onNotify)
            onNotify(msg);
        WindowImplBase::Notify(msg);
    }

    CControlUI* Find(LPCTSTR name) { return m_PaintManager.FindControl(name); }
    // The cast is unchecked, so T must be the control's real type; an unknown name gives null.
    template <class T> T* Get(LPCTSTR name) { return static_cast<T*>(Find(name)); }
    CPaintManagerUI& PM() { return m_PaintManager; }
    // Centre of a control in client coordinates.
    POINT Center(LPCTSTR name)
    {
        // The name must exist in the layout, as the result of Find is used unchecked.
        RECT r = Find(name)->GetPos();
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    std::vector<std::wstring> TakeLog()
    {
        auto l = std::move(log);
        // A moved-from vector has no guaranteed content, so it is emptied explicitly for the next
        // entries.
        log.clear();
        return l;
    }

protected:
    CDuiString GetSkinFolder() override { return CDuiString(); }
    // Either a path, as by default, or the layout XML text itself.
    CDuiString GetSkinFile() override { return CDuiString(m_skin); }
    LPCTSTR GetWindowClassName() const override { return m_cls.c_str(); }
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override
    {
        // WM_USER+5 is logged as "msg:5"; the hook's return value becomes the message's result.
        if (uMsg >= WM_USER && uMsg < WM_USER + 0x1000) {
            log.push_back(L"msg:" + std::to_wstring(uMsg - WM_USER));
            bHandled = TRUE;
            return onUser ? onUser(uMsg, wParam, lParam) : 0;
        }
        if (uMsg == WM_TIMER && wParam < 0x1000) {
            log.push_back(L"timer:" + std::to_wstring(wParam));
            bHandled = TRUE;
            return 0;
        }
        bHandled = FALSE;
        return 0;
    }
    void OnFinalMessage(HWND h) override
    {
        WindowImplBase::OnFinalMessage(h);
        finalMessage = true;
        // Must stay last, since no member may be touched afterwards.
        if (deleteOnFinal)
            delete this;
    }

private:
    std::wstring m_skin;
    std::wstring m_cls;
};

// Fills the list with rows whose texts come from data.
inline void FillList(CListUI* list, int rows)
{
    static const wchar_t* subjects[] = {L"季度报告 Q3",   L"Lunch on Friday?", L"Re: 合同草案",
                                        L"Invoice #4711", L"日本語のテスト",   L"Build green again"};
    static const wchar_t* senders[] = {L"张伟", L"Anna Berg", L"李娜", L"billing", L"佐藤", L"ci-bot"};
    for (int i = 0; i < rows; ++i) {
        auto* row = new CListTextElementUI;
        list->Add(row);
        row->SetText(0, subjects[i % 6]);
        row->SetText(1, senders[i % 6]);
        // The size is 3 + (i * 7) % 90, from 3 to 92: row 13 gives 91 % 90 = 1, so "4 KB".
        row->SetText(2, (std::to_wstring(3 + i * 7 % 90) + L" KB").c_str());
    }
}

} // namespace toolkit_test
