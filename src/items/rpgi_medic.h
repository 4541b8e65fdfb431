// Medic: heals nearby team mates, or tops up their armour, every two seconds.
#pragma once

class CRPG_Player;

class CRPGI_Medic {
  public:
    static void Init();
    static void ShutDown();
    // Catalogue callbacks: the new level is already stored in the player's record.
    static bool BuyItem(CRPG_Player *player);
    static bool SellItem(CRPG_Player *player);
};
