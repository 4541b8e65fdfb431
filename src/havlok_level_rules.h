// The settings the level rule reads, taken at one moment: code off the game thread must not read
// settings the console may change meanwhile.
#pragma once

#include <cstdint>

struct level_rules {
    uint32_t exp_start, exp_inc, exp_max, credits_inc;
    static level_rules Current();
};
