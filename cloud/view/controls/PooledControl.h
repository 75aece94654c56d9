// Row controls made and freed by the ten thousand: their memory comes from
// blocks of equal slots, so a fill touches neighbouring memory and frees
// reuse the slots of the rows before. Any thread may make or free them.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace cloud_view {

template <size_t Size, size_t Align>
class SlotPool
{
public:
    static void* Take()
    {
        SlotPool& p = Get();
        std::lock_guard<std::mutex> lock(p.m_lock);
        if (!p.m_free)
            p.Grow();
        Slot* s = p.m_free;
        p.m_free = s->next;
        return s;
    }
    static void Give(void* at)
    {
        if (!at)
            return;
        SlotPool& p = Get();
        std::lock_guard<std::mutex> lock(p.m_lock);
        Slot* s = static_cast<Slot*>(at);
        s->next = p.m_free;
        p.m_free = s;
    }

private:
    union alignas(Align) Slot {
        Slot* next;
        unsigned char bytes[Size];
    };
    static constexpr size_t kSlotsPerBlock = 256;

    static SlotPool& Get()
    {
        // Never destroyed: controls may be freed during static destruction.
        static SlotPool* pool = new SlotPool;
        return *pool;
    }
    void Grow()
    {
        m_blocks.emplace_back(new Slot[kSlotsPerBlock]);
        Slot* block = m_blocks.back().get();
        // Handed out front to back.
        for (size_t i = kSlotsPerBlock; i-- > 0;) {
            block[i].next = m_free;
            m_free = &block[i];
        }
    }

    std::mutex m_lock;
    Slot* m_free = nullptr;
    std::vector<std::unique_ptr<Slot[]>> m_blocks;
};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPoolControls = false; // the sanitizers watch each control's own block
#else
constexpr bool kPoolControls = true;
#endif

// A control of class Base whose memory comes from the slot pool.
template <class Base>
class Pooled final : public Base
{
public:
    using Base::Base;
    static void* operator new(size_t size)
    {
        if (!kPoolControls || size > sizeof(Base))
            return ::operator new(size);
        return Pool::Take();
    }
    static void operator delete(void* at, size_t size)
    {
        if (!kPoolControls || size > sizeof(Base))
            ::operator delete(at);
        else
            Pool::Give(at);
    }

private:
    using Pool = SlotPool<sizeof(Base), alignof(Base)>;
};

} // namespace cloud_view
