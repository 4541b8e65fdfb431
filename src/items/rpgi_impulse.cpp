#include "rpgi_impulse.h"

void CRPGI_Impulse::Init() {
    // The list of bursts and the carrier entities arrive with the upgrade's effect.
}

void CRPGI_Impulse::ShutDown() {
    // They are freed here once they exist.
}

bool CRPGI_Impulse::BuyItem(CRPG_Player *) { return true; }

bool CRPGI_Impulse::SellItem(CRPG_Player *) { return true; }
