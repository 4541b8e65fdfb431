// The upgrade catalogue's framework: the entries, the prices, and the start and stop of the twelve
// upgrade classes.
#pragma once

#include <cstdint>

#define ITEM_COUNT 12

class CRPG_Player;
class CRPG_Setting;

// Catalogue indices; the order is the order of the catalogue, the database columns and the settings.
enum item_index {
    ITEM_REGEN = 0,
    ITEM_HBONUS,
    ITEM_RESUP,
    ITEM_VAMP,
    ITEM_STEALTH,
    ITEM_LJUMP,
    ITEM_FNADE,
    ITEM_ICESTAB,
    ITEM_FPISTOL,
    ITEM_IMPULSE,
    ITEM_DENIAL,
    ITEM_MEDIC
};

struct item_type {
    char name[16];     // display name
    char shortname[8]; // database column, setting stem, text-key stem
    uint32_t index;
    bool enable;             // havlok_<shortname>_enable
    uint32_t maxlevel;       // havlok_<shortname>_maxlevel
    uint32_t maxlevel_limit; // fixed ceiling of maxlevel
    uint32_t cost;           // havlok_<shortname>_cost: price of level 1
    uint32_t icost;          // havlok_<shortname>_icost: added for each level above 1
    // Called right after the player's level was raised / lowered by one; false undoes the change.
    bool (*buy_callback)(CRPG_Player *player);
    bool (*sell_callback)(CRPG_Player *player);
};

// The price of a level: `cost` for level 0 or 1, `icost` more for each level above, held to the
// highest count as every number of credits is (a price setting above it reads as it).
uint32_t level_price(uint32_t cost, uint32_t icost, uint32_t level);

class CRPGI {
  public:
    static void Init();
    static void ShutDown();
    static void AddPlayer(CRPG_Player *player);
    static void DelPlayer(CRPG_Player *player);

    // Price of buying `level` of upgrade `item`.
    static unsigned GetItemCost(unsigned item, unsigned level);
    // Credits returned for selling `level` (the level owned before the sale).
    static unsigned GetItemSale(unsigned item, unsigned level);
    // Change callback of every havlok_<shortname>_maxlevel setting.
    static void CVARItemMaxLvl(CRPG_Setting *setting, const char *new_value, const char *old_value);

    // havlok_enable and the upgrade's own switch are both on.
    static bool IsEnabled(unsigned item);
    // Bots use their upgrades only while havlok_bot_enable is on; a player the engine gives no
    // player information for counts as human.
    static bool BotAllowed(const CRPG_Player *player);
};
