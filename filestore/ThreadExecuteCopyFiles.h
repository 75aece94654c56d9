// The copy worker: copies or moves one packet's items into its folder,
// asking the panel (through the host window) about each name clash, then
// tells the panel that it ended.
#pragma once

#include "filestore/TamsickThreadBase.h"
#include "filestore/TmCopy.h"
#include "filestore/TmRecords.h"

#include <memory>

class CThreadExecuteCopyFiles : public CTamsickThreadBase
{
public:
    CThreadExecuteCopyFiles(const std::shared_ptr<CopyFileInfo>& packet, int kind);
    ~CThreadExecuteCopyFiles() override;
    int DoTask() override;

    // What the last run did (read after the thread ended).
    CopyOutcome outcome;

private:
    std::shared_ptr<CopyFileInfo> m_packet;
    int m_kind;
};
