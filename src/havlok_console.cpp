#include "havlok_console.h"

bool CRPG_GlobalSettings::enable = true;
bool CRPG_GlobalSettings::debug_mode = false;
