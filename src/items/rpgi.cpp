#include "rpgi.h"

#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "havlok_platform.h"

#include "convar.h"
#include "havlok.h"
#include "havlok_console.h"
#include "havlok_counts.h"
#include "havlok_misc.h"
#include "items/rpgi_denial.h"
#include "rpgi_denial.h"
#include "rpgi_fnade.h"
#include "rpgi_fpistol.h"
#include "rpgi_hbonus.h"
#include "rpgi_icestab.h"
#include "rpgi_impulse.h"
#include "rpgi_ljump.h"
#include "rpgi_medic.h"
#include "rpgi_regen.h"
#include "rpgi_resup.h"
#include "rpgi_stealth.h"
#include "rpgi_vamp.h"

// The catalogue belongs to CRPG, but its entries are the upgrades' business, so they are set up here,
// next to the classes they call.
item_type CRPG::item_types[ITEM_COUNT];

// enable, maxlevel, cost and icost are the settings' to fill.
static const item_type catalogue[ITEM_COUNT] = {
    {"Regeneration", "regen", ITEM_REGEN, false, 0, 15, 0, 0, CRPGI_Regen::BuyItem, CRPGI_Regen::SellItem},
    {"Health+", "hbonus", ITEM_HBONUS, false, 0, 16, 0, 0, CRPGI_HBonus::BuyItem, CRPGI_HBonus::SellItem},
    {"Resupply", "resup", ITEM_RESUP, false, 0, 20, 0, 0, CRPGI_Resup::BuyItem, CRPGI_Resup::SellItem},
    {"Vampire", "vamp", ITEM_VAMP, false, 0, 15, 0, 0, CRPGI_Vamp::BuyItem, CRPGI_Vamp::SellItem},
    {"Stealth", "stealth", ITEM_STEALTH, false, 0, 5, 0, 0, CRPGI_Stealth::BuyItem, CRPGI_Stealth::SellItem},
    {"LongJump", "ljump", ITEM_LJUMP, false, 0, 10, 0, 0, CRPGI_LJump::BuyItem, CRPGI_LJump::SellItem},
    {"FireGrenade", "fnade", ITEM_FNADE, false, 0, 10, 0, 0, CRPGI_FNade::BuyItem, CRPGI_FNade::SellItem},
    {"IceStab", "icestab", ITEM_ICESTAB, false, 0, 10, 0, 0, CRPGI_IceStab::BuyItem, CRPGI_IceStab::SellItem},
    {"FrostPistol", "fpistol", ITEM_FPISTOL, false, 0, 15, 0, 0, CRPGI_FPistol::BuyItem,
     CRPGI_FPistol::SellItem},
    {"Impulse", "impulse", ITEM_IMPULSE, false, 0, 10, 0, 0, CRPGI_Impulse::BuyItem, CRPGI_Impulse::SellItem},
    {"Denial", "denial", ITEM_DENIAL, false, 0, 3, 0, 0, CRPGI_Denial::BuyItem, CRPGI_Denial::SellItem},
    {"Medic", "medic", ITEM_MEDIC, false, 0, 20, 0, 0, CRPGI_Medic::BuyItem, CRPGI_Medic::SellItem},
};

void CRPG::init_item_types() { memcpy(item_types, catalogue, sizeof item_types); }

void CRPGI::Init() {
    CRPGI_HBonus::Init();
    CRPGI_Regen::Init();
    CRPGI_Resup::Init();
    CRPGI_LJump::Init();
    CRPGI_Stealth::Init();
    CRPGI_IceStab::Init();
    CRPGI_FPistol::Init();
    CRPGI_Denial::Init();
    CRPGI_Impulse::Init();
    CRPGI_Medic::Init();
}

void CRPGI::ShutDown() {
    CRPGI_Regen::ShutDown();
    CRPGI_HBonus::ShutDown();
    CRPGI_Resup::ShutDown();
    CRPGI_LJump::ShutDown();
    CRPGI_Stealth::ShutDown();
    CRPGI_IceStab::ShutDown();
    CRPGI_FPistol::ShutDown();
    CRPGI_Denial::ShutDown();
    CRPGI_Impulse::ShutDown();
    CRPGI_Medic::ShutDown();
}

bool CRPGI::IsEnabled(unsigned item) {
    return CRPG_GlobalSettings::enable && item < ITEM_COUNT && CRPG::item_types[item].enable;
}

bool CRPGI::BotAllowed(const CRPG_Player *player) {
    return CRPG_GlobalSettings::bot_enable || !player->isfake();
}

void CRPGI::AddPlayer(CRPG_Player *player) {
    if (!player)
        CRPG_Utils::DebugMsg("Warning (%s:%d): player == NULL", "items/rpgi", __LINE__);
}

void CRPGI::DelPlayer(CRPG_Player *player) {
    if (!player) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): player == NULL", "items/rpgi", __LINE__);
        return;
    }
    // The bomb left with him: whoever takes his slot next did not pick it up.
    if (player->index == CRPGI_Denial::last_bomb_index)
        CRPGI_Denial::last_bomb_index = -1;
}

