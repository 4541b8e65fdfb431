/*
 * Remembers what each player picks up and hands it back after a respawn, as far as his upgrade
 * level allows. ItemPickup and NadeDetonate keep one record per player up to date. NextFrame stays
 * idle until players_spawned is set, then works over two calls: the first strips the players due a
 * restore, the second gives the saved items and clears both cycle flags. The restriction list is
 * consulted when items are given, not when they are picked up, so a changed list applies to
 * equipment already saved.
 */
#include "rpgi_denial.h"

#include <cstring>
#include <strings.h>

#include "havlok.h"
#include "havlok_console.h"
#include "havlok_hacks.h"
#include "havlok_misc.h"

uint32_t CRPGI_Denial::player_count = 0;
// Another name for the base template's node array, so the array Init allocates here is the one the
// base class holds.
CRPGI_Denial **&CRPGI_Denial::players = CRPG_PlayerClass<CRPGI_Denial>::nodes;
bool CRPGI_Denial::round_end = false;
bool CRPGI_Denial::players_spawned = false;
// Index of the player who last picked up the bomb, -1 for nobody.
int32_t CRPGI_Denial::last_bomb_index = -1;

namespace {

const char *const prim_types[] = {"galil", "ak47", "scout", "sg552", "awp",    "g3sg1", "famas", "m4a1", "aug",
                                  "sg550", "m3",   "xm1014", "mac10", "tmp", "mp5navy", "ump45", "p90",  "m249"};
const char *const sec_types[] = {"glock", "usp", "p228", "deagle", "elite", "fiveseven"};

template <size_t N> bool listed(const char *const (&table)[N], const char *item) {
    // istrcmp is true on a match, unlike strcmp, which returns 0.
    for (const char *name : table) {
        if (CRPG_Utils::istrcmp(item, name))
            return true;
    }
    return false;
}

// "weapon_" + item, cut to the 22 characters a slot holds.
void store(char (&slot)[24], const char *item) { CRPG_Utils::snprintf(slot, 23, "weapon_%s", item); }

// Set while a restore cycle has done its strip and waits for the next frame.
bool players_stripped = false;

} // namespace

void CRPGI_Denial::Init() {
    player_count = s_globals && s_globals->maxClients > 0 ? (uint32_t)s_globals->maxClients : 0;
    // The trailing parentheses start every slot as null, meaning no record yet.
    players = new CRPGI_Denial *[player_count]();
    last_bomb_index = -1;
}

void CRPGI_Denial::ShutDown() { free_nodes(player_count); }

// Nothing to prepare on a purchase: NextFrame reads the level when it restores. Returning false
// would undo the purchase.
bool CRPGI_Denial::BuyItem(CRPG_Player *) { return true; }

bool CRPGI_Denial::SellItem(CRPG_Player *) { return true; }

CRPGI_Denial *CRPGI_Denial::IndextoDenial(int index) { return IndextoHandle(index); }

void CRPGI_Denial::ResetItems() {
    primary[0] = secondary[0] = spawn_pistol[0] = '\0';
    flashbang = hegrenade = smokegrenade = defuser = nvgs = false;
}

bool CRPGI_Denial::is_restricted(const char *weapon) {
    const char *list = CRPG_GlobalSettings::denial_restrict;
    if (!weapon || !*list)
        return false;
    // A bare "weapon_" keeps its text, as the name must be longer than the prefix. With the list
    // "awp m4a1", "weapon_m4a1" becomes "m4a1", fails against "awp" on length and matches the
    // second token.
    if (strlen(weapon) > 7 && strncmp(weapon, "weapon_", 7) == 0)
        weapon += 7;
    size_t wlen = strlen(weapon);
    if (wlen == 0) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): !wlen", "items/rpgi_denial", __LINE__);
        return false;
    }
    // Whole tokens between single spaces, compared ignoring case.
    for (const char *token = list; *token;) {
        const char *end = strchr(token, ' ');
        size_t len = end ? (size_t)(end - token) : strlen(token);
        if (len == wlen && strncasecmp(token, weapon, len) == 0)
            return true;
        if (!end)
            break;
        // Two spaces in a row give a token of length 0, which cannot match because wlen is at
        // least 1.
        token = end + 1;
    }
    return false;
}

void CRPGI_Denial::ItemPickup(CRPG_Player *player, const char *item) {
    if (!player || !item) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): (player == NULL) || (item == NULL)", "items/rpgi_denial", __LINE__);
        return;
    }
    CRPGI_Denial *record = IndextoDenial(player->index);
    // A different userid means the slot has a new occupant, who must not inherit the equipment of
    // the previous one.
    if (record && record->userid != player->userid) {
        del_node(record);
        record = nullptr;
    }
    if (!record)
        record = new_node(player->e());
    if (!record)
        return;
    // Tested before the pistol table, which also lists these two. With "weapon_deagle" saved, a
    // glock picked up while round_end is set goes to spawn_pistol and the deagle survives; at
    // other times the glock replaces it.
    if (round_end && (CRPG_Utils::istrcmp(item, "glock") || CRPG_Utils::istrcmp(item, "usp"))) {
        store(record->spawn_pistol, item);
    } else if (CRPG_Utils::istrcmp(item, "c4")) {
        last_bomb_index = player->index;
    } else if (listed(prim_types, item)) {
        store(record->primary, item);
    } else if (listed(sec_types, item)) {
        store(record->secondary, item);
    } else if (CRPG_Utils::istrcmp(item, "flashbang")) {
        record->flashbang = true;
    } else if (CRPG_Utils::istrcmp(item, "hegrenade")) {
        record->hegrenade = true;
    } else if (CRPG_Utils::istrcmp(item, "smokegrenade")) {
        record->smokegrenade = true;
    } else if (CRPG_Utils::istrcmp(item, "defuser")) {
        record->defuser = true;
    } else if (CRPG_Utils::istrcmp(item, "nvgs")) {
        record->nvgs = true;
    }
}

