// The list's operations that take rows away: cloud nodes deleted, restored,
// deleted for good or unshared, and the local delete, recycle and restore.
#include "cloud/view/UlverinList.h"

#include "cloud/service/RecycleBinDb.h"
#include "cloud/service/SqliteCloudStorage.h"
#include "cloud/service/UlverinFileOps.h"
#include "cloud/service/UlverinLocalFiles.h"
#include "cloud/service/UlverinState.h"
#include "cloud/view/UlverinWnd.h"
#include "common/CommonFunction.h"
#include "common/PathHelpers.h"
#include "common/StringConversion.h"
#include "common/StringUtil.h"
#include "platform/win/Files.h"

#include <sys/stat.h>

#include <ctime>
#include <filesystem>

using namespace DuiLib;
namespace fs = std::filesystem;

namespace {

// Goes through UTF-8, so names outside ASCII reach the file system as bytes that do not depend on
// the locale.
fs::path Native(const std::wstring& path)
{
    return fs::path(WideToUtf8(path));
}

// Cuts at the last separator, so "acc|12|34" with '|' gives "34"; a text without the separator
// comes back whole.
std::wstring After(const std::wstring& text, wchar_t sep)
{
    const size_t at = text.rfind(sep);
    return at == std::wstring::npos ? text : text.substr(at + 1);
}

bool Present(const std::wstring& path)
{
    return IsLocalPlacePresent(path);
}

// symlink_status does not follow links, so a link to a folder counts as no folder. An error also
// gives false.
bool IsRealFolder(const std::wstring& path)
{
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(Native(path), ec));
}

// Removes the local copy of a display path; nothing when the path leaves the
// local-copy folder or runs through a link on its way.
void ClearLocalCopy(const std::wstring& display, CLocalPresence& presence)
{
    std::wstring local = ToTempDirPath(display);
    TrimTrailingDots(local);
    if (local.empty() || !presence.MayExist(local) || !Present(local))
        return;
    // Trailing slashes go, so that the base ends in a real component; the size check keeps a lone
    // "/" intact.
    std::wstring folder = g_strAccountTempDir;
    while (folder.size() > 1 && folder.back() == L'/')
        folder.pop_back();
    const fs::path base = Native(folder);
    // Compares the names only, without touching the disk. With base "/t/acc", "/t/other/f" becomes
    // "../other/f" and is refused by its first part.
    const fs::path rel = Native(local).lexically_relative(base);
    if (rel.empty() || *rel.begin() == "..")
        return;
    // Checks each folder between the base and the item: for "a/b/f" these are "a" and "a/b". The
    // last part is left out, since a link there is itself the item to remove.
    fs::path at = base;
    for (auto part = rel.begin(); part != rel.end(); ++part) {
        if (std::next(part) == rel.end())
            break;
        at /= *part;
        std::error_code ec;
        if (fs::is_symlink(fs::symlink_status(at, ec)))
            return;
    }
    ClearLocalPlace(local);
}

// Local time with zero-padded fields, such as "2024-03-05 07:04:09", so comparing the texts as
// strings also orders them by time.
std::wstring NowText()
{
    const time_t now = time(nullptr);
    tm t{};
    localtime_r(&now, &t);
    wchar_t text[32];
    swprintf(text, 32, L"%4d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
             t.tm_min, t.tm_sec);
    return text;
}

// For item names put into a question, so that markup characters in a name show as text.
std::wstring Escaped(const std::wstring& text)
{
    return CRenderEngine::EscapeHtmlText(text.c_str()).GetData();
}

// Returns the message box's answer: callers take 1 as consent, and the recycle question takes 2 as
// refusal.
int Ask(CUlverinWnd& panel, const std::wstring& text)
{
    return UlverinMessageBox(UlverinText(302), panel.m_hHostWnd, text, 1);
}

std::wstring CountQuestion(int before, size_t count, int after)
{
    return UlverinText(before) + std::to_wstring(count) + UlverinText(after);
}

