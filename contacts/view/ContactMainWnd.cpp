/*
 * Runs the address book panel: a tree of books and groups, a contact list and a detail page,
 * driven by Notify and MessageHandler. OnUpdateSafe opens the books and RebuildTree fills the
 * tree; a clicked node then goes through SelectTreeNode and FillContactList to the list, and a
 * selected row through ShowContactDetail to the detail page. CurrentNode is a copy of the chosen
 * node and outlives a rebuild, so its Element must be checked with HoldsItem before use. Tree
 * rebuilds hold TreeLock, which GetAddressListItem takes too. Dropped contacts are stored by
 * worker threads on their own copies.
 */
#include "contacts/view/ContactMainWnd.h"
#include "contacts/view/ContactExports.h"
#include "records/PanelMessages.h"

#include "records/PanelRecords.h"
#include "contacts/data/AddressBook.h"
#include "contacts/data/AddressBookServices.h"
#include "contacts/data/DBOfPersonal.h"
#include "contacts/data/ContactPicture.h"
#include "contacts/data/OrgAccounts.h"
#include "contacts/view/ContactMessageBox.h"
#include "contacts/view/ContactTexts.h"
#include "contacts/view/CustomList.h"
#include "contacts/view/DirectoryTree.h"
#include "contacts/view/MenuWnd.h"
#include "contacts/view/NewContactWnd.h"
#include "contacts/view/NewGroupWnd.h"
#include "contacts/view/ProgressWndEx.h"
#include "contacts/view/RichEditEx.h"
#include "contacts/data/RefreshTask.h"
#include "platform/win/Files.h"
#include "platform/dui/UIRender.h"
#include "platform/dui/PictureCursor.h"
#include "platform/dui/WinUser.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>

using namespace DuiLib;