void CRPGI_Denial::NadeDetonate(CRPG_Player *player, const char *event_name) {
    // Nine characters is the length of the shortest names compared below.
    if (!player || !event_name || strlen(event_name) < 9) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): (player == NULL) || (strlen(nade) < 9)", "items/rpgi_denial", __LINE__);
        return;
    }
    CRPGI_Denial *record = IndextoDenial(player->index);
    if (!record) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): dn == NULL", "items/rpgi_denial", __LINE__);
        return;
    }
    // Only the beginning is compared, so "hegrenade_detonate" clears the flag just as "hegrenade"
    // does.
    if (strncmp(event_name, "hegrenade", 9) == 0)
        record->hegrenade = false;
    else if (strncmp(event_name, "flashbang", 9) == 0)
        record->flashbang = false;
    else if (strncmp(event_name, "smokegrenade", 12) == 0)
        record->smokegrenade = false;
}

void CRPGI_Denial::give(CRPG_Player *player, const char *item_class) {
    if (CBaseEntity *entity = player->cbp())
        CBasePlayer_GiveNamedItem(reinterpret_cast<CBasePlayer *>(entity), item_class, 0);
}

// The short name is passed separately because is_restricted removes only "weapon_": "item_defuser"
// would never match a list entry "defuser".
void CRPGI_Denial::give_unless_restricted(CRPG_Player *player, bool held, const char *item_class,
                                          const char *short_name) {
    if (held && !is_restricted(short_name))
        give(player, item_class);
}

void CRPGI_Denial::NextFrame() {
    if (!players_spawned)
        return;
    CRPG_Player **records = CRPG_Player::players;
    int count = records ? CRPG_Player::player_count : 0;
    // Switched off in mid-cycle, the upgrade drops the saved items and pending restores, so
    // nothing old is handed out when it is switched on again.
    if (!CRPGI::IsEnabled(ITEM_DENIAL)) {
        for (int slot = count - 1; slot >= 0; --slot) {
            CRPGI_Denial *record = records[slot] ? IndextoDenial(records[slot]->index) : nullptr;
            if (record) {
                record->ResetItems();
                record->restore = false;
            }
        }
        // Left set, this would make the next cycle skip its strip.
        players_stripped = false;
        players_spawned = false;
        return;
    }

    if (!players_stripped) {
        for (int slot = count - 1; slot >= 0; --slot) {
            CRPG_Player *player = records[slot];
            CRPGI_Denial *record = player ? IndextoDenial(player->index) : nullptr;
            // Guns are handed back from level 2 on, so players below that are not stripped and
            // keep what they spawned with.
            if (!record || !record->restore || !CRPGI::BotAllowed(player) || player->items[ITEM_DENIAL].level < 2)
                continue;
            edict_t *e = player->e();
            if (!s_helpers || !CRPG_Utils::IsValidEdict(e))
                continue;
            // Both commands are cheat commands in the Source engine, so cheats are on just around
            // them. The first creates the strip entity, the second fires it.
            CRPG_Utils::SetCheats(true, true);
            s_helpers->ClientCommand(e, "give player_weaponstrip\n");
            s_helpers->ClientCommand(e, "ent_fire player_weaponstrip Strip\n");
            CRPG_Utils::SetCheats(false, true);
        }
        // Giving waits for the next call, so that the strip cannot take the returned weapons too.
        players_stripped = true;
        return;
    }

    for (int slot = count - 1; slot >= 0; --slot) {
        CRPG_Player *player = records[slot];
        CRPGI_Denial *record = player ? IndextoDenial(player->index) : nullptr;
        if (!record || !record->restore || !CRPGI::BotAllowed(player))
            continue;
        uint32_t level = player->items[ITEM_DENIAL].level;
        // Cleared before the level branches, since several of them leave the loop body early.
        record->restore = false;
        record->give(player, "weapon_knife");
        if (record->index == last_bomb_index) {
            record->give(player, "weapon_c4");
            // Forgotten once given, so the bomb is handed back a single time.
            last_bomb_index = -1;
        }
        if (level == 0) {
            record->ResetItems();
            continue;
        }
        record->give_unless_restricted(player, record->flashbang, "weapon_flashbang", "flashbang");
        record->give_unless_restricted(player, record->hegrenade, "weapon_hegrenade", "hegrenade");
        record->give_unless_restricted(player, record->smokegrenade, "weapon_smokegrenade", "smokegrenade");
        record->give_unless_restricted(player, record->defuser, "item_defuser", "defuser");
        record->give_unless_restricted(player, record->nvgs, "item_nvgs", "nvgs");
        // Level 1 covers grenades, defuser and night vision only. Forgetting the guns keeps a
        // level bought later from bringing back ones saved before this respawn.
        if (level == 1) {
            record->secondary[0] = record->spawn_pistol[0] = record->primary[0] = '\0';
            continue;
        }
        // A restricted saved pistol falls back to the spawn pistol, so the player is not left
        // without one if it was recorded.
        if (record->secondary[0] && !is_restricted(record->secondary))
            record->give(player, record->secondary);
        else if (record->spawn_pistol[0])
            record->give(player, record->spawn_pistol); // the default pistol is never restricted
        if (level == 2) {
            record->primary[0] = '\0';
            continue;
        }
        // Reached from level 3 on; the primary stays saved afterwards.
        if (record->primary[0] && !is_restricted(record->primary))
            record->give(player, record->primary);
    }
    players_stripped = false;
    players_spawned = false;
}
