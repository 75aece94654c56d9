/*
 * Turns one row of the panel's list into a large picture and two lines of text, and maps a view
 * kind to the large picture of its location. GetItemDetails chooses the source by kind: fixed
 * places, local rows and deleted rows are described from the row's cells and user data alone,
 * while kinds 14, 16, 17 and 18 go to CloudNodeDetails, which looks the node up in the SQLite
 * cache by the access path kept as user data. Wording comes from UlverinText by number, and the
 * three results are cut to length last.
 */
#include "cloud/view/ItemDetails.h"

#include "cloud/service/SqliteCloudStorage.h"
#include "cloud/service/UlverinHelpers.h"
#include "cloud/service/UlverinLocalFiles.h"
#include "cloud/service/UlverinState.h"
#include "cloud/view/controls/CustomList.h"
#include "common/CommonFunction.h"

using namespace DuiLib;

namespace {

const std::wstring kWnd = L"Ulverin/UlverinWnd/";

std::wstring T(int id)
{
    return UlverinText(id);
}

// A row of the list, read by its number.
struct Row
{
    const CCustomListUI& list;
    int at;
};

std::wstring Cell(const Row& row, const wchar_t* name)
{
    return row.list.RowCell(row.at, name);
}

bool Has(const std::wstring& text, const wchar_t* part)
{
    return text.find(part) != std::wstring::npos;
}

// The ids of an access path are joined with "|", so this yields the node's own id: "a|f-mybox|d12"
// gives "d12". Text without a bar comes back whole.
std::wstring AfterLastBar(const std::wstring& path)
{
    const size_t bar = path.rfind(L'|');
    return bar == std::wstring::npos ? path : path.substr(bar + 1);
}

std::wstring W(const std::string& text)
{
    return CommonFunction::Utf8ToUnicode(text);
}

// The large twin of the Name cell's picture: the same name in the "B"
// folder beside "SCloudFileImage".
std::wstring BigNamePicture(const Row& row)
{
    const std::wstring attribute = row.list.RowNamePicture(row.at);
    if (attribute.empty())
        return GetCachedShellIconPath(Cell(row, L"Name"), true);
    // The path is what stands between the first two quotes, so file='a.png' corner='2,2,2,2' gives
    // a.png. If either quote is missing, close is npos and the picture stays empty.
    const size_t open = attribute.find(L'\'');
    const size_t close = open == std::wstring::npos ? open : attribute.find(L'\'', open + 1);
    std::wstring picture =
        close == std::wstring::npos ? std::wstring() : attribute.substr(open + 1, close - open - 1);
    // Only the S is overwritten, turning SCloudFileImage into BCloudFileImage; a path without that
    // folder is returned unchanged.
    const size_t folder = picture.find(L"SCloudFileImage");
    if (folder != std::wstring::npos)
        picture[folder] = L'B';
    return picture;
}

// What a node shared under My share lets others do, and for how long.
std::wstring ShareTerms(const CloudFileCache& node)
{
    std::wstring rights;
    for (const std::string& right : node.m_info.rh) {
        if (right == "open")
            rights += T(123);
        else if (right == "download")
            rights += T(113) + L" ";
    }
    rights += L"   " + T(228);
    // A period other than 0, 7 or 30 adds no text of its own.
    switch (node.m_info.attributes.shareExpire) {
    case 0:
        rights += T(120);
        break;
    case 7:
        rights += T(121);
        break;
    case 30:
        rights += T(122);
        break;
    default:
        break;
    }
    return T(217) + rights;
}

void CloudNodeDetails(const Row& row, int kind, CItemStatus& s)
{
    CloudFileCache node;
    // An access path still empty after the lookup means the cache has no such node; s then keeps
    // the empty state GetItemDetails gave it.
    CSqliteCloudStorage::SelectRowByAccessPath(node, CommonFunction::UnicodeToUtf8(row.list.RowUserData(row.at)));
    if (node.m_strAccessPath.empty())
        return;
    const std::wstring name = Cell(row, L"Name");
    // The cached parent decides here, not the kind: direct children of f-myshare show counts and
    // share terms, while nodes deeper in a shared folder get the ordinary lines below.
    if (node.m_info.parentid == "f-myshare") {
        s.m_strPicture = kWnd + L"Big_CloudMyShare.png";
        s.m_strFirstLine = name + L"    " + T(203) + Cell(row, L"BrowseTimes") + T(205) + L"    " + T(204) +
                           Cell(row, L"DownloadTimes") + T(205);
        s.m_strSecondLine = ShareTerms(node);
        return;
    }
    s.m_strPicture = node.m_info.id.rfind("d", 0) == 0 ? BigNamePicture(row) : kWnd + L"Big_Folder.png";
    // Kind 14 repeats the list's Size cell and leaves out the share count; the other kinds build
    // the size from the cached record, where only "d" ids have a logical size to combine with the
    // view size.
    if (kind == 14)
        s.m_strFirstLine = name + L"    " + T(201) + Cell(row, L"Size");
    else
        s.m_strFirstLine =
            name + L"    " + T(201) +
            (node.m_info.id.rfind("d", 0) == 0 ? DocumentSizeText(node.m_info.viewSize, node.m_info.logicSize)
                                               : W(node.m_info.viewSize)) +
            L"    " + T(202) + std::to_wstring(node.m_info.shareNum) + T(205) + L" ";
    s.m_strSecondLine = T(206) + FormatNodeDate(node.m_info.createDate) + L"    " + T(207) +
                        FormatNodeDate(node.m_info.operatorDate);
}

void Cut(std::wstring& text)
{
    if (text.size() > 259)
        text.resize(259);
}

} // namespace

