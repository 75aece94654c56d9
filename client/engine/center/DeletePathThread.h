// Removes folder trees of the message cache in the background: a folder is
// first renamed to "~delete~<GUID>" beside itself, then deleted; such folders
// left by an earlier run are deleted when the worker starts.
#pragma once

#include "common/ThreadBases.h"

#include <atomic>
#include <list>
#include <mutex>
#include <string>

class CDeletePathThread : public CTmThreadBase
{
public:
    CDeletePathThread();
    ~CDeletePathThread() override;

    void QueueDelete(std::wstring path);
    void AddPath(const std::wstring& path);
    bool DeleteTree(const std::wstring& path);
    void DeleteLeftovers();
    int DoTask() override;

    // The message-cache root the leftovers are looked for in.
    static std::wstring CacheRoot();

private:
    std::list<std::wstring> m_paths;
    std::mutex m_listLock;
    HANDLE m_hWorkEvent;
    std::atomic<bool> m_bAbort{false};
};
