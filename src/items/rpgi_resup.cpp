#include "rpgi_resup.h"

void CRPGI_Resup::Init() {
    // The three-second ammunition timer arrives with the upgrade's effect.
}

void CRPGI_Resup::ShutDown() {
    // Its timer is deleted here once it exists.
}

bool CRPGI_Resup::BuyItem(CRPG_Player *) { return true; }

bool CRPGI_Resup::SellItem(CRPG_Player *) { return true; }
