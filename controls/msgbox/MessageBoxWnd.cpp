/*
 * Builds a modal message box from a skin layout and turns a click or key into a result and a
 * button code. RunMessageBox creates the box; InitWindow looks up the layout's controls and sets
 * widths, then FillTextsAndButtons sets texts, visibility and the first selection. Buttons are
 * option controls, and the selected one is what Enter answers. Clicks, Escape and Enter meet in
 * Press, which stores the code and closes the window. Control pointers may be null when a layout
 * lacks them, so they are tested before use.
 */
#include "controls/msgbox/MessageBoxWnd.h"

#include <algorithm>
#include <cwchar>
#include <vector>

using namespace DuiLib;

namespace {

// wcsncpy writes no terminator when the source fills the space, so the last place is set by hand.
// chars must be at least 1; with 260, up to 259 characters are kept.
void CopyCut(wchar_t* dst, size_t chars, const wchar_t* src)
{
    std::wcsncpy(dst, src, chars - 1);
    dst[chars - 1] = L'\0';
}

// Gives null both for a name the layout lacks and for a control of another class, so callers need
// only one test.
template <class T> T* Find(CPaintManagerUI& pm, const wchar_t* name)
{
    return dynamic_cast<T*>(pm.FindControl(name));
}

// An empty text or a negative width leaves what the control already has. The calls here pass -1
// because InitWindow has set the widths before.
void Show(COptionUI* b, bool show, const std::wstring& text, int width)
{
    if (!b)
        return;
    b->SetVisible(show);
    if (show && !text.empty())
        b->SetText(text.c_str());
    if (width >= 0)
        b->SetFixedWidth(width);
}

// Holds plain pointers without owning them, in the order the boxes were initialised. There is no
// lock, hence the single-thread rule.
std::vector<CMessageBoxWnd*>& OpenBoxes()
{
    static std::vector<CMessageBoxWnd*> boxes;
    return boxes;
}

} // namespace

CMessageBoxWnd::~CMessageBoxWnd()
{
    // Removes by value, not from the end, so a box that failed before InitWindow and was never
    // listed is also handled.
    auto& boxes = OpenBoxes();
    boxes.erase(std::remove(boxes.begin(), boxes.end(), this), boxes.end());
}

CMessageBoxWnd* CMessageBoxWnd::Innermost()
{
    return OpenBoxes().empty() ? nullptr : OpenBoxes().back();
}

// The code starts as the type, so a button that keeps the code reports the type. If either caption
// or text is null, both stay empty.
CMessageBoxWnd::CMessageBoxWnd(const MessageBoxLook& look, const wchar_t* caption, const wchar_t* text,
                               int type)
    : m_look(look), m_nType(type), m_nCode(type)
{
    if (caption && text) {
        m_text = text;
        CopyCut(m_szCaption, kCaptionChars, caption);
    }
}

LRESULT CMessageBoxWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // The box is never maximised from its caption.
    if (uMsg == WM_NCLBUTTONDBLCLK)
        return 0;
    // These keys stop here and do not reach the base class; they only move the selection between
    // OK and Cancel.
    if (uMsg == WM_KEYDOWN && (wParam == VK_TAB || wParam == VK_LEFT || wParam == VK_UP ||
                               wParam == VK_RIGHT || wParam == VK_DOWN)) {
        MoveSelection(wParam);
        return 0;
    }
    return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

void CMessageBoxWnd::InitWindow()
{
    // Listed here and not in the constructor, so Innermost gives only boxes whose window got as
    // far as initialisation.
    OpenBoxes().push_back(this);
    CPaintManagerUI& pm = m_PaintManager;
    m_pCaption = Find<CLabelUI>(pm, L"msg_caption");
    m_pText = Find<CLabelUI>(pm, L"msg_text");
    m_pButtons = Find<CContainerUI>(pm, L"buttoncontainer");
    m_pOk = Find<COptionUI>(pm, L"btnOk");
    m_pCancel = Find<COptionUI>(pm, L"btnCancel");
    m_pNo = Find<COptionUI>(pm, L"btnNo");
    m_pWait = Find<COptionUI>(pm, L"btnWait");
    m_pContinueSave = Find<COptionUI>(pm, L"btnContinueSave");
    m_pCancelSaveDraft = Find<COptionUI>(pm, L"btnCancel_SaveDraft");
    m_pCover = Find<COptionUI>(pm, L"btnCover");
    m_pCopy = Find<COptionUI>(pm, L"btnCopy");
    m_pCancelUpload = Find<COptionUI>(pm, L"btnCancelUpload");
    // A set for this type replaces the built-in insets and widths. Buttons marked not visible are
    // sized here too; ShowOwnButtons later leaves them hidden.
    if (const MessageBoxLook::ButtonSet* own = OwnButtons()) {
        if (m_pButtons)
            m_pButtons->SetInset(own->inset);
        for (const MessageBoxLook::Button& b : own->buttons)
            if (auto* o = Find<COptionUI>(pm, b.name.c_str()))
                o->SetFixedWidth(b.width);
        if (m_pCaption && m_look.headingColor)
            m_pCaption->SetTextColor(m_look.headingColor);
        FillTextsAndButtons();
        return;
    }

    // Left, top, right, bottom. The left inset suits the row: one button of 140 starts at 105, two
    // of 140 at 20, and three of 103 (309 together) at 2.
    RECT inset = {20, 0, 5, 20};
    if (m_nType == kMsgBoxNotice)
        inset = {105, 0, 5, 20};
    else if (m_nType == kMsgBoxThreeWay)
        inset = {2, 0, 5, 20};
    if (m_pButtons)
        m_pButtons->SetInset(inset);
    if (m_nType == kMsgBoxThreeWay) {
        for (COptionUI* b : {m_pWait, m_pContinueSave, m_pCancelSaveDraft})
            if (b)
                b->SetFixedWidth(103);
    } else {
        int other = m_nType == kMsgBoxNotice ? 0 : 140;
        if (m_pOk)
            m_pOk->SetFixedWidth(140);
        for (COptionUI* b : {m_pCancel, m_pNo})
            if (b)
                b->SetFixedWidth(other);
    }
    // Zero means no colour was given and keeps the layout's own.
    if (m_pCaption && m_look.headingColor)
        m_pCaption->SetTextColor(m_look.headingColor);
    FillTextsAndButtons();
}

