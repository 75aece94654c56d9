/*
 * Drives the cloud panel inside its host window: notifications, keys and window messages become
 * changes of place, list rows and cloud nodes. The current place is m_viewKind with two strings
 * shared across the code, a display path joined by "\" and an access path joined by "|".
 * ShowLocation redraws the controls from them and posts a packet to the list worker, whose answers
 * return through HandleMessage. FindControls must have run on windowinit before most messages are
 * served. Rename, paste, upload and download go to the service or the host when online, and
 * otherwise save a record for the replay worker.
 */
#include "cloud/view/UlverinWnd.h"

#include "cloud/service/AccountMap.h"
#include "cloud/service/NetworkStatusWatcher.h"
#include "cloud/service/SqliteCloudStorage.h"
#include "cloud/service/UlverinAccountMgr.h"
#include "cloud/service/UlverinFileOps.h"
#include "cloud/service/UlverinHelpers.h"
#include "cloud/service/UlverinListOrder.h"
#include "cloud/service/UlverinListWorkers.h"
#include "cloud/service/UlverinOfflineReplay.h"
#include "cloud/service/UlverinRequestInterface.h"
#include "cloud/service/UlverinState.h"
#include "cloud/service/UlverinWorkers.h"
#include "common/DeploymentSettings.h"
#include "common/HttpRequest.h"
#include "common/Logger.h"
#include "common/StringConversion.h"
#include "common/UlverinCharConvert.h"
#include "cloud/service/RecycleBinDb.h"
#include "cloud/view/CloudFileAttribute.h"
#include "cloud/view/CloudLookLinkWnd.h"
#include "cloud/view/CloudShareWnd.h"
#include "cloud/view/ItemDetails.h"
#include "cloud/view/NodeRequests.h"
#include "cloud/view/NodeRights.h"
#include "cloud/view/UlverinList.h"
#include "cloud/view/UlverinTree.h"
#include "cloud/view/controls/BoundedHistory.h"
#include "cloud/view/controls/ButtonUIEx.h"
#include "cloud/view/controls/CloudMessageBox.h"
#include "cloud/view/controls/ControlTexts.h"
#include "cloud/view/controls/GifAnimUIEx.h"
#include "cloud/view/controls/MenuWnd.h"
#include "cloud/view/WndBrowseFile.h"

#include "platform/dui/WinUser.h"
#include "platform/win/Debug.h"
#include "platform/win/Files.h"
#include "platform/win/Module.h"
#include "platform/win/Profile.h"
#include "platform/win/Shell.h"

#include <sys/random.h>
#include <sys/stat.h>

#include <algorithm>
#include <cwchar>

#include <cwctype>
#include <filesystem>
#include <ctime>
#include <mutex>
#include <set>

using namespace DuiLib;

// Set to this panel by BuildAccountTreeNode and RetryLogin before they start a sign-in. The
// destructor clears it only while it still names the panel being destroyed.
std::atomic<CUlverinWnd*> g_pUlverinWnd{nullptr};

namespace {
// The panel of the host's tab and its host window, for callers off the
// user-interface thread; the pointer is read on that thread only.
std::atomic<CUlverinWnd*> g_pShownPanel{nullptr};
// Cleared together with g_pShownPanel, and only by the panel that pointer still names. A panel
// destroyed after its successor was built therefore leaves the successor reachable.
std::atomic<HWND> g_hShownPanelHost{nullptr};
} // namespace

// Runs the save on the user-interface thread and hands its answer back to whichever thread asked.
// The work object and the result live on this stack, which holds because SendMessage returns only
// after the receiver has dealt with them; a posted message would outlive both. Without a shown
// panel or a host window nothing runs and the answer is false.
bool CUlverinWnd::SaveMailsToCloud(const std::vector<std::wstring>& files, const std::wstring& user,
                                   const std::wstring& place)
{
    bool saved = false;
    const std::function<void()> work = [&] {
        if (CUlverinWnd* panel = g_pShownPanel.load())
            saved = panel->SaveUlverinEmail(files, user, place);
    };
    if (DuiIsUiThread())
        work();
    else if (HWND host = g_hShownPanelHost.load())
        SendMessage(host, UM_ULVERIN_RUN_ON_UI, 0, reinterpret_cast<LPARAM>(&work));
    return saved;
}

namespace {

// Guards g_clock, which one thread may replace while another asks for the time. Now holds the lock
// through the call itself, so a test clock must not call Now or SetClockForTesting in turn.
std::mutex g_clockLock;
std::function<int64_t()> g_clock;
// 0 Chinese, 1 English; the panel's process-wide language.
std::atomic<int> g_nUlverinLanguage{1};
// Module the current texts were loaded from. LoadLanguage frees it before it loads the next one,
// and gives the controls the new handle, or null, straight after.
HMODULE g_hTextLibrary = nullptr;

// Access path of the tree's top root. It has no "|", just as an account's own path has none, so
// ShowLocationCaption tests for this word before it treats such a path as an account name.
constexpr const wchar_t* kTopAccess = L"SafeCloudPlate";
constexpr WPARAM kKeyF3 = 0x72;
// The current location's display path (captions joined by "\") and access
// path (identifiers joined by "|").
std::wstring g_strCurrentDisplayPath;
// EnterLocation, ShowHistoryTop, InitAccounts and OpenFileLocation set both strings together with
// m_viewKind, as the paths are read against the kind. The display path has the top root as an
// extra first segment: "top\ann\personal" belongs to "ann|p".
std::wstring g_strCurrentAccessPath;

std::wstring W(const std::string& text)
{
    return CommonFunction::Utf8ToUnicode(text);
}

bool SameNoCase(const std::wstring& a, const std::wstring& b)
{
    return CDuiString(a).CompareNoCase(b.c_str()) == 0;
}

std::wstring Escaped(const std::wstring& text)
{
    return std::wstring(CRenderEngine::EscapeHtmlText(text.c_str()));
}

// Returns the whole text when sep is missing, so the access path "ann" is its own last segment,
// while "ann|p|f-mybox" gives "f-mybox". A text that ends in sep gives an empty string.
std::wstring LastSegment(const std::wstring& text, wchar_t sep)
{
    const size_t at = text.rfind(sep);
    return at == std::wstring::npos ? text : text.substr(at + 1);
}

// Empty when sep is missing.
std::wstring AfterFirst(const std::wstring& text, wchar_t sep)
{
    const size_t at = text.find(sep);
    return at == std::wstring::npos ? std::wstring() : text.substr(at + 1);
}

// Empty without sep, unlike LastSegment. Taking a path apart level by level therefore ends in an
// empty string: "ann|p" gives "ann", and "ann" gives nothing.
std::wstring BeforeLast(const std::wstring& text, wchar_t sep)
{
    const size_t at = text.rfind(sep);
    return at == std::wstring::npos ? std::wstring() : text.substr(0, at);
}

int Count(const std::wstring& text, wchar_t c)
{
    int n = 0;
    for (wchar_t x : text)
        n += x == c;
    return n;
}

// The tree's node text: a picture and an escaped caption.
std::wstring NodeText(const wchar_t* picture, const std::wstring& caption)
{
    // The row's text is read as markup, as the picture tag in it shows. The caption is escaped so
    // that a name holding a brace or an angle bracket is drawn as it is and not taken for a tag.
    return std::wstring(L"{x 4}{i ") + picture + L" 1 0}{x 4}" + Escaped(caption);
}

// The string ids of the text table, in the order the table loads them.
std::vector<int> TextIds()
{
    std::vector<int> ids;
    for (int i = 101; i <= 200; ++i)
        ids.push_back(i);
    ids.push_back(300);
    for (int i = 201; i <= 239; ++i)
        ids.push_back(i);
    for (int i = 301; i <= 364; ++i)
        ids.push_back(i);
    for (int i = 401; i <= 414; ++i)
        ids.push_back(i);
    return ids;
}

} // namespace

// Whole seconds since the epoch, unless SetClockForTesting has put a function in place. Passing an
// empty function there brings the system clock back.
int64_t CUlverinWnd::Now()
{
    std::lock_guard<std::mutex> hold(g_clockLock);
    return g_clock ? g_clock() : static_cast<int64_t>(time(nullptr));
}

void CUlverinWnd::SetClockForTesting(std::function<int64_t()> clock)
{
    std::lock_guard<std::mutex> hold(g_clockLock);
    g_clock = std::move(clock);
}

int CUlverinWnd::Language()
{
    return g_nUlverinLanguage.load();
}

CUlverinWnd::CUlverinWnd()
    : m_back(std::make_unique<BoundedHistory>(10)), m_forward(std::make_unique<BoundedHistory>(10))
{
}

CUlverinWnd::CUlverinWnd(CPaintManagerUI* manager, HWND host, const std::wstring& drive, int language)
    : CUlverinWnd()
{
    // Stored before LoadLanguage runs at the end of this constructor, since that call picks the
    // text library by it.
    g_nUlverinLanguage = language;
    m_hHostWnd = host;
    g_pShownPanel = this;
    g_hShownPanelHost = host;
    g_strDataDriveLetter = drive;
    m_pManager = manager;
    // The library's prompts use the panel's own box.
    SetUlverinMessageBox([](const std::wstring& caption, HWND parent, const std::wstring& text, int type) {
        return ShowMessageBox(caption.c_str(), parent, text.c_str(), type);
    });
    SetManager(manager, nullptr, false);
    CDialogBuilder builder;
    // The builder gets this object as its callback, so CreateControl makes the panel's own control
    // classes when the skin names them. The controls are not looked up here but in FindControls,
    // once windowinit arrives.
    CControlUI* root = builder.Create(L"Ulverin\\ulverinskin.xml", nullptr, this, manager);
    if (manager)
        manager->AddNotifier(this);
    if (root)
        Add(root);
    LoadLanguage();
    // Files dropped from the desktop reach OnDropFiles through the host.
    if (host)
        DragAcceptFiles(host, TRUE);
}

bool UlverinOnline()
{
    CNetworkStatusWatcher::GetInstance();
    DWORD flags = 0;
    return InternetGetConnectedState(&flags, 0) != FALSE;
}

CUlverinWnd::~CUlverinWnd()
{
    SignalCorvaneExit();
    // Workers still sending are answered without touching controls.
    m_closing = true;
    if (CNetworkStatusWatcher* watcher = CNetworkStatusWatcher::Existing(); watcher && m_hHostWnd)
        watcher->UnregisterWindow(m_hHostWnd);
    // These workers were made with a pointer to this panel, so they are ended here, while its
    // members still live. Left to the member destructors, they would end after the manager link
    // and the control pointers below are gone.
    m_threadAccountFinish.reset();
    m_threadUpdateLanguage.reset();
    m_threadUpdateCloud.reset();
    m_threadListUpdate.reset();
    m_nodeRequests.reset();
    m_offline.reset();
    m_pActiveCookies.reset();
    StopAccountLogins();
    if (m_pManager)
        m_pManager->RemoveNotifier(this);
    m_pTree = nullptr;
    m_pList = nullptr;
    CUlverinWnd* self = this;
    g_pUlverinWnd.compare_exchange_strong(self, nullptr);
    // compare_exchange_strong overwrites its first argument with the value it found when it fails,
    // so self has to be set again before the second use.
    self = this;
    if (g_pShownPanel.compare_exchange_strong(self, nullptr))
        g_hShownPanelHost = nullptr;
}

CUlverinWnd* GetUlverinWnd(CPaintManagerUI* manager, HWND host, const std::wstring& drive, int& language)
{
    return new CUlverinWnd(manager, host, drive, language);
}

// ---- texts and controls

void CUlverinWnd::LoadLanguage()
{
    // Fills the text table for the current language. A language other than 0 or 1 leaves the
    // loaded library and the texts as they are. When the new library cannot be loaded, the old one
    // is already freed, the controls' library is null and the table keeps its former strings.
    const int language = Language();
    if (language != 0 && language != 1)
        return;
    if (g_hTextLibrary)
        FreeLibrary(g_hTextLibrary);
    g_hTextLibrary = LoadLibraryW(language == 0 ? L"PellomirCH.dll" : L"PellomirEN.dll");
    SetControlTextLibrary(g_hTextLibrary);
    if (!g_hTextLibrary)
        return;
    for (int id : TextIds()) {
        // Zeroed anew for each id, so an id the library lacks is stored as an empty text. Longer
        // strings are cut to 259 characters and the terminator.
        wchar_t buffer[260] = {};
        LoadStringW(g_hTextLibrary, static_cast<UINT>(id), buffer, 260);
        g_UlverinTextTable[id] = buffer;
    }
}

// The skin builder asks here for class names it does not know itself. Null leaves the name
// unanswered. The list's class name is compared without letter case, the other three exactly.
CControlUI* CUlverinWnd::CreateControl(LPCTSTR cls)
{
    const std::wstring c = cls ? cls : L"";
    if (c == L"UlverinTree")
        return new CUlverinTree;
    if (SameNoCase(c, L"UlverinList"))
        return new CUlverinList;
    if (c == L"GifAnim")
        return new CGifAnimUIEx;
    if (c == L"ButtonEx")
        return new CButtonUIEx;
    return nullptr;
}

void CUlverinWnd::FindControls()
{
    if (!m_pManager)
        return;
    m_pTree = dynamic_cast<CUlverinTree*>(m_pManager->FindControl(L"ulverin_dir_tree"));
    m_pList = dynamic_cast<CUlverinList*>(m_pManager->FindControl(L"ulverin_file_list"));
    // The tree alone decides this flag. While it is false, HandleMessage drops the messages that
    // need controls, and OnLoginFinished records names without waking the worker that builds the
    // account nodes.
    m_bControlsFound = m_pTree != nullptr;
    if (m_pList) {
        m_pList->m_pDragControl = m_pManager->FindControl(L"ulverin_drag");
        // The list needs the tree to recognise a drop outside itself; OnCustomDrag then reads the
        // result from the list's m_iDropKind and m_pDropTarget.
        m_pList->m_pDropTree = m_pTree;
    }
    ApplyTexts();
    SetVisible(L"ulverin_VerNewFileTool", !g_vecAccountConfig.empty());
    EnableButton(L"ulverin_btnBack", false);
    EnableButton(L"ulverin_btnForward", false);
}

void CUlverinWnd::ApplyTexts()
{
    if (!m_pManager)
        return;
    auto tip = [&](const wchar_t* name, int id) {
        if (CControlUI* c = m_pManager->FindControl(name))
            c->SetToolTip(UlverinText(id).c_str());
    };
    tip(L"ulverin_btnBack", 401);
    tip(L"ulverin_btnForward", 402);
    SetText(L"ulverin_ButtonFootCloud", UlverinText(403));
    // The top root's button is as wide as its caption in either language.
    if (CControlUI* root = m_pManager->FindControl(L"ulverin_ButtonFootCloud")) {
        const SIZE extent =
            CRenderEngine::GetTextSize(m_pManager->GetPaintDC(), m_pManager, UlverinText(403).c_str(), -1, 0);
        // Eight pixels are added to the measured caption, and the skin's minimum width wins over
        // the sum: a caption of 60 gives 68, or 80 where the minimum is 80. BuildBreadcrumb later
        // takes this width off the room for the other buttons.
        root->SetFixedWidth(std::max(static_cast<int>(extent.cx) + 8, root->GetMinWidth()));
    }
    tip(L"ulverin_ButtonFootCloud", 403);
    tip(L"ulverin_btnRefresh", 404);
    tip(L"ulverin_btnsearch", 405);
    SetText(L"ulverin_labFolderNew", UlverinText(406));
    tip(L"ulverin_btnNewFolder", 407);
    SetText(L"ulverin_LayoutMsgDownload1", UlverinText(408));
    SetText(L"ulverin_LayoutMsgDownload2", UlverinText(409));
    SetText(L"ulverin_btnViewMsg", UlverinText(410));
    SetText(L"ulverin_LabelMsgText", UlverinText(411));
    tip(L"ulverin_btnCloseMsgInfo", 412);
    SetText(L"ulverin_drag", UlverinText(413));
    SetText(L"ulverin_labMessage", UlverinText(414));
    const int language = Language();
    // Picture folders exist for languages 0 and 1, so another value keeps the pictures the skin
    // came with.
    if (language != 0 && language != 1)
        return;
    const std::wstring folder =
        language == 0 ? L"Ulverin\\UlverinWnd\\CH_Picture\\" : L"Ulverin\\UlverinWnd\\EN_Picture\\";
    if (auto* b = dynamic_cast<CButtonUI*>(m_pManager->FindControl(L"ulverin_btnTransList"))) {
        b->SetNormalImage((L"file='" + folder + L"btn_transfree_normal.png' corner='2,2,2,2'").c_str());
        b->SetHotImage((L"file='" + folder + L"btn_transfree_hot.png' corner='2,2,2,2'").c_str());
        b->SetPushedImage((L"file='" + folder + L"btn_transfree_push.png' corner='2,2,2,2'").c_str());
        b->SetDisabledImage((L"file='" + folder + L"btn_transfree_disabled.png' corner='2,2,2,2'").c_str());
    }
    if (CControlUI* c = m_pManager->FindControl(L"ulverin_Ulverinwelcome"))
        c->SetBkImage((L"file='" + folder + L"Ulverinwelcome.png'").c_str());
    if (CControlUI* c = m_pManager->FindControl(L"ulverin_hollisk_ulverin"))
        c->SetBkImage((L"file='" + folder + L"hollisk_ulverin.png'").c_str());
}

void CUlverinWnd::SetText(const wchar_t* control, const std::wstring& text)
{
    if (CControlUI* c = m_pManager ? m_pManager->FindControl(control) : nullptr)
        c->SetText(text.c_str());
}

void CUlverinWnd::SetVisible(const wchar_t* control, bool visible)
{
    if (CControlUI* c = m_pManager ? m_pManager->FindControl(control) : nullptr)
        c->SetVisible(visible);
}

void CUlverinWnd::EnableButton(const wchar_t* name, bool enable)
{
    if (CControlUI* c = m_pManager ? m_pManager->FindControl(name) : nullptr)
        c->SetEnabled(enable);
}

void CUlverinWnd::ShowLoading(bool show)
{
    SetVisible(L"ulverin_myloading", show);
}

// ---- sessions

bool CUlverinWnd::GetAccountSession(const std::wstring& account, std::wstring& session)
{
    // An unknown account is not an error: the answer is still true and session stays as the caller
    // passed it.
    CCloudAccountInfo* info = FindAccount(account);
    if (!info)
        return true;
    // Held until the method returns, so the age check, the clearing and the copy into session are
    // one step for others who take the same lock.
    SessionLockHold hold(*info);
    if (!info->m_strSession.empty()) {
        int64_t now = Now();
        // A stamp ahead of the clock means that the clock was set back. It is pulled to now;
        // otherwise the session would count as fresh until the clock had caught up with the old
        // stamp, and its lifetime on top.
        if (info->m_nSessionTime > now) {
            info->m_nSessionTime = static_cast<int>(now);
        } else if (now - info->m_nSessionTime > kUlverinSessionSeconds) {
            // An age of exactly kUlverinSessionSeconds still counts as valid; one second more
            // clears the session, and the caller receives an empty string as the sign that a new
            // sign-in is needed.
            info->m_strSession.clear();
            info->m_nSessionTime = 0;
        }
    }
    session = info->m_strSession;
    return true;
}

// Stores the session with the present time as the start from which GetAccountSession counts its
// age. An empty session may be stored too and is then not aged. An unknown account is ignored and
// still answered with true.
bool CUlverinWnd::SetAccountSession(const std::wstring& account, const std::wstring& session)
{
    CCloudAccountInfo* info = FindAccount(account);
    if (!info)
        return true;
    SessionLockHold hold(*info);
    info->m_strSession = session;
    info->m_nSessionTime = static_cast<int>(Now());
    return true;
}

void CUlverinWnd::SetAccountName(const std::wstring& account, const std::wstring& drive)
{
    // These two strings also make up the path that EmptyLocalRecycleBin deletes: drive, account,
    // then RecycleBin.
    g_strCurrentAccountName = account;
    g_strDataDriveLetter = drive;
    // The account's local recycle bin, from the program folder's template.
    InitRecycleBinDatabase();
}

// ---- accounts and the tree's roots

void CUlverinWnd::Reinitialize()
{
    // Set before InitAccounts, because an install type of 1 skips the branch there that sets the
    // kind, and its closing ShowLocation would otherwise run with the previous one.
    m_viewKind = 10;
    InitAccounts();
    if (m_pList && m_pList->GetList())
        m_pList->GetList()->SetName(L"ulverin_ListBodyName");
    WatchNetwork();
    if (!g_strCorvaneFolder.empty())
        StartCorvane();
}