void GetItemDetails(const CCustomListUI& list, int at, int kind, CItemStatus& s)
{
    // Reset before the range check, so that an invalid row or an unlisted kind leaves nothing of
    // the row shown before.
    s = CItemStatus();
    if (at < 0 || at >= list.GetCount())
        return;
    const Row row{list, at};
    const std::wstring data = list.RowUserData(at);
    auto set = [&](const std::wstring& picture, int first, int second) {
        s.m_strPicture = kWnd + picture;
        s.m_strFirstLine = T(first);
        s.m_strSecondLine = T(second);
    };
    switch (kind) {
    case 8:
        // A folder is recognised by the displayed type, so this works only while the Type cell is
        // filled with the same text 148.
        if (Cell(row, L"Type") == T(148)) {
            s.m_strPicture = kWnd + L"Big_Folder.png";
            s.m_strFirstLine = data + L"   " + T(207) + Cell(row, L"LastWriteTime");
            s.m_strSecondLine = Cell(row, L"Type");
        } else {
            s.m_strPicture = GetCachedShellIconPath(data, true);
            s.m_strFirstLine = data + L"    " + T(207) + Cell(row, L"LastWriteTime");
            s.m_strSecondLine = Cell(row, L"Type") + L"    " + T(201) + Cell(row, L"Size");
        }
        break;
    case 10:
        s.m_strPicture = kWnd + L"Big_CloudAccount.png";
        s.m_strFirstLine = T(171);
        s.m_strSecondLine = data;
        break;
    case 11: {
        // Only the character after the first bar counts: "a|p1" selects texts 102 and 209, any
        // other character or a missing bar 107 and 210.
        const size_t bar = data.find(L'|');
        const bool personal = bar != std::wstring::npos && data.compare(bar + 1, 1, L"p") == 0;
        set(L"Big_CloudMyBox.png", personal ? 102 : 107, personal ? 209 : 210);
        break;
    }
    case 12:
        // The names are searched in the whole user data and the first match wins; data matching
        // none of them is shown as the recycle place.
        if (Has(data, L"f-mybox"))
            set(L"Big_CloudMyBox.png", 103, 211);
        else if (Has(data, L"f-myshare"))
            set(L"Big_CloudMyShare.png", 104, 212);
        else if (Has(data, L"f-transferstation"))
            set(L"Big_CloudTransStation.png", 105, 213);
        else
            set(L"Big_CloudRecycle.png", 106, 214);
        break;
    case 13:
        if (Has(data, L"f-enterprisefolder"))
            set(L"Big_CloudMyBox.png", 107, 215);
        else
            set(L"Big_CloudMyBox.png", 108, 216);
        break;
    case 15:
    case 19:
        s.m_strPicture =
            AfterLastBar(data).rfind(L"f", 0) == 0 ? kWnd + L"Big_Folder.png" : BigNamePicture(row);
        s.m_strFirstLine = Cell(row, L"Name");
        s.m_strSecondLine = T(208) + Cell(row, L"DeleteTime");
        break;
    case 14:
    case 16:
    case 17:
    case 18:
        CloudNodeDetails(row, kind, s);
        break;
    default:
        break;
    }
    Cut(s.m_strPicture);
    Cut(s.m_strFirstLine);
    Cut(s.m_strSecondLine);
}

std::wstring GetKindPicture(int kind)
{
    // Holds bare file names, to which kWnd is added on a match.
    static const struct
    {
        int kind;
        const wchar_t* picture;
    } pictures[] = {{8, L"Big_Search.png"},         {10, L"Big_CloudStorage.png"},
                    {11, L"Big_CloudAccount.png"},  {12, L"Big_CloudStorageP.png"},
                    {13, L"Big_CloudStorageE.png"}, {14, L"Big_CloudStorageE.png"},
                    {15, L"Big_CloudRecycle.png"},  {16, L"Big_CloudMyBox.png"},
                    {17, L"Big_CloudMyShare.png"},  {18, L"Big_CloudTransStation.png"},
                    {19, L"Big_CloudRecycle.png"}};
    for (const auto& p : pictures)
        if (p.kind == kind)
            return kWnd + p.picture;
    return std::wstring();
}
