#include "rpgi_vamp.h"

#include <cmath>

#include "havlok.h"
#include "havlok_hacks.h"
#include "havlok_misc.h"
#include "rpgi_hbonus.h"

// Vampire keeps nothing per map.
void CRPGI_Vamp::Init() {}

void CRPGI_Vamp::ShutDown() {}

bool CRPGI_Vamp::BuyItem(CRPG_Player *) { return true; }

bool CRPGI_Vamp::SellItem(CRPG_Player *) { return true; }

void CRPGI_Vamp::PlayerDamage(CRPG_Player *attacker, CRPG_Player *victim, int dmg_health, int dmg_armor) {
    if (!attacker || !victim) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): (attacker == NULL) || (victim == NULL)", "items/rpgi_vamp", __LINE__);
        return;
    }
    if (!CRPGI::IsEnabled(ITEM_VAMP) || !CRPGI::BotAllowed(attacker) || attacker->team == victim->team)
        return;
    uint32_t level = attacker->items[ITEM_VAMP].level;
    if (level == 0)
        return;
    // The share is a 32-bit float, as the level's percentage was always kept.
    float share = (float)(level * 0.075);
    double amount = std::floor((double)share * ((double)dmg_health + dmg_armor) + 0.5);
    // No damage heals nothing, but still brings a health above the ceiling down to it.
    add_health(attacker, amount <= 0 ? 0u : amount >= 4294967295.0 ? 4294967295u : (unsigned)amount);
}

void CRPGI_Vamp::add_health(CRPG_Player *player, unsigned amount) {
    if (!player) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): player == NULL", "items/rpgi_vamp", __LINE__);
        return;
    }
    int32_t health = CRPG_ExternProps::Get<int32_t>(player->index, NETP_HEALTH);
    uint32_t ceiling = 100;
    if (CRPGI::IsEnabled(ITEM_HBONUS)) {
        ceiling = (uint32_t)CRPGI_HBonus::MaxHealth(player);
        if (health >= (int32_t)ceiling)
            return;
    }
    // Compared unsigned: a negative sum counts as above the ceiling.
    uint32_t sum = (uint32_t)health + amount;
    CRPG_ExternProps::Set<int32_t>(player->index, NETP_HEALTH, (int32_t)(sum > ceiling ? ceiling : sum));
}