// Rebuilds the tree from g_vecAccountName and leaves the current place as the single history
// entry. The map's readers are stopped first, as loading the map changes what they point at.
// Online, an account row carries the mark of text 316 until its sign-in reports. Offline, the
// account gets state 3 and its personal subtree at once, since no sign-in will come to build it.
void CUlverinWnd::InitAccounts()
{
    StopAccountMapReaders();
    if (m_pTree)
        m_pTree->RemoveAll();
    wchar_t value[32] = {};
    GetPrivateProfileStringW(L"Install", L"InstallType", L"0", value, 32, L"../Hollisk.ini");
    // Text that is no number gives 0, so a missing or unreadable setting builds the tree; 1 is the
    // one value that leaves it out.
    const int installType = static_cast<int>(std::wcstol(value, nullptr, 10));
    if (installType != 1) {
        DirTreeNode* top = nullptr;
        if (m_pTree)
            top = m_pTree->AddNode(
                UlverinText(101).c_str(), kTopAccess,
                NodeText(L"Ulverin\\UlverinWnd\\CloudStorage.png", UlverinText(101)).c_str(), true, 10);
        m_pAccountMgr = std::make_shared<CUlverinAccountMgr>(this);
        if (!g_vecAccountConfig.empty())
            LoadAccountMap();
        CNetworkStatusWatcher::GetInstance();
        DWORD flags = 0;
        const bool online = InternetGetConnectedState(&flags, 0) != FALSE;
        for (const std::wstring& name : g_vecAccountName) {
            CCloudAccountInfo* info = FindAccount(name);
            if (!info)
                continue;
            const std::wstring row = UlverinText(101) + L"\\" + name;
            if (online) {
                if (m_pTree)
                    m_pTree->AddNode(
                        row.c_str(), name.c_str(),
                        NodeText(L"Ulverin\\UlverinWnd\\CloudAccount.png", name + UlverinText(316)).c_str(),
                        true, 11, top);
            } else {
                SetAccountLoginState(name, 3);
                DirTreeNode* node =
                    m_pTree
                        ? m_pTree->AddNode(row.c_str(), name.c_str(),
                                           NodeText(L"Ulverin\\UlverinWnd\\CloudAccount.png", name).c_str(),
                                           true, 11, top)
                        : nullptr;
                FillPersonalSubtree(name, node);
            }
        }
        // Started only after the account rows exist, because BuildAccountTreeNode looks a row up
        // by its name and gives up when there is none.
        if (online)
            m_pAccountMgr->StartAccountLogins();
        if (m_pTree && top) {
            m_pTree->SelectItem(top->element->GetIndex());
            m_pTree->ExpandNode(top, true);
            m_pTree->Invalidate();
        }
        m_viewKind = 10;
        g_strCurrentDisplayPath = UlverinText(101);
        g_strCurrentAccessPath = kTopAccess;
    }
    // Both histories are emptied and the current place is pushed once. GoBack needs two entries,
    // so both buttons start disabled.
    m_back->Clear();
    PushHistory();
    EnableButton(L"ulverin_btnBack", false);
    m_forward->Clear();
    EnableButton(L"ulverin_btnForward", false);
    ShowLocation(m_viewKind, g_strCurrentDisplayPath, g_strCurrentAccessPath);
}

void CUlverinWnd::FillPersonalSubtree(const std::wstring& account, DirTreeNode* accountNode)
{
    if (!m_pTree || !accountNode)
        return;
    // The display path is also the node's name, by which FindNodeByName finds it later. It has to
    // be built exactly as BuildAccountRoots builds the cached rows' paths: top root, account, then
    // the caption of text 102.
    const std::wstring personal = UlverinText(101) + L"\\" + account + L"\\" + UlverinText(102);
    DirTreeNode* p = m_pTree->AddNode(
        personal.c_str(), (account + L"|p").c_str(),
        NodeText(L"Ulverin\\UlverinWnd\\CloudStorageP.png", UlverinText(102)).c_str(), true, 12, accountNode);
    if (!p)
        return;
    // The four roots below the personal node. Their ids are the ones BuildAccountRoots stores
    // below "|p|", so a tree node and its cached row share one access path, such as
    // "ann|p|f-mybox". The kind becomes m_viewKind when the node is clicked and decides which
    // commands its list offers.
    static const struct
    {
        int text;
        const wchar_t* id;
        const wchar_t* picture;
        int kind;
    } roots[] = {{103, L"f-mybox", L"Ulverin\\UlverinWnd\\CloudMyBox.png", 16},
                 {104, L"f-myshare", L"Ulverin\\UlverinWnd\\CloudMyShare.png", 17},
                 {105, L"f-transferstation", L"Ulverin\\UlverinWnd\\CloudTransStation.png", 18},
                 {106, L"f-recycle", L"Ulverin\\UlverinWnd\\CloudRecycle.png", 19}};
    for (const auto& r : roots)
        m_pTree->AddNode((personal + L"\\" + UlverinText(r.text)).c_str(), (account + L"|p|" + r.id).c_str(),
                         NodeText(r.picture, UlverinText(r.text)).c_str(), false, r.kind, p);
}

// Fills the cache with an account's top folders once. The cached enterprise folder stands for the
// whole set: when its row is there, nothing is requested. A failed or empty answer leaves the
// cache as it was, so the next sign-in asks again.
void CUlverinWnd::BuildAccountRoots(const std::wstring& account)
{
    CloudFileCache cached;
    CSqliteCloudStorage::SelectRowByAccessPath(cached, WideToUtf8(account + L"|e|f-enterprisefolder"));
    if (!cached.m_strAccessPath.empty())
        return;
    CUlverinRequestInterface request(account);
    std::vector<CCloudFileInfo> children;
    if (!request.GetChildren(L"f-root", L"", L"all", children) || children.empty())
        return;
    // The service names its roots in Chinese whatever the interface language; the ids beside them
    // are the captions shown instead.
    static const struct
    {
        const char* server;
        int text;
    } names[] = {{"我的云盘", 103}, {"我的分享", 104}, {"邮件大附件", 105}, {"回收站", 184}};
    const std::wstring top = UlverinText(101) + L"\\" + account;
    std::vector<CloudFileCache> rows;
    for (const CCloudFileInfo& child : children) {
        CloudFileCache row;
        row.m_info = child;
        row.m_nChanged = 1;
        const std::string& id = child.id;
        if (id == "f-mybox" || id == "f-myshare" || id == "f-transferstation" || id == "f-recycle") {
            std::wstring localized;
            for (const auto& n : names)
                if (child.name == n.server)
                    localized = UlverinText(n.text);
            row.m_info.name = WideToUtf8(localized);
            row.m_strAccessPath = WideToUtf8(account + L"|p|") + id;
            row.m_strParentAccessPath = WideToUtf8(account + L"|p");
            row.m_strDisplayPath = WideToUtf8(top + L"\\" + UlverinText(102) + L"\\" + localized);
        } else if (id == "f-enterprisefolder" || id == "f-recycle-enterprise") {
            // The enterprise root gets no display level of its own: "ann|e|f-enterprisefolder" is
            // shown as "top\ann\enterprise". Only its recycle bin adds a further segment, in the
            // branch below.
            row.m_strAccessPath = WideToUtf8(account + L"|e|") + id;
            row.m_strParentAccessPath = WideToUtf8(account + L"|e");
            row.m_strDisplayPath = WideToUtf8(top + L"\\" + UlverinText(107));
            if (id == "f-recycle-enterprise") {
                const std::wstring localized = child.name == "企业回收站" ? UlverinText(108) : std::wstring();
                row.m_info.name = WideToUtf8(localized);
                row.m_strDisplayPath += WideToUtf8(L"\\" + localized);
            }
        }
        rows.push_back(std::move(row));
    }
    CSqliteCloudStorage::InsertRows(rows, 11);
}

void CUlverinWnd::BuildAccountTreeNode(const std::wstring& account)
{
    // Brings an account's tree row in line with its login state. State 0 starts the sign-ins and
    // returns, state 2 puts the failure mark behind the caption, and other states show the plain
    // caption and fill the subtree. ShowTreeContextMenu and RetryLogin look for that same mark in
    // the text, so its wording must stay that of text 315.
    CCloudAccountInfo* info = FindAccount(account);
    if (!info || !m_pTree)
        return;
    DirTreeNode* node = m_pTree->FindNodeByName(UlverinText(101) + L"\\" + account);
    if (!node)
        return;
    // The caption without its status mark.
    std::wstring caption = NodeText(L"Ulverin\\UlverinWnd\\CloudAccount.png", account);
    int state;
    {
        // Sign-in threads write the state under this lock. It is copied and the lock released
        // before the tree work, which ends in a SendMessage and must not hold others up.
        std::lock_guard<std::recursive_mutex> map(AccountMapLock());
        state = info->m_nLoginState;
    }
    if (state == 0) {
        g_pUlverinWnd = this;
        if (m_pAccountMgr)
            m_pAccountMgr->StartAccountLogins();
        return;
    }
    if (state == 2) {
        m_pTree->SetNodeText(node, caption + Escaped(UlverinText(315)));
        return;
    }
    m_pTree->SetNodeText(node, caption);
    // A subtree built at an offline start or after an earlier sign-in is kept; filling it again
    // would show the four roots twice.
    if (node->children.empty())
        FillPersonalSubtree(account, node);
    // The top root's list shows the accounts and their states, so it is loaded again when it is
    // the one on screen.
    if (SameNoCase(g_strCurrentDisplayPath, UlverinText(101)) && m_hHostWnd)
        SendMessage(m_hHostWnd, UM_START_LIST_LOAD, 0, 0);
    EnableButton(L"ulverin_btnTransList", true);
    if (g_nLoginStartCount == 0 && !g_mapAccount.empty()) {
        StartKeepAlive();
        StartOfflineReplay();
    }
}

void CUlverinWnd::StopAccountLogins()
{
    m_pAccountMgr.reset();
}

void CUlverinWnd::StopAccountMapReaders()
{
    // The map hands out pointers to its entries and its readers take no
    // lock: every worker that reads it leaves it before it changes. The
    // keep-alive starts again when the logins end; the one replay worker
    // stays and finishes its pass.
    StopAccountLogins();
    if (m_nodeRequests)
        m_nodeRequests->WaitIdle();
    // The wait goes on serving messages because the replay worker sends some to this window,
    // UM_OPEN_CLOUD_ITEM among them. A plain wait would leave each side waiting for the other.
    if (m_offline)
        DuiWaitServingMessages(
            [this](DWORD slice) {
                if (!m_offline->IsBusy())
                    return true;
                // Sleeps at most 10 ms of the given slice, so messages sent meanwhile are not held
                // up for long and the end of the pass is noticed soon.
                Sleep(slice < 10 ? slice : 10);
                return !m_offline->IsBusy();
            },
            INFINITE);
    m_pActiveCookies.reset();
    if (m_threadListUpdate)
        m_threadListUpdate->CancelAndWait();
}

void CUlverinWnd::StartKeepAlive()
{
    // Called again after later sign-ins and when the network returns; an existing thread is kept,
    // so two never run side by side.
    if (m_pActiveCookies)
        return;
    m_pActiveCookies = std::make_unique<CThreadActiveCookies>();
    m_pActiveCookies->BeginThread();
}

void CUlverinWnd::WatchNetwork()
{
    if (m_hHostWnd)
        CNetworkStatusWatcher::GetInstance()->RegisterWindow(m_hHostWnd);
}

CNetworkStatusWatcher* CUlverinWnd::NetworkWatcher()
{
    return CNetworkStatusWatcher::GetInstance();
}

// Runs work to its end before returning, from whichever thread it is called, so work may refer to
// the caller's locals. Without a host window it runs on the calling thread. While the panel is
// closing, HandleMessage answers the send without running work, so a result the caller reads
// afterwards needs a sensible starting value.
void CUlverinWnd::RunOnUiThread(const std::function<void()>& work)
{
    if (DuiIsUiThread() || !m_hHostWnd)
        work();
    else
        SendMessage(m_hHostWnd, UM_ULVERIN_RUN_ON_UI, 0, reinterpret_cast<LPARAM>(&work));
}

// ---- location, history and list

UlverinLocation CUlverinWnd::CurrentLocation() const
{
    return {m_viewKind, g_strCurrentDisplayPath, g_strCurrentAccessPath};
}

int CUlverinWnd::BackCount() const
{
    return m_back->Count();
}

int CUlverinWnd::ForwardCount() const
{
    return m_forward->Count();
}

void CUlverinWnd::PushHistory()
{
    // The paths are kept as UTF-8 and turned back into wide text by ShowHistoryTop.
    m_back->Push({m_viewKind, WideToUtf8(g_strCurrentDisplayPath), WideToUtf8(g_strCurrentAccessPath)});
}

void CUlverinWnd::UpdateHistoryButtons()
{
    // The last entry of the back history is the place on screen, so a step back needs two entries
    // there, while one in the forward history is enough for a step forward.
    EnableButton(L"ulverin_btnBack", m_back->Count() >= 2);
    EnableButton(L"ulverin_btnForward", !m_forward->Empty());
}

// Makes a place current and records it, without drawing anything: Navigate and OnBreadcrumbClick
// call ShowLocation afterwards. The forward history is emptied, as its entries followed from a
// place that has now been left another way.
void CUlverinWnd::EnterLocation(int kind, const std::wstring& display, const std::wstring& access)
{
    m_viewKind = kind;
    g_strCurrentDisplayPath = display;
    g_strCurrentAccessPath = access;
    PushHistory();
    m_forward->Clear();
    UpdateHistoryButtons();
}

void CUlverinWnd::Navigate(int kind, const std::wstring& display, const std::wstring& access)
{
    EnterLocation(kind, display, access);
    ShowLocation(kind, display, access);
}

// Opens the collapsed ancestors of the named node and selects its row. Only the tree changes: the
// callers set the current place themselves. A name without a node changes nothing.
void CUlverinWnd::SelectTreeNode(const std::wstring& name)
{
    if (!m_pTree)
        return;
    if (DirTreeNode* node = m_pTree->FindNodeByName(name)) {
        for (DirTreeNode* p = node->parent; p && p->element; p = p->parent)
            if (!p->expanded)
                m_pTree->ExpandNode(p, true);
        m_pTree->SelectItem(node->element->GetIndex());
    }
}

// The tree node of a location: the root of its space for folders below it.
static std::wstring TreeNodeName(int kind, const std::wstring& display)
{
    // For kinds 14, 16 and 17 the path is cut at its fourth backslash:
    // "top\ann\personal\mine\docs\old" gives "top\ann\personal\mine". A path with fewer separators
    // is returned whole, as are the paths of the other kinds, whose places have tree nodes of
    // their own.
    if (kind != 14 && kind != 16 && kind != 17)
        return display;
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        at = display.find(L'\\', at);
        if (at == std::wstring::npos)
            return display;
        if (i < 3)
            ++at;
    }
    return display.substr(0, at);
}

// The last entry of the back history is the place shown now: it moves to the forward history and
// the entry under it becomes current. With A, B and C visited, one step leaves A and B here and C
// in front. EnterLocation is not used, as it would empty the forward history.
void CUlverinWnd::GoBack()
{
    if (m_back->Count() < 2)
        return;
    m_forward->Push(m_back->Back());
    m_back->PopBack();
    ShowHistoryTop();
}

void CUlverinWnd::GoForward()
{
    if (m_forward->Empty())
        return;
    // The entry is pushed before it is removed from the forward history, the mirror image of
    // GoBack, so that the back history again ends in the place ShowHistoryTop is to show.
    m_back->Push(m_forward->Back());
    m_forward->PopBack();
    ShowHistoryTop();
}

void CUlverinWnd::ShowHistoryTop()
{
    const HistoryEntry target = m_back->Back();
    m_viewKind = target.viewKind;
    g_strCurrentDisplayPath = W(target.displayPath);
    g_strCurrentAccessPath = W(target.accessPath);
    UpdateHistoryButtons();
    // Folders below a root have no node in the tree, so the root of their space is selected while
    // the list shows the folder itself.
    SelectTreeNode(TreeNodeName(m_viewKind, g_strCurrentDisplayPath));
    ShowLocation(m_viewKind, g_strCurrentDisplayPath, g_strCurrentAccessPath);
}

void CUlverinWnd::Refresh()
{
    ShowLocation(m_viewKind, g_strCurrentDisplayPath, g_strCurrentAccessPath);
}

// Redraws the panel for a place that is already current. UpdateCommandButtons and StartListUpdate,
// called from here, read m_viewKind and the two path strings and not these parameters, so a caller
// must have set those to the same values first.
void CUlverinWnd::ShowLocation(int kind, const std::wstring& display, const std::wstring& access)
{
    // A search filter belongs to the rows it was applied to. It is dropped before a new listing,
    // or its text and the cancel picture would stay beside unfiltered rows.
    if (!m_searchIdle)
        ClearSearchFilter();
    if (m_pList)
        m_pList->ClearSelection();
    // Reset before UpdateCommandButtons below, which disables the filter button that m_shareFilter
    // names.
    if (kind == 17)
        m_shareFilter = 0;
    // Local copies go below the current account's folder.
    if (CCloudAccountInfo* info = FindAccount(access.substr(0, access.find(L'|'))))
        g_strAccountTempDir = info->m_strTempDir;
    UpdateCommandButtons();
    SetText(L"ulverin_path", display);
    // Kinds 10 to 21 show their path as buttons; the others show it as plain text in the same bar.
    const bool crumbs = kind >= 10 && kind <= 21;
    SetVisible(L"ulverin_path", !crumbs);
    SetVisible(L"ulverin_HorAddressBar", crumbs);
    if (crumbs)
        BuildBreadcrumb(kind, display, access);
    ShowFolderDetails(kind, display);
    // Without a configured account the welcome page takes the place of the list and the top root
    // leaves the tree. The branch below undoes the visible part, not the removed node, which
    // InitAccounts adds again.
    if (g_vecAccountConfig.empty()) {
        SetVisible(L"ulverin_LabelWelcome", true);
        SetText(L"ulverin_FileInfo_1", UlverinText(101));
        if (m_pTree)
            if (DirTreeNode* top = m_pTree->FindNodeByName(UlverinText(101)))
                m_pTree->RemoveNode(top);
        if (m_pList) {
            m_pList->ClearSelection();
            m_pList->SetVisible(false);
        }
        SetVisible(L"ulverin_HorUlverinDisplay", true);
        SetVisible(L"ulverin_LayoutMsg", false);
    } else {
        SetVisible(L"ulverin_LabelWelcome", false);
        SetVisible(L"ulverin_HorWholeTool", true);
        SetVisible(L"ulverin_HorUlverinDisplay", false);
        if (m_pList)
            m_pList->SetVisible(true);
        ShowDownloadCounter();
    }
    const bool transfers = kind != 15 && kind != 19 && kind >= 10 && kind <= 21;
    SetVisible(L"ulverin_VerTransListButton", transfers);
    UpdateNewFolderTool(kind);
    StartListUpdate();
}

void CUlverinWnd::UpdateNewFolderTool(int kind)
{
    bool shown = kind == 16;
    // Local folders take new documents, not new folders.
    const bool local = kind == 3 || kind == 6 || kind == 7;
    SetVisible(L"ulverin_btnNewFolder", !local);
    shown = shown || local;
    if (kind == 14) {
        CloudFileCache folder;
        CSqliteCloudStorage::SelectRowByAccessPath(folder, WideToUtf8(g_strCurrentAccessPath));
        const auto& rights = folder.m_info.rh;
        shown = std::find(rights.begin(), rights.end(), "ulverin_createFolder") != rights.end();
    }
    SetVisible(L"ulverin_VerNewFileTool", shown);
}

bool CUlverinWnd::ListUpdateIdle() const
{
    return !m_threadListUpdate || m_threadListUpdate->IsIdle();
}

void CUlverinWnd::StartListUpdate()
{
    // Without a host window there is nobody to receive the worker's answers, and while closing
    // they are not wanted.
    if (!m_hHostWnd || Closing())
        return;
    if (!m_threadListUpdate)
        m_threadListUpdate = std::make_unique<CThreadListUpdate>(this);
    // The worker reads copies only: the lists belong to this thread.
    auto p = std::make_shared<CListUpdatePacket>();
    p->m_nViewKind = m_viewKind;
    p->m_strDisplayPath = g_strCurrentDisplayPath;
    p->m_strAccessPath = g_strCurrentAccessPath;
    p->m_vecAccountNames = g_vecAccountName;
    {
        // Sign-in threads write the states under the map's lock.
        std::lock_guard<std::recursive_mutex> map(AccountMapLock());
        // Copied by name, so the worker needs neither the map nor its lock while it builds the
        // rows.
        for (const auto& [name, info] : g_mapAccount)
            p->m_mapLoginStates[name] = info.m_nLoginState;
    }
    p->m_strDataDrive = g_strDataDriveLetter;
    p->m_strAccountFolder = g_strCurrentAccountName;
    // The packet carries the place it was asked for. HandleMessage compares the access path of a
    // children's answer with the current one and drops an answer for a folder that has been left.
    m_threadListUpdate->PostPacket(p);
}

void CUlverinWnd::ShowFolderDetails(int kind, const std::wstring& display)
{
    if (CControlUI* c = m_pManager ? m_pManager->FindControl(L"ulverin_Big_Icon") : nullptr)
        c->SetBkImage(GetKindPicture(kind).c_str());
    SetText(L"ulverin_FileInfo_1", LastSegment(display, L'\\'));
    SetText(L"ulverin_FileInfo_2", L"");
    SetVisible(L"ulverin_labMessage", false);
}

void CUlverinWnd::ShowItemDetails(int row)
{
    CItemStatus status;
    if (m_pList)
        GetItemDetails(*m_pList, row, m_viewKind, status);
    if (CControlUI* c = m_pManager ? m_pManager->FindControl(L"ulverin_Big_Icon") : nullptr)
        c->SetBkImage(status.m_strPicture.c_str());
    SetText(L"ulverin_FileInfo_1", status.m_strFirstLine);
    SetText(L"ulverin_FileInfo_2", status.m_strSecondLine);
}

