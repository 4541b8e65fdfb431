/*
 * Carries the players of a local SQLite file into the network database, one slice of rows at a
 * time. Open builds a SELECT that fits whichever columns the file has. Slice runs it from the last
 * player_id it finished, turns the rows into local_player values and hands each to copy_player,
 * which inserts, overwrites or leaves the network's row. A slice is one network transaction, and
 * the position and the caller's progress move only after its commit. Open has to succeed before
 * Slice is called.
 */
#include "storage/network_copy.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <numeric>
#include <vector>

#include <sqlite3.h>

#include "havlok.h"
#include "storage/mariadb_connection.h"
#include "storage/network_batches.h"
#include "storage/network_schema.h"

namespace {

// The server errors after which Slice rolls back and runs its transaction a second time.
constexpr unsigned kDuplicateKey = 1062;
constexpr unsigned kDeadlock = 1213;
constexpr unsigned kLockWaitTimeout = 1205;
// The game thread may be writing the file; a reader waits for it at most this long.
constexpr int kBusyMilliseconds = 2000;

// A local player as the copy takes him: counts held as the network reads them.
struct local_player {
    // The file's own id: it marks where the next slice starts and is never written to the network.
    long long player_id = 0;
    std::string name, steamid, language, key;
    uint32_t level = 1, exp = 0, credits = 0;
    long long lastseen = 0;
    // Indexed like CRPG::item_types; the SELECT, the INSERT and the UPDATE all rely on that one
    // order.
    uint32_t items[ITEM_COUNT] = {};
};

// The players columns in the order the copy reads them, with what a file made before the column
// existed holds in its place (the embedded defaults).
const struct {
    // absent is SQL text pasted into the SELECT, hence the quotes inside the strings. Slice reads
    // these columns by position, 1 to 7, so a change of order here must be made there too.
    const char *name, *absent;
} kPlayerColumns[] = {
    {"name", "' '"},   {"steamid", "'0'"},   {"level", "1"},       {"exp", "0"},
    {"credits", "0"},  {"lastseen", "0"},    {"language", "' '"},
};

bool sqlite_failed(sqlite3 *file, std::string &error) {
    error = std::string("the local file: ") + sqlite3_errmsg(file);
    return false;
}

// The columns of a local table, lower-cased (SQLite's names are not case sensitive); empty when
// the table does not exist.
bool columns_of(sqlite3 *file, const char *table, std::vector<std::string> &columns, std::string &error) {
    columns.clear();
    sqlite3_stmt *statement = nullptr;
    std::string sql = std::string("PRAGMA table_info(") + table + ")";
    if (sqlite3_prepare_v2(file, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        return sqlite_failed(file, error);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        std::string name = (const char *)sqlite3_column_text(statement, 1);
        for (char &c : name)
            c = (char)std::tolower((unsigned char)c);
        columns.push_back(name);
    }
    sqlite3_finalize(statement);
    return rc == SQLITE_DONE || sqlite_failed(file, error);
}

bool has(const std::vector<std::string> &columns, const char *name) {
    std::string wanted = name;
    for (char &c : wanted)
        c = (char)std::tolower((unsigned char)c);
    return std::find(columns.begin(), columns.end(), wanted) != columns.end();
}

// The length comes from SQLite, so text holding a zero byte is not cut short; null_text stands in
// for NULL.
std::string text_of(sqlite3_stmt *statement, int column, const char *null_text) {
    const unsigned char *text = sqlite3_column_text(statement, column);
    if (!text)
        return null_text;
    return std::string((const char *)text, (size_t)sqlite3_column_bytes(statement, column));
}

// NULL, as the LEFT JOIN gives for a player without an items row, is passed on as a field without
// a value.
uint32_t count_of(sqlite3_stmt *statement, int column) {
    const unsigned char *text = sqlite3_column_text(statement, column);
    return StoredCount(text ? MariaDBField(std::string((const char *)text)) : MariaDBField());
}

// " " and "0" stand for no language chosen.
bool names_language(const std::string &language) {
    return !language.empty() && language != " " && language != "0";
}

// Takes the connection's last error, so it must run before another statement does; the false lets
// callers write "Execute(...) || failed(...)".
bool failed(CRPG_MariaDBConnection &db, std::string &error) {
    error = db.Error();
    return false;
}

std::string item_columns() {
    std::string columns;
    for (const item_type &item : CRPG::item_types)
        columns += (columns.empty() ? "" : ", ") + std::string(item.shortname);
    return columns;
}

// A new items row with the player's upgrades; its key in items_id.
bool insert_items(CRPG_MariaDBConnection &db, const local_player &local, int32_t &items_id, std::string &error) {
    // Values and marks follow item_types, as item_columns does: three items would give "?, ?, ?".
    std::vector<MariaDBValue> values;
    std::string marks;
    for (unsigned i = 0; i < ITEM_COUNT; ++i) {
        values.emplace_back(local.items[i]);
        marks += i ? ", ?" : "?";
    }
    MariaDBResult inserted;
    if (!db.Execute("INSERT INTO items (" + item_columns() + ") VALUES (" + marks + ")", values, &inserted))
        return failed(db, error);
    items_id = (int32_t)inserted.insert_id;
    return true;
}

// One local player against the network's row of his key, read locked; which of the counts he
// adds to in outcome (0 copied, 1 replaced, 2 kept).
bool copy_player(CRPG_MariaDBConnection &db, const local_player &local, int &outcome, std::string &error) {
    // The lock lasts until Slice commits or rolls back, so the row cannot change between the
    // comparison below and the write.
    network_row row;
    if (!CRPG_NetworkBatches::Read(db, local.key, true, row, error))
        return false;
    // The items row goes in first because the players row has to carry its key.
    if (row.player_id < 0) {
        int32_t items_id = -1;
        if (!insert_items(db, local, items_id, error))
            return false;
        outcome = 0;
        return db.Execute("INSERT INTO players (name, steamid, level, exp, credits, lastseen, language, items_id, "
                          "match_key) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                          {local.name, local.steamid, local.level, local.exp, local.credits, local.lastseen,
                           names_language(local.language) ? local.language : std::string(" "), items_id, local.key}) ||
               failed(db, error);
    }
    // Ties keep the network's row: copying the file again finds every player tied with himself.
    if (local.level < row.values.level || (local.level == row.values.level && local.exp <= row.values.exp)) {
        // Level decides, and experience only between equal levels: a local 10 with 50 exp stays
        // out against a network 10 with 80, but replaces a network 9 with 900.
        outcome = 2;
        return true;
    }
    outcome = 1;
    // The counts are overwritten, not added. lastseen never moves back, and the network's language
    // survives when the local player chose none.
    if (!db.Execute("UPDATE players SET level = ?, exp = ?, credits = ?, lastseen = GREATEST(lastseen, ?), "
                    "language = ? WHERE player_id = ?",
                    {local.level, local.exp, local.credits, local.lastseen,
                     names_language(local.language) ? local.language : row.language, row.player_id}))
        return failed(db, error);
    // A network player without an items row gets a new one, which is then linked to him.
    if (row.items_id < 0) {
        int32_t items_id = -1;
        return insert_items(db, local, items_id, error) &&
               (db.Execute("UPDATE players SET items_id = ? WHERE player_id = ?", {items_id, row.player_id}) ||
                failed(db, error));
    }
    std::vector<MariaDBValue> values;
    std::string sql = "UPDATE items SET ";
    for (unsigned i = 0; i < ITEM_COUNT; ++i) {
        sql += std::string(i ? ", " : "") + CRPG::item_types[i].shortname + " = ?";
        values.emplace_back(local.items[i]);
    }
    // Last, since its mark stands in the WHERE after those of all the items.
    values.emplace_back(row.items_id);
    return db.Execute(sql + " WHERE items_id = ?", values) || failed(db, error);
}

} // namespace

