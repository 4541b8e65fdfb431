#include "havlok.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "havlok_console.h"
#include "havlok_counts.h"
#include "havlok_menu.h"
#include "havlok_misc.h"
#include "havlok_stats.h"
#include "havlok_textdb.h"
#include "storage/sqlite_storage.h"

CRPG_Player **&CRPG_Player::players = CRPG_PlayerClass<CRPG_Player>::nodes;
int CRPG_Player::player_count = 0;

CRPG_Storage *CRPG::storage = nullptr;

using Settings = CRPG_GlobalSettings;

// The stored language of a record that has not chosen one.
static const char kNoLanguage[] = " ";

// ---- the table --------------------------------------------------------------------------------

CRPG_Player::CRPG_Player() {
    for (unsigned i = 0; i < ITEM_COUNT; ++i) {
        items[i].item = &CRPG::item_types[i];
        items[i].level = 0;
    }
}

void CRPG_Player::Init() {
    player_count = s_globals ? s_globals->maxClients : 0;
    if (player_count < 0)
        player_count = 0;
    players = new CRPG_Player *[(size_t)player_count]();
}

void CRPG_Player::ShutDown() {
    if (!players) {
        free_nodes(0); // only the warning
        return;
    }
    if (Settings::enable && Settings::save_data) {
        for (int slot = player_count - 1; slot >= 0; --slot) {
            if (players[slot])
                players[slot]->SaveData();
        }
    }
    // The same players pick their teams again on the next map and are counted then.
    for (int slot = 0; slot < player_count; ++slot) {
        if (players[slot])
            players[slot]->leave_team();
    }
    free_nodes((unsigned)player_count);
}

CRPG_Player *CRPG_Player::AddPlayer(edict_t *e) {
    // A record still in the slot (its client's departure was never seen) leaves its team and is
    // saved by its row keys before it goes: the slot's name and SteamID are the newcomer's now.
    int slot = e && s_engine ? s_engine->IndexOfEdict(e) : 0;
    if (players && slot >= 1 && slot <= player_count && players[slot - 1]) {
        CRPG_Player *old = players[slot - 1];
        old->leave_team();
        if (Settings::enable && Settings::save_data && old->player_id >= 0 && CRPG::storage) {
            char who[64];
            CRPG_Utils::snprintf(who, sizeof who, "the player left in slot %d", slot);
            old->write_rows(who, true);
        }
    }
    CRPG_Player *player = new_node(e);
    if (!player) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): player == NULL", "havlok", __LINE__);
        return nullptr;
    }
    const char *name = player->name();
    const char *steamid = player->steamid();
    CRPG_Utils::DebugMsg(1, "New Player: %s Index: %d UserID: %d SteamID: %s", name ? name : "",
                         (int)player->index, (int)player->userid, steamid ? steamid : "");

    player->lang = FiletoTextDB(Settings::default_lang);
    if (!player->lang)
        player->lang = CRPG_TextDB::deflang;
    player->credits = held_count(Settings::credits_start);

    player->LoadData();

    // Levels above a lowered maximum are refunded at the prices of the levels taken away.
    for (unsigned i = 0; i < ITEM_COUNT; ++i) {
        while (player->items[i].level > player->items[i].item->maxlevel) {
            player->credits = add_count(player->credits, CRPGI::GetItemCost(i, player->items[i].level));
            --player->items[i].level;
        }
    }
    // A mass sale that has not reached his row yet sells him here, as it sold those who played
    // when it started; his row is then left to his own saves.
    if (CRPG::storage) {
        int sold = CRPG::storage->SaleAtJoin(player->items_id);
        if (sold >= 0)
            player->RefundItem((unsigned)sold);
    }
    return player;
}

void CRPG_Player::leave_team() {
    if (team == TEAM_T)
        --CRPG_TeamBalance::teamt_count;
    else if (team == TEAM_CT)
        --CRPG_TeamBalance::teamct_count;
    team = TEAM_NONE;
}

bool CRPG_Player::DelPlayer() {
    leave_team();
    SaveData();
    return del_node(this);
}

// ---- lookups ----------------------------------------------------------------------------------

CRPG_Player *UserIDtoRPGPlayer(int userid) {
    for (int slot = CRPG_Player::players ? CRPG_Player::player_count - 1 : -1; slot >= 0; --slot) {
        CRPG_Player *player = CRPG_Player::players[slot];
        if (player && player->userid == userid)
            return player;
    }
    return nullptr;
}

