/*
 * Runs a combo whose rows live in one container but are shown in another. Activate creates a
 * CComboWnd, which lends the rows to a layout of its own; GiveBack returns them, whichever way the
 * drop-down closes. The two sides share m_pWindow, the pushed bit and the rows themselves, so the
 * methods that add, move or remove rows close the drop-down first. SelectItem is the centre for
 * keys, wheel and row clicks: it keeps m_iCurSel and the rows' own selected state in step and
 * sends the notification. Painting shows the selected row in the combo itself.
 */
#include "platform/dui/UICombo.h"
#include "platform/dui/UIPopup.h"
#include "platform/dui/UIScrollBar.h"

#include <algorithm>
#include <cwchar>

namespace DuiLib {

namespace {
// Gives null for a null control and for one that is not a list element, so callers need a single
// test.
IListItemUI* AsListItem(CControlUI* c)
{
    return c ? static_cast<IListItemUI*>(c->GetInterface(DUI_CTR_LISTITEM)) : nullptr;
}
} // namespace

// The drop-down: the combo's rows, lent to a layout in a pop-up for as long
// as it is open. The combo keeps the focus and passes keys on.
class CComboWnd : public CPopupWnd
{
public:
    bool Open(CComboUI* pOwner)
    {
        m_pCombo = pOwner;
        auto* layout = new CVerticalLayoutUI;
        // The rows stay the combo's property: with auto-destroy on, the RemoveAll in GiveBack
        // would delete them.
        layout->SetAutoDestroy(false);
        layout->SetBkColor(0xFFFFFFFF);
        layout->SetBorderColor(0xFFC6C7D2);
        layout->SetBorderSize(1);
        layout->SetInset({1, 1, 1, 1});
        layout->EnableScrollBar(true, false);
        // Applied after the defaults above, so the combo's own list can override them.
        if (!pOwner->m_sDropBoxAttributes.IsEmpty())
            layout->ApplyAttributeList(pOwner->m_sDropBoxAttributes);
        m_pLayout = layout;
        // Comes before any row is lent, so after a failure the combo still holds its rows and
        // Activate can delete the pop-up.
        if (!Init(pOwner, layout))
            return false;
        // Rows are added in the combo's order, hidden ones too, so an index means the same row in
        // both containers. EnsureVisible relies on this.
        for (int i = 0; i < pOwner->GetCount(); ++i)
            layout->Add(pOwner->GetItemAt(i));
        RECT anchor = pOwner->GetPos();
        SIZE drop = pOwner->GetDropBoxSize();
        // A width of 0 takes the combo's own width.
        int cx = drop.cx > 0 ? drop.cx : anchor.right - anchor.left;
        // Height is the insets plus the visible rows, capped by the drop box height if that is
        // set. With insets of 1, ten rows of 20 need 202 and the default cap cuts this to 150; the
        // layout then scrolls. Without rows the 2 is raised to 4, so a sliver still shows.
        int cy = layout->GetInset().top + layout->GetInset().bottom;
        for (int i = 0; i < pOwner->GetCount(); ++i) {
            CControlUI* c = pOwner->GetItemAt(i);
            if (c->IsVisible())
                cy += c->EstimateSize({cx, 9999}).cy;
        }
        if (drop.cy > 0)
            cy = std::min<int>(cy, drop.cy);
        ShowNear(anchor, {cx, std::max(cy, 4)});
        // EnsureVisible returns before its own layout pass when nothing is selected; this call
        // covers that case.
        LayOut();
        EnsureVisible(pOwner->GetCurSel());
        return true;
    }

    // Scrolls the row into view.
    void EnsureVisible(int index)
    {
        CControlUI* c = index >= 0 && index < m_pLayout->GetCount() ? m_pLayout->GetItemAt(index) : nullptr;
        if (!c)
            return;
        // Positions must match the present size and scroll offset before they are compared below.
        LayOut();
        RECT item = c->GetPos(), view = m_pLayout->GetPos();
        RECT inset = m_pLayout->GetInset();
        view.top += inset.top;
        view.bottom -= inset.bottom;
        SIZE pos = m_pLayout->GetScrollPos();
        // Scrolls by just the part that sticks out and leaves a fully visible row alone. With a
        // view from 1 to 149, a row ending at 169 adds 20 to the offset, and a row starting at -19
        // takes 20 off.
        if (item.top < view.top)
            pos.cy -= view.top - item.top;
        else if (item.bottom > view.bottom)
            pos.cy += item.bottom - view.bottom;
        m_pLayout->SetScrollPos(pos);
    }

