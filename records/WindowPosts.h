// Records that workers post to a window by token. The toolkit drops posted
// messages of a window that is destroyed before they are served, so the
// record stays here until the window takes it or, at its WM_DESTROY, drops
// every record still addressed to it: each record is freed exactly once.
#pragma once

#include "platform/dui/WinUser.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

template <class Record> class WindowPosts
{
public:
    // False (and the record freed) when the window is gone or refuses.
    bool Post(HWND window, UINT msg, std::unique_ptr<Record> record)
    {
        // Checked and queued under the lock: a window destroyed meanwhile
        // drops the record at its WM_DESTROY, which takes the lock after us.
        std::lock_guard<std::mutex> hold(m_lock);
        if (!record || !window || !::IsWindow(window))
            return false;
        const uint64_t token = ++m_next;
        m_records.emplace(token, Entry{window, std::move(record)});
        if (::PostMessage(window, msg, 0, static_cast<LPARAM>(token)))
            return true;
        m_records.erase(token);
        return false;
    }
    std::unique_ptr<Record> Take(LPARAM token)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = m_records.find(static_cast<uint64_t>(token));
        if (it == m_records.end())
            return nullptr;
        std::unique_ptr<Record> r = std::move(it->second.record);
        m_records.erase(it);
        return r;
    }
    void Drop(HWND window)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (auto it = m_records.begin(); it != m_records.end();)
            it = it->second.window == window ? m_records.erase(it) : std::next(it);
    }
    size_t Size()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_records.size();
    }

private:
    struct Entry
    {
        HWND window;
        std::unique_ptr<Record> record;
    };
    std::mutex m_lock;
    uint64_t m_next = 0;
    std::map<uint64_t, Entry> m_records;
};
