// The paint manager: one per window; owns the control tree's shared state
// (focus, hot and pushed controls, capture, timers, fonts, images, defaults)
// and turns window messages into control events and notifications.
#pragma once

#include "platform/dui/UIBase.h"

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _PangoFontDescription PangoFontDescription;
typedef cairo_t* HDC;
typedef PangoFontDescription* HFONT;
typedef cairo_surface_t* HBITMAP;

namespace DuiLib {

class CControlUI;
class CPaintManagerUI;
class CToolTipWnd;

struct TFontInfo
{
    HFONT hFont = nullptr;
    CDuiString sFontName;
    int iSize = 12;
    bool bBold = false;
    bool bUnderline = false;
    bool bItalic = false;
    int tmHeight = 0; // line height in pixels
    int tmAveCharWidth = 0;
};

struct TImageInfo
{
    HBITMAP hBitmap = nullptr;
    int nX = 0;
    int nY = 0;
    bool bAlpha = false;
    CDuiString sResType;
    DWORD dwMask = 0;
};

// An image description as layouts write it ("file='a.png' source='...'"),
// kept by controls that draw one state each.
struct TDrawInfo
{
    TDrawInfo() = default;
    TDrawInfo(LPCTSTR lpsz) : sDrawString(lpsz) {}
    void Clear() { sDrawString.Empty(); }
    bool IsEmpty() const { return sDrawString.IsEmpty(); }
    CDuiString sDrawString;
};

class INotifyUI
{
public:
    virtual ~INotifyUI() = default;
    virtual void Notify(TNotifyUI& msg) = 0;
};

class IMessageFilterUI
{
public:
    virtual ~IMessageFilterUI() = default;
    virtual LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) = 0;
};

class ITranslateAccelerator
{
public:
    virtual ~ITranslateAccelerator() = default;
    virtual LRESULT TranslateAccelerator(MSG* pMsg) = 0;
};

typedef CControlUI* (*FINDCONTROLPROC)(CControlUI*, LPVOID);

// Posted to the paint window to deliver queued notifications.
#define WM_DUI_ASYNCNOTIFY (WM_APP + 0x3A1)
#define WM_DUI_DELAYEDCLEANUP (WM_APP + 0x3A2)

class CPaintManagerUI
{
public:
    CPaintManagerUI();
    ~CPaintManagerUI();

    void Init(HWND hWnd, LPCTSTR pstrName = nullptr);
    void NeedUpdate();
    // A layout of the whole tree is due before the next paint.
    bool IsUpdateNeeded() const { return m_bUpdateNeeded; }
    void Invalidate();
    void Invalidate(const RECT& rcItem);

    LPCTSTR GetName() const { return m_sName; }
    HWND GetPaintWindow() const { return m_hWndPaint; }
    HDC GetPaintDC() const { return m_hDcPaint; }
    POINT GetMousePos() const { return m_ptLastMousePos; }
    SIZE GetClientSize() const;
    SIZE GetInitSize() const { return m_szInitWindowSize; }
    void SetInitSize(int cx, int cy);
    RECT& GetSizeBox() { return m_rcSizeBox; }
    void SetSizeBox(const RECT& rc) { m_rcSizeBox = rc; }
    RECT& GetCaptionRect() { return m_rcCaption; }
    void SetCaptionRect(const RECT& rc) { m_rcCaption = rc; }
    SIZE GetRoundCorner() const { return m_szRoundCorner; }
    void SetRoundCorner(int cx, int cy) { m_szRoundCorner = {cx, cy}; }
    SIZE GetMinInfo() const { return m_szMinWindow; }
    void SetMinInfo(int cx, int cy) { m_szMinWindow = {cx, cy}; }
    SIZE GetMaxInfo() const { return m_szMaxWindow; }
    void SetMaxInfo(int cx, int cy) { m_szMaxWindow = {cx, cy}; }
    void SetTransparent(int nOpacity) { m_nOpacity = nOpacity; }
    void SetBackgroundTransparent(bool b) { m_bAlphaBackground = b; }
    bool IsShowUpdateRect() const { return false; }
    void SetShowUpdateRect(bool) {}

