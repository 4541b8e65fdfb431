// The upkeep of the player database between and during maps: checkpoints of the write-ahead log,
// the pruning of players not seen for long, the removal of upgrade rows nobody refers to and the
// return of free pages, each in slices small enough for one frame.
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <sqlite3.h>

#include "havlok.h"
#include "havlok_console.h"
#include "havlok_database.h"
#include "havlok_misc.h"
#include "storage/sqlite_storage.h"

using Settings = CRPG_GlobalSettings;

static const long long kThreeDays = 259200;
static const long long kOneDay = 86400;

// A slice: rows looked at, rows changed. A deleted player dirties about a dozen pages scattered over
// the file (his rows and five indexes), and each dirty page costs the next checkpoint some 20 to 50
// microseconds of disk time here, so a slice deletes only a few.
static const int kPruneScan = 512;
static const int kPruneDeletes = 4;
static const int kOrphanScan = 1024;
static const int kOrphanDeletes = 32;
static const int kVacuumSlice = 128;
static const int kVacuumPerMap = 2048;
// The log is copied back once it holds this many pages, at the next frame, never inside a save: a
// copy takes about a millisecond plus 20 to 50 microseconds a scattered page here.
static const int kCheckpointPages = 64;
static const long long kSliceNanoseconds = 1500000;

SliceClock::SliceClock()
    : m_start_ns(std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
                     .count()) {}

bool SliceClock::Over() const {
    long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    return now - m_start_ns >= kSliceNanoseconds;
}

bool CRPG_SQLiteStorage::connected_player_row(int32_t player_id) {
    for (int slot = CRPG_Player::players ? CRPG_Player::player_count - 1 : -1; slot >= 0; --slot) {
        CRPG_Player *player = CRPG_Player::players[slot];
        if (player && player->player_id == player_id)
            return true;
    }
    return false;
}

bool CRPG_SQLiteStorage::connected_items_row(int32_t items_id) {
    for (int slot = CRPG_Player::players ? CRPG_Player::player_count - 1 : -1; slot >= 0; --slot) {
        CRPG_Player *player = CRPG_Player::players[slot];
        if (player && player->items_id == items_id)
            return true;
    }
    return false;
}

int CRPG_SQLiteStorage::on_wal_commit(void *self, sqlite3 *, const char *, int pages) {
    CRPG_SQLiteStorage *storage = static_cast<CRPG_SQLiteStorage *>(self);
    storage->m_log_pages = pages;
    if (pages >= kCheckpointPages)
        storage->m_checkpoint_due = true;
    return SQLITE_OK;
}

sqlite3_stmt *CRPG_SQLiteStorage::prepare(const char *sql) {
    if (!m_db || m_db->status != 0 || !m_db->conn)
        return nullptr;
    CRPG_Utils::DebugMsg(1, "Query: %s", sql);
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(m_db->conn, sql, -1, &statement, nullptr) != SQLITE_OK) {
        CRPG_Utils::ConsoleMsg("%s", "Database Error", sqlite3_errmsg(m_db->conn));
        sqlite3_finalize(statement);
        return nullptr;
    }
    return statement;
}

bool CRPG_SQLiteStorage::begin() { return m_db->Query("BEGIN"); }

bool CRPG_SQLiteStorage::end_transaction(bool began, bool ok) {
    if (ok && m_db->Query("COMMIT"))
        return true;
    if (began)
        m_db->Query("ROLLBACK");
    return false;
}

void CRPG_SQLiteStorage::checkpoint() {
    m_checkpoint_due = false;
    m_db->Checkpoint(false);
}

// ---- the map's schedule -------------------------------------------------------------------------

