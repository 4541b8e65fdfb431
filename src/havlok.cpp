#include "havlok.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "havlok_console.h"
#include "havlok_database.h"
#include "havlok_menu.h"
#include "havlok_misc.h"
#include "havlok_stats.h"
#include "havlok_textdb.h"

CRPG_Player **&CRPG_Player::players = CRPG_PlayerClass<CRPG_Player>::nodes;
int CRPG_Player::player_count = 0;

CRPG_Database *CRPG::db = nullptr;

using Settings = CRPG_GlobalSettings;

// The stored language of a record that has not chosen one.
static const char kNoLanguage[] = " ";
static const long kThreeDays = 259200;
static const long kOneDay = 86400;

static long long now_seconds() { return (long long)time(nullptr); }

// A stored number: its leading base-10 digits, 0 without them; negative values read as 0, since
// every stored count is unsigned.
static uint32_t stored_number(const char *text) {
    long long value = strtoll(text ? text : "0", nullptr, 10);
    if (value < 0)
        return 0;
    return value > UINT32_MAX ? UINT32_MAX : (uint32_t)value;
}

static int32_t stored_key(const char *text) { return (int32_t)strtol(text ? text : "-1", nullptr, 10); }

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
    player->credits = Settings::credits_start;

    player->LoadData();

    // Levels above a lowered maximum are refunded at the prices of the levels taken away.
    for (unsigned i = 0; i < ITEM_COUNT; ++i) {
        while (player->items[i].level > player->items[i].item->maxlevel) {
            player->credits += CRPGI::GetItemCost(i, player->items[i].level);
            --player->items[i].level;
        }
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
    credits -= price;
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
    credits += CRPGI::GetItemSale(i, sold);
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

void CRPG_Player::SaveAll() {
    if (!Settings::enable || !Settings::save_data || !players)
        return;
    for (int slot = player_count - 1; slot >= 0; --slot) {
        if (players[slot])
            players[slot]->SaveData();
    }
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

void CRPG_Player::LoadData() {
    if (!Settings::enable || is_unsaved_bot())
        return;
    const char *player_name = name();
    const char *id = steamid();
    if (!player_name)
        player_name = "";
    if (!id)
        id = "";

    tbl_result *result = nullptr;
    bool ok = false;
    if (CRPG::db) {
        if (Settings::steamid_save && CRPG_Utils::steamid_check(id))
            ok = CRPG::db->Query(&result, "SELECT * FROM %s WHERE steamid = '%q' ORDER BY level DESC LIMIT 1",
                                 "players", id);
        else
            ok = CRPG::db->Query(&result,
                                 "SELECT * FROM %s WHERE name = '%q' AND steamid = '%q' ORDER BY level DESC "
                                 "LIMIT 1",
                                 "players", player_name, id);
    }
    if (!ok) {
        CRPG_Utils::ConsoleMsg("Unable to load player data for %s", "Error", player_name);
        return;
    }
    if (!result) {
        InsertPlayer();
        return;
    }

    player_id = stored_key(GetCell(result, "player_id", 1));
    items_id = stored_key(GetCell(result, "items_id", 1));
    level = stored_number(GetCell(result, "level", 1));
    exp = stored_number(GetCell(result, "exp", 1));
    credits = stored_number(GetCell(result, "credits", 1));

    const char *stored_lang = GetCell(result, "language", 1);
    if (strcmp(stored_lang, kNoLanguage) != 0 && strcmp(stored_lang, "0") != 0) {
        if (CRPG_TextDB *found = FiletoTextDB(stored_lang)) {
            lang = found;
            lang_changed = 1;
        } else {
            lang = CRPG_TextDB::deflang;
        }
    }
    FreeResult(result);
    load_items();
}

void CRPG_Player::load_items() {
    const char *player_name = name();
    if (!player_name)
        player_name = "";
    tbl_result *result = nullptr;
    if (!CRPG::db->Query(&result, "SELECT * FROM %s WHERE items_id = '%d'", "items", (int)items_id)) {
        CRPG_Utils::ConsoleMsg("Unable to load item data for %s", "Error", player_name);
        // Saving now would write upgrade levels of 0 over the stored ones: the record counts as not
        // loaded, so that the next save tries the load again first.
        player_id = -1;
        items_id = -1;
        return;
    }
    if (!result) {
        // The player keeps his row; only the missing upgrade row is made and linked, so that the
        // next connect finds the same pair again instead of adding one more.
        insert_items_row();
        return;
    }
    for (unsigned i = 0; i < ITEM_COUNT; ++i)
        items[i].level = stored_number(GetCell(result, items[i].item->shortname, 1));
    FreeResult(result);
}

void CRPG_Player::InsertPlayer() {
    if (!Settings::enable || !Settings::save_data || !CRPG::db)
        return;
    const char *player_name = name();
    const char *id = steamid();
    // Without the engine's player information the row would belong to nobody.
    if (!player_name || !id)
        return;
    if (!CRPG::db->Query("INSERT INTO %s (name, steamid, level, exp, credits, lastseen) VALUES ('%q', '%q', "
                         "'%ld', '%ld', '%ld', '%lld')",
                         "players", player_name, id, (long)level, (long)exp, (long)credits, now_seconds()))
        return; // the next save tries again, with both rows
    player_id = CRPG::db->GetInsertKey();
    if (lang_changed)
        CRPG::db->Query("UPDATE %s SET language = '%q' WHERE player_id = '%d'", "players", lang_file(),
                        (int)player_id);
    insert_items_row();
}

void CRPG_Player::insert_items_row() {
    if (!Settings::enable || !Settings::save_data || !CRPG::db || player_id < 0)
        return;
    char columns[1024] = "";
    char zeros[1024] = "";
    for (unsigned i = 0; i < ITEM_COUNT; ++i) {
        if (i == 0) {
            CRPG_Utils::snprintf(columns, sizeof columns, "%s", items[i].item->shortname);
            CRPG_Utils::snprintf(zeros, sizeof zeros, "'0'");
        } else {
            CRPG_Utils::snprintf(columns, sizeof columns, "%s, %s", columns, items[i].item->shortname);
            CRPG_Utils::snprintf(zeros, sizeof zeros, "%s, '0'", zeros);
        }
    }
    if (!CRPG::db->Query("INSERT INTO %s (%s) VALUES (%s)", "items", columns, zeros))
        return;
    items_id = CRPG::db->GetInsertKey();
    CRPG::db->Query("UPDATE %s SET items_id = '%d' WHERE player_id = '%d'", "players", (int)items_id,
                    (int)player_id);
}

void CRPG_Player::SaveData() {
    if (!Settings::enable || !Settings::save_data || is_unsaved_bot())
        return;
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
            return;
        }
        row_current = true; // the row holds the values; the upgrade levels follow below
    }

    if (!row_current) {
        char values[1024];
        CRPG_Utils::snprintf(values, sizeof values,
                             "level = '%ld', exp = '%ld', credits = '%ld', lastseen = '%lld'", (long)level,
                             (long)exp, (long)credits, now_seconds());
        bool saved = lang_changed
                         ? CRPG::db->Query("UPDATE %s SET %s, language = '%q' WHERE player_id = '%d'",
                                           "players", values, lang_file(), (int)player_id)
                         : CRPG::db->Query("UPDATE %s SET %s WHERE player_id = '%d'", "players", values,
                                           (int)player_id);
        if (!saved)
            CRPG_Utils::ConsoleMsg("Failed to save player data for %s", "Error", player_name);
    }

    // A player whose upgrade row could not be made before gets it now.
    if (items_id < 0)
        insert_items_row();
    if (items_id < 0) {
        CRPG_Utils::ConsoleMsg("Failed to save item data for %s", "Error", player_name);
        return;
    }
    char levels[1024] = "";
    for (unsigned i = 0; i < ITEM_COUNT; ++i) {
        if (i == 0)
            CRPG_Utils::snprintf(levels, sizeof levels, "%s = '%d'", items[i].item->shortname,
                                 (int)items[i].level);
        else
            CRPG_Utils::snprintf(levels, sizeof levels, "%s, %s = '%d'", levels, items[i].item->shortname,
                                 (int)items[i].level);
    }
    if (!CRPG::db->Query("UPDATE %s SET %s WHERE items_id = '%d'", "items", levels, (int)items_id))
        CRPG_Utils::ConsoleMsg("Failed to save item data for %s", "Error", player_name);
}

