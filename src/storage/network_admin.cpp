/*
 * Finds and deletes one stored player, refunds one upgrade to its holders and prunes players not
 * seen for long, over a connection the caller passes in. No state is kept between calls: a sale
 * resumes from the slice's last_id and a prune from its cursor, both handed back by the caller.
 * Writes go through in_transaction, whose body may run twice, so a body that counts starts again
 * from zero. When they write, both walks pick candidates without locks, then lock and judge each
 * row again before changing it.
 */
#include "storage/network_admin.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "havlok.h"
#include "havlok_counts.h"
#include "items/rpgi.h"
#include "storage/mariadb_connection.h"

namespace {

constexpr unsigned kDeadlock = 1213;
constexpr unsigned kLockWaitTimeout = 1205;
// In seconds, 3 * 86400, the unit the cutoffs and lastseen are compared in.
constexpr long long kThreeDays = 259200;
constexpr long long kOneDay = 86400;

// NULL reads as -1, which the callers take as "no items row"; number_of reads NULL as 0 instead.
int32_t key_of(const MariaDBField &field) { return field ? (int32_t)std::strtol(field->c_str(), nullptr, 10) : -1; }
long long number_of(const MariaDBField &field) { return field ? std::strtoll(field->c_str(), nullptr, 10) : 0; }

// Runs body in one transaction. A deadlock or a lock wait takes it back whole, so running it once
// more is safe; a second one is reported. body reports its own faults in error, or leaves it empty
// for the failed statement's.
template <typename Body>
bool in_transaction(CRPG_MariaDBConnection &db, std::string &error, bool *retried, Body body) {
    // At most two runs: attempt 0, and attempt 1 after a deadlock or a lock wait.
    for (int attempt = 0;; ++attempt) {
        error.clear();
        if (!db.Begin()) {
            error = db.Error();
            return false;
        }
        // A commit that fails is handled like a failed body, so it too can lead to the second run.
        if (body(error) && db.Commit())
            return true;
        // The number, the lost flag and the text are read before Rollback, which talks to the
        // server itself and may replace them.
        unsigned number = db.ErrorNumber();
        bool lost = db.Lost();
        if (error.empty())
            error = db.Error();
        db.Rollback();
        if (lost || attempt == 1 || (number != kDeadlock && number != kLockWaitTimeout))
            return false;
        // Set only when a second run really follows; the caller clears it beforehand.
        if (retried)
            *retried = true;
    }
}

// The upgrade's column goes into the SQL text, so it must be one of the catalogue's and a plain name.
const char *upgrade_column(unsigned item, std::string &error) {
    // Checked before the catalogue is indexed, so a number past its end becomes an error text.
    if (item >= ITEM_COUNT) {
        error = "no upgrade " + std::to_string(item);
        return nullptr;
    }
    const char *name = CRPG::item_types[item].shortname;
    // An empty name never enters the loop below, so it is refused here.
    bool plain = name[0] != '\0';
    for (const char *p = name; *p; ++p)
        plain = plain && (std::isalnum((unsigned char)*p) || *p == '_');
    if (!plain) {
        error = "the upgrade " + std::to_string(item) + " has no usable column name";
        return nullptr;
    }
    return name;
}

// A player_id as the administrator typed it: a whole number or none.
bool parse_id(const std::string &text, int32_t &id) {
    if (text.empty())
        return false;
    // strtoll sets errno on overflow but never clears it, so an older error would otherwise refuse
    // a good number.
    errno = 0;
    char *end = nullptr;
    long long n = std::strtoll(text.c_str(), &end, 10);
    // The end must meet the end of the text: "12" passes, "12x" and "abc" do not. The bounds come
    // before the cast, which would turn a larger number into some other player's id.
    if (errno != 0 || end != text.c_str() + text.size() || n < INT32_MIN || n > INT32_MAX)
        return false;
    id = (int32_t)n;
    return true;
}

// The refund of a stored level, as the embedded sale gives it: every level up to the one held,
// which counts as at least 1 and at most the maximum.
uint32_t refund_of(const network_sale_prices &prices, uint32_t stored, bool &above_max) {
    // With cost 10, icost 5 and maxlevel 5, a stored 3 refunds 10 + 15 + 20 = 45, a stored 0
    // counts as level 1 and refunds 10, and a stored 7 refunds five levels, 100, with above_max
    // set.
    uint32_t level = std::max<uint32_t>(stored, 1);
    above_max = level > prices.maxlevel;
    if (above_max)
        level = prices.maxlevel;
    // The price of level l is cost + (l - 1) * icost, as the catalogue's.
    uint64_t refund = 0;
    // Summed in 64 bits, so that large prices do not wrap at 32 before held_count brings the total
    // into a count.
    for (uint32_t l = 1; l <= level; ++l)
        refund += prices.cost + (uint64_t)(l - 1) * prices.icost;
    return held_count(refund);
}

} // namespace

