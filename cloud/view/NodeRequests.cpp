/*
 * Post queues requests and wakes the worker, whose Run hands them one by one, in posting order, to
 * the base class, while WaitIdle watches the queue and m_sending together.
 */
#include "cloud/view/NodeRequests.h"

#include "platform/dui/WinUser.h"
#include "platform/win/Sync.h"

CNodeRequests::~CNodeRequests()
{
    // Must happen here: the queue and lock Run uses are destroyed before the base destructor
    // starts.
    StopWorker();
}

void CNodeRequests::Post(const std::wstring& account, const std::wstring& ids, int code)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_queue.push_back({account, ids, code});
    }
    Wake();
}

void CNodeRequests::Run()
{
    // Two wakes before a run give one run: every entry is taken here.
    while (WaitForStop(0)) {
        Request next;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_sending = false;
            if (m_queue.empty())
                return;
            next = std::move(m_queue.front());
            m_queue.pop_front();
            // Set under the same lock as the pop, or WaitIdle could see an empty queue while a
            // request is still unsent.
            m_sending = true;
        }
        m_strAccount = next.account;
        m_strParam = next.ids;
        m_nCode = next.code;
        CThreadDeleteListItem::Run();
    }
    std::lock_guard<std::mutex> hold(m_lock);
    m_sending = false;
}

void CNodeRequests::WaitIdle()
{
    auto idle = [this] {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_queue.empty() && !m_sending;
    };
    // The worker may be inside a send to this thread.
    DuiWaitServingMessages(
        [&](DWORD slice) {
            if (idle())
                return true;
            Sleep(slice < 10 ? slice : 10);
            return idle();
        },
        INFINITE);
}
