#include "cloud/view/UlverinList.h"

#include "cloud/service/AccountMap.h"
#include "cloud/service/CloudRecords.h"
#include "cloud/service/SqliteCloudStorage.h"
#include "cloud/service/UlverinFileOps.h"
#include "cloud/service/UlverinHelpers.h"
#include "cloud/service/UlverinListOrder.h"
#include "cloud/service/UlverinListWorkers.h"
#include "cloud/service/UlverinLocalFiles.h"
#include "cloud/service/UlverinState.h"
#include "common/StringConversion.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cwchar>
#include <cwctype>
#include <deque>
#include <string_view>

using namespace DuiLib;

namespace {

struct Column
{
    const wchar_t* name;
    int text;
    int width;
};

struct ColumnSet
{
    std::vector<int> kinds;
    bool drag;
    std::vector<Column> columns;
};

const std::vector<ColumnSet>& ColumnSets()
{
    static const std::vector<ColumnSet> sets = {
        {{1}, true,
         {{L"Name", 173, 140}, {L"MailSubject", 174, 130}, {L"MailSender", 175, 130}, {L"MailSendTime", 176, 130},
          {L"Size", 140, 130}}},
        {{3, 6, 7}, true, {{L"Name", 138, 180}, {L"LastWriteTime", 139, 160}, {L"Type", 161, 160}, {L"Size", 140, 140}}},
        {{4}, false,
         {{L"Name", 138, 140}, {L"OldPath", 177, 160}, {L"DeleteTime", 144, 120}, {L"Size", 140, 80},
          {L"Type", 178, 80}, {L"LastWriteTime", 179, 120}}},
        {{5}, false, {{L"Name", 138, 160}, {L"Type", 161, 200}, {L"TotalSize", 162, 160}, {L"FreeSize", 163, 140}}},
        {{8}, false,
         {{L"Name", 138, 160}, {L"LastWriteTime", 139, 120}, {L"Type", 161, 120}, {L"Size", 140, 90},
          {L"LocalPath", 180, 180}}},
        {{10}, false, {{L"UserName", 172, 240}}},
        {{11, 12, 13}, false, {{L"Name", 138, 240}}},
        {{14, 16, 18}, true, {{L"Name", 138, 160}, {L"LastWriteTime", 139, 120}, {L"Size", 140, 80}}},
        {{15, 19}, false, {{L"Name", 138, 160}, {L"DeleteTime", 144, 160}}},
        {{17}, false,
         {{L"Name", 138, 160}, {L"BrowseTimes", 141, 160}, {L"DownloadTimes", 142, 160}, {L"ShareDate", 143, 160}}},
    };
    return sets;
}

const ColumnSet* SetOfKind(int kind)
{
    for (const ColumnSet& s : ColumnSets())
        if (std::find(s.kinds.begin(), s.kinds.end(), kind) != s.kinds.end())
            return &s;
    return nullptr;
}

std::wstring W(const std::string& text)
{
    return CommonFunction::Utf8ToUnicode(text);
}

// As std::to_wstring, without its formatted print: a listing's sort reads
// a number of each of tens of thousands of rows.
std::wstring Decimal(int64_t value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return std::wstring(digits, end);
}

// Appends text widened as W does: ASCII, most ids and names, byte by byte
// without a text made for it.
void AppendWide(std::wstring& to, std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80 || c == 0) {
            to.append(W(std::string(text)));
            return;
        }
    to.append(text.begin(), text.end());
}

std::wstring LastSegment(const std::wstring& text, wchar_t sep)
{
    const size_t at = text.rfind(sep);
    return at == std::wstring::npos ? text : text.substr(at + 1);
}

