// The base of every control: position and size rules, state, painting of
// background, border, status image and text, events and attributes.
#pragma once

#include "platform/dui/UIRender.h"

#include <initializer_list>
#include <utility>

namespace DuiLib {

// While alive, the floating control being placed is placed by its parent's
// layout (CContainerUI::SetFloatPos), not by the program.
struct DuiFloatLayout
{
    DuiFloatLayout() { ++Depth(); }
    ~DuiFloatLayout() { --Depth(); }
    DuiFloatLayout(const DuiFloatLayout&) = delete;
    DuiFloatLayout& operator=(const DuiFloatLayout&) = delete;
    static int& Depth()
    {
        static int depth = 0; // user-interface thread only
        return depth;
    }
};
inline bool DuiLayingOutFloat()
{
    return DuiFloatLayout::Depth() > 0;
}

class CControlUI
{
public:
    CControlUI();
    virtual ~CControlUI();
    CControlUI(const CControlUI&) = delete;
    CControlUI& operator=(const CControlUI&) = delete;

    virtual CDuiString GetName() const;
    virtual void SetName(LPCTSTR pstrName);
    // Whether the manager's name table holds the control (FindControl by
    // name). One left out keeps its name and is still found by a search of
    // its tree (FindSubControlByName); a list of many rows that nothing looks
    // up through the manager leaves them out.
    void SetNameListed(bool listed);
    bool IsNameListed() const { return m_bNameListed; }
    virtual LPCTSTR GetClass() const;
    virtual LPVOID GetInterface(LPCTSTR pstrName);
    virtual UINT GetControlFlags() const;

    virtual bool Activate();
    virtual CPaintManagerUI* GetManager() const;
    virtual void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true);
    virtual CControlUI* GetParent() const;

    virtual CDuiString GetText() const;
    virtual void SetText(LPCTSTR pstrText);

    DWORD GetBkColor() const { return m_dwBackColor; }
    void SetBkColor(DWORD dwBackColor);
    DWORD GetBkColor2() const { return m_dwBackColor2; }
    void SetBkColor2(DWORD dwBackColor);
    DWORD GetBkColor3() const { return m_dwBackColor3; }
    void SetBkColor3(DWORD dwBackColor);
    LPCTSTR GetBkImage() { return m_sBkImage; }
    void SetBkImage(LPCTSTR pStrImage);
    DWORD GetFocusBorderColor() const { return m_dwFocusBorderColor; }
    void SetFocusBorderColor(DWORD dwBorderColor);
    bool IsColorHSL() const { return false; }
    void SetColorHSL(bool) {}
    SIZE GetBorderRound() const { return m_cxyBorderRound; }
    void SetBorderRound(SIZE cxyRound);
    bool DrawImage(HDC hDC, LPCTSTR pStrImage, LPCTSTR pStrModify = nullptr);
    // Draws the description; one that fails is cleared so it is not tried again.
    bool DrawImage(HDC hDC, TDrawInfo& drawInfo);

    int GetBorderSize() const { return m_nBorderSize; }
    void SetBorderSize(int nSize);
    void SetBorderSize(RECT rc);
    DWORD GetBorderColor() const { return m_dwBorderColor; }
    void SetBorderColor(DWORD dwBorderColor);
    int GetBorderStyle() const { return m_nBorderStyle; }
    void SetBorderStyle(int nStyle);

    virtual const RECT& GetPos() const;
    virtual void SetPos(RECT rc, bool bNeedInvalidate = true);
    virtual void Move(SIZE szOffset, bool bNeedInvalidate = true);
    virtual int GetWidth() const;
    virtual int GetHeight() const;
    virtual int GetX() const;
    virtual int GetY() const;
    virtual RECT GetPadding() const;
    virtual void SetPadding(RECT rcPadding);
    virtual SIZE GetFixedXY() const;
    virtual void SetFixedXY(SIZE szXY);
    virtual int GetFixedWidth() const;
    virtual void SetFixedWidth(int cx);
    virtual int GetFixedHeight() const;
    virtual void SetFixedHeight(int cy);
    virtual int GetMinWidth() const;
    virtual void SetMinWidth(int cx);
    virtual int GetMaxWidth() const;
    virtual void SetMaxWidth(int cx);
    virtual int GetMinHeight() const;
    virtual void SetMinHeight(int cy);
    virtual int GetMaxHeight() const;
    virtual void SetMaxHeight(int cy);
    virtual void SetRelativePos(SIZE, SIZE, SIZE, SIZE) {}

    virtual CDuiString GetToolTip() const;
    virtual void SetToolTip(LPCTSTR pstrText);
    virtual void SetToolTipWidth(int nWidth) { m_nTooltipWidth = nWidth; }
    virtual int GetToolTipWidth() { return m_nTooltipWidth; }

    virtual TCHAR GetShortcut() const { return m_chShortcut; }
    virtual void SetShortcut(TCHAR ch) { m_chShortcut = ch; }

