// The contacts tab: the group tree, the contact list of the selected node
// and the detail pane, drawn in the host's window with the host's paint
// manager. Every notification reaches it through one Notify.
#pragma once

#include "contacts/data/ContactTree.h"
#include "contacts/view/ContactNode.h"
#include "contacts/view/DataOp.h"
#include "platform/win/Export.h"

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ZennortContactDll {

class CDirectoryUI;
class CCustomListUI;

// Turns an address-book walk into tree nodes under the book's fixed node.
class CUpdateTree : public IVisitorOfTree
{
public:
    CUpdateTree(CDirectoryUI* tree, HWND window) : m_pTree(tree), m_hWnd(window) {}
    virtual ~CUpdateTree() = default;
    bool Visit(ITreeNode* node, int event) override;
    virtual bool Reset();
    virtual void OnBegin(ITreeNode*) {}
    virtual bool OnNode(ITreeNode* node);
    virtual void OnEnd(ITreeNode* node);
    void SetRoot(int kind, Node* node) { m_roots[kind] = node; }
    Node* CreateElement(ITreeNode* node, Node* parent, int kind);

private:
    CDirectoryUI* m_pTree;
    HWND m_hWnd;
    std::map<int, Node*> m_roots;
};

// The four fixed nodes both trees start with.
struct BookRootNodes
{
    Node* Frequent = nullptr;
    Node* Personal = nullptr;
    Node* AllContacts = nullptr;
    Node* Corporate = nullptr;
};
BookRootNodes AddBookRoots(CDirectoryUI* tree);
void RegisterBookRoots(CUpdateTree& filler, const BookRootNodes& roots);
// The organisation node's children rebuilt from the cache, one per domain.
void RebuildOrganisationBranch(CDirectoryUI* tree, Node* corporate, IVisitorOfTree* filler);
// The records a personal or organisation node lists; false when the book
// refused. fill says whether the list is filled at all.
bool LoadBookNodeContacts(const std::string& id, int kind, const std::wstring& account,
                          std::vector<ContactData>& out, bool& fill);

class MAIL_EXPORT CContactMainWnd : public DuiLib::CContainerUI,
                                    public DuiLib::IDialogBuilderCallback,
                                    public DuiLib::INotifyUI,
                                    public DuiLib::IMessageFilterUI
{
public:
    // A bare panel: no layout, texts or notifications.
    CContactMainWnd() {}
    CContactMainWnd(DuiLib::CPaintManagerUI* host, int& language);
    ~CContactMainWnd() override;

    LPVOID GetInterface(LPCTSTR) override { return nullptr; }
    void DoEvent(DuiLib::TEventUI& event) override;
    virtual DuiLib::CDuiString GetSkinFile() { return _T("/ZennortContacts/ContactMainWnd/ContactMainWnd.xml"); }
    virtual DuiLib::CDuiString GetSkinFolder() { return _T("/ZennortContacts/ContactMainWnd/"); }
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    // The drag from the list onto a personal group, seen before the controls.
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

    // What the tests and the editors reach.
    CDirectoryUI* GroupTree = nullptr;
    CCustomListUI* ContactList = nullptr;
    Node* FrequentNode = nullptr;
    Node* PersonalNode = nullptr;
    Node* AllContactsNode = nullptr;
    Node* CorporateNode = nullptr;
    std::shared_ptr<Node> CurrentNode;
    int SearchMode = 0;
    // The column the list was last sorted by, and its direction.
    int SortColumn = -1;
    bool SortAscending = true;
    int SelectedRow = -1;
    unsigned char CorporateSelected = 0;
    std::list<std::wstring> WriteAddresses;
    std::list<NodeRef> BookRoots;
    // The windows that asked for the book roots: each is answered again
    // whenever the tree is rebuilt, since the roots it holds die with it.
    std::vector<HWND> BookAskers;
    // The roots to asker, which joins the askers; null: to every asker.
    void AnswerBookAskers(HWND asker = nullptr);
    std::vector<ContactData> FrequentContacts;
    std::map<std::wstring, std::wstring> ExtraEmailRows, ExtraPhoneRows;

    bool HasTreeItems() const;
    void RebuildTree();
    void RebuildCorporateBranch();
    void SelectTreeNode(DuiLib::CControlUI* item);
    bool FillContactList(const std::string& id, int kind, const std::wstring& account);
    void UpdateFrequentContacts(const std::vector<std::wstring>& list);
    void RunSearch();
    void ShowContactDetail(int row);
    void WriteMail();
    void RelabelTreeRoots(int oldLanguage);
    void StartRename(const std::shared_ptr<Node>& node);
    void DeleteSelection();
    void NewGroup();
    void NewContact();
    void ShowContactEditor();
    void CancelContactEdit();
    void PickHeadPicture();
    CDataOp DetailBinder;
    std::shared_ptr<ContactData> EditContact;
    std::wstring SavedHeadImage, PickedHeadImage;
    void ReloadPersonalGroups(const std::wstring& name);
    void StartDirectorySync();
    void ShowSyncProgress();
    class CProgressWndEx* SyncWaitWnd = nullptr;
    unsigned char Dragging = 0;
    unsigned char DropAllowed = 0;
    std::vector<ContactData> DraggedContacts;
    // 0 arrow, 1 the drag cursor, 2 not allowed.
    int ShownCursor = 0;
    // The drag cursor is the skin's picture; a missing picture shows the hand.
    HCURSOR DragCursor = nullptr;
    HCURSOR NoDropCursor = nullptr;
    HCURSOR ArrowCursor = nullptr;
    // Waits for the drop workers still writing.
    void JoinDropWorkers();
    void CommitRename();
    void ShowRightMenu(int kind);
    void AddSelectedToPersonalBook();
    // The right press at pt (paint-window coordinates): picks the menu.
    void OnRightPress(POINT pt);

private:
    void InitWindow();
    void ApplyTexts();
    void SetupListHeader();
    void SyncOrganisationAccounts();
    void OnUpdateSafe(WPARAM wParam, LPARAM lParam);
    void OnUpdateTree(DuiLib::TNotifyUI& msg);
    void OnClick(DuiLib::TNotifyUI& msg);
    void ShowDetailRow(LPCTSTR row, LPCTSTR control, const std::wstring& value, bool showWhenEmpty);
    void AddDetailExtraRow(const std::wstring& text, int kind);
    void HideContactEditor();
    // No contact selected: the detail pane shows its default page.
    void ShowNoContactDetail();
    void ShowPage(LPCTSTR name, bool show);
    void SetButtonsEnabled(bool enabled);
    void CloseContextMenu();
    HWND PaintWindow() const;
    DuiLib::CControlUI* Find(LPCTSTR name) const;

    void CollectDraggedContacts();
    void SetDragCursor(int kind);
    Node* DropCandidate(POINT pt) const;

    bool m_bRegistered = false;
    std::vector<std::thread> m_dropWorkers;
    std::shared_ptr<CUpdateTree> TreeFiller;
    std::mutex FrequentLock;
    int m_nTextsLanguage = -1;
};

} // namespace ZennortContactDll