CRPG_Player *SteamIDtoRPGPlayer(const char *steamid) {
    if (!steamid)
        return nullptr;
    for (int slot = CRPG_Player::players ? CRPG_Player::player_count - 1 : -1; slot >= 0; --slot) {
        CRPG_Player *player = CRPG_Player::players[slot];
        const char *current = player ? player->steamid() : nullptr;
        if (current && strcmp(current, steamid) == 0)
            return player;
    }
    return nullptr;
}

CRPG_Player *NametoRPGPlayer(const char *name) {
    if (!name)
        return nullptr;
    for (int slot = CRPG_Player::players ? CRPG_Player::player_count - 1 : -1; slot >= 0; --slot) {
        CRPG_Player *player = CRPG_Player::players[slot];
        const char *current = player ? player->name() : nullptr;
        if (current && strcmp(current, name) == 0)
            return player;
    }
    return nullptr;
}

// ---- upgrade levels and credits ---------------------------------------------------------------

static bool valid_item(unsigned i, int line) {
    if (i < ITEM_COUNT)
        return true;
    CRPG_Utils::DebugMsg("Warning (%s:%d): item_index >= ITEM_COUNT", "havlok", line);
    return false;
}

bool CRPG_Player::GiveItem(unsigned i) {
    if (!valid_item(i, __LINE__))
        return false;
    if (items[i].level >= items[i].item->maxlevel)
        return false;
    ++items[i].level;
    if (items[i].item->buy_callback && items[i].item->buy_callback(this))
        return true;
    --items[i].level;
    return false;
}

bool CRPG_Player::TakeItem(unsigned i) {
    if (!valid_item(i, __LINE__))
        return false;
    if (items[i].level == 0)
        return false;
    --items[i].level;
    if (items[i].item->sell_callback && items[i].item->sell_callback(this))
        return true;
    ++items[i].level;
    return false;
}

bool CRPG_Player::BuyItem(unsigned i) {
    if (!valid_item(i, __LINE__))
        return false;
    if (items[i].level >= items[i].item->maxlevel)
        return false;
    unsigned price = CRPGI::GetItemCost(i, items[i].level + 1);
    if (credits < price)
        return false;
    const char *player_name = name();
    CRPG_Utils::DebugMsg(1, "%s bought item %s Lvl %d", player_name ? player_name : "", items[i].item->name,
                         (int)(items[i].level + 1));
    if (!GiveItem(i))
        return false;
    credits = sub_count(credits, price);
    return true;
}

bool CRPG_Player::SellItem(unsigned i) {
    if (!valid_item(i, __LINE__))
        return false;
    if (items[i].level == 0)
        return false;
    unsigned sold = items[i].level;
    const char *player_name = name();
    CRPG_Utils::DebugMsg(1, "%s sold item %s Lvl %d", player_name ? player_name : "", items[i].item->name,
                         (int)sold);
    if (!TakeItem(i))
        return false;
    credits = add_count(credits, CRPGI::GetItemSale(i, sold));
    return true;
}

void CRPG_Player::ResetStats() {
    const char *player_name = name();
    CRPG_Utils::DebugMsg("Stats have been reset for player: %s", player_name ? player_name : "");
    for (unsigned i = ITEM_COUNT; i-- > 0;) {
        items[i].level = 0;
        if (items[i].item->sell_callback)
            items[i].item->sell_callback(this);
    }
    level = 1;
    exp = 0;
    credits = 0;
}

void CRPG_Player::RefundItem(unsigned i) {
    if (!valid_item(i, __LINE__))
        return;
    while (items[i].level > 0) {
        uint32_t sold = items[i].level;
        if (!TakeItem(i))
            break;
        credits = add_count(credits, CRPGI::GetItemCost(i, sold));
    }
}

// ---- the automatic save -----------------------------------------------------------------------

// The schedule outlives every map: a map change neither restarts nor skips a pass.
namespace {
struct AutoSaveState {
    bool started = false;
    float nextrun = 0.0f;
    int32_t index = -1;
};
AutoSaveState autosave;
} // namespace

