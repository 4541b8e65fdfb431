/*
 * Keeps the players and their upgrade rows in one SQLite file and answers ranking questions from
 * an index in memory. Open sets up the connection and the tables and then reads every stored level
 * and experience into m_rank, so it must run before the other calls. A write that can change a
 * ranked value notes the key the index holds for the row, runs its statement, and then moves that
 * key in m_rank and m_indexed. When the old key is unknown or not found, the index is marked stale
 * and stays so until it is read again. Inserts and saves, like the lookup of a joining player,
 * first check whether the file at the path was replaced.
 */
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
#include "storage/stored_count.h"

using Settings = CRPG_GlobalSettings;

static long long now_seconds() { return (long long)time(nullptr); }

// Null text gives -1, the key of "no row"; text without leading digits gives 0, as strtol does.
static int32_t stored_key(const char *text) { return (int32_t)strtol(text ? text : "-1", nullptr, 10); }

// The key of the values a save or an insert writes ('%ld'), as the row is read back.
static rank_key written_key(uint32_t level, uint32_t exp) {
    // The cast through long repeats what '%ld' writes. Where long has 32 bits, 4294967295 is
    // written as -1, so the key must start from -1 too; with 64 bits it stays 4294967295. A key
    // that differed from the stored row could not be found again by Remove.
    return rank_key(stored_count((long long)(long)level, kLowestLevel), stored_count((long long)(long)exp, 0));
}

CRPG_SQLiteStorage::CRPG_SQLiteStorage() {}

CRPG_SQLiteStorage::~CRPG_SQLiteStorage() {
    // The sales are stopped while the connection still exists; the delete after it closes the
    // file.
    stop_sales("the unload");
    delete m_db;
}

