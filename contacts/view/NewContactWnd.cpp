/*
 * Runs the form for a new contact: the fields are read, checked and stored by m_card, while this
 * window handles the buttons, the picture and the closing. InitWindow binds the card to the
 * controls before anything else uses it. Clicks on "Save0" and the Enter key both end in Save,
 * which tells the host's list to refresh and closes the window on success. PickedPicturePath names
 * a picture file this window still has to delete, and is empty when there is none.
 */
#include "contacts/view/NewContactWnd.h"

#include "contacts/data/ContactPicture.h"
#include "contacts/view/ContactMessageBox.h"
#include "contacts/view/ContactTexts.h"
#include "platform/win/Files.h"

#include <cwchar>

using namespace DuiLib;

namespace ZennortContactDll {

namespace {

const wchar_t kDefaultHead[] = L"ZennortContacts\\NewContactWnd\\head0_normal.png";

} // namespace

CNewContactWnd::CNewContactWnd(Node* group) : m_pGroup(group) {}

void CNewContactWnd::OnFinalMessage(HWND hWnd)
{
    WindowImplBase::OnFinalMessage(hWnd);
    // The window owns itself, so it must be created with new and not used after it has closed.
    delete this;
}

void CNewContactWnd::InitWindow()
{
    m_card.Bind(0, &m_PaintManager);
    m_card.SetGroupNode(m_pGroup);
    // The first e-mail and phone rows lose their delete buttons, so the form keeps at least one of
    // each.
    for (const wchar_t* n : {L"DelEmail0", L"DelTel0"})
        if (CControlUI* c = m_PaintManager.FindControl(n))
            c->SetVisible(false);
    if (auto* f = dynamic_cast<CEditUI*>(m_PaintManager.FindControl(L"FName"))) {
        f->SetTipValue(Txt(5118).c_str());
        f->SetTipValueColor(0xFF989898);
    }
    if (auto* l = dynamic_cast<CEditUI*>(m_PaintManager.FindControl(L"LName"))) {
        l->SetTipValue(Txt(5119).c_str());
        l->SetTipValueColor(0xFF989898);
    }
    PreviousPicturePath.clear();
    PickedPicturePath.clear();
    FillSexCombo(dynamic_cast<CComboUI*>(m_PaintManager.FindControl(L"Sex")));
    m_card.ShowMoreInfo(false, -1);
    struct TextOf
    {
        const wchar_t* name;
        int id;
    };
    for (const TextOf& t : {TextOf{L"titletext", 6201}, TextOf{L"ShowName", 6202}, TextOf{L"labemailname", 6203},
                            TextOf{L"labphonename", 6205}, TextOf{L"AddEmail", 6204}, TextOf{L"AddTel", 6206},
                            TextOf{L"notename", 6207}, TextOf{L"InfoEx", 6208}, TextOf{L"Save0", 6226},
                            TextOf{L"Cancel0", 6227}})
        if (CControlUI* c = m_PaintManager.FindControl(t.name))
            c->SetText(Txt(t.id).c_str());
}

// Deletes the picked file and shows another image in its place. With nothing picked it returns at
// once, so the image on show stays as it is.
void CNewContactWnd::DropPickedPicture(const std::wstring& showInstead)
{
    if (PickedPicturePath.empty())
        return;
    ::DeleteFileW(PickedPicturePath.c_str());
    PickedPicturePath.clear();
    if (CControlUI* head = m_PaintManager.FindControl(L"HeadPic0"))
        head->SetBkImage(showInstead.c_str());
}

int CNewContactWnd::Save(bool withMessage)
{
    // Enter reaches the window and the focused edit: one save for both.
    if (m_bSaving)
        return -1;
    // Stays set until the message box call below has returned, so an Enter that arrives in between
    // gets -1 instead of a second save.
    m_bSaving = true;
    const int result = m_card.SaveNewContact();
    // 0 is success and -2 the failure reported here; on other results the window stays open and
    // this method shows nothing.
    if (result == 0) {
        if (HostManager)
            if (CControlUI* list = HostManager->FindControl(L"Contact_List"))
                HostManager->SendNotify(list, L"UpdateList", 0, 0, false);
        // The copy now belongs to the saved contact.
        PickedPicturePath.clear();
        Close(1);
    } else if (result == -2) {
        DropPickedPicture(kDefaultHead);
        if (withMessage)
            ShowMessageBox(Txt(5301).c_str(), m_hWnd, Txt(5349).c_str(), 0);
    }
    m_bSaving = false;
    return result;
}

LRESULT CNewContactWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_KEYDOWN && wParam == VK_RETURN) {
        Save(true);
        return 0;
    }
    return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