void CRPG_Player::AutoSave() {
    if (!s_globals)
        return;
    float now = s_globals->curtime;
    if (!autosave.started) {
        autosave.started = true;
        autosave.index = player_count - 1;
        autosave.nextrun = now + (float)Settings::save_interval;
    }
    if (autosave.nextrun > now)
        return;
    if (!Settings::enable || !Settings::save_data || Settings::save_interval == 0 || !players) {
        autosave.nextrun = now + 60.0f;
        autosave.index = player_count - 1;
        return;
    }
    if (autosave.index >= 0) {
        if (autosave.index < player_count && players[autosave.index])
            players[autosave.index]->SaveData();
        --autosave.index;
        return;
    }
    autosave.index = player_count - 1;
    autosave.nextrun = now + (float)Settings::save_interval;
}

bool CRPG_Player::SaveAll() {
    if (!Settings::enable || !Settings::save_data || !players)
        return true;
    bool saved = true;
    for (int slot = player_count - 1; slot >= 0; --slot) {
        if (players[slot] && !players[slot]->SaveData())
            saved = false;
    }
    return saved;
}

// ---- languages --------------------------------------------------------------------------------

// The languages' file names per slot, taken before the languages are released: the records'
// pointers are stale afterwards. Empty for the built-in language.
namespace {
struct RememberedLanguage {
    bool taken = false;
    std::string file;
};
RememberedLanguage *remembered = nullptr;
int remembered_count = 0;
} // namespace

void CRPG_Player::RememberLanguages() {
    delete[] remembered;
    remembered = nullptr;
    remembered_count = 0;
    if (!players || player_count <= 0)
        return;
    remembered_count = player_count;
    remembered = new RememberedLanguage[(size_t)player_count];
    for (int slot = player_count - 1; slot >= 0; --slot) {
        CRPG_Player *player = players[slot];
        if (!player)
            continue;
        remembered[slot].taken = true;
        if (player->lang && player->lang->file)
            remembered[slot].file = player->lang->file;
    }
}

void CRPG_Player::RebindLanguages() {
    if (players) {
        for (int slot = player_count - 1; slot >= 0; --slot) {
            CRPG_Player *player = players[slot];
            if (!player)
                continue;
            CRPG_TextDB *found = nullptr;
            if (slot < remembered_count && remembered[slot].taken && !remembered[slot].file.empty())
                found = FiletoTextDB(remembered[slot].file.c_str());
            player->lang = found ? found : CRPG_TextDB::deflang;
        }
    }
    delete[] remembered;
    remembered = nullptr;
    remembered_count = 0;
}

// ---- storage ----------------------------------------------------------------------------------

const char *CRPG_Player::lang_file() const { return lang && lang->file ? lang->file : kNoLanguage; }

bool CRPG_Player::is_unsaved_bot() const {
    const char *id = steamid();
    return !Settings::bot_enable && id && CRPG_Utils::istrcmp(id, "BOT");
}

void CRPG_Player::item_levels(uint32_t levels[ITEM_COUNT]) const {
    for (unsigned i = 0; i < ITEM_COUNT; ++i)
        levels[i] = items[i].level;
}

void CRPG_Player::LoadData() {
    if (!Settings::enable || is_unsaved_bot())
        return;
    const char *player_name = name();
    const char *id = steamid();
    if (!player_name)
        player_name = "";
    if (!id)
        id = "";

    stored_player row;
    StoredLookup found = StoredLookup::Failed;
    if (CRPG::storage)
        found = CRPG::storage->FindPlayer(player_name, id,
                                          Settings::steamid_save && CRPG_Utils::steamid_check(id), row);
    if (found == StoredLookup::Failed) {
        CRPG_Utils::ConsoleMsg("Unable to load player data for %s", "Error", player_name);
        return;
    }
    if (found == StoredLookup::Missing) {
        InsertPlayer();
        return;
    }

    player_id = row.player_id;
    items_id = row.items_id;
    level = row.level;
    exp = row.exp;
    credits = row.credits;
    if (strcmp(row.language, kNoLanguage) != 0 && strcmp(row.language, "0") != 0) {
        if (CRPG_TextDB *stored_lang = FiletoTextDB(row.language)) {
            lang = stored_lang;
            lang_changed = 1;
        } else {
            lang = CRPG_TextDB::deflang;
        }
    }
    load_items();
}

