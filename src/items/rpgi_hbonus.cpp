#include "rpgi_hbonus.h"

#include "havlok.h"
#include "havlok_hacks.h"

// Health+ keeps nothing per map.
void CRPGI_HBonus::Init() {}

void CRPGI_HBonus::ShutDown() {}

int32_t CRPGI_HBonus::MaxHealth(const CRPG_Player *player) {
    return 100 + 25 * (int32_t)player->items[ITEM_HBONUS].level;
}

void CRPGI_HBonus::SetSpawnHealth(CRPG_Player *player) {
    if (!player) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): player == NULL", "items/rpgi_hbonus", __LINE__);
        return;
    }
    if (!CRPGI::IsEnabled(ITEM_HBONUS) || !CRPGI::BotAllowed(player))
        return;
    CRPG_ExternProps::Set<int32_t>(player->index, NETP_HEALTH, MaxHealth(player));
}

// While Health+ is off its levels are frozen: no level is bought or sold.
bool CRPGI_HBonus::BuyItem(CRPG_Player *player) {
    if (!CRPGI::IsEnabled(ITEM_HBONUS))
        return false;
    // Only a player at the full health of his previous level is raised to the new one.
    int32_t health = CRPG_ExternProps::Get<int32_t>(player->index, NETP_HEALTH);
    if (health >= MaxHealth(player) - 25)
        CRPG_ExternProps::Set<int32_t>(player->index, NETP_HEALTH, MaxHealth(player));
    return true;
}

bool CRPGI_HBonus::SellItem(CRPG_Player *player) {
    if (!CRPGI::IsEnabled(ITEM_HBONUS))
        return false;
    if (CRPG_ExternProps::Get<int32_t>(player->index, NETP_HEALTH) > MaxHealth(player))
        CRPG_ExternProps::Set<int32_t>(player->index, NETP_HEALTH, MaxHealth(player));
    return true;
}
