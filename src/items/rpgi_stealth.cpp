/*
 * Writes a player's Stealth level into his model's alpha. Buying or selling updates that one
 * player at once, while SetVisibilities walks all slots, run by the map's timer and by the plug-in
 * when players spawn or join. Both ways end in set_visibility, which reads the level from the
 * player's record, so the level has to be stored there first.
 */
#include "rpgi_stealth.h"

#include "havlok.h"
#include "havlok_hacks.h"
#include "havlok_misc.h"

CRPG_Timer *CRPGI_Stealth::updatevis_timer = nullptr;

void CRPGI_Stealth::Init() {
    updatevis_timer = CRPGI::IsEnabled(ITEM_STEALTH) ? CRPG_Timer::AddTimer(10.0f, 0, UpdateVisibilities, 0) : nullptr;
}

void CRPGI_Stealth::ShutDown() {
    if (updatevis_timer)
        updatevis_timer->DelTimer();
    updatevis_timer = nullptr;
}

// Render mode 1 blends the model with its colour's alpha.
void CRPGI_Stealth::set_visibility(CRPG_Player *player) {
    CRPG_ExternProps::Set<uint8_t>(player->index, NETP_RENDERMODE, 1);
    if (CRPG_ExternProps::netp[NETP_CLRRENDER] < 0)
        return;
    color32 color = CRPG_ExternProps::Get<color32>(player->index, NETP_CLRRENDER);
    // Level 0 gives 255, fully opaque; level 3 gives 255 - 120 = 135. Red, green and blue are
    // written back as read.
    color.a = (uint8_t)(255 - 40 * player->items[ITEM_STEALTH].level);
    CRPG_ExternProps::Set<color32>(player->index, NETP_CLRRENDER, color);
}

void CRPGI_Stealth::SetVisibilities() {
    if (!CRPGI::IsEnabled(ITEM_STEALTH) || !CRPG_Player::players)
        return;
    for (int slot = CRPG_Player::player_count - 1; slot >= 0; --slot) {
        CRPG_Player *player = CRPG_Player::players[slot];
        if (player && CRPGI::BotAllowed(player))
            set_visibility(player);
    }
}

void CRPGI_Stealth::UpdateVisibilities(intptr_t *, int) { SetVisibilities(); }

bool CRPGI_Stealth::BuyItem(CRPG_Player *player) {
    set_visibility(player);
    return true;
}

bool CRPGI_Stealth::SellItem(CRPG_Player *player) {
    set_visibility(player);
    return true;
}
