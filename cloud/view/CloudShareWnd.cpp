/*
 * Runs a sharing window with a start page, a colleague page and a link page, of which ShowPage
 * shows one at a time. On the link page, CreateLink asks the service for an address and puts it
 * into an edit control, from which the copy, microblog and mail actions read it back. On the
 * colleague page, the organisation tree is fetched by level as departments are opened, and
 * ShareWithColleagues walks its rows to collect the checked ids. Both pages name their option
 * controls alike apart from a prefix, so Rights and Days serve either one.
 */
#include "cloud/view/CloudShareWnd.h"

#include "cloud/service/CloudAnswers.h"
#include "cloud/service/UlverinRequestInterface.h"
#include "cloud/service/UlverinState.h"
#include "cloud/view/UlverinWnd.h"
#include "cloud/view/controls/BoundedHistory.h"
#include "cloud/view/controls/ControlTexts.h"
#include "cloud/view/controls/MenuWnd.h"
#include "cloud/view/controls/OrgTree.h"
#include "common/DeploymentSettings.h"
#include "common/StringUtil.h"
#include "common/UlverinCharConvert.h"
#include "platform/dui/WinUser.h"
#include "platform/win/Debug.h"
#include "platform/win/Shell.h"

#include <cwctype>

using namespace DuiLib;
using FriendShare::CCustomTreeNodeUI;
using FriendShare::ShareTreeNode;

namespace {

// 601 to 617, English until the resource library gives its own.
std::wstring g_texts[17] = {
    L"Share",
    L"Close",
    L"Warning! It is forbidden to upload and spread disinformation, reactionary, violence,",
    L"Any violation of state laws and regulations, shall be investigated by law.",
    L"Access:",
    L"Read-only",
    L"Download",
    L"Period of validity to:",
    L"Permanent",
    L"7 days",
    L"1 month",
    L"Share immediately",
    L"Return",
    L"Link address:",
    L"Create a Shared links",
    L"E-mail share",
    L"pornography, illegal and infringing content file!"};

// The id must lie between 601 and 617, as the index is not checked; 617, for example, reads entry
// 16.
const std::wstring& Text(int id)
{
    return g_texts[id - 601];
}

const wchar_t* const kGroupPicture = L"{x 4}{i Ulverin\\UlverinWnd\\friendgroup.png 1 0}{x 4}";
const wchar_t* const kPersonPicture = L"{x 4}{i Ulverin\\UlverinWnd\\friendpeople.png 1 0}{x 4}";

// A control that the skin does not have counts as unchecked.
bool Checked(CPaintManagerUI& pm, const std::wstring& name)
{
    auto* option = static_cast<COptionUI*>(pm.FindControl(name.c_str()));
    return option && option->IsSelected();
}

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

bool IsWebAddress(const std::wstring& address)
{
    const std::wstring a = Lower(address);
    return (a.rfind(L"http://", 0) == 0 && a.size() > 7) || (a.rfind(L"https://", 0) == 0 && a.size() > 8);
}

// The rows below node in list order.
int DescendantCount(const ShareTreeNode* node)
{
    // Counts all levels, not just direct children: a child that has two children of its own adds
    // 3. ShareWithColleagues adds the result to its row index, so a department at row 3 with 4
    // rows below it moves the index to 7, and the loop's increment goes on to row 8.
    int count = 0;
    for (const ShareTreeNode* c : node->children)
        count += 1 + DescendantCount(c);
    return count;
}

// Does not own the window. InitWindow sets it and OnFinalMessage clears it.
CWndCloudFileShare* g_open = nullptr;

} // namespace

CWndCloudFileShare* CWndCloudFileShare::Innermost()
{
    return g_open;
}

void CWndCloudFileShare::OnFinalMessage(HWND hWnd)
{
    // Cleared only while it still names this window, so that the end of an older one does not hide
    // a newer one.
    if (g_open == this)
        g_open = nullptr;
    WindowImplBase::OnFinalMessage(hWnd);
}