    // Called by the combo, which receives the wheel events because it keeps the focus.
    void Scroll(bool down)
    {
        if (down)
            m_pLayout->LineDown();
        else
            m_pLayout->LineUp();
    }

    // Rows go back to the combo before the pop-up's manager lets go of them.
    void GiveBack()
    {
        // Dismiss, WM_DESTROY and OnFinalMessage all come through here; just the first call does
        // the work.
        if (!m_pCombo)
            return;
        m_pLayout->RemoveAll();
        // Setting the combo's own manager and parent again hands them down to the rows, which
        // pointed to the pop-up's while lent. False, because the controls have been initialised
        // before.
        m_pCombo->SetManager(m_pCombo->GetManager(), m_pCombo->GetParent(), false);
        m_pCombo->m_pWindow = nullptr;
        m_pCombo->m_uButtonState &= ~UISTATE_PUSHED;
        m_pCombo->Invalidate();
        // From here on this pop-up cannot reach the combo. That matters because its window
        // outlives Dismiss for a while: by then the combo may be gone, or may have opened a new
        // drop-down whose m_pWindow a second pass would wipe out.
        m_pCombo = nullptr;
    }

    // Gives the rows back at once; the window goes in the next loop round,
    // since this may run inside its own message handling.
    void Dismiss()
    {
        GiveBack();
        // Hiding takes the emptied window off the screen until Close has taken effect.
        if (m_hWnd) {
            ::ShowWindow(m_hWnd, SW_HIDE);
            Close(IDCANCEL);
        }
    }

    // The rows' notifications belong to the combo's window; the pop-up's own
    // start does not (that window would take it for its own and start again).
    void Notify(TNotifyUI& msg) override
    {
        if (msg.sType == DUI_MSGTYPE_WINDOWINIT)
            return;
        // After GiveBack there is no combo to report to, and late notifications are dropped.
        if (m_pCombo && m_pCombo->GetManager())
            m_pCombo->GetManager()->SendNotify(msg);
    }

protected:
    void OnOwnerDeactivated() override { Dismiss(); }
    // Enter and Escape close the drop-down, not the combo's dialog.
    bool OnOwnerKey(UINT uMsg, WPARAM wParam) override
    {
        // False leaves the key to the normal route, so the arrows still reach the combo.
        if (uMsg != WM_KEYDOWN || (wParam != VK_RETURN && wParam != VK_ESCAPE))
            return false;
        Dismiss();
        return true;
    }

    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override
    {
        // Must run before the base class handles the message, while the layout and the pop-up's
        // manager are still whole.
        if (uMsg == WM_DESTROY)
            GiveBack();
        // The base goes first so that the clicked row can select itself before the drop-down
        // closes. The handling may also have closed the window, hence the new test of m_hWnd.
        LRESULT r = CPopupWnd::HandleMessage(uMsg, wParam, lParam);
        if (uMsg == WM_LBUTTONUP && m_hWnd) {
            // A click on a row (not on the scroll bar) ends the choice.
            POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            CControlUI* c = m_pm.FindControl(pt);
            // Hitting the layout itself means empty space beside the rows, which leaves the
            // drop-down open.
            if (c && !c->GetInterface(DUI_CTR_SCROLLBAR) && c != m_pLayout)
                Dismiss();
        }
        return r;
    }

    // The pop-up owns itself once it is open and ends here; nothing may use it after this call.
    void OnFinalMessage(HWND hWnd) override
    {
        GiveBack();
        CPopupWnd::OnFinalMessage(hWnd);
        delete this;
    }

private:
    void LayOut()
    {
        RECT rc{};
        ::GetClientRect(m_hWnd, &rc);
        m_pLayout->SetPos(rc, false);
    }

