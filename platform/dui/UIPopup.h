// Pop-ups beside a control that never take the focus: the owner's window
// stays active and keeps the keyboard (the owner passes keys on), while
// clicks inside act on the pop-up's own controls. The combo's drop-down and
// suggestion lists under an edit are such pop-ups.
#pragma once

#include "platform/dui/UIManager.h"
#include "platform/dui/UIBase.h"

namespace DuiLib {

class CControlUI;

class CPopupWnd : public CWindowWnd, public INotifyUI, public IMessageFilterUI
{
public:
    CPopupWnd() = default;
    ~CPopupWnd() override;

    // Creates the pop-up, hidden, owned by the owner control's window, with
    // pRoot as its content (from then on owned by the pop-up's paint
    // manager). The pop-up uses the owner window's fonts, pictures and
    // default attributes.
    bool Init(CControlUI* pOwner, CControlUI* pRoot);
    // Shows the pop-up on rcScreen without activating it.
    void ShowAt(const RECT& rcScreen);
    // Shows it under rcAnchor (client coordinates of the owner's window),
    // or above it when there is no room below in the work area.
    void ShowNear(const RECT& rcAnchor, SIZE size);
    void Hide();
    bool IsShown() const;
    // The screen rectangle that ShowNear uses.
    static RECT PlaceNear(HWND hOwnerPaint, const RECT& rcAnchor, SIZE size);

    CControlUI* GetOwner() const { return m_pOwner; }
    CPaintManagerUI& GetPaintManager() { return m_pm; }
    CControlUI* GetRoot() const { return m_pm.GetRoot(); }

    // Notifications of the pop-up's controls; the default does nothing.
    void Notify(TNotifyUI& msg) override;
    // Messages of the owner's window: the pop-up goes when that window loses
    // the focus to another window, moves, resizes or closes.
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

protected:
    // What "goes" means for this pop-up; the default hides it.
    virtual void OnOwnerDeactivated();
    // Keys reaching the owner's window while the pop-up is shown, before
    // that window's own handling (Escape closing a dialog); true eats the key.
    virtual bool OnOwnerKey(UINT uMsg, WPARAM wParam);
    LPCTSTR GetWindowClassName() const override { return L"DuiPopupWnd"; }
    UINT GetClassStyle() const override { return CS_DROPSHADOW; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND hWnd) override;

    CPaintManagerUI m_pm;
    CControlUI* m_pOwner = nullptr;

private:
    void DetachFromOwner();

    struct KeyFilter : IMessageFilterUI
    {
        CPopupWnd* popup = nullptr;
        LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
    } m_keyFilter;

    CPaintManagerUI* m_pOwnerManager = nullptr;
    CControlUI* m_pPendingRoot = nullptr;
};

} // namespace DuiLib