    static HINSTANCE GetInstance() { return s_hInstance; }
    static CDuiString GetInstancePath();
    static CDuiString GetCurrentPath();
    static CDuiString GetResourcePath() { return s_sResourcePath; }
    static void SetInstance(HINSTANCE hInst);
    static void SetCurrentPath(LPCTSTR) {}
    static void SetResourcePath(LPCTSTR pStrPath);
    static void SetResourceZip(LPCTSTR, bool = false) {}
    static void ReloadSkin();
    static void MessageLoop();
    static bool TranslateMessage(const LPMSG) { return false; }
    static void Term();

    DWORD GetDefaultDisabledColor() const { return m_dwDefaultDisabledColor; }
    void SetDefaultDisabledColor(DWORD c) { m_dwDefaultDisabledColor = c; }
    DWORD GetDefaultFontColor() const { return m_dwDefaultFontColor; }
    void SetDefaultFontColor(DWORD c) { m_dwDefaultFontColor = c; }
    DWORD GetDefaultLinkFontColor() const { return m_dwDefaultLinkFontColor; }
    void SetDefaultLinkFontColor(DWORD c) { m_dwDefaultLinkFontColor = c; }
    DWORD GetDefaultLinkHoverFontColor() const { return m_dwDefaultLinkHoverFontColor; }
    void SetDefaultLinkHoverFontColor(DWORD c) { m_dwDefaultLinkHoverFontColor = c; }
    DWORD GetDefaultSelectedBkColor() const { return m_dwDefaultSelectedBkColor; }
    void SetDefaultSelectedBkColor(DWORD c) { m_dwDefaultSelectedBkColor = c; }

    // Fonts, pictures, default attribute lists and default colours that this
    // manager lacks come from pm (pop-ups of a window use the window's).
    void UseParentResource(CPaintManagerUI* pm);
    CPaintManagerUI* GetParentResource() const { return m_pParentResourcePM; }

