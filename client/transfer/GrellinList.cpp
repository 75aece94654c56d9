#include "client/transfer/GrellinList.h"

#include "client/transfer/DatabaseModule.h"
#include "client/transfer/TransferStatus.h"
#include "client/transfer/TransferTexts.h"
#include "common/CommonFunction.h"
#include "common/StringConversion.h"
#include "platform/win/Files.h"
#include "platform/win/Shell.h"

#include <cwchar>
#include <filesystem>

using namespace DuiLib;

namespace {

constexpr UINT kLeftMiddle = 4;  // left aligned, vertically centred
constexpr UINT kRightMiddle = 6; // right aligned, vertically centred

// The state column holds "Waiting for download" whole; the user column gives
// it the room.
const CGrellinListBase::Column kActiveColumns[] = {{8117, 150}, {8118, 125}, {8119, 85},
                                                   {8120, 90},  {8121, 130}, {8122, 100}};
const CGrellinListBase::Column kCompletedColumns[] = {
    {8117, 150}, {8123, 100}, {8119, 85}, {8124, 150}, {8121, 175}};

void Write(CLabelUI* label, const std::wstring& text)
{
    if (!label)
        return;
    label->SetText(text.c_str());
    label->SetToolTip(text.c_str());
}

// Two spaces, then the name after the last separator (the whole text without one).
std::wstring ShownName(const std::string& path)
{
    const size_t cut = path.find_last_of("/\\");
    return L"  " + AnsiToWide(cut == std::string::npos ? path : path.substr(cut + 1));
}

std::wstring PercentText(int percent)
{
    wchar_t buf[32];
    std::swprintf(buf, 32, L"%d%%", percent);
    return buf;
}

// Creates a label, places it and gives it back; null when its cell refuses it.
CLabelUI* PlaceLabel(__BaseList::CBaseListContainerElementUI* row, int column, bool centred, UINT style = 0)
{
    auto* label = new CLabelUI;
    if (!row->AddToCell(label, column)) {
        delete label;
        return nullptr;
    }
    label->SetMouseEnabled(false);
    if (centred)
        label->SetAttribute(_T("align"), _T("center"));
    else
        label->SetTextStyle(style | DT_SINGLELINE);
    label->SetAttribute(_T("endellipsis"), _T("true"));
    return label;
}

std::wstring ScrollImage(int x, int y, bool corner)
{
    wchar_t buf[160];
    std::swprintf(buf, 160, L"file='scrollbar.bmp' source='%d,%d,%d,%d'%ls mask='#FFFF00FF'", x, y, x + 16,
                  y + 16, corner ? L" corner='2,2,2,2'" : L"");
    return buf;
}

void SkinScrollBar(CScrollBarUI* bar, bool vertical)
{
    if (!bar)
        return;
    static const wchar_t* parts[] = {L"button1", L"button2", L"thumb", L"rail", L"bk"};
    static const wchar_t* states[] = {L"normal", L"hot", L"pushed", L"disabled"};
    for (int part = 0; part < 5; ++part)
        for (int state = 0; state < 4; ++state) {
            const int y = (vertical ? 90 : 0) + part * 18;
            const std::wstring name = std::wstring(parts[part]) + states[state] + L"image";
            bar->SetAttribute(name.c_str(), ScrollImage(state * 18, y, part >= 2).c_str());
        }
}

int ByCodeUnits(const CDuiString& a, const CDuiString& b)
{
    const int c = std::wcscmp(a.GetData(), b.GetData());
    return c > 0 ? 1 : c < 0 ? -1 : 0;
}

template <class Row> int CompareRows(CControlUI* a, CControlUI* b, int column, bool progress)
{
    auto *ra = dynamic_cast<Row*>(a), *rb = dynamic_cast<Row*>(b);
    if (!ra || !rb)
        return 0;
    // The row's own label of the column is the first control of its cell.
    CLabelUI *la = ra->Label(column), *lb = rb->Label(column);
    if (!la || !lb)
        return 0;
    const CDuiString ta = la->GetText(), tb = lb->GetText();
    if (column == 2)
        return CompareSizeTexts(ta.GetData(), tb.GetData());
    if (column == 3 && progress)
        return CompareNumberTexts(ta.GetData(), tb.GetData());
    return ByCodeUnits(ta, tb);
}

// Clears the packet's reference to a row that goes away.
void Detach(const PacketPtr& packet, CControlUI* row)
{
    if (!packet)
        return;
    std::lock_guard<CMYLock> hold(packet->m_lock);
    if (packet->m_pListRow == row)
        packet->m_pListRow = nullptr;
}

// The active row the packet points at, or null (no row, or a completed one).
CListElementGrellinUI* ActiveRow(const PacketPtr& packet)
{
    if (!packet)
        return nullptr;
    void* row;
    {
        std::lock_guard<CMYLock> hold(packet->m_lock);
        row = packet->m_pListRow;
    }
    return row ? dynamic_cast<CListElementGrellinUI*>(static_cast<CControlUI*>(row)) : nullptr;
}

} // namespace

