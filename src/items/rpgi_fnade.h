// FireGrenade: an enemy hit by the owner's HE grenade is set on fire.
#pragma once

class CRPG_Player;

class CRPGI_FNade {
  public:
    static void Init();
    static void ShutDown();
    // Catalogue callbacks: the new level is already stored in the player's record.
    static bool BuyItem(CRPG_Player *player);
    static bool SellItem(CRPG_Player *player);
    // An HE grenade hit.
    static void PlayerDamage(CRPG_Player *attacker, CRPG_Player *victim, int dmg_health, int dmg_armor);
};