    // Null before Open and again once the rows have gone back.
    CComboUI* m_pCombo = nullptr;
    CVerticalLayoutUI* m_pLayout = nullptr;
};

CComboUI::CComboUI()
{
    m_ListInfo.uTextStyle = DT_VCENTER | DT_SINGLELINE;
    m_ListInfo.rcTextPadding = {6, 0, 6, 0};
}

CComboUI::~CComboUI()
{
    // The rows must return before the base class destructor deals with them, and the pop-up must
    // not keep a pointer to a dead combo.
    CloseDropDown();
}

LPCTSTR CComboUI::GetClass() const
{
    return _T("ComboUI");
}

LPVOID CComboUI::GetInterface(LPCTSTR pstrName)
{
    if (std::wcscmp(pstrName, _T("Combo")) == 0)
        return static_cast<CComboUI*>(this);
    // The result travels as a void pointer, and the IListOwnerUI part lies at another address than
    // the combo. The caller must therefore cast to exactly the interface it asked for.
    if (std::wcscmp(pstrName, DUI_CTR_LISTOWNER) == 0)
        return static_cast<IListOwnerUI*>(this);
    return CContainerUI::GetInterface(pstrName);
}

UINT CComboUI::GetControlFlags() const
{
    return IsEnabled() ? UIFLAG_TABSTOP : 0;
}

CDuiString CComboUI::GetText() const
{
    if (m_iCurSel < 0 || m_iCurSel >= GetCount())
        return CDuiString();
    return GetItemAt(m_iCurSel)->GetText();
}

void CComboUI::SetEnabled(bool bEnable)
{
    CContainerUI::SetEnabled(bEnable);
    // Asks the control for its resulting state instead of trusting the argument. A disabled combo
    // keeps neither hover nor pushed look, nor an open list.
    if (!IsEnabled()) {
        m_uButtonState = 0;
        CloseDropDown();
    }
}

bool CComboUI::SelectItem(int iIndex, bool)
{
    // Also ends the recursion when the row selected below calls back into this method.
    if (iIndex == m_iCurSel)
        return true;
    int old = m_iCurSel;
    if (iIndex >= GetCount())
        return false;
    CControlUI* c = iIndex >= 0 ? GetItemAt(iIndex) : nullptr;
    IListItemUI* item = AsListItem(c);
    // Rows that are hidden, disabled or no list elements are refused before anything has changed,
    // so the old selection stands.
    if (iIndex >= 0 && (!item || !c->IsVisible() || !c->IsEnabled()))
        return false;
    if (old >= 0)
        if (IListItemUI* o = AsListItem(GetItemAt(old)))
            o->Select(false);
    m_iCurSel = iIndex;
    // The row calls back with its own index, which is the selection by now.
    if (item && !item->Select(true)) {
        // The old row is already deselected at this point, so a refusal by the new one leaves no
        // selection at all, and no notification is sent.
        m_iCurSel = -1;
        return false;
    }
    if (m_pWindow)
        m_pWindow->EnsureVisible(m_iCurSel);
    Invalidate();
    // Sent last, when combo and rows agree, so a handler can read the new state. A cleared
    // selection arrives as -1 cast to WPARAM; cast it back to int before comparing.
    if (m_pManager)
        m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, static_cast<WPARAM>(m_iCurSel),
                               static_cast<LPARAM>(old));
    return true;
}

// Rows store their own index and report it when chosen, so every row from the first changed place
// onwards needs a new one.
void CComboUI::Reindex(int from)
{
    for (int i = std::max(from, 0); i < GetCount(); ++i)
        if (IListItemUI* item = AsListItem(GetItemAt(i)))
            item->SetIndex(i);
}

bool CComboUI::SetItemIndex(CControlUI* pControl, int iIndex)
{
    CloseDropDown();
    int old = GetItemIndex(pControl);
    if (!CContainerUI::SetItemIndex(pControl, iIndex))
        return false;
    // Keeps the same row selected, not the same index. With C selected in A B C D, moving A to 3
    // gives B C D A and the selection goes from 2 to 1; moving D to 0 gives D A B C and it goes to
    // 3.
    if (m_iCurSel == old)
        m_iCurSel = iIndex;
    else if (old < m_iCurSel && iIndex >= m_iCurSel)
        --m_iCurSel;
    else if (old > m_iCurSel && iIndex <= m_iCurSel)
        ++m_iCurSel;
    // Rows before the lower of the two places have not moved.
    Reindex(std::min(old, iIndex));
    return true;
}

