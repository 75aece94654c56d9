// Answers a message box from inside its modal loop: act runs on the
// user-interface thread once the box titled title has shown.
#pragma once

#include "client/ui/frame/msgbox/MessageBoxWnd.h"
#include "platform/dui/Offscreen.h"

#include <functional>
#include <memory>
#include <string>

namespace frame_test {

class BoxDriver
{
public:
    using Act = std::function<void(HWND box, DuiLib::CPaintManagerUI& pm)>;

    BoxDriver(const std::wstring& title, Act act) : m_acted(std::make_shared<bool>(false))
    {
        auto acted = m_acted;
        const std::wstring wanted = title.substr(0, 259);
        m_hWnd = DuiCreateWindow(
            [act, wanted, acted](HWND self, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
                if (msg != WM_USER)
                    return DefWindowProc(self, msg, w, l);
                CMessageBoxWnd* top = CMessageBoxWnd::Innermost();
                HWND box = top ? top->GetHWND() : nullptr;
                DuiLib::CPaintManagerUI* pm = box && box == FindWindow(L"CMessageBoxWnd", wanted.c_str())
                                                  ? &top->GetPaintManager()
                                                  : nullptr;
                // The first paint shows the box ("windowinit").
                if (pm)
                    UpdateWindow(box);
                auto* ok = pm ? dynamic_cast<DuiLib::COptionUI*>(pm->FindControl(L"btnOk")) : nullptr;
                auto* wait = pm ? dynamic_cast<DuiLib::COptionUI*>(pm->FindControl(L"btnWait")) : nullptr;
                if (!pm || !((ok && ok->IsSelected()) || (wait && wait->IsSelected()))) {
                    PostMessage(self, WM_USER, 0, 0);
                    return 0;
                }
                *acted = true;
                act(box, *pm);
                return 0;
            },
            L"BoxDriver", L"", WS_POPUP, 0, nullptr, 0, 0, 1, 1, nullptr);
        PostMessage(m_hWnd, WM_USER, 0, 0);
    }
    ~BoxDriver() { DestroyWindow(m_hWnd); }
    bool Acted() const { return *m_acted; }

    static void Click(HWND box, DuiLib::CPaintManagerUI& pm, const wchar_t* name)
    {
        DuiLib::CControlUI* c = pm.FindControl(name);
        if (!c)
            return;
        RECT rc = c->GetPos();
        DuiLib::Offscreen::Click(box, (rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2, true);
    }
    // A driver that clicks name and records the box's text.
    static Act ClickAndRead(const wchar_t* name, std::wstring* text)
    {
        return [name, text](HWND box, DuiLib::CPaintManagerUI& pm) {
            if (text)
                *text = pm.FindControl(L"msg_text")->GetText().GetData();
            Click(box, pm, name);
        };
    }

private:
    HWND m_hWnd = nullptr;
    std::shared_ptr<bool> m_acted;
};

} // namespace frame_test
