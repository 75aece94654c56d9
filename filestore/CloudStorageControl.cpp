/*
 * Composes what the information area shows: a picture path for a location, a picture and two lines
 * for a list row, and the free-space line. Wording comes from TmText by number, and fixed pictures
 * lie under one skin folder. GetItemStatus reads a row's user data and named cells and joins them
 * through Format, so the cells must already hold display text.
 */
#include "filestore/CloudStorageControl.h"

#include "filestore/TamsickTexts.h"
#include "filestore/TmFiles.h"
#include "filestore/TmList.h"

#include "platform/win/Files.h"

#include <cstdarg>
#include <cwchar>
#include <vector>

using namespace DuiLib;

namespace {

// One text for all controls, returned by reference, so a later GetFreeSpaceText call changes what
// an earlier caller still refers to. It is empty until the system first answers.
std::wstring g_freeSpaceText;

// The whole line, however long its names and paths are.
std::wstring Format(const wchar_t* format, ...)
{
    // vswprintf only reports failure when the buffer is short, not the size it needs, so the
    // buffer grows fourfold and the call is repeated. As other errors look the same, growth stops
    // at 2^24 characters and the result is then empty.
    std::vector<wchar_t> buffer(1024);
    for (;;) {
        // Started anew on each turn, because vswprintf uses up the argument list.
        va_list args;
        va_start(args, format);
        const int n = vswprintf(buffer.data(), buffer.size(), format, args);
        va_end(args);
        if (n >= 0)
            return std::wstring(buffer.data(), static_cast<size_t>(n));
        if (buffer.size() >= (1u << 24))
            return std::wstring();
        buffer.resize(buffer.size() * 4);
    }
}

const wchar_t kMainWnd[] = L"Tamsick/MainWnd/";

} // namespace

// The limits are strict, so an exact power stays in the smaller unit: 1024 gives "1024 B", while
// 1536 gives the figure for 1.5 in KB. Plain bytes are printed from the integer, without rounding.
std::wstring FormatFreeSpace(unsigned long long bytes)
{
    const std::wstring& prefix = TmText(3212);
    const double b = static_cast<double>(bytes);
    if (b > 1073741824.0)
        return prefix + SizeFigure(b / 1073741824.0) + L" GB";
    if (b > 1048576.0)
        return prefix + SizeFigure(b / 1048576.0) + L" MB";
    if (b > 1024.0)
        return prefix + SizeFigure(b / 1024.0) + L" KB";
    return Format(L"%ls%llu B", prefix.c_str(), bytes);
}

const std::wstring& CCloudStorageControl::GetFreeSpaceText()
{
    // This first output counts the bytes open to the calling user, which a quota can make smaller
    // than the free space of the whole volume.
    ULARGE_INTEGER available{};
    if (GetDiskFreeSpaceExW(driveLetter.c_str(), &available, nullptr, nullptr))
        g_freeSpaceText = FormatFreeSpace(available.QuadPart);
    return g_freeSpaceText;
}

std::wstring CCloudStorageControl::GetLocationImage(int kind, const std::wstring& title)
{
    std::wstring name;
    switch (kind) {
    case kRootLocation:
        name = L"Big_Tamsick.png";
        break;
    case kAttachmentCenter:
        name = L"Big_AttachmentCenter.png";
        break;
    case kPersonalFolder:
        // Only the location titled with text 3110 gets the person picture; folders below it share
        // the kind but have other titles. kDesktop works the same way with 3106.
        name = title == TmText(3110) ? L"Big_Person.png" : L"Big_Folder.png";
        break;
    case kRecycleBin:
        name = L"Big_RecycleBin.png";
        break;
    case kComputer:
        name = L"Big_Computer.png";
        break;
    case kDesktop:
        name = title == TmText(3106) ? L"Big_Disktop.png" : L"Big_Folder.png";
        break;
    case kDrive:
        // A title ending in a slash is taken as the drive itself and gets its drive icon; any
        // other is a folder on it.
        if (!title.empty() && title.back() == L'/')
            return GetBigDriveIconPath(title);
        name = L"Big_Folder.png";
        break;
    case kSearchResults:
    case kAttachmentSearch:
        name = L"Big_Search.png";
        break;
    default:
        return std::wstring();
    }
    return kMainWnd + name;
}

