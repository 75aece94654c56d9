/*
 * Collects a name and members for a new group and stores them on a worker thread. Members arrive
 * by kMembersPicked and go into m_members, with a row on screen for each; both m_members and
 * m_rows are keyed by address and must change together. StartSave checks the name, copies all it
 * needs and starts SaveGroup, whose result comes back by kSaveDone. From there OnSaveDone, again
 * on the window's thread, tells the host's tree and closes, or brings the form back.
 */
#include "contacts/view/NewGroupWnd.h"

#include "contacts/view/AddGroupMemberWnd.h"

#include "contacts/data/AddressBookServices.h"
#include "contacts/data/DBOfPersonal.h"
#include "contacts/view/ContactMessageBox.h"
#include "contacts/view/ContactTexts.h"
#include "contacts/view/DataOp.h"
#include "platform/dui/UIGifAnim.h"

#include <cwctype>
#include <thread>

using namespace DuiLib;

namespace ZennortContactDll {

namespace {


// Travels in the wParam of kSaveDone; OnSaveDone treats every value other than kSaved as a
// failure.
enum SaveResult
{
    kSaved = 0,
    kEmptyName = 1,
    kRepeatedName = 2,
    kSaveFailed = 3
};

// Trailing blanks go, leading ones stay.
std::wstring TrimEnd(std::wstring s)
{
    // The last character is kept even when it is a blank: "Team  " becomes "Team", but three
    // blanks become one. Callers therefore still need OnlyBlanks.
    while (s.size() > 1 && s.back() == L' ')
        s.pop_back();
    return s;
}

// True for an empty text as well. Only the space counts as a blank, not a tab.
bool OnlyBlanks(const std::wstring& s)
{
    for (wchar_t c : s)
        if (c != L' ')
            return false;
    return true;
}

// On its own connection, with copies made on the user-interface thread.
int SaveGroup(const std::wstring& path, const std::wstring& name, const std::string& parentId,
              std::vector<ContactData> members)
{
    CDBOfPersonal book;
    if (path.empty() || !book.Open(path))
        return kSaveFailed;
    BranchData group;
    group.Kind = 1;
    CopyField(group.Name, name);
    CopyField(group.ParentId, parentId);
    // The group has to be stored before its members: they take group.Id below, and nothing in this
    // function sets it.
    if (!book.AddPersonalGroup(group))
        return kSaveFailed;
    for (ContactData& m : members) {
        CopyField(m.ParentId, group.Id);
        CopyField(m.SecondGroupId, group.Id);
        // A member that can't be ensured in the book is skipped; the group still counts as saved.
        if (EnsurePersonalContact(book, m))
            book.AddContactToGroup(m);
    }
    return kSaved;
}

} // namespace

CNewGroupWnd::CNewGroupWnd(Node* parent) : m_pParent(parent) {}

CNewGroupWnd::~CNewGroupWnd()
{
    // Destroying a thread that is still joinable ends the program, so the destructor waits for a
    // running save to finish.
    if (m_saveThread.joinable())
        m_saveThread.join();
}

void CNewGroupWnd::OnFinalMessage(HWND hWnd)
{
    WindowImplBase::OnFinalMessage(hWnd);
    delete this;
}

CControlUI* CNewGroupWnd::CreateControl(LPCTSTR pstrClass)
{
    if (std::wcscmp(pstrClass, L"GIFANIM") == 0)
        return new CGifAnimUI;
    // An "EditGroup" element becomes a plain edit, so it can be cast to CEditUI.
    if (std::wcscmp(pstrClass, L"EditGroup") == 0)
        return new CEditUI;
    return nullptr;
}

void CNewGroupWnd::InitWindow()
{
    if (CControlUI* c = m_PaintManager.FindControl(L"LabelPic"))
        c->SetVisible(false);
    ShowMemberCount();
    if (auto* e = dynamic_cast<CEditUI*>(m_PaintManager.FindControl(L"EditGroupName"))) {
        e->SetTipValue(Txt(5127).c_str());
        e->SetTipValueColor(0xFF989898);
        e->SetMaxChar(199);
    }
    // In mode 0 the button that opens the member picker is disabled.
    if (CControlUI* c = m_PaintManager.FindControl(L"AddNewGroupBtn"))
        c->SetEnabled(GroupWndMode != 0);
    struct TextOf
    {
        const wchar_t* name;
        int id;
    };
    for (const TextOf& t : {TextOf{L"titletext", 6301}, TextOf{L"SaveNewGroupBtn", 6302},
                            TextOf{L"CancelBtn", 6303}, TextOf{L"title", 6304}})
        if (CControlUI* c = m_PaintManager.FindControl(t.name))
            c->SetText(Txt(t.id).c_str());
    // A skinColour of 0 means none is set, and the title keeps the colour of the layout.
    if (auto* title = dynamic_cast<CLabelUI*>(m_PaintManager.FindControl(L"titletext")))
        if (skinColour)
            title->SetTextColor(skinColour);
}

void CNewGroupWnd::ShowMemberCount()
{
    if (CControlUI* c = m_PaintManager.FindControl(L"LabelTeamMembers"))
        c->SetText((Txt(5207) + L"(" + std::to_wstring(m_members.size()) + L")").c_str());
}

bool CNewGroupWnd::OpenMemberPicker()
{
    auto* edit = m_PaintManager.FindControl(L"EditGroupName");
    // A group needs a name before members can be picked.
    if (!edit || OnlyBlanks(edit->GetText().GetData())) {
        ShowMessageBox(Txt(5301).c_str(), m_hWnd, Txt(5350).c_str(), 1);
        return false;
    }
    auto* picker = new CAddGroupMemberWnd;
    picker->OwnerWindow = m_hWnd;
    // Titled as its title bar, in the language in force.
    if (!picker->Create(m_hWnd, Txt(6001).c_str(), 0x10CF0000, 0x110)) {
        delete picker;
        return false;
    }
    picker->CenterWindow();
    // Set only while the modal loop runs, so it doesn't point to a picker that has closed.
    m_pPicker = picker;
    picker->ShowModal();
    m_pPicker = nullptr;
    return true;
}

// The first entry for an address wins and null contacts are skipped. With A present, picking A and
// B adds only B: the count goes to 2 and one row is built.
void CNewGroupWnd::AddMembers(const MemberMap& picked)
{
    for (const auto& [address, contact] : picked)
        if (!m_members.count(address) && contact)
            m_members[address] = contact;
    if (!m_members.empty()) {
        ShowMemberCount();
        BuildMemberRows();
    }
}

void CNewGroupWnd::BuildMemberRows()
{
    auto* box = dynamic_cast<CContainerUI*>(m_PaintManager.FindControl(L"GroupWnd0"));
    if (!box)
        return;
    for (const auto& [address, contact] : m_members) {
        if (m_rows.count(address))
            continue;
        // The counter only goes up, so a member who is removed and added again gets new control
        // names. With address A the first row may be A3H0 and the next A4H0, and a pending
        // kRemoveRows for the old names can't hit the new row.
        const std::wstring stem = address + std::to_wstring(m_nRowCounter++);
        auto* line = new CHorizontalLayoutUI;
        line->SetAttribute(L"height", L"1");
        line->SetAttribute(L"bkcolor", L"#FFC9C9C9");
        line->SetAttribute(L"padding", L"35,0,35,0");
        line->SetName((stem + L"H0").c_str());
        auto* row = new CHorizontalLayoutUI;
        row->SetAttribute(L"height", L"32");
        row->SetAttribute(L"padding", L"35,0,35,0");
        row->SetName((stem + L"H1").c_str());
        auto* name = new CLabelUI;
        name->SetText(contact->ShowName);
        name->SetFixedWidth(60);
        name->SetName((stem + L"Lab0").c_str());
        auto* mail = new CLabelUI;
        mail->SetText(address.c_str());
        mail->SetName((stem + L"Lab2").c_str());
        auto* del = new CButtonUI;
        // The button's name is the bare address, which is the key Notify looks up in m_rows.
        del->SetName(address.c_str());
        del->SetFixedHeight(32);
        del->SetFixedWidth(32);
        del->SetNormalImage(L"ZennortContacts\\NewContactWnd\\Del0.png");
        del->SetHotImage(L"ZennortContacts\\NewContactWnd\\Del1.png");
        del->SetPushedImage(L"ZennortContacts\\NewContactWnd\\Del2.png");
        row->Add(name);
        row->Add(mail);
        row->Add(del);
        box->Add(line);
        box->Add(row);
        // The order matters: Notify takes entries 0 and 1 as the line and the row to remove.
        m_rows[address] = {stem + L"H0", stem + L"H1", stem + L"Lab0", address, stem + L"Lab2"};
    }
}

void CNewGroupWnd::ShowProgressView(bool progress)
{
    for (const wchar_t* n : {L"TitleArea", L"GroupWnd0", L"SaveArea"})
        if (CControlUI* c = m_PaintManager.FindControl(n))
            c->SetVisible(!progress);
    if (CControlUI* c = m_PaintManager.FindControl(L"NGProWnd"))
        c->SetVisible(progress);
}

void CNewGroupWnd::StartSave()
{
    // One save at a time: Enter and "Save" while it runs start nothing.
    if (m_bSaving)
        return;
    CControlUI* edit = m_PaintManager.FindControl(L"EditGroupName");
    const std::wstring name = TrimEnd(edit ? edit->GetText().GetData() : L"");
    if (name.empty() || OnlyBlanks(name)) {
        ShowMessageBox(Txt(5301).c_str(), m_hWnd, Txt(5350).c_str(), 0);
        return;
    }
    // The name is compared after trimming, so "Team " clashes with a sibling "Team". The
    // comparison is exact, so "team" doesn't.
    if (m_pParent)
        for (Node* sibling : m_pParent->SubNodes)
            if (name == sibling->Text.GetData()) {
                ShowMessageBox(Txt(5301).c_str(), m_hWnd, Txt(5351).c_str(), 0);
                return;
            }
    // The contacts are copied by value, so the thread doesn't share them with the window, where
    // rows can still be removed.
    std::vector<ContactData> members;
    for (const auto& [address, contact] : m_members)
        members.push_back(*contact);
    const std::string parentId = m_pParent ? m_pParent->IdText : std::string();
    const std::wstring path = GetContactsDatabasePath();
    m_bSaving = true;
    ShowProgressView(true);
    // The thread gets the handle and copies, not the window object, so it touches no members.
    HWND self = m_hWnd;
    if (m_saveThread.joinable())
        m_saveThread.join(); // the last save has posted its end already
    m_saveThread = std::thread([self, path, name, parentId, members = std::move(members)]() mutable {
        const int result = SaveGroup(path, name, parentId, std::move(members));
        // The window may be gone by now; a post to it then goes nowhere.
        auto* stored = new std::wstring(name);
        // A posted name belongs to the handler of kSaveDone; if the post fails, nobody else will
        // free it.
        if (!::PostMessage(self, kSaveDone, static_cast<WPARAM>(result), reinterpret_cast<LPARAM>(stored)))
            delete stored;
    });
}

void CNewGroupWnd::OnSaveDone(int result, const std::wstring& name)
{
    m_bSaving = false;
    // After a failure the name and the members are still in place, so the user can try again.
    if (result != kSaved) {
        ShowProgressView(false);
        return;
    }
    // Sent synchronously, because the tree gets a bare pointer into name, which is valid only
    // during this call.
    if (HostManager)
        if (CControlUI* tree = HostManager->FindControl(L"ContactGroupTree"))
            HostManager->SendNotify(tree, L"UpdateTree", reinterpret_cast<WPARAM>(name.c_str()), 3025, false);
    Close(1);
}

LRESULT CNewGroupWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // The map is only read here and stays the sender's, so it must live until this message has
    // been handled.
    if (uMsg == kMembersPicked) {
        if (wParam)
            AddMembers(*reinterpret_cast<const MemberMap*>(wParam));
        return 0;
    }
    if (uMsg == kSaveDone) {
        // Takes over the string the thread allocated and frees it on leaving; a null pointer gives
        // an empty name.
        std::unique_ptr<std::wstring> name(reinterpret_cast<std::wstring*>(lParam));
        OnSaveDone(static_cast<int>(wParam), name ? *name : std::wstring());
        return 0;
    }
    if (uMsg == kRemoveRows) {
        // Takes over the names posted by Notify. A control that is no longer found is passed over.
        std::unique_ptr<std::vector<std::wstring>> names(reinterpret_cast<std::vector<std::wstring>*>(lParam));
        auto* box = dynamic_cast<CContainerUI*>(m_PaintManager.FindControl(L"GroupWnd0"));
        if (names && box)
            for (const std::wstring& n : *names)
                if (CControlUI* c = m_PaintManager.FindControl(n.c_str()))
                    box->Remove(c);
        return 0;
    }
    if (uMsg == WM_KEYDOWN && wParam == VK_RETURN) {
        StartSave();
        return 0;
    }
    return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

// Escape is reported as handled, so it doesn't close the window and lose the input.
LRESULT CNewGroupWnd::ResponseDefaultKeyEvent(WPARAM wParam)
{
    if (wParam == VK_ESCAPE)
        return TRUE;
    return FALSE;
}

void CNewGroupWnd::Notify(TNotifyUI& msg)
{
    const std::wstring name = msg.pSender ? msg.pSender->GetName().GetData() : L"";
    if (msg.sType == L"return") {
        // The window's own Enter already saves.
    } else if (msg.sType == L"click") {
        // Looked up before the fixed button names, as the delete button of a row is named by its
        // address.
        auto row = m_rows.find(name);
        if (row != m_rows.end()) {
            auto* box = dynamic_cast<CContainerUI*>(m_PaintManager.FindControl(L"GroupWnd0"));
            // Copied, because the erase below destroys the entry the names are in.
            const std::vector<std::wstring> names = row->second;
            m_rows.erase(row);
            m_members.erase(name);
            ShowMemberCount();
            // Hidden now, removed after this handler: the pressed button is in the row.
            (void)box;
            for (const std::wstring& n : {names[0], names[1]})
                if (CControlUI* c = m_PaintManager.FindControl(n.c_str()))
                    c->SetVisible(false);
            // The posted message owns this list; it is freed here only when the post fails.
            auto* later = new std::vector<std::wstring>{names[0], names[1]};
            if (!::PostMessage(m_hWnd, kRemoveRows, 0, reinterpret_cast<LPARAM>(later)))
                delete later;
            return;
        }
        if (name == L"MinBtn")
            ::SendMessage(m_hWnd, WM_SYSCOMMAND, 0xF020, 0);
        else if (name == L"CloseBtn" || name == L"CancelBtn")
            Close(1);
        else if (name == L"AddNewGroupBtn")
            OpenMemberPicker();
        else if (name == L"SaveNewGroupBtn")
            StartSave();
    }
    WindowImplBase::Notify(msg);
}

} // namespace ZennortContactDll