// The first of "stem(1).ext" to "stem(99).ext" that is free; empty when all
// are taken.
std::wstring FreeNumberedName(const std::wstring& path)
{
    // A dot counts only inside the last component and not as its first character: "/a.b/file" and
    // "/a/.rc" have no extension and get "(1)" at the end, while "/a/x.tar.gz" becomes
    // "/a/x.tar(1).gz".
    const size_t sep = path.rfind(L'/');
    size_t dot = path.rfind(L'.');
    if (dot != std::wstring::npos && (sep == std::wstring::npos || dot < sep || dot == sep + 1))
        dot = std::wstring::npos;
    const std::wstring stem = dot == std::wstring::npos ? path : path.substr(0, dot);
    const std::wstring ext = dot == std::wstring::npos ? std::wstring() : path.substr(dot);
    for (int n = 1; n <= 99; ++n) {
        std::wstring candidate = stem + L"(" + std::to_wstring(n) + L")" + ext;
        if (!Present(candidate))
            return candidate;
    }
    return std::wstring();
}

// Removes a stored or local item for good: a folder with its content, a
// file also when read-only, a link itself.
bool RemoveForGood(const std::wstring& path)
{
    // Success is judged by what is left on disk, so an item that was already gone counts as
    // removed.
    ClearLocalPlace(path);
    return !Present(path);
}

std::wstring RecycleBinFolder()
{
    // The account name becomes a folder name, so it must be a single safe component. Callers read
    // the empty result as having no bin.
    if (g_strDataDriveLetter.empty() || !IsSafePathComponent(g_strCurrentAccountName))
        return std::wstring();
    return PathJoinW(PathJoinW(g_strDataDriveLetter, g_strCurrentAccountName), L"RecycleBin");
}

// The recycle-bin record of a list row, named by its item's guid; false when
// the row names no stored item that can be put back safely.
bool RecordOfRow(const std::wstring& guid, RecycleBinRecord& record)
{
    // The guid also names the stored file, so it is checked before any path is built from it.
    // Comparing the guid read back tells a found record from an empty one.
    if (!IsSafePathComponent(guid))
        return false;
    record = SelectRecycleBinRow(guid);
    return record.m_strGuid == guid;
}

} // namespace

std::wstring RecycleBinPathOf(const std::wstring& name)
{
    const std::wstring folder = RecycleBinFolder();
    return folder.empty() || !IsSafePathComponent(name) ? std::wstring() : PathJoinW(folder, name);
}

void CUlverinList::RemoveRows(const std::vector<int>& ascending)
{
    // The selection holds row indices, which would point at other rows once some are taken out, so
    // it is cleared first.
    ClearSelection();
    RemoveRowsAt(ascending);
    Invalidate();
}

void CUlverinList::ProcessSelection(CUlverinWnd& panel, int flag)
{
    // The range check also guards the types[flag] lookup further down.
    if (flag < 0 || flag > 3 || GetSelectedIndices().empty())
        return;
    // A copy, because RemoveRows clears the list's own selection while these indices are still
    // needed.
    const std::vector<int> selected(GetSelectedIndices().begin(), GetSelectedIndices().end());
    std::wstring account, ids;
    CLocalPresence presence;
    std::vector<std::string> accessPaths, displayPaths;
    accessPaths.reserve(selected.size());
    displayPaths.reserve(selected.size());
    for (int index : selected) {
        const std::wstring access = RowUserData(index);
        const std::wstring display = RowName(index);
        // The account is the part before the first '|', taken from the first row that has one, and
        // then stands for the whole selection.
        if (account.empty())
            account = access.substr(0, access.find(L'|'));
        accessPaths.push_back(WideToUtf8(access));
        displayPaths.push_back(WideToUtf8(display));
        // For "acc|12|34" the id is "34"; ids are joined by commas and the last comma is dropped
        // after the loop.
        ids += After(access, L'|') + L",";
        ClearLocalCopy(display, presence);
    }
    if (!ids.empty())
        ids.pop_back();
    // The cache changes whether or not the service can be reached; unsharing (3) changes no cache
    // rows here.
    switch (flag) {
    case 0:
        CSqliteCloudStorage::MoveRowsToRecycle(WideToUtf8(account), accessPaths, displayPaths);
        break;
    case 1:
        CSqliteCloudStorage::RestoreRowFromRecycle(accessPaths);
        break;
    case 2:
        CSqliteCloudStorage::DeleteRowsByAccessPrefixes(accessPaths);
        break;
    default:
        break;
    }
    // Online, one request carries all the ids; offline, each node gets its own record, all with
    // the same time.
    if (UlverinOnline()) {
        panel.QueueNodeRequest(account, ids, flag);
    } else {
        // Indexed by flag, so the order must stay in step with the switch above.
        static const int types[] = {kOfflineDelete, kOfflineRestore, kOfflineDeleteForever, kOfflineRemoveShare};
        std::vector<OfflineOperationRecord> records(accessPaths.size());
        const int64_t now = static_cast<int64_t>(time(nullptr));
        for (size_t i = 0; i < accessPaths.size(); ++i) {
            const std::string& access = accessPaths[i];
            records[i].m_nType = types[flag];
            records[i].m_strId = access.substr(access.rfind('|') == std::string::npos ? 0 : access.rfind('|') + 1);
            records[i].m_strAccount = WideToUtf8(account);
            records[i].m_nDate = now;
        }
        CSqliteCloudStorage::SaveOfflineOperations(records);
    }
    // The rows go at once, without waiting for the outcome of the request.
    RemoveRows(selected);
}

