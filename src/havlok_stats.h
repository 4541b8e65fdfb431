// Progression: the experience, level and credit rules, the per-team player counts that weight
// the team experience, and the ranking of the stored players.
#pragma once

#include <cstdint>

#include "havlok.h"
#include "havlok_level_rules.h"

class CRPG_TeamBalance {
  public:
    // Raised by the team changes, lowered when a player of that team leaves.
    static int32_t teamt_count;
    static int32_t teamct_count;
};

class CRPG_StatsManager {
  public:
    // The experience quota of a level; it never falls as the level rises.
    static unsigned LvltoExp(unsigned level);
    static unsigned LvltoExp(unsigned level, const level_rules &rules);
    // How many levels exp covers, starting at level, never beyond the highest level; a quota of 0
    // counts as 1.
    static unsigned calc_lvl_inc(unsigned level, unsigned exp);
    static unsigned calc_lvl_inc(unsigned level, unsigned exp, const level_rules &rules);
    // The levels a record at level with exp gains now: none below the quota or at the highest level.
    static unsigned LevelsGained(unsigned level, unsigned exp);
    static unsigned LevelsGained(unsigned level, unsigned exp, const level_rules &rules);
    // Size of team over the size of the other team; 0 for TEAM_NONE or an empty other team.
    static float team_ratio(cssteam_t team);

    // hide suppresses the experience hint.
    static void add_exp(CRPG_Player *player, unsigned long amount, bool hide);
    static void player_new_lvl(CRPG_Player *player, unsigned lvl_inc);

    static void PlayerDamage(CRPG_Player *attacker, CRPG_Player *victim, const char *weapon, int dmg_health,
                             int dmg_armor);
    static void PlayerKill(int attacker_userid, int victim_userid, bool headshot);
    static void BombPlanted(int userid);
    static void BombDefused(int userid);
    static void BombExploded(int userid);
    static void HostageRescued(int userid);
    static void VipEscaped(int userid);
    // winner is the game's team number (2 terrorists, 3 counter-terrorists).
    static void WinningTeam(int winner, int reason);

  private:
    static void objective_award(int userid, float multiplier);
};

// One entry of a top-10 list.
struct ranklist {
    char name[32]; // zero-filled, at most 31 characters
    uint32_t level;
    uint32_t exp;
    uint32_t credits;
};

// The answers come from the storage: the ranks and counts from its index of the stored levels and
// experience, the top ten from the players table.
class CRPG_RankManager {
  public:
    // 1 for the best; players of equal level and experience share a rank. 0 when unknown.
    static unsigned GetPlayerRank(CRPG_Player *player);
    // The stored players and the connected ones who have no row yet.
    static unsigned GetRankCount();
    // *ranks gets an array of ten entries, highest levels first, or null when fewer than ten
    // players are stored. The caller releases it with FreeRanksList.
    static void GetTop10Players(ranklist ***ranks);
    // Accepts null.
    static void FreeRanksList(ranklist **ranks);
    // The rank line of player, to the client with index target, or to everybody for -1.
    static void ChatAreaRank(CRPG_Player *player, int target);
};