void CRPG_SQLiteStorage::MapStart() {
    reopen_if_replaced();
    if (!m_db || m_db->status != 0 || !m_db->conn)
        return;
    rebuild_rank_if_changed();
    if (!Settings::save_data)
        return;
    m_vacuum_budget = kVacuumPerMap;
    // The selection happens slice by slice; here only its bounds are set.
    long long now = (long long)time(nullptr);
    m_prune = Prune();
    m_prune.active = true;
    m_prune.short_cutoff = now - kThreeDays;
    m_prune.expire = Settings::player_expire != 0;
    m_prune.expire_cutoff = now - (long long)Settings::player_expire * kOneDay;
    m_prune.walk_cutoff = m_prune.short_cutoff;
    if (m_prune.expire && m_prune.expire_cutoff > m_prune.walk_cutoff)
        m_prune.walk_cutoff = m_prune.expire_cutoff;
    m_prune.at_seen = -1e300;
    m_prune.at_id = 0;
    // Older files hold upgrade rows of players pruned long ago: looked for once per start.
    if (!m_orphans_walked) {
        m_orphans = Orphans();
        m_orphans.active = true;
        m_orphans.at_id = LLONG_MIN;
        m_orphans_walked = true;
    }
}

void CRPG_SQLiteStorage::MapEnd() {
    if (m_db && m_db->status == 0 && m_db->conn)
        checkpoint();
}

void CRPG_SQLiteStorage::RoundEnd() {
    if (m_db && m_db->status == 0 && m_db->conn)
        checkpoint();
}

bool CRPG_SQLiteStorage::Busy() const {
    return m_sale.active || !m_counts.empty() || m_prune.active || m_orphans.active;
}

void CRPG_SQLiteStorage::Frame() {
    if (!m_db || m_db->status != 0 || !m_db->conn)
        return;
    if (m_checkpoint_due) {
        checkpoint();
        return;
    }
    // Saving switched off stops the upkeep that writes; the next map start begins it again.
    if (!Settings::save_data) {
        m_prune.active = false;
        if (m_orphans.active)
            m_orphans_walked = false;
        m_orphans.active = false;
        m_vacuum_budget = 0;
    }
    if (sale_frame())
        return;
    if (m_prune.active)
        prune_slice();
    else if (m_orphans.active)
        orphan_slice();
    else if (m_vacuum_budget > 0)
        vacuum_slice();
}

// ---- pruning ------------------------------------------------------------------------------------

// Players who never passed level 1 and were not seen for three days lose their players row; with
// expiry on, everybody not seen for that many days loses both rows. Walked in the order of the
// lastseen index, so each slice starts where the last one ended; connected players are left alone.
void CRPG_SQLiteStorage::prune_slice() {
    sqlite3_stmt *statement = prepare(
        "SELECT player_id, items_id, lastseen, level, exp, (level <= '1' AND lastseen <= ?1), "
        "(?2 AND lastseen <= ?3) FROM players WHERE lastseen <= ?4 AND (lastseen, player_id) > (?5, ?6) "
        "ORDER BY lastseen, player_id LIMIT ?7");
    if (!statement) {
        m_prune.active = false;
        return;
    }
    sqlite3_bind_int64(statement, 1, m_prune.short_cutoff);
    sqlite3_bind_int(statement, 2, m_prune.expire ? 1 : 0);
    sqlite3_bind_int64(statement, 3, m_prune.expire_cutoff);
    sqlite3_bind_int64(statement, 4, m_prune.walk_cutoff);
    sqlite3_bind_double(statement, 5, m_prune.at_seen);
    sqlite3_bind_int64(statement, 6, m_prune.at_id);
    sqlite3_bind_int(statement, 7, kPruneScan);

    struct Gone {
        int32_t player_id, items_id;
        bool both;
        bool indexed;
        rank_key key;
    } gone[kPruneDeletes];
    int count = 0, scanned = 0, rc;
    double last_seen = m_prune.at_seen;
    long long last_id = m_prune.at_id;
    while (count < kPruneDeletes && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
        ++scanned;
        int32_t player_id = (int32_t)sqlite3_column_int64(statement, 0);
        last_seen = sqlite3_column_double(statement, 2);
        last_id = sqlite3_column_int64(statement, 0);
        bool short_gone = sqlite3_column_int(statement, 5) != 0;
        bool expired = sqlite3_column_int(statement, 6) != 0;
        if ((!short_gone && !expired) || connected_player_row(player_id))
            continue;
        Gone &row = gone[count++];
        row.player_id = player_id;
        row.items_id = (int32_t)sqlite3_column_int64(statement, 1);
        row.both = expired;
        rank_key in_file = row_rank_key(statement, 3, 4);
        row.indexed = indexed_key(player_id, row.key, &in_file);
    }
    bool walked_all = count < kPruneDeletes && scanned < kPruneScan;
    sqlite3_finalize(statement);
    m_prune.at_seen = last_seen;
    m_prune.at_id = last_id;

    if (count > 0) {
        bool began = begin(), ok = began;
        for (int i = 0; ok && i < count; ++i) {
            if (gone[i].both && gone[i].items_id >= 0)
                ok = m_db->Query("DELETE FROM %s WHERE items_id = '%d'", "items", (int)gone[i].items_id);
            if (ok)
                ok = m_db->Query("DELETE FROM %s WHERE player_id = '%d'", "players", (int)gone[i].player_id);
        }
        if (end_transaction(began, ok)) {
            for (int i = 0; i < count; ++i) {
                rekey_row(gone[i].player_id, gone[i].indexed, gone[i].key, nullptr);
                if (!gone[i].both && gone[i].items_id >= 0)
                    m_prune.left_items = true;
            }
        } else {
            CRPG_Utils::DebugMsg("DatabaseMaid: player expire query failed");
            walked_all = true;
        }
    }
    if (!walked_all)
        return;
    m_prune.active = false;
    if (m_prune.left_items && !m_orphans.active) {
        m_orphans = Orphans();
        m_orphans.active = true;
        m_orphans.at_id = LLONG_MIN;
    }
}

