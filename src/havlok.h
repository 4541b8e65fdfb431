// The player registry: one record per connected player, in the slot table of the current map.
#pragma once

#include "havlok_lists.h"

class CRPG_TextDB;

// The plug-in's own team numbers (the game's events number teams differently).
enum cssteam_t {
    TEAM_CT = 0,
    TEAM_T = 1,
    TEAM_NONE = 2 // unassigned or spectator
};

class CRPG_Player : public CRPG_PlayerClass<CRPG_Player> {
  public:
    cssteam_t team = TEAM_NONE;
    CRPG_TextDB *lang = nullptr; // the player's language; owned by the language list

    // The slot table, the same array as the template's node table; player_count slots.
    static CRPG_Player **&players;
    static int player_count;
};
