// Text controls and buttons: label, text with links, button, option,
// check box, progress.
#pragma once

#include "platform/dui/UIControl.h"

namespace DuiLib {

// Declares the text-bearing controls as one inheritance tree, in which each level adds state and
// replaces selected virtual calls. The label holds the text style, colours, font, padding and
// effect settings; the linked text, the button and the progress bar derive from it directly, the
// option from the button, and the check box from the option. Sizing, events, attributes and
// painting arrive through virtual methods inherited from CControlUI, so a call through a base
// pointer reaches the most derived version. Fields are protected and shared down the tree, which
// means that a changed default or meaning in the label affects all the other controls here.
class CLabelUI : public CControlUI
{
public:
    CLabelUI();
    LPCTSTR GetClass() const override;
    // The result is an untyped pointer, so the caller must cast it to exactly the type it asked
    // for by name; the compiler cannot catch a mismatch.
    LPVOID GetInterface(LPCTSTR pstrName) override;

    void SetTextStyle(UINT uStyle);
    UINT GetTextStyle() const { return m_uTextStyle; }
    void SetTextColor(DWORD dwTextColor);
    DWORD GetTextColor() const { return m_dwTextColor; }
    void SetDisabledTextColor(DWORD dwTextColor);
    DWORD GetDisabledTextColor() const { return m_dwDisabledTextColor; }
    void SetFont(int index);
    int GetFont() const { return m_iFont; }
    // Returns a copy. To change one side, read the padding, edit the copy and pass it back through
    // SetTextPadding.
    RECT GetTextPadding() const { return m_rcTextPadding; }
    void SetTextPadding(RECT rc);
    bool IsShowHtml() const { return m_bShowHtml; }
    void SetShowHtml(bool bShowHtml = true);
    bool GetAutoCalcWidth() const { return m_bAutoCalcWidth; }
    void SetAutoCalcWidth(bool bAutoCalcWidth);

    SIZE EstimateSize(SIZE szAvailable) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void SetText(LPCTSTR pstrText) override;
    void PaintText(HDC hDC) override;

    // Text effects: a gradient fill from the text colour (with its
    // transparency) to the second one, an optional shadow and outline.
    // A second colour of 0xFFFFFFFF means "the same as the first".
    void SetEnabledEffect(bool b);
    bool GetEnabledEffect() const { return m_EnableEffect; }
    CDuiString GetTextValue() const { return m_TextValue; }
    // From here to the rendering hint, the inline effect setters only store their value and do not
    // request a repaint themselves, so set them before the control is next drawn or invalidate it
    // afterwards.
    void SetGradientLength(int n) { m_GradientLength = n; }
    int GetGradientLength() const { return m_GradientLength; }
    void SetGradientAngle(int n) { m_GradientAngle = n; }
    int GetGradientAngle() const { return m_GradientAngle; }
    void SetTextColor1(DWORD c) { m_dwTextColor1 = c; }
    DWORD GetTextColor1() const { return m_dwTextColor1; }
    void SetTransText(int n) { m_TransText = n; }
    int GetTransText() const { return m_TransText; }
    void SetTransText1(int n) { m_TransText1 = n; }
    int GetTransText1() const { return m_TransText1; }
    void SetTextShadowColorA(DWORD c) { m_dwTextShadowColorA = c; }
    DWORD GetTextShadowColorA() const { return m_dwTextShadowColorA; }
    void SetTextShadowColorB(DWORD c) { m_dwTextShadowColorB = c; }
    DWORD GetTextShadowColorB() const { return m_dwTextShadowColorB; }
    void SetTransShadow(int n) { m_TransShadow = n; }
    int GetTransShadow() const { return m_TransShadow; }
    void SetTransShadow1(int n) { m_TransShadow1 = n; }
    int GetTransShadow1() const { return m_TransShadow1; }
    void SetEnabledShadow(bool b) { m_EnabledShadow = b; }
    bool GetEnabledShadow() const { return m_EnabledShadow; }
    void SetEnabledStroke(bool b) { m_EnabledStroke = b; }
    bool GetEnabledStroke() const { return m_EnabledStroke; }
    void SetStrokeColor(DWORD c) { m_dwStrokeColor = c; }
    DWORD GetStrokeColor() const { return m_dwStrokeColor; }
    void SetTransStroke(int n) { m_TransStroke = n; }
    int GetTransStroke() const { return m_TransStroke; }
    void SetShadowOffset(float x, float y)
    {
        m_ShadowOffsetX = x;
        m_ShadowOffsetY = y;
    }
    float GetShadowOffsetX() const { return m_ShadowOffsetX; }
    float GetShadowOffsetY() const { return m_ShadowOffsetY; }
    void SetTextRenderingHintAntiAlias(int n) { m_TextRenderingHintAntiAlias = n; }
    int GetTextRenderingHintAntiAlias() const { return m_TextRenderingHintAntiAlias; }

protected:
    // Not virtual: subclasses that replace PaintText can call it with their own rectangle, but
    // cannot change it through a label pointer.
    void PaintEffectText(HDC hDC, const RECT& rc);

