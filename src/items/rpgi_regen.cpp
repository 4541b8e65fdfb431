/*
 * Adds health every second to players who own the upgrade, up to a ceiling. Init starts the timer
 * only when the upgrade is on, while IncreaseHealth checks the switch again at each run, so
 * turning it off takes effect during the map.
 */
#include "rpgi_regen.h"

#include "havlok.h"
#include "havlok_hacks.h"
#include "havlok_misc.h"
#include "rpgi_hbonus.h"

CRPG_Timer *CRPGI_Regen::inc_health = nullptr;

void CRPGI_Regen::Init() {
    inc_health = CRPGI::IsEnabled(ITEM_REGEN) ? CRPG_Timer::AddTimer(1.0f, 0, IncreaseHealth, 0) : nullptr;
}

void CRPGI_Regen::ShutDown() {
    if (inc_health)
        inc_health->DelTimer();
    inc_health = nullptr;
}

bool CRPGI_Regen::BuyItem(CRPG_Player *) { return true; }

bool CRPGI_Regen::SellItem(CRPG_Player *) { return true; }

void CRPGI_Regen::IncreaseHealth(intptr_t *, int) {
    if (!CRPGI::IsEnabled(ITEM_REGEN) || !CRPG_Player::players)
        return;
    for (int slot = CRPG_Player::player_count - 1; slot >= 0; --slot) {
        CRPG_Player *player = CRPG_Player::players[slot];
        if (!player || !CRPGI::BotAllowed(player) || player->items[ITEM_REGEN].level == 0)
            continue;
        // Unlike Medic, the ceiling falls back to 100 while Health+ is off.
        uint32_t ceiling = CRPGI::IsEnabled(ITEM_HBONUS) ? (uint32_t)CRPGI_HBonus::MaxHealth(player) : 100u;
        // Compared unsigned: a negative sum counts as above the ceiling.
        uint32_t sum = (uint32_t)CRPG_ExternProps::Get<int32_t>(player->index, NETP_HEALTH) +
                       player->items[ITEM_REGEN].level;
        // Health 99 at level 3 gives 102 and is stored as 100. Health already above the ceiling is
        // brought down to it.
        CRPG_ExternProps::Set<int32_t>(player->index, NETP_HEALTH, (int32_t)(sum > ceiling ? ceiling : sum));
    }
}