// ---- shared

CGrellinListBase::CGrellinListBase(const Column* columns, int count, GrellinContext context)
    : m_pColumns(columns), m_nColumns(count), m_context(std::move(context))
{
    EnableScrollBar(true, true);
    if (CScrollBarUI* bar = GetHorizontalScrollBar())
        bar->SetVisible(false);
    SetupListSkin();
}

void CGrellinListBase::SetupListSkin()
{
    SkinScrollBar(GetVerticalScrollBar(), true);
    SkinScrollBar(GetHorizontalScrollBar(), false);
    SetHotItemImage(_T("file='Grellin\\listitem_hot.png' corner='2,2,2,2'"));
    SetSelectedItemImage(_T("file='Grellin\\listitem_click.png' corner='2,2,2,2'"));
    AddColumns();
}

void CGrellinListBase::AddColumns()
{
    CListHeaderUI* header = GetHeader();
    if (!header)
        return;
    header->SetBkImage(_T("file='Grellin\\listhead_bg.png' corner='4,4,4,4'"));
    header->SetFixedHeight(24);
    for (int i = 0; i < m_nColumns; ++i) {
        auto* item = new CListHeaderItemUI;
        item->SetText(GetTransferText(m_pColumns[i].textId).c_str());
        item->SetFixedWidth(m_pColumns[i].width);
        item->SetSepImage(_T("Grellin\\listhead_sperator.png"));
        item->SetSepWidth(1);
        item->SetAttribute(_T("align"), _T("center"));
        item->SetAttribute(_T("pushedimage"), _T("file='Grellin\\listhead_down.png' corner='2,2,2,2'"));
        item->SetAttribute(_T("hotimage"), _T("file='Grellin\\listhead_hot.png' corner='2,2,2,2'"));
        item->SetAttribute(_T("normalimage"), _T("file='Grellin\\listhead_normal.png' corner='2,2,2,2'"));
        if (!Add(item)) {
            delete item;
            return;
        }
    }
}

void CGrellinListBase::RebuildHeader()
{
    if (CListHeaderUI* header = GetHeader())
        header->RemoveAll();
    AddColumns();
}

void CGrellinListBase::UpdateTabCaption()
{
    if (!m_pTabOption)
        return;
    const int n = GetCount();
    if (m_nColumns == 6) {
        if (m_strTitle == GetTransferText(8115))
            g_nDownloadRowCount = n;
        else if (m_strTitle == GetTransferText(8114))
            g_nUploadRowCount = n;
    }
    wchar_t caption[128];
    std::swprintf(caption, 128, L"%ls(%d)", m_strTitle.c_str(), n);
    m_pTabOption->SetText(caption);
    m_pTabOption->SetToolTip(caption);
}

// ---- active rows

CListElementGrellinUI::CListElementGrellinUI(const PacketPtr& packet) : m_packet(packet)
{
    if (m_packet) {
        std::lock_guard<CMYLock> hold(m_packet->m_lock);
        m_packet->m_pListRow = static_cast<CControlUI*>(this);
    }
}

CListElementGrellinUI::~CListElementGrellinUI()
{
    Detach(m_packet, this);
}

void CListElementGrellinUI::FillCells()
{
    m_pName = PlaceLabel(this, 0, false, kLeftMiddle);
    m_pState = PlaceLabel(this, 1, true);
    m_pSize = PlaceLabel(this, 2, true);
    m_pProgress = PlaceLabel(this, 3, true);
    m_pUser = PlaceLabel(this, 4, true);
    BuildOperationCell();
}

