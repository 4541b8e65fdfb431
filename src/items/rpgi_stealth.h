// Stealth: the player's model turns more transparent with each level.
#pragma once

#include <cstdint>

class CRPG_Player;
class CRPG_Timer;

class CRPGI_Stealth {
  public:
    static CRPG_Timer *updatevis_timer; // this map's refresh; null while Stealth was off at map start

    static void Init();
    static void ShutDown();
    // Catalogue callbacks: the new level is already stored in the player's record.
    static bool BuyItem(CRPG_Player *player);
    static bool SellItem(CRPG_Player *player);
    // Every player's transparency from his level; those without Stealth are made opaque.
    static void SetVisibilities();
    static void UpdateVisibilities(intptr_t *args, int argc);

  private:
    static void set_visibility(CRPG_Player *player);
};
