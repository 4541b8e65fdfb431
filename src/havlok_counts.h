// Levels, experience and credits: sums and differences that stop at the ends of their range
// instead of wrapping around.
#pragma once

#include <cstdint>

// The highest level, experience and credits a player can have. The database is written with
// '%ld' and the real server's long has 32 bits: anything above would be stored negative there,
// and would come back different from what was shown.
constexpr uint32_t kHighestCount = 2147483647;
// The lowest level; experience and credits go down to 0.
constexpr uint32_t kLowestLevel = 1;

// A number held to the highest count.
inline uint32_t held_count(uint64_t n) { return n < kHighestCount ? (uint32_t)n : kHighestCount; }

// a + b, held to the highest count; a count already beyond it is held to it as well.
inline uint32_t add_count(uint32_t a, uint64_t b) {
    if (b >= kHighestCount)
        return kHighestCount;
    return held_count((uint64_t)a + b);
}

// a - b, never below lowest (0 for experience and credits, kLowestLevel for the level) and never
// above the highest count.
inline uint32_t sub_count(uint32_t a, uint64_t b, uint32_t lowest = 0) {
    if (a <= lowest || b >= (uint64_t)(a - lowest))
        return lowest;
    return held_count(a - b);
}
