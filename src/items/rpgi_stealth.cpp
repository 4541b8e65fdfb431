#include "rpgi_stealth.h"

void CRPGI_Stealth::Init() {
    // The ten-second visibility timer arrives with the upgrade's effect.
}

void CRPGI_Stealth::ShutDown() {
    // Its timer is deleted here once it exists.
}

// The new level's transparency is set on the player at once when the entity access arrives.
bool CRPGI_Stealth::BuyItem(CRPG_Player *) { return true; }

bool CRPGI_Stealth::SellItem(CRPG_Player *) { return true; }