uint32_t level_price(uint32_t cost, uint32_t icost, uint32_t level) {
    uint64_t price = held_count(cost);
    if (level > 1)
        price += (uint64_t)(level - 1) * held_count(icost);
    return held_count(price);
}

unsigned CRPGI::GetItemCost(unsigned item, unsigned level) {
    const item_type &entry = CRPG::item_types[item];
    return level_price(entry.cost, entry.icost, level);
}

// floor(x + 0.5), held to what the credits can take: a huge or undefined percentage must not overflow.
static uint32_t round_half_up(double x) {
    double rounded = std::floor(x + 0.5);
    if (!(rounded > 0.0))
        return 0;
    if (rounded >= (double)kHighestCount)
        return kHighestCount;
    return (uint32_t)rounded;
}

unsigned CRPGI::GetItemSale(unsigned item, unsigned level) {
    if (item >= ITEM_COUNT) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): item_index > ITEM_COUNT", "items/rpgi", __LINE__);
        return 0;
    }
    const item_type &entry = CRPG::item_types[item];
    if (level < 1 || level > entry.maxlevel) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): (lvl > item->maxlevel) || (lvl < 1)", "items/rpgi", __LINE__);
        return 0;
    }
    uint32_t price = GetItemCost(item, level);
    double percent = CRPG_GlobalSettings::sale_percent;
    if (percent == 1.0)
        return price;
    // Level 1 always sells for what it cost.
    if (level == 1)
        return price;
    // Values above 1 are percentages.
    uint32_t sale = round_half_up(percent <= 1.0 ? price * percent : price * percent / 100.0);

    uint32_t step = CRPG_GlobalSettings::credits_inc;
    if (step <= 1)
        return sale;
    // The nearest multiple of the credits given per level, halves up, never above the price.
    uint64_t rounded = ((uint64_t)sale + step / 2) / step * step;
    return rounded < price ? (unsigned)rounded : price;
}

// The upgrade whose short name the setting's name continues "havlok_" with; the lowest index wins.
static item_type *setting_item(const CRPG_Setting *setting) {
    const char *prefix = "havlok_";
    if (strncmp(setting->name, prefix, strlen(prefix)) != 0)
        return nullptr;
    const char *stem = setting->name + strlen(prefix);
    item_type *found = nullptr;
    for (unsigned i = ITEM_COUNT; i-- > 0;) {
        const char *shortname = CRPG::item_types[i].shortname;
        // An entry not set up yet has no name, which every setting would begin with.
        if (shortname[0] && strncmp(stem, shortname, strlen(shortname)) == 0)
            found = &CRPG::item_types[i];
    }
    return found;
}

// A set runs this callback again, also for the same text: writing only what differs ends the
// recursion. Returns whether it wrote.
static bool write_back(ConVar *var, long value) {
    char text[24];
    CRPG_Utils::snprintf(text, sizeof text, "%ld", value);
    if (strcmp(var->GetString(), text) == 0)
        return false;
    var->SetValue(text);
    return true;
}

// Refunds the full price of every level above the new maximum, top level first.
static void strip_levels_above_maximum(const item_type &item) {
    if (!CRPG_Player::players)
        return;
    for (int slot = CRPG_Player::player_count - 1; slot >= 0; slot--) {
        CRPG_Player *player = CRPG_Player::players[slot];
        if (!player)
            continue;
        while (player->items[item.index].level > item.maxlevel) {
            unsigned level = player->items[item.index].level;
            if (!player->RefundLevel(item.index)) {
                // Nothing more to take from this player now; his next load or the next change does it.
                const char *name = player->name();
                CRPG_Utils::DebugMsg(
                    "Warning (%s:%d): TakeItem refused: %s keeps %s Lvl %u above the maximum %u",
                    "items/rpgi", __LINE__, name ? name : "(unknown)", item.name, level, item.maxlevel);
                break;
            }
        }
    }
}

void CRPGI::CVARItemMaxLvl(CRPG_Setting *setting, const char *new_value, const char *) {
    if (!setting || !setting->cvar) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): setting == NULL", "items/rpgi", __LINE__);
        return;
    }
    long parsed = strtol(new_value ? new_value : "", nullptr, 10);
    unsigned long magnitude = parsed < 0 ? 0ul - (unsigned long)parsed : (unsigned long)parsed;

    item_type *item = setting_item(setting);
    if (magnitude == 0 || !item) {
        write_back(setting->cvar, strtol(setting->defval, nullptr, 10));
        return;
    }
    item->maxlevel = magnitude > item->maxlevel_limit ? item->maxlevel_limit : (uint32_t)magnitude;
    // The nested run for the written text strips the levels.
    if (write_back(setting->cvar, (long)item->maxlevel))
        return;
    strip_levels_above_maximum(*item);
}
