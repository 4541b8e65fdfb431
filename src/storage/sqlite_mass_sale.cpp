// The sale of one upgrade by every stored player, walked over the items table in key order, a slice
// per frame. A player's refund and lowering are always in the same transaction, so a sale stopped
// anywhere (an unload, a database error) and started again refunds nobody twice. Connected players are sold in
// play instead, and so is a player who joins (or is matched to his row) before the walk reached
// his row: their own saves carry the sale to their rows, and the walk leaves those alone, also
// when they leave again with the upgrade bought afresh. With saving off the walk only counts.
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
#include "storage/walk_progress.h"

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

bool CRPG_SQLiteStorage::MassSaleRunning(const char *cmdname) {
    if (!m_sale.active)
        return false;
    CRPG_Utils::ConsoleMsg("%s of the Upgrade '%s' is still running (%d%% walked): try again when it has finished",
                           cmdname, m_sale.cmdname, CRPG::item_types[m_sale.item].name,
                           WalkedTenths(m_sale.at_id, m_sale.first_id, m_sale.last_id) * 10);
    return true;
}

bool CRPG_SQLiteStorage::StartMassSale(unsigned item, const char *cmdname, const sale_in_play &in_play) {
    const item_type &upgrade = CRPG::item_types[item];
    bool write = Settings::save_data;
    if (write && MassSaleRunning(cmdname))
        return false;
    Sale sale;
    sale.active = true;
    sale.item = item;
    CRPG_Utils::snprintf(sale.cmdname, sizeof sale.cmdname, "%s", cmdname);
    sale.write = write;
    sale.in_play = in_play.sold;
    sale.owners = in_play.stored_owners;
    sale.claimed.insert(in_play.items_ids.begin(), in_play.items_ids.end());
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
            finish_sale(sale, nullptr); // nobody stored, or only the connected
            return true;
        }
    }
    sale.first_id = bounds[0];
    sale.last_id = bounds[1];
    sale.at_id = sale.first_id - 1;
    if (!write) {
        m_counts.push_back(std::move(sale));
        return true;
    }
    m_sale = std::move(sale);
    CRPG_Utils::ConsoleMsg("Selling the Upgrade '%s' for every stored player, a slice each frame", cmdname,
                           upgrade.name);
    return true;
}

int CRPG_SQLiteStorage::SaleAtJoin(int32_t items_id, const uint32_t levels[ITEM_COUNT]) {
    if (!m_sale.active || items_id < 0 || items_id <= m_sale.at_id)
        return -1;
    if (!m_sale.claimed.insert(items_id).second)
        return -1;
    // His row is left to his saves, so he is counted here rather than by the walk.
    if (levels[m_sale.item] > 0) {
        ++m_sale.owners;
        ++m_sale.in_play;
    }
    return (int)m_sale.item;
}