// ---- the core ---------------------------------------------------------------------------------

// The columns of "players" in their order; the first is never tested for.
static const char *const player_cols[] = {
    "player_id INTEGER PRIMARY KEY", "name TEXT DEFAULT ' '",     "steamid TEXT DEFAULT '0'",
    "level INTEGER DEFAULT '1'",     "exp INTEGER DEFAULT '0'",   "credits INTEGER DEFAULT '0'",
    "lastseen INTEGER DEFAULT '0'",  "language TEXT DEFAULT ' '", "items_id INTEGER DEFAULT '-1'",
};
static const char *const player_col_types[] = {
    "player_id", "name", "steamid", "level", "exp", "credits", "lastseen", "language", "items_id",
};
static const unsigned kPlayerColCount = sizeof player_cols / sizeof player_cols[0];

void CRPG::Init() {
    init_item_types();
    init_database();
}

void CRPG::ShutDown() {
    delete db;
    db = nullptr;
}

void CRPG::init_database() {
    delete db;
    db = new CRPG_Database("havlok.db");

    char text[1024];
    int players = db->TableExists("players");
    if (players == 0) {
        CRPG_Utils::snprintf(text, sizeof text, "%s", player_cols[0]);
        for (unsigned c = 1; c < kPlayerColCount; ++c)
            CRPG_Utils::snprintf(text, sizeof text, "%s, %s", text, player_cols[c]);
        db->Query("CREATE TABLE %s (%s)", "players", text);
    } else if (players == 1) {
        for (unsigned c = 1; c < kPlayerColCount; ++c) {
            if (db->ColExists("players", player_col_types[c]) == 0)
                db->Query("ALTER TABLE %s ADD COLUMN %s", "players", player_cols[c]);
        }
    }

    int items = db->TableExists("items");
    if (items == 0) {
        CRPG_Utils::snprintf(text, sizeof text, "%s", "items_id INTEGER PRIMARY KEY");
        for (unsigned i = 0; i < ITEM_COUNT; ++i)
            CRPG_Utils::snprintf(text, sizeof text, "%s, %s INTEGER DEFAULT '0'", text,
                                 item_types[i].shortname);
        db->Query("CREATE TABLE %s (%s)", "items", text);
    } else if (items == 1) {
        for (unsigned i = 0; i < ITEM_COUNT; ++i) {
            if (db->ColExists("items", item_types[i].shortname) == 0)
                db->Query("ALTER TABLE %s ADD COLUMN %s INTEGER DEFAULT '0'", "items",
                          item_types[i].shortname);
        }
    }

    // The two searches of a joining player, and the ranking's counts by level and experience;
    // without them each is a scan of every stored player.
    if (players >= 0) {
        db->Query("CREATE INDEX IF NOT EXISTS players_steamid_level ON players (steamid, level)");
        db->Query("CREATE INDEX IF NOT EXISTS players_name_steamid_level ON players (name, steamid, level)");
        db->Query("CREATE INDEX IF NOT EXISTS players_level_exp ON players (level, exp)");
    }
}

void CRPG::DatabaseMaid() {
    if (!Settings::save_data || !db)
        return;
    long long now = now_seconds();
    db->Query("DELETE FROM %s WHERE level <= '1' AND lastseen <= '%lld'", "players", now - kThreeDays);

    if (Settings::player_expire != 0) {
        tbl_result *result = nullptr;
        long long cutoff = now - (long long)Settings::player_expire * kOneDay;
        if (!db->Query(&result, "SELECT player_id, items_id FROM %s WHERE lastseen <= '%lld'", "players",
                       cutoff)) {
            CRPG_Utils::DebugMsg("DatabaseMaid: player expire query failed");
        } else if (result) {
            // Each row by its own key: a missing upgrade row (-1) must not take others with it.
            for (int row = 1; row < result->rows; ++row) {
                const char *items_key = GetCell(result, "items_id", row);
                if (stored_key(items_key) >= 0)
                    db->Query("DELETE FROM %s WHERE items_id = '%q'", "items", items_key);
                db->Query("DELETE FROM %s WHERE player_id = '%q'", "players",
                          GetCell(result, "player_id", row));
            }
            FreeResult(result);
        }
    }
    // Compacts the whole file; this SQLite reads a name after VACUUM as an attached database.
    db->Query("VACUUM");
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
