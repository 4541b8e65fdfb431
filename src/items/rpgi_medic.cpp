#include "rpgi_medic.h"

void CRPGI_Medic::Init() {
    // The two-second healing timer and the position table arrive with the upgrade's effect.
}

void CRPGI_Medic::ShutDown() {
    // They are freed here once they exist.
}

bool CRPGI_Medic::BuyItem(CRPG_Player *) { return true; }

bool CRPGI_Medic::SellItem(CRPG_Player *) { return true; }
