// LongJump: stretches the owner's jumps.
#pragma once

class CRPG_Player;

class CRPGI_LJump {
  public:
    static void Init();
    static void ShutDown();
    // Catalogue callbacks: the new level is already stored in the player's record.
    static bool BuyItem(CRPG_Player *player);
    static bool SellItem(CRPG_Player *player);
};