    TFontInfo* GetDefaultFontInfo();
    void SetDefaultFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic);
    DWORD GetCustomFontCount() const { return static_cast<DWORD>(m_aFonts.size()); }
    HFONT AddFont(int id, LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic);
    HFONT GetFont(int id);
    TFontInfo* GetFontInfo(int id);
    bool RemoveFont(int id);
    void RemoveAllFonts();

    // Pictures by name (relative to the resource path, or absolute).
    const TImageInfo* GetImage(LPCTSTR bitmap);
    const TImageInfo* GetImageEx(LPCTSTR bitmap, LPCTSTR type = nullptr, DWORD mask = 0);
    const TImageInfo* AddImage(LPCTSTR bitmap, LPCTSTR type = nullptr, DWORD mask = 0);
    const TImageInfo* AddImage(LPCTSTR bitmap, HBITMAP hBitmap, int iWidth, int iHeight, bool bAlpha);
    bool RemoveImage(LPCTSTR bitmap);
    void RemoveAllImages();
    void ReloadImages();

    void AddDefaultAttributeList(LPCTSTR pStrControlName, LPCTSTR pStrControlAttrList);
    LPCTSTR GetDefaultAttributeList(LPCTSTR pStrControlName) const;
    bool RemoveDefaultAttributeList(LPCTSTR pStrControlName);
    void RemoveAllDefaultAttributeList() { m_DefaultAttrHash.clear(); }

    bool AttachDialog(CControlUI* pControl);
    bool InitControls(CControlUI* pControl, CControlUI* pParent = nullptr);
    void ReapObjects(CControlUI* pControl);
    // ReapObjects for a control taken out of the tree and everything inside it.
    void ReapTree(CControlUI* pControl);

    bool AddOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl);
    std::vector<CControlUI*>* GetOptionGroup(LPCTSTR pStrGroupName);
    void RemoveOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl);
    void RemoveAllOptionGroups() { m_mOptionGroup.clear(); }

    CControlUI* GetFocus() const { return m_pFocus; }
    // The window never takes the focus (WS_EX_NOACTIVATE): neither clicks nor
    // focused controls activate it.
    bool IsNoActivate() const;
    void SetFocus(CControlUI* pControl);
    void SetFocusNeeded(CControlUI* pControl);
    bool SetNextTabControl(bool bForward = true);

    bool SetTimer(CControlUI* pControl, UINT nTimerID, UINT uElapse);
    bool KillTimer(CControlUI* pControl, UINT nTimerID);
    void KillTimer(CControlUI* pControl);
    void RemoveAllTimers();

    void SetCapture();
    void ReleaseCapture();
    bool IsCaptured() const { return m_bMouseCapture; }

    bool AddNotifier(INotifyUI* pControl);
    bool RemoveNotifier(INotifyUI* pControl);
    // replacement takes pControl's place among the notifiers (their order
    // stays); false when pControl is none of them.
    bool ReplaceNotifier(INotifyUI* pControl, INotifyUI* replacement);
    // Synchronous from the user-interface thread; with bAsync it is queued and
    // delivered there later, which is the form to use from a worker thread.
    void SendNotify(TNotifyUI& Msg, bool bAsync = false);
    void SendNotify(CControlUI* pControl, LPCTSTR pstrMessage, WPARAM wParam = 0, LPARAM lParam = 0,
                    bool bAsync = false);

    // bFirst puts the filter before the others (a pop-up that takes keys
    // before its owner window does).
    bool AddPreMessageFilter(IMessageFilterUI* pFilter, bool bFirst = false);
    bool RemovePreMessageFilter(IMessageFilterUI* pFilter);
    bool AddMessageFilter(IMessageFilterUI* pFilter);
    bool RemoveMessageFilter(IMessageFilterUI* pFilter);
    bool AddTranslateAccelerator(ITranslateAccelerator*) { return true; }
    bool RemoveTranslateAccelerator(ITranslateAccelerator*) { return true; }

    int GetPostPaintCount() const { return static_cast<int>(m_aPostPaintControls.size()); }
    bool AddPostPaint(CControlUI* pControl);
    bool RemovePostPaint(CControlUI* pControl);

    void AddDelayedCleanup(CControlUI* pControl);
    // True on the user-interface thread when no control's event, no
    // notification, no window filter and no nested loop is running: no
    // control's code is on the stack, so controls taken out now may be freed
    // at once instead of through the delayed cleanup.
    static bool CanFreeControlsNow();

    CControlUI* GetRoot() const { return m_pRoot; }
    CControlUI* FindControl(POINT pt) const;
    CControlUI* FindControl(LPCTSTR pstrName) const;
    CControlUI* FindSubControlByPoint(CControlUI* pParent, POINT pt) const;
    CControlUI* FindSubControlByName(CControlUI* pParent, LPCTSTR pstrName) const;
    CControlUI* FindSubControlByClass(CControlUI* pParent, LPCTSTR pstrClass, int iIndex = 0);
    std::vector<CControlUI*> FindSubControlsByClass(CControlUI* pParent, LPCTSTR pstrClass);

    // Name registry kept by controls as they join and leave the tree. Among
    // controls of one name FindControl gives the one registered first. A
    // control not name-listed (CControlUI::SetNameListed) stays out.
    void RegisterName(CControlUI* pControl);
    void UnregisterName(CControlUI* pControl);

    bool MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);
    bool PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);

    // Window-level attributes of a layout's root element.
    void SetWindowAttribute(LPCTSTR pstrName, LPCTSTR pstrValue);

    // The tooltip window while a control's tooltip is shown (after the
    // pointer rested on it for the hover time), else null; and its text.
    HWND GetToolTipWindow() const;
    CDuiString GetToolTipText() const;
    // How long the pointer rests on a control before WM_MOUSEHOVER, in ms.
    static constexpr UINT kHoverTime = 400;

    // The last painted client area (for screenshots and tests).
    cairo_surface_t* GetSurface() const { return m_surface; }
    int GetPaintCount() const { return m_nPaintCount; }
    // The managers of every window there is now (user-interface thread).
    static std::vector<CPaintManagerUI*> AllManagers();