void CUlverinWnd::ShowDownloadCounter()
{
    SetVisible(L"ulverin_LayoutMsgDownload", true);
    SetVisible(L"ulverin_LayoutMsgCommon", false);
    // The label shows the last four digits, so 10001 reads 1, while the bar is shown or hidden by
    // the whole number.
    SetText(L"ulverin_LabelCount", std::to_wstring(m_downloadCount % 10000));
    SetVisible(L"ulverin_LayoutMsg", m_downloadCount != 0);
}

void CUlverinWnd::ShowMessageText(const std::wstring& text)
{
    // The message and the download counter share one bar, so showing either hides the other.
    // ShowDownloadCounter is the way back.
    SetVisible(L"ulverin_LayoutMsg", true);
    SetVisible(L"ulverin_LayoutMsgDownload", false);
    SetVisible(L"ulverin_LayoutMsgCommon", true);
    SetText(L"ulverin_LabelMsgText", text);
}

void CUlverinWnd::ShowLocationCaption(const std::wstring& access)
{
    // The caption arrives as a window message and may name a place that has been left by then; it
    // must not overwrite the caption of the new one.
    if (access != g_strCurrentAccessPath)
        return;
    std::wstring caption;
    if (access == kTopAccess) {
        caption = UlverinText(101);
    } else if (access.find(L'|') == std::wstring::npos) {
        caption = access;
    } else {
        static const struct
        {
            const wchar_t* last;
            int text;
        } map[] = {{L"p", 102},
                   {L"e", 107},
                   {L"f-mybox", 103},
                   {L"f-myshare", 104},
                   {L"f-transferstation", 105},
                   {L"f-recycle", 106},
                   {L"f-enterprisefolder", 107},
                   {L"f-recycle-enterprise", 108}};
        // For "ann|p|f-myshare" the last segment picks text 104. The id of an ordinary folder is
        // not in the table, and the caption ShowFolderDetails has set stays.
        const std::wstring last = LastSegment(access, L'|');
        for (const auto& m : map)
            if (last == m.last)
                caption = UlverinText(m.text);
        if (caption.empty())
            return;
    }
    SetText(L"ulverin_FileInfo_1", caption);
}

// ---- breadcrumb

bool CUlverinWnd::SetBreadcrumbButton(int index, const std::wstring& text, int kind,
                                      const std::wstring& display, const std::wstring& access, int& remaining)
{
    // Fills the button of one level and takes its width off remaining. False means that the level
    // does not fit or its controls are missing; the button then stays hidden, though remaining has
    // been reduced. A caption of 52 makes a button of 60; with a separator of 10 and 65 left, the
    // rest is -5 and the level is refused.
    if (!m_pManager)
        return false;
    CControlUI* button = m_pManager->FindControl((L"ulverin_ButtonFoot" + std::to_wstring(index)).c_str());
    CControlUI* separator = m_pManager->FindControl((L"ulverin_LabelFoot" + std::to_wstring(index)).c_str());
    if (!button || !separator)
        return false;
    // Captions are the user's and the service's names: plain text.
    const std::wstring shown = Escaped(text);
    SIZE extent = CRenderEngine::GetTextSize(m_pManager->GetPaintDC(), m_pManager, shown.c_str(), -1, 0);
    int width = static_cast<int>(extent.cx) + 8;
    // A maximum of 0 counts as no limit. The minimum is applied last and therefore wins if the two
    // disagree.
    if (button->GetMaxWidth() > 0 && width > button->GetMaxWidth())
        width = button->GetMaxWidth();
    if (width < button->GetMinWidth())
        width = button->GetMinWidth();
    button->SetFixedWidth(width);
    remaining -= width + separator->GetFixedWidth();
    if (remaining < 0)
        return false;
    button->SetText(shown.c_str());
    // The tag, tooltip and user data carry the kind, display path and access path of the level.
    // OnBreadcrumbClick reads the place back from them, so the tooltip has to be the plain path
    // and not a text made for reading.
    button->SetTag(static_cast<UINT_PTR>(kind));
    button->SetToolTip(display.c_str());
    button->SetUserData(access.c_str());
    button->SetVisible(true);
    separator->SetVisible(true);
    return true;
}

// The two paths are taken by value because the loop below shortens them level by level.
void CUlverinWnd::BuildBreadcrumb(int kind, std::wstring display, std::wstring access)
{
    if (!m_pManager)
        return;
    // The longer names come first where one holds another: 企业云盘回收站 contains both 云盘回收站 and 企业云盘,
    // and a shorter entry applied earlier would replace just a part of it.
    static const struct
    {
        const wchar_t* english;
        const wchar_t* chinese;
        int text;
    } roots[] = {{L"Enterprise cloud disk recycle bin", L"企业云盘回收站", 108},
                 {L"Security cloud disk", L"安全云盘", 101},
                 {L"Personal cloud disk", L"个人云盘", 102},
                 {L"My cloud disk", L"我的云盘", 103},
                 {L"My share", L"我的分享", 104},
                 {L"Email big attachments", L"邮件大附件", 105},
                 {L"Cloud disk recycle bin", L"云盘回收站", 106},
                 {L"Enterprise cloud disk", L"企业云盘", 107}};
    const int language = Language();
    if (language == 0 || language == 1) {
        for (const auto& r : roots) {
            // Names of the other language are the ones looked for: language 0 searches for the
            // English ones. A path kept in the history from before a language switch is thus shown
            // in the language now in use.
            const std::wstring from = language == 0 ? r.english : r.chinese;
            const size_t at = display.find(from);
            if (at != std::wstring::npos)
                display.replace(at, from.size(), UlverinText(r.text));
        }
    }
    for (int i = 10; i >= 1; --i) {
        SetVisible((L"ulverin_ButtonFoot" + std::to_wstring(i)).c_str(), false);
        SetVisible((L"ulverin_LabelFoot" + std::to_wstring(i)).c_str(), false);
    }
    SetVisible(L"ulverin_LabelFoot0", false);
    // What the bar holds besides the level buttons: its insets, the top
    // root's button (as wide as its caption) and the overflow mark, so the
    // last level never runs past the bar's edge.
    auto* bar = dynamic_cast<CContainerUI*>(m_pManager->FindControl(L"ulverin_HorAddressBar"));
    int remaining = 0;
    if (bar) {
        const RECT inset = bar->GetInset();
        remaining = bar->GetWidth() - inset.left - inset.right;
        for (const wchar_t* fixed : {L"ulverin_ButtonFootCloud", L"ulverin_LabelFoot0"})
            if (CControlUI* c = m_pManager->FindControl(fixed))
                remaining -= c->GetFixedWidth();
    }
    auto accountOf = [](const std::wstring& a) { return a.substr(0, a.find(L'|')); };
    if (kind == 11) {
        SetBreadcrumbButton(1, access, 11, display, access, remaining);
    } else if (kind == 12 || kind == 13) {
        // The deeper level is placed first and so has the first claim on the room; the account's
        // button comes second and is the one left out of a narrow bar.
        SetBreadcrumbButton(2, LastSegment(display, L'\\'), kind, display, access, remaining);
        SetBreadcrumbButton(1, accountOf(access), 11, BeforeLast(display, L'\\'), accountOf(access),
                            remaining);
    } else if (kind >= 14 && kind <= 19) {
        // Levels are placed from the current folder back to the account, so the nearest ones
        // survive in a short bar. For "ann|p|f-mybox|f-7" the access path holds 3, 2, 1 and 0 bars
        // in turn: button 10 shows the folder, 9 its root, 8 the personal node and 7 the account,
        // where the loop ends.
        int index = 10;
        while (index >= 1) {
            const int bars = Count(access, L'|');
            bool placed;
            if (bars == 0) {
                placed = SetBreadcrumbButton(index, access, 11, display, access, remaining);
            } else {
                // One bar means "ann|p" or "ann|e", which are kinds 12 and 13, told apart by the
                // last letter. Deeper levels share the kind of the current place.
                const int levelKind = bars == 1 ? (access.back() == L'e' ? 13 : 12) : kind;
                placed = SetBreadcrumbButton(index, LastSegment(display, L'\\'), levelKind, display, access,
                                             remaining);
            }
            // Each separator stands before its button, so the overflow mark
            // leads the buttons that fit.
            if (!placed) {
                SetVisible(L"ulverin_LabelFoot0", true);
                break;
            }
            if (bars == 0)
                break;
            // Both paths lose one level together. The display path has the top root in front,
            // which has a button of its own and is not reached here.
            display = BeforeLast(display, L'\\');
            access = BeforeLast(access, L'|');
            --index;
        }
    }
    if (bar)
        bar->NeedUpdate();
}

void CUlverinWnd::OnBreadcrumbClick(CControlUI* button)
{
    const std::wstring display = button->GetToolTip();
    if (display == g_strCurrentDisplayPath)
        return;
    const int kind = static_cast<int>(button->GetTag());
    const std::wstring access = button->GetUserData();
    EnterLocation(kind, display, access);
    // A folder below a root has no tree node; TreeNodeName names the root of its space, which is
    // looked up and selected in its stead.
    const std::wstring nodeName = TreeNodeName(kind, display);
    if (m_pTree && m_pTree->FindNodeByName(nodeName)) {
        SelectTreeNode(nodeName);
        ShowLocation(kind, display, access);
    } else {
        UlverinMessageBox(UlverinText(313), m_hHostWnd, UlverinText(314), 0);
    }
}

// ---- notifications

void CUlverinWnd::Notify(TNotifyUI& msg)
{
    const std::wstring type = msg.sType;
    const std::wstring sender = msg.pSender ? std::wstring(msg.pSender->GetName()) : std::wstring();
    if (Closing())
        return;
    if (type == L"windowinit") {
        FindControls();
    } else if (type == L"UpdateUlverin") {
        OnUpdateUlverin(msg.wParam);
    } else if (type == L"menulanguage") {
        OnMenuLanguage(static_cast<int>(msg.wParam));
    } else if (type == L"ExitUlverin") {
        CSqliteCloudStorage::DeleteAllRows();
    } else if (type == L"SkinColor") {
        SetControlSkinColor(static_cast<DWORD>(msg.wParam));
    } else if (type == L"DownLoadNumUpdate") {
        // A changed number may mean that a download has arrived, which is what a pending open
        // waits for. FinishPendingOpen also shows the new number, and does no more while the
        // awaited copy is not there.
        m_downloadCount = static_cast<int>(msg.wParam);
        FinishPendingOpen();
        HWND transfer = FindWindow(nullptr, L"传输列表");
        // A transfer window that exists but is hidden was put away and is left so. When there is
        // none, or it is visible, the host is asked to show it.
        if (!(transfer && !IsWindowVisible(transfer)) && m_showTransferWindow)
            m_showTransferWindow(L"");
    } else if (type == L"UpdateCompleteUpdate") {
        Refresh();
    } else if (type == L"click") {
        OnClick(msg);
    } else if (type == L"itemclick") {
        OnTreeItemClick(msg);
    } else if (type == L"itemactivate") {
        OnItemActivate(msg);
    } else if (type == L"itemselect") {
        if (m_pList && msg.pSender == m_pList)
            OnListItemSelect();
    } else if (type == L"headerclick") {
        OnHeaderClick(msg);
    } else if (type == L"menu") {
        if (m_pList && msg.pSender == m_pList) {
            // Runs before the menu is built, because ShowListContextMenu reads the tags of the
            // footer buttons, and this call brings those in line with the selection.
            OnListItemSelect();
            ShowListContextMenu(msg);
        } else if (m_pTree && msg.pSender == m_pTree) {
            ShowTreeContextMenu(msg);
        }
    } else if (type == L"cus_frameselect") {
        if (m_pList && msg.pSender == m_pList)
            OnSelectionChanged();
    } else if (type == L"customdrag") {
        if (m_pList && msg.pSender == m_pList)
            OnCustomDrag();
    } else if (type == L"setfocus" && sender == L"ulverin_ListBodyName") {
        // Where the list body was clicked is taken from the cursor. OnClickBelowRows compares the
        // height with the rows' positions, so the point is turned into client coordinates first.
        POINT pt{};
        GetCursorPos(&pt);
        ScreenToClient(m_hHostWnd, &pt);
        OnClickBelowRows(pt.y);
    } else if (type == L"killfocus" && sender == L"ulverin_rename") {
        FinishRename(0);
    } else if (type == L"killfocus" && sender == L"ulverin_createrename") {
        // Once the edit has been put away its tag is 0 and EditedRow gives -1, so a focus loss
        // that comes from hiding it starts nothing.
        if (const int row = EditedRow(msg.pSender); row >= 0) {
            // The name the row shows now is the fallback FinishNewFolder returns to when the typed
            // one cannot be used.
            m_newFolderName = m_pList->RowCell(row, L"Name");
            FinishNewFolder(0);
        }
    }
}

void CUlverinWnd::OnUpdateUlverin(WPARAM configs)
{
    if (!m_pTree)
        FindControls();
    // Has to come before the map is replaced: the workers hold pointers to entries that the
    // replacement takes away.
    StopAccountMapReaders();
    // Under the map's lock: a reader the stop above cannot reach may still look.
    ReplaceAccountMap(reinterpret_cast<const std::vector<AccountConfig>*>(configs));
    // Cleared with the old map, so that OnLoginFinished waits for the accounts of the new one to
    // report again.
    m_vecFinishedLogins.clear();
    if (!m_threadUpdateCloud)
        m_threadUpdateCloud = std::make_unique<CThreadUpdateCloud>(this);
    m_threadUpdateCloud->Wake();
}

void CUlverinWnd::OnMenuLanguage(int language)
{
    // Returning here for an unchanged language matters, as the steps below clear the account names
    // and the finished sign-ins.
    if (language == Language())
        return;
    g_nUlverinLanguage = language;
    LoadLanguage();
    ApplyTexts();
    g_vecAccountName.clear();
    m_vecFinishedLogins.clear();
    if (!m_threadUpdateLanguage)
        m_threadUpdateLanguage = std::make_unique<CThreadUpdateLanguage>(this);
    m_threadUpdateLanguage->Wake();
}

void CUlverinWnd::OnClick(TNotifyUI& msg)
{
    if (!msg.pSender)
        return;
    const std::wstring name = msg.pSender->GetName().GetData();
    // Letter case is ignored on purpose: the search button is called ulverin_btnsearch where its
    // tooltip and pictures are set, and ulverin_btnSearch in the test below.
    auto is = [&](const wchar_t* n) { return SameNoCase(name, n); };
    if (is(L"ulverin_btnRefresh")) {
        Refresh();
    } else if (is(L"ulverin_btnNewFolder")) {
        NewFolderClick();
    } else if (is(L"ulverin_btnNewFile")) {
        ShowNewFileMenu(msg.pSender);
    } else if (is(L"ulverin_btnSearch")) {
        Search();
    } else if (is(L"ulverin_btnBack")) {
        if (!g_vecAccountConfig.empty())
            GoBack();
    } else if (is(L"ulverin_btnForward")) {
        if (!g_vecAccountConfig.empty())
            GoForward();
    } else if (is(L"ulverin_btnTransList") || is(L"ulverin_btnViewMsg")) {
        if (m_showTransferWindow)
            m_showTransferWindow(L"");
    } else if (is(L"ulverin_btnCloseMsgInfo")) {
        SetVisible(L"ulverin_LayoutMsg", false);
    } else if (is(L"ulverin_ButtonFootCloud")) {
        // Already at the top root: navigating would add a second history entry for the same place
        // and load it again.
        if (g_strCurrentDisplayPath == UlverinText(101) || g_strCurrentDisplayPath.empty())
            return;
        SelectTreeNode(UlverinText(101));
        Navigate(10, UlverinText(101), kTopAccess);
    } else if (CDuiString(name.c_str()).Find(L"ulverin_btnMenu") >= 0) {
        // Footer buttons are told apart by caption and not by name, because one button stands for
        // different commands depending on the selection.
        OnFooterCommand(msg.pSender->GetText().GetData());
    } else if (name.find(L"ulverin_ButtonFoot") != std::wstring::npos) {
        // ulverin_ButtonFootCloud contains this text as well, so its own test has to stay above
        // this one.
        OnBreadcrumbClick(msg.pSender);
    }
}

void CUlverinWnd::OnTreeItemClick(TNotifyUI& msg)
{
    auto* element = dynamic_cast<CTreeDirElementUI*>(msg.pSender);
    if (!m_pTree || !element || element->GetIndex() < 0 || element->GetOwner() != m_pTree)
        return;
    DirTreeNode* node = element->Node();
    if (!node)
        return;
    POINT pt{};
    GetCursorPos(&pt);
    ScreenToClient(m_hHostWnd, &pt);
    const int x = pt.x - element->GetPos().left;
    const auto range = m_pTree->GetExpanderRange(node);
    // Done ahead of the expander test, so a click that only opens an account's node also puts the
    // watcher on that account's folder.
    WatchAccountFolder(AfterFirst(element->GetName().GetData(), L'\\'));
    // x and the range both count from the row's left edge. A click on the expander opens or closes
    // the node and does not change the place; elsewhere on the row it selects and navigates.
    if (node->hasChildren && x >= range.first && x < range.second) {
        m_pTree->ExpandNode(node, !node->expanded);
        return;
    }
    m_pTree->SelectItem(element->GetIndex());
    const std::wstring name = element->GetName().GetData();
    // A click on the node already shown adds no history entry and loads nothing.
    if (SameNoCase(name, g_strCurrentDisplayPath))
        return;
    Navigate(node->kind, name, element->GetUserData().GetData());
}

void CUlverinWnd::OnItemActivate(TNotifyUI& msg)
{
    // Both the tree and the list send this notification, and the sender's type tells them apart. A
    // tree row only toggles its node here; navigation is left to the itemclick handler.
    if (m_pTree && dynamic_cast<CTreeDirElementUI*>(msg.pSender)) {
        if (DirTreeNode* node = static_cast<CTreeDirElementUI*>(msg.pSender)->Node())
            m_pTree->ExpandNode(node, !node->expanded);
        if (SameNoCase(msg.pSender->GetName().GetData(), g_strCurrentDisplayPath))
            WatchAccountFolder(AfterFirst(g_strCurrentDisplayPath, L'\\'));
        return;
    }
    auto* shown = dynamic_cast<CListContainerElementUIEx*>(msg.pSender);
    if (!m_pList || !shown)
        return;
    const int row = shown->GetIndex();
    const std::wstring access = m_pList->RowUserData(row);
    const std::wstring display = m_pList->RowName(row);
    if (m_viewKind >= 10 && m_viewKind <= 13) {
        // A row standing for a tree node: that node becomes current.
        for (int i = 0; m_pTree && i < m_pTree->GetCount(); ++i) {
            auto* e = static_cast<CTreeDirElementUI*>(m_pTree->GetItemAt(i));
            DirTreeNode* n = e ? e->Node() : nullptr;
            if (!n)
                continue;
            const std::wstring userData = e->GetUserData().GetData();
            // A row with an access path is matched against the nodes' access paths. One without is
            // matched by its name instead, which for an account is the same as its node's access
            // path.
            if ((!access.empty() && userData == access) || (access.empty() && userData == display)) {
                const std::wstring name = e->GetName().GetData();
                SelectTreeNode(name);
                WatchAccountFolder(AfterFirst(name, L'\\'));
                Navigate(n->kind, name, userData);
                return;
            }
        }
        return;
    }
    if (m_viewKind == 14 || m_viewKind == 16 || m_viewKind == 17) {
        const std::wstring id = LastSegment(access, L'|');
        // An id starting with "d" is a document and is opened; others are folders and become the
        // current place under the same kind. Placeholders made offline start with "d" too, being
        // "d" and the file's name.
        if (!id.empty() && id[0] != L'd')
            Navigate(m_viewKind, display, access);
        else if (!id.empty())
            OpenCloudFile(row);
    }
}

void CUlverinWnd::OnListItemSelect()
{
    if (!m_pList)
        return;
    ShowSelectionSummary();
    m_leftButtonDown = 0;
}

void CUlverinWnd::ShowSelectionSummary()
{
    UpdateCommandButtons();
    const auto& selected = m_pList->GetSelectedIndices();
    if (selected.empty()) {
        ShowFolderDetails(m_viewKind, g_strCurrentDisplayPath);
        SetText(L"ulverin_FileInfo_1", std::to_wstring(m_pList->GetCount()) + UlverinText(219));
    } else if (selected.size() == 1) {
        ShowItemDetails(*selected.begin());
    } else {
        ShowSeveralSelected(selected.size());
    }
}

void CUlverinWnd::OnHeaderClick(TNotifyUI& msg)
{
    if (!m_pList || !msg.pSender)
        return;
    // Rows may still be arriving while the list worker is busy, so a sort is refused until it is
    // idle.
    if (m_threadListUpdate && !m_threadListUpdate->IsIdle())
        return;
    CListHeaderUI* header = m_pList->GetHeader();
    const int column = header ? header->GetItemIndex(msg.pSender) : -1;
    if (column < 0)
        return;
    m_pList->ClearSelection();
    // The first click on a column sorts it ascending and another click on the same one turns the
    // order round. The old g_nSortColumn is needed for the comparison, so it is set afterwards.
    m_sortAscending = column != g_nSortColumn ? true : !m_sortAscending;
    g_nSortColumn = column;
    g_strSortColumn = msg.pSender->GetName().GetData();
    m_pList->SortRows(m_viewKind, column, g_strSortColumn, m_sortAscending, g_strCurrentAccessPath);
}