void CRPG_SQLiteStorage::Open() {
    delete m_db;
    // Both flags fall before the new connection is tried, so a failed open leaves neither the old
    // file's identity nor a ready state behind.
    m_file_known = false;
    m_ready = false;
    m_db = new CRPG_Database("havlok.db");
    if (m_db->status == 0 && m_db->conn) {
        // The file's identity is taken before the setup writes to it; later replacement checks
        // compare against it.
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
    // Open would drop the working connection and read the whole ranking again, so it runs only
    // when the setup has not succeeded.
    if (m_ready)
        return true;
    auto start = std::chrono::steady_clock::now();
    Open();
    if (m_ready)
        CRPG_Utils::ConsoleMsg("Database %s set up in %.0f ms", "Notice", m_db->path, milliseconds_since(start));
    return m_ready;
}

bool CRPG_SQLiteStorage::prepare_file() {
    // The hook is set before the first write, so the commits of the setup are reported too.
    // SQLite's automatic checkpoint uses the same hook, so setting this one turns it off and the
    // log must be emptied by this class's own checkpoints. The hook holds a plain pointer to this
    // object, which must outlive the connection.
    sqlite3_wal_hook(m_db->conn, &CRPG_SQLiteStorage::on_wal_commit, this);
    create_tables();
    // create_tables returns nothing, so its success is read from the file. Only a clear 1 for both
    // tables counts.
    if (m_db->TableExists("players") != 1 || m_db->TableExists("items") != 1)
        return false;
    // The indexes come before build_rank, whose ordered read of level and exp can then follow
    // players_level_exp instead of sorting all rows.
    create_indexes();
    use_incremental_vacuum();
    // A failed read of the ranking does not make the storage unready: players are still loaded and
    // saved, and the counts answer -1 until a later read succeeds.
    build_rank();
    return true;
}

// ---- a player's rows ----------------------------------------------------------------------------

StoredLookup CRPG_SQLiteStorage::FindPlayer(const char *name, const char *steamid, bool by_steamid,
                                            stored_player &row) {
    // A joining player is looked up in the file now at the path.
    reopen_if_replaced();
    tbl_result *result = nullptr;
    // Several rows can match one player; the one with the highest level wins. Without by_steamid
    // both the name and the steamid must match.
    bool ok = by_steamid
                  ? m_db->Query(&result, "SELECT * FROM %s WHERE steamid = '%q' ORDER BY level DESC LIMIT 1",
                                "players", steamid)
                  : m_db->Query(&result,
                                "SELECT * FROM %s WHERE name = '%q' AND steamid = '%q' ORDER BY level DESC "
                                "LIMIT 1",
                                "players", name, steamid);
    // A query that failed and a query without rows are told apart, so that a read error does not
    // pass for an unknown player.
    if (!ok)
        return StoredLookup::Failed;
    if (!result)
        return StoredLookup::Missing;
    // Row 0 of a result holds the column names, so the first data row is 1.
    row.player_id = stored_key(GetCell(result, "player_id", 1));
    row.items_id = stored_key(GetCell(result, "items_id", 1));
    row.level = stored_count(GetCell(result, "level", 1), kLowestLevel);
    row.exp = stored_count(GetCell(result, "exp", 1), 0);
    row.credits = stored_count(GetCell(result, "credits", 1), 0);
    CRPG_Utils::snprintf(row.language, sizeof row.language, "%s", GetCell(result, "language", 1));
    FreeResult(result);
    // Read with the index's own floor, so this is the key the index holds for the row unless
    // another program changed the file since it was read.
    if (rank_current())
        m_indexed[row.player_id] = rank_key(row.level, row.exp);
    return StoredLookup::Found;
}

StoredLookup CRPG_SQLiteStorage::LoadItems(int32_t items_id, uint32_t levels[ITEM_COUNT]) {
    tbl_result *result = nullptr;
    if (!m_db->Query(&result, "SELECT * FROM %s WHERE items_id = '%d'", "items", (int)items_id))
        return StoredLookup::Failed;
    if (!result)
        return StoredLookup::Missing;
    // Columns are found by name, not by position, because a column added later by ALTER TABLE
    // stands at the end. The levels are written only when the row is found.
    for (unsigned i = 0; i < ITEM_COUNT; ++i)
        levels[i] = stored_count(GetCell(result, CRPG::item_types[i].shortname, 1), 0);
    FreeResult(result);
    return StoredLookup::Found;
}

bool CRPG_SQLiteStorage::InsertPlayer(const char *name, const char *steamid, uint32_t level, uint32_t exp,
                                      uint32_t credits, const char *language, int32_t &player_id) {
    // He had no row in the old file either: he is inserted into the new one.
    reopen_if_replaced();
    // items_id is left out, so the new row holds the default -1 until InsertItems links an upgrade
    // row to it.
    if (!m_db->Query("INSERT INTO %s (name, steamid, level, exp, credits, lastseen) VALUES ('%q', '%q', "
                     "'%ld', '%ld', '%ld', '%lld')",
                     "players", name, steamid, (long)level, (long)exp, (long)credits, now_seconds()))
        return false;
    player_id = m_db->GetInsertKey();
    // The key is worked out from the written values, which saves reading the row back. It goes
    // into both m_rank and m_indexed, so that the next save knows which key to take out.
    rank_key key = written_key(level, exp);
    m_rank.Add(key.first, key.second);
    m_indexed[player_id] = key;
    // The language is a second statement whose result is not passed on: the player counts as
    // inserted either way.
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
    // Both lists grow together so that each column has its zero: two upgrades a and b give "a, b"
    // and "'0', '0'".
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
    // The players row is the only link to the new upgrade row; without it the row would be one
    // nobody refers to, which the orphan walk removes.
    m_db->Query("UPDATE %s SET items_id = '%d' WHERE player_id = '%d'", "players", (int)items_id, (int)player_id);
    return true;
}

bool CRPG_SQLiteStorage::SavePlayer(int32_t player_id, uint32_t level, uint32_t exp, uint32_t credits,
                                    const char *language) {
    // The key is the old file's; the rematch wrote every connected player's live values.
    if (reopen_if_replaced())
        return true;
    rank_key before;
    // The old key must be fetched before the UPDATE: when it is not in m_indexed it is read from
    // the file, which afterwards holds the new values.
    bool indexed = indexed_key(player_id, before);
    char values[1024];
    CRPG_Utils::snprintf(values, sizeof values, "level = '%ld', exp = '%ld', credits = '%ld', lastseen = '%lld'",
                         (long)level, (long)exp, (long)credits, now_seconds());
    bool saved = language ? m_db->Query("UPDATE %s SET %s, language = '%q' WHERE player_id = '%d'", "players",
                                        values, language, (int)player_id)
                          : m_db->Query("UPDATE %s SET %s WHERE player_id = '%d'", "players", values,
                                        (int)player_id);
    if (saved) {
        // SQLite counts a matched row as changed even when its values stay the same, so 0 means
        // that the row is gone. This must be read before another statement changes the count.
        bool row_there = sqlite3_changes(m_db->conn) > 0;
        rank_key after = written_key(level, exp);
        // From level 5 to 6 the key (5, exp) goes out and (6, exp) comes in. If the row is gone,
        // its known key is only taken out; if there was neither a key nor a row, the index has
        // nothing to correct.
        if (indexed || row_there)
            rekey_row(player_id, indexed, before, row_there ? &after : nullptr);
    }
    return saved;
}

// No upgrade level is part of the ranking, so no key moves here. After a reopen the rematch has
// already saved the live values, and items_id belongs to the old file.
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

// A column as loading reads it: an integer as it is, anything else by its leading digits.
static uint32_t rank_value_of(sqlite3_stmt *statement, int column, uint32_t lowest) {
    // The type is asked before the value is read, because SQLite leaves it undefined after a
    // conversion.
    if (sqlite3_column_type(statement, column) == SQLITE_INTEGER)
        return stored_count((long long)sqlite3_column_int64(statement, column), lowest);
    return stored_count((const char *)sqlite3_column_text(statement, column), lowest);
}

// The floors are the same as in FindPlayer and written_key. All three must agree, since a key is
// removed by its exact pair.
rank_key CRPG_SQLiteStorage::row_rank_key(sqlite3_stmt *statement, int level_column, int exp_column) {
    return rank_key(rank_value_of(statement, level_column, kLowestLevel), rank_value_of(statement, exp_column, 0));
}

// False covers both a missing row and a failed read, and key is then left as it was.
bool CRPG_SQLiteStorage::stored_rank_key(int32_t player_id, rank_key &key) {
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(m_db->conn, "SELECT level, exp FROM players WHERE player_id = ?", -1, &statement,
                           nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_int64(statement, 1, player_id);
    bool found = sqlite3_step(statement) == SQLITE_ROW;
    if (found)
        key = row_rank_key(statement, 0, 1);
    sqlite3_finalize(statement);
    return found;
}

bool CRPG_SQLiteStorage::rank_current() {
    return m_rank_ready && !m_rank_stale && data_version() == m_data_version;
}

bool CRPG_SQLiteStorage::indexed_key(int32_t player_id, rank_key &key, const rank_key *in_file) {
    // The remembered key comes before the file's. If the index holds (5, 100) and another program
    // sets the row to level 9, the file would give a key that the index does not hold for it,
    // while m_indexed still gives (5, 100).
    auto known = m_indexed.find(player_id);
    if (known != m_indexed.end()) {
        key = known->second;
        return true;
    }
    // Once the index is out of step, the file's values no longer tell which key it holds.
    if (!rank_current())
        return false;
    if (in_file) {
        key = *in_file;
        return true;
    }
    return stored_rank_key(player_id, key);
}

void CRPG_SQLiteStorage::rekey_row(int32_t player_id, bool indexed, const rank_key &before, const rank_key *after) {
    // The entry goes first, so a failure below leaves no outdated key. For that reason before must
    // be a copy, not a reference into m_indexed.
    m_indexed.erase(player_id);
    if (!indexed || !m_rank.Remove(before.first, before.second)) {
        // The index holds another key for this row, or none: adding one would count the row twice.
        m_rank_stale = true;
        return;
    }
    if (after) {
        m_rank.Add(after->first, after->second);
        m_indexed[player_id] = *after;
    }
}

bool CRPG_SQLiteStorage::build_rank() {
    // Everything is reset before the first possible return, so a failed read leaves an empty index
    // that counts as not read, not a mix of old and new.
    m_rank.Clear();
    m_rank_ready = false;
    m_rank_stale = false;
    m_indexed.clear();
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
        rank_key key = row_rank_key(statement, 0, 1);
        // Rows (1, 0), (1, 0), (1, 0), (2, 50) become Append(1, 0, 3) and Append(2, 50, 1). A run
        // is handed over only when a different key arrives.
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
    // The last run has no following key to push it out; an empty table has no run at all.
    if (have)
        m_rank.Append(run.first, run.second, run_count);
    m_rank.Seal();
    sqlite3_finalize(statement);
    // The loop ends on anything but a row, and only SQLITE_DONE means that all were read. A
    // partial ranking would give wrong places, so it is thrown away.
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
    // Finalizing a null statement does nothing, so this also serves a failed prepare.
    sqlite3_finalize(statement);
    return version;
}

// Another connection (the administrator's tool, another program) may have changed the file; the
// ranking then follows it from this map on.
void CRPG_SQLiteStorage::rebuild_rank_if_changed() {
    if (!m_db || m_db->status != 0 || !m_db->conn)
        return;
    if (rank_current())
        return;
    // The message needs an earlier ranking; after a failed read the index is simply tried again.
    if (m_rank_ready)
        CRPG_Utils::ConsoleMsg("The database was changed by another program", "Notice");
    build_rank();
}

long CRPG_SQLiteStorage::CountAbove(uint32_t level, uint32_t exp) {
    // -1 means "not known", as 0 is a real answer for the best player. A stale index still
    // answers, with the keys it has until the next read.
    if (!m_rank_ready)
        return -1;
    return (long)m_rank.CountAbove((rank_value)level, (rank_value)exp);
}

long CRPG_SQLiteStorage::CountStored() { return m_rank_ready ? (long)m_rank.Size() : -1; }

int CRPG_SQLiteStorage::TopTen(stored_top top[10]) {
    tbl_result *result = nullptr;
    // This list comes from the file, not from the index, because the index holds no names. Only
    // the level orders it; players of equal level come in no fixed order.
    if (!m_db->Query(&result, "SELECT name, level, exp, credits FROM %s ORDER BY level DESC LIMIT 10", "players"))
        return -1;
    if (!result)
        return 0;
    // The cells below are taken by position up to row[3], so a narrower result must not reach the
    // loop.
    if (result->cols < 4) {
        FreeResult(result);
        return 0;
    }
    // The row of column names is counted in rows: 11 rows are 10 players.
    int count = result->rows - 1;
    if (count > 10)
        count = 10;
    for (int i = 0; i < count; ++i) {
        char **row = result->cells[i + 1];
        memset(top[i].name, 0, sizeof top[i].name);
        CRPG_Utils::snprintf(top[i].name, sizeof top[i].name, "%s", row[0]);
        top[i].level = stored_count(row[1], kLowestLevel);
        top[i].exp = stored_count(row[2], 0);
        top[i].credits = stored_count(row[3], 0);
    }
    // The row pointers lead into the result, so it is freed only after the values are copied out.
    FreeResult(result);
    return count;
}

// ---- the administrator's stored players ---------------------------------------------------------

StoredLookup CRPG_SQLiteStorage::FindStored(const char *column, const char *value, stored_ref &ref) {
    tbl_result *result = nullptr;
    // The column name goes into the statement as it stands and must be one the caller fixes; only
    // the value is escaped with '%q'. Among several matches the lowest player_id is taken, not the
    // highest level as in FindPlayer.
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
    // As in SavePlayer, the key is fetched while the row can still be read.
    bool indexed = indexed_key(ref.player_id, before);
    // Each row by its own key: a player without an upgrade row has the items_id -1, which he
    // shares with every other such player.
    bool ok = true;
    if (ref.items_id >= 0)
        ok = m_db->Query("DELETE FROM %s WHERE items_id = '%d'", "items", (int)ref.items_id);
    // The player is deleted even when his upgrade row could not be; the result is then false.
    bool deleted = m_db->Query("DELETE FROM %s WHERE player_id = '%d'", "players", (int)ref.player_id);
    // A known key is taken out even if the row was already gone. A row deleted without a known key
    // marks the index stale, as its count is then one too high.
    if (deleted && (indexed || sqlite3_changes(m_db->conn) > 0))
        rekey_row(ref.player_id, indexed, before, nullptr);
    return ok && deleted;
}