// Upgrade rows that no players row names any more are never read again.
void CRPG_SQLiteStorage::orphan_slice() {
    sqlite3_stmt *statement = prepare("SELECT i.items_id, EXISTS (SELECT 1 FROM players p WHERE p.items_id = "
                                      "i.items_id) FROM items i WHERE i.items_id > ?1 ORDER BY i.items_id LIMIT ?2");
    if (!statement) {
        m_orphans.active = false;
        return;
    }
    sqlite3_bind_int64(statement, 1, m_orphans.at_id);
    sqlite3_bind_int(statement, 2, kOrphanScan);
    int32_t unused[kOrphanDeletes];
    int count = 0, scanned = 0, rc;
    while (count < kOrphanDeletes && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
        ++scanned;
        long long items_id = sqlite3_column_int64(statement, 0);
        m_orphans.at_id = items_id;
        if (sqlite3_column_int(statement, 1) == 0 && !connected_items_row((int32_t)items_id))
            unused[count++] = (int32_t)items_id;
    }
    bool walked_all = count < kOrphanDeletes && scanned < kOrphanScan;
    sqlite3_finalize(statement);
    if (count > 0) {
        bool began = begin(), ok = began;
        for (int i = 0; ok && i < count; ++i)
            ok = m_db->Query("DELETE FROM %s WHERE items_id = '%d'", "items", (int)unused[i]);
        if (!end_transaction(began, ok))
            walked_all = true;
    }
    if (walked_all)
        m_orphans.active = false;
}

// Free pages go back to the file system a few at a time; the file never grows without bound,
// since SQLite reuses free pages first anyway.
void CRPG_SQLiteStorage::vacuum_slice() {
    tbl_result *result = nullptr;
    long free_pages = 0;
    if (m_db->Query(&result, "PRAGMA freelist_count") && result)
        free_pages = strtol(result->cells[1][0], nullptr, 10);
    FreeResult(result);
    if (free_pages <= 0) {
        m_vacuum_budget = 0;
        return;
    }
    int pages = kVacuumSlice < m_vacuum_budget ? kVacuumSlice : m_vacuum_budget;
    m_vacuum_budget -= pages;
    m_db->Query("PRAGMA incremental_vacuum(%d)", pages);
}
