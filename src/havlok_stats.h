// Progression: the per-team player counts that weight the team experience.
#pragma once

#include <cstdint>

class CRPG_TeamBalance {
  public:
    // Raised by the team changes, lowered when a player of that team leaves.
    static int32_t teamt_count;
    static int32_t teamct_count;
};