CWndCloudFileShare::CWndCloudFileShare(HWND host, const std::wstring& account, const std::wstring& nodeIds,
                                       const std::wstring& names, const std::wstring& sizes)
    : m_hostWnd(host), m_account(account), m_nodeIds(nodeIds), m_names(names), m_sizes(sizes)
{
    int ids[17];
    for (int i = 0; i < 17; ++i)
        ids[i] = 601 + i;
    ReloadControlTexts(g_texts, ids, 17);
}

CControlUI* CWndCloudFileShare::CreateControl(LPCTSTR cls)
{
    // The skin's "CustomTree" element has to become this class, because InitWindow casts the
    // control it finds under the tree's name to it without a check.
    if (cls && std::wstring(cls) == L"CustomTree")
        return new FriendShare::CCustomTreeUI;
    return nullptr;
}

void CWndCloudFileShare::InitWindow()
{
    g_open = this;
    m_choosePage = m_PaintManager.FindControl(L"ulverin_ChooseShare");
    m_friendPage = m_PaintManager.FindControl(L"ulverin_FriendShare");
    m_linkPage = m_PaintManager.FindControl(L"ulverin_LinkShare");
    m_orgTree =
        static_cast<FriendShare::CCustomTreeUI*>(m_PaintManager.FindControl(L"ulverin_friendshare_tree"));
    if (CControlUI* title = m_PaintManager.FindControl(L"ulverin_title")) {
        title->SetText(Text(601).c_str());
        if (const DWORD color = GetControlSkinColor())
            static_cast<CLabelUI*>(title)->SetTextColor(color);
    }
    if (CControlUI* close = m_PaintManager.FindControl(L"ulverin_closebtn"))
        close->SetToolTip(Text(602).c_str());
    // The "ulverin_f_" names belong to the colleague page and the "ulverin_l_" names to the link
    // page, which is why many ids appear twice. The third warning line takes 617, out of sequence,
    // because its text is the last entry of g_texts.
    const std::pair<const wchar_t*, int> texts[] = {
        {L"ulverin_f_warning1", 603},         {L"ulverin_f_warning2", 604},
        {L"ulverin_f_warning3", 617},         {L"ulverin_f_access", 605},
        {L"ulverin_l_access", 605},           {L"ulverin_f_chkReadOnly", 606},
        {L"ulverin_l_chkReadOnly", 606},      {L"ulverin_f_chkDownload", 607},
        {L"ulverin_l_chkDownload", 607},      {L"ulverin_f_deadline", 608},
        {L"ulverin_l_deadline", 608},         {L"ulverin_f_optPermanent", 609},
        {L"ulverin_l_optPermanent", 609},     {L"ulverin_f_optWeek", 610},
        {L"ulverin_l_optWeek", 610},          {L"ulverin_f_optMonth", 611},
        {L"ulverin_l_optMonth", 611},         {L"ulverin_f_btnImmediateShare", 612},
        {L"ulverin_f_btnReturn", 613},        {L"ulverin_l_btnReturn", 613},
        {L"ulverin_l_ShareLinkAddress", 614}, {L"ulverin_l_btnCreateShareLink", 615},
        {L"ulverin_l_btnEmailShare", 616},
    };
    for (const auto& [name, id] : texts)
        if (CControlUI* c = m_PaintManager.FindControl(name))
            c->SetText(Text(id).c_str());
    const int language = CUlverinWnd::Language();
    // There are picture folders for languages 0 and 1 only; any other keeps the pictures of the
    // skin. Whatever must happen for every language has to come before this return.
    if (language != 0 && language != 1)
        return;
    const std::wstring folder =
        std::wstring(L"Ulverin\\UlverinWnd\\") + (language == 0 ? L"CH_Picture" : L"EN_Picture") + L"\\";
    for (const wchar_t* base : {L"FriendShare", L"LinkShare"}) {
        auto* button = static_cast<CButtonUI*>(
            m_PaintManager.FindControl((L"ulverin_btn" + std::wstring(base)).c_str()));
        if (!button)
            continue;
        const std::wstring hover = L"file='" + folder + base + L"Hover.png'";
        button->SetNormalImage((L"file='" + folder + base + L"Normal.png'").c_str());
        button->SetHotImage(hover.c_str());
        button->SetPushedImage(hover.c_str());
    }
    if (CControlUI* email = m_PaintManager.FindControl(L"ulverin_f_EmailShare"))
        email->SetBkImage((L"file='" + folder + L"EmailShare.png'").c_str());
}

