#include "storage/sqlite_storage.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <sqlite3.h>

#include "havlok.h"
#include "havlok_console.h"
#include "havlok_counts.h"
#include "havlok_database.h"
#include "havlok_misc.h"

using Settings = CRPG_GlobalSettings;

static long long now_seconds() { return (long long)time(nullptr); }

// A stored number: its leading base-10 digits, 0 without them; negative values read as 0, since
// every stored count is unsigned, and values beyond the highest count (a file edited by hand) as
// the highest count, which is what the next save writes back.
static uint32_t stored_number(const char *text) {
    long long value = strtoll(text ? text : "0", nullptr, 10);
    if (value < 0)
        return 0;
    return held_count((unsigned long long)value);
}

static int32_t stored_key(const char *text) { return (int32_t)strtol(text ? text : "-1", nullptr, 10); }

// The value a number is written as ('%ld'), so the index holds what the row holds.
static rank_value written(uint32_t number) { return (rank_value)(long)number; }

CRPG_SQLiteStorage::CRPG_SQLiteStorage() {}

CRPG_SQLiteStorage::~CRPG_SQLiteStorage() {
    stop_sales("the unload");
    delete m_db;
}

void CRPG_SQLiteStorage::Open() {
    delete m_db;
    m_file_known = false;
    m_ready = false;
    m_db = new CRPG_Database("havlok.db");
    if (m_db->status == 0 && m_db->conn) {
        remember_file();
        m_ready = prepare_file();
    }
    if (!m_ready)
        CRPG_Utils::ConsoleMsg("The database %s could not be set up: it is tried again at every map change and "
                               "at rpg_db_write, and the players are saved once it is",
                               "Warning", m_db->path);
}

// A full disk or a folder not yet writable at the load: once that is mended the file opens.
bool CRPG_SQLiteStorage::SetUpAgain() {
    if (m_ready)
        return true;
    auto start = std::chrono::steady_clock::now();
    Open();
    if (m_ready)
        CRPG_Utils::ConsoleMsg("Database %s set up in %.0f ms", "Notice", m_db->path, milliseconds_since(start));
    return m_ready;
}

bool CRPG_SQLiteStorage::prepare_file() {
    sqlite3_wal_hook(m_db->conn, &CRPG_SQLiteStorage::on_wal_commit, this);
    create_tables();
    if (m_db->TableExists("players") != 1 || m_db->TableExists("items") != 1)
        return false;
    create_indexes();
    use_incremental_vacuum();
    build_rank();
    return true;
}

// ---- a player's rows ----------------------------------------------------------------------------

StoredLookup CRPG_SQLiteStorage::FindPlayer(const char *name, const char *steamid, bool by_steamid,
                                            stored_player &row) {
    // A joining player is looked up in the file now at the path.
    reopen_if_replaced();
    tbl_result *result = nullptr;
    bool ok = by_steamid
                  ? m_db->Query(&result, "SELECT * FROM %s WHERE steamid = '%q' ORDER BY level DESC LIMIT 1",
                                "players", steamid)
                  : m_db->Query(&result,
                                "SELECT * FROM %s WHERE name = '%q' AND steamid = '%q' ORDER BY level DESC "
                                "LIMIT 1",
                                "players", name, steamid);
    if (!ok)
        return StoredLookup::Failed;
    if (!result)
        return StoredLookup::Missing;
    row.player_id = stored_key(GetCell(result, "player_id", 1));
    row.items_id = stored_key(GetCell(result, "items_id", 1));
    row.level = stored_number(GetCell(result, "level", 1));
    row.exp = stored_number(GetCell(result, "exp", 1));
    row.credits = stored_number(GetCell(result, "credits", 1));
    CRPG_Utils::snprintf(row.language, sizeof row.language, "%s", GetCell(result, "language", 1));
    FreeResult(result);
    return StoredLookup::Found;
}

StoredLookup CRPG_SQLiteStorage::LoadItems(int32_t items_id, uint32_t levels[ITEM_COUNT]) {
    tbl_result *result = nullptr;
    if (!m_db->Query(&result, "SELECT * FROM %s WHERE items_id = '%d'", "items", (int)items_id))
        return StoredLookup::Failed;
    if (!result)
        return StoredLookup::Missing;
    for (unsigned i = 0; i < ITEM_COUNT; ++i)
        levels[i] = stored_number(GetCell(result, CRPG::item_types[i].shortname, 1));
    FreeResult(result);
    return StoredLookup::Found;
}