// ---- window messages and keys

void CUlverinWnd::HandleNetworkState(LPARAM online)
{
    if (online == 1) {
        // Read before the sign-ins start, as they may change the count; the keep-alive and the
        // replay are started here only if it was 0 on arrival.
        bool none = g_nLoginStartCount == 0;
        if (m_pAccountMgr)
            m_pAccountMgr->StartAccountLogins();
        if (none && !g_mapAccount.empty()) {
            StartKeepAlive();
            StartOfflineReplay();
        }
        // Back online: the broken-network bar goes, unless an account is in
        // front, whose own sign-in says how it went.
        auto* element = m_pTree ? dynamic_cast<CTreeDirElementUI*>(m_pTree->GetItemAt(m_pTree->GetCurSel())) : nullptr;
        const std::wstring data = element ? std::wstring(element->GetUserData().GetData()) : std::wstring();
        if (!element || data.substr(0, data.find(L'|')) == kTopAccess) {
            SetVisible(L"ulverin_LayoutMsgCommon", false);
            SetVisible(L"ulverin_LayoutMsg", false);
        }
    } else {
        if (m_pList)
            m_pList->SetFocus();
        g_nLoginStartCount = 0;
        ShowMessageText(UlverinText(303));
        // Captions 119 and 112 are the commands for sharing and for writing a mail, as
        // OnFooterCommand maps them. Buttons showing either are disabled in place, without a new
        // layout.
        for (int i = 0; i < kFooterButtons; ++i) {
            CControlUI* b = m_pManager ? m_pManager->FindControl(FooterButtonName(i).c_str()) : nullptr;
            if (b && (std::wstring(b->GetText()) == UlverinText(119) ||
                      std::wstring(b->GetText()) == UlverinText(112)))
                b->SetEnabled(false);
        }
    }
}

void CUlverinWnd::OnLoginFinished(WPARAM wParam)
{
    if (!wParam)
        return;
    // The name is copied, as the string belongs to the sender. It is recorded before the checks
    // below, so a sign-in that ends before the controls are found still counts when a later
    // account reports.
    m_vecFinishedLogins.push_back(*reinterpret_cast<const std::wstring*>(wParam));
    if (!m_bControlsFound || Closing())
        return;
    // Every account has reported: their roots and nodes are built.
    for (const std::wstring& name : g_vecAccountName)
        if (std::find(m_vecFinishedLogins.begin(), m_vecFinishedLogins.end(), name) ==
            m_vecFinishedLogins.end())
            return;
    if (!m_threadAccountFinish)
        m_threadAccountFinish = std::make_unique<CThreadAccountFinish>(this);
    m_threadAccountFinish->Wake();
}

void CUlverinWnd::ShowCachedChildren(const std::string& access, int viewKind)
{
    // Fills the list from the cache alone, for an unanswered request or when a worker asks for it.
    // The list must exist; both callers check that first.
    std::vector<CloudListedNode> rows;
    CSqliteCloudStorage::SelectListedChildren(access, 0, rows);
    DropInlineEdits();
    m_pList->ClearSelection();
    m_pList->RemoveAll();
    int kind = viewKind;
    // Kind 17 is shown in two ways. Rows directly in the share root have the parent
    // "ann|p|f-myshare" with two bars and stay 17; rows inside a shared folder, whose parent is
    // "ann|p|f-myshare|f-5" with three, are laid out as kind 22.
    if (kind == 17 && !rows.empty() && Count(W(rows.front().ParentAccessPath()), L'|') > 2)
        kind = 22;
    m_pList->ShowCacheRows(std::move(rows), kind);
    // The first order of a fresh listing is descending by the date that fits the kind. The column
    // number passed below is -1, so the sort goes by the column's name and not by a header that
    // was clicked.
    g_strSortColumn = viewKind == 15 ? L"DeleteTime" : viewKind == 17 ? L"ShareDate" : L"LastWriteTime";
    m_sortAscending = false;
    m_pList->SortRows(viewKind, -1, g_strSortColumn, false, g_strCurrentAccessPath);
    UpdateCommandButtons();
}

// Serves messages in stages: handed-over work, network changes, finished sign-ins and menu
// commands come first, as they must be answered even while the panel closes or has no controls
// yet. The rest waits until FindControls has succeeded. The result tells the sender whether the
// message was taken, which the replay uses to keep an operation it could not hand over.
LRESULT CUlverinWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == UM_ULVERIN_RUN_ON_UI) {
        // While closing, the work is not run, yet the send is answered, so the thread waiting in
        // RunOnUiThread or SaveMailsToCloud can go on.
        if (lParam && !Closing())
            (*reinterpret_cast<const std::function<void()>*>(lParam))();
        return 1;
    }
    if (msg == UM_NETWORK_STATE) {
        HandleNetworkState(lParam);
        return 1;
    }
    if (msg == UM_INIT_ACCOUNT_FINISH_ULVERIN) {
        OnLoginFinished(wParam);
        return 1;
    }
    if (msg == UM_ULVERIN_MENU_COMMAND) {
        // The menu posts its own copy of the name; it is ours to free.
        std::unique_ptr<wchar_t[]> name(reinterpret_cast<wchar_t*>(wParam));
        if (!name || Closing() || !m_bControlsFound)
            return 1;
        const std::wstring chosen = std::wstring(name.get()).substr(0, 260);
        OnMenuCommand(chosen);
        if (SameNoCase(chosen, L"MenuDownload"))
            Refresh();
        return 1;
    }
    if (msg == UM_LIST_ROWS && Closing()) {
        // The batch is the panel's to free, also when nothing shows it.
        if (auto* batch = reinterpret_cast<std::vector<ListRowData*>*>(lParam)) {
            for (ListRowData* line : *batch)
                delete line;
            batch->clear();
        }
        return 1;
    }
    if (Closing() || !m_bControlsFound)
        return 0;
    switch (msg) {
    case WM_LBUTTONDOWN:
        m_leftButtonDown = 1;
        return 0;
    case WM_RBUTTONDOWN:
        m_leftButtonDown = 0;
        return 0;
    case WM_MOUSEWHEEL:
        if (m_pManager)
            m_pManager->SetFocus(nullptr);
        return 0;
    case WM_KEYDOWN:
        // The host's default-key handler hears only Enter and Escape, and
        // Ctrl with a key goes to the combination handler; the other keys of
        // the list come with the key-down the host hands on.
        if (wParam != VK_RETURN && wParam != VK_ESCAPE && ::GetKeyState(VK_CONTROL) >= 0)
            ResponseDefaultKeyEvent(wParam);
        return 0;
    case WM_CLOSE:
        // Windows opened by commands are closed first: the innermost share and link windows
        // through their classes, the properties window through its title, which ShowProperties
        // takes from text 118. An empty title is skipped, as it would ask FindWindow for a window
        // without a caption.
        if (CWndCloudFileShare* share = CWndCloudFileShare::Innermost(); share && IsWindow(share->GetHWND()))
            SendMessage(share->GetHWND(), WM_CLOSE, 0, 0);
        if (CWndCloudLinkView* link = CWndCloudLinkView::Innermost(); link && IsWindow(link->GetHWND()))
            SendMessage(link->GetHWND(), WM_CLOSE, 0, 0);
        if (const std::wstring title = UlverinText(118); !title.empty())
            if (HWND h = FindWindow(nullptr, title.c_str()))
                SendMessage(h, WM_CLOSE, 0, 0);
        // The command that opened the window is still on the stack: the host
        // closes once it has returned, not under it.
        if (m_commandWindows > 0) {
            // Answering 1 holds the close back. RunCommandWindow posts WM_CLOSE once more when the
            // last command window has returned.
            m_closeAfterCommand = true;
            return 1;
        }
        if (m_stopTasks)
            m_stopTasks(L"");
        return 0;
    case UM_START_LIST_LOAD:
        StartListUpdate();
        return 1;
    case WM_DROPFILES: {
        BOOL handled = FALSE;
        OnDropFiles(reinterpret_cast<HDROP>(wParam), handled);
        return handled;
    }
    // lParam names a placeholder, which belongs to the current folder when its last bar stands
    // just behind that folder's path. With "ann|p|f-mybox" current, 13 characters long,
    // "ann|p|f-mybox|dplan.txt" has its last bar at position 13 and the same beginning, so the
    // folder is listed again.
    case UM_RELOAD_FOLDER:
        // A placeholder of the current folder: its listing again.
        if (lParam && !reinterpret_cast<const std::wstring*>(lParam)->empty() &&
            reinterpret_cast<const std::wstring*>(lParam)->rfind(L'|') == g_strCurrentAccessPath.size() &&
            reinterpret_cast<const std::wstring*>(lParam)->compare(0, g_strCurrentAccessPath.size(),
                                                                     g_strCurrentAccessPath) == 0)
            StartListUpdate();
        return 1;
    case UM_LIST_COLUMNS:
        DropInlineEdits();
        if (m_pList)
            m_pList->SetColumnsForKind(static_cast<int>(wParam));
        return 1;
    case UM_LIST_ROWS:
        if (m_pList)
            m_pList->AddLocalRows(reinterpret_cast<std::vector<ListRowData*>*>(lParam),
                                  static_cast<int>(wParam));
        return 1;
    case UM_SHOW_LOCATION_CAPTION:
        if (lParam)
            ShowLocationCaption(*reinterpret_cast<const std::wstring*>(lParam));
        return 1;
    case UM_CHILDREN_RESULT: {
        auto* result = reinterpret_cast<CPacketUpdateCloudStorage*>(wParam);
        // The answer belongs to the place it was asked for. If the user has moved on, filling the
        // list would put one folder's rows under another one's path.
        if (!result || !m_pList || result->m_strAccessPath != g_strCurrentAccessPath)
            return 1;
        if (!result->m_nResult) {
            // No answer, or none that could be read: the list shows what the
            // cache knows, and the user is told.
            ShowCachedChildren(WideToUtf8(result->m_strAccessPath), result->m_nViewKind);
            // Remembered so that the next answer that arrives takes the message down and brings
            // the download counter back.
            m_unansweredShown = true;
            ShowMessageText(UlverinText(360));
            return 1;
        }
        if (m_unansweredShown) {
            m_unansweredShown = false;
            ShowDownloadCounter();
        }
        DropInlineEdits();
        m_pList->ClearSelection();
        m_pList->RemoveAll();
        int kind = result->m_nViewKind;
        if (kind == 17 && Count(result->m_strAccessPath, L'|') > 2)
            kind = 22;
        // The worker waits for this send and reads the records no more.
        m_pList->ShowRefreshRows(std::move(result->m_rows), kind);
        g_strSortColumn = result->m_nViewKind == 15   ? L"DeleteTime"
                          : result->m_nViewKind == 17 ? L"ShareDate"
                                                      : L"LastWriteTime";
        m_sortAscending = false;
        m_pList->SortRows(result->m_nViewKind, -1, g_strSortColumn, false, g_strCurrentAccessPath);
        UpdateCommandButtons();
        return 1;
    }
    case UM_LIST_FROM_CACHE:
        // The local places (kinds below 10: the disk's folders, the recycle
        // bin, the drives, the mail attachments) have no rows in the cloud
        // cache: their listing stands.
        if (lParam && m_pList && static_cast<int>(wParam) >= 10)
            ShowCachedChildren(*reinterpret_cast<const std::string*>(lParam), static_cast<int>(wParam));
        return 1;
    case UM_OPEN_CLOUD_ITEM:
        // A fetch for opening the replay repeats: taken when the host took it.
        return lParam && OpenCloudItemFromLine(*reinterpret_cast<const std::wstring*>(lParam));
    case 3429:
        // Not taken while the copy's place stays taken: the replay keeps it.
        if (lParam && !FreePlaceOfFetchLine(*reinterpret_cast<const std::wstring*>(lParam)))
            return 0;
        if (lParam && m_downloadFilesAs)
            m_downloadFilesAs({*reinterpret_cast<const std::wstring*>(lParam)});
        return 1;
    default:
        return 0;
    }
}

LRESULT CUlverinWnd::ResponseDefaultKeyEvent(WPARAM key)
{
    if (!m_pManager || Closing())
        return 0;
    CControlUI* focus = m_pManager->GetFocus();
    const std::wstring focused = focus ? std::wstring(focus->GetName()) : std::wstring();
    const bool inlineEdit = focused == L"ulverin_rename" || focused == L"ulverin_createrename";
    // Keys typed into one of the panel's edits are the edit's.
    const bool editing = inlineEdit || focused == L"ulverin_search";
    // A key used here is answered as handled, so that the focused control
    // does not get it too: the list that takes the focus when Enter ends a
    // rename would open its row on that Enter. Enter in the list is the
    // list's own (it opens the current row).
    if (key == VK_RETURN) {
        if (inlineEdit && m_pList) {
            // Handing the focus to the list is what ends the edit: the killfocus notification
            // reaches Notify, which calls FinishRename or FinishNewFolder with 0.
            m_pList->SetFocus();
            return 1;
        }
        if (focused == L"ulverin_search") {
            Search();
            return 1;
        }
    } else if (key == VK_ESCAPE) {
        if (focused == L"ulverin_rename") {
            FinishRename(1);
            return 1;
        }
        if (focused == L"ulverin_createrename") {
            if (const int row = EditedRow(focus); row >= 0) {
                // Stored ahead of the call, as in Notify, because FinishNewFolder takes its
                // fallback name from this member.
                m_newFolderName = m_pList->RowCell(row, L"Name");
                FinishNewFolder(1);
            }
            return 1;
        }
    } else if (key == VK_DELETE) {
        // The key deletes in kinds 14 and 16 only, and not while one of the edits has the focus,
        // where it removes a character. Code 0 is the same delete that DeleteSelected asks for.
        if (!editing && m_pList && (m_viewKind == 14 || m_viewKind == 16))
            m_pList->ProcessSelection(*this, 0);
    } else if (key == VK_F2) {
        if (!editing)
            BeginRename();
    } else if (key == kKeyF3) {
        if (CControlUI* c = m_pManager->FindControl(L"ulverin_search"))
            c->SetFocus();
    }
    return 0;
}

LRESULT CUlverinWnd::ResponseCombinationKeyEvent(WPARAM key)
{
    if (!m_pList || Closing())
        return 0;
    // Ctrl with a key typed into one of the panel's edits is the edit's: a
    // paste there must not paste the cloud clipboard's nodes.
    if (CControlUI* focus = m_pManager ? m_pManager->GetFocus() : nullptr) {
        const std::wstring focused = focus->GetName().GetData();
        if (focused == L"ulverin_rename" || focused == L"ulverin_createrename" || focused == L"ulverin_search")
            return 0;
    }
    // Selecting all rows works in each view, while cut, copy and paste deal in cloud nodes and
    // need kind 14 or 16. CutOrCopySelected and PasteIntoCurrent check the kind once more, since
    // menus reach them too.
    const bool cloudFolder = m_viewKind == 14 || m_viewKind == 16;
    if (key == 'A')
        SelectAll();
    else if (key == 'C' && cloudFolder)
        CutOrCopySelected(true);
    else if (key == 'X' && cloudFolder)
        CutOrCopySelected(false);
    else if (key == 'V' && cloudFolder)
        PasteIntoCurrent();
    return 0;
}

// ---- new folder and rename

namespace {

bool Online()
{
    return UlverinOnline();
}

std::wstring LocalMinuteText()
{
    const time_t now = time(nullptr);
    struct tm t
    {
    };
    localtime_r(&now, &t);
    wchar_t text[32];
    // tm_year counts from 1900 and tm_mon from 0, hence the two additions. The text reads like
    // 2024-03-05 09:07.
    swprintf(text, 32, L"%4d-%02d-%02d %02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
             t.tm_min);
    return text;
}

// The name checks of an inline edit: 0 when the name may be used, else the
// text id of the refusal.
int RefusedName(const std::wstring& name)
{
    if (!IsValidFileName(name))
        return 304;
    // The test for empty keeps back() off an empty string; whether an empty name is allowed is
    // decided by IsValidFileName above.
    if (!name.empty() && name.back() == L'.')
        return 305;
    return 0;
}

std::wstring SameNameQuestion(const std::wstring& from, const std::wstring& to)
{
    return UlverinText(308) + from + UlverinText(309) + to + UlverinText(310) + L"\n\r" + UlverinText(311);
}

} // namespace

// The edit's tag holds the row's number plus one, so that 0 can mean no row: tag 5 gives row 4 and
// tag 0 gives -1. A number beyond the list's end gives -1 as well, so callers need a single test.
int CUlverinWnd::EditedRow(CControlUI* edit) const
{
    if (!edit || !m_pList)
        return -1;
    const int row = static_cast<int>(edit->GetTag()) - 1;
    return row < m_pList->GetCount() ? row : -1;
}

void CUlverinWnd::PlaceEditOverRow(CControlUI* edit, int row, const std::wstring& text)
{
    CControlUI* shown = m_pList->BringRowIntoView(row);
    // Null when the row cannot be shown; the edit then stays hidden and nothing is being edited.
    if (!shown)
        return;
    RECT r = shown->GetPos();
    CListHeaderUI* header = m_pList->GetHeader();
    // The sides come from the first header column, so the edit covers the name cell and not the
    // whole row. Without a header the row's own edges are used.
    const int nameLeft = header && header->GetCount() > 0 ? header->GetItemAt(0)->GetPos().left : r.left;
    const int nameRight = header && header->GetCount() > 0 ? header->GetItemAt(0)->GetPos().right : r.right;
    RECT place{nameLeft + 20, r.top, nameRight, r.bottom};
    const RECT list = m_pList->GetPos();
    // A row that reaches the list's lower edge would leave the edit partly outside, so it is
    // pinned to the last 22 pixels of the list.
    if (r.bottom >= list.bottom) {
        place.top = list.bottom - 22;
        place.bottom = list.bottom;
    }
    // The row's number: the edits are put away before a refill renumbers.
    edit->SetTag(static_cast<UINT_PTR>(row) + 1);
    edit->SetText(text.c_str());
    edit->SetVisible(true);
    edit->SetPos(place);
    edit->SetFocus();
    if (auto* e = dynamic_cast<CEditUI*>(edit)) {
        // Only the part before the last dot is selected, so that typing keeps the extension: in
        // "plan.v2.docx" the first 7 characters, "plan.v2", are marked. A name without a dot is
        // selected whole.
        const size_t dot = text.rfind(L'.');
        e->SetSel(0, static_cast<long>(dot == std::wstring::npos ? text.size() : dot));
    }
}

void CUlverinWnd::PutEditAway(const wchar_t* name)
{
    if (CControlUI* edit = m_pManager ? m_pManager->FindControl(name) : nullptr) {
        // The tag goes first. Hiding an edit can take its focus, and a focus loss with the tag at
        // 0 finds no row to finish.
        edit->SetTag(0);
        edit->SetText(L"");
        edit->SetVisible(false);
    }
    if (m_pList)
        m_pList->Invalidate();
    // NewFolderClick disables this button while a new folder is being named, so putting an edit
    // away has to enable it again.
    EnableButton(L"ulverin_btnNewFolder", true);
}

void CUlverinWnd::DropInlineEdits()
{
    // A refill frees the rows the edits point at.
    for (const wchar_t* name : {L"ulverin_rename", L"ulverin_createrename"}) {
        // Edits with a tag of 0 are not in use and are left alone; their text and the new-folder
        // button need no reset.
        CControlUI* edit = m_pManager ? m_pManager->FindControl(name) : nullptr;
        if (edit && edit->GetTag())
            PutEditAway(name);
    }
}

void CUlverinWnd::NewFolderClick()
{
    // Disabled until the edit is put away, so a second click cannot insert another unfinished row.
    EnableButton(L"ulverin_btnNewFolder", false);
    if (m_viewKind == 14 || m_viewKind == 16)
        BeginNewFolder();
    else
        EnableButton(L"ulverin_btnNewFolder", true);
}

void CUlverinWnd::BeginNewFolder()
{
    CControlUI* edit = m_pManager ? m_pManager->FindControl(L"ulverin_createrename") : nullptr;
    if (!m_pList || !edit)
        return;
    if (!Online()) {
        UlverinMessageBox(UlverinText(302), m_hHostWnd, UlverinText(303), 0);
        EnableButton(L"ulverin_btnNewFolder", true);
        return;
    }
    std::wstring proposal = UlverinText(132);
    if (m_pList->HasRowNamed(proposal))
        proposal = m_pList->MakeUniqueRowName(proposal);
    const int at = m_pList->InsertRow(m_pList->GetCount(), L"", L"");
    if (at < 0) {
        EnableButton(L"ulverin_btnNewFolder", true);
        return;
    }
    m_pList->SetNameCell(at, L"Name", proposal.c_str(), L"Ulverin\\UlverinWnd\\folder.png");
    m_pList->SetCellText(at, 1, L"LastWriteTime", L"left", LocalMinuteText().c_str(), L"");
    m_pList->SetCellText(at, 2, L"Size", L"right", L"", L"");
    m_pList->ClearSelection();
    m_pList->SelectItem(at);
    m_pList->EnsureVisible(at);
    // The row is laid out before the edit goes over it.
    if (m_hHostWnd)
        UpdateWindow(m_hHostWnd);
    PlaceEditOverRow(edit, at, proposal);
}