// Hides every page other than the given one, so passing null, as when the skin lacks that page,
// leaves none visible.
void CWndCloudFileShare::ShowPage(CControlUI* page)
{
    for (CControlUI* p : {m_choosePage, m_friendPage, m_linkPage})
        if (p)
            p->SetVisible(p == page);
}

// Gives "open", "download", "open,download" or, with neither box checked, an empty string. The
// comma is added only when "open" is already there.
std::wstring CWndCloudFileShare::Rights(const wchar_t* prefix)
{
    const std::wstring p = prefix;
    std::wstring rights;
    if (Checked(m_PaintManager, p + L"chkReadOnly"))
        rights = L"open";
    if (Checked(m_PaintManager, p + L"chkDownload"))
        rights += rights.empty() ? L"download" : L",download";
    return rights;
}

// 0 stands for no time limit: it is the answer for the permanent option and also when no option is
// selected.
int CWndCloudFileShare::Days(const wchar_t* prefix)
{
    const std::wstring p = prefix;
    if (Checked(m_PaintManager, p + L"optWeek"))
        return 7;
    if (Checked(m_PaintManager, p + L"optMonth"))
        return 30;
    return 0;
}

std::wstring CWndCloudFileShare::LinkText()
{
    CControlUI* edit = m_PaintManager.FindControl(L"ulverin_l_edtLinkAddr");
    return edit ? std::wstring(edit->GetText().GetData()) : std::wstring();
}

void CWndCloudFileShare::Notify(TNotifyUI& msg)
{
    if (msg.sType == DUI_MSGTYPE_WINDOWINIT)
        return;
    const std::wstring name = msg.pSender ? msg.pSender->GetName().GetData() : L"";
    if (msg.sType == DUI_MSGTYPE_CLICK) {
        if (name == L"ulverin_closebtn") {
            Close(2);
        } else if (name == L"ulverin_btnFriendShare") {
            ShowPage(m_friendPage);
            if (m_orgTree) {
                // The tree is emptied first because FillOrgTree only adds rows; without this, a
                // second visit to the page would list everybody twice. It also means that earlier
                // check marks are lost on each visit.
                m_orgTree->RemoveAll();
                FillOrgTree();
            }
        } else if (name == L"ulverin_btnLinkShare") {
            ShowPage(m_linkPage);
        } else if (name == L"ulverin_f_btnReturn" || name == L"ulverin_l_btnReturn") {
            ShowPage(m_choosePage);
        } else if (name == L"ulverin_l_btnCreateShareLink") {
            // The caption holds the button's state. While it is still text 615 a click creates the
            // link; CreateLink then changes the caption, and later clicks open the share menu. The
            // two captions must therefore differ in every language.
            if (msg.pSender->GetText() == Text(615).c_str())
                CreateLink(msg.pSender);
            else
                ShowShareMenu(msg);
        } else if (name == L"ulverin_l_btnEmailShare") {
            EmailShare();
        } else if (name == L"ulverin_f_btnImmediateShare") {
            ShareWithColleagues();
        }
        return;
    }
    // A link is made for the rights and period chosen at that moment, so a changed option makes it
    // out of date. Address, caption and share id are reset together: the button creates a link
    // again and no old address is left to copy or mail.
    if (msg.sType == DUI_MSGTYPE_SELECTCHANGED) {
        if (CControlUI* edit = m_PaintManager.FindControl(L"ulverin_l_edtLinkAddr"))
            edit->SetText(L"");
        if (CControlUI* button = m_PaintManager.FindControl(L"ulverin_l_btnCreateShareLink"))
            button->SetText(Text(615).c_str());
        m_shareId.clear();
        return;
    }
    if (msg.sType == DUI_MSGTYPE_ITEMCLICK || msg.sType == DUI_MSGTYPE_ITEMACTIVATE) {
        OnTreeClick(msg);
        return;
    }
    WindowImplBase::Notify(msg);
}