    virtual bool IsContextMenuUsed() const { return m_bMenuUsed; }
    virtual void SetContextMenuUsed(bool bMenuUsed) { m_bMenuUsed = bMenuUsed; }

    virtual const CDuiString& GetUserData() { return m_sUserData; }
    virtual void SetUserData(LPCTSTR pstrText) { m_sUserData = pstrText; }
    virtual UINT_PTR GetTag() const { return m_pTag; }
    virtual void SetTag(UINT_PTR pTag) { m_pTag = pTag; }

    virtual bool IsVisible() const;
    virtual void SetVisible(bool bVisible = true);
    virtual void SetInternVisible(bool bVisible = true);
    virtual bool IsEnabled() const;
    virtual void SetEnabled(bool bEnable = true);
    virtual bool IsMouseEnabled() const;
    virtual void SetMouseEnabled(bool bEnable = true);
    virtual bool IsKeyboardEnabled() const;
    virtual void SetKeyboardEnabled(bool bEnable = true);
    virtual bool IsFocused() const;
    virtual void SetFocus();
    virtual bool IsFloat() const;
    virtual void SetFloat(bool bFloat = true);

    virtual CControlUI* FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags);

    void Invalidate();
    bool IsUpdateNeeded() const { return m_bUpdateNeeded; }
    void NeedUpdate();
    void NeedParentUpdate();
    DWORD GetAdjustColor(DWORD dwColor) { return dwColor; }

    virtual void Init();
    virtual void DoInit();

    virtual void Event(TEventUI& event);
    virtual void DoEvent(TEventUI& event);

    virtual void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue);
    CControlUI* ApplyAttributeList(LPCTSTR pstrList);

    virtual SIZE EstimateSize(SIZE szAvailable);

    virtual void DoPaint(HDC hDC, const RECT& rcPaint);
    virtual void PaintBkColor(HDC hDC);
    virtual void PaintBkImage(HDC hDC);
    virtual void PaintStatusImage(HDC hDC);
    virtual void PaintText(HDC hDC);
    virtual void PaintBorder(HDC hDC);

    virtual void DoPostPaint(HDC hDC, const RECT& rcPaint);

    void SetVirtualWnd(LPCTSTR pstrValue) { m_sVirtualWnd = pstrValue; }
    CDuiString GetVirtualWnd() const;

    CEventSource OnInit;
    CEventSource OnDestroy;
    CEventSource OnSize;
    CEventSource OnEvent;
    CEventSource OnNotify;

protected:
    // True once the control hangs in its manager's tree (not during building).
    bool IsInManagerTree() const;
    // Draws a state image; one that fails to draw is cleared so it is not tried on every paint.
    bool DrawImageOrClear(HDC hDC, CDuiString& image);
    // Draws the first picture whose state holds and that can be drawn, in
    // the order given, else the normal one; false when nothing was drawn.
    bool DrawStateImage(HDC hDC, std::initializer_list<std::pair<bool, CDuiString*>> states,
                        CDuiString& normal);

    CPaintManagerUI* m_pManager = nullptr;
    CControlUI* m_pParent = nullptr;
    CDuiString m_sVirtualWnd;
    CDuiString m_sName;
    bool m_bUpdateNeeded = true;
    bool m_bMenuUsed = false;
    RECT m_rcItem{0, 0, 0, 0};
    RECT m_rcPadding{0, 0, 0, 0};
    SIZE m_cXY{0, 0};
    SIZE m_cxyFixed{0, 0};
    SIZE m_cxyMin{0, 0};
    SIZE m_cxyMax{9999, 9999};
    bool m_bVisible = true;
    bool m_bInternVisible = true;
    bool m_bEnabled = true;
    bool m_bMouseEnabled = true;
    bool m_bKeyboardEnabled = true;
    bool m_bFocused = false;
    bool m_bFloat = false;
    bool m_bSetPos = false;
    RECT m_rcFloatPos{0, 0, 0, 0};

    CDuiString m_sText;
    CDuiString m_sToolTip;
    TCHAR m_chShortcut = 0;
    CDuiString m_sUserData;
    UINT_PTR m_pTag = 0;
    int m_nTooltipWidth = 300;

    DWORD m_dwBackColor = 0;
    DWORD m_dwBackColor2 = 0;
    DWORD m_dwBackColor3 = 0;
    CDuiString m_sBkImage;
    CDuiString m_sForeImage;
    DWORD m_dwBorderColor = 0;
    DWORD m_dwFocusBorderColor = 0;
    int m_nBorderSize = 0;
    int m_nBorderStyle = 0;
    SIZE m_cxyBorderRound{0, 0};
    RECT m_rcPaint{0, 0, 0, 0};
    RECT m_rcBorderSize{0, 0, 0, 0};

private:
    friend class CPaintManagerUI;
    // In how many managers' name tables this control stands (a combo's rows
    // stand in their window's and their drop-down's): most rows' cells stand
    // in none, and joining or leaving needs no search for them.
    int m_nNameTables = 0;
    bool m_bNameListed = true;
};

} // namespace DuiLib