void CUlverinList::DeleteLocalSelection(CUlverinWnd& panel, int kind)
{
    const bool recycle = kind == 3;
    const bool forGood = kind == 6 || kind == 7;
    if (GetSelectedIndices().empty())
        return;
    const std::vector<int> selected(GetSelectedIndices().begin(), GetSelectedIndices().end());
    // Nothing on disk is touched for these kinds, so no question is asked.
    if (!recycle && !forGood) {
        RemoveRows(selected);
        return;
    }
    const size_t count = selected.size();
    if (recycle && Ask(panel, count == 1 ? UlverinText(340) : CountQuestion(338, count, 339)) == 2)
        return;
    if (forGood && Ask(panel, count == 1 ? UlverinText(343) : CountQuestion(341, count, 342)) != 1)
        return;
    // Ends in one slash so that a name can be appended directly; the record's old path drops it
    // again, "/home/u/Docs/" being kept as "/home/u/Docs".
    std::wstring folder = panel.CurrentLocation().access;
    if (!folder.empty() && folder.back() != L'/')
        folder += L'/';
    const std::wstring bin = RecycleBinFolder();
    std::vector<int> gone;
    for (int index : selected) {
        // With no folder nothing is removed, and RemoveRowsDone then tells the user.
        if (folder.empty())
            break;
        // A name that is not a single component could lead out of the folder, so its row is
        // skipped and stays.
        const std::wstring name = RowCell(index, L"Name");
        if (!IsSafePathComponent(name))
            continue;
        const std::wstring full = folder + name;
        // An item that has already vanished also takes this way: there is nothing to recycle, and
        // its row simply goes.
        if (forGood || !Present(full)) {
            if (RemoveForGood(full))
                gone.push_back(index);
            continue;
        }
        if (bin.empty())
            continue;
        // The item is stored under a new guid, so two items of the same name do not collide in the
        // bin; the record keeps the name and folder needed to put it back.
        RecycleBinRecord record;
        record.m_strGuid = CommonFunction::Utf8ToUnicode(NewGuidString());
        record.m_strDeleteTime = NowText();
        record.m_strOldPath = folder.substr(0, folder.size() - 1);
        record.m_strName = name;
        LocalFileItem item(full);
        record.m_strLastWriteTime = item.GetWriteTimeText();
        if (IsRealFolder(full)) {
            record.m_strType = UlverinText(148);
        } else {
            record.m_strSize = item.GetSizeText();
            record.m_strType = item.GetTypeName();
        }
        const std::wstring to = PathJoinW(bin, record.m_strGuid);
        if (Present(to))
            continue;
        // The row goes in first and out again when the move fails: an item
        // in the bin without its row could never come back.
        InsertRecycleBinRow(record);
        // Reading the record back is the test that the insert worked; without it the item stays
        // where it is.
        if (SelectRecycleBinRow(record.m_strGuid).m_strGuid != record.m_strGuid) {
            CommonFunction::DebugTraceShortA("recycle bin row refused for %s\n", WideToUtf8(full).c_str());
            continue;
        }
        if (MoveFileW(full.c_str(), to.c_str())) {
            gone.push_back(index);
            continue;
        }
        CommonFunction::DebugTraceShortA("MoveFile failed,the last error code is %d\n",
                                         static_cast<int>(GetLastError()));
        CommonFunction::DebugTraceShortA("tsFullPath=%s,tsDeleteTo=%s\n", WideToUtf8(full).c_str(),
                                         WideToUtf8(to).c_str());
        DeleteRecycleBinRow(record.m_strGuid);
    }
    RemoveRowsDone(panel, selected, gone);
}

