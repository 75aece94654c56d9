// The mail list's right-click menus, the attachment tile's menu and the
// security-center account menu; their commands come back as item names.
#include "client/ui/mailview/EmailWnd.h"

#include "client/ui/compose/AttachmentListElement.h"
#include "client/ui/frame/UIText.h"
#include "client/ui/mailview/EmailWndMenu.h"
#include "client/ui/mailview/MailAction.h"
#include "client/ui/mailview/MailBoxTree.h"
#include "client/ui/mailview/MailList.h"
#include "client/ui/mailview/MailTreeList.h"
#include "platform/dui/WinUser.h"
#include "platform/grellin/Grellin.h"

using namespace DuiLib;

namespace {

// Ties a menu file to its item names. Item i gets UIText[firstText + i], so adding, removing or
// moving a name shifts the texts of all items after it.
struct Layout
{
    const wchar_t* file;
    int firstText;
    std::vector<const wchar_t*> items; // in the order of their texts
};

// The position is the text offset: menu_Withdrawal is at 7, so with a first text of 24001 it reads
// text 24008.
const std::vector<const wchar_t*> kFull = {L"menu_Reply", L"menu_All_Reply", L"menu_Forward", L"menu_mark",
                                           L"menu_moveTo", L"outemail", L"menu_Save_Cloud", L"menu_Withdrawal",
                                           L"menu_Delete", L"menu_Final_Delete"};
const std::vector<const wchar_t*> kReply = {L"menu_Reply", L"menu_All_Reply", L"menu_mark", L"menu_moveTo",
                                            L"menu_Save_Cloud", L"menu_Withdrawal", L"menu_Delete",
                                            L"menu_Final_Delete"};
const std::vector<const wchar_t*> kBare = {L"menu_mark", L"menu_moveTo", L"menu_Save_Cloud", L"menu_Withdrawal",
                                           L"menu1_Delete1", L"menu1_Final_Delete1"};
const std::vector<const wchar_t*> kMulti = {L"menu_mark", L"submenu1_UnSeen1", L"submenu1_Seen1",
                                            L"menu_moveTo", L"outemail1", L"menu_Save_Cloud",
                                            L"menu_Withdrawal", L"menu1_Delete1", L"menu1_Final_Delete1"};

// Works on its own copy and closes the gap, so the later items move up one text: in the full list
// menu_Withdrawal drops from offset 7 to 6. Names are compared by content, since equal literals
// need not share an address.
std::vector<const wchar_t*> WithoutCloud(std::vector<const wchar_t*> items)
{
    items.erase(std::remove_if(items.begin(), items.end(),
                               [](const wchar_t* n) { return std::wcscmp(n, L"menu_Save_Cloud") == 0; }),
                items.end());
    return items;
}

// Indexed by cloud shown, sent folder, and the kind of mail actions offered.
const Layout* SingleLayout(bool cloud, bool sent, bool forward, bool reply, bool del)
{
    // The order of the rows is fixed by the index computed below: cloud before no cloud, Sent
    // before other folders, then full, reply and bare. The files with "cloud" in their names are
    // the ones without the cloud item. The table is built on the first call, when the lists above
    // already exist.
    static const Layout kLayouts[] = {
        {L"Menu/menutesta.xml", 24001, kFull},
        {L"Menu/menutesta2.xml", 26001, kReply},
        {L"Menu/menutestai.xml", 29001, kBare},
        {L"Menu/menutest.xml", 20701, kFull},
        {L"Menu/menutest2.xml", 20901, kReply},
        {L"Menu/menutesti.xml", 30201, kBare},
        {L"Menu/menutestacloud.xml", 28001, WithoutCloud(kFull)},
        {L"Menu/menutesta2cloud.xml", 27001, WithoutCloud(kReply)},
        {L"Menu/menutestaicloud.xml", 30001, WithoutCloud(kBare)},
        {L"Menu/menutestcloud.xml", 30101, WithoutCloud(kFull)},
        {L"Menu/menutest2cloud.xml", 21001, WithoutCloud(kReply)},
        {L"Menu/menutesticloud.xml", 30301, WithoutCloud(kBare)},
    };
    // Forward outranks reply, so the full menu is chosen even if only forward is offered.
    const int kind = forward ? 0 : reply ? 1 : 2;
    // Only without cloud, outside Sent and without forward does the delete button count.
    if (!cloud && !sent && !forward && !del)
        return nullptr;
    // Without cloud, in Sent, with reply but no forward, the index is 6 + 0 + 1 = 7, which is
    // menutesta2cloud.xml.
    return &kLayouts[(cloud ? 0 : 6) + (sent ? 0 : 3) + kind];
}

// An item missing from the menu file is skipped but still uses up its number, so the other texts
// stay right.
void SetTexts(CMenuWnd* menu, const Layout& layout)
{
    CPaintManagerUI* pm = menu->GetMenuManager();
    for (size_t i = 0; i < layout.items.size(); ++i)
        if (CControlUI* item = pm->FindControl(layout.items[i]))
            item->SetText(UIText[layout.firstText + static_cast<int>(i)].c_str());
}

// Opens the menu at the mouse position, or returns null if Init fails. The texts can be set only
// after Init has built the controls, and the menuOpened hook runs last so that it sees the
// finished texts.
CMenuWnd* OpenMenu(HWND parent, const Layout& layout, CPaintManagerUI* pm)
{
    POINT pt{};
    ::GetCursorPos(&pt);
    auto* menu = new CMenuWnd(parent);
    if (!menu->Init(nullptr, layout.file, pt, pm))
        return nullptr;
    SetTexts(menu, layout);
    if (MailMenu().menuOpened)
        MailMenu().menuOpened(menu);
    return menu;
}

// A missing manager or button counts as not visible.
bool Visible(CPaintManagerUI* pm, const wchar_t* name)
{
    CControlUI* c = pm ? pm->FindControl(name) : nullptr;
    return c && c->IsVisible();
}

std::wstring SelectedTreeRowName(CMailBoxTree* tree)
{
    if (!tree || tree->GetCurSel() < 0)
        return L"";
    CControlUI* row = tree->GetItemAt(tree->GetCurSel());
    return row ? row->GetName().c_str() : L"";
}

} // namespace