LRESULT CWndCloudFileShare::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Keeps a double-click on the caption from maximizing the window.
    if (msg == WM_NCLBUTTONDBLCLK)
        return 0;
    if (msg == UM_ULVERIN_MENU_COMMAND) {
        // The menu's copy of the item name is ours to free.
        auto* item = reinterpret_cast<wchar_t*>(wParam);
        // The name is copied, up to 259 characters, before the buffer is released, since
        // OnMenuCommand runs afterwards. The sender has to allocate the buffer with new[] to match
        // the delete[] here.
        const std::wstring name = item ? std::wstring(item).substr(0, 259) : std::wstring();
        delete[] item;
        OnMenuCommand(name);
        return 0;
    }
    // The menu's owner control lives in this window: the menu goes first.
    if (msg == WM_CLOSE || msg == WM_DESTROY)
        CloseMenu();
    return WindowImplBase::HandleMessage(msg, wParam, lParam);
}

void CWndCloudFileShare::CloseMenu()
{
    if (!g_bMenuAlive)
        return;
    // SendMessage returns only after the menu has handled the close, which gives the order that
    // HandleMessage needs; a posted message could arrive after this window is gone.
    if (HWND menu = FindWindow(L"CMenuWnd", nullptr))
        ::SendMessage(menu, WM_CLOSE, 0, 0);
}

void CWndCloudFileShare::CreateLink(CControlUI* button)
{
    const std::wstring rights = Rights(L"ulverin_l_");
    const int days = Days(L"ulverin_l_");
    CUlverinRequestInterface request(m_account);
    CreateNodeResult result;
    request.ShareLink(result, L"", request, m_nodeIds, m_shareId, rights, days);
    // On any other status the page stays as it was, and since the caption is unchanged the next
    // click tries again.
    if (result.status != "1")
        return;
    CUlverinCharConvert convert;
    m_shareId = convert.MbsToWide(result.objectId);
    if (CControlUI* edit = m_PaintManager.FindControl(L"ulverin_l_edtLinkAddr"))
        edit->SetText(convert.MbsToWide(result.path).c_str());
    // This new caption is what makes the next click open the share menu.
    button->SetText(UlverinText(222).c_str());
}

void CWndCloudFileShare::ShowShareMenu(TNotifyUI& msg)
{
    POINT point = msg.ptMouse;
    // The mouse position is relative to this window, while a popup is placed in screen
    // coordinates.
    ClientToScreen(m_hWnd, &point);
    auto* menu = new ::CMenuWnd(L"Ulverin\\menu\\ulverinmenu.xml");
    menu->Init(msg.pSender, L"ulverinMenu", 160, 84, point.x, point.y);
    // These names come back through UM_ULVERIN_MENU_COMMAND and are compared in OnMenuCommand, so
    // both places must change together. The shown texts are escaped so that markup characters in
    // them appear as plain text.
    const std::pair<const wchar_t*, int> items[] = {
        {L"MenuCopyShareLink", 168}, {L"MenuShare2Tencent", 169}, {L"MenuShare2Sina", 170}};
    for (const auto& [name, id] : items)
        menu->AddItem(name, L"", CRenderEngine::EscapeHtmlText(UlverinText(id).c_str()), true);
    menu->ShowWindow(true, true);
}

std::wstring CWndCloudFileShare::MicroBlogAddress(bool tencent, const std::wstring& link)
{
    // Scheme and host are the deployment's; the link goes in as the value of
    // "title", encoded, so "&", "#" or "+" in it stay part of it.
    std::string page =
        tencent ? DeploymentSettings::GetString("ShareTencentWeiboPage", "https://share.v.t.qq.com")
                : DeploymentSettings::GetString("ShareSinaWeiboPage", "https://service.weibo.com");
    while (!page.empty() && page.back() == '/')
        page.pop_back();
    CUlverinCharConvert convert;
    const std::wstring base = convert.Utf8ToWide(page);
    // A "?" or "#" in the base would push the added path into the query or fragment, and a blank
    // would break the address. Such a setting gives an empty result, and OnMenuCommand then opens
    // nothing.
    if (!IsWebAddress(base) || base.find_first_of(L"?# \t\r\n") != std::wstring::npos)
        return std::wstring();
    return base + (tencent ? L"/index.php?c=share&a=index&title=" : L"/share/share.php?title=") +
           FormValue(link);
}