// A number out of range takes the prices of upgrade 0 rather than reading past the catalogue;
// SaleSlice refuses such a number through upgrade_column.
network_sale_prices network_sale_prices::Of(unsigned item) {
    const item_type &upgrade = CRPG::item_types[item < ITEM_COUNT ? item : 0];
    return network_sale_prices{upgrade.cost, upgrade.icost, upgrade.maxlevel};
}

network_prune network_prune::At(long long now, unsigned expire_days) {
    network_prune bounds;
    bounds.short_cutoff = now - kThreeDays;
    bounds.expire = expire_days != 0;
    // With now 1000000 and 10 days this is 136000, against a short_cutoff of 740800. With 0 days
    // it equals now, which has no effect because PruneSlice tests expire first.
    bounds.expire_cutoff = now - (long long)expire_days * kOneDay;
    return bounds;
}

// The column only chooses among fixed SQL texts and the value is always bound, so neither enters
// the statement as typed.
StoredLookup CRPG_NetworkAdmin::FindStored(CRPG_MariaDBConnection &db, const char *column, const std::string &value,
                                           stored_ref &ref, std::string &error) {
    // Texts compare byte for byte as in the embedded file: the column's collation would take
    // "Bob" for "Bob ".
    std::string sql;
    std::vector<MariaDBValue> values;
    if (column && std::strcmp(column, "player_id") == 0) {
        int32_t id = 0;
        // Text that is no valid id can match no row, so it is Missing without a query, not an
        // error.
        if (!parse_id(value, id))
            return StoredLookup::Missing;
        sql = "player_id = ?";
        values.emplace_back(id);
    } else if (column && std::strcmp(column, "steamid") == 0) {
        sql = "CAST(steamid AS BINARY) = ?";
        values.emplace_back(value);
    } else if (column && std::strcmp(column, "name") == 0) {
        sql = "CAST(name AS BINARY) = ?";
        values.emplace_back(value);
    } else {
        error = std::string("players cannot be found by ") + (column ? column : "nothing");
        return StoredLookup::Failed;
    }
    MariaDBResult result;
    // Several players may share a name; the order makes the lowest player_id the one found.
    if (!db.Execute("SELECT player_id, items_id, name FROM players WHERE " + sql + " ORDER BY player_id LIMIT 1",
                    values, &result)) {
        error = db.Error();
        return StoredLookup::Failed;
    }
    if (result.rows.empty())
        return StoredLookup::Missing;
    const auto &row = result.rows[0];
    ref.player_id = key_of(row[0]);
    ref.items_id = key_of(row[1]);
    // A name longer than the buffer is cut and still terminated; a NULL one becomes empty.
    std::snprintf(ref.name, sizeof ref.name, "%s", row[2] ? row[2]->c_str() : "");
    return StoredLookup::Found;
}

bool CRPG_NetworkAdmin::DeleteStored(CRPG_MariaDBConnection &db, const stored_ref &ref, std::string &error) {
    // The players row first, as a save locks them: a save of the same player waits rather than
    // deadlocks. A player without an upgrade row has the items_id -1, as many others do.
    return in_transaction(db, error, nullptr, [&](std::string &) {
        return db.Execute("DELETE FROM players WHERE player_id = ?", {ref.player_id}) &&
               (ref.items_id < 0 || db.Execute("DELETE FROM items WHERE items_id = ?", {ref.items_id}));
    });
}