void CListElementGrellinUI::BuildOperationCell()
{
    if (GetCellCount() <= 5)
        return;
    if (auto* cell = dynamic_cast<CContainerUI*>(GetItemAt(5)))
        cell->SetInset({0, 5, 0, 0});
    auto spacer = [this](int size) {
        auto* s = new CLabelUI;
        s->SetMouseEnabled(false);
        if (size) {
            s->SetFixedWidth(size);
            s->SetFixedHeight(size);
        }
        if (!AddToCell(s, 5))
            delete s;
    };
    auto button = [this](const wchar_t* name) -> CListContainerButtonUI* {
        auto* b = new CListContainerButtonUI(this);
        if (!AddToCell(b, 5)) {
            delete b;
            return nullptr;
        }
        b->SetName(name);
        b->SetFixedWidth(16);
        b->SetFixedHeight(16);
        return b;
    };
    spacer(0);
    m_pRunOrPause = button(L"button_run_or_pause");
    if (m_pRunOrPause)
        ShowPausedLook();
    spacer(16);
    m_pDelete = button(L"button_delete");
    if (m_pDelete) {
        m_pDelete->SetToolTip(GetTransferText(8134).c_str());
        m_pDelete->SetNormalImage(_T("Grellin\\button_delete_normal.png"));
        m_pDelete->SetHotImage(_T("Grellin\\button_delete_hot.png"));
        m_pDelete->SetPushedImage(_T("Grellin\\button_delete_pushed.png"));
    }
    spacer(0);
}

void CListElementGrellinUI::ShowRunningLook()
{
    ShowLook(8132, L"run");
}

void CListElementGrellinUI::ShowPausedLook()
{
    ShowLook(8133, L"pause");
}

// A report reaches the row after its task moved on (a pause report after the
// resume): the look follows the task's status now, and a task waiting its
// turn offers to pause like a running one.
void CListElementGrellinUI::ShowLookOf(int status)
{
    if (status == PACKET_STATUS_WAITING || status == PACKET_STATUS_RUNNING)
        ShowRunningLook();
    else
        ShowPausedLook();
}

// The start/pause button's tooltip is its state: a click compares it with "Start".
void CListElementGrellinUI::ShowLook(int tipId, const std::wstring& picture)
{
    if (!m_pRunOrPause)
        return;
    const std::wstring base = L"Grellin\\button_" + picture;
    m_pRunOrPause->SetToolTip(GetTransferText(tipId).c_str());
    m_pRunOrPause->SetNormalImage((base + L"_normal.png").c_str());
    m_pRunOrPause->SetHotImage((base + L"_hot.png").c_str());
    m_pRunOrPause->SetPushedImage((base + L"_pushed.png").c_str());
    if (m_pDelete)
        m_pDelete->SetToolTip(GetTransferText(8134).c_str());
}

void CListElementGrellinUI::FillRow()
{
    if (!m_packet)
        return;
    std::string name, user;
    uint64_t size;
    int status, type, percent;
    {
        std::lock_guard<CMYLock> hold(m_packet->m_lock);
        name = m_packet->m_strFullFileName;
        user = m_packet->m_strUserName;
        size = m_packet->m_nFileSize;
        status = m_packet->m_nPacketStatus;
        type = m_packet->m_nTaskType;
        percent = m_packet->m_nPercent;
    }
    Write(m_pName, ShownName(name));
    Write(m_pSize, AnsiToWide(CommonFunction::FormatFileSizeA(size)));
    if (status == PACKET_STATUS_WAITING) {
        Write(m_pState, GetTransferText(type == 1 ? 8125 : 8126));
    } else if (status == PACKET_STATUS_PAUSED || status == PACKET_STATUS_FAILED) {
        Write(m_pState, GetTransferText(8132));
    } else if (status == PACKET_STATUS_RUNNING) {
        // Rows are added on the user-interface thread, after the worker may
        // have started the task: its button must offer to pause it.
        Write(m_pState, GetTransferStatusText(m_packet));
    }
    ShowLookOf(status);
    Write(m_pProgress, PercentText(percent));
    Write(m_pUser, AnsiToWide(user));
}

void CListElementGrellinUI::Update()
{
    int status, percent;
    {
        std::lock_guard<CMYLock> hold(m_packet->m_lock);
        status = m_packet->m_nPacketStatus;
        percent = m_packet->m_nPercent;
    }
    Write(m_pState, GetTransferStatusText(m_packet));
    if (status == PACKET_STATUS_RUNNING)
        Write(m_pProgress, PercentText(percent));
    ShowLookOf(status);
}