    // Effects, shadow and stroke each have their own switch and all start off, so the colours and
    // transparencies below can hold usable defaults without being requested.
    bool m_EnableEffect = false;
    CDuiString m_TextValue;
    int m_GradientLength = 0;
    int m_GradientAngle = 0;
    // This default is the "same as the first" marker, so the fill starts as a single colour. It
    // also means that opaque white cannot be given as a distinct second colour; 0xFFFFFFFE is the
    // nearest value that is not the marker.
    DWORD m_dwTextColor1 = 0xFFFFFFFF;
    int m_TransText = 255;
    int m_TransText1 = 255;
    DWORD m_dwTextShadowColorA = 0xFF000000;
    // Same marker as for the text: with the first shadow colour at 0xFF000000, the default shadow
    // is black at both ends, and the two equal transparencies of 96 keep it even.
    DWORD m_dwTextShadowColorB = 0xFFFFFFFF;
    int m_TransShadow = 96;
    int m_TransShadow1 = 96;
    bool m_EnabledShadow = false;
    bool m_EnabledStroke = false;
    DWORD m_dwStrokeColor = 0;
    int m_TransStroke = 255;
    float m_ShadowOffsetX = 1;
    float m_ShadowOffsetY = 1;
    int m_TextRenderingHintAntiAlias = 0;

    DWORD m_dwTextColor = 0;
    DWORD m_dwDisabledTextColor = 0;
    // -1 lies below any index, which keeps "no font chosen" distinct from font 0.
    int m_iFont = -1;
    // DrawText honours DT_VCENTER only together with DT_SINGLELINE, so a style that drops the
    // single-line flag for wrapping also loses vertical centring. No horizontal flag is set, which
    // means left-aligned, as DT_LEFT is 0.
    UINT m_uTextStyle = DT_VCENTER | DT_SINGLELINE;
    // A RECT used as four separate insets, not as a position; all zero means no padding.
    RECT m_rcTextPadding{0, 0, 0, 0};
    bool m_bShowHtml = false;
    bool m_bAutoCalcWidth = false;
};

class CTextUI : public CLabelUI
{
public:
    CTextUI();
    LPCTSTR GetClass() const override;
    UINT GetControlFlags() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    CDuiString* GetLinkContent(int iIndex);
    void DoEvent(TEventUI& event) override;
    SIZE EstimateSize(SIZE szAvailable) override;
    void PaintText(HDC hDC) override;

protected:
    // Held by value, so the links belong to this control and any pointer into the set dies with
    // it.
    CLinkSet m_links;
};

class CButtonUI : public CLabelUI
{
public:
    CButtonUI();
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    // Options and check boxes do not override this, so a change to the button's flags reaches them
    // as well.
    UINT GetControlFlags() const override;

    bool Activate() override;
    // Default arguments are taken from the static type of the call, not from the object, so every
    // override must repeat the same default or calls through a base pointer will behave
    // differently.
    void SetEnabled(bool bEnable = true) override;
    void DoEvent(TEventUI& event) override;

    // The image getters expose the member string's own buffer. Copy the text if it must outlive
    // the next change of that image or the control itself.
    LPCTSTR GetNormalImage() { return m_sNormalImage; }
    void SetNormalImage(LPCTSTR pStrImage);
    LPCTSTR GetHotImage() { return m_sHotImage; }
    void SetHotImage(LPCTSTR pStrImage);
    LPCTSTR GetPushedImage() { return m_sPushedImage; }
    void SetPushedImage(LPCTSTR pStrImage);
    LPCTSTR GetFocusedImage() { return m_sFocusedImage; }
    void SetFocusedImage(LPCTSTR pStrImage);
    LPCTSTR GetDisabledImage() { return m_sDisabledImage; }
    void SetDisabledImage(LPCTSTR pStrImage);
    // m_sForeImage is not declared in the button or the label but inherited from CControlUI, so
    // this reads the base control's foreground image rather than a separate one.
    LPCTSTR GetForeImage() { return m_sForeImage; }
    void SetForeImage(LPCTSTR pStrImage);
    LPCTSTR GetHotForeImage() { return m_sHotForeImage; }
    void SetHotForeImage(LPCTSTR pStrImage);

    void SetHotBkColor(DWORD dwColor);
    DWORD GetHotBkColor() const { return m_dwHotBkColor; }
    void SetHotTextColor(DWORD dwColor);
    DWORD GetHotTextColor() const { return m_dwHotTextColor; }
    void SetPushedTextColor(DWORD dwColor);
    DWORD GetPushedTextColor() const { return m_dwPushedTextColor; }
    void SetFocusedTextColor(DWORD dwColor);
    DWORD GetFocusedTextColor() const { return m_dwFocusedTextColor; }
    // Painted over the background while the button is disabled ("disabledbkcolor").
    void SetDisabledBkColor(DWORD dwColor);
    DWORD GetDisabledBkColor() const { return m_dwDisabledBkColor; }
    // There is no matching public setter: the state changes only from within the button and its
    // subclasses.
    UINT GetButtonState() const { return m_uButtonState; }

