#include "filestore/ThreadExecuteCopyFiles.h"

#include "platform/dui/UIlib.h"

CThreadExecuteCopyFiles::CThreadExecuteCopyFiles(const std::shared_ptr<CopyFileInfo>& packet, int kind)
    : m_packet(packet), m_kind(kind)
{
}

CThreadExecuteCopyFiles::~CThreadExecuteCopyFiles() = default;

int CThreadExecuteCopyFiles::DoTask()
{
    if (!m_packet || m_packet->cancelled)
        return 0;
    const HWND host = m_packet->hostWindow;
    auto ask = [&](const std::wstring& name) {
        const LRESULT answer = ::SendMessage(host, UM_COPY_CLASH, 0, reinterpret_cast<LPARAM>(&name));
        return answer == 1 ? ClashAnswer::kReplace : answer == 2 ? ClashAnswer::kKeepBoth : ClashAnswer::kSkip;
    };
    auto stop = [this] { return WaitForStop(0) == 0; };
    outcome = m_packet->renames.empty()
                  ? CopyItemsInto(m_packet->sources, m_packet->targetFolder, m_packet->cut, ask, stop)
                  : CopyFilesAs(m_packet->renames, stop);
    if (WaitForStop(0) != 0)
        ::SendMessage(host, UM_COPY_DONE, static_cast<WPARAM>(m_kind), reinterpret_cast<LPARAM>(&m_packet->targetFolder));
    return 0;
}