// Before the box is shown, not at its first paint: a key that comes before
// that paint (a busy machine) must find the default button chosen.
void CMessageBoxWnd::FillTextsAndButtons()
{
    SetIcon(105);
    // Needed only for the tooltip; clicks on it are recognised by name in Press.
    m_pClose = m_PaintManager.FindControl(L"closebtn");
    // Outside text is shown as it stands, never read as markup.
    if (m_pText) {
        m_pText->SetShowHtml(false);
        m_pText->SetText(m_text.c_str());
    }
    const bool update = m_nType == kMsgBoxUpdate;
    if (m_pCaption) {
        m_pCaption->SetShowHtml(false);
        m_pCaption->SetText((update ? m_look.headingUpdate : m_look.heading).c_str());
    }
    if (m_pClose)
        m_pClose->SetToolTip((update ? m_look.closeTipUpdate : m_look.closeTip).c_str());

    // Must come after the heading and tooltip, which own sets share, and before the built-in
    // rules, which would show buttons the set does not list.
    if (const MessageBoxLook::ButtonSet* own = OwnButtons()) {
        ShowOwnButtons(*own);
        return;
    }
    // Type 7 is a two-button box with other texts: OK carries upgrade and Cancel carries
    // checkPass. A type outside the enum, such as 2, shows OK alone.
    const bool twoWay = m_nType == kMsgBoxConfirm || update;
    const bool threeWay = m_nType == kMsgBoxThreeWay;
    Show(m_pOk, !threeWay, update ? m_look.upgrade : m_look.ok, -1);
    Show(m_pCancel, twoWay, update ? m_look.checkPass : m_look.cancel, -1);
    Show(m_pNo, false, std::wstring(), -1);
    Show(m_pWait, threeWay, m_look.yes, -1);
    Show(m_pContinueSave, threeWay, m_look.no, -1);
    Show(m_pCancelSaveDraft, threeWay, m_look.cancelDraft, -1);
    // The first button starts selected, so Enter answers it.
    Choose(threeWay ? m_pWait : m_pOk);
}

// The type is the index into buttonSets. With two sets, types 0 and 1 use them and type 4 gets
// null, meaning the built-in layout. The pointer leads into m_look and lives as long as the box.
const MessageBoxLook::ButtonSet* CMessageBoxWnd::OwnButtons() const
{
    if (m_look.buttonSets.empty() || m_nType < 0 || m_nType >= static_cast<int>(m_look.buttonSets.size()))
        return nullptr;
    return &m_look.buttonSets[static_cast<size_t>(m_nType)];
}

void CMessageBoxWnd::ShowOwnButtons(const MessageBoxLook::ButtonSet& set)
{
    // Everything is hidden first, so a button the set does not name cannot stay visible from the
    // layout.
    for (COptionUI* o : {m_pOk, m_pCancel, m_pNo, m_pWait, m_pContinueSave, m_pCancelSaveDraft, m_pCover, m_pCopy,
                         m_pCancelUpload})
        if (o)
            o->SetVisible(false);
    for (const MessageBoxLook::Button& b : set.buttons)
        if (auto* o = Find<COptionUI>(m_PaintManager, b.name.c_str()); o && b.visible)
            Show(o, true, b.text, -1);
    Choose(m_pOk);
}

CControlUI* CMessageBoxWnd::CreateControl(LPCTSTR pstrClass)
{
    // The caller's factory is asked first; a null from it means the class is not its own, and the
    // base class gets its turn.
    if (m_look.createControl)
        if (CControlUI* c = m_look.createControl(pstrClass))
            return c;
    return WindowImplBase::CreateControl(pstrClass);
}