// Where the local copies of a listing's files would be: the rows share
// their folder, whose part of the place is made once rather than for each
// of tens of thousands of rows. An account the panel does not know has none.
class LocalCopyPlaces
{
public:
    std::wstring Of(const CloudListedNode& row, const std::wstring& display, const std::wstring& name)
    {
        if (row.ParentAccessPath() != m_parent) {
            m_parent = row.ParentAccessPath();
            const std::wstring parent = W(m_parent);
            // The list lives on the user-interface thread, which alone changes the map.
            const CCloudAccountInfo* account = FindAccount(parent.substr(0, parent.find(L'|')));
            m_account = account != nullptr;
            m_tempDir = account ? account->m_strTempDir : std::wstring();
            m_folderDisplay.clear();
            m_folderLocal.clear();
        }
        if (!m_account)
            return std::wstring();
        const size_t cut = display.size() - std::min(display.size(), name.size());
        const bool inFolder = !name.empty() && name.find(L'\\') == std::wstring::npos && cut > 0 &&
                              display[cut - 1] == L'\\' && display.compare(cut, std::wstring::npos, name) == 0;
        if (inFolder && display.compare(0, cut - 1, m_folderDisplay) != 0) {
            m_folderDisplay = display.substr(0, cut - 1);
            m_folderLocal.clear();
            // The account's own part: no folder below it to share.
            if (m_folderDisplay.find(L'\\') != std::wstring::npos) {
                m_folderLocal = LocalCopyPathIn(m_tempDir, m_folderDisplay);
                TrimTrailingDots(m_folderLocal);
            }
        }
        // As LocalCopyPathIn and TrimTrailingDots make the whole place.
        if (inFolder && m_folderLocal.size() >= 4) {
            if (!IsSafePathComponent(name))
                return std::wstring();
            std::wstring place = m_folderLocal;
            const size_t kept = name.back() == L'.' ? name.size() - 1 : name.size();
            if (kept > 0)
                place.append(1, L'/').append(name, 0, kept);
            return place;
        }
        std::wstring local = LocalCopyPathIn(m_tempDir, display);
        TrimTrailingDots(local);
        return local;
    }
    CLocalPresence presence;

private:
    std::string m_parent;
    bool m_account = false;
    std::wstring m_tempDir;
    std::wstring m_folderDisplay;
    std::wstring m_folderLocal;
};

// Whether the row's file has a local copy below its account's local-copy
// folder. The folders are looked at once for all the rows of a listing.
bool HasLocalCopy(const CloudListedNode& row, const std::wstring& display, const std::wstring& name,
                  LocalCopyPlaces& places)
{
    const std::wstring local = places.Of(row, display, name);
    struct stat st;
    return !local.empty() && places.presence.MayExist(local) && stat(WideToUtf8(local).c_str(), &st) == 0 &&
           S_ISREG(st.st_mode);
}

// localCopies: where the local copies are looked for, none when they are not.
std::wstring CachePicture(const CloudListedNode& row, const std::wstring& display, const std::wstring& name, int kind,
                          LocalCopyPlaces* localCopies, bool shell)
{
    const std::string_view id = row.Id();
    if (!id.empty() && id[0] == 'f')
        return L"Ulverin\\UlverinWnd\\folder.png";
    if (!id.empty() && id[0] == 'l')
        return row.isValid == 1 ? L"Ulverin\\UlverinWnd\\linkValid.png" : L"Ulverin\\UlverinWnd\\linkInvalid.png";
    if (shell)
        return GetCachedShellIconPath(name, false);
    const bool cloudFolder = kind == 14 || kind == 16 || kind == 17 || kind == 18;
    if (cloudFolder && localCopies && HasLocalCopy(row, display, name, *localCopies))
        return GetFileTypeIcon(name, 3);
    const int variant = cloudFolder && row.logicSize != row.physicalSize ? 1 : 2;
    return GetFileTypeIcon(name, variant);
}

} // namespace

void CUlverinList::SetColumnsForKind(int kind)
{
    ClearSelection();
    CListHeaderUI* header = GetHeader();
    if (!header)
        return;
    header->RemoveAll();
    header->SetVisible(true);
    RemoveAll();
    if (const ColumnSet* set = SetOfKind(kind)) {
        int index = 0;
        for (const Column& c : set->columns)
            InsertHeaderItem(UlverinText(c.text).c_str(), c.name, index++, c.width);
        // The first column takes the width the others leave, never less than
        // its own, so the columns span the list.
        if (CControlUI* first = header->GetItemAt(0)) {
            first->SetMinWidth(first->GetFixedWidth());
            first->SetFixedWidth(0);
        }
        m_bEnableDrag = set->drag;
    }
    Invalidate();
}

