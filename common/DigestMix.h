// A running 64-bit digest of values taken in order (splitmix64 steps): not
// for security, only to tell whether a list of records has changed.
#pragma once

#include <cstdint>

inline uint64_t ScrambleDigestValue(uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

inline void MixDigest(uint64_t& digest, uint64_t value)
{
    digest = ScrambleDigestValue(digest + 0x9e3779b97f4a7c15ULL + value);
}

// One step for a record of several values: each is scrambled apart from the
// running digest, so the steps of a long walk overlap in the processor
// instead of waiting on each other value by value.
template <typename... Values>
inline void MixDigestRecord(uint64_t& digest, Values... values)
{
    uint64_t record = 0;
    uint64_t lane = 0;
    auto add = [&](uint64_t value) {
        ++lane;
        record += ScrambleDigestValue(value + lane * 0x9e3779b97f4a7c15ULL) * (2 * lane + 1);
    };
    (add(static_cast<uint64_t>(values)), ...);
    MixDigest(digest, record);
}
