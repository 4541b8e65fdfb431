// The sale of one upgrade by every stored player, walked over the items table in key order, a slice
// per frame. A player's refund and lowering are always in the same transaction, so a sale stopped
// anywhere (an unload, a database error) and started again refunds nobody twice. Connected players are sold in
// play instead, and so is a player who joins before the walk reached his row: their rows are left
// alone, also when they leave again with the upgrade bought afresh.
#include <climits>
#include <cstdlib>
#include <cstring>

#include <sqlite3.h>

#include "havlok.h"
#include "havlok_console.h"
#include "havlok_counts.h"
#include "havlok_database.h"
#include "havlok_misc.h"
#include "storage/sqlite_storage.h"

using Settings = CRPG_GlobalSettings;

// Keys of the items table looked at per slice, and players sold per slice at most; a slice also
// ends once its time is up.
static const long long kSaleRange = 4096;
static const int kSaleRows = 400;

// The stored level of a row, as the refund counts it: never below 1, never above the maximum.
static uint32_t refunded_level(const char *text, const item_type &item) {
    int32_t level = CRPG_Utils::atoi32(text ? text : "0");
    if (level <= 0) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): !oldlvl", "storage/sqlite_mass_sale", __LINE__);
        return 1;
    }
    if ((uint32_t)level > item.maxlevel) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): oldlvl > item->maxlevel", "storage/sqlite_mass_sale", __LINE__);
        return item.maxlevel;
    }
    return (uint32_t)level;
}

static int walked_tenths(long long at, long long first, long long last) {
    if (last <= first)
        return 10;
    long long tenths = (at - first + 1) * 10 / (last - first + 1);
    return tenths < 0 ? 0 : tenths > 10 ? 10 : (int)tenths;
}

bool CRPG_SQLiteStorage::MassSaleRunning(const char *cmdname) {
    if (!m_sale.active)
        return false;
    CRPG_Utils::ConsoleMsg("%s of the Upgrade '%s' is still running (%d%% walked): try again when it has finished",
                           cmdname, m_sale.cmdname, CRPG::item_types[m_sale.item].name,
                           walked_tenths(m_sale.at_id, m_sale.first_id, m_sale.last_id) * 10);
    return true;
}

bool CRPG_SQLiteStorage::StartMassSale(unsigned item, const char *cmdname, long sold_in_play) {
    const item_type &upgrade = CRPG::item_types[item];
    if (MassSaleRunning(cmdname))
        return false;
    // Each bound its own statement: the key's first and last entry are read directly, where both in
    // one statement would scan the table.
    long long bounds[2] = {0, 0};
    const char *const bound_sql[2] = {"SELECT MIN(items_id) AS k FROM %s", "SELECT MAX(items_id) AS k FROM %s"};
    for (int b = 0; b < 2; ++b) {
        tbl_result *result = nullptr;
        bool found = m_db->Query(&result, bound_sql[b], "items") && result && strcmp(result->cells[1][0], "0") != 0;
        if (found)
            bounds[b] = strtoll(result->cells[1][0], nullptr, 10);
        FreeResult(result);
        if (!found) {
            CRPG_Utils::ConsoleMsg("Nobody has the Upgrade '%s' purchased at any level", cmdname, upgrade.name);
            return true;
        }
    }
    m_sale = Sale();
    m_sale.first_id = bounds[0];
    m_sale.last_id = bounds[1];
    m_sale.active = true;
    m_sale.item = item;
    CRPG_Utils::snprintf(m_sale.cmdname, sizeof m_sale.cmdname, "%s", cmdname);
    m_sale.write = Settings::save_data;
    m_sale.at_id = m_sale.first_id - 1;
    m_sale.in_play = sold_in_play;
    for (int slot = CRPG_Player::players ? CRPG_Player::player_count - 1 : -1; slot >= 0; --slot) {
        CRPG_Player *player = CRPG_Player::players[slot];
        if (player && player->items_id >= 0)
            m_sale.claimed.insert(player->items_id);
    }
    CRPG_Utils::ConsoleMsg("Selling the Upgrade '%s' for every stored player, a slice each frame", cmdname,
                           upgrade.name);
    return true;
}

int CRPG_SQLiteStorage::SaleAtJoin(int32_t items_id) {
    if (!m_sale.active || items_id < 0 || items_id <= m_sale.at_id)
        return -1;
    if (!m_sale.claimed.insert(items_id).second)
        return -1;
    ++m_sale.in_play;
    return (int)m_sale.item;
}