bool CComboUI::Add(CControlUI* pControl)
{
    return AddAt(pControl, GetCount());
}

bool CComboUI::AddAt(CControlUI* pControl, int iIndex)
{
    CloseDropDown();
    if (!CContainerUI::AddAt(pControl, iIndex))
        return false;
    // Makes the row report to this combo when it is chosen.
    if (IListItemUI* item = AsListItem(pControl))
        item->SetOwner(this);
    Reindex(iIndex);
    // A row put in at or before the selected one pushes it down: with 2 selected, adding at 1
    // makes it 3. No selection stays -1, and no notification is sent, as the selected row is the
    // same.
    if (m_iCurSel >= iIndex)
        ++m_iCurSel;
    return true;
}

bool CComboUI::Remove(CControlUI* pControl, bool bDoNotDestroy)
{
    int i = GetItemIndex(pControl);
    return i >= 0 && RemoveAt(i, bDoNotDestroy);
}

bool CComboUI::RemoveAt(int iIndex, bool bDoNotDestroy)
{
    CloseDropDown();
    if (!CContainerUI::RemoveAt(iIndex, bDoNotDestroy))
        return false;
    Reindex(iIndex);
    // The index is cleared first, because SelectItem would otherwise take the row that moved into
    // this place for the one already selected. The search starts there and runs backwards:
    // removing row 2 of five starts at 2, removing row 4 starts at 3. The notification then gives
    // -1 as the old index.
    if (iIndex == m_iCurSel) {
        m_iCurSel = -1;
        SelectItem(FindSelectable(std::min(iIndex, GetCount() - 1), false));
    } else if (iIndex < m_iCurSel) {
        // The same row stays selected, one place higher up, so nothing is sent.
        --m_iCurSel;
    }
    Invalidate();
    return true;
}

void CComboUI::RemoveAll()
{
    // Closing comes first, so the rows are back under the combo when the base removes them. The
    // selection is dropped without an "itemselect".
    CloseDropDown();
    m_iCurSel = -1;
    CContainerUI::RemoveAll();
    Invalidate();
}

bool CComboUI::Activate()
{
    if (!CControlUI::Activate())
        return false;
    // A second activation closes the list, which is how a click or F4 toggles it.
    if (m_pWindow) {
        CloseDropDown();
        return true;
    }
    auto* w = new CComboWnd;
    // Set before Open, so code that runs during it already finds the combo dropped.
    m_pWindow = w;
    if (!w->Open(this)) {
        m_pWindow = nullptr;
        // Deleted here only because opening failed; an opened pop-up deletes itself in
        // OnFinalMessage.
        delete w;
        return false;
    }
    m_uButtonState |= UISTATE_PUSHED;
    Invalidate();
    if (m_pManager)
        m_pManager->SendNotify(this, DUI_MSGTYPE_DROPDOWN);
    return true;
}

void CComboUI::CloseDropDown()
{
    if (!m_pWindow)
        return;
    // Dismiss resets m_pWindow through GiveBack, so the pointer must not be used after this call.
    m_pWindow->Dismiss();
}

HWND CComboUI::GetDropDownWindow() const
{
    return m_pWindow ? m_pWindow->GetHWND() : nullptr;
}

void CComboUI::SetTextPadding(RECT rc)
{
    m_rcTextPadding = rc;
    Invalidate();
}

void CComboUI::SetNormalImage(LPCTSTR s)
{
    m_sNormalImage = s;
    Invalidate();
}

void CComboUI::SetHotImage(LPCTSTR s)
{
    m_sHotImage = s;
    Invalidate();
}

void CComboUI::SetPushedImage(LPCTSTR s)
{
    m_sPushedImage = s;
    Invalidate();
}

void CComboUI::SetFocusedImage(LPCTSTR s)
{
    m_sFocusedImage = s;
    Invalidate();
}

void CComboUI::SetDisabledImage(LPCTSTR s)
{
    m_sDisabledImage = s;
    Invalidate();
}

