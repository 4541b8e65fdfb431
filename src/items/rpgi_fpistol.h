// FrostPistol: an enemy hit by the owner's pistol is slowed down.
#pragma once

#include <cstdint>

#include "havlok_lists.h"

class CRPG_Player;

// One slowed player.
class CRPGI_FPistol : public CRPG_StaticLinkedList<CRPGI_FPistol> {
  public:
    float expire_tm = 0.0f; // game time at which normal speed comes back
    float speed = 1.0f;     // the factor applied now
    int32_t index = 0;

    static void Init();
    static void ShutDown();
    // Catalogue callbacks: the new level is already stored in the player's record.
    static bool BuyItem(CRPG_Player *player);
    static bool SellItem(CRPG_Player *player);
    // A hit by any weapon but a grenade or a knife.
    static void PlayerDamage(CRPG_Player *attacker, CRPG_Player *victim, const char *weapon);
    static void GameFrame();
    static CRPGI_FPistol *IndextoFPistol(int index);

    // Speed changes go through the game's speed modifier, whose commands are cheat commands.
    static void GiveSpeedMod(int index);
    static void SetSpeed(int index, double factor);
    static void ResetSpeed(int index);

  private:
    void remove();
};