// Fills the move-to submenu with the current account's folders. The tree is read as a flat list:
// from the account's row down to the next row of level 0. For rows A, a1, a2, B, b1 and account A,
// a1 and a2 are offered. If the account has no row, k ends at n and nothing is added.
void CEmailWnd::AddMoveToEntries(CMenuWnd* menu, const wchar_t* suffix)
{
    CControlUI* parent = menu->GetMenuManager()->FindControl(L"menu_moveTo");
    auto* moveTo = parent ? static_cast<CMenuElementUI*>(parent->GetInterface(L"MenuElement")) : nullptr;
    if (!moveTo || !m_pMailBoxTree)
        return;
    std::wstring account;
    {
        std::lock_guard<std::mutex> lock(g_CurrentAccountNameLock);
        account = g_CurrentAccountName;
    }
    const int n = m_pMailBoxTree->GetCount();
    int k = 0;
    while (k < n && m_pMailBoxTree->GetItemAt(k)->GetName() != account.c_str())
        ++k;
    const int sel = m_pMailBoxTree->GetCurSel();
    const std::wstring shown = sel >= 0 ? m_pMailBoxTree->GetItemAt(sel)->GetUserData().c_str() : L"";
    for (int j = k + 1; j < n; ++j) {
        CControlUI* row = m_pMailBoxTree->GetItemAt(j);
        auto* node = reinterpret_cast<MailTreeNode*>(row->GetTag());
        // Only a node of level 0 ends the account; a row without a tag is treated as one more
        // folder.
        if (node && node->level == 0)
            break;
        const std::wstring name = row->GetName().c_str();
        const std::wstring data = row->GetUserData().c_str();
        // Neither the send box nor the folder already shown is offered as a target.
        if (name == L"tree_sendbox" || data == shown)
            continue;
        auto* entry = new CMenuElementUI;
        entry->SetText(StandardFolderText(name, data).c_str());
        moveTo->Add(entry);
        // The name is all that comes back when the entry is picked: it holds the target folder's
        // data, and the suffix tells a move of one mail from a move of many.
        entry->SetName((data + suffix).c_str());
        entry->SetInternVisible(false);
    }
    menu->ResizeMenu();
}

// Opens the menu for the current row and returns its layout file, or an empty string if no menu
// came up; opened is then left as it was. The list lock covers only the copy of the read state and
// is let go before the menu opens.
std::wstring CEmailWnd::ShowMailListMenu(CMenuWnd** opened)
{
    bool read = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_csMailList);
        const int n = static_cast<int>(g_EmailEnvelopVector.size());
        const int row = m_pMailList ? m_pMailList->GetCurSel() : -1;
        // A row past the end of the vector, such as the extra one for older mails, gets no menu.
        const int32_t index = row >= 0 && row < n ? EnvelopeIndexOfRow(row) : -1;
        if (index < 0 || index >= n)
            return L"";
        read = g_EmailEnvelopVector[index].mIsRead;
    }
    // The choice follows the mail buttons that are visible at this moment, so the menu offers the
    // same actions as they do.
    const Layout* layout =
        SingleLayout(Visible(m_pManager, L"btnmailcloud"), SelectedTreeRowName(m_pMailBoxTree) == L"tree_sent_email",
                     Visible(m_pManager, L"btnmailforward"), Visible(m_pManager, L"btnmailanswer"),
                     Visible(m_pManager, L"btnmaildelete"));
    if (!layout)
        return L"";
    CMenuWnd* menu = OpenMenu(m_hHostWnd, *layout, m_pManager);
    if (!menu)
        return L"";
    if (CControlUI* parent = menu->GetMenuManager()->FindControl(L"menu_mark"))
        if (auto* mark = static_cast<CMenuElementUI*>(parent->GetInterface(L"MenuElement"))) {
            auto* entry = new CMenuElementUI;
            entry->SetText(UIText[read ? 10067 : 10068].c_str());
            // Only the opposite state is offered: a read mail can be marked unseen, an unread one
            // seen.
            entry->SetName(read ? L"submenu_UnSeen" : L"submenu_Seen");
            entry->SetInternVisible(false);
            mark->Add(entry);
        }
    AddMoveToEntries(menu, kMoveToMarker);
    if (opened)
        *opened = menu;
    return layout->file;
}

