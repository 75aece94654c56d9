#include "filestore/RecycleBinCommands.h"

#include "filestore/TamsickTexts.h"
#include "filestore/TmFiles.h"

#include "common/CommonFunction.h"
#include "common/LocalFileTree.h"
#include "common/PathHelpers.h"
#include "platform/win/Files.h"
#include "platform/win/Guid.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>

namespace {

bool LExists(const std::string& path, struct stat* st = nullptr)
{
    struct stat s;
    return lstat(path.c_str(), st ? st : &s) == 0;
}

bool IsRealDirectory(const std::wstring& path)
{
    struct stat st;
    return LExists(NativePath(path), &st) && S_ISDIR(st.st_mode);
}

std::wstring NewGuidText()
{
    GUID g{};
    if (CoCreateGuid(&g) != S_OK)
        return std::wstring();
    wchar_t text[40];
    swprintf(text, 40, L"%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1, g.Data2, g.Data3, g.Data4[0],
             g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

std::wstring NowText()
{
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    wchar_t text[32];
    wcsftime(text, 32, L"%Y/%m/%d %H:%M", &local);
    return text;
}

std::wstring ParentOf(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L'/');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring LeafOf(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L'/');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

} // namespace

bool DeletePathPermanently(const std::wstring& path)
{
    const std::string p = NativePath(path);
    return !p.empty() && LExists(p) && DeleteLocalTree(p);
}

std::wstring MakeUniqueFolderPath(const std::wstring& path)
{
    std::wstring candidate;
    for (int n = 1;; ++n) {
        candidate = path + L"(" + std::to_wstring(n) + L")";
        if (!LExists(NativePath(candidate)))
            return candidate;
    }
}

RecycleBinRecord MakeRecycleBinRecord(const std::wstring& path)
{
    RecycleBinRecord r;
    r.oldFolder = ParentOf(path);
    r.name = LeafOf(path);
    r.deleteTime = NowText();
    WIN32_FIND_DATAW fd{};
    HANDLE h = FindFirstFileW(path.c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        FindClose(h);
        r.lastWriteTime = FormatWriteTime(fd);
    }
    if (IsRealDirectory(path)) {
        r.type = TmText(3128);
    } else {
        r.size = FormatSizeKB(FindDataSize(fd));
        r.type = GetTypeName(path);
    }
    return r;
}

RecycleResult MoveToRecycleBin(const RecycleBinPlace& place, const std::wstring& path, std::wstring* guid)
{
    if (!LExists(NativePath(path)))
        return RecycleResult::kMissing;
    RecycleBinRecord r = MakeRecycleBinRecord(path);
    r.guid = NewGuidText();
    if (r.guid.empty())
        return RecycleResult::kRowNotWritten;
    const std::wstring kept = JoinPath(place.folder, r.guid);
    // The row first: an item that moved in without its row could never be
    // listed or restored.
    if (!InsertRecycleBinRow(place.dbPath, r, place.busyMs)) {
        DebugTraceA("recycle bin: no row written, %s stays\n", NativePath(path).c_str());
        return RecycleResult::kRowNotWritten;
    }
    if (!MoveFileW(path.c_str(), kept.c_str())) {
        DebugTraceA("MoveFile failed,the last error code is %u\n", static_cast<unsigned>(GetLastError()));
        DeleteRecycleBinRow(place.dbPath, r.guid, place.busyMs);
        return RecycleResult::kMoveFailed;
    }
    if (guid)
        *guid = r.guid;
    return RecycleResult::kKept;
}

RestoreResult RestoreFromRecycleBin(const RecycleBinPlace& place, const std::wstring& guid,
                                    const std::function<bool(bool, const std::wstring&)>& askCopy,
                                    std::wstring* restoredPath)
{
    RecycleBinRecord r;
    // A GUID or name that is not one plain component never reaches a path.
    if (!IsPlainPathComponent(guid) || !SelectRecycleBinRow(place.dbPath, guid, r, place.busyMs) ||
        !IsPlainPathComponent(r.name) || r.oldFolder.empty())
        return RestoreResult::kNoRow;
    const std::wstring kept = JoinPath(place.folder, r.guid);
    const bool folder = IsRealDirectory(kept);
    std::wstring target = JoinPath(r.oldFolder, r.name);
    if (LExists(NativePath(target))) {
        if (!askCopy || !askCopy(folder, r.name))
            return RestoreResult::kCancelled;
        target = CommonFunction::MakeUniqueFileName(target);
    } else {
        std::error_code ec;
        std::filesystem::create_directories(NativePath(r.oldFolder), ec);
    }
    if (!MoveFileW(kept.c_str(), target.c_str()))
        return RestoreResult::kMoveFailed;
    DeleteRecycleBinRow(place.dbPath, r.guid, place.busyMs);
    if (restoredPath)
        *restoredPath = target;
    return RestoreResult::kRestored;
}

std::vector<std::wstring> DeleteKeptItems(const RecycleBinPlace& place, const std::vector<std::wstring>& guids)
{
    std::vector<std::wstring> left;
    for (const std::wstring& guid : guids) {
        if (!IsPlainPathComponent(guid))
            continue;
        const std::wstring kept = JoinPath(place.folder, guid);
        const bool gone = !LExists(NativePath(kept)) || DeletePathPermanently(kept);
        if (!gone || !DeleteRecycleBinRow(place.dbPath, guid, place.busyMs))
            left.push_back(guid);
    }
    return left;
}

std::vector<std::wstring> EmptyRecycleBinFolder(const RecycleBinPlace& place)
{
    std::vector<RecycleBinRecord> rows;
    const bool allRead = ReadAllRecycleBinRows(place.dbPath, rows, place.busyMs);
    std::vector<std::wstring> guids;
    for (const RecycleBinRecord& r : rows)
        guids.push_back(r.guid);
    std::vector<std::wstring> left = DeleteKeptItems(place, guids);
    // What lies in the folder without a row can never be restored; without
    // the whole table nobody can tell which those are.
    const std::string folder = NativePath(place.folder);
    DIR* dir = allRead ? opendir(folder.c_str()) : nullptr;
    if (dir) {
        std::set<std::wstring> known(guids.begin(), guids.end());
        std::vector<std::string> names;
        while (dirent* e = readdir(dir))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..") &&
                !known.count(CommonFunction::Utf8ToUnicode(e->d_name)))
                names.push_back(e->d_name);
        closedir(dir);
        for (const std::string& name : names)
            DeleteLocalTree(folder + "/" + name);
    }
    CreateDirectoryW(place.folder.c_str(), nullptr);
    return left;
}
