// Regeneration: health given back every second, one point per level.
#pragma once

#include <cstdint>

class CRPG_Player;
class CRPG_Timer;

class CRPGI_Regen {
  public:
    static CRPG_Timer *inc_health; // this map's timer; null while Regeneration was off at map start

    static void Init();
    static void ShutDown();
    // Catalogue callbacks: the new level is already stored in the player's record.
    static bool BuyItem(CRPG_Player *player);
    static bool SellItem(CRPG_Player *player);
    static void IncreaseHealth(intptr_t *args, int argc);
};
