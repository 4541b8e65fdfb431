#include "rpgi_denial.h"

void CRPGI_Denial::Init() {
    // The per-player equipment records arrive with the upgrade's effect.
}

void CRPGI_Denial::ShutDown() {
    // They are freed here once they exist.
}

bool CRPGI_Denial::BuyItem(CRPG_Player *) { return true; }

bool CRPGI_Denial::SellItem(CRPG_Player *) { return true; }