// For several mails the read state may differ, so the layout itself has both mark items and none
// is added here. The choice depends only on whether Sent is selected, not on the visible buttons.
std::wstring CEmailWnd::ShowMailListMultiMenu(CMenuWnd** opened)
{
    static const Layout kSent{L"Menu/menutesta1.xml", 25001, kMulti};
    static const Layout kOther{L"Menu/menutest1.xml", 20801, kMulti};
    const Layout& layout = SelectedTreeRowName(m_pMailBoxTree) == L"tree_sent_email" ? kSent : kOther;
    CMenuWnd* menu = OpenMenu(m_hHostWnd, layout, m_pManager);
    if (!menu)
        return L"";
    AddMoveToEntries(menu, kMoveToManyMarker);
    if (opened)
        *opened = menu;
    return layout.file;
}

// Uses the global view, not this. Unlike the two list menus, it writes opened even if the menu
// failed to open, and the caller then gets null.
void CEmailWnd::ShowSafeCenterMenu(CMenuWnd** opened)
{
    static const Layout kSafe{L"Menu/menusafelog.xml", 20501,
                              {L"menuSafeADetail", L"menuSafeAPassword", L"menuSafeLogout", L"menuSafeLogChange"}};
    CEmailWnd* view = g_pEmailWnd;
    if (!view)
        return;
    CMenuWnd* menu = OpenMenu(view->m_hHostWnd, kSafe, view->GetManager());
    if (opened)
        *opened = menu;
}

// Null until someone sets it, and unticking a transfer box then does nothing.
std::atomic<ResumeTransferFn> g_pfnResumeGrellinTask{nullptr};

namespace {

// The cast relies on the exact class name, so a control that reports another name gives null.
CAttachmentListElement* AsTile(CControlUI* c)
{
    return c && std::wcscmp(c->GetClass(), L"CAttachmentListElement") == 0 ? static_cast<CAttachmentListElement*>(c)
                                                                         : nullptr;
}

} // namespace

// An empty string means the control is no attachment tile. The large mark is tested first and so
// wins over read-only.
const wchar_t* CEmailWnd::AttachmentMenuLayout(CControlUI* control)
{
    CAttachmentListElement* tile = AsTile(control);
    if (!tile)
        return L"";
    // The tile's own mark, not its info line: that line is in the loaded language.
    if (tile->m_bLarge)
        return L"Menu/menuAttachDownload.xml";
    return tile->m_attach.bReadOnly ? L"Menu/menuAttachReadOnly.xml" : L"Menu/menuAttach.xml";
}

void CEmailWnd::ShowAttachmentMenu(TNotifyUI& msg)
{
    // Must have an entry for each file AttachmentMenuLayout can return; a file not listed here
    // opens no menu.
    static const Layout kLayouts[] = {
        {L"Menu/menuAttachDownload.xml", 17001, {L"menuAttachOpen", L"menuAttachDownload", L"menuAttachSaveAll"}},
        {L"Menu/menuAttachReadOnly.xml", 18001, {L"menuAttachOpen"}},
        {L"Menu/menuAttach.xml", 16001, {L"menuAttachOpen", L"menuAttachDownload", L"menuAttachSaveAll"}},
    };
    const std::wstring file = AttachmentMenuLayout(msg.pSender);
    if (file.empty())
        return;
    // Stored before the menu opens, because a menu command comes back only as a name and does not
    // say which tile it was for.
    m_pAttachElement = msg.pSender;
    for (const Layout& l : kLayouts)
        if (file == l.file)
            OpenMenu(m_hHostWnd, l, m_pManager);
}

void CEmailWnd::ToggleAttachmentTransfer(TNotifyUI& msg)
{
    CAttachmentListElement* tile = nullptr;
    // The click comes from a control inside the tile, so the search climbs from the sender to the
    // nearest tile.
    for (CControlUI* c = msg.pSender; c && !tile; c = c->GetParent())
        tile = AsTile(c);
    auto* box = msg.pSender ? static_cast<COptionUI*>(msg.pSender->GetInterface(L"Option")) : nullptr;
    if (!tile || !box || !tile->m_sptrPacket)
        return;
    // A shared copy, so the packet outlives the calls below even if the tile lets go of it.
    std::shared_ptr<CGrellinPacket> packet = tile->m_sptrPacket;
    // The box as it was before this click flips it: set means pause.
    if (box->IsSelected()) {
        // A waiting or running transfer is only asked to pause; in any other state the paused
        // status is set directly.
        if (packet->m_nPacketStatus == PACKET_STATUS_WAITING || packet->m_nPacketStatus == PACKET_STATUS_RUNNING)
            packet->RequestStatus(PACKET_STATUS_PAUSED);
        else
            packet->SetStatus(PACKET_STATUS_PAUSED, true);
    } else if (ResumeTransferFn resume = g_pfnResumeGrellinTask) {
        resume(packet);
    }
}
