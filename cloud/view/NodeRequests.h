// The list's delete worker with a queue of its own: each request is one entry
// handed over under the lock, so a second request never replaces a first
// one that was not sent yet.
#pragma once

#include "cloud/service/UlverinWorkers.h"

#include <deque>
#include <mutex>
#include <string>

class CNodeRequests : public CThreadDeleteListItem
{
public:
    explicit CNodeRequests(CUlverinWnd* view) : CThreadDeleteListItem(view, NotStarted{}) { BeginThread(); }
    ~CNodeRequests() override;
    // code: 0 delete, 1 restore, 2 delete for good, 3 unshare; ids joined by ",".
    void Post(const std::wstring& account, const std::wstring& ids, int code);
    void Run() override;
    // Waits, serving sent messages, until every queued request has been sent.
    void WaitIdle();

private:
    struct Request
    {
        std::wstring account;
        std::wstring ids;
        int code;
    };
    std::mutex m_lock;
    std::deque<Request> m_queue;
    bool m_sending = false; // under m_lock
};