void CMessageBoxWnd::Notify(TNotifyUI& msg)
{
    // A click on a control that Press does not know ends here as well, without reaching the base
    // class.
    if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender && Press(msg.pSender->GetName()))
        return;
    // The toolkit's own click handling would close the box a second time.
    if (msg.sType != DUI_MSGTYPE_CLICK)
        WindowImplBase::Notify(msg);
}

bool CMessageBoxWnd::Press(const CDuiString& name)
{
    struct Button
    {
        const wchar_t* name;
        UINT result;
        int code; // -1 keeps the code
    };
    // Several buttons share a result, so the code tells them apart: btnCover and btnCopy both give
    // IDOK, with 0 and 2. btnOk keeps the code, so a type 7 box answered with it reports IDOK and
    // 7.
    static const Button kButtons[] = {
        {L"closebtn", IDCANCEL, 1},
        {L"btnCancel", IDCANCEL, 1},
        {L"btnNo", IDNO, -1},
        {L"btnOk", IDOK, -1},
        {L"btnWait", IDOK, 4},
        {L"btnContinueSave", IDNO, 5},
        {L"btnCancel_SaveDraft", IDCANCEL, 6},
        {L"btnCover", IDOK, 0},
        {L"btnCopy", IDOK, 2},
        {L"btnCancelUpload", IDCANCEL, 1},
    };
    for (const Button& b : kButtons) {
        if (name == b.name) {
            // Stored before Close, so the code is in place when the modal loop ends and
            // RunMessageBox reads it.
            if (b.code >= 0)
                m_nCode = b.code;
            Close(b.result);
            return true;
        }
    }
    return false;
}

// Escape answers like the close button: IDCANCEL with code 1. Enter presses the selected button of
// the visible group, told by whether OK or Wait is shown. With nothing selected, Enter is consumed
// and the box stays open.
LRESULT CMessageBoxWnd::ResponseDefaultKeyEvent(WPARAM wParam)
{
    if (wParam == VK_ESCAPE) {
        Press(L"closebtn");
        return 1;
    }
    if (wParam != VK_RETURN)
        return 0;
    COptionUI* const twoWay[] = {m_pOk, m_pNo, m_pCancel};
    COptionUI* const threeWay[] = {m_pWait, m_pContinueSave, m_pCancelSaveDraft};
    if (Shown(m_pOk)) {
        for (COptionUI* b : twoWay)
            if (Chosen(b))
                return Press(b->GetName()) ? 1 : 0;
    } else if (Shown(m_pWait)) {
        for (COptionUI* b : threeWay)
            if (Chosen(b))
                return Press(b->GetName()) ? 1 : 0;
    }
    return 1;
}

// Clears the other buttons itself, so at most one of the nine is selected whatever the layout says
// about grouping. A null button leaves the selection alone.
void CMessageBoxWnd::Choose(COptionUI* b)
{
    if (!b)
        return;
    for (COptionUI* o : {m_pOk, m_pCancel, m_pNo, m_pWait, m_pContinueSave, m_pCancelSaveDraft, m_pCover, m_pCopy,
                         m_pCancelUpload})
        if (o && o != b)
            o->Selected(false, false);
    b->Selected(true, false);
}

// Works only while Cancel is visible, so the built-in types 0 and 4 ignore these keys. Tab
// switches between OK and Cancel; arrows do not wrap, so Right pressed twice from OK stays on
// Cancel.
void CMessageBoxWnd::MoveSelection(WPARAM vk)
{
    if (!Shown(m_pCancel))
        return;
    const bool okChosen = m_pOk && m_pOk->IsSelected();
    if (vk == VK_TAB)
        Choose(okChosen ? m_pCancel : m_pOk);
    else if ((vk == VK_LEFT || vk == VK_UP) && !okChosen)
        Choose(m_pOk);
    else if ((vk == VK_RIGHT || vk == VK_DOWN) && !m_pCancel->IsSelected())
        Choose(m_pCancel);
}

int RunMessageBox(const MessageBoxLook& look, const wchar_t* caption, HWND parent, const wchar_t* text,
                  int type, int* code)
{
    CMessageBoxWnd box(look, caption, text, type);
    if (!box.Create(parent, box.Caption(), WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_WINDOWEDGE)) {
        // A box that cannot be created answers as if closed: IDCANCEL with code 1.
        if (code)
            *code = 1;
        return IDCANCEL;
    }
    box.CenterWindow();
    UINT r = box.ShowModal();
    // The box is a local object that outlives its modal loop, so the code can still be read. If no
    // button ended the loop, this is the type.
    if (code)
        *code = box.Code();
    // Whatever ended the loop, the answer is one of the three results.
    if (r != IDOK && r != IDNO)
        r = IDCANCEL;
    return static_cast<int>(r);
}
