// IceStab: a strong knife hit freezes the enemy and limits the damage he takes meanwhile.
#pragma once

#include <cstdint>

#include "havlok_lists.h"

class CRPG_Player;

// One frozen or fading player.
class CRPGI_IceStab : public CRPG_StaticLinkedList<CRPGI_IceStab> {
  public:
    int32_t index = 0;
    float unfreeze_tm = 0.0f; // game time the freeze ends; 0 once released
    int32_t fade_cnt = 0;     // 0 (blue) to 255 (white), one step per frame

    static void Init();
    static void ShutDown();
    // Catalogue callbacks: the new level is already stored in the player's record.
    static bool BuyItem(CRPG_Player *player);
    static bool SellItem(CRPG_Player *player);
    // First for every hit: what other weapons do to a frozen or fading player is limited.
    static void LimitDamage(CRPG_Player *victim, int *dmg_health, const char *weapon);
    // A knife hit.
    static void PlayerDamage(CRPG_Player *attacker, CRPG_Player *victim, int dmg_health, int dmg_armor);
    static void GameFrame();
    static CRPGI_IceStab *IndextoIceStab(int index);

  private:
    void remove();
};
