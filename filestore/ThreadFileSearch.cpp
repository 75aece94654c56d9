/*
 * Walks a folder tree on a worker thread and turns matching names into list rows. DoTask starts
 * SearchFolder, which reads one folder to its end before it recurses, and sends what is left in
 * m_batch afterwards. The batch owns its rows: after a send, FreeBatch deletes those the receiver
 * left in it.
 */
#include "filestore/ThreadFileSearch.h"

#include "filestore/TamsickTexts.h"
#include "filestore/TmFiles.h"

#include "common/TextMatch.h"
#include "common/PathHelpers.h"
#include "common/StringConversion.h"
#include "platform/win/Files.h"

#include <sys/stat.h>

#include <vector>

bool WildcardMatchWide(const std::wstring& name, const std::wstring& pattern)
{
    // WildcardMatch takes the pattern first, the reverse of this function's order.
    return WildcardMatch(WideToUtf8(pattern).c_str(), WideToUtf8(name).c_str());
}

CThreadFileSearch::CThreadFileSearch(HWND host, const std::wstring& folder, const std::wstring& pattern)
    : m_hHost(host), m_folder(folder.substr(0, 259)), m_pattern(WideToUtf8(pattern.substr(0, 259))),
      m_personal(GetPersonalFolderPath()), m_personalShown(TmText(3110))
{
}

CThreadFileSearch::~CThreadFileSearch()
{
    FreeBatch();
}

void CThreadFileSearch::Send(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (WaitForStop(0) != 0)
        ::SendMessage(m_hHost, msg, wParam, lParam);
}

void CThreadFileSearch::FreeBatch()
{
    for (ListRowRecord* row : m_batch)
        delete row;
    m_batch.clear();
}

int CThreadFileSearch::DoTask()
{
    SearchFolder(m_folder);
    if (!m_batch.empty())
        Send(UM_LIST_ADD_ROWS, kSearchResults, reinterpret_cast<LPARAM>(&m_batch));
    FreeBatch();
    Send(UM_LOCATION_LISTED, 0, reinterpret_cast<LPARAM>(&m_folder));
    return 0;
}

void CThreadFileSearch::SearchFolder(const std::wstring& folder)
{
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(JoinPath(folder, L"*.*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return;
    std::vector<std::wstring> subfolders;
    // The shown folder of a hit: the personal folder under its caption.
    std::wstring shown = folder;
    while (shown.size() > 1 && shown.back() == L'/')
        shown.pop_back();
    // The added slashes make the match end at a folder boundary: with /home/ann as personal
    // folder, /home/ann/x becomes the caption plus /x, while /home/anna stays as it is.
    if (!m_personal.empty() && (shown + L"/").compare(0, m_personal.size() + 1, m_personal + L"/") == 0)
        shown = m_personalShown + shown.substr(m_personal.size());
    do {
        if (WaitForStop(0) == 0)
            break;
        const std::wstring name = fd.cFileName;
        // In a do-while loop, continue still runs the FindNextFileW condition, so the walk moves
        // on.
        if (name == L"." || name == L".." || IsHiddenName(name))
            continue;
        const bool isFolder = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // Links are listed but never walked into.
        struct stat st;
        // Queued before the name is tested, so a folder that does not match is still searched.
        // lstat sees the link itself, which keeps a link to a parent folder from causing endless
        // recursion.
        if (isFolder && lstat(NativePath(JoinPath(folder, name)).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            subfolders.push_back(JoinPath(folder, name));
        if (!WildcardMatch(m_pattern.c_str(), WideToUtf8(name).c_str()))
            continue;
        auto* row = new ListRowRecord;
        row->r[1] = row->r[3] = name;
        row->r[4] = FormatWriteTime(fd);
        if (isFolder) {
            row->r[2] = L"Tamsick/MainWnd/folder.png";
            row->r[5] = TmText(3128);
        } else {
            row->r[2] = GetCachedShellIconPath(name, false);
            row->r[5] = GetTypeName(JoinPath(folder, name));
            row->r[6] = FormatSizeKB(FindDataSize(fd));
        }
        row->r[7] = shown;
        m_batch.push_back(row);
        if (m_batch.size() % kBatchRows == 0) {
            Send(UM_LIST_ADD_ROWS, kSearchResults, reinterpret_cast<LPARAM>(&m_batch));
            FreeBatch();
        }
    } while (FindNextFileW(h, &fd));
    // Closed before the recursion, so a deep tree does not hold one open search per level.
    FindClose(h);
    for (const std::wstring& sub : subfolders) {
        if (WaitForStop(0) == 0)
            return;
        SearchFolder(sub);
    }
}
