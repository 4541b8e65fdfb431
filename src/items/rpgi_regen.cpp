#include "rpgi_regen.h"

void CRPGI_Regen::Init() {
    // The one-second health timer arrives with the upgrade's effect.
}

void CRPGI_Regen::ShutDown() {
    // Its timer is deleted here once it exists.
}

bool CRPGI_Regen::BuyItem(CRPG_Player *) { return true; }

bool CRPGI_Regen::SellItem(CRPG_Player *) { return true; }