bool CRPG_SQLiteStorage::InsertPlayer(const char *name, const char *steamid, uint32_t level, uint32_t exp,
                                      uint32_t credits, const char *language, int32_t &player_id) {
    // He had no row in the old file either: he is inserted into the new one.
    reopen_if_replaced();
    if (!m_db->Query("INSERT INTO %s (name, steamid, level, exp, credits, lastseen) VALUES ('%q', '%q', "
                     "'%ld', '%ld', '%ld', '%lld')",
                     "players", name, steamid, (long)level, (long)exp, (long)credits, now_seconds()))
        return false;
    player_id = m_db->GetInsertKey();
    m_rank.Add(written(level), written(exp));
    if (language)
        m_db->Query("UPDATE %s SET language = '%q' WHERE player_id = '%d'", "players", language, (int)player_id);
    return true;
}

bool CRPG_SQLiteStorage::InsertItems(int32_t player_id, int32_t &items_id) {
    // The key is the old file's; the rematch gave every connected player his rows in the new one.
    if (reopen_if_replaced())
        return false;
    char columns[1024] = "";
    char zeros[1024] = "";
    for (unsigned i = 0; i < ITEM_COUNT; ++i) {
        if (i == 0) {
            CRPG_Utils::snprintf(columns, sizeof columns, "%s", CRPG::item_types[i].shortname);
            CRPG_Utils::snprintf(zeros, sizeof zeros, "'0'");
        } else {
            CRPG_Utils::snprintf(columns, sizeof columns, "%s, %s", columns, CRPG::item_types[i].shortname);
            CRPG_Utils::snprintf(zeros, sizeof zeros, "%s, '0'", zeros);
        }
    }
    if (!m_db->Query("INSERT INTO %s (%s) VALUES (%s)", "items", columns, zeros))
        return false;
    items_id = m_db->GetInsertKey();
    m_db->Query("UPDATE %s SET items_id = '%d' WHERE player_id = '%d'", "players", (int)items_id, (int)player_id);
    return true;
}

bool CRPG_SQLiteStorage::SavePlayer(int32_t player_id, uint32_t level, uint32_t exp, uint32_t credits,
                                    const char *language) {
    // The key is the old file's; the rematch wrote every connected player's live values.
    if (reopen_if_replaced())
        return true;
    rank_key before;
    bool had_row = stored_rank_key(player_id, before);
    char values[1024];
    CRPG_Utils::snprintf(values, sizeof values, "level = '%ld', exp = '%ld', credits = '%ld', lastseen = '%lld'",
                         (long)level, (long)exp, (long)credits, now_seconds());
    bool saved = language ? m_db->Query("UPDATE %s SET %s, language = '%q' WHERE player_id = '%d'", "players",
                                        values, language, (int)player_id)
                          : m_db->Query("UPDATE %s SET %s WHERE player_id = '%d'", "players", values,
                                        (int)player_id);
    if (saved && had_row && sqlite3_changes(m_db->conn) > 0) {
        m_rank.Remove(before.first, before.second);
        m_rank.Add(written(level), written(exp));
    }
    return saved;
}

bool CRPG_SQLiteStorage::SaveItems(int32_t items_id, const uint32_t levels[ITEM_COUNT]) {
    if (reopen_if_replaced())
        return true;
    char text[1024] = "";
    for (unsigned i = 0; i < ITEM_COUNT; ++i) {
        if (i == 0)
            CRPG_Utils::snprintf(text, sizeof text, "%s = '%d'", CRPG::item_types[i].shortname, (int)levels[i]);
        else
            CRPG_Utils::snprintf(text, sizeof text, "%s, %s = '%d'", text, CRPG::item_types[i].shortname,
                                 (int)levels[i]);
    }
    return m_db->Query("UPDATE %s SET %s WHERE items_id = '%d'", "items", text, (int)items_id);
}

// ---- ranking ------------------------------------------------------------------------------------

// How SQLite orders the column against the live numbers the rank compares with.
static rank_value rank_value_of(sqlite3_stmt *statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL:
        return INT64_MIN; // never greater, never equal
    case SQLITE_TEXT:
    case SQLITE_BLOB:
        return INT64_MAX; // above every number
    default:
        return (rank_value)sqlite3_column_int64(statement, column);
    }
}

