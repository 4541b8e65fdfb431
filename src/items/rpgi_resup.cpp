/*
 * Hands out ammunition every three seconds to players who own the upgrade. The timer exists only
 * if the upgrade was on at Init, and IncreaseAmmo checks the switch again at each run.
 */
#include "rpgi_resup.h"

#include "havlok.h"
#include "havlok_hacks.h"
#include "havlok_misc.h"

CRPG_Timer *CRPGI_Resup::inc_ammo = nullptr;

// The game's ammunition types, 0 to 14.
static const int kAmmoTypes = 15;

void CRPGI_Resup::Init() {
    inc_ammo = CRPGI::IsEnabled(ITEM_RESUP) ? CRPG_Timer::AddTimer(3.0f, 0, IncreaseAmmo, 0) : nullptr;
}

void CRPGI_Resup::ShutDown() {
    if (inc_ammo)
        inc_ammo->DelTimer();
    // Cleared so that a second ShutDown does not delete the timer twice.
    inc_ammo = nullptr;
}

bool CRPGI_Resup::BuyItem(CRPG_Player *) { return true; }

bool CRPGI_Resup::SellItem(CRPG_Player *) { return true; }

void CRPGI_Resup::IncreaseAmmo(intptr_t *, int) {
    if (!CRPGI::IsEnabled(ITEM_RESUP) || !CRPG_Player::players)
        return;
    for (int slot = CRPG_Player::player_count - 1; slot >= 0; --slot) {
        CRPG_Player *player = CRPG_Player::players[slot];
        if (!player || !CRPGI::BotAllowed(player) || player->items[ITEM_RESUP].level == 0)
            continue;
        CBaseEntity *entity = player->cbp();
        // Without an entity there is nobody to give ammunition to.
        if (!entity)
            continue;
        // The level is the amount per type: level 2 offers 2 rounds of each of the 15 types,
        // whichever weapons the player carries.
        for (int type = kAmmoTypes - 1; type >= 0; --type)
            CBaseCombatCharacter_GiveAmmo(reinterpret_cast<CBaseCombatCharacter *>(entity),
                                          (int)player->items[ITEM_RESUP].level, type, true);
    }
}