void CWndCloudFileShare::OnMenuCommand(const std::wstring& name)
{
    const std::wstring link = LinkText();
    if (EqualsNoCase(name, L"MenuCopyShareLink")) {
        CopyTextToClipboard(CUlverinCharConvert().WideToMbs(link).c_str());
        return;
    }
    const bool tencent = EqualsNoCase(name, L"MenuShare2Tencent");
    // Names other than the three menu items are ignored; past this point, not tencent means the
    // Sina item.
    if (!tencent && !EqualsNoCase(name, L"MenuShare2Sina"))
        return;
    const std::wstring address = MicroBlogAddress(tencent, link);
    if (!address.empty())
        ShellExecuteW(m_hWnd, L"open", address.c_str(), nullptr, nullptr, SW_SHOW);
}

void CWndCloudFileShare::EmailShare()
{
    const std::wstring link = LinkText();
    // The edit is empty until a link is created and again after an option changes, so the user is
    // told instead of a mail being started without a link.
    if (link.empty()) {
        UlverinMessageBox(UlverinText(334), m_hWnd, UlverinText(333), 0);
        return;
    }
    if (!m_hostWnd) {
        UlverinMessageBox(UlverinText(302), m_hWnd, UlverinText(335), 0);
        return;
    }
    const std::vector<std::wstring> names = SplitStringW(m_names, L",");
    const std::vector<std::wstring> sizes = SplitStringW(m_sizes, L",");
    // Both lists are comma-separated and must have one part per shared item: "a.txt,b.txt" with a
    // single size stops here, before anything is sent. The sizes serve only for this count.
    if (names.size() != sizes.size()) {
        OutputDebugStringW(L" Email Share Failed! FileName Count is not equal FileSize Count.\n");
        return;
    }
    // Each entry is the link, "|" and one name, so the same link is repeated for every item. The
    // host gets a pointer to this local vector, which is valid only during the call; that is why
    // the message is sent and not posted, and the host must copy what it wants to keep.
    std::vector<std::wstring> entries;
    for (const std::wstring& n : names)
        entries.push_back(link + L"|" + n);
    ::SendMessage(m_hostWnd, UM_WRITE_MAIL_WITH_SHARE_LINKS, 0, reinterpret_cast<LPARAM>(&entries));
    Close(8);
}

// ---- colleagues

void CWndCloudFileShare::AddOrgLevel(ShareTreeNode* parent, const std::wstring& departmentId)
{
    // Fetches the direct members of one department and adds them below parent; an empty department
    // id with a null parent gives the top level.
    CUlverinRequestInterface request(m_account);
    std::vector<OrgTreeNode> nodes;
    GetOrgTree(request, departmentId.c_str(), nodes);
    CUlverinCharConvert convert;
    for (const OrgTreeNode& n : nodes) {
        // The service marks an entry that can be unfolded with the state "closed"; it is treated
        // as a department, anything else as a person.
        const bool group = n.state == "closed";
        // The service's id becomes the name of the row. FillOrgTree and LoadNextLevel read it back
        // to ask for the members, and ShareWithColleagues sends it as the recipient.
        m_orgTree->AddNode(parent, convert.MbsToWide(n.id).c_str(), group ? kGroupPicture : kPersonPicture,
                           convert.MbsToWide(n.text).c_str(), group);
    }
}

void CWndCloudFileShare::FillOrgTree()
{
    // Loads two levels at once: the top rows and the members of each top department. The tree thus
    // stays one level ahead of what is unfolded, and a department's rows are already there when it
    // is opened.
    AddOrgLevel(nullptr, L"");
    // Copied: adding rows below the top level does not change it.
    const std::vector<ShareTreeNode*> top = m_orgTree->GetRoot()->children;
    for (ShareTreeNode* n : top)
        if (n->group && n->element)
            AddOrgLevel(n, std::wstring(n->element->GetName().GetData()).substr(0, 259));
    m_orgTree->NeedUpdate();
}