namespace {

// One cell after the Name cell: column index, name, alignment and the
// record's column text (1 to 5).
struct LocalCell
{
    int column;
    const wchar_t* name;
    const wchar_t* align;
    int text;
};

struct LocalRowShape
{
    std::vector<int> kinds;
    // Every record of a batch goes where the batch began.
    bool atBatchStart;
    // The first path names the row.
    bool named;
    const wchar_t* nameCell;
    std::vector<LocalCell> cells;
};

const LocalRowShape* LocalShape(int kind)
{
    static const std::vector<LocalRowShape> shapes = {
        {{1}, false, true, L"Name",
         {{1, L"MailSubject", L"left", 1}, {2, L"MailSender", L"left", 2}, {3, L"MailSendTime", L"left", 3},
          {4, L"Size", L"right", 4}}},
        {{3, 6, 7}, true, false, L"Name",
         {{1, L"LastWriteTime", L"left", 1}, {2, L"Type", L"left", 2}, {3, L"Size", L"right", 3}}},
        {{4}, false, true, L"Name",
         {{1, L"OldPath", L"left", 1}, {2, L"DeleteTime", L"left", 2}, {3, L"Size", L"right", 3},
          {4, L"Type", L"left", 4}, {5, L"LastWriteTime", L"left", 5}}},
        {{5}, false, false, L"Name",
         {{1, L"Type", L"left", 1}, {2, L"TotalSize", L"right", 2}, {3, L"FreeSize", L"right", 3}}},
        {{8}, false, false, L"Name",
         {{1, L"LastWriteTime", L"left", 1}, {2, L"Type", L"left", 2}, {3, L"Size", L"left", 3},
          {4, L"LocalPath", L"left", 4}}},
        {{10}, false, false, L"UserName", {}},
        {{11, 12, 13}, false, true, L"Name", {}},
    };
    for (const LocalRowShape& s : shapes)
        if (std::find(s.kinds.begin(), s.kinds.end(), kind) != s.kinds.end())
            return &s;
    return nullptr;
}

const std::wstring& ColumnText(const ListRowData& line, int text)
{
    const std::wstring* texts[] = {&line.m_strColumn1, &line.m_strColumn2, &line.m_strColumn3, &line.m_strColumn4,
                                   &line.m_strColumn5};
    return *texts[text - 1];
}

} // namespace

void CUlverinList::AddLocalRows(std::vector<ListRowData*>* batch, int kind)
{
    if (!batch)
        return;
    const LocalRowShape* shape = LocalShape(kind);
    const int n = GetCount();
    int k = 0;
    for (ListRowData* line : *batch) {
        if (shape) {
            const int at = InsertRow(shape->atBatchStart ? n : n + k, line->m_strSecondPath.c_str(),
                                     shape->named ? line->m_strFirstPath.c_str() : L"");
            SetNameCell(at, shape->nameCell, line->m_strName.c_str(), line->m_strIcon.c_str());
            for (const LocalCell& c : shape->cells)
                SetCellText(at, c.column, c.name, c.align, ColumnText(*line, c.text).c_str(), L"");
        }
        delete line;
        ++k;
    }
    batch->clear();
    Invalidate();
}

void CUlverinList::ShowCacheRows(std::vector<CloudListedNode> rows, int kind)
{
    ShowRows(std::move(rows), kind, FilePicture::OfUpload);
}

void CUlverinList::ShowCacheRows(const std::vector<CloudFileCache>& rows, int kind)
{
    ShowRows(ListedNodesOf(rows), kind, FilePicture::OfUpload);
}

void CUlverinList::ShowRefreshRows(std::vector<CloudListedNode> rows, int kind)
{
    ShowRows(std::move(rows), kind, FilePicture::OfLocalCopy);
}

void CUlverinList::ShowShareList(int filter, const std::wstring& currentAccess)
{
    if (LastSegment(currentAccess, L'|') != L"f-myshare")
        return;
    std::vector<CloudListedNode> rows;
    CSqliteCloudStorage::SelectListedChildren(WideToUtf8(currentAccess), filter, rows);
    ClearSelection();
    RemoveAll();
    ShowRows(std::move(rows), 17, FilePicture::OfShell);
}