void CRPG_Player::load_items() {
    const char *player_name = name();
    if (!player_name)
        player_name = "";
    uint32_t levels[ITEM_COUNT];
    StoredLookup found = CRPG::storage->LoadItems(items_id, levels);
    if (found == StoredLookup::Failed) {
        CRPG_Utils::ConsoleMsg("Unable to load item data for %s", "Error", player_name);
        // Saving now would write upgrade levels of 0 over the stored ones: the record counts as not
        // loaded, so that the next save tries the load again first.
        player_id = -1;
        items_id = -1;
        return;
    }
    if (found == StoredLookup::Missing) {
        // The player keeps his row; only the missing upgrade row is made and linked, so that the
        // next connect finds the same pair again instead of adding one more.
        insert_items_row();
        return;
    }
    for (unsigned i = 0; i < ITEM_COUNT; ++i)
        items[i].level = levels[i];
}

void CRPG_Player::InsertPlayer() {
    if (!Settings::enable || !Settings::save_data || !CRPG::storage)
        return;
    const char *player_name = name();
    const char *id = steamid();
    // Without the engine's player information the row would belong to nobody.
    if (!player_name || !id)
        return;
    if (!CRPG::storage->InsertPlayer(player_name, id, level, exp, credits, lang_changed ? lang_file() : nullptr,
                                     player_id))
        return; // the next save tries again, with both rows
    insert_items_row();
}

void CRPG_Player::insert_items_row() {
    if (!Settings::enable || !Settings::save_data || !CRPG::storage || player_id < 0)
        return;
    CRPG::storage->InsertItems(player_id, items_id);
}

bool CRPG_Player::SaveData() {
    if (!Settings::enable || !Settings::save_data || is_unsaved_bot())
        return true;
    const char *player_name = name();
    if (!player_name)
        player_name = "";

    // A record without a row may still have one stored: his load failed, or he joined while the
    // plug-in was off. Inserting would add a second row that his stored one hides at every later
    // connect, so the load is tried again: it takes up his stored row, or inserts him if he has none.
    bool row_current = false;
    if (player_id < 0) {
        // Without the engine's player information there is nobody to look up.
        if (name() && steamid())
            LoadData();
        if (player_id < 0) {
            CRPG_Utils::ConsoleMsg("Failed to save player data for %s", "Error", player_name);
            return false;
        }
        row_current = true; // the row holds the values; the upgrade levels follow below
    }
    return write_rows(player_name, !row_current);
}

bool CRPG_Player::write_rows(const char *who, bool players_row) {
    bool saved = true;
    if (players_row &&
        !CRPG::storage->SavePlayer(player_id, level, exp, credits, lang_changed ? lang_file() : nullptr)) {
        CRPG_Utils::ConsoleMsg("Failed to save player data for %s", "Error", who);
        saved = false;
    }
    // A player whose upgrade row could not be made before gets it now.
    if (items_id < 0)
        insert_items_row();
    if (items_id < 0) {
        CRPG_Utils::ConsoleMsg("Failed to save item data for %s", "Error", who);
        return false;
    }
    uint32_t levels[ITEM_COUNT];
    item_levels(levels);
    if (!CRPG::storage->SaveItems(items_id, levels)) {
        CRPG_Utils::ConsoleMsg("Failed to save item data for %s", "Error", who);
        saved = false;
    }
    return saved;
}

// ---- the core ---------------------------------------------------------------------------------

void CRPG::Init() {
    init_item_types();
    init_database();
}

void CRPG::ShutDown() {
    delete storage;
    storage = nullptr;
}

void CRPG::init_database() {
    delete storage;
    CRPG_SQLiteStorage *sqlite = new CRPG_SQLiteStorage();
    storage = sqlite;
    sqlite->Open();
}

// The pruning itself runs in slices over the next frames (Frame of the storage).
void CRPG::DatabaseMaid() {
    if (storage)
        storage->MapStart();
}

void CRPG::CVAREnable(CRPG_Setting *, const char *, const char *) {
    if (Settings::enable)
        return;
    CRPG_Menu::CloseAllMenus();
    if (Settings::save_data && CRPG_Player::players) {
        Settings::enable = true;
        for (int slot = CRPG_Player::player_count - 1; slot >= 0; --slot) {
            if (CRPG_Player::players[slot])
                CRPG_Player::players[slot]->SaveData();
        }
        Settings::enable = false;
    }
    CRPG_Utils::ConsoleMsg("HAVLOK data has been saved", "havlok_enable");
}
