// Impulse: a burst of speed when an enemy shoots the owner while he stands on the ground.
#pragma once

class CRPG_Player;

class CRPGI_Impulse {
  public:
    static void Init();
    static void ShutDown();
    // Catalogue callbacks: the new level is already stored in the player's record.
    static bool BuyItem(CRPG_Player *player);
    static bool SellItem(CRPG_Player *player);
};
