/*
 * Fills, sorts and edits the rows of a list whose columns depend on the location kind. SetColumns
 * has to run before AddRows: it builds the header, and a cell's place is then found by asking the
 * header for the column's name, so the names in ColumnSets, AddRows and Sort must agree letter for
 * letter. The sorted column and its direction live in globals that SortByHeaderItem sets and Sort
 * reads. Folder rows are known by a "Type" cell holding the interface language's folder word, both
 * when rows are added and when they are sorted.
 */
#include "filestore/TmList.h"

#include "filestore/TamsickTexts.h"
#include "filestore/TmFiles.h"

#include <algorithm>
#include <tuple>

using namespace DuiLib;

// The start value equals no header index, so the first click on a column sorts ascending.
int sortColumnIndex = -1;
bool sortAscending = true;
std::wstring sortColumnName;

namespace {

struct Column
{
    const wchar_t* name;
    int textId;
    int width;
};

struct ColumnSet
{
    int kind;
    bool drag;
    std::vector<Column> columns;
};

const std::vector<ColumnSet>& ColumnSets()
{
    static const std::vector<Column> folder = {
        {L"Name", 3129, 180}, {L"LastWriteTime", 3144, 160}, {L"Type", 3130, 160}, {L"Size", 3137, 140}};
    static const std::vector<ColumnSet> sets = {
        {kAttachmentCenter,
         true,
         {{L"Name", 3133, 140},
          {L"MailSubject", 3134, 80},
          {L"MailSender", 3135, 80},
          {L"MailSendTime", 3136, 80},
          {L"Size", 3137, 75},
          {L"EmailAddress", 3138, 120},
          {L"MailBox", 3139, 130}}},
        {kPersonalFolder, true, folder},
        {kDesktop, true, folder},
        {kDrive, true, folder},
        {kRecycleBin,
         false,
         {{L"Name", 3129, 140},
          {L"OldPath", 3140, 160},
          {L"DeleteTime", 3141, 120},
          {L"Size", 3137, 80},
          {L"Type", 3142, 80},
          {L"LastWriteTime", 3143, 120}}},
        {kComputer,
         false,
         {{L"Name", 3129, 160}, {L"Type", 3130, 200}, {L"TotalSize", 3131, 160}, {L"FreeSize", 3132, 140}}},
        {kSearchResults,
         false,
         {{L"Name", 3129, 160},
          {L"LastWriteTime", 3144, 120},
          {L"Type", 3130, 120},
          {L"Size", 3137, 90},
          {L"LocalPath", 3145, 180}}},
    };
    return sets;
}

const ColumnSet* ColumnsOf(int kind)
{
    for (const ColumnSet& s : ColumnSets())
        if (s.kind == kind)
            return &s;
    return nullptr;
}

// Column index of a header item name; -1 when the header has none.
int ColumnIndex(CListHeaderUI* header, const wchar_t* name)
{
    for (int i = 0; header && i < header->GetCount(); ++i)
        if (std::wstring(header->GetItemAt(i)->GetName()) == name)
            return i;
    return -1;
}

bool HasFolderGroup(int kind)
{
    return kind == kPersonalFolder || kind == kRecycleBin || kind == kDesktop || kind == kDrive ||
           kind == kSearchResults;
}

} // namespace

std::wstring TranslateFolderName(const std::wstring& name)
{
    static const std::pair<const wchar_t*, int> table[] = {
        {L"收件箱", 3168}, {L"发件箱", 3169},   {L"草稿箱", 3170},      {L"已发送", 3171},
        {L"已删除", 3172}, {L"垃圾邮件", 3173}, {L"我的邮件归档", 3174}};
    for (auto [word, id] : table)
        if (name == word)
            return TmText(id);
    return name;
}

CTmList::CTmList() : CCustomListUI(CustomListLook::FileBox()) {}

CTmList::~CTmList() = default;

std::wstring CTmList::CellText(CControlUI* row, const wchar_t* cellName)
{
    return CCustomListUI::CellText(row, cellName);
}

