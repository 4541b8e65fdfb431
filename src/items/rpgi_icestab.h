// IceStab: a strong knife hit freezes the enemy and limits the damage he takes meanwhile.
#pragma once

class CRPG_Player;

class CRPGI_IceStab {
  public:
    static void Init();
    static void ShutDown();
    // Catalogue callbacks: the new level is already stored in the player's record.
    static bool BuyItem(CRPG_Player *player);
    static bool SellItem(CRPG_Player *player);
};
