// Health+: more health at spawn, and a higher ceiling for the other healing upgrades.
#pragma once

#include <cstdint>

class CRPG_Player;

class CRPGI_HBonus {
  public:
    static void Init();
    static void ShutDown();
    // Catalogue callbacks: the new level is already stored in the player's record.
    static bool BuyItem(CRPG_Player *player);
    static bool SellItem(CRPG_Player *player);
    // Called when the player spawns.
    static void SetSpawnHealth(CRPG_Player *player);
    // 100 + 25 per owned level, whether or not Health+ is switched on.
    static int32_t MaxHealth(const CRPG_Player *player);
};