void CUlverinList::DeleteRecycledSelection(CUlverinWnd& panel)
{
    if (GetSelectedIndices().empty())
        return;
    const std::vector<int> selected(GetSelectedIndices().begin(), GetSelectedIndices().end());
    if (Ask(panel, CountQuestion(341, selected.size(), 342)) != 1)
        return;
    std::vector<int> gone;
    for (int index : selected) {
        RecycleBinRecord record;
        if (!RecordOfRow(RowName(index), record))
            continue;
        const std::wstring stored = RecycleBinPathOf(record.m_strGuid);
        // The row goes only with its item.
        if (!stored.empty() && RemoveForGood(stored)) {
            DeleteRecycleBinRow(record.m_strGuid);
            gone.push_back(index);
        }
    }
    RemoveRowsDone(panel, selected, gone);
}

// The indices in gone come from selected, each at most once, so differing sizes mean that some
// rows stayed.
void CUlverinList::RemoveRowsDone(CUlverinWnd& panel, const std::vector<int>& selected,
                                  const std::vector<int>& gone)
{
    RemoveRows(gone);
    if (gone.size() != selected.size())
        UlverinMessageBox(UlverinText(302), panel.m_hHostWnd, UlverinText(331), 0);
}

void CUlverinList::RestoreRecycledSelection(CUlverinWnd& panel)
{
    if (GetSelectedIndices().empty())
        return;
    const std::vector<int> selected(GetSelectedIndices().begin(), GetSelectedIndices().end());
    // Only restored rows are taken out; skipped or declined ones stay in the list without a
    // message.
    std::vector<int> restored;
    for (int index : selected) {
        RecycleBinRecord record;
        if (!RecordOfRow(RowName(index), record))
            continue;
        // A damaged database must not put items anywhere but into their
        // former folder.
        if (!IsSafePathComponent(record.m_strName) || record.m_strOldPath.empty() ||
            record.m_strOldPath[0] != L'/')
            continue;
        const std::wstring stored = RecycleBinPathOf(record.m_strGuid);
        if (stored.empty() || !Present(stored))
            continue;
        const bool folder = IsRealFolder(stored);
        const std::wstring former = record.OriginalPath();
        std::wstring target = former;
        // When the former place is taken, the user is asked and the item comes back beside it:
        // "/d/a.txt" as "/d/a(1).txt". If all 99 numbers are taken, it stays in the bin.
        if (Present(former)) {
            const std::wstring question = folder ? UlverinText(344) + Escaped(record.m_strName) + UlverinText(345)
                                                 : UlverinText(346) + Escaped(record.m_strName) + UlverinText(347);
            if (Ask(panel, question) != 1)
                continue;
            target = FreeNumberedName(former);
            if (target.empty())
                continue;
        } else {
            // A failure here is not reported: the move below then fails, and both the item and its
            // record stay.
            std::error_code ec;
            fs::create_directories(Native(record.m_strOldPath), ec);
        }
        // Never over an entry that turned up meanwhile.
        if (MoveFileW(stored.c_str(), target.c_str())) {
            // The record goes only after the move succeeded, since it alone knows the item's name
            // and former folder.
            DeleteRecycleBinRow(record.m_strGuid);
            restored.push_back(index);
        }
    }
    RemoveRows(restored);
}