void CWndCloudFileShare::LoadNextLevel(ShareTreeNode* node)
{
    // The children of the node being opened were loaded earlier, so this fetches their members,
    // one request for each child department. Opening A with the departments B and C asks for the
    // members of B and C.
    const std::vector<ShareTreeNode*> children = node->children;
    for (ShareTreeNode* c : children)
        if (c->group && c->element)
            AddOrgLevel(c, std::wstring(c->element->GetName().GetData()).substr(0, 259));
    m_orgTree->NeedUpdate();
}

void CWndCloudFileShare::OnTreeClick(TNotifyUI& msg)
{
    // Clicks from other lists and controls arrive here too. The class name and the index in this
    // tree are checked before the cast, which would otherwise treat a foreign control as a tree
    // row.
    if (!m_orgTree || !msg.pSender || std::wstring(msg.pSender->GetClass()) != L"CustomTreeNodeUI" ||
        m_orgTree->GetItemIndex(msg.pSender) < 0)
        return;
    auto* row = static_cast<CCustomTreeNodeUI*>(msg.pSender);
    ShareTreeNode* node = row->Node();
    if (!node)
        return;
    // The expander and check ranges are compared with a position counted from the row's left edge,
    // so that edge is subtracted from the mouse position first.
    const int x = msg.ptMouse.x - row->GetPos().left;
    const auto expander = m_orgTree->GetExpanderRange(node);
    const auto check = m_orgTree->GetCheckRange(node);
    // The position decides between unfolding, checking and selecting. A leaf has nothing to
    // unfold, so a click in its expander range falls through to the later cases.
    if (x >= expander.first && x <= expander.second && !node->leaf) {
        // Only a department not opened before needs the request; folding it and unfolding it again
        // uses the rows already present. The test has to come before ExpandNode, so that the new
        // rows exist when the node unfolds.
        if (!node->opened)
            LoadNextLevel(node);
        m_orgTree->ExpandNode(node, !node->expanded);
    } else if (x >= check.first && x <= check.second) {
        // State 2 is fully checked and is cleared to 0; every other state becomes 2.
        m_orgTree->SetCheckState(node->check == 2 ? 0 : 2, node);
    } else if (auto* item = static_cast<CCustomTreeNodeUI*>(row->GetInterface(L"CustomTreeNode"))) {
        item->Select(true);
    }
}

void CWndCloudFileShare::ShareWithColleagues()
{
    const std::wstring rights = Rights(L"ulverin_f_");
    const int days = Days(L"ulverin_f_");
    std::wstring people, departments;
    if (m_orgTree) {
        // Walks the rows in list order and sorts the checked ones into departments and people. A
        // checked department that was opened does not end the walk below it, so checked rows under
        // it are listed as well.
        for (int i = 0; i < m_orgTree->GetCount(); ++i) {
            auto* row = static_cast<CCustomTreeNodeUI*>(m_orgTree->GetItemAt(i));
            ShareTreeNode* node = row ? row->Node() : nullptr;
            if (!node)
                continue;
            if (node->check == 2)
                (node->group ? departments : people) += L"," + std::wstring(row->GetName().GetData());
            // Members of a department never opened are not visited.
            if (node->group && !node->children.empty() && !node->opened)
                i += DescendantCount(node);
        }
    }
    // Each id was added with a comma in front, so ",7,9" becomes "7,9"; an empty list is left
    // alone.
    for (std::wstring* list : {&people, &departments})
        if (list->size() > 1)
            list->erase(0, 1);
    // With nobody chosen nothing would be shared: the user is asked to choose.
    if (people.empty() && departments.empty()) {
        UlverinMessageBox(UlverinText(334), m_hWnd, UlverinText(361), 0);
        return;
    }
    CUlverinRequestInterface request(m_account);
    // If the request fails the window stays open with the choices intact; the success message and
    // the close with result 1 follow only when it worked.
    if (!request.ShareToColleagues(m_nodeIds, m_names, people, departments, rights, days, L""))
        return;
    UlverinMessageBox(UlverinText(334), m_hWnd, UlverinText(336), 0);
    Close(1);
}