// Creates the folder on the service and turns the inserted row into a cached node. Mode 0 takes
// the name from the edit when its focus is lost. Mode 1, for Escape, does not give the folder up:
// it is created under the name the row already shows. A refused name, or a taken one whose
// numbered replacement the user declines, falls back to the starting name.
void CUlverinWnd::FinishNewFolder(int mode)
{
    CControlUI* edit = m_pManager ? m_pManager->FindControl(L"ulverin_createrename") : nullptr;
    const int row = EditedRow(edit);
    if (m_renameCancelled) {
        m_renameCancelled = false;
        PutEditAway(L"ulverin_createrename");
        return;
    }
    if (row < 0) {
        PutEditAway(L"ulverin_createrename");
        return;
    }
    // Both callers have stored the row's present name in this member just before.
    const std::wstring start = m_newFolderName;
    std::wstring name;
    if (mode == 1) {
        m_renameCancelled = true;
        name = m_pList->RowCell(row, L"Name");
    } else {
        name = edit->GetText().GetData();
        if (const int refusal = RefusedName(name)) {
            UlverinMessageBox(UlverinText(302), m_hHostWnd, UlverinText(refusal), 0);
            name = start;
        } else if (name != start && m_pList->HasRowNamed(name)) {
            const std::wstring proposal = m_pList->MakeUniqueRowName(name);
            name = UlverinMessageBox(UlverinText(117), m_hHostWnd, SameNameQuestion(name, proposal), 1) == 1
                       ? proposal
                       : start;
        }
    }
    // The edit leaves before the service is asked: its focus loss must not
    // end the same row twice.
    edit->SetTag(0);
    const std::wstring access = g_strCurrentAccessPath;
    const std::wstring account = access.substr(0, access.find(L'|'));
    CUlverinRequestInterface request(account);
    CloudFileCache cached;
    // An answer without an id counts as a failure too, because the row's access path ends in that
    // id.
    const bool made =
        request.CreateFolder(LastSegment(access, L'|'), name, cached) && !cached.m_info.id.empty();
    if (!made) {
        // A folder the service refused, or did not answer for, leaves no
        // row and is said: the list is read again.
        m_pList->ClearSelection();
        m_pList->RemoveAt(row);
        PutEditAway(L"ulverin_createrename");
        UlverinMessageBox(UlverinText(302), m_hHostWnd, UlverinText(363) + L"\n" + name, 0);
        StartListUpdate();
        return;
    }
    // The row, the cache and the display path take the name the service returned, which need not
    // be the one that was asked for.
    const std::wstring returned = W(cached.m_info.name);
    cached.m_strParentAccessPath = WideToUtf8(access);
    // The child's access path is the parent's with the new id behind it, the same form a listing
    // gives, so the row can be opened and renamed without reading the folder again.
    cached.m_strAccessPath = WideToUtf8(access + L"|") + cached.m_info.id;
    cached.m_strDisplayPath = WideToUtf8(g_strCurrentDisplayPath + L"\\" + returned);
    cached.m_info.nodeRights = 381;
    CSqliteCloudStorage::InsertRow(cached);
    m_pList->SetRowName(row, W(cached.m_strDisplayPath).c_str());
    m_pList->SetRowUserData(row, W(cached.m_strAccessPath).c_str());
    m_pList->SetRowCellText(row, L"Name", returned.c_str());
    m_pList->SetRowCellText(row, L"LastWriteTime", FormatNodeDate(cached.m_info.operatorDate).c_str());
    m_pList->SetRowCellText(row, L"Size", L"");
    PutEditAway(L"ulverin_createrename");
    ShowItemDetails(row);
}

void CUlverinWnd::BeginRename()
{
    CControlUI* edit = m_pManager ? m_pManager->FindControl(L"ulverin_rename") : nullptr;
    if (!m_pList || !edit || (m_viewKind != 14 && m_viewKind != 16))
        return;
    const auto& selected = m_pList->GetSelectedIndices();
    if (selected.size() != 1)
        return;
    const int row = *selected.begin();
    PlaceEditOverRow(edit, row, m_pList->RowCell(row, L"Name"));
}

void CUlverinWnd::RenameLocalRow(int row, const std::wstring& name)
{
    const std::wstring old = m_pList->RowUserData(row);
    // Both names are joined to the folder below, so each has to be a single path component; one
    // with a separator in it would move the entry to another folder.
    if (name == old || !IsSafePathComponent(name) || !IsSafePathComponent(old))
        return;
    std::wstring folder = g_strCurrentAccessPath;
    if (folder.empty())
        return;
    if (folder.back() != L'/')
        folder += L'/';
    const std::wstring from = folder + old;
    // INVALID_FILE_ATTRIBUTES has the directory bit set as well, so a missing entry has to be
    // ruled out by the second test.
    const bool directory = (GetFileAttributesW(from.c_str()) & FILE_ATTRIBUTE_DIRECTORY) &&
                           GetFileAttributesW(from.c_str()) != INVALID_FILE_ATTRIBUTES;
    std::wstring to = folder + name;
    if (GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES) {
        // A taken name is not refused outright: the user is offered a free one, and declining
        // leaves the entry under its old name.
        to = directory ? MakeUniqueFolderName(to) : MakeUniqueFileName(to);
        const std::wstring question = UlverinText(308) + old + UlverinText(309) + LastSegment(to, L'/') +
                                      UlverinText(310) + L"\n\r" + UlverinText(311);
        if (UlverinMessageBox(UlverinText(117), m_hHostWnd, question, 1) != 1)
            return;
    }
    // Never over an entry that turned up meanwhile.
    if (GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES || !MoveFileW(from.c_str(), to.c_str())) {
        UlverinMessageBox(L"ERROR", m_hHostWnd, UlverinText(312), 0);
        return;
    }
    // Taken from the final path, which differs from the typed name when a free one was used
    // instead.
    const std::wstring now = LastSegment(to, L'/');
    m_pList->SetRowUserData(row, now.c_str());
    m_pList->SetRowCellText(row, L"Name", now.c_str());
}

// Ends the rename edit for cloud nodes and local entries, and each way out puts the edit away. For
// a cloud node the order matters: the service comes first, and its refusal leaves everything as it
// was; then the local copy is moved, the cached row renamed and the list row updated. Offline the
// request is left out and a record for the replay is saved instead.
void CUlverinWnd::FinishRename(int cancel)
{
    CControlUI* edit = m_pManager ? m_pManager->FindControl(L"ulverin_rename") : nullptr;
    if (cancel == 1) {
        // The flag is set before the edit is hidden. The focus loss that follows arrives here with
        // 0, and the flag keeps it from carrying out the rename the user has just given up; that
        // second call also clears the flag.
        m_renameCancelled = true;
        PutEditAway(L"ulverin_rename");
        return;
    }
    if (m_renameCancelled) {
        m_renameCancelled = false;
        PutEditAway(L"ulverin_rename");
        return;
    }
    const int row = EditedRow(edit);
    if (row < 0) {
        PutEditAway(L"ulverin_rename");
        return;
    }
    const std::wstring name = edit->GetText().GetData();
    // Cleared before the message boxes and the request, which can take the focus and bring a
    // second call. EditedRow then gives -1, and that call does no more than put the edit away.
    edit->SetTag(0);
    if (const int refusal = RefusedName(name)) {
        UlverinMessageBox(UlverinText(302), m_hHostWnd, UlverinText(refusal), 0);
        PutEditAway(L"ulverin_rename");
        return;
    }
    if (m_viewKind != 14 && m_viewKind != 16) {
        RenameLocalRow(row, name);
        PutEditAway(L"ulverin_rename");
        return;
    }
    const std::wstring rowName = m_pList->RowName(row);
    const std::wstring old = LastSegment(rowName, L'\\');
    if (name == old) {
        PutEditAway(L"ulverin_rename");
        return;
    }
    if (m_pList->HasRowNamed(name)) {
        UlverinMessageBox(UlverinText(117), m_hHostWnd, UlverinText(306), 0);
        PutEditAway(L"ulverin_rename");
        return;
    }
    const std::wstring access = m_pList->RowUserData(row);
    const std::wstring account = access.substr(0, access.find(L'|'));
    const std::wstring id = LastSegment(access, L'|');
    const bool online = Online();
    // The request is made only when online, as the second operand is not evaluated otherwise.
    if (online && !CUlverinRequestInterface(account).RenameNode(id, name)) {
        UlverinMessageBox(UlverinText(302), m_hHostWnd, UlverinText(306), 0);
        PutEditAway(L"ulverin_rename");
        return;
    }
    const std::wstring oldLocal = ToTempDirPath(g_strCurrentDisplayPath + L"\\" + old);
    std::wstring newLocal;
    if (!oldLocal.empty() && GetFileAttributesW(oldLocal.c_str()) != INVALID_FILE_ATTRIBUTES) {
        newLocal = ToTempDirPath(g_strCurrentDisplayPath + L"\\" + name);
        // The peer holds the new name already: a copy that cannot follow is
        // no longer the item's copy, and the next open fetches it again.
        // Both may hold the user's edits or new documents: neither is moved
        // over nor deleted.
        if (newLocal.empty() || !MovePathToFreePlace(oldLocal, newLocal)) {
            newLocal.clear();
            GetLogger(L"cloud")->Error(L"Rename: the local copy %s stays where it is", oldLocal.c_str());
        }
    }
    // newLocal is empty when there was no local copy or when it could not follow, so the cached
    // row is not linked to a file that is not there.
    CSqliteCloudStorage::RenameRow(WideToUtf8(g_strCurrentDisplayPath + L"\\" + name), WideToUtf8(access),
                                   WideToUtf8(name), WideToUtf8(newLocal));
    if (!online) {
        OfflineOperationRecord record;
        record.m_nType = kOfflineRename;
        record.m_strAccount = WideToUtf8(account);
        record.m_strId = WideToUtf8(id);
        // Shares its field with other operations: here it is the new name, while QueueOfflineFetch
        // puts the size there.
        record.m_strNewName = WideToUtf8(name);
        record.m_nDate = static_cast<int64_t>(time(nullptr));
        CSqliteCloudStorage::SaveOfflineOperation(record);
    }
    m_pList->SetRowCellText(row, L"Name", name.c_str());
    // The row's name is a display path, so its last segment is exchanged and the folder part kept:
    // "top\ann\a.txt" becomes "top\ann\b.txt".
    m_pList->SetRowName(row, (BeforeLast(rowName, L'\\') + L"\\" + name).c_str());
    PutEditAway(L"ulverin_rename");
    // The details name the row as it is now.
    ShowItemDetails(row);
}

// ---- search filter

void CUlverinWnd::Search()
{
    // One button starts and ends the filter. m_searchIdle is false while a filter is on; ending it
    // lists the folder again, which brings the hidden rows back.
    if (!m_searchIdle) {
        ClearSearchFilter();
        Refresh();
    } else if (m_viewKind >= 16 && m_viewKind <= 19) {
        StartSearchFilter();
    }
}

void CUlverinWnd::SetSearchPictures(bool cancel)
{
    auto* button =
        m_pManager ? dynamic_cast<CButtonUI*>(m_pManager->FindControl(L"ulverin_btnsearch")) : nullptr;
    if (!button)
        return;
    const std::wstring stem =
        cancel ? L"Ulverin\\UlverinWnd\\btn_cancelsearch_" : L"Ulverin\\UlverinWnd\\btn_search_";
    button->SetNormalImage((stem + L"common.png").c_str());
    button->SetHotImage((stem + L"hover.png").c_str());
    button->SetPushedImage((stem + L"click.png").c_str());
}

void CUlverinWnd::StartSearchFilter()
{
    CControlUI* box = m_pManager ? m_pManager->FindControl(L"ulverin_search") : nullptr;
    if (!box || box->GetText().empty())
        return;
    // The worker may be handing rows over: the wait serves its sends.
    if (m_threadListUpdate)
        m_threadListUpdate->CancelAndWait();
    // Checked a second time because the wait above serves messages, and one of them may have
    // changed the place.
    if (m_viewKind >= 16 && m_viewKind <= 19)
        ApplySearchFilter();
}

void CUlverinWnd::ApplySearchFilter()
{
    if (!m_pList || !m_pManager)
        return;
    SetSearchPictures(true);
    m_searchIdle = false;
    m_pList->ClearSelection();
    std::wstring text = m_pManager->FindControl(L"ulverin_search")->GetText().GetData();
    if (text.size() > 260)
        text.resize(260);
    // The stars let the text match anywhere in a name: "plan" becomes "*plan*". A star the user
    // types works as a wildcard as well.
    std::string pattern = WideToUtf8(L"*" + text + L"*");
    if (pattern.size() > 260)
        pattern.resize(260);
    int shown = 0;
    // Rows that do not match are hidden and not removed, so row numbers and the rows' data stay as
    // they are.
    for (int i = 0; i < m_pList->GetCount(); ++i) {
        std::wstring name = m_pList->RowCell(i, L"Name");
        if (name.size() > 260)
            name.resize(260);
        const std::string narrow = WideToUtf8(name);
        const bool match = !narrow.empty() && WildcardMatch(pattern.c_str(), narrow.c_str());
        m_pList->SetRowShown(i, match);
        shown += match;
    }
    if (CControlUI* c = m_pManager->FindControl(L"ulverin_Big_Icon"))
        c->SetBkImage(L"Ulverin\\UlverinWnd\\Big_Search.png");
    SetText(L"ulverin_FileInfo_1", std::to_wstring(shown) + UlverinText(219));
    // The selection is gone: a row's second line would outlive it.
    SetText(L"ulverin_FileInfo_2", L"");
}

// Resets the box, the picture and the flag. Rows hidden by the filter come back with the next
// listing, which both callers go on to request.
void CUlverinWnd::ClearSearchFilter()
{
    SetText(L"ulverin_search", L"");
    SetSearchPictures(false);
    m_searchIdle = true;
}

// ---- footer buttons and the selection summary

void CUlverinWnd::UpdateCommandButtons()
{
    if (!m_pManager || !m_pList)
        return;
    for (int i = 0; i < kFooterButtons; ++i) {
        auto* b = dynamic_cast<CButtonUI*>(m_pManager->FindControl(FooterButtonName(i).c_str()));
        if (!b)
            continue;
        b->SetHotImage(L"file='Ulverin\\UlverinWnd\\button_over.png' corner='2,2,2,2'");
        b->SetPushedImage(L"file='Ulverin\\UlverinWnd\\button_down.png' corner='2,2,2,2'");
        b->SetDisabledImage(L"");
        b->SetHotTextColor(0xFF575757);
        b->SetPushedTextColor(0xFF575757);
        b->SetDisabledTextColor(0);
        // Hidden one and all before anything is chosen, so the early returns below leave an empty
        // footer and not the buttons of the previous selection.
        b->SetVisible(false);
    }
    const int k = m_viewKind;
    if (k <= 9)
        return;
    const auto& selected = m_pList->GetSelectedIndices();
    const size_t n = selected.size();
    int mask = 0;
    // Uploading acts on the folder and not on a row, so its bit is set whatever is selected. In
    // kind 14 the folder has to allow it.
    if (k == 16 || (k == 14 && CanUploadInto(g_strCurrentAccessPath)))
        mask |= kRightUpload;
    if (n == 1) {
        const int row = *selected.begin();
        const std::wstring access = m_pList->RowUserData(row);
        // A row without a name or access path has no node behind it, such as a new folder still
        // being named; no command is offered.
        if (m_pList->RowName(row).empty() || access.empty())
            return;
        mask |= GetNodeRights(access, k);
    } else if (n > 1) {
        // For several rows the service is asked about the ids together, as "f-1,d-2". The rows
        // come from one folder, so the account of the first is the account of the rest.
        if (Online()) {
            std::wstring ids;
            std::wstring account;
            bool folder = false;
            for (int index : selected) {
                const std::wstring access = m_pList->RowUserData(index);
                if (account.empty())
                    account = access.substr(0, access.find(L'|'));
                const std::wstring id = LastSegment(access, L'|');
                folder = folder || id.rfind(L"f-", 0) == 0;
                ids += (ids.empty() ? L"" : L",") + id;
            }
            CUlverinRequestInterface request(account);
            mask |= request.GetButtons(k, ids, L"");
            // Download is added here only when no folder is among the rows, told by the "f-" in
            // front of an id, and not in kind 19.
            if (!folder && k != 19)
                mask |= kRightDownload;
        } else {
            // Offline the service cannot be asked, so each kind listed gets a fixed set of
            // commands. Kind 14 has no entry and keeps the upload bit alone, if the folder gave
            // it.
            static const std::pair<int, int> offline[] = {{16, 0x34}, {17, 0x1800}, {18, 0x402}, {19, 0x600}};
            for (const auto& [kind, bits] : offline)
                if (k == kind)
                    mask |= bits;
        }
    }
    // The share root with nothing selected uses the first three buttons as filters, with texts 124
    // to 126. The one for the current filter is disabled, which shows which filter is on.
    if (n == 0 && k == 17 && LastSegment(g_strCurrentAccessPath, L'|') == L"f-myshare") {
        if (m_shareFilter < 0 || m_shareFilter > 2)
            return;
        for (int i = 0; i < 3; ++i) {
            auto* b = dynamic_cast<CButtonUI*>(m_pManager->FindControl(FooterButtonName(i).c_str()));
            if (!b)
                continue;
            ApplyMenuButtonLook(b);
            ShowMenuButton(93, b, UlverinText(124 + i), 0, i != m_shareFilter);
        }
        return;
    }
    LayoutMenuButtons(m_pManager, mask, Online());
}

void CUlverinWnd::ShowSeveralSelected(size_t count)
{
    if (CControlUI* c = m_pManager ? m_pManager->FindControl(L"ulverin_Big_Icon") : nullptr)
        c->SetBkImage(L"Ulverin\\UlverinWnd\\multiple_selected.png");
    SetText(L"ulverin_FileInfo_1",
            UlverinText(220) + L" " + std::to_wstring(count) + L" " + UlverinText(219));
    SetText(L"ulverin_FileInfo_2", L"");
}

void CUlverinWnd::OnSelectionChanged()
{
    if (!m_pList)
        return;
    if (m_pList->GetCount() != 0)
        ShowSelectionSummary();
    if (m_pTree)
        m_pTree->SetFocus();
}

void CUlverinWnd::SelectAll()
{
    if (!m_pList)
        return;
    if (m_pList->GetCount() != 0) {
        // Rows are selected before the buttons are updated, since those are computed from the
        // selection.
        m_pList->SelectAllRows();
        UpdateCommandButtons();
        ShowSeveralSelected(m_pList->GetSelectedIndices().size());
    }
    if (m_pTree)
        m_pTree->SetFocus();
}

void CUlverinWnd::RefreshSelectionSummary()
{
    ShowFolderDetails(m_viewKind, g_strCurrentDisplayPath);
    SetText(L"ulverin_FileInfo_1", std::to_wstring(m_pList ? m_pList->GetCount() : 0) + UlverinText(219));
    UpdateCommandButtons();
}

void CUlverinWnd::OnClickBelowRows(int y)
{
    if (!m_pList || m_pList->GetCount() == 0 || m_pList->GetSelectedIndices().empty())
        return;
    // A click beside or above the end of the last row keeps the selection; only the empty area
    // under the rows clears it.
    if (m_pList->IsAboveLastRowEnd(y))
        return;
    m_pList->ClearSelection();
    RefreshSelectionSummary();
}

// ---- command dispatch

void CUlverinWnd::OnMenuCommand(const std::wstring& given)
{
    // The menu's names are compared by their first 259 characters.
    const std::wstring name = given.substr(0, 259);
    const std::pair<const wchar_t*, std::function<void()>> table[] = {
        {L"ulverin_MenuOpen", [this] { OpenSelected(); }},
        {L"ulverin_MenuRename", [this] { BeginRename(); }},
        {L"ulverin_MenuDelete", [this] { DeleteSelected(); }},
        {L"ulverin_MenuCut", [this] { CutOrCopySelected(false); }},
        {L"ulverin_MenuCopy", [this] { CutOrCopySelected(true); }},
        {L"ulverin_MenuPaste", [this] { PasteIntoCurrent(); }},
        {L"ulverin_MenuRefresh", [this] { Refresh(); }},
        {L"ulverin_MenuAttribute", [this] { ShowProperties(); }},
        {L"ulverin_MenuNewfileClick", [this] { NewDocument(); }},
        {L"ulverin_MenuEmptyRecycle", [this] { EmptyLocalRecycleBin(); }},
        {L"MenuRestoreFile", [this] { RestoreSelected(); }},
        {L"MenuCompleteDelete", [this] { DeleteSelectedForever(); }},
        {L"MenuWriteMail", [this] { WriteMailWithSelected(); }},
        {L"MenuSearchFileParent", [this] { OpenFileLocation(); }},
        {L"MenuShareViewLink", [this] { ViewShareLink(); }},
        {L"ulverin_MenuShareCancel", [this] { CancelSelectedShares(); }},
        {L"MenuDownload", [this] { DownloadSelected(); }},
        {L"ulverin_MenuShare", [this] { ShareSelected(); }},
        {L"ulverin_MenuUpload", [this] { UploadWithFileDialog(); }},
        {L"MenuLogin", [this] { RetryLogin(); }},
    };
    // The first matching name ends the search, which also means the table outlives a command that
    // opens a window and serves messages.
    for (const auto& [n, run] : table)
        if (SameNoCase(name, n)) {
            run();
            return;
        }
}