void CCloudStorageControl::GetItemStatus(int kind, const CCustomListUI& list, int row, CItemStatus& status)
{
    // Cleared first, so a row out of range or an unknown kind leaves nothing of the previous
    // selection.
    status = CItemStatus();
    if (row < 0 || row >= list.GetCount())
        return;
    // The meaning depends on the kind: a fixed key in the root location, otherwise the path that
    // is shown and used to find the icon.
    const std::wstring data = list.RowUserData(row);
    auto cell = [&](const wchar_t* name) { return list.RowCell(row, name); };
    // Folders are told by the displayed type, so whoever fills the list must use the same text
    // 3128.
    const bool folderRow = cell(L"Type") == TmText(3128);
    switch (kind) {
    case kRootLocation: {
        struct Choice
        {
            const wchar_t *key, *image;
            int line1, line2;
        };
        static const Choice choices[] = {{L"AttachmentCenter", L"Big_AttachmentCenter.png", 3102, 3201},
                                         {L"LabelManage", L"Big_LabelManage.png", 3103, 3202},
                                         {L"RecycleBin", L"Big_RecycleBin.png", 3105, 3203}};
        // Stands for a row whose key is not in the table. A match replaces it whole: "RecycleBin"
        // gives its own picture with texts 3105 and 3203.
        Choice c = {L"", L"Big_Person.png", 3104, 3204};
        for (const Choice& x : choices)
            if (data == x.key)
                c = x;
        // The wstring is needed because two plain character pointers cannot be added.
        status.iconPath = kMainWnd + std::wstring(c.image);
        status.line1 = TmText(c.line1);
        status.line2 = TmText(c.line2);
        break;
    }
    case kAttachmentCenter:
    case kAttachmentSearch:
        status.iconPath = GetCachedShellIconPath(data, true);
        // Each label is directly followed by its value. The strings are wide, so the format needs
        // %ls; standard wide formatting reads %s as a narrow string.
        status.line1 = Format(L"%ls    %ls%ls    %ls%ls", data.c_str(), TmText(3205).c_str(),
                              cell(L"MailSubject").c_str(), TmText(3206).c_str(), cell(L"MailSendTime").c_str());
        status.line2 = Format(L"%ls%ls    %ls%ls", TmText(3207).c_str(), cell(L"MailSender").c_str(),
                              TmText(3208).c_str(), cell(L"Size").c_str());
        break;
    case kPersonalFolder:
    case kDesktop:
    case kDrive:
    case kSearchResults:
        status.iconPath = folderRow ? kMainWnd + std::wstring(L"Big_Folder.png") : GetCachedShellIconPath(data, true);
        status.line1 =
            Format(L"%ls    %ls%ls", data.c_str(), TmText(3213).c_str(), cell(L"LastWriteTime").c_str());
        // A folder row shows only its type; a file row adds the size label and the size.
        status.line2 = folderRow ? cell(L"Type")
                                 : Format(L"%ls    %ls%ls", cell(L"Type").c_str(), TmText(3208).c_str(),
                                          cell(L"Size").c_str());
        break;
    case kRecycleBin:
        // Both branches give deletion time and old path; only files have a size at the end and an
        // icon looked up by path.
        if (folderRow) {
            status.iconPath = kMainWnd + std::wstring(L"Big_Folder.png");
            status.line1 = Format(L"%ls   %ls%ls", data.c_str(), TmText(3209).c_str(), cell(L"DeleteTime").c_str());
            status.line2 =
                Format(L"%ls    %ls%ls", cell(L"Type").c_str(), TmText(3210).c_str(), cell(L"OldPath").c_str());
        } else {
            status.iconPath = GetCachedShellIconPath(data, true);
            status.line1 =
                Format(L"%ls    %ls%ls", data.c_str(), TmText(3209).c_str(), cell(L"DeleteTime").c_str());
            status.line2 = Format(L"%ls   %ls%ls    %ls%ls", cell(L"Type").c_str(), TmText(3210).c_str(),
                                  cell(L"OldPath").c_str(), TmText(3208).c_str(), cell(L"Size").c_str());
        }
        break;
    case kComputer:
        // A mount point stands where a drive letter would.
        status.iconPath = GetBigDriveIconPath(data);
        // The location stands in brackets before the total size, so "/mnt/a" begins the line as
        // "(/mnt/a)".
        status.line1 = Format(L"(%ls)%ls%ls", data.c_str(), TmText(3211).c_str(), cell(L"TotalSize").c_str());
        status.line2 =
            Format(L"%ls    %ls%ls", cell(L"Type").c_str(), TmText(3212).c_str(), cell(L"FreeSize").c_str());
        break;
    default:
        break;
    }
}
