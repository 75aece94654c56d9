/*
 * Runs the transfer window: tabs for an upload, a download and a completed list, with a context
 * menu for each. Work enters through the Queue methods, which store entries under a mutex and post
 * a message; HandleMessage then has ProcessStatusQueue drain them on the window's thread, adding
 * rows, following a packet's status or running a call. A task that succeeds leaves its active list
 * for the completed one. InitControls must find the skin's controls and make the lists before rows
 * can show. RefreshTexts rereads the texts and rewrites menus, headers, rows and tabs. Closing
 * hides the window, so its lists and queue live on.
 */
#include "client/transfer/GrellinWnd.h"

#include "client/transfer/MessageBoxEx.h"
#include "client/transfer/TransferTexts.h"

using namespace DuiLib;

namespace {

// Pairs a command id with the text it shows. The ids differ across the three menus, even where the
// texts are the same, because OnCommand receives the id and not the menu it came from.
struct MenuCommand
{
    UINT id;
    int textId;
};
const MenuCommand kUploadMenu[] = {{4373, 8107}, {4374, 8108}, {4375, 8109}};
const MenuCommand kDownloadMenu[] = {{4376, 8107}, {4377, 8108}, {4378, 8109}};
const MenuCommand kCompletedMenu[] = {{4379, 8110}, {4380, 8111}, {4381, 8112}, {4382, 8113}};

// The entry count N is deduced from the table. The caller owns the handle and must destroy it; it
// is null when the menu can't be created. AppendMenuW copies the string, so the temporary text may
// go at once.
template <size_t N> HMENU MakeMenu(const MenuCommand (&commands)[N])
{
    HMENU menu = CreatePopupMenu();
    if (menu)
        for (const MenuCommand& c : commands)
            AppendMenuW(menu, MF_STRING, c.id, GetTransferText(c.textId).c_str());
    return menu;
}

void SetTextAndTip(CControlUI* control, const std::wstring& text)
{
    if (!control)
        return;
    control->SetText(text.c_str());
    control->SetToolTip(text.c_str());
}

} // namespace

// The texts are loaded before there is a window, so InitControls can fetch captions and messages.
// A language other than 0 or 1 leaves the language in force and loads nothing.
CGrellinWnd::CGrellinWnd(int language, GrellinContext context) : m_context(std::move(context))
{
    LoadTexts(&language);
}

// Turning the queue off under its lock makes a later Push return false; entries still waiting are
// dropped unprocessed. The popup menus belong to no window, so they need destroying by hand.
CGrellinWnd::~CGrellinWnd()
{
    {
        std::lock_guard<std::mutex> hold(m_queueLock);
        m_bQueueEnabled = false;
        m_queue.clear();
    }
    for (TransferMenu& m : m_menus)
        if (m.hMenu)
            DestroyMenu(m.hMenu);
}

int CGrellinWnd::Language() const
{
    return GetTransferLanguage();
}

// A null pointer or an unknown language changes nothing. RefreshTexts passes the current language
// back in, which reloads the same texts.
void CGrellinWnd::LoadTexts(const int* language)
{
    if (!language || (*language != 0 && *language != 1))
        return;
    SetTransferLanguage(*language);
    LoadTransferTexts();
}

