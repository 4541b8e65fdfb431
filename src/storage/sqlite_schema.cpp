// The tables of the player database, the indexes its searches run on, and the compaction mode.
#include <chrono>
#include <cstring>

#include <sqlite3.h>

#include "havlok.h"
#include "havlok_database.h"
#include "havlok_misc.h"
#include "storage/sqlite_storage.h"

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

// The searches of a joining player, the ranking's order, the maid's selection by age and the
// lookups by upgrade row; without them each is a scan of every stored player.
static const struct {
    const char *name, *columns;
} kIndexes[] = {
    {"players_steamid_level", "steamid, level"},
    {"players_name_steamid_level", "name, steamid, level"},
    {"players_level_exp", "level, exp"},
    {"players_lastseen", "lastseen"},
    {"players_items_id", "items_id"},
};

void CRPG_SQLiteStorage::create_tables() {
    char text[1024];
    int players = m_db->TableExists("players");
    if (players == 0) {
        CRPG_Utils::snprintf(text, sizeof text, "%s", player_cols[0]);
        for (unsigned c = 1; c < kPlayerColCount; ++c)
            CRPG_Utils::snprintf(text, sizeof text, "%s, %s", text, player_cols[c]);
        m_db->Query("CREATE TABLE %s (%s)", "players", text);
    } else if (players == 1) {
        for (unsigned c = 1; c < kPlayerColCount; ++c) {
            if (m_db->ColExists("players", player_col_types[c]) == 0)
                m_db->Query("ALTER TABLE %s ADD COLUMN %s", "players", player_cols[c]);
        }
    }

    int items = m_db->TableExists("items");
    if (items == 0) {
        CRPG_Utils::snprintf(text, sizeof text, "%s", "items_id INTEGER PRIMARY KEY");
        for (unsigned i = 0; i < ITEM_COUNT; ++i)
            CRPG_Utils::snprintf(text, sizeof text, "%s, %s INTEGER DEFAULT '0'", text,
                                 CRPG::item_types[i].shortname);
        m_db->Query("CREATE TABLE %s (%s)", "items", text);
    } else if (items == 1) {
        for (unsigned i = 0; i < ITEM_COUNT; ++i) {
            if (m_db->ColExists("items", CRPG::item_types[i].shortname) == 0)
                m_db->Query("ALTER TABLE %s ADD COLUMN %s INTEGER DEFAULT '0'", "items",
                            CRPG::item_types[i].shortname);
        }
    }
}

bool CRPG_SQLiteStorage::has_rows(const char *table) {
    tbl_result *result = nullptr;
    bool rows = m_db->Query(&result, "SELECT 1 FROM %s LIMIT 1", table) && result;
    FreeResult(result);
    return rows;
}

// An index missing from a file that holds players takes a moment to build: that is said, with
// its time. On an empty table it is made silently.
void CRPG_SQLiteStorage::create_indexes() {
    if (m_db->TableExists("players") != 1)
        return;
    bool announce = has_rows("players");
    for (const auto &index : kIndexes) {
        tbl_result *result = nullptr;
        if (!m_db->Query(&result, "SELECT name FROM sqlite_master WHERE type = 'index' AND name = '%q'", index.name))
            continue;
        bool present = result != nullptr;
        FreeResult(result);
        if (present)
            continue;
        if (announce)
            CRPG_Utils::ConsoleMsg("Adding the index %s on players (%s)", "Notice", index.name, index.columns);
        auto start = std::chrono::steady_clock::now();
        bool made = m_db->Query("CREATE INDEX IF NOT EXISTS %s ON players (%s)", index.name, index.columns);
        if (announce && made)
            CRPG_Utils::ConsoleMsg("Index %s added in %.0f ms", "Notice", index.name, milliseconds_since(start));
    }
}

// Incremental compaction gives free pages back a few at a time, so no map change rewrites the
// whole file. A new file has the mode from its start; an old one needs one full compaction to
// switch, and keeps its mode when that fails (a nearly full disk): the next start tries again.
void CRPG_SQLiteStorage::use_incremental_vacuum() {
    tbl_result *result = nullptr;
    if (!m_db->Query(&result, "PRAGMA auto_vacuum") || !result)
        return;
    bool incremental = strcmp(GetCell(result, "auto_vacuum", 1), "2") == 0;
    FreeResult(result);
    if (incremental)
        return;
    CRPG_Utils::ConsoleMsg("Switching the database to incremental compaction (one full compaction)", "Notice");
    auto start = std::chrono::steady_clock::now();
    if (m_db->Query("VACUUM")) {
        m_db->Checkpoint(true);
        CRPG_Utils::ConsoleMsg("Database switched to incremental compaction in %.0f ms", "Notice",
                               milliseconds_since(start));
    } else {
        CRPG_Utils::ConsoleMsg("The database keeps its old compaction mode; the next start tries again", "Warning");
    }
}