private:
    friend std::string DuiRoadQueryListing(); // the user roads' read-only query (RoadQuery.cpp)
    void Paint(const RECT& rcPaint);
    void DeliverAsyncNotify();
    void SetHot(CControlUI* pNew, POINT pt);
    void FireEvent(CControlUI* pControl, int type, POINT pt, WPARAM wParam = 0, LPARAM lParam = 0,
                   TCHAR ch = 0);
    static WORD KeyState();
    static std::set<CPaintManagerUI*>& Managers();
    // Hover and tooltip: the pointer moved (restart the hover time), rested,
    // or did something that ends a shown tooltip.
    void PointerMoved();
    void ShowToolTip(CControlUI* pControl, POINT pt);
    void EndHover();
    // Deletes the controls of the delayed cleanup, and those their deletion adds.
    void DeleteDelayedCleanup();

    CDuiString m_sName;
    HWND m_hWndPaint = nullptr;
    HDC m_hDcPaint = nullptr;
    cairo_surface_t* m_surface = nullptr;
    int m_nPaintCount = 0;
    CControlUI* m_pRoot = nullptr;
    CPaintManagerUI* m_pParentResourcePM = nullptr;
    CControlUI* m_pFocus = nullptr;
    CControlUI* m_pEventHover = nullptr;
    CControlUI* m_pEventClick = nullptr;
    CControlUI* m_pEventKey = nullptr;
    POINT m_ptLastMousePos{-1, -1};
    SIZE m_szMinWindow{0, 0};
    SIZE m_szMaxWindow{0, 0};
    SIZE m_szInitWindowSize{0, 0};
    RECT m_rcSizeBox{0, 0, 0, 0};
    SIZE m_szRoundCorner{0, 0};
    RECT m_rcCaption{0, 0, 0, 0};
    int m_nOpacity = 255;
    bool m_bAlphaBackground = false;
    bool m_bUpdateNeeded = false;
    bool m_bFocusNeeded = false;
    bool m_bFirstLayout = true;
    bool m_bMouseTracking = false;
    std::unique_ptr<CToolTipWnd> m_pToolTip;
    CControlUI* m_pToolTipControl = nullptr; // whose tooltip is shown
    bool m_bMouseCapture = false;

    std::vector<INotifyUI*> m_aNotifiers;
    struct TimerInfo
    {
        CControlUI* pSender;
        UINT nLocalID;
        UINT uWinTimer;
    };
    std::vector<TimerInfo> m_aTimers;
    UINT m_uTimerID = 0x1000;
    std::vector<IMessageFilterUI*> m_aPreMessageFilters;
    std::vector<IMessageFilterUI*> m_aMessageFilters;
    std::vector<CControlUI*> m_aPostPaintControls;
    std::vector<CControlUI*> m_aDelayedCleanup;
    std::mutex m_asyncMutex;
    std::vector<TNotifyUI> m_aAsyncNotify;
    bool m_bAsyncPosted = false;
    // Each name's controls in registration order, and each control's place in
    // them, so joining and leaving cost the same in a tree of any size.
    using NameList = std::list<CControlUI*>;
    struct NamePlace
    {
        const std::wstring* name; // the key of the control's m_mNameHash entry
        NameList::iterator pos;
    };
    std::unordered_map<std::wstring, NameList> m_mNameHash;
    std::unordered_map<const CControlUI*, NamePlace> m_mNamePlace;
    std::map<std::wstring, std::vector<CControlUI*>> m_mOptionGroup;

    DWORD m_dwDefaultDisabledColor = 0xFFA7A6AA;
    DWORD m_dwDefaultFontColor = 0xFF333333;
    DWORD m_dwDefaultLinkFontColor = 0xFF1A73E8;
    DWORD m_dwDefaultLinkHoverFontColor = 0xFF0B57D0;
    DWORD m_dwDefaultSelectedBkColor = 0xFFDCEBFC;
    TFontInfo m_DefaultFontInfo;
    std::map<int, TFontInfo> m_aFonts;
    std::unordered_map<std::wstring, std::unique_ptr<TImageInfo>> m_mImageHash;
    std::map<std::wstring, CDuiString> m_DefaultAttrHash;

    static HINSTANCE s_hInstance;
    static CDuiString s_sResourcePath;
};

} // namespace DuiLib
