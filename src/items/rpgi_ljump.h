// LongJump: stretches the owner's jumps.
#pragma once

#include <cstdint>

#include "havlok_lists.h"

class CRPG_Player;

// One jump in flight, from the jump event until the jumper takes off, lands or leaves.
class CRPGI_LJump : public CRPG_StaticLinkedList<CRPGI_LJump> {
  public:
    int32_t index = 0;
    int32_t userid = -1;
    float jump_vel[3] = {0.0f, 0.0f, 0.0f}; // the velocity when the jump event arrived

    static void Init();
    static void ShutDown();
    // Catalogue callbacks: the new level is already stored in the player's record.
    static bool BuyItem(CRPG_Player *player);
    static bool SellItem(CRPG_Player *player);
    static void PlayerJump(CRPG_Player *player);
    static void PlayerFootStep(int userid);
    // Every frame: a jumper rising faster than at the event has taken off.
    static void CheckAll();

  private:
    void remove();
};