void CTmList::SortByHeaderItem(CControlUI* item, int kind)
{
    CListHeaderUI* header = GetHeader();
    const int index = header && item ? header->GetItemIndex(item) : -1;
    if (index < 0)
        return;
    ClearSelection();
    // The direction is worked out before the index is stored; the other way round the two would be
    // equal and each click would flip it. From the start, clicks on columns 2, 2, 0 give
    // ascending, descending, ascending.
    sortAscending = index != sortColumnIndex ? true : !sortAscending;
    sortColumnIndex = index;
    sortColumnName = item->GetName().GetData();
    Sort(kind);
}

void CTmList::SetColumns(int kind)
{
    ClearSelection();
    CListHeaderUI* header = GetHeader();
    if (!header)
        return;
    header->RemoveAll();
    header->SetVisible(true);
    RemoveAll();
    if (const ColumnSet* set = ColumnsOf(kind)) {
        m_bEnableDrag = set->drag;
        int index = 0;
        for (const Column& c : set->columns)
            InsertHeaderItem(TmText(c.textId).c_str(), c.name, index++, c.width);
    }
    Invalidate();
}

// For a kind with rows, the records belong to this method: each is deleted, even when its row
// could not be inserted. A kind without rows returns first, and the caller still owns the records.
// In a record r[2] is the icon and r[3] the text of the name cell; the meaning from r[4] on
// changes with the kind.
void CTmList::AddRows(RowBatch& batch, int kind)
{
    if (kind != kAttachmentCenter && kind != kPersonalFolder && kind != kDesktop && kind != kDrive &&
        kind != kRecycleBin && kind != kComputer && kind != kSearchResults)
        return;
    CListHeaderUI* header = GetHeader();
    auto cell = [&](int row, const wchar_t* name, const wchar_t* align, const std::wstring& text) {
        const int column = ColumnIndex(header, name);
        if (column >= 0)
            SetCellText(row, column, name, align, text.c_str(), nullptr);
    };
    const std::wstring folderWord = TmText(3128);
    const bool folderKind = kind == kPersonalFolder || kind == kDesktop || kind == kDrive;
    for (ListRowRecord* rec : batch) {
        std::wstring* r = rec->r;
        const bool named = kind == kAttachmentCenter || kind == kRecycleBin;
        // Rows normally go to the end. A folder's place moves up past the files: with two folders
        // and then two files it goes from 4 to 2, right below the last folder, or to 0 when there
        // is none. The test comes before r[5] is translated, so the record must already hold the
        // interface language's folder word.
        int at = GetCount();
        // A folder row that comes after files (a link to a folder) joins the folders.
        if (folderKind && r[5] == folderWord)
            while (at > 0 && RowCell(at - 1, L"Type") != folderWord)
                --at;
        const int row = InsertRow(at, r[1].c_str(), named ? r[0].c_str() : L"");
        if (row >= 0) {
            SetNameCell(row, L"Name", r[3].c_str(), r[2].c_str());
            switch (kind) {
            case kAttachmentCenter:
                r[8] = TranslateFolderName(r[8]);
                cell(row, L"MailSubject", L"left", r[4]);
                cell(row, L"MailSender", L"left", r[5]);
                cell(row, L"MailSendTime", L"left", r[6]);
                cell(row, L"Size", L"right", r[7]);
                cell(row, L"EmailAddress", L"left", r[9]);
                cell(row, L"MailBox", L"left", r[8]);
                break;
            case kPersonalFolder:
            case kDesktop:
            case kDrive:
                r[5] = TranslateTypeName(r[5], false);
                cell(row, L"LastWriteTime", L"left", r[4]);
                cell(row, L"Type", L"left", r[5]);
                cell(row, L"Size", L"right", r[6]);
                break;
            case kRecycleBin:
                // Here the words for folder and file are swapped only when they are the whole
                // text; the folder kinds above swap them inside longer texts too.
                r[7] = TranslateTypeName(r[7], true);
                cell(row, L"OldPath", L"left", r[4]);
                cell(row, L"DeleteTime", L"left", r[5]);
                cell(row, L"Size", L"right", r[6]);
                cell(row, L"Type", L"left", r[7]);
                cell(row, L"LastWriteTime", L"left", r[8]);
                break;
            case kComputer:
                cell(row, L"Type", L"left", r[4]);
                cell(row, L"TotalSize", L"right", r[5]);
                cell(row, L"FreeSize", L"right", r[6]);
                break;
            case kSearchResults:
                cell(row, L"LastWriteTime", L"left", r[4]);
                cell(row, L"Type", L"left", r[5]);
                cell(row, L"Size", L"left", r[6]);
                cell(row, L"LocalPath", L"left", r[7]);
                break;
            default:
                break;
            }
        }
        delete rec;
    }
    batch.clear();
    Invalidate();
}

