// The panel's back and forward lists: at most a fixed number of entries, the
// oldest dropped when a new one arrives at the limit.
#pragma once

#include <deque>
#include <string>

// One visited location of the view.
struct HistoryEntry
{
    int viewKind = 0;
    std::string displayPath;
    std::string accessPath;
};

class BoundedHistory
{
public:
    explicit BoundedHistory(int maxCount = 10) : m_nMaxCount(maxCount) {}

    void Push(HistoryEntry entry);
    // Drops the newest entry; an empty history stays as it is.
    void PopBack();

    bool Empty() const { return m_entries.empty(); }
    int Count() const { return static_cast<int>(m_entries.size()); }
    int MaxCount() const { return m_nMaxCount; }
    // Newest last.
    const std::deque<HistoryEntry>& Entries() const { return m_entries; }
    const HistoryEntry& Back() const { return m_entries.back(); }
    void Clear() { m_entries.clear(); }

private:
    int m_nMaxCount;
    std::deque<HistoryEntry> m_entries;
};

// Puts the text on the clipboard as plain text (an empty text too); nothing
// when the clipboard cannot be taken. User-interface thread.
void CopyTextToClipboard(const char* text);
