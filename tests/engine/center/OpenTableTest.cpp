// The open table of handles against a plain std::unordered_map over random
// inserts, removals and lookups, in the two ways the engine uses it: one
// value per key (the body queue, the model's ids) and several values of one
// key (the model's UIDs).
#include "client/engine/model/OpenTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

// The entries the handles name: handle h is keys[h - 1].
struct Entries
{
    std::vector<uint32_t> keys;
    // Few distinct hashes beside many keys, so runs are long and cross the table's end.
    uint32_t buckets = 0;
    uint64_t HashOfKey(uint32_t key) const { return buckets ? key % buckets : key; }
    auto HashOf() const
    {
        return [this](uint32_t handle) { return HashOfKey(keys.at(handle - 1)); };
    }
    auto KeyIs(uint32_t key) const
    {
        return [this, key](uint32_t handle) { return keys.at(handle - 1) == key; };
    }
};

// Over keys of a range that grows, then shrinks, so the table grows and empties again.
template <class Table> void AgreeWithAPlainMap(Table& table, uint32_t buckets)
{
    Entries entries;
    entries.buckets = buckets;
    const uint32_t none = table.Empty();
    std::unordered_map<uint32_t, uint32_t> plain;
    std::mt19937 random(11);
    size_t largest = 0;
    for (int step = 0; step < 60000; ++step) {
        const uint32_t range = step < 30000 ? 50 + step / 10 : 3050 - (step - 30000) / 10;
        const uint32_t key = random() % range;
        const unsigned what = random() % 100;
        const auto held = plain.find(key);
        if (what < (step < 30000 ? 50u : 25u)) {
            entries.keys.push_back(key);
            const uint32_t handle = static_cast<uint32_t>(entries.keys.size());
            const bool bNew = held == plain.end();
            ASSERT_EQ(table.Insert(handle, entries.HashOfKey(key), entries.KeyIs(key), entries.HashOf()), bNew)
                << step;
            if (bNew)
                plain.emplace(key, handle);
        } else if (what < 75) {
            const uint32_t taken = table.Erase(entries.HashOfKey(key), entries.KeyIs(key), entries.HashOf());
            ASSERT_EQ(taken, held == plain.end() ? none : held->second) << step;
            if (held != plain.end())
                plain.erase(held);
        } else {
            ASSERT_EQ(table.Find(entries.HashOfKey(key), entries.KeyIs(key)), held == plain.end() ? none : held->second)
                << step;
        }
        ASSERT_EQ(table.size(), plain.size()) << step;
        // At most half full.
        ASSERT_LE(table.size() * 2, std::max<size_t>(table.capacity(), 1)) << step;
        largest = std::max(largest, plain.size());
    }
    EXPECT_GT(largest, 1000u);
    // Every key of the range once more, held or not.
    for (uint32_t key = 0; key < 3050; ++key) {
        const auto held = plain.find(key);
        EXPECT_EQ(table.Find(entries.HashOfKey(key), entries.KeyIs(key)), held == plain.end() ? none : held->second)
            << key;
    }
}

TEST(OpenTable, OneValueAKeyAgreesWithAPlainMapOverRandomChanges)
{
    for (uint32_t buckets : {0u, 7u}) {
        SCOPED_TRACE(buckets);
        {
            OpenTable<uint32_t> table;
            AgreeWithAPlainMap(table, buckets);
        }
        {
            // A free slot given, as the model's list end is.
            OpenTable<uint32_t, FreeSlot::Given> table;
            table.Clear(UINT32_MAX);
            AgreeWithAPlainMap(table, buckets);
        }
    }
}

TEST(OpenTable, SeveralValuesOfAKeyAreEachFoundAndTakenOutByTheirOwnHandle)
{
    Entries entries;
    entries.buckets = 13;
    OpenTable<uint32_t> table;
    std::unordered_multimap<uint32_t, uint32_t> plain;
    std::mt19937 random(5);
    for (int step = 0; step < 30000; ++step) {
        const uint32_t key = random() % 400;
        if (random() % 100 < 55 || plain.empty()) {
            entries.keys.push_back(key);
            const uint32_t handle = static_cast<uint32_t>(entries.keys.size());
            table.InsertAnother(handle, entries.HashOfKey(key), entries.HashOf());
            plain.emplace(key, handle);
        } else {
            // A held value, by its handle, as a mail leaves the list.
            auto it = std::next(plain.begin(), static_cast<long>(random() % plain.size()));
            const uint32_t handle = it->second;
            ASSERT_EQ(table.Erase(entries.HashOfKey(it->first), [&](uint32_t h) { return h == handle; },
                                  entries.HashOf()),
                      handle)
                << step;
            plain.erase(it);
        }
        ASSERT_EQ(table.size(), plain.size()) << step;
    }
    for (uint32_t key = 0; key < 400; ++key) {
        std::vector<uint32_t> expected, seen;
        for (auto [it, end] = plain.equal_range(key); it != end; ++it)
            expected.push_back(it->second);
        table.VisitRun(entries.HashOfKey(key), [&](uint32_t handle) {
            if (entries.keys.at(handle - 1) == key)
                seen.push_back(handle);
            return true;
        });
        std::sort(expected.begin(), expected.end());
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, expected) << key;
    }
}

TEST(OpenTable, AClearedTableIsEmptyAndServesAgain)
{
    Entries entries;
    OpenTable<uint32_t> table;
    for (uint32_t key = 0; key < 100; ++key) {
        entries.keys.push_back(key);
        ASSERT_TRUE(table.Insert(static_cast<uint32_t>(entries.keys.size()), key, entries.KeyIs(key),
                                 entries.HashOf()));
    }
    table.Reserve(1000, entries.HashOf());
    EXPECT_GE(table.capacity(), 2000u);
    EXPECT_EQ(table.Find(42, entries.KeyIs(42)), 43u);
    table.Clear();
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.capacity(), 0u);
    EXPECT_EQ(table.Find(42, entries.KeyIs(42)), 0u);
    EXPECT_EQ(table.Erase(42, entries.KeyIs(42), entries.HashOf()), 0u);
    EXPECT_TRUE(table.Insert(43, 42, entries.KeyIs(42), entries.HashOf()));
    EXPECT_EQ(table.Find(42, entries.KeyIs(42)), 43u);
}

} // namespace
