// An open table of handles: a slot holds a value that names an entry kept
// elsewhere (a list position, an entry number), and the entry's key is read
// through it, so a slot costs one value. The caller gives each call the key's
// hash and how to tell a match; growing and removing ask `hashOf` for the
// hash of a held value. Probed in turn from the hash's top bits, at most half
// full; a removal moves the later slots of its run back, so no slot is ever
// marked deleted. A free slot holds Value() (an entry number 0), or, for
// FreeSlot::Given, the value given to Clear (a list's end); the first is told
// without a load, which the probe loops feel.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

enum class FreeSlot { Zero, Given };

template <class Value, FreeSlot kFree = FreeSlot::Zero> class OpenTable
{
public:
    OpenTable() = default;

    // The value of a free slot; Find gives it when nothing matches.
    const Value& Empty() const { return m_empty; }
    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    // Slots held, free ones included: the table's memory.
    size_t capacity() const { return m_slots.size(); }

    // Empties the table and gives its memory back.
    void Clear()
    {
        std::vector<Value>().swap(m_slots);
        m_count = 0;
    }
    // As Clear; `empty` marks a free slot from now on.
    void Clear(Value empty)
    {
        static_assert(kFree == FreeSlot::Given);
        Clear();
        m_empty = empty;
    }

    // Room for `count` values without growing.
    template <class HashOf> void Reserve(size_t count, HashOf&& hashOf)
    {
        size_t size = kMinSlots;
        while (size < count * 2)
            size *= 2;
        if (size > m_slots.size())
            Rehash(size, hashOf);
    }

    // The first value on the hash's run that `match` holds for, else Empty().
    template <class Match> Value Find(uint64_t hash, Match&& match) const
    {
        const size_t slot = SlotOf(hash, match);
        return slot < m_slots.size() ? m_slots[slot] : m_empty;
    }

    // Calls visit(value) for each value on the hash's run, keys other than
    // the hash's among them, until it returns false.
    template <class Visit> void VisitRun(uint64_t hash, Visit&& visit) const
    {
        if (m_slots.empty())
            return;
        for (size_t slot = Home(hash); !IsFree(m_slots[slot]); slot = Next(slot))
            if (!visit(m_slots[slot]))
                return;
    }

    // Adds the value unless a held one matches (then false and nothing added).
    // `match` and `hashOf` are asked of held values only.
    template <class Match, class HashOf> bool Insert(Value value, uint64_t hash, Match&& match, HashOf&& hashOf)
    {
        if (!m_slots.empty()) {
            size_t slot = Home(hash);
            for (; !IsFree(m_slots[slot]); slot = Next(slot))
                if (match(m_slots[slot]))
                    return false;
            if ((m_count + 1) * 2 <= m_slots.size()) {
                m_slots[slot] = value;
                ++m_count;
                return true;
            }
        }
        Rehash(std::max(kMinSlots, m_slots.size() * 2), hashOf);
        Place(value, hash);
        ++m_count;
        return true;
    }

    // Adds the value beside any of the same key.
    template <class HashOf> void InsertAnother(Value value, uint64_t hash, HashOf&& hashOf)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            Rehash(std::max(kMinSlots, m_slots.size() * 2), hashOf);
        Place(value, hash);
        ++m_count;
    }

    // Takes out the first value on the hash's run that `match` holds for and
    // gives it; Empty() when none does.
    template <class Match, class HashOf> Value Erase(uint64_t hash, Match&& match, HashOf&& hashOf)
    {
        size_t slot = SlotOf(hash, match);
        if (slot >= m_slots.size())
            return m_empty;
        const Value taken = m_slots[slot];
        // A later value of the run moves into the gap unless its probe, from
        // its home, would then meet the gap first.
        const size_t mask = m_slots.size() - 1;
        for (size_t next = Next(slot); !IsFree(m_slots[next]); next = Next(next)) {
            const size_t home = Home(hashOf(m_slots[next]));
            if (((next - home) & mask) >= ((next - slot) & mask)) {
                m_slots[slot] = m_slots[next];
                slot = next;
            }
        }
        m_slots[slot] = m_empty;
        --m_count;
        return taken;
    }

private:
    static constexpr size_t kMinSlots = 16;

    size_t Home(uint64_t hash) const
    {
        // The product's top bits: every bit of the hash moves them.
        return static_cast<size_t>((hash * 0x9E3779B97F4A7C15ull) >> m_shift);
    }
    bool IsFree(const Value& value) const
    {
        if constexpr (kFree == FreeSlot::Zero)
            return value == Value();
        else
            return value == m_empty;
    }
    size_t Next(size_t slot) const { return (slot + 1) & (m_slots.size() - 1); }
    // The slot of the first match, or the table's size.
    template <class Match> size_t SlotOf(uint64_t hash, Match& match) const
    {
        if (m_slots.empty())
            return 0;
        for (size_t slot = Home(hash); !IsFree(m_slots[slot]); slot = Next(slot))
            if (match(m_slots[slot]))
                return slot;
        return m_slots.size();
    }
    void Place(Value value, uint64_t hash)
    {
        size_t slot = Home(hash);
        while (!IsFree(m_slots[slot]))
            slot = Next(slot);
        m_slots[slot] = value;
    }
    template <class HashOf> void Rehash(size_t size, HashOf& hashOf)
    {
        std::vector<Value> old(size, m_empty);
        old.swap(m_slots);
        m_shift = 64 - std::countr_zero(size);
        for (const Value& value : old)
            if (!IsFree(value))
                Place(value, hashOf(value));
    }

    std::vector<Value> m_slots;
    Value m_empty = Value();
    size_t m_count = 0;
    unsigned m_shift = 64;
};