namespace {

// The cells of a listing's rows, made from its records when a row is shown,
// or when a sort or a search reads one of its cells.
class ListingCells : public RowTextSource
{
public:
    // localCopies: a file with a local copy shows it; shell: files show the
    // shell's picture of their type.
    ListingCells(std::vector<CloudListedNode> rows, int kind, bool localCopies, bool shell)
        : m_rows(std::move(rows)), m_kind(kind), m_localCopies(localCopies), m_shell(shell)
    {
        // The names wide, back to back: the rows' paths are made of them,
        // and sorts and searches read them by the ten thousand.
        size_t bytes = 0;
        for (const CloudListedNode& row : m_rows)
            bytes += row.Name().size();
        m_names.reserve(bytes);
        m_nameEnds.reserve(m_rows.size());
        for (const CloudListedNode& row : m_rows) {
            AppendWide(m_names, row.Name());
            m_nameEnds.push_back(m_names.size());
        }
    }
    size_t Count() const { return m_rows.size(); }
    const CloudListedNode& Record(size_t at) const { return m_rows[at]; }
    std::wstring_view Name(size_t at) const
    {
        const size_t from = at == 0 ? 0 : m_nameEnds[at - 1];
        return std::wstring_view(m_names).substr(from, m_nameEnds[at] - from);
    }

    void FillRow(size_t row, RowCells& into) const override
    {
        Cells(row, nullptr, [&](int column, const wchar_t* cellName, const wchar_t* alignOrIcon,
                                const std::wstring& text, const std::wstring& userData) {
            if (column == 0)
                into.AddNameCell(cellName, text.c_str(), alignOrIcon);
            else
                into.AddCell(column, cellName, alignOrIcon, text.c_str(), userData.c_str());
        });
    }

    bool CellOf(size_t row, LPCTSTR cellName, bool userData, std::wstring& out) const override
    {
        bool found = false;
        Cells(row, cellName, [&](int, const wchar_t*, const wchar_t*, const std::wstring& text, const std::wstring& data) {
            out = userData ? data : text;
            found = true;
        });
        return found;
    }

    bool CellView(size_t row, LPCTSTR cellName, bool userData, std::wstring_view& out) const override
    {
        if (row >= m_rows.size())
            return false;
        if (!userData && std::wcscmp(cellName, L"Name") == 0) {
            out = Name(row);
            return true;
        }
        // A sort reads the cell of every row: the column is written once,
        // back to back, and a later sort by it reads it again. A row without
        // the cell reads as empty, as its text would.
        auto column = std::find_if(m_columns.begin(), m_columns.end(), [&](const Column& c) {
            return c.userData == userData && c.name == cellName;
        });
        if (column == m_columns.end()) {
            column = m_columns.insert(m_columns.end(), Column{cellName, userData, {}, {}});
            column->ends.reserve(m_rows.size());
            std::wstring text;
            for (size_t r = 0; r < m_rows.size(); ++r) {
                text.clear();
                CellOf(r, cellName, userData, text);
                column->texts.append(text);
                column->ends.push_back(column->texts.size());
            }
            column->texts.shrink_to_fit();
        }
        const size_t from = row == 0 ? 0 : column->ends[row - 1];
        out = std::wstring_view(column->texts).substr(from, column->ends[row] - from);
        return true;
    }

private:
    // Gives each cell of record at (column 0 the Name cell, its picture for
    // the alignment), or only the cell named only, without a picture.
    template <typename Cell> void Cells(size_t at, const wchar_t* only, Cell&& cell) const
    {
        if (at >= m_rows.size())
            return;
        const CloudListedNode& row = m_rows[at];
        auto wanted = [&](const wchar_t* cellName) { return !only || std::wcscmp(only, cellName) == 0; };
        const std::wstring none;
        if (wanted(L"Name")) {
            const std::wstring name(Name(at));
            const std::wstring picture = only ? std::wstring() : Picture(row, name);
            cell(0, L"Name", picture.c_str(), name, none);
        }
        const std::string_view id = row.Id();
        const bool document = !id.empty() && id[0] == 'd', folder = !id.empty() && id[0] == 'f';
        auto date = [&] { return FormatNodeDate(row.operatorDate); };
        switch (m_kind) {
        case 14:
        case 16:
        case 22:
            if (wanted(L"LastWriteTime"))
                cell(1, L"LastWriteTime", L"left", date(), none);
            if (!wanted(L"Size"))
                break;
            if (document)
                cell(2, L"Size", L"right", DocumentSizeText(std::string(row.ViewSize()), row.logicSize),
                     Decimal(row.logicSize));
            else if (folder)
                cell(2, L"Size", L"right", none, L"0");
            break;
        case 18:
            if (wanted(L"LastWriteTime"))
                cell(1, L"LastWriteTime", L"left", date(), none);
            if (wanted(L"Size"))
                cell(2, L"Size", L"right",
                     document ? DocumentSizeText(std::string(row.ViewSize()), row.logicSize)
                              : W(std::string(row.ViewSize())),
                     Decimal(row.logicSize));
            break;
        case 17:
            if (wanted(L"BrowseTimes"))
                cell(1, L"BrowseTimes", L"left", Decimal(row.browseNum), none);
            if (wanted(L"DownloadTimes"))
                cell(2, L"DownloadTimes", L"left", Decimal(row.downloadNum), none);
            if (wanted(L"ShareDate"))
                cell(3, L"ShareDate", L"left", date(), none);
            break;
        case 15:
        case 19:
            if (wanted(L"DeleteTime"))
                cell(1, L"DeleteTime", L"left", date(), none);
            break;
        default:
            break;
        }
    }

