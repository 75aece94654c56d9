// The queue shape through which the transfer work hands packets from thread
// to thread: shared pointers, first in first out, under the queue's own lock.
// Users append under Lock(); PopFront takes the first packet as one step.
#pragma once

#include <list>
#include <memory>
#include <mutex>

template <class Packet> class LockedPacketQueue
{
public:
    // False, and out untouched, when the queue is empty.
    bool PopFront(std::shared_ptr<Packet>& out)
    {
        std::lock_guard<std::mutex> hold(m_cs);
        if (m_list.empty())
            return false;
        out = m_list.front();
        m_list.pop_front();
        return true;
    }

    void PushBack(std::shared_ptr<Packet> packet)
    {
        std::lock_guard<std::mutex> hold(m_cs);
        m_list.push_back(std::move(packet));
    }

    size_t Size() const
    {
        std::lock_guard<std::mutex> hold(m_cs);
        return m_list.size();
    }

private:
    std::list<std::shared_ptr<Packet>> m_list;
    mutable std::mutex m_cs;
};