LRESULT CNewContactWnd::ResponseDefaultKeyEvent(WPARAM wParam)
{
    // Enter is the save's, never a close; Escape does nothing.
    return wParam == VK_ESCAPE || wParam == VK_RETURN;
}

void CNewContactWnd::Notify(TNotifyUI& msg)
{
    const std::wstring name = msg.pSender ? msg.pSender->GetName().GetData() : L"";
    if (msg.sType == L"click") {
        // Matches by prefix because the row number follows the name, as in "DelEmail0".
        if (name.compare(0, 8, L"DelEmail") == 0) {
            m_card.RemoveEmailRow(msg);
        } else if (name.compare(0, 6, L"DelTel") == 0) {
            m_card.RemovePhoneRow(msg);
        } else if (name == L"CloseBtn" || name == L"CancelBtn") {
            Close(1);
        } else if (name == L"InfoEx") {
            m_card.ShowMoreInfo(true, -1);
            if (CControlUI* c = m_PaintManager.FindControl(L"MoreInfo"))
                c->SetVisible(false);
        } else if (name == L"HeadPic0") {
            CControlUI* head = msg.pSender;
            // Remembers the image on show before the picker opens. An empty result from the picker
            // leaves image and picked file unchanged.
            PreviousPicturePath = head->GetBkImage() ? head->GetBkImage() : L"";
            const std::wstring picked = PickContactPicture(m_hWnd);
            if (!picked.empty()) {
                // The new image is set before the old file goes. Picking A and then B: at A
                // nothing was picked yet, so nothing is deleted; at B the image on show equals the
                // picked path A, so A is deleted and B takes its place.
                head->SetBkImage(picked.c_str());
                // Only the copy of the previous pick goes, never the default.
                if (!PickedPicturePath.empty() && PickedPicturePath == PreviousPicturePath)
                    ::DeleteFileW(PickedPicturePath.c_str());
                PreviousPicturePath.clear();
                PickedPicturePath = picked;
            }
        } else if (name == L"Save0") {
            Save(true);
        } else if (name == L"Cancel0") {
            DropPickedPicture(kDefaultHead);
            Close(1);
        } else if (name == L"AddEmail") {
            m_card.AddEmailRow(L"");
        } else if (name == L"AddTel") {
            m_card.AddPhoneRow(L"");
        }
    } else if (msg.sType == L"textchanged" && (name == L"FName" || name == L"LName")) {
        // Rebuilds the shown name from both fields on each change, first name before last name
        // with no blank between; a field that isn't found counts as empty.
        CControlUI* f = m_PaintManager.FindControl(L"FName");
        CControlUI* l = m_PaintManager.FindControl(L"LName");
        if (CControlUI* show = m_PaintManager.FindControl(L"ShowName"))
            show->SetText((Txt(5206) + (f ? f->GetText().GetData() : L"") + (l ? l->GetText().GetData() : L"")).c_str());
    } else if (msg.sType == L"killfocus" && msg.pSender) {
        // Checks a field as soon as the focus leaves it, not only at the save.
        m_card.CheckField(name, msg.pSender->GetText().GetData());
    }
    WindowImplBase::Notify(msg);
}

} // namespace ZennortContactDll