CRPG_NetworkCopy::~CRPG_NetworkCopy() { close(); }

void CRPG_NetworkCopy::close() {
    if (m_file)
        sqlite3_close(m_file);
    m_file = nullptr;
    m_select.clear();
    m_total = 0;
    // Below the ids a file holds, so that "player_id > ?1" starts at the first row, negative ids
    // included.
    m_after_id = INT64_MIN;
}

// Drops a file opened earlier, and leaves none open on failure. The progress is the caller's and
// is not reset here: one already done makes Slice return at once.
bool CRPG_NetworkCopy::Open(const std::string &sqlite_path, std::string &error) {
    close();
    // Read only, so a missing file is not created. A failed open can still leave a handle, which
    // holds the message and needs closing.
    if (sqlite3_open_v2(sqlite_path.c_str(), &m_file, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        error = "the local file " + sqlite_path + ": " + (m_file ? sqlite3_errmsg(m_file) : "cannot be opened");
        close();
        return false;
    }
    sqlite3_busy_timeout(m_file, kBusyMilliseconds);
    std::vector<std::string> players, items;
    if (!columns_of(m_file, "players", players, error) || !columns_of(m_file, "items", items, error)) {
        close();
        return false;
    }
    if (!has(players, "player_id")) {
        error = "the local file " + sqlite_path + " holds no players table";
        close();
        return false;
    }
    // Column names come from the catalogue and the file's own list, never from outside.
    bool join = has(players, "items_id") && has(items, "items_id");
    // The result always has the same shape: the id at 0, the player columns at 1 to 7, the items
    // from 8 on, with a literal wherever the file lacks a column.
    m_select = "SELECT p.player_id";
    for (const auto &column : kPlayerColumns)
        m_select += std::string(", ") + (has(players, column.name) ? std::string("p.") + column.name : column.absent);
    for (const item_type &item : CRPG::item_types)
        m_select += std::string(", ") + (join && has(items, item.shortname) ? std::string("i.") + item.shortname : "0");
    m_select += " FROM players p";
    if (join)
        m_select += " LEFT JOIN items i ON i.items_id = p.items_id";
    // Continuing after an id rather than at an offset keeps slices from skipping or repeating
    // players when the game adds or deletes rows in between.
    m_select += " WHERE p.player_id > ?1 ORDER BY p.player_id LIMIT ?2";

    sqlite3_stmt *count = nullptr;
    if (sqlite3_prepare_v2(m_file, "SELECT COUNT(*) FROM players", -1, &count, nullptr) != SQLITE_OK ||
        sqlite3_step(count) != SQLITE_ROW) {
        sqlite_failed(m_file, error);
        sqlite3_finalize(count);
        close();
        return false;
    }
    // The count at opening only; Slice does not use it to find the end, as the file may change
    // meanwhile.
    long total = (long)sqlite3_column_int64(count, 0);
    sqlite3_finalize(count);
    m_total = total;
    return true;
}

// On false neither the position nor progress has moved, so the same slice can be called again. If
// a commit went through but its answer was lost, the repeat finds those players tied and counts
// them as kept.
bool CRPG_NetworkCopy::Slice(CRPG_MariaDBConnection &db, bool steamid_save, size_t limit,
                             network_copy_progress &progress, std::string &error) {
    if (!m_file) {
        error = "no local file is open";
        return false;
    }
    if (progress.done)
        return true;
    // A limit of 0 would read nothing and never satisfy "size < limit" below, so the copy would
    // never be done.
    limit = std::max<size_t>(limit, 1);

    std::vector<local_player> locals;
    sqlite3_stmt *select = nullptr;
    if (sqlite3_prepare_v2(m_file, m_select.c_str(), -1, &select, nullptr) != SQLITE_OK)
        return sqlite_failed(m_file, error);
    sqlite3_bind_int64(select, 1, m_after_id);
    sqlite3_bind_int64(select, 2, (sqlite3_int64)limit);
    int rc;
    while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
        local_player local;
        local.player_id = sqlite3_column_int64(select, 0);
        local.name = text_of(select, 1, " ");
        local.steamid = text_of(select, 2, "0");
        local.level = std::max<uint32_t>(count_of(select, 3), 1);
        local.exp = count_of(select, 4);
        local.credits = count_of(select, 5);
        local.lastseen = sqlite3_column_int64(select, 6);
        local.language = text_of(select, 7, " ");
        for (unsigned i = 0; i < ITEM_COUNT; ++i)
            local.items[i] = count_of(select, 8 + (int)i);
        local.key = CRPG_NetworkSchema::MatchKey(steamid_save, local.name.c_str(), local.steamid.c_str());
        locals.push_back(std::move(local));
    }
    // Finished before the network work, so that the file is not held locked against the game while
    // the server is waited for.
    sqlite3_finalize(select);
    if (rc != SQLITE_DONE)
        return sqlite_failed(m_file, error);

    // Locked in the order of their keys, as the saves lock them, so that a copy and a save do not
    // wait for each other in a circle; one player's rows keep their file order.
    std::vector<size_t> order(locals.size());
    // Indexes are sorted, not the players: locals must stay in id order for its last entry to give
    // the next position. Two rows with one key meet in this transaction, the second compared with
    // what the first left.
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return locals[a].key < locals[b].key; });

    long counts[3] = {0, 0, 0};
    for (int attempt = 0;; ++attempt) {
        error.clear();
        // The first try's counts went with its rollback.
        std::fill(std::begin(counts), std::end(counts), 0);
        if (!db.Begin())
            return failed(db, error);
        bool ok = true;
        for (size_t i : order) {
            int outcome = 0;
            if (!(ok = copy_player(db, locals[i], outcome, error)))
                break;
            ++counts[outcome];
        }
        if (ok && db.Commit())
            break;
        // Number, loss and text are taken before Rollback, which may replace them. error is still
        // empty when it was Begin's work that succeeded and Commit that failed.
        unsigned number = db.ErrorNumber();
        bool lost = db.Lost();
        if (error.empty())
            error = db.Error();
        db.Rollback();
        // A duplicate key is another server's new row of the same player: the next try meets it.
        if (lost || attempt == 1 || (number != kDeadlock && number != kLockWaitTimeout && number != kDuplicateKey))
            return false;
    }
    progress.read += (long)locals.size();
    progress.copied += counts[0];
    progress.replaced += counts[1];
    progress.kept += counts[2];
    if (!locals.empty())
        m_after_id = locals.back().player_id;
    // A short slice is the last: with a limit of 100, 250 players end on a slice of 50, and 200
    // players on a third slice of none.
    progress.done = locals.size() < limit;
    return true;
}