void CUlverinWnd::OnFooterCommand(const std::wstring& caption)
{
    const std::pair<int, std::function<void()>> table[] = {
        {111, [this] { OpenSelected(); }},          {114, [this] { CutOrCopySelected(false); }},
        {115, [this] { CutOrCopySelected(true); }}, {188, [this] { PasteIntoCurrent(); }},
        {117, [this] { BeginRename(); }},           {118, [this] { ShowProperties(); }},
        {116, [this] { DeleteSelected(); }},        {129, [this] { DeleteSelectedForever(); }},
        {189, [this] { OpenSelected(); }},          {112, [this] { WriteMailWithSelected(); }},
        {130, [this] { RestoreSelected(); }},       {192, [this] { EmptyLocalRecycleBin(); }},
        {152, [this] { OpenFileLocation(); }},      {119, [this] { ShareSelected(); }},
        {127, [this] { ViewShareLink(); }},         {128, [this] { CancelSelectedShares(); }},
        {110, [this] { UploadWithFileDialog(); }},  {113, [this] { DownloadSelected(); }},
        {124, [this] { ShowShareFilter(0); }},      {125, [this] { ShowShareFilter(1); }},
        {126, [this] { ShowShareFilter(2); }},
    };
    for (size_t i = 0; i < std::size(table); ++i) {
        const std::wstring text = UlverinText(table[i].first);
        // A text that could not be loaded is empty and would match a button without a caption,
        // running a command nobody chose.
        if (text.empty())
            continue;
        // The first thirteen captions ignore letter case.
        if (i < 13 ? SameNoCase(caption, text) : caption == text) {
            table[i].second();
            return;
        }
    }
}

void CUlverinWnd::ShowShareFilter(int filter)
{
    CControlUI* buttons[3] = {};
    // All three buttons have to exist before one of them is changed; otherwise the filter stays as
    // it was.
    for (int i = 0; i < 3; ++i)
        if (!(buttons[i] = m_pManager ? m_pManager->FindControl(FooterButtonName(i).c_str()) : nullptr))
            return;
    for (int i = 0; i < 3; ++i)
        buttons[i]->SetEnabled(i != filter);
    // UpdateCommandButtons reads this when the selection is cleared and draws the three buttons
    // anew, so it has to be set before the list is refilled.
    m_shareFilter = filter;
    if (!m_pList)
        return;
    DropInlineEdits();
    m_pList->ShowShareList(filter, g_strCurrentAccessPath);
    SortByShareDate();
}

void CUlverinWnd::SortByShareDate()
{
    // As with a header click, rows that may still be arriving are not sorted.
    if (!m_pList || (m_threadListUpdate && !m_threadListUpdate->IsIdle()))
        return;
    m_pList->ClearSelection();
    g_nSortColumn = 3;
    m_sortAscending = false;
    g_strSortColumn = L"ShareDate";
    m_pList->SortRows(m_viewKind, 3, g_strSortColumn, false, g_strCurrentAccessPath);
}

// ---- context menus

void CUlverinWnd::AddMenuItem(int text, const wchar_t* name, bool enabled)
{
    m_lastMenu.names.push_back(name);
    m_lastMenu.texts.push_back(UlverinText(text));
    m_lastMenu.enabled.push_back(enabled);
}

void CUlverinWnd::OpenMenu(CControlUI* owner, POINT clientPoint, bool clearLayoutItems)
{
    POINT screen = clientPoint;
    if (m_hHostWnd)
        ClientToScreen(m_hHostWnd, &screen);
    auto* menu = new ::CMenuWnd(L"Ulverin\\menu\\ulverinmenu.xml");
    menu->Init(owner, L"ulverinMenu", 160, m_lastMenu.height, screen.x, screen.y);
    if (clearLayoutItems)
        menu->ClearItems();
    // The three vectors of m_lastMenu run in parallel by index. AddMenuItem and ShowNewFileMenu,
    // which fill them, therefore add to all three at once.
    for (size_t i = 0; i < m_lastMenu.names.size(); ++i)
        menu->AddItem(m_lastMenu.names[i].c_str(), L"", Escaped(m_lastMenu.texts[i]).c_str(),
                      m_lastMenu.enabled[i]);
    menu->ShowWindow(true, true);
}

// Builds m_lastMenu for the current kind and opens it. Whether the pointer is on a selected row
// decides between commands for the selection and commands for the folder itself. Kinds and
// situations without a command return before a menu is made.
void CUlverinWnd::ShowListContextMenu(TNotifyUI& msg)
{
    if (!m_pList || m_viewKind == 2)
        return;
    m_lastMenu = {};
    // A copy, so the menu is built from one state of the selection throughout.
    const std::set<int> selected = m_pList->GetSelectedIndices();
    const POINT pt = msg.ptMouse;
    const bool hit = m_pList->IsPointOnSelection(pt.x, pt.y);
    const int k = m_viewKind;
    const int first = selected.empty() ? -1 : *selected.begin();
    const std::wstring firstAccess = m_pList->RowUserData(first);
    const bool firstNamed = first >= 0 && !m_pList->RowName(first).empty() && !firstAccess.empty();
    bool clear = true;
    if (k == 8) {
        clear = false;
        if (!hit) {
            AddMenuItem(153, L"MenuCancelPaste");
        } else if (selected.size() == 1) {
            AddMenuItem(111, L"ulverin_MenuOpen");
            AddMenuItem(152, L"MenuSearchFileParent");
        } else {
            return;
        }
        // Ten and 22 an entry: 32 for one and 54 for two.
        m_lastMenu.height = m_lastMenu.names.size() == 1 ? 32 : 54;
    } else if (k == 10) {
        if (!hit || selected.size() != 1)
            return;
        // The failure mark the row carries, as the tree's menu looks for it:
        // "Failed" alone is not in the English mark "(Login failed)".
        if (m_pList->RowCell(first, L"UserName").find(UlverinText(315)) == std::wstring::npos)
            return;
        AddMenuItem(150, L"MenuLogin");
        m_lastMenu.height = 32;
    } else if (k == 14 || k == 15 || k == 16 || k == 18 || k == 19) {
        if (!hit) {
            // Beside the rows the folder itself is meant, which offers uploading and pasting as
            // far as its rights and the clipboard allow.
            const int mask = GetPasteRights(TheCloudClipboard(), g_strCurrentAccessPath);
            if (mask == 0)
                return;
            m_lastMenu.height = (mask & kRightPaste) ? 54 : 32;
            if (mask & kRightUpload)
                AddMenuItem(110, L"ulverin_MenuUpload");
            if (mask & kRightPaste)
                AddMenuItem(137, L"ulverin_MenuPaste");
        } else {
            if (selected.empty())
                return;
            // The visible footer buttons carry their command bits as tags; joined together they
            // make the menu offer what the footer does. When none is visible, the first row's
            // rights are asked for, without the upload bit, which belongs to the folder.
            int mask = 0;
            for (int i = 0; i < kFooterButtons; ++i) {
                CControlUI* b = m_pManager ? m_pManager->FindControl(FooterButtonName(i).c_str()) : nullptr;
                if (b && b->IsVisible())
                    mask |= static_cast<int>(b->GetTag());
            }
            if (mask == 0) {
                if (!firstNamed)
                    return;
                mask = GetNodeRights(firstAccess, k) & ~kRightUpload;
                if (mask == 0)
                    return;
            }
            m_lastMenu.height = MenuHeightForMask(mask);
            // HandleNetworkState sets this count to 0 when the network goes. Entries that need the
            // network are then shown disabled and not left out.
            const bool loggedIn = g_nLoginStartCount != 0;
            for (const RightCommand& c : RightCommands())
                if ((mask & c.bit) && c.menuText)
                    AddMenuItem(c.menuText, c.menuName, !c.needsNetwork || loggedIn);
        }
    } else if (k == 17) {
        if (!hit)
            return;
        // In the share root a row is a share, which can be viewed or cancelled. Deeper down the
        // rows are shared files and folders, and their own rights decide between opening and
        // downloading.
        if (LastSegment(g_strCurrentAccessPath, L'|') == L"f-myshare") {
            if (selected.size() == 1)
                AddMenuItem(127, L"MenuShareViewLink");
            AddMenuItem(128, L"ulverin_MenuShareCancel");
            m_lastMenu.height = m_lastMenu.names.size() == 1 ? 32 : 54;
        } else {
            if (selected.size() != 1 || !firstNamed)
                return;
            const int mask = GetNodeRights(firstAccess, k);
            m_lastMenu.height = MenuHeightForMask(mask);
            if (mask & kRightOpen)
                AddMenuItem(111, L"ulverin_MenuOpen");
            if (mask & kRightDownload)
                AddMenuItem(113, L"MenuDownload");
        }
    } else {
        return;
    }
    OpenMenu(m_pList, pt, clear);
}

void CUlverinWnd::ShowTreeContextMenu(TNotifyUI& msg)
{
    if (!m_pTree || m_viewKind != 11)
        return;
    m_lastMenu = {};
    auto* element = dynamic_cast<CTreeDirElementUI*>(m_pTree->GetItemAt(m_pTree->GetCurSel()));
    if (!element)
        return;
    const RECT r = element->GetPos();
    const POINT pt = msg.ptMouse;
    // The menu is for the selected row, so a click outside that row's rectangle opens nothing. The
    // right and bottom edges do not belong to the rectangle.
    if (pt.x < r.left || pt.x >= r.right || pt.y < r.top || pt.y >= r.bottom)
        return;
    if (std::wstring(element->GetText()).find(UlverinText(315)) == std::wstring::npos)
        return;
    AddMenuItem(150, L"MenuLogin");
    m_lastMenu.height = 32;
    OpenMenu(m_pTree, pt, true);
}

void CUlverinWnd::RetryLogin()
{
    if (!m_pTree)
        return;
    // In the top root's list the account is read from the selected row, elsewhere from the access
    // path of the selected tree node. The list row may still show a mark behind the name, which is
    // cut off below before the account is looked up.
    std::wstring account;
    int row = -1;
    if (m_viewKind == 10) {
        if (!m_pList || m_pList->GetSelectedIndices().empty())
            return;
        row = *m_pList->GetSelectedIndices().begin();
        account = m_pList->RowCell(row, L"UserName");
    } else if (auto* element = dynamic_cast<CTreeDirElementUI*>(m_pTree->GetItemAt(m_pTree->GetCurSel()))) {
        account = element->GetUserData().GetData();
    }
    // The name without a mark an earlier attempt left.
    for (int mark : {315, 316})
        account = account.substr(0, account.find(UlverinText(mark)));
    CCloudAccountInfo* info = FindAccount(account);
    if (!info)
        return;
    DirTreeNode* node = m_pTree->FindNodeByName(UlverinText(101) + L"\\" + account);
    const wchar_t* picture = L"Ulverin\\UlverinWnd\\CloudAccount.png";
    if (row >= 0)
        m_pList->SetRowCellText(row, L"UserName", (account + UlverinText(316)).c_str());
    if (node)
        m_pTree->SetNodeText(node, NodeText(picture, account + UlverinText(316)));
    // The window is painted now, because EnsureLogin holds this thread until the service has
    // answered and the mark for a running sign-in would not be seen.
    if (m_hHostWnd)
        UpdateWindow(m_hHostWnd);
    g_pUlverinWnd = this;
    SetAccountLoginState(account, 0);
    if (!CUlverinRequestInterface(account).EnsureLogin(*info)) {
        SetAccountLoginState(account, 2);
        if (node)
            m_pTree->SetNodeText(node, NodeText(picture, account + UlverinText(315)));
        return;
    }
    // Signed in: the roots and the personal subtree as after a first login.
    BuildAccountRoots(account);
    // Comes after the cached roots are built and puts the plain caption back in place of the mark,
    // filling the subtree if it has no children yet.
    BuildAccountTreeNode(account);
}

// ---- commands on the selected rows

void CUlverinWnd::OpenSelected()
{
    if (!m_pList || m_pList->GetSelectedIndices().size() != 1)
        return;
    // Opening goes through the row's own activation, so the menu, the footer and a double click
    // all end in OnItemActivate.
    if (CListContainerElementUIEx* row = m_pList->BringRowIntoView(*m_pList->GetSelectedIndices().begin()))
        row->Activate();
}

void CUlverinWnd::DeleteSelected()
{
    if (!m_pList)
        return;
    // The number tells ProcessSelection what to do with the rows: 0 deletes, and the methods below
    // use 1 to restore, 2 to delete for good and 3 to cancel a share. Other kinds than these two
    // hold local files.
    if (m_viewKind == 16 || m_viewKind == 14)
        m_pList->ProcessSelection(*this, 0);
    else
        m_pList->DeleteLocalSelection(*this, m_viewKind);
    RefreshSelectionSummary();
}

void CUlverinWnd::CancelSelectedShares()
{
    if (m_pList)
        m_pList->ProcessSelection(*this, 3);
    RefreshSelectionSummary();
}

void CUlverinWnd::QueueNodeRequest(const std::wstring& account, const std::wstring& ids, int code)
{
    // One object takes the requests of the whole panel and is made with the first.
    // StopAccountMapReaders waits until it is idle before the account map changes.
    if (!m_nodeRequests)
        m_nodeRequests = std::make_unique<CNodeRequests>(this);
    m_nodeRequests->Post(account, ids, code);
}

void CUlverinWnd::CutOrCopySelected(bool copy)
{
    CloudClipboard& clip = TheCloudClipboard();
    // Lists left from an earlier paste are dropped even if nothing is selected now, while an
    // earlier cut or copy stays on the clipboard in that case.
    clip.ClearRequestLists();
    if (!m_pList || m_pList->GetSelectedIndices().empty() || (m_viewKind != 16 && m_viewKind != 14))
        return;
    clip.state = 0;
    clip.account.clear();
    clip.ids.clear();
    clip.sourcePath.clear();
    for (int index : m_pList->GetSelectedIndices()) {
        const std::wstring access = m_pList->RowUserData(index);
        if (clip.account.empty())
            clip.account = access.substr(0, access.find(L'|'));
        // Each id is followed by a comma, and the last comma is removed below: two rows give
        // "f-1,d-2". The ids are not enough by themselves, so the source folder's path is kept
        // beside them.
        clip.ids += LastSegment(access, L'|') + L",";
    }
    clip.sourcePath = g_strCurrentAccessPath;
    if (!clip.ids.empty()) {
        clip.ids.pop_back();
        // 1 stands for a cut and 2 for a copy; PasteClipboard reads the 1 as a move. The state is
        // set last, so an empty selection leaves it at 0.
        clip.state = copy ? 2 : 1;
    }
}

void CUlverinWnd::PasteIntoCurrent()
{
    if (m_viewKind != 16 && m_viewKind != 14)
        return;
    PasteClipboard(m_viewKind);
    StartListUpdate();
}

void CUlverinWnd::RestoreSelected()
{
    if (!m_pList)
        return;
    if (m_viewKind == 19 || m_viewKind == 15)
        m_pList->ProcessSelection(*this, 1);
    else if (m_viewKind == 4)
        m_pList->RestoreRecycledSelection(*this);
    RefreshSelectionSummary();
}

void CUlverinWnd::DeleteSelectedForever()
{
    // The question comes first for every kind, since what is deleted here does not go to a recycle
    // bin. An answer other than 1 changes nothing.
    if (UlverinMessageBox(UlverinText(302), m_hHostWnd, UlverinText(354), 1) != 1)
        return;
    if (!m_pList)
        return;
    if (m_viewKind == 18 || m_viewKind == 19 || m_viewKind == 15)
        m_pList->ProcessSelection(*this, 2);
    else if (m_viewKind == 4)
        m_pList->DeleteRecycledSelection(*this);
    else if (m_viewKind == 6 || m_viewKind == 7)
        m_pList->DeleteLocalSelection(*this, m_viewKind);
    RefreshSelectionSummary();
}

void CUlverinWnd::EmptyLocalRecycleBin()
{
    // A path without its drive or account would lie below the working folder.
    if (g_strDataDriveLetter.empty() || g_strCurrentAccountName.empty() ||
        !IsSafePathComponent(g_strCurrentAccountName))
        return;
    DeleteAllRecycleBinRows();
    std::wstring drive = g_strDataDriveLetter;
    if (drive.back() != L'/')
        drive += L'/';
    // With the drive "/data" and the account "ann" this is "/data/ann/RecycleBin". The folder is
    // deleted with what it holds and made again empty, after its database rows are gone.
    const std::wstring folder = drive + g_strCurrentAccountName + L"/RecycleBin";
    ShellDeletePath(folder);
    CreateDirectoryW(folder.c_str(), nullptr);
    RefreshSelectionSummary();
}

void CUlverinWnd::OpenFileLocation()
{
    if (!m_pList || !m_pTree)
        return;
    if (m_pList->GetCurSel() < 0)
        return;
    // The row's local path is also the name of the tree node to go to; when the tree has no such
    // node nothing happens.
    const std::wstring path = m_pList->RowCell(m_pList->GetCurSel(), L"LocalPath");
    DirTreeNode* node = m_pTree->FindNodeByName(path);
    if (!node || !node->element)
        return;
    SelectTreeNode(path);
    m_viewKind = node->kind;
    g_strCurrentDisplayPath = node->element->GetName().GetData();
    g_strCurrentAccessPath = node->element->GetUserData().GetData();
    ShowLocation(m_viewKind, g_strCurrentDisplayPath, g_strCurrentAccessPath);
}

namespace {

bool IsFolderAccess(const std::wstring& access)
{
    // Folder ids start with "f", document ids with "d". An empty id, from a path ending in a bar,
    // counts as neither.
    const std::wstring id = LastSegment(access, L'|');
    return !id.empty() && id[0] == L'f';
}

// The file at local is the local copy of one of the rows, unchanged since
// it was fetched.
bool IsUnchangedCopyOf(const std::vector<CloudFileCache>& rows, const std::wstring& local)
{
    return std::any_of(rows.begin(), rows.end(),
                       [&](const CloudFileCache& row) { return IsUnchangedLocalCopy(row, local); });
}

} // namespace

// ---- pasting the cloud clipboard

int CUlverinWnd::ResolveNameCollision(const std::wstring& given, std::wstring& target)
{
    // Decides what happens to a name arriving in the current folder: 8 means it is free, 0
    // overwrite, 1 leave out, 2 keep both, and -1 that no usable path can be made of it. For 2
    // alone target changes, from the given name to a full display path, so callers take its last
    // segment.
    const std::wstring name = LastSegment(given, L'\\');
    std::wstring path = g_strCurrentDisplayPath + L"\\" + name;
    target = given;
    if (WideToUtf8(path).empty()) {
        UlverinMessageBox(UlverinText(302), m_hHostWnd, UlverinText(357), 0);
        return -1;
    }
    if (!CSqliteCloudStorage::SelectRowByDisplayPath(WideToUtf8(path)))
        return 8;
    const std::wstring same = UlverinText(306);
    const size_t bang = same.rfind(L'!');
    // The question is text 306 up to its last exclamation mark with the name behind it. The name
    // is escaped, as the box reads markup.
    const std::wstring text =
        bang == std::wstring::npos ? std::wstring() : same.substr(0, bang + 1) + L" " + Escaped(name);
    // Preset to 2, so confirming without another choice keeps both. The box leaves the user's
    // choice in this variable, and closing it without confirming counts as 1, leave out.
    g_nMessageBoxChoice = 2;
    const int pressed = UlverinMessageBox(UlverinText(302), m_hHostWnd, text, 2);
    const int choice = pressed == 1 ? g_nMessageBoxChoice : 1;
    if (choice == 0)
        return 0;
    if (choice == 1)
        return 1;
    if (choice != 2)
        return 8;
    // The split is at the first dot, so the number lands before the whole extension: "a.tar.gz"
    // becomes "a(1).tar.gz", then "a(2).tar.gz", until the cache has no such row in this folder.
    const size_t dot = name.find(L'.');
    const std::wstring stem = name.substr(0, dot);
    const std::wstring rest = dot == std::wstring::npos ? std::wstring() : name.substr(dot);
    for (int c = 1;; ++c) {
        path = g_strCurrentDisplayPath + L"\\" + stem + L"(" + std::to_wstring(c) + L")" + rest;
        if (!CSqliteCloudStorage::SelectRowByDisplayPath(WideToUtf8(path)))
            break;
    }
    target = path;
    return 2;
}

