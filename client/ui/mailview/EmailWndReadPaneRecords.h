// Records of the reading pane's workers on their way to the user-interface
// thread, held by token: a message that arrives late, twice or after the
// view is gone finds nothing and frees nothing twice.
#pragma once

#include "platform/dui/WinUser.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

template <class Record> class PendingPaneRecords
{
public:
    uint64_t Put(std::unique_ptr<Record> record)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const uint64_t token = ++m_next;
        m_records.emplace(token, std::move(record));
        return token;
    }
    std::unique_ptr<Record> Take(uint64_t token)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_records.find(token);
        if (it == m_records.end())
            return nullptr;
        std::unique_ptr<Record> r = std::move(it->second);
        m_records.erase(it);
        return r;
    }
    // Posts the record's token to host; a record the host cannot take is freed.
    void Post(HWND host, UINT msg, std::unique_ptr<Record> record, LPARAM lParam)
    {
        const uint64_t token = Put(std::move(record));
        if (!::PostMessage(host, msg, static_cast<WPARAM>(token), lParam))
            Take(token);
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_records.clear();
    }
    size_t Size()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_records.size();
    }

private:
    std::mutex m_lock;
    uint64_t m_next = 0;
    std::map<uint64_t, std::unique_ptr<Record>> m_records;
};

struct MailShowContent;
struct SecureMailContent;
PendingPaneRecords<MailShowContent>& PendingShowRecords();
PendingPaneRecords<SecureMailContent>& PendingSecureRecords();