bool CRPG_NetworkAdmin::SaleBounds(CRPG_MariaDBConnection &db, int32_t &first_id, int32_t &last_id,
                                   std::string &error) {
    MariaDBResult result;
    // MIN and MAX over an empty table still give one row, of NULLs, so any other row count is a
    // failure even when the connection reports no error.
    if (!db.Execute("SELECT MIN(player_id), MAX(player_id) FROM players", {}, &result) || result.rows.size() != 1) {
        error = db.Error().empty() ? "the players' range cannot be read" : db.Error();
        return false;
    }
    // Tested here because key_of would turn the NULL of an empty table into -1 instead of 0.
    first_id = result.rows[0][0] ? key_of(result.rows[0][0]) : 0;
    last_id = result.rows[0][1] ? key_of(result.rows[0][1]) : 0;
    return true;
}

bool CRPG_NetworkAdmin::SaleSlice(CRPG_MariaDBConnection &db, unsigned item, const network_sale_prices &prices,
                                  bool write, int32_t after_id, int limit,
                                  const std::vector<int32_t> &skip_player_ids, network_sale_slice &slice,
                                  std::string &error) {
    slice = network_sale_slice();
    // Set before anything can fail, so a failed slice, or one without owners, leaves the walk
    // where it was.
    slice.last_id = after_id;
    const char *column = upgrade_column(item, error);
    if (!column)
        return false;
    // With a limit of 0 no row would come back and done, 0 < 0, would stay false: the walk would
    // never end.
    limit = std::max(limit, 1);
    const std::string col = column;
    // The owners are found without locks, so that the players in between stay free; each owner's
    // two rows are then locked and read again, since another server may have changed them since.
    const std::string owners_sql = "SELECT p.player_id, p.credits, i." + col +
                                   " FROM players p JOIN items i ON i.items_id = p.items_id "
                                   "WHERE p.player_id > ? AND i." + col + " > 0 ORDER BY p.player_id LIMIT ?";

    auto skipped = [&](int32_t player_id) {
        return std::find(skip_player_ids.begin(), skip_player_ids.end(), player_id) != skip_player_ids.end();
    };
    // Counts one owner into the slice and returns his credits after the refund, without writing
    // them. The dry run and the real sale share it, so both reckon alike: credits 100 and a refund
    // of 45 give 145.
    auto take = [&](network_sale_slice &into, const MariaDBField &credits, const MariaDBField &level) {
        bool above_max = false;
        uint32_t refund = refund_of(prices, StoredCount(level), above_max);
        ++into.owners;
        ++into.sold;
        into.held_to_max += above_max ? 1 : 0;
        into.credits += refund;
        return add_count(StoredCount(credits), refund);
    };

    if (!write) {
        MariaDBResult owners;
        if (!db.Execute(owners_sql, {after_id, limit}, &owners)) {
            error = db.Error();
            return false;
        }
        for (const auto &row : owners.rows) {
            // Moved on for skipped players too, or the next slice would read them again.
            slice.last_id = key_of(row[0]);
            if (!skipped(slice.last_id))
                take(slice, row[1], row[2]);
        }
        // A full slice may have more behind it. When the owners end exactly at the limit, one
        // more, empty slice reports done.
        slice.done = owners.rows.size() < (size_t)limit;
        return true;
    }

    bool retried = false;
    // Filled apart from slice, so the counts of a run that was rolled back never reach the caller.
    network_sale_slice walked;
    bool ok = in_transaction(db, error, &retried, [&](std::string &) {
        walked = network_sale_slice();
        walked.last_id = after_id;
        MariaDBResult owners;
        if (!db.Execute(owners_sql, {after_id, limit}, &owners))
            return false;
        for (const auto &candidate : owners.rows) {
            int32_t player_id = key_of(candidate[0]);
            walked.last_id = player_id;
            if (skipped(player_id))
                continue;
            MariaDBResult locked;
            // FOR UPDATE on the join locks the players row and the items row together, so the
            // level and credits read here still hold when the updates below are sent.
            if (!db.Execute("SELECT p.items_id, p.credits, i." + col +
                                " FROM players p JOIN items i ON i.items_id = p.items_id WHERE p.player_id = ? "
                                "FOR UPDATE",
                            {player_id}, &locked))
                return false;
            // Deleted or sold meanwhile: not an owner any more.
            if (locked.rows.empty() || number_of(locked.rows[0][2]) <= 0)
                continue;
            const auto &row = locked.rows[0];
            uint32_t credits = take(walked, row[1], row[2]);
            // Level and credits change in the same transaction: a failure between them undoes
            // both, leaving neither a free refund nor a lost upgrade.
            if (!db.Execute("UPDATE items SET " + col + " = 0 WHERE items_id = ?", {key_of(row[0])}) ||
                !db.Execute("UPDATE players SET credits = ? WHERE player_id = ?", {credits, player_id}))
                return false;
        }
        walked.done = owners.rows.size() < (size_t)limit;
        return true;
    });
    if (!ok)
        return false;
    slice = walked;
    slice.retried = retried;
    return true;
}

