#include "rpgi_icestab.h"

void CRPGI_IceStab::Init() {
    // The list of frozen players arrives with the upgrade's effect.
}

void CRPGI_IceStab::ShutDown() {
    // Its records are freed here once they exist.
}

bool CRPGI_IceStab::BuyItem(CRPG_Player *) { return true; }

bool CRPGI_IceStab::SellItem(CRPG_Player *) { return true; }