    SIZE EstimateSize(SIZE szAvailable) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintText(HDC hDC) override;
    void PaintStatusImage(HDC hDC) override;

protected:
    UINT m_uButtonState = 0;
    DWORD m_dwHotBkColor = 0;
    DWORD m_dwHotTextColor = 0;
    DWORD m_dwPushedTextColor = 0;
    DWORD m_dwFocusedTextColor = 0;
    DWORD m_dwDisabledBkColor = 0;
    CDuiString m_sNormalImage;
    CDuiString m_sHotImage;
    CDuiString m_sHotForeImage;
    CDuiString m_sPushedImage;
    CDuiString m_sPushedForeImage;
    CDuiString m_sFocusedImage;
    CDuiString m_sDisabledImage;
};

// A button with a lasting selected state, optionally exclusive within a named group. For example,
// if A and B share a group and A is selected, selecting B clears A, and "selectchanged" goes out
// for B but not for A. Listeners that track A must therefore react to B's notification.
class COptionUI : public CButtonUI
{
public:
    // The override compiles only because the base destructor is virtual, so deleting an option
    // through a CControlUI pointer still runs this cleanup.
    ~COptionUI() override;
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true) override;
    bool Activate() override;
    void SetEnabled(bool bEnable = true) override;

    LPCTSTR GetSelectedImage() { return m_sSelectedImage; }
    void SetSelectedImage(LPCTSTR pStrImage);
    LPCTSTR GetSelectedHotImage() { return m_sSelectedHotImage; }
    void SetSelectedHotImage(LPCTSTR pStrImage);
    void SetSelectedTextColor(DWORD dwTextColor);
    DWORD GetSelectedTextColor() const { return m_dwSelectedTextColor; }
    void SetSelectedBkColor(DWORD dwBkColor);
    // Counterpart of SetSelectedBkColor, despite the slightly different name.
    DWORD GetSelectBkColor() const { return m_dwSelectedBkColor; }

    LPCTSTR GetGroup() const { return m_sGroupName; }
    void SetGroup(LPCTSTR pStrGroupName = nullptr);
    bool IsSelected() const { return m_bSelected; }
    // Selecting an option of a group clears the others; "selectchanged" goes
    // out for the option that became selected (and for any change outside groups).
    virtual void Selected(bool bSelected, bool bTriggerEvent = true);

    SIZE EstimateSize(SIZE szAvailable) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintStatusImage(HDC hDC) override;
    void PaintText(HDC hDC) override;

protected:
    bool m_bSelected = false;
    CDuiString m_sGroupName;
    DWORD m_dwSelectedBkColor = 0;
    DWORD m_dwSelectedTextColor = 0;
    CDuiString m_sSelectedImage;
    CDuiString m_sSelectedHotImage;
};

// Adds no fields, only its own painting and check-named access, so its state is the inherited
// option state. Grouping is inherited too: check boxes given the same group exclude one another.
class CCheckBoxUI : public COptionUI
{
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    // Takes the same two arguments as Selected but is not virtual, so behaviour meant to vary in a
    // subclass belongs in an override of Selected.
    void SetCheck(bool bCheck, bool bTriggerEvent = true);
    bool GetCheck() const;
    void PaintStatusImage(HDC hDC) override;
    void PaintText(HDC hDC) override;
};

// Derives from the label rather than the button, so it has text but none of the button's state
// images or pressed state.
class CProgressUI : public CLabelUI
{
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    bool IsHorizontal() const { return m_bHorizontal; }
    void SetHorizontal(bool bHorizontal = true);
    int GetMinValue() const { return m_nMin; }
    // The two bounds are set separately, so order matters when the range moves. Going from 0..100
    // to 200..300, setting the maximum first passes through 0..300, while setting the minimum
    // first would ask for 200..100. When moving down, set the minimum first.
    void SetMinValue(int nMin);
    int GetMaxValue() const { return m_nMax; }
    void SetMaxValue(int nMax);
    int GetValue() const { return m_nValue; }
    void SetValue(int nValue);
    LPCTSTR GetForeImage() const { return m_sForeImage; }
    void SetForeImage(LPCTSTR pStrImage);
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintStatusImage(HDC hDC) override;

protected:
    bool m_bHorizontal = true;
    // With the default bounds of 0 and 100, a value reads directly as a percentage; after either
    // bound changes, it has to be taken relative to the minimum, so 250 in 200..300 is halfway.
    int m_nMax = 100;
    int m_nMin = 0;
    int m_nValue = 0;
    DWORD m_dwForeColor = 0;
};

} // namespace DuiLib
