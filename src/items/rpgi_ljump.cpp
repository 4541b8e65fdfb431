#include "rpgi_ljump.h"

void CRPGI_LJump::Init() {
    // The list of jumps in flight arrives with the upgrade's effect.
}

void CRPGI_LJump::ShutDown() {
    // Its records are freed here once they exist.
}

bool CRPGI_LJump::BuyItem(CRPG_Player *) { return true; }

bool CRPGI_LJump::SellItem(CRPG_Player *) { return true; }
