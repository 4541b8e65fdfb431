// Stealth: the player's model turns more transparent with each level.
#pragma once

class CRPG_Player;

class CRPGI_Stealth {
  public:
    static void Init();
    static void ShutDown();
    // Catalogue callbacks: the new level is already stored in the player's record.
    static bool BuyItem(CRPG_Player *player);
    static bool SellItem(CRPG_Player *player);
};
