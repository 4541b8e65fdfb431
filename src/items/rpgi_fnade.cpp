/*
 * Sets an enemy alight when a grenade hurts him enough, for longer at higher levels.
 */
#include "rpgi_fnade.h"

#include "havlok.h"
#include "havlok_hacks.h"

// FireGrenade keeps nothing per map.
void CRPGI_FNade::Init() {}

void CRPGI_FNade::ShutDown() {}

bool CRPGI_FNade::BuyItem(CRPG_Player *) { return true; }

bool CRPGI_FNade::SellItem(CRPG_Player *) { return true; }

// Both players must be non-null. Health and armor damage are added as long long so the sum cannot
// overflow: 3 + 1 does nothing, 3 + 2 ignites.
void CRPGI_FNade::PlayerDamage(CRPG_Player *attacker, CRPG_Player *victim, int dmg_health, int dmg_armor) {
    // A grenade that only grazed the victim sets nothing alight.
    if ((long long)dmg_health + dmg_armor <= 4)
        return;
    uint32_t level = attacker->items[ITEM_FNADE].level;
    if (!CRPGI::IsEnabled(ITEM_FNADE) || level == 0 || !CRPGI::BotAllowed(attacker) || attacker->team == victim->team)
        return;
    // The burn time is two seconds per level, so level 5 gives 10.
    if (CBaseEntity *entity = victim->cbp())
        CBaseAnimating_Ignite(reinterpret_cast<CBaseAnimating *>(entity), (float)(2 * level), false, 0.0f, false);
}