// The owners of one range of keys, then their refunds and lowerings in one transaction: every
// player's refund and lowering commit together or not at all, and the log gets each page of the
// range once rather than once a player.
void CRPG_SQLiteStorage::sale_slice(Sale &sale) {
    const item_type &upgrade = CRPG::item_types[sale.item];
    long long high = sale.at_id + kSaleRange;
    if (high > sale.last_id)
        high = sale.last_id;
    char sql[256];
    CRPG_Utils::snprintf(sql, sizeof sql,
                         "SELECT items_id, %s FROM items WHERE items_id > ?1 AND items_id <= ?2 AND %s > '0' "
                         "ORDER BY items_id LIMIT %d",
                         upgrade.shortname, upgrade.shortname, kSaleRows + 1);
    sqlite3_stmt *select = prepare(sql);
    if (!select) {
        finish_sale(sale, "a database error");
        return;
    }
    sqlite3_bind_int64(select, 1, sale.at_id);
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
        if (sale.claimed.count(items_id) || (sale.write && connected_items_row(items_id)))
            continue;
        uint32_t stored = refunded_level((const char *)sqlite3_column_text(select, 1), upgrade);
        uint64_t refund = 0;
        for (uint32_t level = 1; level <= stored; ++level)
            refund += CRPGI::GetItemCost(sale.item, level);
        owner.refund = (int32_t)held_count(refund);
    }
    bool failed = rc != SQLITE_ROW && rc != SQLITE_DONE;
    if (failed)
        CRPG_Utils::ConsoleMsg("%s", "Database Error", sqlite3_errmsg(m_db->conn));
    sqlite3_finalize(select);

    unsigned long long credits = 0;
    long sold = 0;
    if (!failed && sale.write && count > 0) {
        char lower_sql[128];
        CRPG_Utils::snprintf(lower_sql, sizeof lower_sql, "UPDATE items SET %s = '0' WHERE items_id = ?1",
                             upgrade.shortname);
        sqlite3_stmt *lower = prepare(lower_sql);
        // The refund goes onto the credits as they load (never below 0) and stops at the highest
        // count, as the credits in play do.
        sqlite3_stmt *refund =
            prepare("UPDATE players SET credits = MIN(MAX(CAST(credits AS INTEGER), 0) + ?2, ?3) WHERE items_id = ?1");
        bool began = lower && refund && begin();
        bool ok = began;
        SliceClock slice;
        for (int i = 0; ok && i < count; ++i) {
            if (i > 0 && slice.Over()) {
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
        finish_sale(sale, "a database error"); // nothing of this slice was written
        return;
    }
    sale.owners += sold; // the rows left to their players' saves were counted when claimed
    sale.sold += sold;
    sale.credits += credits;
    sale.at_id = reached;
    report_sale_progress(sale);
    if (sale.at_id >= sale.last_id)
        finish_sale(sale, nullptr);
}

void CRPG_SQLiteStorage::report_sale_progress(Sale &sale) {
    // One line at most per slice; a sale done in one slice needs none.
    int tenths = WalkedTenths(sale.at_id, sale.first_id, sale.last_id);
    if (sale.write && tenths > sale.reported_tenths && tenths < 10) {
        sale.reported_tenths = tenths;
        CRPG_Utils::ConsoleMsg("%d%% of the stored players walked, %ld with the Upgrade '%s' so far", sale.cmdname,
                               sale.reported_tenths * 10, sale.owners, CRPG::item_types[sale.item].name);
    }
}

void CRPG_SQLiteStorage::finish_sale(Sale &sale, const char *stopped_by) {
    const item_type &upgrade = CRPG::item_types[sale.item];
    const char *cmdname = sale.cmdname;
    sale.active = false;
    sale.claimed.clear();
    if (stopped_by) {
        // A count wrote nothing: there is nothing to finish.
        if (sale.write)
            CRPG_Utils::ConsoleMsg("Stopped by %s after %d%% of the stored players (%ld sold so far): run it again "
                                   "to finish the rest; nobody is refunded twice",
                                   cmdname, stopped_by, WalkedTenths(sale.at_id, sale.first_id, sale.last_id) * 10,
                                   sale.sold);
    } else if (sale.owners == 0) {
        CRPG_Utils::ConsoleMsg("Nobody has the Upgrade '%s' purchased at any level", cmdname, upgrade.name);
    } else {
        CRPG_Utils::ConsoleMsg("All (%d) players in the database with Upgrade '%s' have been refunded their credits",
                               cmdname, (int)sale.owners, upgrade.name);
        if (sale.write)
            CRPG_Utils::ConsoleMsg("%ld stored players refunded %llu credits, %ld connected players sold in play",
                                   cmdname, sale.sold, sale.credits, sale.in_play);
    }
}

void CRPG_SQLiteStorage::stop_sales(const char *stopped_by) {
    if (m_sale.active)
        finish_sale(m_sale, stopped_by);
    for (Sale &count : m_counts)
        finish_sale(count, stopped_by);
    m_counts.clear();
}

// The sale first; the counts one at a time after it, each a slice per frame.
bool CRPG_SQLiteStorage::sale_frame() {
    if (m_sale.active) {
        sale_slice(m_sale);
        return true;
    }
    if (m_counts.empty())
        return false;
    sale_slice(m_counts.front());
    if (!m_counts.front().active)
        m_counts.pop_front();
    return true;
}