bool CRPG_SQLiteStorage::stored_rank_key(int32_t player_id, rank_key &key) {
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(m_db->conn, "SELECT level, exp FROM players WHERE player_id = ?", -1, &statement,
                           nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_int64(statement, 1, player_id);
    bool found = sqlite3_step(statement) == SQLITE_ROW;
    if (found)
        key = rank_key(rank_value_of(statement, 0), rank_value_of(statement, 1));
    sqlite3_finalize(statement);
    return found;
}

bool CRPG_SQLiteStorage::build_rank() {
    m_rank.Clear();
    m_rank_ready = false;
    if (!m_db || m_db->status != 0 || !m_db->conn)
        return false;
    auto start = std::chrono::steady_clock::now();
    sqlite3_stmt *statement = prepare("SELECT level, exp FROM players ORDER BY level, exp");
    if (!statement)
        return false;
    CRPG_Utils::ConsoleMsg("Reading the ranking of the stored players", "Notice");
    // Rows come in order, so equal values arrive together and go in as one count.
    bool have = false;
    rank_key run;
    uint32_t run_count = 0;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        rank_key key(rank_value_of(statement, 0), rank_value_of(statement, 1));
        if (have && key == run) {
            ++run_count;
            continue;
        }
        if (have)
            m_rank.Append(run.first, run.second, run_count);
        run = key;
        run_count = 1;
        have = true;
    }
    if (have)
        m_rank.Append(run.first, run.second, run_count);
    m_rank.Seal();
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) {
        CRPG_Utils::ConsoleMsg("%s", "Database Error", sqlite3_errmsg(m_db->conn));
        m_rank.Clear();
        return false;
    }
    m_rank_ready = true;
    m_data_version = data_version();
    CRPG_Utils::ConsoleMsg("Ranking of %lu stored players read in %.0f ms", "Notice", (unsigned long)m_rank.Size(),
                           milliseconds_since(start));
    return true;
}

long long CRPG_SQLiteStorage::data_version() {
    sqlite3_stmt *statement = nullptr;
    long long version = -1;
    if (sqlite3_prepare_v2(m_db->conn, "PRAGMA data_version", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        version = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return version;
}

// Another connection (the administrator's tool, another program) may have changed the file; the
// ranking then follows it from this map on.
void CRPG_SQLiteStorage::rebuild_rank_if_changed() {
    if (!m_db || m_db->status != 0 || !m_db->conn)
        return;
    if (m_rank_ready && data_version() == m_data_version)
        return;
    if (m_rank_ready)
        CRPG_Utils::ConsoleMsg("The database was changed by another program", "Notice");
    build_rank();
}

long CRPG_SQLiteStorage::CountAbove(uint32_t level, uint32_t exp) {
    if (!m_rank_ready)
        return -1;
    return (long)m_rank.CountAbove((rank_value)level, (rank_value)exp);
}

long CRPG_SQLiteStorage::CountStored() { return m_rank_ready ? (long)m_rank.Size() : -1; }

int CRPG_SQLiteStorage::TopTen(stored_top top[10]) {
    tbl_result *result = nullptr;
    if (!m_db->Query(&result, "SELECT name, level, exp, credits FROM %s ORDER BY level DESC LIMIT 10", "players"))
        return -1;
    if (!result)
        return 0;
    if (result->cols < 4) {
        FreeResult(result);
        return 0;
    }
    int count = result->rows - 1;
    if (count > 10)
        count = 10;
    for (int i = 0; i < count; ++i) {
        char **row = result->cells[i + 1];
        memset(top[i].name, 0, sizeof top[i].name);
        CRPG_Utils::snprintf(top[i].name, sizeof top[i].name, "%s", row[0]);
        top[i].level = stored_number(row[1]);
        top[i].exp = stored_number(row[2]);
        top[i].credits = stored_number(row[3]);
    }
    FreeResult(result);
    return count;
}

// ---- the administrator's stored players ---------------------------------------------------------

StoredLookup CRPG_SQLiteStorage::FindStored(const char *column, const char *value, stored_ref &ref) {
    tbl_result *result = nullptr;
    if (!m_db->Query(&result, "SELECT player_id, items_id, name FROM %s WHERE %s = '%q' ORDER BY player_id LIMIT 1",
                     "players", column, value))
        return StoredLookup::Failed;
    if (!result)
        return StoredLookup::Missing;
    ref.player_id = stored_key(GetCell(result, "player_id", 1));
    ref.items_id = stored_key(GetCell(result, "items_id", 1));
    CRPG_Utils::snprintf(ref.name, sizeof ref.name, "%s", GetCell(result, "name", 1));
    FreeResult(result);
    return StoredLookup::Found;
}

bool CRPG_SQLiteStorage::DeleteStored(const stored_ref &ref) {
    rank_key before;
    bool had_row = stored_rank_key(ref.player_id, before);
    // Each row by its own key: a player without an upgrade row has the items_id -1, which he
    // shares with every other such player.
    bool ok = true;
    if (ref.items_id >= 0)
        ok = m_db->Query("DELETE FROM %s WHERE items_id = '%d'", "items", (int)ref.items_id);
    bool deleted = m_db->Query("DELETE FROM %s WHERE player_id = '%d'", "players", (int)ref.player_id);
    if (deleted && had_row && sqlite3_changes(m_db->conn) > 0)
        m_rank.Remove(before.first, before.second);
    return ok && deleted;
}
