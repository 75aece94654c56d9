#include "platform/dui/ControlPool.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

namespace DuiLib {

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DUI_CONTROL_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define DUI_CONTROL_POOL 0
#endif
#endif
#ifndef DUI_CONTROL_POOL
#define DUI_CONTROL_POOL 1
#endif
constexpr bool kPooled = DUI_CONTROL_POOL; // the sanitizers watch every control

class ControlPool
{
public:
    void* Take(size_t bytes)
    {
        if (!kPooled)
            return ::operator new(bytes);
        bytes = Rounded(bytes);
        std::lock_guard<std::mutex> lock(m_mutex);
        for (FreeList& list : m_free)
            if (list.bytes == bytes && list.head) {
                Slot* slot = list.head;
                list.head = slot->next;
                ++m_live;
                return slot;
            }
        if (static_cast<size_t>(m_end - m_next) < bytes && !NewBlock())
            return ::operator new(bytes);
        void* p = m_next;
        m_next += bytes;
        ++m_live;
        return p;
    }
    void Give(void* p, size_t bytes)
    {
        if (!p)
            return;
        if (!kPooled) {
            ::operator delete(p);
            return;
        }
        bytes = Rounded(bytes);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!Owns(p)) {
            ::operator delete(p);
            return;
        }
        if (--m_live == 0) {
            // The last grid's controls are gone. A refill usually follows at
            // once (the old rows are freed before the new ones are made), so
            // the blocks stay mapped and are filled again from the first; the
            // kernel may take their pages back meanwhile, as from free memory.
            for (char* block : m_blocks)
                madvise(block, kBlock, MADV_FREE);
            m_used = 0;
            m_next = m_end = nullptr;
            for (FreeList& list : m_free)
                list = FreeList();
            return;
        }
        for (FreeList& list : m_free)
            if (list.bytes == bytes || list.bytes == 0) {
                list.bytes = bytes;
                list.head = new (p) Slot{list.head};
                return;
            }
        // More sizes than lists: the slot is not used again.
    }

private:
    struct Slot
    {
        Slot* next;
    };
    struct FreeList
    {
        size_t bytes = 0;
        Slot* head = nullptr;
    };
    static constexpr size_t kHugePage = size_t(2) << 20;
    static constexpr size_t kBlock = 2 * kHugePage;
    static size_t Rounded(size_t bytes) { return (std::max(bytes, sizeof(Slot)) + 15) & ~size_t(15); }
    bool Owns(const void* p) const
    {
        for (char* block : m_blocks)
            if (p >= block && p < block + kBlock)
                return true;
        return false;
    }
    bool NewBlock()
    {
        if (m_used < m_blocks.size()) {
            m_next = m_blocks[m_used++];
            m_end = m_next + kBlock;
            return true;
        }
        // Aligned to a huge page, so that the whole block can be one.
        void* raw = mmap(nullptr, kBlock + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED)
            return false;
        const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
        const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
        if (aligned > start)
            munmap(raw, aligned - start);
        if (aligned + kBlock < start + kBlock + kHugePage)
            munmap(reinterpret_cast<void*>(aligned + kBlock), start + kHugePage - aligned);
        char* block = reinterpret_cast<char*>(aligned);
        madvise(block, kBlock, MADV_HUGEPAGE);
        m_blocks.push_back(block);
        m_used = m_blocks.size();
        m_next = block;
        m_end = block + kBlock;
        return true;
    }

    std::mutex m_mutex;
    std::vector<char*> m_blocks;
    size_t m_used = 0; // blocks handed out since the pool was last empty
    char* m_next = nullptr;
    char* m_end = nullptr;
    size_t m_live = 0;
    FreeList m_free[8];
};

ControlPool& Pool()
{
    // Never destroyed: controls may outlive every other static.
    static ControlPool* pool = new ControlPool;
    return *pool;
}

} // namespace

void* TakeControlMemory(size_t bytes)
{
    return Pool().Take(bytes);
}

void GiveControlMemory(void* p, size_t bytes)
{
    Pool().Give(p, bytes);
}

} // namespace DuiLib
