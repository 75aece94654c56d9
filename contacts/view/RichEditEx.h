// A read-only-capable rich edit that makes the control it sits in exactly as
// high as its lines of text, and passes its paint manager's notifications on
// to that control's listeners.
#pragma once

#include "platform/dui/UIlib.h"

namespace ZennortContactDll {

class CRichEditExUI : public DuiLib::CRichEditUI, public DuiLib::IDialogBuilderCallback, public DuiLib::INotifyUI
{
public:
    CRichEditExUI(DuiLib::CPaintManagerUI* manager, DuiLib::CControlUI* target);
    ~CRichEditExUI() override;

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetText(LPCTSTR pstrText) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;
    bool OnTxViewChange(BOOL bUpdate) override;
    DuiLib::CControlUI* CreateControl(LPCTSTR) override { return nullptr; }
    void Notify(DuiLib::TNotifyUI& msg) override;

    // -1, or 65535 and more: no limit.
    void SetMaxLines(int n);
    int MaxLines() const { return m_nMaxLines; }
    // Sizes the target now from the lines as laid out.
    void FitTarget();

private:
    DuiLib::CControlUI* Target();

    DuiLib::CPaintManagerUI* m_pHostManager = nullptr;
    DuiLib::CControlUI* m_pTarget = nullptr;
    HWND m_hPaintWnd = nullptr;
    int m_nLines = 1;
    int m_nMaxLines = -1;
    RECT m_rcLastHost{0, 0, 0, 0};
};

} // namespace ZennortContactDll