// ---- active list

CListGrellinUI::CListGrellinUI(GrellinContext context)
    : CGrellinListBase(kActiveColumns, 6, std::move(context))
{
}

CControlUI* CListGrellinUI::AddTaskRow(const PacketPtr& packet)
{
    auto* row = new CListElementGrellinUI(packet);
    if (!AddItem(row)) {
        delete row;
        return nullptr;
    }
    row->FillRow();
    UpdateTabCaption();
    return row;
}

void CListGrellinUI::UpdateTaskRow(const PacketPtr& packet)
{
    if (CListElementGrellinUI* row = ActiveRow(packet))
        row->Update();
}

void CListGrellinUI::RemoveTaskRow(const PacketPtr& packet)
{
    CListElementGrellinUI* row = ActiveRow(packet);
    // A row of the other active list is not this list's to remove.
    if (!row || GetItemIndex(row) < 0)
        return;
    RemoveItem(row);
    Detach(packet, row); // the toolkit frees the row later
    UpdateTabCaption();
}

void CListGrellinUI::RefreshRow(const PacketPtr& packet)
{
    CListElementGrellinUI* row = ActiveRow(packet);
    if (!row)
        return;
    row->Update();
    UpdateTabCaption();
}

void CListGrellinUI::OnRowButtonClick(CControlUI* clicked)
{
    auto* button = dynamic_cast<CListContainerButtonUI*>(clicked);
    CListElementGrellinUI* row = button ? button->m_pOwner : nullptr;
    if (!row || !row->Packet() || !m_context.center)
        return;
    PacketPtr packet = row->Packet();
    std::lock_guard<CMYLock> hold(packet->m_lock);
    if (button->GetName() == L"button_run_or_pause") {
        if (button->GetToolTip() == GetTransferText(8133)) {
            if (m_context.center->ResumeGrellinTask(packet)) {
                Write(row->m_pState, GetTransferText(packet->m_nTaskType == 1 ? 8125 : 8126));
                row->ShowRunningLook();
            } else {
                Write(row->m_pState, GetTransferText(8142));
            }
        } else {
            m_context.center->PauseTransferTask(packet);
            Write(row->m_pState, GetTransferText(8132));
            row->ShowPausedLook();
        }
    } else if (button->GetName() == L"button_delete") {
        m_context.center->AbortTransferTask(packet);
    }
}

PacketPtr CListGrellinUI::FindByFileId(const std::string& fileId)
{
    for (int i = 0; i < GetCount(); ++i) {
        auto* row = dynamic_cast<CListElementGrellinUI*>(GetItemAt(i));
        if (!row || !row->Packet())
            continue;
        std::lock_guard<CMYLock> hold(row->Packet()->m_lock);
        if (row->Packet()->m_strFileID == fileId)
            return row->Packet();
    }
    return nullptr;
}

int CListGrellinUI::CompareTransferRows(CControlUI* a, CControlUI* b, int column)
{
    return CompareRows<CListElementGrellinUI>(a, b, column, true);
}

// ---- completed rows

CListElementCompleteUI::CListElementCompleteUI(const PacketPtr& packet, CListCompleteUI* list)
    : m_packet(packet), m_pList(list)
{
    SetFixedHeight(25);
}

CListElementCompleteUI::~CListElementCompleteUI()
{
    // A pointer left behind would name a destroyed row.
    Detach(m_packet, this);
}

void CListElementCompleteUI::FillCells()
{
    m_pName = PlaceLabel(this, 0, false, kLeftMiddle);
    m_pType = PlaceLabel(this, 1, true);
    m_pSize = PlaceLabel(this, 2, true);
    m_pTime = PlaceLabel(this, 3, true);
    m_pUser = PlaceLabel(this, 4, false, kRightMiddle);
}

void CListElementCompleteUI::FillRow()
{
    if (!m_packet)
        return;
    std::string kind, time, user;
    uint64_t size;
    {
        std::lock_guard<CMYLock> hold(m_packet->m_lock);
        m_strPath = m_packet->m_strFullFileName;
        kind = m_packet->m_strTaskType;
        time = m_packet->m_strTaskCompleteTime;
        user = m_packet->m_strUserName;
        size = m_packet->m_nFileSize;
    }
    Write(m_pName, ShownName(m_strPath));
    if (kind == g_strUploadComplete)
        Write(m_pType, AnsiToWide(GetTransferTexts().strUploadComplete));
    else if (kind == g_strDownloadComplete)
        Write(m_pType, AnsiToWide(GetTransferTexts().strDownloadComplete));
    Write(m_pSize, AnsiToWide(CommonFunction::FormatFileSizeA(size)));
    Write(m_pTime, AnsiToWide(time));
    Write(m_pUser, AnsiToWide(user));
}