void CComboUI::SetPos(RECT rc, bool bNeedInvalidate)
{
    // The rows are laid out only in the drop-down.
    CControlUI::SetPos(rc, bNeedInvalidate);
}

void CComboUI::Move(SIZE szOffset, bool bNeedInvalidate)
{
    // Passes over the container's version as SetPos does: the rows' positions belong to the
    // drop-down and must not shift with the combo.
    CControlUI::Move(szOffset, bNeedInvalidate);
}

CControlUI* CComboUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags)
{
    // The rows are not under the mouse here; by name they are found.
    if (uFlags & UIFIND_HITTEST)
        return CControlUI::FindControl(Proc, pData, uFlags);
    return CContainerUI::FindControl(Proc, pData, uFlags);
}

bool CComboUI::Step(int step)
{
    int n = GetCount();
    if (n == 0)
        return false;
    // Without a selection, Down begins at the first row and Up at the last. Past either end
    // nothing happens: with the last of five rows selected, Down gives 5 and returns false,
    // without wrapping round.
    int from = m_iCurSel < 0 ? (step > 0 ? 0 : n - 1) : m_iCurSel + step;
    if (from < 0 || from >= n)
        return false;
    int next = FindSelectable(from, step > 0);
    // The comparison is needed because SelectItem also returns true for the row already selected,
    // while true here has to mean a move.
    return next >= 0 && next != m_iCurSel && SelectItem(next);
}

void CComboUI::DoEvent(TEventUI& event)
{
    // With the mouse switched off, mouse events go to the parent, as if the combo were not there.
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pParent)
            m_pParent->DoEvent(event);
        else
            CControlUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
    case UIEVENT_SETFOCUS:
        m_bFocused = true;
        Invalidate();
        return;
    case UIEVENT_KILLFOCUS:
        m_bFocused = false;
        // The open list gets its keys through the combo's focus, so it cannot stay open without
        // it.
        CloseDropDown();
        Invalidate();
        return;
    case UIEVENT_BUTTONDOWN:
        if (IsEnabled())
            Activate();
        return;
    case UIEVENT_BUTTONUP:
    case UIEVENT_MOUSEMOVE:
        return;
    case UIEVENT_KEYDOWN:
        switch (event.chKey) {
        case VK_UP:
        case VK_DOWN:
            // A negative GetKeyState means Alt is held: Alt+Down opens a closed list. On an open
            // one it steps like plain Down.
            if (event.chKey == VK_DOWN && ::GetKeyState(VK_MENU) < 0 && !m_pWindow) {
                Activate();
                return;
            }
            Step(event.chKey == VK_UP ? -1 : 1);
            return;
        case VK_HOME:
            SelectItem(FindSelectable(0, true));
            return;
        case VK_END:
            SelectItem(FindSelectable(GetCount() - 1, false));
            return;
        case VK_F4:
            Activate();
            return;
        default:
            break;
        }
        break;
    case UIEVENT_SCROLLWHEEL:
        // The wheel scrolls an open list without touching the selection; on a closed combo it
        // changes the selection by one row.
        if (m_pWindow)
            m_pWindow->Scroll(LOWORD(event.wParam) == SB_LINEDOWN);
        else
            Step(LOWORD(event.wParam) == SB_LINEDOWN ? 1 : -1);
        return;
    case UIEVENT_CONTEXTMENU:
        return;
    case UIEVENT_MOUSEENTER:
    case UIEVENT_MOUSELEAVE:
        if (IsEnabled()) {
            if (event.Type == UIEVENT_MOUSEENTER)
                m_uButtonState |= UISTATE_HOT;
            else
                m_uButtonState &= ~UISTATE_HOT;
            Invalidate();
        }
        return;
    default:
        break;
    }
    CControlUI::DoEvent(event);
}

SIZE CComboUI::EstimateSize(SIZE szAvailable)
{
    // Without a fixed height the combo fits one line of its item font plus 12 pixels: a font 16
    // high gives 28.
    if (m_cxyFixed.cy == 0 && m_pManager)
        return {m_cxyFixed.cx, m_pManager->GetFontInfo(m_ListInfo.nFont)->tmHeight + 12};
    return CControlUI::EstimateSize(szAvailable);
}

