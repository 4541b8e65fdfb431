// FrostPistol: an enemy hit by the owner's pistol is slowed down.
#pragma once

class CRPG_Player;

class CRPGI_FPistol {
  public:
    static void Init();
    static void ShutDown();
    // Catalogue callbacks: the new level is already stored in the player's record.
    static bool BuyItem(CRPG_Player *player);
    static bool SellItem(CRPG_Player *player);
};
