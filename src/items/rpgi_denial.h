// Denial: what a player picked up in the round is handed back after his death.
#pragma once

#include <cstdint>

#include "havlok_lists.h"

class CRPG_Player;

// What one player carries, as his pick-ups told it during the map.
class CRPGI_Denial : public CRPG_PlayerClass<CRPGI_Denial> {
  public:
    // index and userid come from CRPG_PlayerClass. Class names "weapon_<name>", empty when none.
    char primary[24] = "";
    char secondary[24] = "";    // the last pistol picked up outside a round end
    char spawn_pistol[24] = ""; // the default pistol picked up while a round end is pending
    bool flashbang = false;
    bool hegrenade = false;
    bool smokegrenade = false;
    bool defuser = false;
    bool nvgs = false;
    bool restore = false; // died, and respawned after a round end: his equipment is given back

    static uint32_t player_count;
    static CRPGI_Denial **&players;
    static bool round_end;
    static bool players_spawned;
    static int32_t last_bomb_index;

    static void Init();
    static void ShutDown();
    // Catalogue callbacks: the new level is already stored in the player's record.
    static bool BuyItem(CRPG_Player *player);
    static bool SellItem(CRPG_Player *player);
    static CRPGI_Denial *IndextoDenial(int index);
    // item is the name without "weapon_".
    static void ItemPickup(CRPG_Player *player, const char *item);
    static void NadeDetonate(CRPG_Player *player, const char *event_name);
    static bool is_restricted(const char *weapon);
    // Every frame: after a respawn, one frame strips, the next gives back.
    static void NextFrame();

    // Forgets the saved equipment; restore stays.
    void ResetItems();

  private:
    void give(CRPG_Player *player, const char *item_class);
    // A flag's item, unless its short name is restricted.
    void give_unless_restricted(CRPG_Player *player, bool held, const char *item_class, const char *short_name);
};
