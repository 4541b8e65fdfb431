#include "rpgi_hbonus.h"

#include "havlok.h"
#include "havlok_console.h"

// Health+ keeps nothing per map.
void CRPGI_HBonus::Init() {}

void CRPGI_HBonus::ShutDown() {}

// While Health+ is off its levels are frozen: no level is bought or sold.
static bool hbonus_enabled() { return CRPG_GlobalSettings::enable && CRPG::item_types[ITEM_HBONUS].enable; }

bool CRPGI_HBonus::BuyItem(CRPG_Player *) {
    if (!hbonus_enabled())
        return false;
    // Raising the current health to the new level's full health arrives with the upgrade's effect.
    return true;
}

bool CRPGI_HBonus::SellItem(CRPG_Player *) {
    if (!hbonus_enabled())
        return false;
    // Lowering a health above the new level's full health arrives with the upgrade's effect.
    return true;
}
