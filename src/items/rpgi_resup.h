// Resupply: ammunition handed out every three seconds.
#pragma once

#include <cstdint>

class CRPG_Player;
class CRPG_Timer;

class CRPGI_Resup {
  public:
    static CRPG_Timer *inc_ammo; // this map's timer; null while Resupply was off at map start

    static void Init();
    static void ShutDown();
    // Catalogue callbacks: the new level is already stored in the player's record.
    static bool BuyItem(CRPG_Player *player);
    static bool SellItem(CRPG_Player *player);
    static void IncreaseAmmo(intptr_t *args, int argc);
};
