// Vampire: a share of the damage a player deals comes back to him as health.
#pragma once

class CRPG_Player;

class CRPGI_Vamp {
  public:
    static void Init();
    static void ShutDown();
    // Catalogue callbacks: the new level is already stored in the player's record.
    static bool BuyItem(CRPG_Player *player);
    static bool SellItem(CRPG_Player *player);
    // Every hit a known player deals, after IceStab's limit.
    static void PlayerDamage(CRPG_Player *attacker, CRPG_Player *victim, int dmg_health, int dmg_armor);
    static void add_health(CRPG_Player *player, unsigned amount);
};
