// Medic: heals nearby team mates, or tops up their armour, every two seconds.
#pragma once

#include <cstdint>

#include "havlok_platform.h"

#include "mathlib.h"

class CRPG_Player;
class CRPG_Timer;

class CRPGI_Medic {
  public:
    static CRPG_Timer *medic_timer; // this map's timer; null while Medic was off at map start
    static Vector *vec_array;       // each slot's ear position, refreshed at every run

    static void Init();
    static void ShutDown();
    // Catalogue callbacks: the new level is already stored in the player's record.
    static bool BuyItem(CRPG_Player *player);
    static bool SellItem(CRPG_Player *player);
    static void MedicTimer(intptr_t *args, int argc);

  private:
    // Heals or arms one team mate; false when he needed neither.
    static bool treat(CRPG_Player *medic, CRPG_Player *mate, bool *armour);
};
