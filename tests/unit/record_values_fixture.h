// A record's numbers for tests of the rule that meets changes with stored rows: level, experience,
// credits and Regeneration's level, the other upgrades at 0.
#pragma once

#include <cstdint>

#include "havlok_changes.h"

namespace fixture {

inline record_values Values(uint32_t level, uint32_t exp, uint32_t credits, uint32_t regen = 0) {
    record_values values;
    values.level = level;
    values.exp = exp;
    values.credits = credits;
    values.items[ITEM_REGEN] = regen;
    return values;
}

} // namespace fixture