bool CRPG_NetworkAdmin::PruneSlice(CRPG_MariaDBConnection &db, const network_prune &bounds,
                                   network_prune_cursor &cursor, int limit,
                                   const std::vector<int32_t> &skip_player_ids, network_prune_result &result,
                                   std::string &error) {
    result = network_prune_result();
    limit = std::max(limit, 1);
    // The walk must reach the later of the two cutoffs. With expiry at 1 day, rows one to three
    // days old are due as well, beyond the short cutoff.
    long long walk_cutoff = bounds.short_cutoff;
    if (bounds.expire && bounds.expire_cutoff > walk_cutoff)
        walk_cutoff = bounds.expire_cutoff;
    // Expiry is judged first, so a level 1 player who meets both rules loses both rows.
    auto due = [&](long long level, long long lastseen, bool &both) {
        both = bounds.expire && lastseen <= bounds.expire_cutoff;
        return both || (level <= 1 && lastseen <= bounds.short_cutoff);
    };

    // Looked at without locks: a row is locked and judged again only once it is due.
    MariaDBResult rows;
    // The pair (lastseen, player_id) breaks ties: after the cursor (500, 7) come (500, 8) and then
    // (501, 1), so players sharing a lastseen are neither repeated nor passed over between slices.
    if (!db.Execute("SELECT player_id, level, lastseen FROM players FORCE INDEX (players_lastseen) "
                    "WHERE lastseen >= ? AND lastseen <= ? AND (lastseen > ? OR player_id > ?) "
                    "ORDER BY lastseen, player_id LIMIT ?",
                    {cursor.lastseen, walk_cutoff, cursor.lastseen, cursor.player_id, limit}, &rows)) {
        error = db.Error();
        return false;
    }
    std::vector<int32_t> gone;
    // A copy, handed to the caller only on success; after a failure the same rows are walked
    // again.
    network_prune_cursor next = cursor;
    for (const auto &row : rows.rows) {
        ++result.looked;
        int32_t player_id = key_of(row[0]);
        next.lastseen = number_of(row[2]);
        next.player_id = player_id;
        bool both = false;
        if (!due(number_of(row[1]), next.lastseen, both))
            continue;
        if (std::find(skip_player_ids.begin(), skip_player_ids.end(), player_id) != skip_player_ids.end()) {
            ++result.skipped;
            continue;
        }
        gone.push_back(player_id);
    }
    result.done = rows.rows.size() < (size_t)limit;
    // Nothing to delete, so the cursor moves on without opening a transaction.
    if (gone.empty()) {
        cursor = next;
        return true;
    }

    long players_only = 0, removed_both = 0;
    bool ok = in_transaction(db, error, nullptr, [&](std::string &) {
        // Reset on entry, since a second run would otherwise add to the counts of the one rolled
        // back.
        players_only = removed_both = 0;
        for (int32_t player_id : gone) {
            MariaDBResult locked;
            if (!db.Execute("SELECT items_id, level, lastseen FROM players WHERE player_id = ? FOR UPDATE", {player_id},
                            &locked))
                return false;
            bool both = false;
            // Seen meanwhile on another server, or gone already.
            if (locked.rows.empty() || !due(number_of(locked.rows[0][1]), number_of(locked.rows[0][2]), both))
                continue;
            int32_t items_id = key_of(locked.rows[0][0]);
            // The items row goes only for an expired player who has one; for the level 1 rule it
            // is left in place.
            if (!db.Execute("DELETE FROM players WHERE player_id = ?", {player_id}) ||
                (both && items_id >= 0 && !db.Execute("DELETE FROM items WHERE items_id = ?", {items_id})))
                return false;
            ++(both ? removed_both : players_only);
        }
        return true;
    });
    if (!ok)
        return false;
    result.players_only = players_only;
    result.both = removed_both;
    cursor = next;
    return true;
}