namespace ZennortContactDll {

namespace {

// Markup of the collapsed-branch picture. It goes between the indentation and the escaped name
// when a row's text is put together.
const wchar_t kNoExpand[] = L"<i ZennortContacts\\ContactMainWnd\\noexpand.png >";

using ContactList_t = std::vector<ContactData>;

// Walks up the parents, so the root itself counts as inside and a null control does not.
bool IsInside(CControlUI* c, CControlUI* root)
{
    for (; c; c = c->GetParent())
        if (c == root)
            return true;
    return false;
}

// The whole text has to be a number: "12" gives 12, while "12a" and an empty id give 0, which the
// callers read as "no group". Windows has a 32-bit long and strtol clamps to its range, so the
// cast loses nothing.
int GroupNumber(const std::string& id)
{
    if (id.empty())
        return 0;
    char* end = nullptr;
    const long v = std::strtol(id.c_str(), &end, 10);
    return end && *end == 0 ? static_cast<int>(v) : 0;
}

std::wstring CutTo(const std::wstring& s, size_t n)
{
    return s.size() > n ? s.substr(0, n) : s;
}

} // namespace

// ---- tree filler

bool CUpdateTree::Visit(ITreeNode* node, int event)
{
    // OnNode's result is dropped: the walk gets true for every event, even for a node that found
    // no parent.
    if (event == kVisitBegin)
        OnBegin(node);
    else if (event == kVisitEnd)
        OnEnd(node);
    else
        OnNode(node);
    return true;
}

// After this the roots have to be registered again before the next walk, or the nodes of that walk
// find no root to hang under.
bool CUpdateTree::Reset()
{
    m_roots.clear();
    return true;
}

// The Tag of a data node holds the tree row made for it, which is how a child finds its parent
// row. A parent must therefore be visited before its children. A node without a tagged parent goes
// directly under the root registered for its kind.
bool CUpdateTree::OnNode(ITreeNode* node)
{
    auto it = m_roots.find(node->GetKind());
    Node* root = it == m_roots.end() ? nullptr : it->second;
    Node* parent = nullptr;
    if (node->GetParent() && node->GetParent()->Tag)
        parent = static_cast<Node*>(node->GetParent()->Tag);
    else
        parent = root;
    if (!parent) {
        // Cleared so that the children, which look at this Tag, do not take a pointer from an
        // earlier walk for their parent row.
        node->Tag = nullptr;
        return true;
    }
    node->Tag = CreateElement(node, parent, node->GetKind());
    return true;
}

// The root is opened once its children are in place, at the end of the walk.
void CUpdateTree::OnEnd(ITreeNode* node)
{
    auto it = m_roots.find(node->GetKind());
    if (it != m_roots.end() && m_pTree)
        m_pTree->ExpandNode(it->second, true);
}

// A node whose data is not a BranchData record still gets a row, with an empty name. Without a
// tree the result is null, and OnNode stores that null in the Tag.
Node* CUpdateTree::CreateElement(ITreeNode* node, Node* parent, int kind)
{
    size_t size = 0;
    auto* data = dynamic_cast<BranchData*>(node->GetData(&size));
    const wchar_t* name = data ? data->Name : L"";
    return m_pTree ? m_pTree->AddNode(name, name, name, false, kind, parent, node) : nullptr;
}

// ---- panel

CContactMainWnd::CContactMainWnd(CPaintManagerUI* host, int& language)
{
    // Leaving here skips the layout and the registration with the host. The destructor undoes the
    // registration by m_bRegistered, which is set further down, after the layout was built.
    if (!host)
        return;
    languageFlag = language;
    // The skin folder is the program folder's "skin".
    DragCursor = ::LoadCursorFromFileW((std::wstring(CPaintManagerUI::GetResourcePath().GetData()) + L"Icon/movetab.png").c_str());
    if (!DragCursor)
        DragCursor = ::LoadCursor(nullptr, MAKEINTRESOURCE(IDC_HAND));
    NoDropCursor = ::LoadCursor(nullptr, MAKEINTRESOURCE(IDC_NO));
    ArrowCursor = ::LoadCursor(nullptr, MAKEINTRESOURCE(IDC_ARROW));
    // Set before the layout is built, because CreateControl passes m_pManager on to the rich edits
    // it makes.
    m_pManager = host;
    hostPaintManager = host;
    CDialogBuilder builder;
    // The builder gets this panel as its callback, so CreateControl runs during this call and
    // GroupTree and ContactList are filled in by the time it returns.
    CControlUI* root = builder.Create(STRINGorID(L"ZennortContacts/ContactMainWnd/ContactMainWnd.xml"),
                                      STRINGorID(static_cast<LPCTSTR>(nullptr)), this, host, nullptr);
    if (root) {
        Add(root);
        host->AddNotifier(this);
        host->AddMessageFilter(this);
        m_bRegistered = true;
        SetContactsPaintManager(host, this);
    }
    LoadLanguage();
}

CContactMainWnd::~CContactMainWnd()
{
    // Refresh tasks and the shared paint manager go first, while the panel can still take a
    // report. The notifier and the message filter are removed further down.
    if (m_bRegistered) {
        // No refresh may report to a panel that is gone.
        DeleteRefreshTasks();
        SetContactsPaintManager(nullptr, nullptr);
    }
    if (SyncWaitWnd) {
        // The window is destroyed while its object still exists to handle the closing messages;
        // the object is deleted after that.
        if (::IsWindow(SyncWaitWnd->GetHWND()))
            ::DestroyWindow(SyncWaitWnd->GetHWND());
        delete SyncWaitWnd;
    }
    if (m_bRegistered && m_pManager) {
        m_pManager->RemoveNotifier(this);
        m_pManager->RemoveMessageFilter(this);
    }
    // Waits for drops that are still being stored. Destroying a std::thread that is still joinable
    // would end the program.
    JoinDropWorkers();
    FreeLanguage();
    // Cleared only if it is still this panel's host, so a panel created later keeps the one it
    // set.
    if (hostPaintManager == m_pManager)
        hostPaintManager = nullptr;
}

// Makes the custom controls named in the layout. The tree and the list are remembered as they are
// made; if the layout held two of a class, the last one would be the one used. Other names give
// null.
CControlUI* CContactMainWnd::CreateControl(LPCTSTR pstrClass)
{
    const std::wstring cls = pstrClass ? pstrClass : L"";
    if (cls == L"DirectoryTree")
        return GroupTree = new CDirectoryUI;
    if (cls == L"CustomList")
        return ContactList = new CCustomListUI;
    if (cls == L"RichEditEx")
        return new CRichEditExUI(m_pManager, this);
    return nullptr;
}

// Searches below this panel only, so a control of the same name elsewhere in the host window is
// not found. The result may be null, and the callers check for it.
CControlUI* CContactMainWnd::Find(LPCTSTR name) const
{
    return m_pManager ? m_pManager->FindSubControlByName(const_cast<CContactMainWnd*>(this), name) : nullptr;
}

HWND CContactMainWnd::PaintWindow() const
{
    return m_pManager ? m_pManager->GetPaintWindow() : nullptr;
}

// Serves as the test that the books have been opened: the root rows come with RebuildTree, and
// commands that ask this first do nothing until then.
bool CContactMainWnd::HasTreeItems() const
{
    return GroupTree && GroupTree->GetCount() > 0;
}

void CContactMainWnd::ShowPage(LPCTSTR name, bool show)
{
    if (CControlUI* c = Find(name))
        c->SetVisible(show);
}

// Runs on the "windowinit" notification. DetailBinder gets its paint manager here, so this must
// come before a contact is opened for editing.
void CContactMainWnd::InitWindow()
{
    DetailBinder.Bind(1, m_pManager);
    ShowPage(L"DelEmail0", false);
    ShowPage(L"DelTel0", false);
    ShowPage(L"Edit_Detail", false);
    ShowPage(L"Show_Detail", false);
    if (auto* e = dynamic_cast<CEditUI*>(Find(L"SearchEdit")))
        e->SetTipValueColor(0xFF989898);
}

// Puts the texts of the loaded language on the controls, so LoadLanguage must have run before. It
// is called at start and again on each language change.
void CContactMainWnd::ApplyTexts()
{
    if (auto* f = dynamic_cast<CEditUI*>(Find(L"FName")))
        f->SetTipValue(Txt(5118).c_str());
    if (auto* l = dynamic_cast<CEditUI*>(Find(L"LName")))
        l->SetTipValue(Txt(5119).c_str());
    FillSexCombo(dynamic_cast<CComboUI*>(Find(L"Sex")));
    SavedHeadImage.clear();
    PickedHeadImage.clear();
    struct TextOf
    {
        const wchar_t* name;
        int id;
        bool tip;
    };
    // A true third value means the text becomes the grey tip of an edit rather than its content.
    // Names that the layout lacks are skipped.
    static const TextOf texts[] = {
        {L"NewContactBtn", 6101, false}, {L"AddGroupBtn", 6102, false}, {L"WriteBtn", 6103, false},
        {L"DeleteContactBtn", 6104, false}, {L"SynchronousBtn", 6105, false}, {L"SearchEdit", 6106, true},
        {L"emailname", 6108, false}, {L"AddEmail", 6109, false}, {L"phonename", 6110, false},
        {L"AddTel", 6111, false}, {L"notename", 6112, false}, {L"InfoEx", 6113, false},
        {L"Save0", 6131, false}, {L"Cancel0", 6132, false}, {L"LabGroup", 6133, false},
        {L"ShowEdit", 6134, false}, {L"LabEmail", 6135, false}, {L"LabPhone", 6136, false},
        {L"LabNote", 6137, false}, {L"LabSex", 6138, false}, {L"LabBri", 6139, false},
        {L"LabNick", 6140, false}, {L"LabWeb", 6141, false}, {L"LabAddrH", 6142, false},
        {L"LabCompany", 6143, false}, {L"LabDep", 6144, false}, {L"LabPos", 6145, false},
        {L"LabFax", 6146, false}, {L"LabAddrC", 6147, false}, {L"LabStatus", 6148, false},
    };
    for (const TextOf& t : texts) {
        CControlUI* c = Find(t.name);
        if (!c)
            continue;
        if (t.tip) {
            if (auto* e = dynamic_cast<CEditUI*>(c))
                e->SetTipValue(Txt(t.id).c_str());
        } else {
            c->SetText(Txt(t.id).c_str());
        }
    }
    if (auto* b = dynamic_cast<CButtonUI*>(Find(L"SynchronousBtn"))) {
        // Only languages 0 and 1 have their own button pictures; another one leaves the layout's
        // pictures and width as they are. For language 1 the normal picture is
        // EN_Picture\Synchr0.png, the hot one Synchr1.png and the pushed one Synchr2.png, at a
        // width of 120.
        const wchar_t* folder = languageFlag == 0 ? L"CH_Picture" : languageFlag == 1 ? L"EN_Picture" : nullptr;
        if (folder) {
            auto pic = [&](int i) {
                return std::wstring(L"file='ZennortContacts\\ContactMainWnd\\") + folder + L"\\Synchr" +
                       std::to_wstring(i) + L".png'";
            };
            b->SetNormalImage(pic(0).c_str());
            b->SetHotImage(pic(1).c_str());
            b->SetPushedImage(pic(2).c_str());
            b->SetFixedWidth(languageFlag == 0 ? 72 : 120);
        }
    }
    // The language now on screen, which can differ from languageFlag between a change and the next
    // call of this method.
    m_nTextsLanguage = languageFlag;
}

// Called again after a language change, so the old columns are reset before the new ones are
// added. The rows go too; whoever calls this has to fill the list again.
void CContactMainWnd::SetupListHeader()
{
    if (!ContactList)
        return;
    ContactList->RemoveAll();
    ContactList->ResetHeader();
    ContactList->AddColumn(Txt(5101).c_str(), L"lstNameH", 0, 100);
    ContactList->AddColumn(Txt(5102).c_str(), L"lstEmailH", 1, 180);
}

// These buttons change the personal book, so SelectTreeNode turns them off for the frequent and
// the corporate book.
void CContactMainWnd::SetButtonsEnabled(bool enabled)
{
    for (const wchar_t* n : {L"AddGroupBtn", L"NewContactBtn", L"DeleteContactBtn"})
        if (CControlUI* c = Find(n))
            c->SetEnabled(enabled);
}

// No pointer to an open menu is kept; it is found by its class and title. The close is sent rather
// than posted, so it has been handled before the caller goes on to open another menu.
void CContactMainWnd::CloseContextMenu()
{
    if (HWND menu = ::FindWindow(L"CMenuWnd", L"RightMenu"))
        ::SendMessage(menu, WM_CLOSE, 0, 0);
}

// ---- tree

void CContactMainWnd::SyncOrganisationAccounts()
{
    SyncBoundAccounts();
}

// Order matters here. The old root pointers are dropped along with the old rows, the new roots are
// registered with the filler before the walks that need them, and BookRoots is taken at the end.
// The lock is recursive, so callers such as DeleteSelection may already hold it.
void CContactMainWnd::RebuildTree()
{
    if (!GroupTree)
        return;
    std::lock_guard<std::recursive_mutex> lock(TreeLock());
    BookRoots.clear();
    GroupTree->RemoveAll();
    FrequentNode = PersonalNode = AllContactsNode = CorporateNode = nullptr;
    // OnUpdateSafe sets the flag when the account record brings its own account UID.
    if (!SkipAccountSync)
        SyncOrganisationAccounts();
    const BookRootNodes roots = AddBookRoots(GroupTree);
    FrequentNode = roots.Frequent;
    PersonalNode = roots.Personal;
    AllContactsNode = roots.AllContacts;
    CorporateNode = roots.Corporate;
    TreeFiller = std::make_shared<CUpdateTree>(GroupTree, PaintWindow());
    TreeFiller->Reset();
    RegisterBookRoots(*TreeFiller, roots);
    UpdatePersonalTree(TreeFiller.get());
    if (PersonalNode && !PersonalNode->SubNodes.empty())
        GroupTree->ExpandNode(PersonalNode, true);
    RebuildCorporateBranch();
    // Two entries in a fixed order, personal then corporate. A missing root gives an empty
    // reference, so the positions do not shift.
    BookRoots = {LiveNodeRef(PersonalNode), LiveNodeRef(CorporateNode)};
    GroupTree->NeedUpdate();
    // The references handed out earlier became stale with the old rows, so the windows that asked
    // for them get new ones.
    AnswerBookAskers();
}

// With an asker, only that window is answered, and it stays listed for later rebuilds. Without
// one, the answer goes to all listed windows. A window that asks twice is listed once.
void CContactMainWnd::AnswerBookAskers(HWND asker)
{
    std::lock_guard<std::recursive_mutex> lock(TreeLock());
    if (asker && std::find(BookAskers.begin(), BookAskers.end(), asker) == BookAskers.end())
        BookAskers.push_back(asker);
    // A window that is gone is forgotten; the others get a copy each, no
    // roots before the books are open.
    BookAskers.erase(std::remove_if(BookAskers.begin(), BookAskers.end(),
                                    [&](HWND h) {
                                        // False keeps the entry: the other windows stay listed
                                        // without getting an answer this time.
                                        if (asker && h != asker)
                                            return false;
                                        return !BookRootPosts().Post(h, kMsgAddressBookRoots,
                                                                     std::make_unique<std::vector<NodeRef>>(
                                                                         BookRoots.begin(), BookRoots.end()));
                                    }),
                     BookAskers.end());
}

// Replaces the corporate rows alone, so the personal groups stay as they are when a directory
// refresh ends.
void CContactMainWnd::RebuildCorporateBranch()
{
    if (!GroupTree || !CorporateNode)
        return;
    std::lock_guard<std::recursive_mutex> lock(TreeLock());
    RebuildOrganisationBranch(GroupTree, CorporateNode, TreeFiller.get());
}

// The calls set the order in which the books appear. A root that could not be added stays null,
// and the filler then skips nodes that have no other parent.
BookRootNodes AddBookRoots(CDirectoryUI* tree)
{
    BookRootNodes r;
    r.Frequent = tree->AddNode(Txt(5201).c_str(), Txt(5201).c_str(), L"FrequentContacts", true, kFrequentKind,
                               nullptr);
    r.Personal = tree->AddNode(Txt(5202).c_str(), Txt(5202).c_str(), L"PersonalAddressBook", true, kPersonalKind,
                               nullptr);
    // This must be the first child of the personal root: ReloadPersonalGroups removes the sub
    // nodes from the back and leaves the first one standing.
    if (r.Personal)
        r.AllContacts = tree->AddNode(Txt(5108).c_str(), Txt(5109).c_str(), L"NoGroup", true, kAllContactsKind,
                                      r.Personal);
    r.Corporate = tree->AddNode(Txt(5203).c_str(), Txt(5203).c_str(), L"EnterpriseAddressBookNode", true,
                                kCorporateKind, nullptr);
    return r;
}

// Ties each kind to the row under which the filler hangs top-level nodes of that kind.
void RegisterBookRoots(CUpdateTree& filler, const BookRootNodes& roots)
{
    filler.SetRoot(kFrequentKind, roots.Frequent);
    filler.SetRoot(kPersonalKind, roots.Personal);
    filler.SetRoot(kAllContactsKind, roots.AllContacts);
    filler.SetRoot(kCorporateKind, roots.Corporate);
}

void RebuildOrganisationBranch(CDirectoryUI* tree, Node* corporate, IVisitorOfTree* filler)
{
    // Taken from the back, one by one. The loop relies on RemoveNode taking the node out of
    // SubNodes.
    while (!corporate->SubNodes.empty())
        tree->RemoveNode(corporate->SubNodes.back());
    // Counts the domains whose tree was loaded, not the domains tried, so it matches the child
    // positions. With domains A, B and C where B fails, A is child 0 and C is child 1.
    size_t i = 0;
    for (const std::wstring& domain : OrgAccountMgr().GetOrgAccountDomains()) {
        if (!UpdateBusinessTree(filler, domain))
            continue;
        if (i < corporate->SubNodes.size()) {
            Node* child = corporate->SubNodes[i];
            if (!child->SubNodes.empty()) {
                // The branch starts out closed, and its text is put together anew so that it shows
                // the collapsed picture.
                tree->ExpandNode(child, false);
                if (child->Element)
                    child->Element->SetText(
                        (CDirectoryUI::Indent(child->Level) + kNoExpand + CDirectoryUI::Escaped(child->Text)).c_str());
            }
        }
        ++i;
    }
}

// Gives two answers. The return value says whether the load went well; "fill" says whether "out"
// has rows to show. A personal node without a group number returns true with fill false, which
// means an empty list and no error. A failed read gives false for both.
bool LoadBookNodeContacts(const std::string& id, int kind, const std::wstring& account,
                          std::vector<ContactData>& out, bool& fill)
{
    fill = false;
    switch (kind) {
    case kCorporateKind:
        fill = LoadBusinessContacts(out, id.c_str(), account);
        return fill;
    case kPersonalKind: {
        const int group = GroupNumber(id);
        if (group == 0)
            return true;
        fill = LoadPersonalContacts(out, group);
        return fill;
    }
    case kAllContactsKind:
        fill = LoadAllPersonalContacts(out, 0);
        return fill;
    default:
        return true;
    }
}

// Shows the contacts of a clicked tree row. A click also opens or closes a node that has sub
// nodes, and it ends a search.
void CContactMainWnd::SelectTreeNode(CControlUI* item)
{
    if (!HasTreeItems())
        return;
    CloseContextMenu();
    if (SyncWaitWnd)
        SyncWaitWnd->ShowWindow(false);
    SearchMode = 0;
    SelectedRow = -1;
    // Has to come before the cast below: it proves that the control is a row of this tree.
    if (!GroupTree->HoldsItem(item))
        return;
    // Has to run before CurrentNode changes, since it stores the typed name in the node that
    // CurrentNode refers to.
    CommitRename();
    Node* node = static_cast<CTreeDirElementUI*>(item)->GetNode();
    if (!node)
        return;
    if (!node->SubNodes.empty())
        GroupTree->ExpandNode(node, !node->Expanded);
    GroupTree->SelectItem(GroupTree->GetItemIndex(item));
    selectedNodeKind = node->BookKind;
    // A negative kind belongs to no book: the row is selected, but the list and CurrentNode stay
    // as they were.
    if (node->BookKind < 0)
        return;
    CurrentNode = std::make_shared<Node>(*node);
    switch (node->BookKind) {
    case kFrequentKind:
        SetButtonsEnabled(false);
        CorporateSelected = 0;
        FillContactList(node->IdText, node->BookKind, L"");
        break;
    case kPersonalKind:
    case kAllContactsKind:
        SetButtonsEnabled(true);
        CorporateSelected = 0;
        FillContactList(node->IdText, node->BookKind, L"");
        break;
    case kCorporateKind: {
        SetButtonsEnabled(false);
        CorporateSelected = 1;
        // A node without a branch record has no account, and an empty one is passed on.
        const BranchData* b = node->BranchRecord();
        FillContactList(node->IdText, node->BookKind, b ? b->AccountEmail : L"");
        break;
    }
    default:
        break;
    }
    // Comes after the list was filled, because FillContactList hides the default page through
    // HideContactEditor.
    ShowNoContactDetail();
}

// The row number -1 means that no contact is shown; ShowContactEditor then falls back on the
// list's selection.
void CContactMainWnd::ShowNoContactDetail()
{
    SelectedRow = -1;
    ShowPage(L"Show_Detail", false);
    ShowPage(L"Edit_Detail", false);
    ShowPage(L"Default_Detail", true);
}

// Swaps the name inside the existing row text instead of setting a new text, so the indentation
// and picture markup around it stay.
void CContactMainWnd::RelabelTreeRoots(int oldLanguage)
{
    (void)oldLanguage;
    if (!HasTreeItems())
        return;
    struct Relabel
    {
        Node* node;
        const wchar_t* chinese;
        const wchar_t* english;
        int id;
    };
    std::vector<Relabel> rows{{FrequentNode, L" 常用联系人", L" Frequent contacts", 5201},
                              {PersonalNode, L"个人通讯录", L"Personal address book", 5106},
                              {CorporateNode, L"企业通讯录", L"Corporate address book", 5105}};
    // The sub nodes are all listed, but a row whose text lacks the searched name is passed over
    // below.
    if (PersonalNode)
        for (Node* c : PersonalNode->SubNodes)
            rows.push_back({c, L"所有联系人", L"All contacts", 5108});
    for (const Relabel& r : rows) {
        if (!r.node || !r.node->Element || (languageFlag != 0 && languageFlag != 1))
            continue;
        // The text to look for is that of the other language: with languageFlag 1 the Chinese name
        // is searched and replaced by the loaded text. Languages other than 0 and 1 were skipped
        // above, as there is no name to search for.
        const std::wstring from = languageFlag == 0 ? r.english : r.chinese;
        const std::wstring& to = Txt(r.id);
        std::wstring text = r.node->Text.GetData();
        std::wstring shown = r.node->Element->GetText().GetData();
        size_t at = text.find(from);
        if (at == std::wstring::npos)
            continue;
        text.replace(at, from.size(), to);
        at = shown.find(from);
        if (at != std::wstring::npos)
            shown.replace(at, from.size(), to);
        r.node->Text = text.c_str();
        r.node->Element->SetText(shown.c_str());
    }
    // Delivered at once rather than queued, so SelectTreeNode has already moved the panel to the
    // frequent contacts when this returns.
    if (FrequentNode && FrequentNode->Element)
        m_pManager->SendNotify(FrequentNode->Element, DUI_MSGTYPE_ITEMCLICK, 0, 0, false);
}

// Lays an edit over the row of the node. The copy may be older than the tree, so its row is
// checked before it is touched. CommitRename takes the text back.
void CContactMainWnd::StartRename(const std::shared_ptr<Node>& copy)
{
    if (!copy || !GroupTree || !GroupTree->HoldsItem(copy->Element))
        return;
    CEditUI* edit = dynamic_cast<CEditUI*>(Find(L"RenameEdit"));
    if (!edit)
        return;
    // A node without an id has no stored group behind it that could be renamed.
    if (copy->IdText.empty()) {
        ShowMessageBox(Txt(5301).c_str(), PaintWindow(), Txt(5311).c_str(), 0);
        return;
    }
    CloseContextMenu();
    const RECT r = copy->Element->GetPos();
    const bool bar = GroupTree->GetVerticalScrollBar() && GroupTree->GetVerticalScrollBar()->IsVisible();
    edit->SetFocus();
    edit->SetFloat(true);
    // The right edge is 18 pixels further left while the scroll bar shows, so the edit does not
    // cover it.
    edit->SetPos({r.left - 2, r.top - 70 + 70, bar ? 181 : 199, r.bottom - 69 + 70});
    const std::wstring text = copy->Text.GetData();
    edit->SetText(text.c_str());
    // Preselects the part before the last dot: "Team.old" selects the first four characters.
    // Without a dot, or with the only dot at the start, -1 selects the whole text.
    const size_t dot = text.rfind(L'.');
    edit->SetSel(0, dot == std::wstring::npos || dot == 0 ? -1 : static_cast<long>(dot));
}

// May be called when no rename is going on, as on a click in the tree or a change of row; the
// empty edit then ends it early.
void CContactMainWnd::CommitRename()
{
    CEditUI* edit = dynamic_cast<CEditUI*>(Find(L"RenameEdit"));
    if (!edit)
        return;
    std::wstring text = edit->GetText().GetData();
    // Emptied and moved out of sight before anything else. Storing the name can open a message
    // box, and the loss of focus calls this method again; that second call finds no text and
    // returns.
    edit->SetText(L"");
    edit->SetPos({5000, 5000, 5003, 5003});
    if (text.empty() || !CurrentNode || !GroupTree || !GroupTree->HoldsItem(CurrentNode->Element))
        return;
    // CurrentNode is a copy, so the node that the tree itself holds is fetched through its row.
    Node* node = CurrentNode->Element->GetNode();
    if (!node || text == node->Text.GetData())
        return;
    BranchData* b = node->BranchRecord();
    CDBOfPersonal* book = PersonalBook();
    bool renamed = false;
    if (b && book && text.size() < 200) {
        // The change is made on a copy, and the tree's record follows only when the database has
        // taken it. After a failure the old name is still in both. Names of 200 or more characters
        // are refused.
        BranchData changed = *b;
        CopyField(changed.Name, text);
        renamed = book->RenameGroup(changed);
        if (renamed)
            *b = changed;
    }
    if (!renamed) {
        ShowMessageBox(Txt(5301).c_str(), PaintWindow(), Txt(5303).c_str(), 0);
        return;
    }
    node->Text = text.c_str();
    // Indentation and picture are rebuilt rather than cut out of the old
    // markup, which a name holding ">" would break.
    std::wstring shown = node->Element->GetText().GetData();
    // Whether the row was open, and whether it carried the group picture, is read from the old
    // markup before it is replaced.
    const bool expanded = shown.find(L"expanded.png") != std::wstring::npos;
    const bool group = shown.find(L"Group0.png") != std::wstring::npos;
    // A group row is indented one level less, as its picture markup fills the gap. A row that can
    // be opened gets the open or closed picture, and a plain one gets blank space of 12.
    std::wstring prefix = CDirectoryUI::Indent(node->Level);
    if (group)
        prefix = CDirectoryUI::Indent(node->Level - 1) + L"<x 16><i ZennortContacts\\ContactMainWnd\\Group0.png > ";
    else if (node->ChildrenLoaded || expanded)
        prefix += expanded ? L"<i ZennortContacts\\ContactMainWnd\\expanded.png >" : kNoExpand;
    else
        prefix += L"<x 12>";
    node->Element->SetText((prefix + CDirectoryUI::Escaped(node->Text)).c_str());
    node->Element->SetName(text.c_str());
    node->Element->SetUserData(text.c_str());
    node->Element->Invalidate();
    // The copy still held the old name.
    CurrentNode = std::make_shared<Node>(*node);
}

// ---- list and detail

bool CContactMainWnd::FillContactList(const std::string& id, int kind, const std::wstring& account)
{
    // The rows are cleared before the load, so a failed load leaves an empty list and returns
    // false. On success the default page is hidden too, and a caller that wants it shown must do
    // so afterwards.
    if (!ContactList)
        return false;
    ContactList->RemoveAll();
    ContactList_t contacts;
    switch (kind) {
    case kFrequentKind: {
        std::vector<ContactData> copy;
        {
            // The lock covers the copying only; the list is filled from the copy after it was
            // released.
            std::lock_guard<std::mutex> lock(FrequentLock);
            copy = FrequentContacts;
        }
        if (!copy.empty())
            ContactList->FillContacts(std::move(copy));
        ::PostMessage(PaintWindow(), kMsgContactsChanged, 8, 0);
        break;
    }
    default: {
        bool fill = false;
        if (!LoadBookNodeContacts(id, kind, account, contacts, fill))
            return false;
        if (fill)
            ContactList->FillContacts(std::move(contacts));
        break;
    }
    }
    ContactList->NeedUpdate();
    ContactList->Invalidate();
    HideContactEditor();
    return true;
}

void CContactMainWnd::UpdateFrequentContacts(const std::vector<std::wstring>& list)
{
    std::vector<ContactData> made;
    for (const std::wstring& text : list) {
        std::wstring name, address;
        const size_t lt = text.find(L'<');
        if (lt != std::wstring::npos && lt > 0) {
            name = text.substr(0, lt);
            address = text.size() > lt + 1 ? text.substr(lt + 1, text.size() - lt - 2) : L"";
            const size_t at = name.find(L'@');
            if (at != std::wstring::npos && at > 0)
                name = name.substr(0, at);
        } else {
            address = text;
            const size_t at = text.find(L'@');
            if (at != std::wstring::npos && at > 0)
                name = text.substr(0, at);
        }
        ContactData c;
        c.Kind = 0;
        // Longer texts than the record holds are cut.
        CopyField(c.ShowName, CutTo(name, 199));
        CopyField(c.Email, CutTo(address, 259));
        made.push_back(c);
    }
    // Held over both assignments, so two updates at once cannot leave the panel's list and the
    // library's copy with different contents.
    std::lock_guard<std::mutex> lock(FrequentLock);
    FrequentContacts = made;
    SetFrequentContactsCopy(made);
}

// Replaces the rows by the hits. An empty search text leaves the list empty.
void CContactMainWnd::RunSearch()
{
    if (!HasTreeItems() || !ContactList)
        return;
    // Hits may come from different groups, so ShowContactDetail looks up the group of each contact
    // while this is set instead of using the selected node.
    SearchMode = 1;
    ContactList->RemoveAll();
    // The rows go, and the contact shown with them.
    ShowNoContactDetail();
    auto* edit = dynamic_cast<CEditUI*>(Find(L"SearchEdit"));
    const std::wstring text = edit ? edit->GetText().GetData() : L"";
    if (text.empty())
        return;
    ContactList_t hits;
    if (SearchContacts(text, hits)) {
        ContactList->FillContacts(std::move(hits));
        ContactList->NeedUpdate();
    } else if (CControlUI* status = Find(L"LabStatus")) {
        status->SetText(Txt(5310).c_str());
    }
}

// Hides the default page as well as the editor, so a caller makes the page it wants visible after
// this call.
void CContactMainWnd::HideContactEditor()
{
    ShowPage(L"Default_Detail", false);
    ShowPage(L"Edit_Detail", false);
    ShowPage(L"SaveCancelH", false);
}

// "row" is the line with its label and "control" the value on it. An empty value hides the whole
// line unless showWhenEmpty is set.
void CContactMainWnd::ShowDetailRow(LPCTSTR row, LPCTSTR control, const std::wstring& value, bool showWhenEmpty)
{
    CControlUI* r = Find(row);
    if (!value.empty()) {
        if (r)
            r->SetVisible(true);
        if (CControlUI* c = Find(control))
            c->SetText(value.c_str());
    } else if (r) {
        r->SetVisible(showWhenEmpty);
    }
}

// Adds one line for a further email (kind 1) or phone (kind 2). ShowContactDetail finds these
// lines again by their names and removes them.
void CContactMainWnd::AddDetailExtraRow(const std::wstring& text, int kind)
{
    auto* page = dynamic_cast<CContainerUI*>(Find(L"Show_Detail"));
    if (!page)
        return;
    auto& rows = kind == 1 ? ExtraEmailRows : ExtraPhoneRows;
    // The count makes the name unique: with two email lines present, the next one is
    // ShowEmailEx3002. This holds because the map is emptied as a whole and not entry by entry.
    const std::wstring name =
        CutTo((kind == 1 ? L"ShowEmailEx" : L"ShowTelEx") + std::to_wstring((kind == 1 ? 3000 : 5000) + rows.size()),
              49);
    auto* line = new CHorizontalLayoutUI;
    line->SetName(name.c_str());
    line->SetAttribute(L"height", L"26");
    line->SetAttribute(L"padding", L"25,0,0,0");
    auto* label = new CLabelUI;
    label->SetAttribute(L"width", L"90");
    label->SetAttribute(L"padding", L"5,0,0,0");
    label->SetAttribute(L"textcolor", L"#FF969696");
    label->SetText(Txt(kind == 1 ? 5102 : 5120).c_str());
    auto* value = new CLabelUI;
    value->SetAttribute(L"padding", L"20,0,0,0");
    value->SetText(text.c_str());
    line->Add(label);
    line->Add(value);
    CControlUI* anchor = Find(kind == 1 ? L"ShowH3" : L"ShowH4");
    // New lines go in front of the phone line for emails and in front of the note line for phones,
    // so they follow their own kind in the order they were added. Without that anchor they go to
    // the end.
    const int at = anchor ? page->GetItemIndex(anchor) : page->GetCount();
    // Once added, the line belongs to the page. If adding fails it is still ours, and deleting it
    // takes its labels along.
    if (!page->AddAt(line, at < 0 ? page->GetCount() : at)) {
        delete line;
        return;
    }
    rows[name] = name;
}

// Fills the read-only page from one list row. Kind 1 is a personal contact: it can have a picture
// of its own, an edit button and further emails and phones. Other kinds get the fixed picture.
void CContactMainWnd::ShowContactDetail(int row)
{
    HideContactEditor();
    ShowPage(L"Show_Detail", true);
    std::shared_ptr<ContactData> c = ContactList ? ContactList->GetRowContact(row) : nullptr;
    if (!c)
        return;
    if (CControlUI* pic = Find(L"ShowPic")) {
        if (c->Kind == 1)
            pic->SetBkImage(c->ImageURI[0] ? c->ImageURI : L"ZennortContacts\\NewContactWnd\\head0_normal.png");
        else
            pic->SetBkImage(L"ZennortContacts\\NewContactWnd\\head1.png");
    }
    ShowPage(L"ShowEdit", c->Kind == 1);
    if (CControlUI* name = Find(L"ShowName"))
        name->SetText(c->ShowName);
    if (CurrentNode) {
        std::wstring group;
        if (SearchMode)
            group = GetContactGroupNames(c->Kind, c->Id);
        else
            group = CurrentNode->Text.GetData();
        if (group.empty())
            group = Txt(5103);
        if (CControlUI* g = Find(L"ShowGroup"))
            g->SetText(group.c_str());
    }
    const std::wstring comma = Txt(5128);
    // With a one-character separator, three empty parts make two characters, which is under the
    // limit of 3, so the address line is hidden. A single letter in one part makes three and shows
    // it.
    auto joined = [&](const wchar_t* a, const wchar_t* b, const wchar_t* d) {
        std::wstring s = std::wstring(a) + comma + b + comma + d;
        return s.size() < 3 ? std::wstring() : s;
    };
    // A value other than 0 or 1 gives an empty text, and its line is hidden.
    const std::wstring sex = c->Sex == 1 ? Txt(5121) : c->Sex == 0 ? Txt(5122) : std::wstring();
    struct DetailRow
    {
        const wchar_t* row;
        const wchar_t* control;
        std::wstring value;
    };
    const DetailRow rows[] = {
        {L"ShowH2", L"ShowEmail", c->Email},        {L"ShowH3", L"ShowPhone", c->Phone},
        {L"ShowH4", L"ShowNote", c->Note},          {L"ShowH5", L"ShowSex", sex},
        {L"ShowH6", L"ShowBri", c->Birthday},       {L"ShowH7", L"ShowQQ", c->QQ},
        {L"ShowH8", L"ShowNick", c->Nickname},      {L"ShowH9", L"ShowWeb", c->HomePage},
        {L"ShowH10", L"ShowAddrH", joined(c->Country0, c->State0, c->City0)},
        {L"ShowH11", L"ShowSt0", c->Street0},       {L"ShowH12", L"ShowPCode0", c->Postcode0},
        {L"ShowH13", L"ShowCompany", c->Company},   {L"ShowH14", L"ShowDep", c->Department},
        {L"ShowH15", L"ShowPos", c->Position},      {L"ShowH16", L"ShowFax", c->Fax},
        {L"ShowH17", L"ShowAddrC", joined(c->Country1, c->State1, c->City1)},
        {L"ShowH18", L"ShowSt1", c->Street1},       {L"ShowH19", L"ShowPCode1", c->Postcode1},
    };
    for (const DetailRow& r : rows)
        ShowDetailRow(r.row, r.control, r.value, false);
    if (auto* page = dynamic_cast<CContainerUI*>(Find(L"Show_Detail"))) {
        // The further lines of the contact shown before go first, even if the new contact will
        // have none.
        for (auto* rows : {&ExtraEmailRows, &ExtraPhoneRows}) {
            for (const auto& [name, unused] : *rows)
                if (CControlUI* r = Find(name.c_str()))
                    page->Remove(r);
            rows->clear();
        }
    }
    // A directory person's id may equal a personal contact's.
    if (c->Kind != 1)
        return;
    MailAndPhoneList extra;
    if (GetContactMailsAndPhones(c->Id, extra) != 0) {
        for (const MailAndPhoneItem& item : extra) {
            if (!item.Mail.empty())
                AddDetailExtraRow(item.Mail, 1);
            if (!item.Phone.empty())
                AddDetailExtraRow(item.Phone, 2);
        }
    }
}

// Collects the addresses to write to. Selected rows win; without a selection, the contacts of the
// current node are used.
void CContactMainWnd::WriteMail()
{
    if (!HasTreeItems() || !ContactList)
        return;
    // The list is a member and the message carries a pointer to it. When it ends up empty, 0 is
    // sent instead of the pointer.
    WriteAddresses.clear();
    const std::set<int> rows = ContactList->GetSelection();
    ContactList_t contacts;
    if (!rows.empty()) {
        for (int r : rows) {
            auto c = ContactList->GetRowContact(r);
            // A row without a contact ends the command before a message is sent.
            if (!c)
                return;
            WriteAddresses.push_back(c->Email);
        }
    } else if (CurrentNode) {
        const BranchData* b = CurrentNode->BranchRecord();
        switch (CurrentNode->BookKind) {
        case kPersonalKind:
            if (GroupNumber(CurrentNode->IdText) != 0)
                LoadPersonalContacts(contacts, GroupNumber(CurrentNode->IdText));
            break;
        case kAllContactsKind:
            LoadAllPersonalContacts(contacts, 0);
            break;
        case kCorporateKind:
            // A department loads its own people. The node without an id stands for the whole book:
            // it takes the addresses of the directory and adds those of all personal contacts.
            if (!CurrentNode->IdText.empty()) {
                LoadBusinessContacts(contacts, CurrentNode->IdText.c_str(), b ? b->AccountEmail : L"");
            } else if (CDBOfBusiness* business = BusinessBook()) {
                ContactList_t personal;
                if (business->LoadEmails(contacts) && LoadAllPersonalContacts(personal, 0))
                    contacts.insert(contacts.end(), personal.begin(), personal.end());
            }
            break;
        default:
            break;
        }
        for (const ContactData& c : contacts)
            if (c.Email[0])
                WriteAddresses.push_back(c.Email);
    }
    // Sent, not posted: a second write before the main window served the
    // first would otherwise hand both the second's addresses.
    ::SendMessage(PaintWindow(), kMsgWriteToAddresses,
                  WriteAddresses.empty() ? 0 : reinterpret_cast<WPARAM>(&WriteAddresses), 0);
}

namespace {

// Only copies the library made in its picture folder go, and only when no
// other contact still shows them.
void DeleteContactPicture(const ContactData& contact)
{
    const std::wstring path = contact.ImageURI;
    const std::wstring folder = GetPictureFolder();
    // The path must start with the picture folder. The search for "/.." turns away a path that
    // starts there and then leads out again.
    if (path.empty() || folder.empty() || path.compare(0, folder.size(), folder) != 0 ||
        path.find(L"/..") != std::wstring::npos)
        return;
    ContactList_t all;
    LoadAllPersonalContacts(all, 0);
    // Records with the same id are the contact itself and do not keep the file.
    for (const ContactData& other : all)
        if (path == other.ImageURI.str() && std::strcmp(other.Id, contact.Id) != 0)
            return;
    ::DeleteFileW(path.c_str());
}

} // namespace

// Deletes the selected contacts or, if none are selected, the current group, after asking. It
// works for the personal book only.
void CContactMainWnd::DeleteSelection()
{
    if (!HasTreeItems() || !ContactList || !CurrentNode ||
        (CurrentNode->BookKind != kPersonalKind && CurrentNode->BookKind != kAllContactsKind))
        return;
    // Copied before the question is asked: messages are still handled while the box is open, and
    // the rows could change in the meantime.
    std::vector<ContactData> chosen;
    for (int r : ContactList->GetSelection())
        if (auto c = ContactList->GetRowContact(r))
            chosen.push_back(*c);
    std::wstring text;
    if (!chosen.empty()) {
        text = Txt(5304);
        for (const ContactData& c : chosen)
            text += std::wstring(c.ShowName) + L" ";
        text += Txt(5305);
    } else if (!CurrentNode->IdText.empty()) {
        text = Txt(5306) + CurrentNode->Text.GetData() + Txt(5307);
    } else {
        FillContactList(CurrentNode->IdText, CurrentNode->BookKind, L"");
        ShowPage(L"Default_Detail", true);
        return;
    }
    // Keeps the node that the question was about, even if CurrentNode is replaced while the box is
    // open.
    const std::shared_ptr<Node> node = CurrentNode;
    if (ShowMessageBox(Txt(5301).c_str(), PaintWindow(), text.c_str(), 1) == 1) {
        if (!chosen.empty()) {
            for (const ContactData& c : chosen) {
                CDBOfPersonal* book = PersonalBook();
                // The picture is looked at only when the record is gone.
                if (book && book->DeletePersonalContact(std::atoi(c.Id)))
                    DeleteContactPicture(c);
            }
            FillContactList(node->IdText, node->BookKind, L"");
        } else if (CDBOfPersonal* book = PersonalBook()) {
            book->DeletePersonalGroup(GroupNumber(node->IdText));
            // Held beyond the rebuild, so the new rows cannot be replaced before one of them is
            // selected. The deleted group was the current node, so "all contacts" takes its place.
            std::lock_guard<std::recursive_mutex> lock(TreeLock());
            RebuildTree();
            if (AllContactsNode && AllContactsNode->Element) {
                GroupTree->SelectItem(AllContactsNode->Element->GetIndex());
                CurrentNode = std::make_shared<Node>(*AllContactsNode);
                FillContactList(AllContactsNode->IdText, AllContactsNode->BookKind, L"");
            }
        }
    }
    HideContactEditor();
    ShowPage(L"Show_Detail", false);
}

// Works on the personal root whichever node was selected. Mode and host are set before ShowModal,
// which returns when the dialog is closed.
void CContactMainWnd::NewGroup()
{
    if (!HasTreeItems() || !PersonalNode)
        return;
    if (CurrentNode)
        CurrentNode = std::make_shared<Node>(*PersonalNode);
    auto* wnd = new CNewGroupWnd(PersonalNode);
    wnd->GroupWndMode = 1;
    wnd->HostManager = m_pManager;
    wnd->Create(PaintWindow(), L"NewGroupWnd", 0x10CF0000, 0x110);
    wnd->CenterWindow();
    wnd->ShowModal();
}

// Opens the editor for the shown contact. Directory people cannot be edited, so nothing happens
// while a corporate node is selected.
void CContactMainWnd::ShowContactEditor()
{
    if (CorporateSelected || !ContactList)
        return;
    Node* group = CurrentNode ? CurrentNode.get() : PersonalNode;
    if (SelectedRow == -1) {
        const std::set<int> rows = ContactList->GetSelection();
        if (rows.empty())
            return;
        // The selection is an ordered set, so this is the topmost selected row.
        SelectedRow = *rows.begin();
    }
    // Shares the record with the list row rather than copying it.
    EditContact = ContactList->GetRowContact(SelectedRow);
    if (!EditContact)
        return;
    DetailBinder.ShowMoreInfo(false, EditContact->Sex);
    DetailBinder.GroupNode = group;
    DetailBinder.ListIndex = SelectedRow;
    ShowPage(L"Edit_Detail", true);
    ShowPage(L"MoreInfo", true);
    ShowPage(L"SaveCancelH", true);
    ShowPage(L"Show_Detail", false);
    DetailBinder.ShowContact(EditContact);
    // Paths left from an earlier edit would make CancelContactEdit act on another contact's
    // picture.
    SavedHeadImage.clear();
    PickedHeadImage.clear();
}

// The picture is only shown and noted here; the binder gets the old and the new path for the time
// of saving. A cancelled choice leaves the shown picture as it was.
void CContactMainWnd::PickHeadPicture()
{
    CControlUI* head = Find(L"HeadPic0");
    if (!head)
        return;
    SavedHeadImage = head->GetBkImage() ? head->GetBkImage() : L"";
    DetailBinder.OldPicturePath = SavedHeadImage;
    const std::wstring picked = PickContactPicture(PaintWindow());
    if (picked.empty())
        return;
    head->SetBkImage(picked.c_str());
    PickedHeadImage = picked;
    DetailBinder.NewPicturePath = picked;
}

void CContactMainWnd::CancelContactEdit()
{
    if (CControlUI* head = Find(L"HeadPic0"))
        head->SetBkImage(SavedHeadImage.c_str());
    auto c = ContactList ? ContactList->GetRowContact(SelectedRow) : nullptr;
    // A picked picture that was not saved is deleted. If the contact already uses that path, the
    // file stays.
    if (c && !PickedHeadImage.empty() && PickedHeadImage != c->ImageURI) {
        ::DeleteFileW(PickedHeadImage.c_str());
        PickedHeadImage.clear();
    }
    ShowContactDetail(SelectedRow);
}

// The new contact goes to the node that the tree itself holds, reached through its row. If that
// row is gone since CurrentNode was copied, the personal root is used.
void CContactMainWnd::NewContact()
{
    if (!HasTreeItems())
        return;
    Node* group = CurrentNode && CurrentNode->Element && GroupTree->HoldsItem(CurrentNode->Element)
                      ? CurrentNode->Element->GetNode()
                      : PersonalNode;
    auto* wnd = new CNewContactWnd(group);
    wnd->HostManager = m_pManager;
    wnd->Create(PaintWindow(), L"NewGroupWnd", 0x10CF0000, 0x110);
    wnd->CenterWindow();
    wnd->ShowModal();
}

// Reads the personal groups again and, given a name, selects the first group that bears it and
// shows its contacts. Without a name the tree is refreshed and the selection is left alone.
void CContactMainWnd::ReloadPersonalGroups(const std::wstring& name)
{
    if (!GroupTree || !PersonalNode)
        return;
    std::lock_guard<std::recursive_mutex> lock(TreeLock());
    // Stops at one, which leaves the "all contacts" row that AddBookRoots put first.
    while (PersonalNode->SubNodes.size() > 1)
        GroupTree->RemoveNode(PersonalNode->SubNodes.back());
    if (UpdatePersonalTree(TreeFiller.get()))
        GroupTree->ExpandNode(PersonalNode, true);
    GroupTree->NeedUpdate();
    if (name.empty())
        return;
    for (Node* child : PersonalNode->SubNodes) {
        if (name != child->Text.GetData())
            continue;
        if (!child->SubNodes.empty())
            GroupTree->ExpandNode(child, !child->Expanded);
        GroupTree->SelectItem(child->Element->GetIndex());
        FillContactList(child->IdText, child->BookKind, L"");
        CurrentNode = std::make_shared<Node>(*child);
        // Closed and opened again, so it ends up open whatever its state was.
        GroupTree->ExpandNode(PersonalNode, false);
        GroupTree->ExpandNode(PersonalNode, true);
        break;
    }
}

// The button stays disabled until code 3029 reaches OnUpdateTree. The window is shown and the tree
// rebuilt before the refresh is set up, so its reports meet the new rows.
void CContactMainWnd::StartDirectorySync()
{
    if (!HasTreeItems())
        return;
    CControlUI* button = Find(L"SynchronousBtn");
    CControlUI* status = Find(L"LabStatus");
    if (OrgAccountMgr().GetOrgAccountDomains().empty()) {
        // Nothing to synchronise: the button stays usable.
        if (status)
            status->SetText(Txt(6148).c_str());
        return;
    }
    if (status)
        status->SetText(Txt(5313).c_str());
    if (button)
        button->SetEnabled(false);
    ShowSyncProgress();
    SetupRefreshTask(PaintWindow());
}

// The window is made on first use, then hidden and shown again; the destructor frees it.
void CContactMainWnd::ShowSyncProgress()
{
    if (!SyncWaitWnd) {
        SyncWaitWnd = new CProgressWndEx;
        SyncWaitWnd->Create(PaintWindow(), L"ProgressWnd", 0x10CF0000, 0x110);
        SyncWaitWnd->CenterWindow();
    }
    SyncWaitWnd->SetTitle(Txt(5801).c_str());
    RebuildTree();
    SetupListHeader();
    SyncWaitWnd->ShowWindow(true);
}

// ---- notifications

void CContactMainWnd::OnUpdateSafe(WPARAM wParam, LPARAM lParam)
{
    // lParam is the account record and wParam, read only along with it, the list of bound
    // accounts. Without a record the books are opened again with the settings already in place.
    if (lParam) {
        const auto* record = reinterpret_cast<const UpdateSafeRecord*>(lParam);
        SetCurrentAccountRecord(*record);
        SetPictureFolder(record->strContactsDbPath);
        SkipAccountSync = !record->Wd_AccountUID.empty();
        if (wParam) {
            const auto* accounts = reinterpret_cast<const std::list<MailAccountInfo>*>(wParam);
            SetBoundAccounts(std::vector<MailAccountInfo>(accounts->begin(), accounts->end()));
        }
    }
    {
        // One lock covers closing the old accounts, opening the books and the rebuild, so
        // GetAddressListItem cannot run in between.
        std::lock_guard<std::recursive_mutex> lock(TreeLock());
        OrgAccountMgr().ClearOrgAccounts();
        InitAddressBooks();
        RebuildTree();
    }
    SetupListHeader();
    if (PersonalNode && PersonalNode->Element) {
        GroupTree->SelectItem(PersonalNode->Element->GetIndex());
        CurrentNode = std::make_shared<Node>(*PersonalNode);
    }
}

void CContactMainWnd::OnUpdateTree(TNotifyUI& msg)
{
    // lParam tells what happened: 11 starts a rename, 3025 brings the name of a group to reload
    // and select, 3029 ends a refresh, and kRefreshProgressCode brings a report from a running
    // one.
    switch (msg.lParam) {
    case 11:
        StartRename(CurrentNode);
        return;
    case 3025:
        if (msg.wParam && *reinterpret_cast<const wchar_t*>(msg.wParam))
            ReloadPersonalGroups(reinterpret_cast<const wchar_t*>(msg.wParam));
        return;
    case 3029:
        if (SyncWaitWnd)
            SyncWaitWnd->ShowWindow(false);
        if (ContactList)
            ContactList->RemoveAll();
        RebuildCorporateBranch();
        if (CControlUI* b = Find(L"SynchronousBtn"))
            b->SetEnabled(true);
        // wParam 1: a directory could not be had; its cached rows are shown.
        if (CControlUI* s = Find(L"LabStatus"))
            s->SetText(Txt(msg.wParam ? 5314 : 5312).c_str());
        return;
    case kRefreshProgressCode:
        break;
    default:
        // Any other number carries nothing to read.
        return;
    }
    const auto* progress = reinterpret_cast<const RefreshProgress*>(msg.wParam);
    if (!progress)
        return;
    if (progress->root) {
        // A directory's tree is only stored: the walk's end, which always
        // follows, ends the refresh once. Ending here too ended a refresh
        // started before that second end arrived.
        VisitBusinessAddressBook(progress->root);
    } else if (hostPaintManager && GroupTree) {
        // A failed refresh is passed on as wParam 1, which picks text 5314 in case 3029; otherwise
        // 0 picks text 5312. The notification is queued, so the end is handled after this report.
        const bool failed = progress->percentage == kRefreshFailedPercentage;
        hostPaintManager->SendNotify(GroupTree, L"UpdateTree", failed ? 1 : 0, 3029, true);
    }
}

void CContactMainWnd::OnClick(TNotifyUI& msg)
{
    if (SyncWaitWnd)
        SyncWaitWnd->ShowWindow(false);
    CloseContextMenu();
    // Buttons are told apart by their layout names. The delete buttons of email and phone rows
    // carry a suffix, as in "DelEmail0", so their first 8 or 6 characters are compared.
    const std::wstring name = msg.pSender ? msg.pSender->GetName().GetData() : L"";
    if (name == L"WriteBtn")
        WriteMail();
    else if (name == L"NewContactBtn") {
        // The value 12 in lParam asks for the selected contacts to be copied to the personal book
        // instead of a new contact to be typed in.
        if (HasTreeItems())
            msg.lParam == 12 ? AddSelectedToPersonalBook() : NewContact();
    }
    else if (name == L"ShowEdit")
        ShowContactEditor();
    else if (name == L"Save0") {
        // The editor stays open unless saving returns 0.
        if (EditContact && DetailBinder.SaveContactDetail(EditContact) == 0)
            ShowContactDetail(SelectedRow);
    } else if (name == L"Cancel0")
        CancelContactEdit();
    else if (name == L"HeadPic0")
        PickHeadPicture();
    else if (name == L"InfoEx") {
        DetailBinder.ShowMoreInfo(true, EditContact ? EditContact->Sex : -1);
        ShowPage(L"MoreInfo", false);
    } else if (name == L"AddEmail")
        DetailBinder.AddEmailRow(L"");
    else if (name == L"AddTel")
        DetailBinder.AddPhoneRow(L"");
    else if (name.compare(0, 8, L"DelEmail") == 0)
        DetailBinder.RemoveEmailRow(msg);
    else if (name.compare(0, 6, L"DelTel") == 0)
        DetailBinder.RemovePhoneRow(msg);
    else if (name == L"AddGroupBtn")
        NewGroup();
    else if (name == L"DeleteContactBtn")
        DeleteSelection();
    else if (name == L"SynchronousBtn")
        StartDirectorySync();
    else if (name == L"SearchIcon")
        RunSearch();
}

namespace {

// Hidden controls are not hit. PtInRect leaves out the right and bottom edges, so a point between
// two adjoining rows belongs to one of them.
bool Inside(CControlUI* c, POINT pt)
{
    if (!c || !c->IsVisible())
        return false;
    const RECT r = c->GetPos();
    return ::PtInRect(&r, pt);
}

} // namespace

// Blocks until the stores in progress are done. Finished threads stay in the list until this call.
void CContactMainWnd::JoinDropWorkers()
{
    for (std::thread& t : m_dropWorkers)
        if (t.joinable())
            t.join();
    m_dropWorkers.clear();
}

// Kind 1 allows a drop, 2 refuses it and anything else is the arrow. The kind is noted so that
// MessageHandler knows when the arrow has to come back.
void CContactMainWnd::SetDragCursor(int kind)
{
    ShownCursor = kind;
    ::SetCursor(kind == 1 ? DragCursor : kind == 2 ? NoDropCursor : ArrowCursor);
}

// Finds the node that a drop at this point would go to. A personal group is its own target.
// Another sub node stands for its parent, so "all contacts" gives the personal root. A top-level
// row is returned as it is.
Node* CContactMainWnd::DropCandidate(POINT pt) const
{
    if (!GroupTree)
        return nullptr;
    for (int i = 0; i < GroupTree->GetCount(); ++i) {
        CControlUI* item = GroupTree->GetItemAt(i);
        if (!Inside(item, pt))
            continue;
        Node* n = static_cast<CTreeDirElementUI*>(item)->GetNode();
        if (n && n->ParentNode && n->ParentNode != GroupTree->GetRoot())
            return n->ParentNode->BookKind == kPersonalKind && n->BookKind == kPersonalKind ? n : n->ParentNode;
        return n;
    }
    return nullptr;
}

void CContactMainWnd::CollectDraggedContacts()
{
    for (int r : ContactList->GetSelection())
        if (auto c = ContactList->GetRowContact(r))
            DraggedContacts.push_back(*c);
}

// A message filter that only watches: bHandled stays false, so the controls get the messages as
// well.
LRESULT CContactMainWnd::MessageHandler(UINT uMsg, WPARAM, LPARAM lParam, bool& bHandled)
{
    bHandled = false;
    if (!ContactList || !GroupTree)
        return 0;
    // The halves are read as signed numbers, because a position left of or above the window is
    // negative: 0xFFFF means -1.
    const POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    switch (uMsg) {
    case WM_RBUTTONDOWN:
        OnRightPress(pt);
        break;
    case WM_LBUTTONDOWN: {
        CloseContextMenu();
        const RECT r = ContactList->GetPos();
        // The last two pixels at the right are left out, as they belong to the grip between list
        // and detail.
        if (Inside(ContactList, pt) && pt.x < r.right - 2) {
            DropAllowed = 0;
            Dragging = 1;
            DraggedContacts.clear();
        } else {
            Dragging = 0;
        }
        break;
    }
    case WM_MOUSEMOVE: {
        CControlUI* list = Find(L"ListArea");
        CControlUI* detail = Find(L"DetailArea");
        // The pointer is on the grip between list and detail: this resizes the areas and is no
        // drag of contacts.
        if (list && detail && pt.x >= list->GetPos().right - 2 && pt.x <= detail->GetPos().left + 2) {
            Dragging = 0;
        } else if (Dragging) {
            if (Inside(list, pt)) {
                SetDragCursor(1);
            } else if (Inside(GroupTree, pt)) {
                Node* n = DropCandidate(pt);
                DropAllowed = n && (n->BookKind == kPersonalKind || n->BookKind == kAllContactsKind);
                // Collected once, on first reaching a possible target. At the press itself it
                // would be too early, as the filter sees that message before the list has changed
                // its selection.
                if (DropAllowed && DraggedContacts.empty())
                    CollectDraggedContacts();
                SetDragCursor(DropAllowed ? 1 : 2);
            } else {
                SetDragCursor(2);
            }
        } else if (ShownCursor != 0) {
            SetDragCursor(0);
        }
        break;
    }
    case WM_LBUTTONUP: {
        Dragging = 0;
        if (ShownCursor != 0)
            SetDragCursor(0);
        if (!DropAllowed) {
            DraggedContacts.clear();
            break;
        }
        DropAllowed = 0;
        // The target is read here, on this thread: the worker gets only copies.
        Node* target = DropCandidate(pt);
        // Cut to 99 characters for the record's group fields. Without a group id, the contacts go
        // into the book but into no group.
        const std::string group = target ? target->IdText.substr(0, 99) : std::string();
        std::vector<ContactData> records = std::move(DraggedContacts);
        DraggedContacts.clear();
        const std::wstring path = GetContactsDatabasePath();
        // DropAllowed keeps its value when the pointer leaves the tree again; a release out there
        // finds no target and ends here.
        if (!target || path.empty() || records.empty())
            break;
        // The worker opens its own connection and touches nothing of the panel. It is kept in
        // m_dropWorkers so that it can be joined.
        m_dropWorkers.emplace_back([path, group, records = std::move(records)]() mutable {
            CDBOfPersonal book;
            if (!book.Open(path))
                return;
            for (ContactData& c : records) {
                CopyField(c.ParentId, group);
                CopyField(c.SecondGroupId, group);
                // The contact has to be in the book before it can be put into a group.
                if (EnsurePersonalContact(book, c) && !group.empty())
                    book.AddContactToGroup(c);
            }
        });
        break;
    }
    default:
        break;
    }
    return 0;
}

// Picks the menu from what was pressed and from the kind of the selected book. A press on a tree
// row selects that row first.
void CContactMainWnd::OnRightPress(POINT pt)
{
    CloseContextMenu();
    if (!HasTreeItems())
        return;
    CControlUI* hit = m_pManager->FindControl(pt);
    CTreeDirElementUI* treeItem = nullptr;
    bool onRow = false;
    // The control hit may be a part within a row, so the parents are searched for a tree row or
    // for a row of this list.
    for (CControlUI* c = hit; c; c = c->GetParent()) {
        if (GroupTree->HoldsItem(c)) {
            treeItem = static_cast<CTreeDirElementUI*>(c);
            break;
        }
        if (c->GetInterface(L"ListContainerElementUIEx") && IsInside(c, ContactList)) {
            onRow = true;
            break;
        }
    }
    Node* node = treeItem ? treeItem->GetNode() : nullptr;
    if (node && node->Element) {
        GroupTree->SelectItem(GroupTree->GetItemIndex(treeItem));
        selectedNodeKind = node->BookKind;
    }
    // Zero shows no menu, as for a press beside the rows of the frequent contacts.
    int menu = 0;
    switch (selectedNodeKind) {
    case kCorporateKind:
        menu = 30;
        break;
    case kFrequentKind:
        menu = onRow ? 50 : 0;
        break;
    case kPersonalKind:
        menu = onRow ? 20 : 10;
        if (!onRow && node) {
            // The row's name is the plain text without markup; node, record and CurrentNode are
            // brought in line with it.
            node->Text = treeItem->GetName();
            if (BranchData* b = node->BranchRecord())
                CopyField(b->Name, node->Text.GetData());
            CurrentNode = std::make_shared<Node>(*node);
        }
        break;
    case kAllContactsKind:
        menu = onRow ? 20 : 10;
        break;
    default:
        break;
    }
    if (selectedNodeKind != kPersonalKind && node)
        CurrentNode = std::make_shared<Node>(*node);
    if (menu)
        ShowRightMenu(menu);
}

void CContactMainWnd::ShowRightMenu(int kind)
{
    CloseContextMenu();
    if (!HasTreeItems())
        return;
    auto* menu = new CMenuWnd(kind);
    menu->HostManager = m_pManager;
    // Kind 10 gets a height of 150, and kinds 20, 30 and 50 get 66.
    const int height = kind == 10 ? 150 : (kind == 20 || kind == 30 || kind == 50) ? 66 : 0;
    if (languageFlag == 0 || languageFlag == 1) {
        menu->ShowMenu(L"RightMenu", languageFlag == 0 ? 140 : 210, height);
    } else if (!menu->Create(PaintWindow(), L"RightMenu", 0x10CF0000, 0x100)) {
        delete menu;
        return;
    }
    if (!::IsWindow(menu->GetHWND())) {
        delete menu;
        return;
    }
    // Shown without taking the focus.
    menu->ShowWindow(true, false);
}

// Copies the selected contacts to the personal book. The row's record is changed as well: it
// becomes kind 1, and if the address is already stored, it is filled from the stored contact.
void CContactMainWnd::AddSelectedToPersonalBook()
{
    if (!ContactList)
        return;
    CDBOfPersonal* book = PersonalBook();
    for (int row : ContactList->GetSelection()) {
        std::shared_ptr<ContactData> c = ContactList->GetRowContact(row);
        if (!c)
            break;
        if (!book)
            continue;
        c->Kind = 1;
        CopyField(c->First, std::wstring(c->ShowName).substr(0, 99));
        if (book->AddPersonalContact(*c, std::atoi(c->ParentId)) == kContactExists)
            book->LoadPersonalContactByEmail(*c);
    }
}

void CContactMainWnd::DoEvent(TEventUI& event)
{
    CContainerUI::DoEvent(event);
}

void CContactMainWnd::Notify(TNotifyUI& msg)
{
    // The host passes on notifications from its whole window, not just from this panel, which is
    // why the branches check the sender.
    const std::wstring& type = msg.sType;
    CControlUI* sender = msg.pSender;
    const std::wstring senderName = sender ? sender->GetName().GetData() : L"";
    if (type == L"windowinit") {
        InitWindow();
        ApplyTexts();
        ::PostMessage(PaintWindow(), kMsgContactsChanged, 8, 0);
    } else if (type == L"return") {
        if (senderName == L"SearchEdit") {
            RunSearch();
        } else if (senderName == L"RenameEdit") {
            CloseContextMenu();
            CommitRename();
        }
    } else if (type == L"menulanguage") {
        if (static_cast<int>(msg.wParam) != languageFlag) {
            languageFlag = static_cast<int>(msg.wParam);
            // Queued to the panel itself, so the texts change after the current notification has
            // been handled.
            m_pManager->SendNotify(this, L"UpdateContact_Language", 0, 0, true);
        }
    } else if (type == L"UpdateContact_Language") {
        if (sender != this)
            return;
        // Read before ApplyTexts overwrites it. The language has to be loaded before the texts are
        // applied and the roots renamed.
        const int old = m_nTextsLanguage;
        LoadLanguage();
        ApplyTexts();
        RelabelTreeRoots(old);
        // The pickers' book rows carry the roots' texts.
        AnswerBookAskers();
        SetupListHeader();
        ShowPage(L"Show_Detail", false);
        ShowPage(L"Edit_Detail", false);
        ShowPage(L"Default_Detail", true);
        ::PostMessage(PaintWindow(), kMsgContactsChanged, 8, 0);
    } else if (type == L"UpdateFrequent") {
        if (sender != this || !msg.wParam)
            return;
        const auto* list = reinterpret_cast<const std::list<std::wstring>*>(msg.wParam);
        UpdateFrequentContacts(std::vector<std::wstring>(list->begin(), list->end()));
    } else if (type == L"UpdateSafe") {
        if (sender == this)
            OnUpdateSafe(msg.wParam, msg.lParam);
    } else if (type == L"UM_SELF_GETRECEIVEMAIL") {
        if (sender != this)
            return;
        if (HWND asker = reinterpret_cast<HWND>(msg.lParam))
            AnswerBookAskers(asker);
    } else if (type == L"UpdateTree") {
        if (sender && sender == GroupTree)
            OnUpdateTree(msg);
    } else if (type == L"UpdateList") {
        if (sender && sender == ContactList && CurrentNode)
            FillContactList(CurrentNode->IdText, CurrentNode->BookKind, L"");
    } else if (type == L"click") {
        if (sender && IsInside(sender, this))
            OnClick(msg);
    } else if (type == L"itemclick") {
        if (HasTreeItems() && GroupTree->HoldsItem(sender))
            SelectTreeNode(sender);
    } else if (type == L"headerclick") {
        CListHeaderUI* header = ContactList ? ContactList->GetHeader() : nullptr;
        // A sender that is not a column of this list's header gives -1 and is ignored.
        const int column = header && sender ? header->GetItemIndex(sender) : -1;
        if (column >= 0) {
            // The same column again turns the order round.
            SortAscending = column != SortColumn || !SortAscending;
            // Stored after the comparison above. A first click on a column sorts ascending, a
            // second one descending.
            SortColumn = column;
            ContactList->SortRows(column, SortAscending);
            ShowNoContactDetail();
        }
    } else if (type == L"itemselect") {
        if (SyncWaitWnd)
            SyncWaitWnd->ShowWindow(false);
        if (sender && sender == ContactList) {
            DetailBinder.ListIndex = static_cast<int>(msg.wParam);
            // A rename still open is stored before the detail page changes.
            CommitRename();
            SelectedRow = static_cast<int>(msg.wParam);
            if (SelectedRow >= 0)
                ShowContactDetail(SelectedRow);
            ContactList->NeedUpdate();
        }
    } else if (type == L"killfocus") {
        if (senderName == L"RenameEdit")
            CommitRename();
    } else if (type == L"SkinColor") {
        skinColour = static_cast<DWORD>(msg.wParam);
    }
}

} // namespace ZennortContactDll
