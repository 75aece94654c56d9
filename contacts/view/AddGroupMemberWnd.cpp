/*
 * Shows the address book as a tree beside two lists and lets the user collect contacts as group
 * members. InitWindow builds the tree and the list columns; a click on a tree node fills the
 * source list, and the add and remove buttons change the selected list. Confirm gathers the
 * selected list into a map and sends it to OwnerWindow before closing. The controls are created
 * through CreateControl and may be absent from the skin, so their pointers are tested before use.
 * Tree building runs under TreeLock.
 */
#include "contacts/view/AddGroupMemberWnd.h"
#include "records/PanelMessages.h"

#include "contacts/data/AddressBook.h"
#include "contacts/view/ContactMainWnd.h"
#include "contacts/view/ContactTexts.h"
#include "contacts/view/CustomList.h"
#include "contacts/view/DirectoryTree.h"
#include "contacts/view/NewGroupWnd.h"

#include <set>

using namespace DuiLib;

namespace ZennortContactDll {

CAddGroupMemberWnd::CAddGroupMemberWnd() = default;

CAddGroupMemberWnd::~CAddGroupMemberWnd() = default;

void CAddGroupMemberWnd::OnFinalMessage(HWND hWnd)
{
    WindowImplBase::OnFinalMessage(hWnd);
    // The window frees itself after its last message, so it must be created with new and not be
    // touched by its creator once closed. Nothing may follow this line that uses a member.
    delete this;
}

// Remembers the tree and both lists as the skin creates them. The two lists are of the same class
// and differ only by the skin's class name, which decides which is the source and which the
// selection. Null means the class is not one of this window's own.
CControlUI* CAddGroupMemberWnd::CreateControl(LPCTSTR pstrClass)
{
    const std::wstring cls = pstrClass ? pstrClass : L"";
    if (cls == L"DirectoryTree")
        return m_pTree = new CDirectoryUI;
    if (cls == L"CustomList0")
        return m_pSource = new CCustomListUI;
    if (cls == L"CustomList1")
        return m_pSelected = new CCustomListUI;
    if (cls == L"EditGroup")
        return new CEditUI;
    return nullptr;
}

void CAddGroupMemberWnd::InitWindow()
{
    // Posted rather than sent, so opening this window does not wait for the main window to handle
    // it.
    if (HWND main = ::FindWindow(nullptr, L"Zennort"))
        ::PostMessage(main, kMsgContactsChanged, 8, 0);
    BuildAddressTree();
    if (auto* title = dynamic_cast<CLabelUI*>(m_PaintManager.FindControl(L"titletext")))
        if (skinColour)
            title->SetTextColor(skinColour);
    SetupLists();
    struct TextOf
    {
        const wchar_t* name;
        int id;
    };
    for (const TextOf& t : {TextOf{L"titletext", 6001}, TextOf{L"contactname", 6002},
                            TextOf{L"contactgroupname", 6003}, TextOf{L"ConfirmBtn", 6004},
                            TextOf{L"CancelBtn", 6005}})
        if (CControlUI* c = m_PaintManager.FindControl(t.name))
            c->SetText(Txt(t.id).c_str());
}

void CAddGroupMemberWnd::BuildAddressTree()
{
    if (!m_pTree)
        return;
    // The mutex is recursive because AddBusinessTrees, called at the end while this lock is held,
    // takes it again on the same thread. A plain mutex would deadlock there.
    std::lock_guard<std::recursive_mutex> lock(TreeLock());
    m_pTree->RemoveAll();
    const BookRootNodes roots = AddBookRoots(m_pTree);
    FrequentNode = roots.Frequent;
    PersonalNode = roots.Personal;
    AllContactsNode = roots.AllContacts;
    CorporateNode = roots.Corporate;
    // The filler has to exist and know the roots before the personal and the organisation branches
    // are filled, since both are built through it.
    m_pFiller = std::make_shared<CUpdateTree>(m_pTree, m_hWnd);
    m_pFiller->Reset();
    RegisterBookRoots(*m_pFiller, roots);
    if (UpdatePersonalTree(m_pFiller.get()) && PersonalNode)
        m_pTree->ExpandNode(PersonalNode, true);
    AddBusinessTrees();
}

void CAddGroupMemberWnd::AddBusinessTrees()
{
    if (!m_pTree || !CorporateNode)
        return;
    std::lock_guard<std::recursive_mutex> lock(TreeLock());
    RebuildOrganisationBranch(m_pTree, CorporateNode, m_pFiller.get());
}

void CAddGroupMemberWnd::SetupLists()
{
    struct Column
    {
        CCustomListUI* list;
        int title;
        const wchar_t* name;
        int index;
        int width;
    };
    // Rows and header are cleared before the columns are added, so the columns below start from an
    // empty header.
    for (CCustomListUI* list : {m_pSource, m_pSelected})
        if (list) {
            list->RemoveAll();
            list->ResetHeader();
        }
    // The source list shows name and address, 118 + 208 = 326 wide; the selected list shows the
    // name only. Its rows still carry the whole contact, from which the address is read later.
    for (const Column& c : {Column{m_pSource, 5101, L"lstNameH", 0, 118}, Column{m_pSource, 5102, L"lstEmailH", 1, 208},
                            Column{m_pSelected, 5101, L"lstNameH", 0, 260}})
        if (c.list)
            c.list->AddColumn(Txt(c.title).c_str(), c.name, c.index, c.width);
    for (CCustomListUI* list : {m_pSource, m_pSelected})
        if (list && list->GetHeader()) {
            list->GetHeader()->SetAttribute(_T("bordersize"), _T("1"));
            list->GetHeader()->SetAttribute(_T("bordercolor"), _T("#FFF5F6F7"));
            list->GetHeader()->SetAttribute(_T("inset"), _T("0,0,0,1"));
        }
}

void CAddGroupMemberWnd::LoadNodeContacts(const std::string& id, int kind, const std::wstring& account)
{
    if (!m_pSource)
        return;
    // Emptied before loading, so a node without contacts or a failed load shows an empty list, not
    // the contacts of the node before.
    m_pSource->RemoveAll();
    if (kind == kFrequentKind) {
        std::vector<ContactData> frequent = CopyFrequentContacts();
        if (!frequent.empty())
            m_pSource->FillContacts(std::move(frequent));
        return;
    }
    std::vector<ContactData> contacts;
    bool fill = false;
    // A successful load alone is not enough; the list is filled only if the loader also sets fill.
    if (LoadBookNodeContacts(id, kind, account, contacts, fill) && fill)
        m_pSource->FillContacts(std::move(contacts));
}

void CAddGroupMemberWnd::AddSelectedMembers()
{
    if (!m_pSource || !m_pSelected)
        return;
    // Addresses already in the selected list. The address is what identifies a member, so two
    // contacts with the same address count as one.
    std::set<std::wstring> picked;
    for (int i = 0; i < m_pSelected->GetCount(); ++i)
        if (auto c = m_pSelected->GetRowContact(i))
            picked.insert(c->Email);
    for (int row : m_pSource->GetSelection()) {
        auto contact = m_pSource->GetRowContact(row);
        if (!contact)
            break;
        // insert both tests and records the address. With a@x already picked and rows a@x, b@x,
        // b@x selected, only one row for b@x is added.
        if (!picked.insert(contact->Email).second)
            continue;
        const int added = m_pSelected->AddRow(m_pSelected->GetCount());
        if (added < 0)
            continue;
        m_pSelected->SetCellText(added, 0, contact->ShowName, contact->ShowName);
        // The contact is attached to the row because Confirm and the duplicate check read it from
        // there, not from the cell text.
        m_pSelected->SetRowContact(added, contact);
    }
    m_pSource->UnselectAll();
    m_pSelected->Invalidate();
}

void CAddGroupMemberWnd::RemoveSelectedMembers()
{
    if (!m_pSelected)
        return;
    // A copy, so removing rows below cannot change the set being used.
    const std::set<int> selected = m_pSelected->GetSelection();
    const int count = m_pSelected->GetCount();
    if (static_cast<int>(selected.size()) == count) {
        m_pSelected->RemoveAll();
    } else if (selected.size() == 1) {
        const int row = *selected.begin();
        if (row < count)
            m_pSelected->RemoveAt(row);
    } else {
        // Row numbers shift as rows go, so the addresses are noted first and the rows then matched
        // by address from the end. With rows 1 and 3 of five selected, removing 3 leaves row 1 in
        // its place. With nothing selected the set is empty and no row is removed.
        std::set<std::wstring> addresses;
        for (int row : selected)
            if (auto c = m_pSelected->GetRowContact(row))
                addresses.insert(c->Email);
        for (int row = count - 1; row >= 0; --row)
            if (auto c = m_pSelected->GetRowContact(row); c && addresses.count(c->Email))
                m_pSelected->RemoveAt(row);
    }
    m_pSelected->UnselectAll();
    m_pSelected->NeedUpdate();
    m_pSelected->Invalidate();
}

void CAddGroupMemberWnd::Confirm()
{
    MemberMap picked;
    if (m_pSelected)
        for (int i = 0; i < m_pSelected->GetCount(); ++i)
            if (auto c = m_pSelected->GetRowContact(i))
                picked.emplace(c->Email, c);
    // SendMessage returns only after the owner has handled the message, which keeps the pointer to
    // the local map valid. The owner must copy what it needs, and a posted message would not do.
    // An empty map is sent too.
    if (OwnerWindow)
        ::SendMessage(OwnerWindow, kMembersPicked, reinterpret_cast<WPARAM>(&picked), 0);
    // The same code as for cancelling, so the owner can tell a confirmed choice only by the
    // message.
    Close(1);
}

LRESULT CAddGroupMemberWnd::ResponseDefaultKeyEvent(WPARAM wParam)
{
    // Enter closes with its own code, 8, and does not go through Confirm, so no members are sent.
    // Escape is reported as handled and leaves the window open.
    if (wParam == VK_RETURN) {
        Close(8);
        return TRUE;
    }
    return wParam == VK_ESCAPE ? TRUE : FALSE;
}

void CAddGroupMemberWnd::Notify(TNotifyUI& msg)
{
    const std::wstring name = msg.pSender ? msg.pSender->GetName().GetData() : L"";
    if (msg.sType == DUI_MSGTYPE_CLICK) {
        if (name == L"CloseBtn" || name == L"CancelBtn")
            Close(1);
        else if (name == L"ConfirmBtn")
            Confirm();
        else if (name == L"AddMember")
            AddSelectedMembers();
        else if (name == L"RemoveMember")
            RemoveSelectedMembers();
    } else if (msg.sType == DUI_MSGTYPE_ITEMCLICK && m_pTree && m_pTree->HoldsItem(msg.pSender)) {
        // The cast relies on HoldsItem having confirmed that the sender is an item of this tree.
        Node* node = static_cast<CTreeDirElementUI*>(msg.pSender)->GetNode();
        if (node) {
            // A leaf is selected, while a node with children is opened or closed. Both kinds go on
            // to load their contacts.
            if (node->SubNodes.empty())
                m_pTree->SelectItem(m_pTree->GetItemIndex(msg.pSender));
            else
                m_pTree->ExpandNode(node, !node->Expanded);
            CurrentKind = node->BookKind;
            if (CurrentKind < 0)
                return;
            // m_pCurrent holds its own copy of the node, not a pointer to the tree's.
            m_pCurrent = std::make_shared<Node>(*node);
            if (CurrentKind == kCorporateKind) {
                // Corporate nodes also need their account to be looked up, and it comes from the
                // branch record. A node without a record passes an empty account.
                const BranchData* b = node->BranchRecord();
                LoadNodeContacts(node->IdText, CurrentKind, b ? b->AccountEmail : L"");
            } else {
                LoadNodeContacts(node->IdText, CurrentKind, L"");
            }
            if (m_pSource)
                m_pSource->NeedUpdate();
        }
    } else if (msg.sType == DUI_MSGTYPE_ITEMSELECT) {
        // Selecting in one list clears the other, so only one of them shows a selection at a time.
        if (msg.pSender == m_pSource && m_pSelected)
            m_pSelected->UnselectAll();
        else if (msg.pSender == m_pSelected && m_pSource)
            m_pSource->UnselectAll();
    }
    WindowImplBase::Notify(msg);
}

} // namespace ZennortContactDll