    std::wstring Picture(const CloudListedNode& row, const std::wstring& name) const
    {
        std::wstring display;
        if (const auto* f = row.DisplayFolder()) {
            // A listing's rows share their folder: its path is made wide once.
            if (f != m_folder) {
                m_folder = f;
                m_folderDisplay = W(f->display);
            }
            display = std::wstring(m_folderDisplay).append(1, L'\\').append(name);
        } else {
            display = W(row.DisplayPath());
        }
        return CachePicture(row, display, name, m_kind, m_localCopies ? &m_places : nullptr, m_shell);
    }

    const std::vector<CloudListedNode> m_rows;
    std::wstring m_names;
    std::vector<size_t> m_nameEnds;
    // The columns sorted by, written when first sorted by; a deque, so
    // that the views of one stay where they are when another is added.
    struct Column
    {
        std::wstring name;
        bool userData;
        std::wstring texts;
        std::vector<size_t> ends;
    };
    mutable std::deque<Column> m_columns;
    const int m_kind;
    const bool m_localCopies;
    const bool m_shell;
    // The list and its rows live on the user-interface thread alone.
    mutable LocalCopyPlaces m_places;
    mutable const CloudListedNode::Folder* m_folder = nullptr;
    mutable std::wstring m_folderDisplay;
};

} // namespace

void CUlverinList::ShowRows(std::vector<CloudListedNode> rows, int kind, FilePicture files)
{
    auto cells = std::make_shared<const ListingCells>(std::move(rows), kind, files == FilePicture::OfLocalCopy,
                                                      files == FilePicture::OfShell);
    ReserveRows(static_cast<size_t>(GetCount()) + cells->Count());
    // A listing's rows share their folder: its paths are made wide once.
    const CloudListedNode::Folder* folder = nullptr;
    std::wstring folderAccess, folderDisplay, access, display;
    for (size_t i = 0; i < cells->Count(); ++i) {
        const CloudListedNode& row = cells->Record(i);
        const auto* accessFolder = row.AccessFolder();
        const auto* displayFolder = row.DisplayFolder();
        if (const auto* f = accessFolder ? accessFolder : displayFolder; f && f != folder) {
            folder = f;
            folderAccess = W(f->access);
            folderDisplay = W(f->display);
        }
        // Made again in the same two texts: only the rows keep copies.
        if (displayFolder)
            display.assign(folderDisplay).append(1, L'\\').append(cells->Name(i));
        else
            display = W(row.DisplayPath());
        if (accessFolder) {
            access.assign(folderAccess).append(1, L'|');
            AppendWide(access, row.Id());
        } else {
            access = W(row.AccessPath());
        }
        AppendRow(access.c_str(), display.c_str(), cells, i);
    }
    Invalidate();
}

