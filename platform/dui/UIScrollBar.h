// A thin flat scroll bar owned by a container.
#pragma once

#include "platform/dui/UIControl.h"

namespace DuiLib {

class CContainerUI;

// The bar keeps a plain pointer to its container and declares no destructor, so it does not delete
// the container.
class CScrollBarUI : public CControlUI
{
public:
    CScrollBarUI();

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    CContainerUI* GetOwner() const { return m_pOwner; }
    // Only stores the pointer; this call does not add the bar to the container.
    void SetOwner(CContainerUI* pOwner) { m_pOwner = pOwner; }
    void SetVisible(bool bVisible = true) override;
    void SetEnabled(bool bEnable = true) override;
    // Does nothing, so a call to focus the bar leaves the focus where it is.
    void SetFocus() override {}

    bool IsHorizontal() const { return m_bHorizontal; }
    void SetHorizontal(bool bHorizontal = true);
    int GetScrollRange() const { return m_nRange; }
    void SetScrollRange(int nRange);
    int GetScrollPos() const { return m_nScrollPos; }
    void SetScrollPos(int nPos);
    int GetLineSize() const { return m_nLineSize; }
    // Only stores the value; nothing is laid out or repainted here.
    void SetLineSize(int nSize) { m_nLineSize = nSize; }
    RECT GetThumbRect() const;

    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;

protected:
    bool m_bHorizontal = false;
    // Start values. In a rich edit the position then follows the text core's offset, which
    // SyncScrollBar passes on.
    int m_nRange = 100;
    int m_nScrollPos = 0;
    int m_nLineSize = 8;
    CContainerUI* m_pOwner = nullptr;
    POINT m_ptLastMouse{0, 0};
    int m_nLastScrollPos = 0;
    bool m_bDragging = false;
    bool m_bHot = false;
    DWORD m_dwThumbColor = 0x55000000;
    DWORD m_dwThumbHotColor = 0x88000000;
    DWORD m_dwTrackColor = 0;
};

} // namespace DuiLib
