#include "client/engine/center/SendQueue.h"

#include "client/engine/protocol/EmailAccounts.h"
#include "common/PathHelpers.h"
#include "platform/win/Kernel.h"
#include "platform/win/Sync.h"
#include "platform/win/Threads.h"

bool CSendQueue::Add(SendEmailTask task)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_tasks.push_back(std::move(task));
    ++m_nPending;
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, ThreadProc, this, 0, nullptr));
    if (!thread) {
        // No thread to take it: the task stays unaccepted rather than silently queued forever.
        m_tasks.pop_back();
        --m_nPending;
        return false;
    }
    // Nobody joins a send thread: the pending count says when all have ended.
    CloseHandle(thread);
    return true;
}

bool CSendQueue::Pop(SendEmailTask& task)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_tasks.empty())
        return false;
    task = std::move(m_tasks.front());
    m_tasks.pop_front();
    return true;
}

unsigned CSendQueue::ThreadProc(void* param)
{
    auto* self = static_cast<CSendQueue*>(param);
    SendEmailTask task;
    if (!self->Pop(task)) {
        DebugTraceW(L"没有取到发送邮件任务\n");
        --self->m_nPending;
        return static_cast<unsigned>(-1);
    }
    // At exit the task still runs: it is stored in the outbox before the stop test ends it.
    ++self->m_nRunning;
    self->m_run(task);
    --self->m_nRunning;
    --self->m_nPending;
    return 0;
}

CSendQueue::Registration::Registration(CSendQueue& queue, int32_t mailId, CEmailAccounts* connection)
    : m_queue(queue), m_id(mailId)
{
    std::lock_guard<std::mutex> hold(m_queue.m_lock);
    m_queue.m_connections[m_id] = connection;
}

void CSendQueue::Registration::Release()
{
    if (m_bDone)
        return;
    std::lock_guard<std::mutex> hold(m_queue.m_lock);
    m_queue.m_connections.erase(m_id);
    m_bDone = true;
}

bool CSendQueue::WithConnection(int32_t mailId, const std::function<void(CEmailAccounts&)>& f)
{
    std::lock_guard<std::mutex> hold(m_lock);
    const auto it = m_connections.find(mailId);
    if (it == m_connections.end() || !it->second)
        return false;
    f(*it->second);
    return true;
}

bool CSendQueue::CancelMatching(const std::wstring& account, bool cancel)
{
    bool any = false;
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto& [id, connection] : m_connections) {
        if (account != kAll && connection->GetAccount().aEmailAddress != account)
            continue;
        any = true;
        if (cancel) {
            connection->CancelOperation();
            DebugTraceA("操作取消\n");
        }
    }
    return any;
}

void CSendQueue::Stop(const std::wstring& account)
{
    if (!CancelMatching(account, true)) {
        DebugTraceA("当前发送邮件过程不是给定邮箱帐号，没有动作\n");
        return;
    }
    DebugTraceA("正在退出发送邮件过程");
    while (CancelMatching(account, false)) {
        Sleep(100);
        DebugTraceA("*");
    }
    DebugTraceA("退出结束\n");
}

void CSendQueue::WaitAll()
{
    // Cancelled transfers fail fast; a send between two connections is
    // cancelled on its next turn.
    while (m_nPending.load() > 0) {
        Stop(kAll);
        Sleep(100);
    }
}