void CComboUI::SetAttribute(LPCTSTR n, LPCTSTR v)
{
    // A wstring makes the comparisons below work on the text, not on pointers; n must not be null.
    // Names the combo does not know are offered to the list settings, then to the container.
    std::wstring name(n);
    if (name == L"textpadding")
        SetTextPadding(DuiParseRect(v));
    else if (name == L"normalimage")
        SetNormalImage(v);
    else if (name == L"hotimage")
        SetHotImage(v);
    else if (name == L"pushedimage")
        SetPushedImage(v);
    else if (name == L"focusedimage")
        SetFocusedImage(v);
    else if (name == L"disabledimage")
        SetDisabledImage(v);
    else if (name == L"dropbox")
        SetDropBoxAttributeList(v);
    else if (name == L"dropboxsize")
        SetDropBoxSize(DuiParseSize(v));
    else if (DuiSetListInfoAttribute(m_ListInfo, n, v))
        Invalidate();
    else
        CContainerUI::SetAttribute(n, v);
}

void CComboUI::DoPaint(HDC hDC, const RECT& rcPaint)
{
    // The rows are painted in the drop-down, the selected one's text here.
    CControlUI::DoPaint(hDC, rcPaint);
}

void CComboUI::PaintStatusImage(HDC hDC)
{
    // The focus bit is brought up to date only here, at painting time, so other code should ask
    // IsFocused rather than read the bit.
    if (IsFocused())
        m_uButtonState |= UISTATE_FOCUSED;
    else
        m_uButtonState &= ~UISTATE_FOCUSED;
    if (DrawStateImage(hDC,
                       {{!IsEnabled(), &m_sDisabledImage},
                        {(m_uButtonState & UISTATE_PUSHED) != 0, &m_sPushedImage},
                        {(m_uButtonState & UISTATE_HOT) != 0, &m_sHotImage},
                        {(m_uButtonState & UISTATE_FOCUSED) != 0, &m_sFocusedImage}},
                       m_sNormalImage))
        return;
    // No pictures: a plain arrow at the right end.
    DWORD color = DuiTextColor(m_pManager, IsEnabled(), 0, 0);
    // The arrow's box fits in the room the default right text padding of 24 keeps free: with the
    // right edge at 200 it spans 184 to 196, and the text ends at 176.
    RECT arrow{m_rcItem.right - 20, m_rcItem.top, m_rcItem.right - 4, m_rcItem.bottom};
    CRenderEngine::DrawText(hDC, m_pManager, arrow, L"▾", color, -1, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
}

void CComboUI::PaintText(HDC hDC)
{
    if (m_iCurSel < 0 || m_iCurSel >= GetCount())
        return;
    RECT rc = m_rcItem;
    rc.left += m_rcTextPadding.left;
    rc.right -= m_rcTextPadding.right;
    rc.top += m_rcTextPadding.top;
    rc.bottom -= m_rcTextPadding.bottom;
    CControlUI* c = GetItemAt(m_iCurSel);
    // For label rows the combo draws just the text, in its own colours, so the row's selected look
    // does not appear here.
    if (c->GetInterface(DUI_CTR_LISTLABELELEMENT)) {
        DWORD color = IsEnabled() ? m_ListInfo.dwTextColor : m_ListInfo.dwDisabledTextColor;
        if (m_ListInfo.bShowHtml) {
            int links = 0;
            CRenderEngine::DrawHtmlText(hDC, m_pManager, rc, c->GetText(), color, nullptr, nullptr, links,
                                        DT_SINGLELINE | m_ListInfo.uTextStyle);
        } else {
            CRenderEngine::DrawText(hDC, m_pManager, rc, c->GetText(), color, m_ListInfo.nFont,
                                    DT_SINGLELINE | m_ListInfo.uTextStyle);
        }
        return;
    }
    // Other rows draw themselves in the text area while the drop-down is closed.
    if (m_pWindow)
        return;
    // The row is borrowed for one painting: placed in the text area, drawn, and put back where it
    // was. False keeps both moves from invalidating, which would ask for yet another paint.
    RECT old = c->GetPos();
    c->SetPos(rc, false);
    c->DoPaint(hDC, rc);
    c->SetPos(old, false);
}

} // namespace DuiLib
