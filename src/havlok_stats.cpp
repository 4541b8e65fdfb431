#include "havlok_stats.h"

int32_t CRPG_TeamBalance::teamt_count = 0;
int32_t CRPG_TeamBalance::teamct_count = 0;
