#include "rpgi_fpistol.h"

void CRPGI_FPistol::Init() {
    // The list of slowed players arrives with the upgrade's effect.
}

void CRPGI_FPistol::ShutDown() {
    // Its records are freed here once they exist.
}

bool CRPGI_FPistol::BuyItem(CRPG_Player *) { return true; }

bool CRPGI_FPistol::SellItem(CRPG_Player *) { return true; }