namespace {

// The clipboard's ids up to the first empty one.
std::vector<std::wstring> ClipboardIds(const CloudClipboard& clip)
{
    std::vector<std::wstring> ids;
    size_t from = 0;
    while (from <= clip.ids.size()) {
        const size_t comma = clip.ids.find(L',', from);
        std::wstring id = clip.ids.substr(from, comma == std::wstring::npos ? std::wstring::npos : comma - from);
        if (id.empty())
            break;
        ids.push_back(std::move(id));
        // After the last id the position is moved past the end, which stops the loop. For
        // "f-1,d-2" it goes from 0 to 4 and then to 8, one more than the length of 7.
        from = comma == std::wstring::npos ? clip.ids.size() + 1 : comma + 1;
    }
    return ids;
}

// One node of a paste, its name question answered.
struct PastedNode
{
    std::wstring id;
    std::string oldAccess;
    CloudFileCache row;
    // At the target.
    std::wstring name;
    // The service's: 1 move, 2 copy, 3 and 4 the same overwriting.
    int mode = 0;
};

// The pasted node's row, and its local copy, in the current folder.
void PlaceNode(PastedNode& node, int viewKind)
{
    // Carries a paste over into the cache and the local copies. It runs after the service has
    // agreed, or offline just before the operation is recorded, so a refused node must not get
    // here. The overwritten rows leave the cache, the local copy follows if it can, and the node's
    // row is stored again below the current folder.
    CloudFileCache& row = node.row;
    const bool cut = node.mode == 1 || node.mode == 3;
    const std::wstring display = g_strCurrentDisplayPath + L"\\" + node.name;
    // The overwritten node's rows go with it: beside the pasted node's
    // they showed it twice.
    std::vector<CloudFileCache> overwritten;
    std::vector<std::string> overwrittenPaths;
    if (node.mode == 3 || node.mode == 4)
        CSqliteCloudStorage::SelectChildrenByDisplayPath(WideToUtf8(g_strCurrentAccessPath), WideToUtf8(display),
                                                         overwritten);
    for (const CloudFileCache& gone : overwritten)
        if (gone.m_strAccessPath != node.oldAccess)
            overwrittenPaths.push_back(gone.m_strAccessPath);
    // The local copy goes with its node; the node itself is sent as well,
    // or it would come back at its old place with the next listing.
    // What is at the copy's new place is the user's (edits, a document
    // made there): only the overwritten node's own copy, unchanged
    // since its fetch, gives way. A copy that cannot follow stays where
    // it is, no longer the node's.
    if (row.m_nLocalCopy) {
        const std::wstring source = ToTempDirPath(W(row.m_strDisplayPath));
        const std::wstring destination = ToTempDirPath(display);
        const bool replace = IsUnchangedCopyOf(overwritten, destination);
        const bool followed =
            !source.empty() && !destination.empty() &&
            (cut ? (replace ? ShellMovePath(source, destination) : MovePathToFreePlace(source, destination))
                 : (replace ? ShellCopyPath(source, destination) : CopyPathToFreePlace(source, destination)));
        // If the copy could not follow, both the flag and the path are cleared, so the row does
        // not claim a file at the new place and a later open fetches it.
        row.m_nLocalCopy = followed ? 1 : 0;
        row.m_strLocalPath = followed ? WideToUtf8(destination) : std::string();
        if (!followed)
            GetLogger(L"cloud")->Error(L"Paste: the local copy %s stays where it is", source.c_str());
    }
    // A cut folder takes its local folder along; the rows below it keep
    // their copies' links under the node's own id, which a move keeps: the
    // next listings find them there.
    if (cut && IsFolderAccess(W(node.oldAccess))) {
        const std::wstring from = ToTempDirPath(W(row.m_strDisplayPath));
        const std::wstring to = ToTempDirPath(display);
        if (!from.empty() && !to.empty() && MovePathToFreePlace(from, to))
            CSqliteCloudStorage::MoveRowsBelow(node.oldAccess, WideToUtf8(g_strCurrentAccessPath + L"|" + node.id),
                                               row.m_strDisplayPath, WideToUtf8(display), WideToUtf8(from),
                                               WideToUtf8(to));
    }
    const std::wstring placeholder = L"d" + node.name;
    // A cut node leaves its old place, so its old row goes with the overwritten ones. A copied
    // node's source row stays.
    if (cut)
        overwrittenPaths.push_back(node.oldAccess);
    // Has to run before the insert below: an overwritten placeholder can have the same access path
    // as the new row, which would then be deleted too.
    CSqliteCloudStorage::DeleteRowsByAccessPrefixes(overwrittenPaths);
    row.m_info.name = WideToUtf8(node.name);
    // The node's id at its new place is not known here, so "d" and the name stand for it:
    // "plan.txt" is stored as "dplan.txt".
    row.m_info.id = WideToUtf8(placeholder);
    row.m_info.parentid = WideToUtf8(LastSegment(g_strCurrentAccessPath, L'|'));
    row.m_strDisplayPath = WideToUtf8(display);
    row.m_strAccessPath = WideToUtf8(g_strCurrentAccessPath + L"|" + placeholder);
    row.m_strParentAccessPath = WideToUtf8(g_strCurrentAccessPath);
    row.m_info.nodeRights = viewKind == 16 ? 511 : viewKind == 14 ? 3 : row.m_info.nodeRights;
    CSqliteCloudStorage::InsertRow(row);
}

} // namespace

// Pastes in four steps. Cuts into their own folder and folders into themselves are refused; then
// each node's name question is asked and its id sorted into one of four lists. Online, the lists
// are sent and refusals noted by mode. Last, the nodes that were not refused are placed, and
// offline a record is saved for each.
void CUlverinWnd::PasteClipboard(int viewKind)
{
    CloudClipboard& clip = TheCloudClipboard();
    clip.ClearRequestLists();
    if (!(GetPasteRights(clip, g_strCurrentAccessPath) & kRightPaste))
        return;
    const std::wstring targetId = LastSegment(g_strCurrentAccessPath, L'|');
    const bool cut = clip.state == 1;
    // Nodes cut from this folder are where they would go: nothing is asked,
    // moved or sent.
    if (cut && clip.sourcePath == g_strCurrentAccessPath)
        return;
    const std::vector<std::wstring> ids = ClipboardIds(clip);
    // A folder never goes into itself or a folder inside it.
    for (const std::wstring& id : ids) {
        // The bar added to the node's path in the second comparison keeps neighbours apart:
        // pasting "f-1" is refused inside "ann|p|f-mybox|f-1|f-3", but not inside
        // "ann|p|f-mybox|f-12".
        const std::wstring node = clip.sourcePath + L"|" + id;
        if (g_strCurrentAccessPath == node || g_strCurrentAccessPath.rfind(node + L"|", 0) == 0) {
            UlverinMessageBox(UlverinText(302), m_hHostWnd, UlverinText(365), 0);
            return;
        }
    }
    std::vector<PastedNode> nodes;
    for (const std::wstring& id : ids) {
        PastedNode node{id, WideToUtf8(clip.sourcePath + L"|" + id)};
        CSqliteCloudStorage::SelectRowByAccessPath(node.row, node.oldAccess);
        // A node the cache does not know has no name to ask about or to show, so it is left out of
        // the paste.
        if (node.row.m_strAccessPath.empty())
            continue;
        std::wstring target;
        const int settled = ResolveNameCollision(W(node.row.m_info.name), target);
        // Left out by the user, or without a usable path; the remaining nodes are still asked
        // about.
        if (settled == -1 || settled == 1)
            continue;
        const bool over = settled == 0;
        std::wstring& list =
            cut ? (over ? clip.moveOverIds : clip.moveIds) : (over ? clip.copyOverIds : clip.copyIds);
        list += id + L",";
        node.name = LastSegment(target, L'\\');
        node.mode = cut ? (over ? 3 : 1) : (over ? 4 : 2);
        nodes.push_back(std::move(node));
    }
    for (std::wstring* list : {&clip.copyIds, &clip.copyOverIds, &clip.moveIds, &clip.moveOverIds})
        if (!list->empty())
            list->pop_back();
    // Online the service moves or copies first: what it refuses, or does not
    // answer, stays where it was, rows and local copies.
    bool refused[5] = {};
    // Asked once, so that sending the lists and recording the operations go by the same answer
    // even if the network changes during the paste.
    const bool online = Online();
    if (online) {
        CUlverinRequestInterface request(clip.account);
        const std::pair<std::wstring*, int> requests[] = {
            {&clip.copyIds, 2}, {&clip.copyOverIds, 4}, {&clip.moveIds, 1}, {&clip.moveOverIds, 3}};
        for (const auto& [list, mode] : requests) {
            if (list->empty())
                continue;
            // The state carries the mode while the request runs. After a move it becomes 0, as the
            // cut nodes are no longer where the clipboard says, or 1 again if the service refused,
            // so the user can try another folder.
            clip.state = mode;
            refused[mode] = !request.CopyOrMoveNodes(*list, targetId, mode);
            if (mode == 1 || mode == 3)
                clip.state = refused[mode] ? 1 : 0;
        }
    }
    // Indexed by the mode, so entry 0 only fills the place: 1 is a move, 2 a copy, and 3 and 4 are
    // the same two overwriting.
    static const int types[] = {0, kOfflineMove, kOfflineCopy, kOfflineMoveOverwrite, kOfflineCopyOverwrite};
    for (PastedNode& node : nodes) {
        if (refused[node.mode])
            continue;
        PlaceNode(node, viewKind);
        if (online)
            continue;
        OfflineOperationRecord record;
        record.m_nType = types[node.mode];
        record.m_strId = WideToUtf8(node.id);
        record.m_strSourceParent = WideToUtf8(clip.sourcePath);
        record.m_strTargetParent = WideToUtf8(g_strCurrentAccessPath);
        record.m_strAccount = WideToUtf8(clip.account);
        CSqliteCloudStorage::SaveOfflineOperation(record);
    }
    // One message covers however many lists were refused.
    if (std::find(std::begin(refused), std::end(refused), true) != std::end(refused))
        UlverinMessageBox(UlverinText(302), m_hHostWnd, UlverinText(331), 0);
}

// ---- downloads handed to the host

namespace {

std::vector<std::wstring> SplitFields(const std::wstring& text, wchar_t sep)
{
    // Empty fields are kept: "a||b" gives three fields and an empty text gives one. Code that
    // reads a download line counts on this, as it takes its fields by position.
    std::vector<std::wstring> out;
    size_t from = 0;
    while (true) {
        const size_t at = text.find(sep, from);
        out.push_back(text.substr(from, at == std::wstring::npos ? std::wstring::npos : at - from));
        if (at == std::wstring::npos)
            return out;
        from = at + 1;
    }
}

} // namespace

UINT CUlverinWnd::RunModalWindow(WindowImplBase& wnd, const wchar_t* title)
{
    HWND owner = m_pManager ? m_pManager->GetPaintWindow() : m_hHostWnd;
    // Also 0 when the window could not be created, so a caller has to test for the result it
    // wants; UploadWithFileDialog goes on with 1 only.
    if (!wnd.Create(owner, title, WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_WINDOWEDGE, CW_USEDEFAULT,
                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT))
        return 0;
    return RunCommandWindow(wnd);
}

void CUlverinWnd::ShowProperties()
{
    if (!m_pList || (m_viewKind != 16 && m_viewKind != 14))
        return;
    const int row = m_pList->GetCurSel();
    if (row < 0)
        return;
    const std::wstring size = m_pList->RowCell(row, L"Size", true);
    const std::wstring name = m_pList->RowName(row);
    CWndCloudFileAttribute wnd(m_pList->RowUserData(row), m_hHostWnd, LocalizedRowName(name, Language()), name,
                               size);
    RunModalWindow(wnd, UlverinText(118).c_str());
}

namespace {

// Size up to which OpenCloudItemFromLine tries to open a file right after the host has taken its
// download. A larger one waits for the host's next DownLoadNumUpdate.
constexpr int64_t kOpenAtOnceBytes = 10000000;

} // namespace

void CUlverinWnd::RecordLocalCopy(const std::wstring& access, const std::wstring& local)
{
    CloudFileCache row;
    CSqliteCloudStorage::SelectRowByAccessPath(row, WideToUtf8(access));
    if (row.m_strAccessPath.empty())
        return;
    row.m_strLocalPath = WideToUtf8(local);
    row.m_nLocalCopy = 1;
    // The write time and the service's date of this moment are kept as a reference. OpenCloudFile
    // takes a write time that differs from it as a sign of the user's edits.
    row.m_nCopyWriteTime = LocalWriteTime(local);
    row.m_nCopyOperatorDate = row.m_info.operatorDate;
    CSqliteCloudStorage::InsertRow(row);
}

