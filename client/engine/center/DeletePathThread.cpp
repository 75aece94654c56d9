/*
 * Deletes cache folders on a worker thread that takes them one by one from a locked list.
 * QueueDelete renames a folder, lists it and sets the work event, so its caller waits for no more
 * than the rename. DoTask first lets DeleteLeftovers add old renamed folders to the list, then
 * sleeps until the stop event ends it or the work event sends it to DeleteTree with the next path.
 */
#include "client/engine/center/DeletePathThread.h"

#include "common/PathHelpers.h"
#include "common/StringConversion.h"
#include "common/StringUtil.h"
#include "common/VolumeLetter.h"
#include "platform/win/Kernel.h"
#include "platform/win/Sync.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

CDeletePathThread::CDeletePathThread()
{
    m_hEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    // Manual reset: the event stays set over many rounds until DoTask finds the list empty.
    m_hWorkEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
}

CDeletePathThread::~CDeletePathThread()
{
    // Set before the stop, so a long DeleteTree breaks off at its next entry. What remains still
    // has its "~delete~" name and is found at the next start.
    m_bAbort = true;
    if (IsRunning())
        StopThread();
    CloseHandle(m_hWorkEvent);
}

std::wstring CDeletePathThread::CacheRoot()
{
    return WithTrailingSepW(PathJoinW(g_wstrVolumeLetter, L"DazeroVevor"));
}

void CDeletePathThread::QueueDelete(std::wstring path)
{
    // The path must not end in a slash. "/c/m/12" gives the parent "/c/m/", so the new name stays
    // in the same directory.
    const size_t slash = path.rfind(L'/');
    const std::wstring parent = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
    const std::wstring target = parent + L"~delete~" + Utf8ToWide(NewGuidString());
    std::error_code ec;
    fs::rename(NativePath(path), NativePath(target), ec);
    AddPath(target);
    SetEvent(m_hWorkEvent);
}

void CDeletePathThread::AddPath(const std::wstring& path)
{
    std::lock_guard<std::mutex> lock(m_listLock);
    for (const std::wstring& p : m_paths) {
        if (p == path)
            return;
    }
    m_paths.push_back(path);
}

void CDeletePathThread::DeleteLeftovers()
{
    const std::wstring root = CacheRoot();
    std::error_code ec;
    for (fs::directory_iterator it(NativePath(root), ec), end; !ec && it != end && !m_bAbort;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("~delete~", 0) == 0)
            AddPath(root + Utf8ToWide(name));
    }
}

bool CDeletePathThread::DeleteTree(const std::wstring& path)
{
    if (path.empty())
        return false;
    const std::wstring folder = WithTrailingSepW(path);
    std::error_code ec;
    for (fs::directory_iterator it(NativePath(folder), ec), end; !ec && it != end; it.increment(ec)) {
        if (m_bAbort)
            break;
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        const std::wstring full = folder + Utf8ToWide(name);
        std::error_code typeError;
        // is_directory follows links, so the second test makes a link to a folder be unlinked
        // itself instead of having its target emptied.
        if (it->is_directory(typeError) && !it->is_symlink(typeError)) {
            DeleteTree(full);
            continue;
        }
        const std::string native = NativePath(full);
        chmod(native.c_str(), 0600);
        if (unlink(native.c_str()) != 0)
            DebugTraceW(L"删除文件失败, filename:%s, errno:%d\n", full.c_str(), errno);
    }
    if (rmdir(NativePath(folder).c_str()) == 0) {
        DebugTraceW(L"删除目录成功, path:%s\n", folder.c_str());
        return true;
    }
    // A folder that is already gone counts as deleted.
    if (errno == ENOENT)
        return true;
    DebugTraceW(L"删除目录失败, path:%s, errno:%d\n", folder.c_str(), errno);
    return false;
}

int CDeletePathThread::DoTask()
{
    DeleteLeftovers();
    for (;;) {
        HANDLE handles[2] = {m_hEvent, m_hWorkEvent};
        if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
            return 0;
        std::wstring path;
        {
            std::lock_guard<std::mutex> lock(m_listLock);
            if (m_paths.empty()) {
                // Reset under the list's lock: QueueDelete sets the event only after adding its
                // path, so a path added just after this check sets it again.
                ResetEvent(m_hWorkEvent);
                continue;
            }
            path = m_paths.front();
            m_paths.pop_front();
        }
        DeleteTree(path);
    }
}