std::wstring CUlverinList::CellText(CControlUI* row, const wchar_t* cell)
{
    return CCustomListUI::CellText(row, cell);
}

void CUlverinList::SortRows(int kind, int column, const std::wstring& columnName, bool ascending,
                            const std::wstring& currentAccess)
{
    const bool shareRoot = kind == 17 && LastSegment(currentAccess, L'|') == L"f-myshare";
    auto isFolder = [&](int row) {
        if (kind == 3 || kind == 4 || kind == 6 || kind == 7 || kind == 8)
            return RowCell(row, L"Type") == UlverinText(148);
        if ((kind >= 14 && kind <= 17) || kind == 19) {
            if (shareRoot)
                return false;
            const std::wstring_view data = RowUserDataView(row);
            const size_t bar = data.rfind(L'|');
            const std::wstring_view id = bar == std::wstring_view::npos ? data : data.substr(bar + 1);
            return !id.empty() && id[0] == L'f';
        }
        return false;
    };
    // Each row's group is read once; the predicates read the cells named by
    // the sort column.
    std::vector<int> folders, files;
    for (int i = 0; i < GetCount(); ++i)
        (isFolder(i) ? folders : files).push_back(i);
    g_strSortColumn = columnName;
    // How a group is ordered: by text, by number-like text or user data, or
    // left as it is.
    enum class By { Text, Number, NumberData, Keep };
    By folderBy = By::Text, fileBy = By::Text;
    if (column != 0 && columnName.find(L"Size") != std::wstring::npos) {
        folderBy = By::Keep;
        const bool byBytes = (kind == 14 || kind == 16 || kind == 17 || kind == 18) && !shareRoot;
        fileBy = shareRoot ? By::Keep : byBytes ? By::NumberData : By::Number;
    } else if (column != 0 && (columnName == L"DownloadTimes" || columnName == L"BrowseTimes")) {
        folderBy = By::Keep;
        fileBy = By::Number;
    }
    // Keys are views of the rows' own texts, read once.
    auto order = [&](std::vector<int>& rows, By by) {
        if (by == By::Keep)
            return;
        std::deque<std::wstring> copies;
        std::vector<std::wstring_view> keys;
        keys.reserve(rows.size());
        for (int row : rows)
            keys.push_back(RowKey(row, columnName.c_str(), by == By::NumberData, copies).substr(0, 259));
        std::vector<int> sorted;
        sorted.reserve(rows.size());
        for (size_t i : SortedOrder(keys, by != By::Text, ascending))
            sorted.push_back(rows[i]);
        rows.swap(sorted);
    };
    order(folders, folderBy);
    order(files, fileBy);
    std::vector<int> placed;
    placed.reserve(folders.size() + files.size());
    const auto& first = ascending ? files : folders;
    const auto& second = ascending ? folders : files;
    placed.insert(placed.end(), first.begin(), first.end());
    placed.insert(placed.end(), second.begin(), second.end());
    PlaceRowsInOrder(placed);
}

bool CUlverinList::HasRowNamed(const std::wstring& name) const
{
    auto lower = [](std::wstring s) {
        for (wchar_t& c : s)
            c = static_cast<wchar_t>(std::towlower(c));
        return s;
    };
    const std::wstring wanted = lower(name);
    for (int i = 0; i < GetCount(); ++i)
        if (lower(RowCell(i, L"Name")) == wanted)
            return true;
    return false;
}

std::wstring CUlverinList::MakeUniqueRowName(const std::wstring& base) const
{
    int i = 1;
    std::wstring name = base + L"(" + std::to_wstring(i) + L")";
    while (HasRowNamed(name) && i + 1 < 100)
        name = base + L"(" + std::to_wstring(++i) + L")";
    return name;
}
