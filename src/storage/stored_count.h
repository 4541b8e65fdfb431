// What a stored level, experience or credits value counts as, wherever a row is read: loading a
// player, the ranking and the sale. A row edited by hand (a level of 0, credits of -50) must read
// the same in all three, and as what the plug-in itself could have written: a level below 1 is 1,
// experience and credits below 0 are 0, and nothing is above the highest count.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "havlok_counts.h"

inline uint32_t stored_count(long long stored, uint32_t lowest) {
    if (stored < (long long)lowest)
        return lowest;
    return held_count((unsigned long long)stored);
}

// A stored text: its leading base-10 digits, 0 without them (or when there is no value at all).
inline uint32_t stored_count(const char *text, uint32_t lowest) {
    return stored_count(text ? strtoll(text, nullptr, 10) : 0, lowest);
}
