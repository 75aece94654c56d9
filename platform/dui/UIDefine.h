// Toolkit-wide constants, the notification and event records.
#pragma once

#include "platform/dui/WinUser.h"

#include <string>

namespace DuiLib {

// Holds the shared vocabulary of the toolkit: string names for notifications and control
// interfaces, numbers for events, and bit flags for searching, button state and text layout.
// Notifications travel as TNotifyUI records, identified by text, while events travel as TEventUI
// records, identified by an EVENTTYPE_UI number. TListInfoUI gathers the look of a list so that
// its rows can draw from one record. The records point to controls without needing their
// definition, so a forward declaration is enough here.
class CControlUI;

// These names are matched by content: TNotifyUI::sType is a std::wstring, so comparing it with a
// macro compares the characters. Two of the macros compared with each other would compare
// addresses instead.
#define DUI_MSGTYPE_MENU (_T("menu"))
#define DUI_MSGTYPE_LINK (_T("link"))
#define DUI_MSGTYPE_TIMER (_T("timer"))
#define DUI_MSGTYPE_CLICK (_T("click"))
#define DUI_MSGTYPE_RETURN (_T("return"))
#define DUI_MSGTYPE_SCROLL (_T("scroll"))
#define DUI_MSGTYPE_DROPDOWN (_T("dropdown"))
#define DUI_MSGTYPE_SETFOCUS (_T("setfocus"))
#define DUI_MSGTYPE_KILLFOCUS (_T("killfocus"))
#define DUI_MSGTYPE_ITEMCLICK (_T("itemclick"))
#define DUI_MSGTYPE_TABSELECT (_T("tabselect"))
#define DUI_MSGTYPE_ITEMSELECT (_T("itemselect"))
#define DUI_MSGTYPE_ITEMEXPAND (_T("itemexpand"))
#define DUI_MSGTYPE_WINDOWINIT (_T("windowinit"))
#define DUI_MSGTYPE_BUTTONDOWN (_T("buttondown"))
#define DUI_MSGTYPE_MOUSEENTER (_T("mouseenter"))
#define DUI_MSGTYPE_MOUSELEAVE (_T("mouseleave"))
#define DUI_MSGTYPE_TEXTCHANGED (_T("textchanged"))
#define DUI_MSGTYPE_HEADERCLICK (_T("headerclick"))
#define DUI_MSGTYPE_ITEMDBCLICK (_T("itemdbclick"))
#define DUI_MSGTYPE_SHOWACTIVEX (_T("showactivex"))
#define DUI_MSGTYPE_ITEMCOLLAPSE (_T("itemcollapse"))
#define DUI_MSGTYPE_ITEMACTIVATE (_T("itemactivate"))
#define DUI_MSGTYPE_VALUECHANGED (_T("valuechanged"))
#define DUI_MSGTYPE_SELECTCHANGED (_T("selectchanged"))
#define DUI_MSGTYPE_SEPARATORMOVED (_T("separatormoved"))

// Events that the paint manager hands to controls (TEventUI::Type).
enum EVENTTYPE_UI
{
    // Names with a double underscore are range marks, not events. Numbering starts at 1, so the
    // zero Type of a fresh TEventUI equals no entry.
    UIEVENT__FIRST = 1,
    UIEVENT__KEYBEGIN,
    UIEVENT_KEYDOWN,
    UIEVENT_KEYUP,
    UIEVENT_CHAR,
    UIEVENT_SYSKEY,
    UIEVENT__KEYEND,
    // Mouse events lie strictly between this mark (8) and UIEVENT__MOUSEEND (19), as key events do
    // between 2 and 7. A new event has to go inside its own pair of marks for range tests to catch
    // it.
    UIEVENT__MOUSEBEGIN,
    UIEVENT_MOUSEMOVE,
    UIEVENT_MOUSELEAVE,
    UIEVENT_MOUSEENTER,
    UIEVENT_MOUSEHOVER,
    UIEVENT_BUTTONDOWN,
    UIEVENT_BUTTONUP,
    UIEVENT_RBUTTONDOWN,
    UIEVENT_DBLCLICK,
    UIEVENT_CONTEXTMENU,
    UIEVENT_SCROLLWHEEL,
    UIEVENT__MOUSEEND,
    UIEVENT_KILLFOCUS,
    UIEVENT_SETFOCUS,
    UIEVENT_WINDOWSIZE,
    UIEVENT_SETCURSOR,
    UIEVENT_TIMER,
    UIEVENT_NOTIFY,
    UIEVENT_COMMAND,
    UIEVENT__LAST,
};

// FindControl flags.
#define UIFIND_ALL 0x00000000
// These bits combine with |. UIFIND_ALL is zero, meaning no filter, so it cannot be tested for
// with &.
#define UIFIND_VISIBLE 0x00000001
#define UIFIND_ENABLED 0x00000002
#define UIFIND_HITTEST 0x00000004
#define UIFIND_UPDATETEST 0x00000008
#define UIFIND_TOP_FIRST 0x00000010
#define UIFIND_ME_FIRST 0x80000000

// Control flags (GetControlFlags).
#define UIFLAG_TABSTOP 0x00000001
#define UIFLAG_SETCURSOR 0x00000002
#define UIFLAG_WANTRETURN 0x00000004

// Button-state bits.
#define UISTATE_FOCUSED 0x00000001
// Each state has its own bit, so several hold at once: focused and pushed together give 0x11.
#define UISTATE_SELECTED 0x00000002
#define UISTATE_DISABLED 0x00000004
#define UISTATE_HOT 0x00000008
#define UISTATE_PUSHED 0x00000010
#define UISTATE_READONLY 0x00000020
#define UISTATE_CAPTURED 0x00000040

// DrawText-style flags of the render engine.
#define DT_TOP 0x00000000
// DT_TOP and DT_LEFT are both zero, so they are recognised by the absence of the centre, right and
// bottom bits.
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
#define DT_NOCLIP 0x00000100
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_EDITCONTROL 0x00002000
#define DT_PATH_ELLIPSIS 0x00004000
#define DT_END_ELLIPSIS 0x00008000
#define DT_WORD_ELLIPSIS 0x00040000

// Scroll-bar commands carried in TEventUI::wParam of wheel events.
#define SB_LINEUP 0
#define SB_LINEDOWN 1
#define SB_PAGEUP 2
#define SB_PAGEDOWN 3

// The strings belong to the record, but pSender is a plain pointer that does not keep the control
// alive.
struct TNotifyUI
{
    std::wstring sType;
    std::wstring sVirtualWnd;
    CControlUI* pSender = nullptr;
    DWORD dwTimestamp = 0;
    POINT ptMouse{0, 0};
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

struct TEventUI
{
    int Type = 0;
    CControlUI* pSender = nullptr;
    DWORD dwTimestamp = 0;
    POINT ptMouse{0, 0};
    TCHAR chKey = 0;
    WORD wKeyState = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// Per-list drawing settings shared by a list and its rows.
struct TListInfoUI
{
    // Must not exceed 64, the size of rcColumn; valid column indexes end at 63.
    int nColumns = 0;
    RECT rcColumn[64]{};
    // No font chosen: the layout builder registers fonts only under ids of zero or more, so -1
    // names none of them.
    int nFont = -1;
    // A single line, centred vertically; with neither DT_CENTER nor DT_RIGHT set it is
    // left-aligned.
    UINT uTextStyle = DT_VCENTER | DT_SINGLELINE;
    RECT rcTextPadding{0, 0, 0, 0};
    DWORD dwTextColor = 0xFF333333;
    DWORD dwBkColor = 0;
    std::wstring sBkImage;
    bool bAlternateBk = false;
    DWORD dwSelectedTextColor = 0xFF1F1F1F;
    DWORD dwSelectedBkColor = 0xFFDCEBFC;
    std::wstring sSelectedImage;
    DWORD dwHotTextColor = 0xFF1F1F1F;
    DWORD dwHotBkColor = 0xFFF0F5FB;
    std::wstring sHotImage;
    DWORD dwDisabledTextColor = 0xFFA0A0A0;
    DWORD dwDisabledBkColor = 0;
    std::wstring sDisabledImage;
    DWORD dwLineColor = 0;
    bool bShowRowLine = false;
    bool bShowColumnLine = false;
    bool bShowHtml = false;
    bool bMultiExpandable = false;
};

// Interface names of GetInterface.
#define DUI_CTR_CONTROL (_T("Control"))
// The layout builder does not use this name to attach children; it asks GetInterface for
// "IContainer".
#define DUI_CTR_CONTAINER (_T("Container"))
#define DUI_CTR_LABEL (_T("Label"))
#define DUI_CTR_TEXT (_T("Text"))
#define DUI_CTR_BUTTON (_T("Button"))
#define DUI_CTR_OPTION (_T("Option"))
#define DUI_CTR_CHECKBOX (_T("CheckBox"))
#define DUI_CTR_PROGRESS (_T("Progress"))
#define DUI_CTR_EDIT (_T("Edit"))
#define DUI_CTR_SCROLLBAR (_T("ScrollBar"))
#define DUI_CTR_VERTICALLAYOUT (_T("VerticalLayout"))
#define DUI_CTR_HORIZONTALLAYOUT (_T("HorizontalLayout"))
#define DUI_CTR_TILELAYOUT (_T("TileLayout"))
#define DUI_CTR_TABLAYOUT (_T("TabLayout"))
#define DUI_CTR_LIST (_T("List"))
#define DUI_CTR_LISTOWNER (_T("IListOwner"))
#define DUI_CTR_LISTITEM (_T("ListItem"))
#define DUI_CTR_LISTHEADER (_T("ListHeader"))
#define DUI_CTR_LISTHEADERITEM (_T("ListHeaderItem"))
#define DUI_CTR_LISTBODY (_T("ListBody"))
#define DUI_CTR_LISTLABELELEMENT (_T("ListLabelElement"))
#define DUI_CTR_LISTTEXTELEMENT (_T("ListTextElement"))
#define DUI_CTR_LISTCONTAINERELEMENT (_T("ListContainerElement"))

} // namespace DuiLib