void CGrellinWnd::InitWindow()
{
    LONG style = ::GetWindowLong(m_hWnd, GWL_STYLE);
    ::SetWindowLong(m_hWnd, GWL_STYLE, static_cast<LONG>(static_cast<DWORD>(style) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
    // The controls must be found first: ApplyTexts returns at once while a tab option is null.
    InitControls();
    ApplyTexts();
}

// Either early return leaves the three list pointers unset, and the rest of the window tests them
// before use. The options are looked up together so that lists are made only when every tab
// exists.
void CGrellinWnd::InitControls()
{
    m_pListArea = dynamic_cast<CContainerUI*>(m_PaintManager.FindControl(_T("list_area")));
    if (!m_pListArea) {
        CMessageBoxEx::Show(GetTransferText(8102), GetTransferText(8101), m_hWnd);
        return;
    }
    m_pUploadOption = dynamic_cast<COptionUI*>(m_PaintManager.FindControl(_T("option_file_upload")));
    m_pDownloadOption = dynamic_cast<COptionUI*>(m_PaintManager.FindControl(_T("option_file_download")));
    m_pCompleteOption = dynamic_cast<COptionUI*>(m_PaintManager.FindControl(_T("option_file_transfer_complete")));
    if (!m_pUploadOption || !m_pDownloadOption || !m_pCompleteOption) {
        CMessageBoxEx::Show(GetTransferText(8102), GetTransferText(8103), m_hWnd);
        return;
    }
    SetTextAndTip(m_pUploadOption, GetTransferText(8104));
    SetTextAndTip(m_pDownloadOption, GetTransferText(8105));
    SetTextAndTip(m_pCompleteOption, GetTransferText(8106));
    m_pClearAll = m_PaintManager.FindControl(_T("clear_all_complete_button"));
    BuildMenus();

    // The initialiser creates the lists as well as describing them, so all three members are set
    // before the loop starts. Each list takes its own copy of the context, which shares the same
    // centre and table.
    struct
    {
        CGrellinListBase* list;
        int title;
        COptionUI* option;
    } lists[] = {{m_pUploadList = new CListGrellinUI(m_context), 8114, m_pUploadOption},
                 {m_pDownloadList = new CListGrellinUI(m_context), 8115, m_pDownloadOption},
                 {m_pCompleteList = new CListCompleteUI(m_context), 8116, m_pCompleteOption}};
    for (auto& l : lists) {
        l.list->SetTitle(GetTransferText(l.title));
        l.list->SetTabOption(l.option);
        // The list area, as a toolkit container, deletes its children, so the destructor must not
        // delete the lists; the members merely point at them.
        m_pListArea->Add(l.list);
    }
}

// The positions matter: 0 is upload, 1 download and 2 completed, the same numbers OnSelectChanged
// uses to pick a menu and OnContextMenu uses to recognise the completed one. A menu that can't be
// made stays null and doesn't open.
void CGrellinWnd::BuildMenus()
{
    for (TransferMenu& m : m_menus)
        if (m.hMenu) {
            DestroyMenu(m.hMenu);
            m.hMenu = nullptr;
        }
    m_menus[0].hMenu = MakeMenu(kUploadMenu);
    m_menus[1].hMenu = MakeMenu(kDownloadMenu);
    m_menus[2].hMenu = MakeMenu(kCompletedMenu);
}

void CGrellinWnd::ApplyTexts()
{
    if (!m_pUploadOption || !m_pDownloadOption || !m_pCompleteOption)
        return;
    // The options keep their counts: the lists write them.
    if (!m_pUploadList) {
        SetTextAndTip(m_pUploadOption, GetTransferText(8104));
        SetTextAndTip(m_pDownloadOption, GetTransferText(8105));
        SetTextAndTip(m_pCompleteOption, GetTransferText(8106));
    }
    if (m_pClearAll)
        m_pClearAll->SetToolTip(GetTransferText(8206).c_str());
    if (CControlUI* title = m_PaintManager.FindControl(_T("grellin_titlename2")))
        title->SetText(GetTransferText(8201).c_str());
    ShowTitle();
    if (CControlUI* close = m_PaintManager.FindControl(_T("close_button")))
        close->SetToolTip(GetTransferText(8202).c_str());
    const int language = GetTransferLanguage();
    if (language != 0 && language != 1)
        return;
    // Widths and pictures follow the language: for 1 the completed tab is 150 wide and the
    // pictures come from EN_Picture, for 0 it is 107 wide and they come from CH_Picture.
    const bool english = language == 1;
    m_pCompleteOption->SetFixedWidth(english ? 150 : 107);
    if (CControlUI* clear = m_PaintManager.FindControl(_T("clearvername")))
        clear->SetFixedWidth(english ? 184 : 90);
    // The cast also gives null when the skin has no clear button, so no separate test is needed.
    if (auto* button = dynamic_cast<CButtonUI*>(m_pClearAll)) {
        const std::wstring folder = english ? L"Grellin\\EN_Picture\\" : L"Grellin\\CH_Picture\\";
        button->SetNormalImage((folder + L"button_complete_clear_all_normal.png").c_str());
        button->SetHotImage((folder + L"button_complete_clear_all_hot.png").c_str());
        button->SetPushedImage((folder + L"button_complete_clear_all_pushed.png").c_str());
    }
}

// Tab selection and list visibility are set together so they agree from the start. Button and
// header clicks go to whichever list is visible, so exactly one should be.
void CGrellinWnd::OnWindowInit()
{
    if (!HasLists())
        return;
    m_pUploadOption->Selected(true);
    m_pDownloadOption->Selected(false);
    m_pCompleteOption->Selected(false);
    m_pUploadList->SetVisible(true);
    m_pDownloadList->SetVisible(false);
    m_pCompleteList->SetVisible(false);
}

// Type 1 is an upload, 2 a download and 3 a completed task. The packet is remembered even when its
// list doesn't exist; the result is then -1, as for an unknown type. Completed packets collect in
// m_finished, from which RefreshTexts can rebuild the completed list.
int CGrellinWnd::AddRow(int taskType, const PacketPtr& packet)
{
    switch (taskType) {
    case 1:
        m_lastUpload = packet;
        return m_pUploadList ? m_pUploadList->AddTaskRow(packet) : -1;
    case 2:
        m_lastDownload = packet;
        return m_pDownloadList ? m_pDownloadList->AddTaskRow(packet) : -1;
    case 3:
        m_finished.push_back(packet);
        return m_pCompleteList ? m_pCompleteList->AddTaskRow(packet) : -1;
    default:
        return -1;
    }
}

// True means the entry was queued, not that it has been handled. The lock is released before the
// message is posted. Without a window the entry simply waits, and the next drain takes it along
// with the others.
bool CGrellinWnd::Push(Entry entry)
{
    {
        std::lock_guard<std::mutex> hold(m_queueLock);
        if (!m_bQueueEnabled)
            return false;
        m_queue.push_back(std::move(entry));
    }
    if (m_hWnd)
        ::PostMessage(m_hWnd, WM_GRELLIN_QUEUE, 0, 0);
    return true;
}

// A null packet is refused here because ProcessStatusQueue dereferences it unchecked. The task
// type is read when the entry is handled, not now.
bool CGrellinWnd::QueueRowAdd(const PacketPtr& packet)
{
    return packet && Push(Entry{Entry::Add, packet, {}, {}});
}

// Queues a look at the packet's status rather than a plain removal. OnStatus decides when it runs:
// a running packet has its row refreshed, an aborted one loses it, and a successful one moves to
// the completed list.
bool CGrellinWnd::QueueRowRemoval(const PacketPtr& packet)
{
    return packet && Push(Entry{Entry::Status, packet, {}, {}});
}

// An empty vector is accepted and leaves the completed list empty.
bool CGrellinWnd::QueueFinishedReload(std::vector<PacketPtr> finished)
{
    return Push(Entry{Entry::Reload, nullptr, std::move(finished), {}});
}

// An empty function is refused, since calling it later would throw. The call runs on the window's
// thread, in turn with the other entries.
bool CGrellinWnd::QueueCall(std::function<void()> call)
{
    return call && Push(Entry{Entry::Call, nullptr, {}, std::move(call)});
}

// Takes entries in order, one at a time, and handles each with the queue lock released, so a call
// may queue more work without deadlocking. Work added meanwhile is handled in the same run. An
// entry is popped before it is handled, so a nested run can't repeat it.
void CGrellinWnd::ProcessStatusQueue()
{
    for (;;) {
        Entry e;
        {
            std::lock_guard<std::mutex> hold(m_queueLock);
            if (m_queue.empty())
                return;
            e = std::move(m_queue.front());
            m_queue.pop_front();
        }
        switch (e.kind) {
        case Entry::Add: {
            int type;
            {
                // The packet's lock covers just the read, so the list code in AddRow runs without
                // it held.
                std::lock_guard<CMYLock> hold(e.packet->m_lock);
                type = e.packet->m_nTaskType;
            }
            AddRow(type, e.packet);
            break;
        }
        case Entry::Status:
            OnStatus(e.packet);
            break;
        case Entry::Reload:
            // The new packets must be in place before RefreshTexts, which fills the completed list
            // from m_finished.
            m_finished = std::move(e.finished);
            RefreshTexts(true);
            break;
        case Entry::Call:
            e.call();
            break;
        }
    }
}

// Copies the fields under the packet's lock so they belong together, then acts on the copies with
// the lock released. Types other than 1 and 2 have no active list and are ignored.
void CGrellinWnd::OnStatus(const PacketPtr& packet)
{
    int type, status;
    std::string name, time;
    {
        std::lock_guard<CMYLock> hold(packet->m_lock);
        type = packet->m_nTaskType;
        status = packet->m_nPacketStatus;
        name = packet->m_strFullFileName;
        time = packet->m_strTaskCompleteTime;
    }
    CListGrellinUI* list = type == 1 ? m_pUploadList : type == 2 ? m_pDownloadList : nullptr;
    if (!list)
        return;
    switch (status) {
    case PACKET_STATUS_WAITING:
    case PACKET_STATUS_RUNNING:
    case PACKET_STATUS_PAUSED:
    case PACKET_STATUS_FAILED:
        list->UpdateTaskRow(packet);
        return;
    case PACKET_STATUS_ABORTED:
        list->RemoveTaskRow(packet);
        return;
    case PACKET_STATUS_SUCCESS:
        break;
    default:
        return;
    }
    // A second notice of one completion moves nothing.
    if (name == m_strLastCompleteName && time == m_strLastCompleteTime)
        return;
    // The latest completion is remembered as a name and time together. After a.txt at 10:00, b.txt
    // at 10:00 still moves because the name differs, and a.txt at 10:05 because the time does.
    if (m_strLastCompleteName.empty() && m_strLastCompleteTime.empty()) {
        m_strLastCompleteName = name;
        m_strLastCompleteTime = time;
    } else {
        m_strLastCompleteName = name;
        if (time != m_strLastCompleteTime) {
            if (time.empty())
                return;
            m_strLastCompleteTime = time;
        }
    }
    // A packet points back at one row, so it must leave the active list before the completed list
    // gives it a new one.
    list->RemoveTaskRow(packet);
    if (m_pCompleteList)
        m_pCompleteList->AddTaskRow(packet);
}

// When no row matches, out keeps its former value; test the result before using it.
bool CGrellinWnd::FindDownloadTask(const std::string& fileId, PacketPtr& out)
{
    PacketPtr p = m_pDownloadList ? m_pDownloadList->FindByFileId(fileId) : nullptr;
    if (p)
        out = p;
    return p != nullptr;
}

bool CGrellinWnd::FindUploadTask(const std::string& fileId, PacketPtr& out)
{
    PacketPtr p = m_pUploadList ? m_pUploadList->FindByFileId(fileId) : nullptr;
    if (p)
        out = p;
    return p != nullptr;
}

// The order counts: texts are loaded before anything fetches them, and titles are set before the
// captions built from them. Without lists, just the menus and the window's own texts are
// refreshed.
void CGrellinWnd::RefreshTexts(bool rebuildCompleted)
{
    const int language = GetTransferLanguage();
    LoadTexts(&language);
    BuildMenus(); // the current menu points into m_menus and stays valid
    ApplyTexts();
    if (!m_pListArea || !HasLists())
        return;
    m_pUploadList->RebuildHeader();
    m_pUploadList->SetTitle(GetTransferText(8114));
    m_pUploadList->SetTabOption(m_pUploadOption);
    m_pDownloadList->RebuildHeader();
    m_pDownloadList->SetTitle(GetTransferText(8115));
    m_pDownloadList->SetTabOption(m_pDownloadOption);
    m_pCompleteList->RebuildHeader();
    m_pCompleteList->SetTitle(GetTransferText(8116));
    m_pCompleteList->SetTabOption(m_pCompleteOption);
    // Every row shows its packet as of now; the tabs their counts.
    for (CListGrellinUI* list : {m_pUploadList, m_pDownloadList}) {
        for (int i = 0; i < list->GetCount(); ++i)
            list->RefreshRow(list->PacketAt(i));
        // RefreshRow also writes the caption, but an empty list never reaches it, so its tab would
        // keep the old title without this call.
        list->UpdateTabCaption();
    }
    if (!rebuildCompleted) {
        m_pCompleteList->UpdateCompletedCaption();
        return;
    }
    // The rows are made again from m_finished, which AddRow extends and a Reload entry replaces.
    // Clearing first keeps packets from appearing twice.
    m_pCompleteList->ClearCompletedRows();
    for (const PacketPtr& p : m_finished)
        m_pCompleteList->AddTaskRow(p);
}

void CGrellinWnd::Notify(TNotifyUI& msg)
{
    if (msg.sType == DUI_MSGTYPE_WINDOWINIT)
        OnWindowInit();
    else if (msg.sType == DUI_MSGTYPE_CLICK)
        OnClick(msg);
    else if (msg.sType == DUI_MSGTYPE_SELECTCHANGED)
        OnSelectChanged(msg);
    else if (msg.sType == DUI_MSGTYPE_MENU)
        OnContextMenu();
    else if (msg.sType == DUI_MSGTYPE_HEADERCLICK)
        OnHeaderClick(msg);
}

void CGrellinWnd::OnClick(TNotifyUI& msg)
{
    if (!msg.pSender)
        return;
    const std::wstring name = msg.pSender->GetName().GetData();
    if (name == L"close_button") {
        ShowWindow(false, false);
    } else if (name == L"clear_all_complete_button") {
        if (m_pCompleteList)
            m_pCompleteList->DeleteAllRecords();
    } else if (std::wstring(msg.pSender->GetClass()) == L"ListContainerButtonUI") {
        if (m_pUploadList && m_pUploadList->IsVisible())
            m_pUploadList->OnRowButtonClick(msg.pSender);
        else if (m_pDownloadList && m_pDownloadList->IsVisible())
            m_pDownloadList->OnRowButtonClick(msg.pSender);
    }
}

// One number picks both the list and the menu: the completed tab gives 2, which shows the
// completed list and the clear button and selects m_menus[2]. Another sender leaves no current
// menu, so a right click opens nothing.
void CGrellinWnd::OnSelectChanged(TNotifyUI& msg)
{
    if (!HasLists() || !msg.pSender)
        return;
    const std::wstring name = msg.pSender->GetName().GetData();
    int shown;
    if (name == L"option_file_upload")
        shown = 0;
    else if (name == L"option_file_download")
        shown = 1;
    else if (name == L"option_file_transfer_complete")
        shown = 2;
    else {
        m_pCurrentMenu = nullptr;
        return;
    }
    m_pUploadList->SetVisible(shown == 0);
    m_pDownloadList->SetVisible(shown == 1);
    m_pCompleteList->SetVisible(shown == 2);
    if (m_pClearAll)
        m_pClearAll->SetVisible(shown == 2);
    m_pCurrentMenu = &m_menus[shown];
}

// Each list has its own header, so the click is given to the list in view.
void CGrellinWnd::OnHeaderClick(TNotifyUI& msg)
{
    if (!HasLists())
        return;
    if (m_pUploadList->IsVisible())
        m_pUploadList->SortByHeader(msg.pSender, nullptr);
    else if (m_pDownloadList->IsVisible())
        m_pDownloadList->SortByHeader(msg.pSender, nullptr);
    else if (m_pCompleteList->IsVisible())
        m_pCompleteList->SortByHeader(msg.pSender, nullptr);
}

void CGrellinWnd::OnContextMenu()
{
    if (!m_pCurrentMenu || !m_pCurrentMenu->hMenu)
        return;
    // Opening a file or its folder needs exactly one selected row: with none or three selected,
    // 4379 and 4380 are grey, while the delete commands stay available.
    const bool grey = m_pCurrentMenu == &m_menus[2] &&
                      (!m_pCompleteList || m_pCompleteList->GetSelectedRows().size() != 1);
    HMENU menu = m_pCurrentMenu->hMenu;
    if (grey) {
        EnableMenuItem(menu, 4379, MF_BYCOMMAND | MF_GRAYED);
        EnableMenuItem(menu, 4380, MF_BYCOMMAND | MF_GRAYED);
    }
    TrackMenuAtCursor(*m_pCurrentMenu, m_hWnd);
    // The menu handle is kept between openings, so the entries must be enabled again or they would
    // still be grey when one row is selected.
    if (grey) {
        EnableMenuItem(menu, 4379, MF_BYCOMMAND | MF_ENABLED);
        EnableMenuItem(menu, 4380, MF_BYCOMMAND | MF_ENABLED);
    }
}

void CGrellinWnd::OnCommand(UINT id)
{
    if (!m_pCompleteList)
        return;
    switch (id) {
    case 4379:
        m_pCompleteList->OpenSelectedFile();
        break;
    case 4380:
        m_pCompleteList->OpenSelectedFileFolder();
        break;
    case 4381:
        m_pCompleteList->DeleteSelectedRecords();
        break;
    case 4382:
        m_pCompleteList->DeleteAllRecords();
        break;
    default:
        break; // the upload and download menus act through the row buttons
    }
}

LRESULT CGrellinWnd::ResponseDefaultKeyEvent(WPARAM wParam)
{
    // Escape hides, as the close button does.
    if (wParam == VK_ESCAPE) {
        ShowWindow(false, false);
        return TRUE;
    }
    return FALSE;
}

LRESULT CGrellinWnd::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    // The window lives as long as the task centre: closing it hides it.
    ShowWindow(false, false);
    // Marking the message handled keeps it from default processing, which would destroy the
    // window.
    bHandled = TRUE;
    return 0;
}

LRESULT CGrellinWnd::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    // Windows uses the low four bits of wParam itself, so they are masked off before comparing:
    // 0xF063 becomes 0xF060, which is SC_CLOSE.
    if ((wParam & 0xFFF0) == SC_CLOSE) {
        ShowWindow(false, false);
        bHandled = TRUE;
        return 0;
    }
    return WindowImplBase::OnSysCommand(uMsg, wParam, lParam, bHandled);
}

void CGrellinWnd::OnFinalMessage(HWND)
{
    // Owned by the task centre, not by its window.
}

// Hidden, the window keeps the title the other libraries find it by; shown,
// its title (which the taskbar shows) is in the language in force.
void CGrellinWnd::ShowTitle()
{
    if (!m_hWnd)
        return;
    // An empty text falls back to kTitle, so a visible window is never left without a caption.
    const std::wstring shown = GetTransferText(8201);
    ::SetWindowText(m_hWnd, ::IsWindowVisible(m_hWnd) && !shown.empty() ? shown.c_str() : kTitle);
}

LRESULT CGrellinWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_SHOWWINDOW)
        ShowTitle();
    if (uMsg == WM_GRELLIN_QUEUE) {
        ProcessStatusQueue();
        return 0;
    }
    if (uMsg == WM_COMMAND) {
        // A menu choice has 0 in the high word, while an accelerator has 1. Commands with another
        // value are dropped, and the base class sees no WM_COMMAND at all.
        if (HIWORD(wParam) == 0)
            OnCommand(LOWORD(wParam));
        return 0;
    }
    return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}