void CTmList::Sort(int kind)
{
    // A size column is compared by text length first. Column 0 is left out whatever its name.
    const bool bySize = sortColumnIndex != 0 && (sortColumnName.find(L"Size") != std::wstring::npos ||
                                                 sortColumnName == L"DownloadTimes" || sortColumnName == L"BrowseTimes");
    const std::wstring folderWord = TmText(3128);
    struct Key
    {
        bool folder;
        std::wstring text;
    };
    // keys stays in the old row order while order is rearranged, so an entry of order remains a
    // valid index into keys.
    std::vector<Key> keys;
    keys.reserve(static_cast<size_t>(GetCount()));
    std::vector<int> order;
    order.reserve(static_cast<size_t>(GetCount()));
    for (int i = 0; i < GetCount(); ++i) {
        // The comparison reads the cell through a 260-character buffer.
        keys.push_back({HasFolderGroup(kind) && RowCell(i, L"Type") == folderWord,
                        RowCell(i, sortColumnName.c_str()).substr(0, 259)});
        order.push_back(i);
    }
    const bool ascending = sortAscending;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const Key& ka = keys[a];
        const Key& kb = keys[b];
        // Ascending puts the folders after the files, descending before them.
        if (ka.folder != kb.folder)
            return ascending ? !ka.folder : ka.folder;
        if (bySize) {
            // Folders count as equal by size, and the stable sort leaves them in the order they
            // had.
            if (ka.folder)
                return false;
            // A shorter text is taken as the smaller size: "9 KB" with 4 characters comes before
            // "10 KB" with 5, where a plain text comparison would put "10 KB" first. This holds
            // only while the column's texts share one unit and number format.
            if (ka.text.size() != kb.text.size())
                return ascending ? ka.text.size() < kb.text.size() : ka.text.size() > kb.text.size();
        }
        return ascending ? ka.text < kb.text : ka.text > kb.text;
    });
    // order now holds old row numbers by new position: rows b, a, c sorted ascending give 1, 0, 2.
    PlaceRowsInOrder(order);
}

// Adds the row at the end even for a folder and does not sort; the type text is shown as given. A
// negative result means that no row was inserted.
int CTmList::AppendItemRow(const std::wstring& name, const std::wstring& icon, const std::wstring& time,
                           const std::wstring& type, const std::wstring& size)
{
    const int row = InsertRow(GetCount(), name.c_str(), L"");
    if (row < 0)
        return row;
    SetNameCell(row, L"Name", name.c_str(), icon.c_str());
    CListHeaderUI* header = GetHeader();
    for (auto [cell, align, text] : {std::tuple{L"LastWriteTime", L"left", &time}, std::tuple{L"Type", L"left", &type},
                                     std::tuple{L"Size", L"right", &size}}) {
        const int column = ColumnIndex(header, cell);
        if (column >= 0)
            SetCellText(row, column, cell, align, text->c_str(), nullptr);
    }
    return row;
}

void CTmList::RenameRow(int row, const std::wstring& name)
{
    if (row < 0 || row >= GetCount())
        return;
    // Both copies of the name must change: RowOfItem searches the user data, while Sort reads the
    // cell. The row keeps its place until the next sort.
    SetRowUserData(row, name.c_str());
    SetRowCellText(row, L"Name", name.c_str());
}

int CTmList::RowOfItem(const std::wstring& name) const
{
    for (int i = 0; i < GetCount(); ++i)
        if (RowUserDataView(i) == name)
            return i;
    return -1;
}

void CTmList::SelectRow(int index)
{
    // Cleared before the range check, so an index such as the -1 of RowOfItem leaves nothing
    // selected.
    ClearSelection();
    if (index < 0 || index >= GetCount())
        return;
    // As a press on the row: into the set, then the current row.
    AddSelectedIndex(index);
    SelectItem(index, false);
    if (auto* row = dynamic_cast<CListContainerElementUIEx*>(GetItemAt(index)))
        row->SelectEx(true, false, false);
}
