// The combo: a drop-down list of list elements (label or container rows).
// The selected row is shown in the combo; a click or F4 opens the rows in a
// pop-up under it that never takes the focus, so the keyboard stays with the
// combo: Up and Down select, Enter and Escape close. A change of selection
// sends "itemselect" (wParam the new index, lParam the old one); opening
// sends "dropdown".
#pragma once

#include "platform/dui/UIList.h"

namespace DuiLib {

class CComboWnd;

class CComboUI : public CContainerUI, public IListOwnerUI
{
    friend class CComboWnd;

public:
    CComboUI();
    ~CComboUI() override;

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override;

    // The selected row's text.
    CDuiString GetText() const override;
    void SetEnabled(bool bEnable = true) override;

    int GetCurSel() const override { return m_iCurSel; }
    // -1 clears the selection.
    bool SelectItem(int iIndex, bool bTakeFocus = false) override;
    TListInfoUI* GetListInfo() override { return &m_ListInfo; }

    bool SetItemIndex(CControlUI* pControl, int iIndex) override;
    bool Add(CControlUI* pControl) override;
    bool AddAt(CControlUI* pControl, int iIndex) override;
    bool Remove(CControlUI* pControl, bool bDoNotDestroy = false) override;
    bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
    void RemoveAll() override;

    // Opens the drop-down (or closes it when open).
    bool Activate() override;
    bool IsDropped() const { return m_pWindow != nullptr; }
    void CloseDropDown();
    // The drop-down's window while it is open.
    HWND GetDropDownWindow() const;

    // Width (0: the combo's) and greatest height of the drop-down.
    SIZE GetDropBoxSize() const { return m_szDropBox; }
    void SetDropBoxSize(SIZE szDropBox) { m_szDropBox = szDropBox; }
    // Attributes given to the drop-down's layout ("dropbox").
    void SetDropBoxAttributeList(LPCTSTR pstrList) { m_sDropBoxAttributes = pstrList; }

    RECT GetTextPadding() const { return m_rcTextPadding; }
    void SetTextPadding(RECT rc);
    void SetItemFont(int index) { m_ListInfo.nFont = index; }
    void SetItemTextStyle(UINT uStyle) { m_ListInfo.uTextStyle = uStyle; }
    UINT GetItemTextStyle() const { return m_ListInfo.uTextStyle; }

    LPCTSTR GetNormalImage() const { return m_sNormalImage; }
    void SetNormalImage(LPCTSTR pStrImage);
    LPCTSTR GetHotImage() const { return m_sHotImage; }
    void SetHotImage(LPCTSTR pStrImage);
    LPCTSTR GetPushedImage() const { return m_sPushedImage; }
    void SetPushedImage(LPCTSTR pStrImage);
    LPCTSTR GetFocusedImage() const { return m_sFocusedImage; }
    void SetFocusedImage(LPCTSTR pStrImage);
    LPCTSTR GetDisabledImage() const { return m_sDisabledImage; }
    void SetDisabledImage(LPCTSTR pStrImage);

    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void Move(SIZE szOffset, bool bNeedInvalidate = true) override;
    CControlUI* FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) override;
    void DoEvent(TEventUI& event) override;
    SIZE EstimateSize(SIZE szAvailable) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;
    void PaintStatusImage(HDC hDC) override;
    void PaintText(HDC hDC) override;

protected:
    void Reindex(int from);
    // Moves the selection by step among the selectable rows; true when it moved.
    bool Step(int step);

    CComboWnd* m_pWindow = nullptr;
    int m_iCurSel = -1;
    SIZE m_szDropBox{0, 150};
    CDuiString m_sDropBoxAttributes;
    RECT m_rcTextPadding{6, 0, 24, 0};
    UINT m_uButtonState = 0;
    TListInfoUI m_ListInfo;
    CDuiString m_sNormalImage;
    CDuiString m_sHotImage;
    CDuiString m_sPushedImage;
    CDuiString m_sFocusedImage;
    CDuiString m_sDisabledImage;
};

} // namespace DuiLib