// The owners of one range of keys, then their refunds and lowerings in one transaction: every
// player's refund and lowering commit together or not at all, and the log gets each page of the
// range once rather than once a player.
void CRPG_SQLiteStorage::sale_slice() {
    const item_type &upgrade = CRPG::item_types[m_sale.item];
    long long high = m_sale.at_id + kSaleRange;
    if (high > m_sale.last_id)
        high = m_sale.last_id;
    char sql[256];
    CRPG_Utils::snprintf(sql, sizeof sql,
                         "SELECT items_id, %s FROM items WHERE items_id > ?1 AND items_id <= ?2 AND %s > '0' "
                         "ORDER BY items_id LIMIT %d",
                         upgrade.shortname, upgrade.shortname, kSaleRows + 1);
    sqlite3_stmt *select = prepare(sql);
    if (!select) {
        finish_sale("a database error");
        return;
    }
    sqlite3_bind_int64(select, 1, m_sale.at_id);
    sqlite3_bind_int64(select, 2, high);
    struct Owner {
        int32_t items_id;
        int32_t refund; // -1: sold in play instead
    } owners[kSaleRows];
    int count = 0, rc;
    long long reached = high;
    while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
        int32_t items_id = (int32_t)sqlite3_column_int64(select, 0);
        if (count == kSaleRows) {
            reached = items_id - 1; // the next slice starts with this row
            break;
        }
        Owner &owner = owners[count++];
        owner.items_id = items_id;
        owner.refund = -1;
        if (m_sale.claimed.count(items_id) || connected_items_row(items_id))
            continue;
        uint32_t stored = refunded_level((const char *)sqlite3_column_text(select, 1), upgrade);
        uint64_t refund = 0;
        for (uint32_t level = 1; level <= stored; ++level)
            refund += CRPGI::GetItemCost(m_sale.item, level);
        owner.refund = (int32_t)held_count(refund);
    }
    bool failed = rc != SQLITE_ROW && rc != SQLITE_DONE;
    if (failed)
        CRPG_Utils::ConsoleMsg("%s", "Database Error", sqlite3_errmsg(m_db->conn));
    sqlite3_finalize(select);

    int done = count; // owners handled in this slice, in key order
    unsigned long long credits = 0;
    long sold = 0;
    if (!failed && m_sale.write && count > 0) {
        char lower_sql[128];
        CRPG_Utils::snprintf(lower_sql, sizeof lower_sql, "UPDATE items SET %s = '0' WHERE items_id = ?1",
                             upgrade.shortname);
        sqlite3_stmt *lower = prepare(lower_sql);
        // The stored credits stop at the highest count, as the credits in play do.
        sqlite3_stmt *refund = prepare("UPDATE players SET credits = MIN(credits + ?2, ?3) WHERE items_id = ?1");
        bool began = lower && refund && begin();
        bool ok = began;
        SliceClock slice;
        for (int i = 0; ok && i < count; ++i) {
            if (i > 0 && slice.Over()) {
                done = i;
                reached = owners[i].items_id - 1;
                break;
            }
            if (owners[i].refund < 0)
                continue;
            sqlite3_bind_int64(lower, 1, owners[i].items_id);
            sqlite3_bind_int64(refund, 1, owners[i].items_id);
            sqlite3_bind_int64(refund, 2, owners[i].refund);
            sqlite3_bind_int64(refund, 3, kHighestCount);
            ok = sqlite3_step(lower) == SQLITE_DONE && sqlite3_step(refund) == SQLITE_DONE;
            sqlite3_reset(lower);
            sqlite3_reset(refund);
            credits += (unsigned long long)owners[i].refund;
            ++sold;
        }
        if (!ok && began)
            CRPG_Utils::ConsoleMsg("%s", "Database Error", sqlite3_errmsg(m_db->conn));
        sqlite3_finalize(lower);
        sqlite3_finalize(refund);
        failed = !end_transaction(began, ok);
    } else {
        for (int i = 0; i < count; ++i) {
            if (owners[i].refund >= 0) {
                credits += (unsigned long long)owners[i].refund;
                ++sold;
            }
        }
    }
    if (failed) {
        finish_sale("a database error"); // nothing of this slice was written
        return;
    }
    m_sale.owners += done;
    m_sale.sold += sold;
    m_sale.credits += credits;
    m_sale.at_id = reached;
    report_sale_progress();
    if (m_sale.at_id >= m_sale.last_id)
        finish_sale(nullptr);
}

void CRPG_SQLiteStorage::report_sale_progress() {
    // One line at most per slice; a sale done in one slice needs none.
    int tenths = walked_tenths(m_sale.at_id, m_sale.first_id, m_sale.last_id);
    if (tenths > m_sale.reported_tenths && tenths < 10) {
        m_sale.reported_tenths = tenths;
        CRPG_Utils::ConsoleMsg("%d%% of the stored players walked, %ld with the Upgrade '%s' so far", m_sale.cmdname,
                               m_sale.reported_tenths * 10, m_sale.owners, CRPG::item_types[m_sale.item].name);
    }
}

void CRPG_SQLiteStorage::finish_sale(const char *stopped_by) {
    const item_type &upgrade = CRPG::item_types[m_sale.item];
    const char *cmdname = m_sale.cmdname;
    m_sale.active = false;
    if (stopped_by) {
        CRPG_Utils::ConsoleMsg("Stopped by %s after %d%% of the stored players (%ld sold so far): run it again "
                               "to finish the rest; nobody is refunded twice",
                               cmdname, stopped_by, walked_tenths(m_sale.at_id, m_sale.first_id, m_sale.last_id) * 10,
                               m_sale.sold);
    } else if (m_sale.owners == 0) {
        CRPG_Utils::ConsoleMsg("Nobody has the Upgrade '%s' purchased at any level", cmdname, upgrade.name);
    } else {
        if (!m_sale.write)
            CRPG_Utils::ConsoleMsg("Notice: havlok_save_data is set to '0', command had no effect", cmdname);
        CRPG_Utils::ConsoleMsg("All (%d) players in the database with Upgrade '%s' have been refunded their credits",
                               cmdname, (int)m_sale.owners, upgrade.name);
        CRPG_Utils::ConsoleMsg("%ld stored players refunded %llu credits, %ld connected players sold in play", cmdname,
                               m_sale.write ? m_sale.sold : 0L, m_sale.write ? m_sale.credits : 0ULL,
                               m_sale.in_play);
    }
    m_sale.claimed.clear();
}

int CRPG_SQLiteStorage::sale_percent() const {
    return walked_tenths(m_sale.at_id, m_sale.first_id, m_sale.last_id) * 10;
}
