#include "rpgi_vamp.h"

// Vampire keeps nothing per map.
void CRPGI_Vamp::Init() {}

void CRPGI_Vamp::ShutDown() {}

bool CRPGI_Vamp::BuyItem(CRPG_Player *) { return true; }

bool CRPGI_Vamp::SellItem(CRPG_Player *) { return true; }