void CUlverinWnd::OpenLocalCopy(const std::wstring& local, const std::wstring& access)
{
    // A write time of 0 means that there is no file, so there is nothing to open or to record.
    if (LocalWriteTime(local) == 0)
        return;
    const size_t dot = local.rfind(L'.');
    if (dot != std::wstring::npos && local.substr(dot + 1) == L"eml") {
        if (m_openEmlFile)
            m_openEmlFile(local);
    } else if (m_viewKind == 17) {
        // Shared files are read in the read-only reader, never by another program.
        OpenDocumentFile(WideToUtf8(local), 17);
    } else if (m_viewKind == 14 || m_viewKind == 16) {
        // ShellExecuteW hands its outcome back in the form of a handle, with small numbers for
        // errors, hence the cast before the comparison.
        const intptr_t r = reinterpret_cast<intptr_t>(
            ShellExecuteW(m_hHostWnd, L"open", local.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        // A program is never started from a fetched copy; the copy stays.
        if (r == SE_ERR_ACCESSDENIED)
            UlverinMessageBox(UlverinText(302), m_hHostWnd, UlverinText(358), 0);
        else if (r == SE_ERR_NOASSOC)
            UlverinMessageBox(UlverinText(302), m_hHostWnd, UlverinText(322), 0);
    }
    RecordLocalCopy(access, local);
}

void CUlverinWnd::OpenCloudFile(int row)
{
    const std::wstring access = m_pList->RowUserData(row);
    const std::wstring local = LocalCopyPlaceOf(m_pList->RowName(row));
    // A name that would leave the local-copy folder is not fetched.
    if (local.empty())
        return;
    CloudFileCache file;
    CSqliteCloudStorage::SelectRowByAccessPath(file, WideToUtf8(access));
    // A copy written since its fetch holds the user's edits: it is opened as
    // it is, never deleted and fetched again.
    const int64_t written = LocalWriteTime(local);
    // The three tests together mean edited: the file exists, the cached row says it is this node's
    // copy, and its write time is no longer the recorded one. A file that fails the second test is
    // left to FreeLocalCopyPlace.
    if (written != 0 && file.m_nLocalCopy == 1 && written != file.m_nCopyWriteTime) {
        OpenLocalCopy(local, access);
        return;
    }
    if (m_viewKind == 14) {
        CloudFileCache folder;
        CSqliteCloudStorage::SelectRowByAccessPath(folder, WideToUtf8(g_strCurrentAccessPath));
        if (!(folder.m_info.nodeRights & 0x2)) {
            UlverinMessageBox(UlverinText(302), m_hHostWnd, UlverinText(321), 0);
            return;
        }
    }
    const std::wstring line = DownloadLineOf(row, local);
    if (line.empty())
        return;
    // The place is freed only for a fetch that goes ahead: a refused one
    // leaves whatever is there where it is.
    if (!Online()) {
        if (UlverinMessageBox(UlverinText(302), m_hHostWnd, UlverinText(352), 1) == 1 &&
            FreeLocalCopyPlace(local, access))
            QueueOfflineFetch(line, kOfflineDownloadOpen);
        return;
    }
    // The online way: the place is cleared first, and if that fails nothing is requested, so a
    // file that cannot be moved aside is not written over.
    if (FreeLocalCopyPlace(local, access))
        OpenCloudItemFromLine(line, access);
}

bool CUlverinWnd::OpenCloudItemFromLine(const std::wstring& line, const std::wstring& access)
{
    const std::vector<std::wstring> f = SplitFields(line, L'|');
    // The tests run in this order on purpose: the host is asked only when the place is free. False
    // tells the replay that the fetch was not taken.
    if (!FreePlaceOfFetchLine(line) || !m_downloadFilesTo || !m_downloadFilesTo(line))
        return false;
    if (f.size() < 11)
        return true;
    // Fields 9, 4 and 5 are the local path, the name and the size, as DownloadLineOf writes them.
    // One open can wait at a time, so a second request takes the place of the first.
    m_pendingOpen = {f[9], f[4], access};
    // The opener runs once the copy has arrived (FinishPendingOpen).
    int64_t size = 0;
    // A size that is not a number leaves 0 and so falls under the limit; FinishPendingOpen then
    // looks whether the file is there before it opens anything.
    try {
        size = std::stoll(f[5]);
    } catch (...) {
    }
    if (size <= kOpenAtOnceBytes || LocalWriteTime(f[9]) != 0)
        FinishPendingOpen();
    return true;
}

bool CUlverinWnd::FreePlaceOfFetchLine(const std::wstring& line)
{
    const std::vector<std::wstring> f = SplitFields(line, L'|');
    // A line with fewer than ten fields names no local place, so there is nothing to free and the
    // answer is true.
    return f.size() < 10 || FreeLocalCopyPlaceOfFetch(f[9]);
}

void CUlverinWnd::FinishPendingOpen()
{
    ShowDownloadCounter();
    SettleFilesMovedAside();
    if (m_pendingOpen.local.empty() || LocalWriteTime(m_pendingOpen.local) == 0)
        return;
    // Copied and cleared before the file is opened. OpenLocalCopy can show a message box that
    // serves messages, and another DownLoadNumUpdate would otherwise open the same file twice.
    const PendingOpen done = m_pendingOpen;
    m_pendingOpen = {};
    OpenLocalCopy(done.local, done.access);
}

std::wstring CUlverinWnd::DownloadLineOf(int row, const std::wstring& local)
{
    // Builds the line the host downloads by, eleven fields joined by bars: three segments of the
    // access path, the node's id, name, size, scheme, server, port, local place, and the access
    // path's fourth segment. For "ann|p|f-mybox|f-7|d-9" field 3 is "d-9" and field 10 is "f-7". A
    // row with fewer than four segments gives an empty line.
    const std::vector<std::wstring> fields = SplitFields(m_pList->RowUserData(row), L'|');
    CCloudAccountInfo* info = fields.size() >= 4 ? FindAccount(fields[0]) : nullptr;
    UrlParts server;
    // A row without its account or a readable address cannot be fetched.
    if (!info || !CrackUrl(info->m_strServerUrl, server))
        return std::wstring();
    const std::wstring size = m_pList->RowCell(row, L"Size", true);
    return fields[0] + L"|" + fields[1] + L"|" + fields[2] + L"|" + fields.back() + L"|" +
           m_pList->RowCell(row, L"Name") + L"|" + size + L"|" + server.scheme + L"|" + server.host + L"|" +
           std::to_wstring(server.port) + L"|" + local + L"|" + fields[3];
}

void CUlverinWnd::QueueOfflineFetch(const std::wstring& line, int type)
{
    const std::vector<std::wstring> f = SplitFields(line, L'|');
    if (f.size() < 11)
        return;
    OfflineOperationRecord record;
    record.m_nType = type;
    record.m_strId = WideToUtf8(f[0] + L"|" + f[1] + L"|" + f[2] + L"|" + f[3]);
    record.m_strAccount = WideToUtf8(f[0]);
    record.m_strLocalPath = WideToUtf8(f[9]);
    // The record has no field for the size, so the one for the new name carries it, and the remark
    // carries the last field of the line.
    record.m_strNewName = WideToUtf8(f[5]);
    record.m_strRemark = WideToUtf8(f[10]);
    CSqliteCloudStorage::SaveOfflineOperation(record);
}

void CUlverinWnd::DownloadSelected()
{
    if (!m_pList)
        return;
    // A copy, because the question below serves messages that can change the list's own selection.
    const std::set<int> selected = m_pList->GetSelectedIndices();
    if (selected.empty())
        return;
    bool offline = false;
    if (!Online()) {
        if (UlverinMessageBox(UlverinText(302), m_hHostWnd, UlverinText(317), 1) != 1)
            return;
        offline = true;
    }
    std::vector<std::wstring> lines;
    for (int index : selected) {
        const std::wstring local = PrepareLocalCopyPlace(m_pList->RowName(index), m_pList->RowUserData(index));
        // A name that would leave the local-copy folder is not fetched.
        const std::wstring line = local.empty() ? std::wstring() : DownloadLineOf(index, local);
        // Such a row is passed over and the others are still fetched.
        if (line.empty())
            continue;
        if (offline)
            QueueOfflineFetch(line, kOfflineDownload);
        lines.push_back(line);
    }
    if (!offline && m_downloadFilesAs)
        m_downloadFilesAs(lines);
}

// ---- rows dragged inside the panel

namespace {

std::wstring AccountOf(const std::wstring& access)
{
    return access.substr(0, access.find(L'|'));
}

void DragFailed()
{
    OutputDebugStringW(L"drag list to tree from mybox to mybox root failed!\n");
}

} // namespace

// Handles a row dropped inside the panel. m_iDropKind 0 means another list row and moves the node
// into that folder; 1 means a tree node, where a drop on the recycle bin deletes and a drop on the
// root of kind 16 asks the service for mode 2, a copy. Other targets are answered with a message
// or ignored.
void CUlverinWnd::OnCustomDrag()
{
    const int dragged = m_pList ? m_pList->DraggedRow() : -1;
    CControlUI* target = m_pList ? m_pList->m_pDropTarget : nullptr;
    if (dragged < 0 || !target || Closing())
        return;
    const std::wstring draggedAccess = m_pList->RowUserData(dragged);
    const bool draggedFolder = IsFolderAccess(draggedAccess);
    const std::wstring box = UlverinText(302);
    if (m_pList->m_iDropKind == 0) {
        const int onto = m_pList->DropRow();
        if (onto < 0 || onto == dragged)
            return;
        const std::wstring targetAccess = m_pList->RowUserData(onto);
        if (m_viewKind == 18) {
            UlverinMessageBox(box, m_hHostWnd, UlverinText(325), 0);
            return;
        }
        if (m_viewKind != 16 && m_viewKind != 17 && m_viewKind != 14)
            return;
        if (!IsFolderAccess(targetAccess)) {
            UlverinMessageBox(box, m_hHostWnd, UlverinText(325), 0);
            return;
        }
        if (m_viewKind == 14) {
            CloudFileCache folder;
            CSqliteCloudStorage::SelectRowByAccessPath(folder, WideToUtf8(g_strCurrentAccessPath));
            const auto& rh = folder.m_info.rh;
            const char* needed = draggedFolder ? "createFolder" : "upload";
            if (std::find(rh.begin(), rh.end(), needed) == rh.end()) {
                UlverinMessageBox(box, m_hHostWnd, UlverinText(324), 0);
                return;
            }
        }
        CUlverinRequestInterface request(AccountOf(draggedAccess));
        if (request.CopyOrMoveNodes(LastSegment(draggedAccess, L'|'), LastSegment(targetAccess, L'|'), 1)) {
            // The row is taken out at once after a successful move. The refresh that follows runs
            // in either case, so a refused move shows the folder as the service has it.
            m_pList->ClearSelection();
            m_pList->RemoveAt(dragged);
        }
        Refresh();
        return;
    }
    auto* element = m_pList->m_iDropKind == 1 ? dynamic_cast<CTreeDirElementUI*>(target) : nullptr;
    DirTreeNode* node = element ? element->Node() : nullptr;
    if (!node)
        return;
    const int kind = node->kind;
    const std::wstring nodeAccess = element->GetUserData().GetData();
    // The id in a request means something only within its own account, so drops across accounts
    // are ignored below.
    const bool sameAccount = AccountOf(nodeAccess) == AccountOf(draggedAccess);
    const bool current = SameNoCase(element->GetName().GetData(), g_strCurrentDisplayPath);
    if ((kind >= 10 && kind <= 15) || kind == 17 || kind == 18) {
        UlverinMessageBox(box, m_hHostWnd, UlverinText(325), 0);
    } else if (kind == 19) {
        if (!sameAccount || current)
            return;
        CUlverinRequestInterface request(AccountOf(draggedAccess));
        const std::wstring id = LastSegment(draggedAccess, L'|');
        bool done;
        // Rows of kind 18 are deleted for good, which is why the user is asked; rows of kind 16
        // are deleted by the plain request without a question.
        if (m_viewKind == 18) {
            if (UlverinMessageBox(box, m_hHostWnd, UlverinText(354), 1) != 1)
                return;
            done = request.DeleteNodesForever(id);
        } else if (m_viewKind == 16) {
            done = request.DeleteNodes(id);
        } else {
            UlverinMessageBox(box, m_hHostWnd, UlverinText(325), 0);
            return;
        }
        if (!done) {
            DragFailed();
            return;
        }
        const UlverinLocation here{m_viewKind, g_strCurrentDisplayPath, g_strCurrentAccessPath};
        ShowLocation(here.kind, here.display, here.access);
    } else if (kind == 16) {
        if (m_viewKind != 16) {
            UlverinMessageBox(box, m_hHostWnd, UlverinText(325), 0);
            return;
        }
        if (!sameAccount || current)
            return;
        CUlverinRequestInterface request(AccountOf(draggedAccess));
        if (!request.CopyOrMoveNodes(LastSegment(draggedAccess, L'|'), LastSegment(nodeAccess, L'|'), 2))
            DragFailed();
    }
}

// ---- uploads of local files and mail links

namespace {

// A link's security code from the kernel's random generator: digits and
// lower-case letters, as long as the deployment asks (8 unless set).
std::wstring RandomLinkCode()
{
    int length = DeploymentSettings::GetInt("ShareLinkCodeLength", 8);
    // A length outside 1 to 64 falls back to 8, so a mistaken setting yields neither an empty code
    // nor an overlong one.
    if (length < 1 || length > 64)
        length = 8;
    static const wchar_t kSymbols[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
    std::wstring code;
    while (static_cast<int>(code.size()) < length) {
        unsigned char bytes[64];
        const ssize_t got = getrandom(bytes, sizeof bytes, 0);
        // A signal can interrupt the call before a byte has arrived; that is a reason to ask again
        // and not a failure. Other errors give an empty code, and WriteMailWithSelected leaves the
        // file out.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::wstring();
        // 252 is 7 × 36: bytes above it would favour the first symbols.
        for (ssize_t i = 0; i < got && static_cast<int>(code.size()) < length; ++i)
            if (bytes[i] < 252)
                code += kSymbols[bytes[i] % 36];
    }
    return code;
}

// Placeholder rows and queued uploads for files put into a cloud folder
// while offline; the folder is then reloaded once.
void QueueOfflineUpload(const std::vector<std::string>& paths, HWND host, int viewKind)
{
    // Declared outside the loop because their addresses go to the host at the end. They then name
    // the last placeholder, which is enough: UM_RELOAD_FOLDER needs one entry to recognise the
    // folder.
    std::wstring display, access;
    for (const std::string& path : paths) {
        const std::wstring name = LastSegment(W(path), L'/');
        CloudFileCache row;
        row.m_info.id = WideToUtf8(L"d" + name);
        row.m_info.name = WideToUtf8(name);
        row.m_info.parentid = WideToUtf8(LastSegment(g_strCurrentAccessPath, L'|'));
        display = g_strCurrentDisplayPath + L"\\" + name;
        access = g_strCurrentAccessPath + L"|d" + name;
        row.m_strDisplayPath = WideToUtf8(display);
        row.m_strAccessPath = WideToUtf8(access);
        row.m_strParentAccessPath = WideToUtf8(g_strCurrentAccessPath);
        row.m_info.nodeRights = viewKind == 16 ? 511 : 3;
        CSqliteCloudStorage::InsertRow(row);
        OfflineOperationRecord record;
        record.m_nType = kOfflineUpload;
        record.m_strAccount = WideToUtf8(g_strCurrentAccessPath.substr(0, g_strCurrentAccessPath.find(L'|')));
        // The file has no node id before it is uploaded, so its local path serves as the record's
        // id.
        record.m_strId = path;
        record.m_strTargetParent = WideToUtf8(g_strCurrentAccessPath);
        record.m_strLocalPath = path;
        CSqliteCloudStorage::SaveOfflineOperation(record);
    }
    if (host)
        SendMessage(host, UM_RELOAD_FOLDER, reinterpret_cast<WPARAM>(&display), reinterpret_cast<LPARAM>(&access));
}

} // namespace

std::vector<std::wstring> CUlverinWnd::PrepareUploadList(const std::vector<std::wstring>& files)
{
    std::vector<std::wstring> accepted;
    for (const std::wstring& file : files) {
        const std::wstring name = LastSegment(file, L'/');
        std::wstring target;
        const int choice = ResolveNameCollision(name, target);
        // A name that gives no usable path ends the list here; files accepted before it are still
        // returned.
        if (choice < 0)
            break;
        if (choice == 1)
            continue;
        // Free names and overwriting, 8 and 0, send the user's own file. Only for 2 is a copy
        // needed, because the upload takes the name from the file.
        if (choice != 2) {
            accepted.push_back(file);
            continue;
        }
        // The copy under its new name goes into the watched local-copy folder.
        const std::wstring copyName = LastSegment(target, L'\\');
        if (g_strAccountTempDir.empty() || !IsSafePathComponent(copyName))
            continue;
        std::error_code ec;
        std::filesystem::create_directories(WideToUtf8(g_strAccountTempDir), ec);
        const std::wstring copy = g_strAccountTempDir + L"/" + copyName;
        if (!std::filesystem::copy_file(WideToUtf8(file), WideToUtf8(copy),
                                        std::filesystem::copy_options::overwrite_existing, ec))
            continue;
        accepted.push_back(copy);
    }
    return accepted;
}

void CUlverinWnd::UploadToCurrentFolder(const std::vector<std::wstring>& files)
{
    std::vector<std::wstring> list = PrepareUploadList(files);
    if (list.empty())
        return;
    if (Online()) {
        // The target folder travels in the first entry, behind a line break: "/home/ann/a.txt",
        // the break, then "ann|p|f-mybox". The list was found not to be empty above, so front()
        // has an entry.
        list.front() += L"\n" + g_strCurrentAccessPath;
        if (m_uploadFiles)
            m_uploadFiles(list);
        return;
    }
    if (m_viewKind != 16 && m_viewKind != 14)
        return;
    std::vector<std::string> narrow;
    for (const std::wstring& file : list)
        narrow.push_back(WideToUtf8(file));
    QueueOfflineUpload(narrow, m_hHostWnd, m_viewKind);
}

LRESULT CUlverinWnd::OnDropFiles(HDROP drop, BOOL& handled)
{
    handled = TRUE;
    std::vector<std::wstring> files;
    // The index 0xFFFFFFFF asks for the number of files and not for a name.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        // The length leaves out the terminator, so the query below is given one more. A path whose
        // returned length differs is passed over.
        std::wstring path(length, L'\0');
        if (length && DragQueryFileW(drop, i, path.data(), length + 1) == length)
            files.push_back(path);
    }
    // Released before the closing test, so the drop handle is freed whichever way the method ends.
    DragFinish(drop);
    if (Closing())
        return 0;
    if (m_viewKind == 16 || m_viewKind == 14)
        UploadToCurrentFolder(files);
    else
        UlverinMessageBox(UlverinText(302), m_hHostWnd, UlverinText(323), 0);
    return 0;
}

void CUlverinWnd::UploadWithFileDialog()
{
    CWndBrowseFile picker(UlverinText(155));
    if (RunModalWindow(picker, UlverinText(364).c_str()) != 1)
        return;
    std::vector<std::wstring> files;
    // The dialog returns its paths in one text joined by bars; empty pieces are dropped.
    for (const std::wstring& path : SplitFields(picker.GetResult(), L'|'))
        if (!path.empty())
            files.push_back(path);
    UploadToCurrentFolder(files);
}

void CUlverinWnd::WriteMailWithSelected()
{
    if (!m_pList)
        return;
    const std::set<int> selected = m_pList->GetSelectedIndices();
    if (selected.empty())
        return;
    // A set keeps equal names once, so fewer names than rows means that two of the files would
    // have the same name in the mail, and the command is refused.
    std::set<std::wstring> names;
    for (int index : selected)
        names.insert(m_pList->RowCell(index, L"Name"));
    if (names.size() < selected.size()) {
        UlverinMessageBox(UlverinText(302), m_hHostWnd, UlverinText(319), 0);
        return;
    }
    std::vector<std::wstring> descriptors;
    if (m_viewKind == 16 || m_viewKind == 14) {
        const std::wstring access = m_pList->RowUserData(*selected.begin());
        CUlverinRequestInterface request(access.substr(0, access.find(L'|')));
        CUlverinCharConvert convert;
        for (int index : selected) {
            const std::wstring code = RandomLinkCode();
            if (code.empty())
                continue;
            CreateNodeResult result;
            request.ShareLink(result, code, request, LastSegment(m_pList->RowUserData(index), L'|'), L"",
                              L"download", 0);
            const std::wstring link = result.status == "1" ? convert.MbsToWide(result.path) : std::wstring();
            // A file without its link, or whose link lists nothing, is left out.
            if (link.empty())
                continue;
            // The link's id is what follows its last equals sign. The link is then listed by that
            // id, and the first entry supplies the rid the descriptor needs.
            const std::wstring linkId = LastSegment(link, L'=');
            std::vector<CCloudFileInfo> entries;
            if (linkId.empty() || !request.GetChildren(linkId, L"", L"all", entries) || entries.empty() ||
                entries.front().rid.empty())
                continue;
            const std::wstring name = m_pList->RowName(index);
            const size_t cut = name.rfind(L'\\');
            const std::wstring folder = cut == std::wstring::npos ? std::wstring() : ToTempDirPath(name.substr(0, cut));
            if (folder.empty())
                continue;
            const std::wstring size = m_pList->RowCell(index, L"Size", true);
            // One descriptor a file: the link with id, ulid and size added, then the size and the
            // name behind bars, and behind a line break the local folder.
            descriptors.push_back(link + L"&id=" + W(entries.front().rid) + L"&ulid=" + linkId + L"&size=" + size +
                                  L"|" + size + L"|" + m_pList->RowCell(index, L"Name") + L"\n" + folder);
        }
    }
    if (m_writeMailWithFiles)
        m_writeMailWithFiles(descriptors);
}

// ---- saving mails into the cloud disk

std::wstring CUlverinWnd::EnsureCloudFolder(CUlverinRequestInterface& request, CCloudAccountInfo& account,
                                            const std::wstring& parentId, const std::wstring& parentAccess,
                                            const std::wstring& parentDisplay, const std::wstring& name,
                                            bool retry)
{
    // Answers the id of the named folder below the parent and creates it if the service has none;
    // an empty string means that neither worked. The new folder is also put into the cache under
    // its parent's paths, as FinishNewFolder does.
    std::wstring id;
    bool exists = request.CheckFolderExists(id, parentId, request, account, name, account.m_strUserName);
    // A check that had to sign in again is asked once more.
    if (CUlverinRequestInterface::TakeReloginMark() && !exists && retry) {
        exists = request.CheckFolderExists(id, parentId, request, account, name, account.m_strUserName);
        // Taken again and thrown away, because the second check can leave a new mark, and the
        // check for the next level would mistake it for its own.
        CUlverinRequestInterface::TakeReloginMark();
    }
    if (exists)
        return id;
    CUlverinRequestInterface creator(account.m_strUserName);
    CloudFileCache row;
    if (!creator.CreateFolder(parentId, name, row) || row.m_info.id.empty())
        return std::wstring();
    row.m_strAccessPath = WideToUtf8(parentAccess + L"|") + row.m_info.id;
    row.m_strParentAccessPath = WideToUtf8(parentAccess);
    row.m_strDisplayPath = WideToUtf8(parentDisplay + L"\\") + row.m_info.name;
    row.m_info.nodeRights = 381;
    CSqliteCloudStorage::InsertRow(row);
    return W(row.m_info.id);
}

namespace {

// The cloud folder of a mail folder: a standard one named in the interface
// language, whichever language its own name is in.
std::wstring MailFolderName(const std::wstring& name, int language)
{
    if (language != 0 && language != 1)
        return std::wstring();
    static const struct
    {
        const wchar_t* english;
        const wchar_t* chinese;
        int text;
    } names[] = {{L"Inbox", L"收件箱", 230},
                 {L"Outbox", L"发件箱", 231},
                 {L"Draft box", L"草稿箱", 232},
                 {L"Sent", L"已发送", 233},
                 {L"Deleted", L"已删除", 234},
                 {L"Spam", L"垃圾邮件", 235},
                 {L"My mail archive", L"我的邮件归档", 236}};
    // Names of the other language are the ones translated: in English 收件箱 becomes text 230, while
    // "Inbox" is not found and is returned unchanged, as are folders the user named.
    for (const auto& n : names)
        if (name == (language == 0 ? n.english : n.chinese))
            return UlverinText(n.text);
    return name;
}

// name with "(n)" before its first dot, or at its end without one.
std::wstring NumberedName(const std::wstring& name, int n)
{
    // With 2, "report.tar.gz" becomes "report(2).tar.gz" and "notes" becomes "notes(2)".
    const size_t dot = name.find(L'.');
    const std::wstring mark = L"(" + std::to_wstring(n) + L")";
    return dot == std::wstring::npos ? name + mark : name.substr(0, dot) + mark + name.substr(dot);
}

} // namespace

// Uploads mails into three nested cloud folders below the account's own disk: a fixed one from
// text 194, then the two named in folderText. It needs the network and has no offline way. True
// means that the host took the upload, not that it has finished.
bool CUlverinWnd::SaveUlverinEmail(const std::vector<std::wstring>& files, const std::wstring& account,
                                   const std::wstring& folderText)
{
    if (!Online())
        return false;
    CUlverinRequestInterface request(account);
    CCloudAccountInfo* info = FindAccount(account);
    if (!info || files.empty())
        return false;
    // folderText holds two names joined by a bar. Without a bar the same text is used for both
    // levels, the second time after its translation.
    const size_t bar = folderText.find(L'|');
    const std::wstring second = folderText.substr(0, bar);
    const std::wstring third =
        MailFolderName(bar == std::wstring::npos ? folderText : folderText.substr(bar + 1), Language());
    std::wstring access = account + L"|p|f-mybox";
    std::wstring display =
        UlverinText(101) + L"\\" + account + L"\\" + UlverinText(102) + L"\\" + UlverinText(103);
    std::wstring parentId = L"f-mybox";
    // A folder that can be neither found nor made ends the save: the mails
    // would go into a folder without an identifier.
    const std::pair<std::wstring, bool> levels[] = {
        {UlverinText(194), true}, {second, false}, {third, false}};
    // Each folder found or made becomes the parent of the next. With the ids f-1, f-2 and f-3 the
    // access path grows from "ann|p|f-mybox" to "ann|p|f-mybox|f-1|f-2|f-3", and the display path
    // gains the three names.
    for (const auto& [name, retry] : levels) {
        const std::wstring id = EnsureCloudFolder(request, *info, parentId, access, display, name, retry);
        if (id.empty())
            return false;
        parentId = id;
        access += L"|" + id;
        display += L"\\" + name;
    }
    WatchAccountFolder(account);
    std::error_code ec;
    for (const AccountConfig& config : g_vecAccountConfig)
        if (config.userName == account && !std::filesystem::is_directory(WideToUtf8(config.tempDir), ec))
            std::filesystem::create_directories(WideToUtf8(config.tempDir), ec);
    // The files are checked together before the first one is prepared, so one missing mail ends
    // the save with nothing handed to the host.
    for (const std::wstring& file : files)
        if (!std::filesystem::is_regular_file(WideToUtf8(file), ec))
            return false;
    m_saveTargetAccess = access;
    m_saveTargetDisplay = display;
    std::vector<std::wstring> uploads;
    for (const std::wstring& file : files) {
        const std::wstring original = LastSegment(file, L'/');
        std::wstring name = original;
        std::wstring local = file;
        // Numbers are put on the original name each time, so the tries run "a.eml", "a(1).eml",
        // "a(2).eml" and not "a(1)(2).eml". The mail is then copied under the free name, as the
        // upload takes its name from the file.
        for (int n = 1; CSqliteCloudStorage::SelectRowByDisplayPath(WideToUtf8(display + L"\\" + name));
             ++n) {
            name = NumberedName(original, n);
            local = info->m_strTempDir + L"/" + name;
        }
        if (local != file &&
            !std::filesystem::copy_file(WideToUtf8(file), WideToUtf8(local),
                                        std::filesystem::copy_options::overwrite_existing, ec))
            return false;
        uploads.push_back(local);
    }
    // uploads holds one entry for each file and an empty list was refused at the start, so there
    // is a first entry to carry the target folder, in the form UploadToCurrentFolder uses.
    uploads.front() += L"\n" + access;
    return m_uploadFiles && m_uploadFiles(uploads);
}

// ---- share and link windows

UINT CUlverinWnd::RunCommandWindow(CWindowWnd& window)
{
    window.CenterWindow();
    // Counted and not flagged, as a command window can lead to another one. The close that
    // HandleMessage held back is posted only when the outermost has returned.
    ++m_commandWindows;
    const UINT result = window.ShowModal();
    if (--m_commandWindows == 0 && m_closeAfterCommand) {
        // Cleared before the close is posted, so it is asked for once. It is posted and not sent,
        // which lets the command that opened the window return first.
        m_closeAfterCommand = false;
        if (m_hHostWnd && ::IsWindow(m_hHostWnd))
            ::PostMessage(m_hHostWnd, WM_CLOSE, 0, 0);
    }
    return result;
}

void CUlverinWnd::ShareSelected()
{
    if (!Online()) {
        UlverinMessageBox(UlverinText(302), m_hHostWnd, UlverinText(303), 0);
        return;
    }
    if (!m_pList)
        return;
    // The three lists run in parallel, one entry a row, so the window can pair ids, names and
    // sizes by position. Each entry is followed by a comma, which also means that if ids is not
    // empty, neither are the other two when their last comma is removed.
    std::wstring account, ids, names, sizes;
    for (int index : m_pList->GetSelectedIndices()) {
        const std::wstring access = m_pList->RowUserData(index);
        if (account.empty())
            account = access.substr(0, access.find(L'|'));
        ids += LastSegment(access, L'|') + L",";
        names += m_pList->RowCell(index, L"Name") + L",";
        sizes += m_pList->RowCell(index, L"Size", true) + L",";
    }
    if (ids.empty())
        return;
    for (std::wstring* list : {&ids, &names, &sizes})
        list->pop_back();
    CWndCloudFileShare window(m_hHostWnd, account, ids, names, sizes);
    if (window.Create(m_pManager ? m_pManager->GetPaintWindow() : nullptr, UlverinText(119).c_str(),
                      WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_WINDOWEDGE))
        RunCommandWindow(window);
}

void CUlverinWnd::ViewShareLink()
{
    // Works on the list's current row, and without one no window is made.
    if (!m_pList || m_pList->GetCurSel() < 0)
        return;
    auto window = std::make_unique<CWndCloudLinkView>(m_pList->RowUserData(m_pList->GetCurSel()));
    if (window->Create(nullptr, UlverinText(127).c_str(), WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_WINDOWEDGE))
        RunCommandWindow(*window);
}
