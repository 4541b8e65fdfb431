// Impulse: a burst of speed when an enemy shoots the owner while he stands on the ground.
#pragma once

#include <cstdint>

#include "havlok_platform.h"

#include "havlok_lists.h"
#include "mathlib.h"

class CBaseEntity;
class CRPG_Player;

// One burst in progress.
class CRPGI_Impulse : public CRPG_StaticLinkedList<CRPGI_Impulse> {
  public:
    float expire_tm = 0.0f; // game time at which the burst ends
    int32_t index = 0;

    // Per player index (1 to maxClients, at [index - 1]): the invisible entity that carries the
    // player's trail, -1 when there is none.
    static int32_t *inv_entindex;

    static void Init();
    static void ShutDown();
    // Catalogue callbacks: the new level is already stored in the player's record.
    static bool BuyItem(CRPG_Player *player);
    static bool SellItem(CRPG_Player *player);
    // The game removes every entity when a round restarts.
    static void RoundStart();
    // A hit by any weapon but a grenade or a knife; the upgrade is the victim's.
    static void PlayerDamage(CRPG_Player *attacker, CRPG_Player *victim, const char *weapon);
    static void GameFrame();
    static CRPGI_Impulse *IndextoImpulse(int index);

    // Ends the burst at once for a FrostPistol hit: the colour is made white and the record goes,
    // with no speed reset (the slow replaces it) and the carrier left attached.
    void Cancel();
    // Creates the trail's carrier for this record's player, or null.
    CBaseEntity *new_inv_entity(const Vector &origin);

  private:
    CBaseEntity *carrier() const;
    // The speed back to normal and the carrier detached, for a burst that ends.
    void expire();
    void remove();
};