void CListElementCompleteUI::DoEvent(TEventUI& event)
{
    if (event.Type == UIEVENT_DBLCLICK)
        OpenCompletedFile();
    CBaseListContainerElementUI::DoEvent(event);
}

void CListElementCompleteUI::OpenCompletedFile()
{
    const TransferHost host = m_pList && m_pList->Context().host ? m_pList->Context().host() : TransferHost{};
    std::error_code ec;
    if (!std::filesystem::exists(m_strPath, ec)) {
        if (host.showMessage)
            host.showMessage(10323);
        return;
    }
    const size_t dot = m_strPath.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : m_strPath.substr(dot + 1);
    if (ext == "eml") {
        if (!(host.openEml && host.openEml(CommonFunction::MbsToWide(m_strPath))) && host.showMessage)
            host.showMessage(10323);
        return;
    }
    HINSTANCE r = ShellExecuteW(nullptr, L"open", AnsiToWide(m_strPath).c_str(), nullptr, nullptr, SW_SHOWNA);
    if (reinterpret_cast<intptr_t>(r) <= 32 && host.showMessage)
        host.showMessage(10322);
}

void CListElementCompleteUI::OpenCompletedFileFolder()
{
    // The folder itself is opened, as one argument: a path is never parsed
    // into a command line.
    const std::filesystem::path folder = std::filesystem::path(m_strPath).parent_path();
    if (!folder.empty())
        ShellExecuteW(nullptr, L"open", AnsiToWide(folder.string()).c_str(), nullptr, nullptr, SW_SHOWNA);
}

// ---- completed list

CListCompleteUI::CListCompleteUI(GrellinContext context)
    : CGrellinListBase(kCompletedColumns, 5, std::move(context))
{
}

CControlUI* CListCompleteUI::AddTaskRow(const PacketPtr& packet)
{
    auto* row = new CListElementCompleteUI(packet, this);
    if (!AddItem(row)) {
        delete row;
        return nullptr;
    }
    try {
        row->FillRow();
        UpdateTabCaption();
    } catch (...) {
    }
    if (packet) {
        std::lock_guard<CMYLock> hold(packet->m_lock);
        packet->m_pListRow = static_cast<CControlUI*>(row);
    }
    return row;
}

void CListCompleteUI::ClearCompletedRows()
{
    ClearSelection();
    RemoveAll();
    UpdateTabCaption();
}

namespace {
CListElementCompleteUI* FirstSelected(CListCompleteUI& list)
{
    const auto& selection = list.GetSelection();
    return selection.empty() ? nullptr : dynamic_cast<CListElementCompleteUI*>(selection.front());
}
} // namespace

void CListCompleteUI::OpenSelectedFile()
{
    if (CListElementCompleteUI* row = FirstSelected(*this))
        row->OpenCompletedFile();
}

void CListCompleteUI::OpenSelectedFileFolder()
{
    if (CListElementCompleteUI* row = FirstSelected(*this))
        row->OpenCompletedFileFolder();
}

void CListCompleteUI::DeleteSelectedRecords()
{
    for (CControlUI* c : GetSelection())
        if (auto* row = dynamic_cast<CListElementCompleteUI*>(c); row && m_context.table)
            m_context.table->RequestDeleteTask(row->Packet());
    RemoveSelectedItems();
    UpdateTabCaption();
}

void CListCompleteUI::DeleteAllRecords()
{
    for (int i = 0; i < GetCount(); ++i)
        if (auto* row = dynamic_cast<CListElementCompleteUI*>(GetItemAt(i)); row && m_context.table)
            m_context.table->RequestDeleteTask(row->Packet());
    ClearSelection();
    m_iCurSel = -1;
    m_iExpandedItem = -1;
    RemoveAll();
    UpdateTabCaption();
}

int CListCompleteUI::CompareCompletedRows(CControlUI* a, CControlUI* b, int column)
{
    return CompareRows<CListElementCompleteUI>(a, b, column, false);
}
