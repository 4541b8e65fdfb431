#include "rpgi_fnade.h"

// FireGrenade keeps nothing per map.
void CRPGI_FNade::Init() {}

void CRPGI_FNade::ShutDown() {}

bool CRPGI_FNade::BuyItem(CRPG_Player *) { return true; }

bool CRPGI_FNade::SellItem(CRPG_Player *) { return true; }
