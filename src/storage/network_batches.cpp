#include "storage/network_batches.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <random>
#include <thread>

#include "havlok.h"
#include "storage/mariadb_connection.h"
#include "storage/network_schema.h"

namespace {

constexpr unsigned kDuplicateKey = 1062;
constexpr unsigned kDeadlock = 1213;
constexpr unsigned kLockWaitTimeout = 1205;
constexpr int kAttempts = 10;

std::string item_columns() {
    std::string columns;
    for (const item_type &item : CRPG::item_types)
        columns += (columns.empty() ? "" : ", ") + std::string(item.shortname);
    return columns;
}

int32_t key_of(const MariaDBField &field) { return field ? (int32_t)std::strtol(field->c_str(), nullptr, 10) : -1; }

bool failed(CRPG_MariaDBConnection &db, std::string &error) {
    error = db.Error();
    return false;
}

bool write_items(CRPG_MariaDBConnection &db, network_row &row, std::string &error) {
    std::vector<MariaDBValue> values;
    for (unsigned i = 0; i < ITEM_COUNT; ++i)
        values.emplace_back(row.values.items[i]);
    if (row.items_id >= 0) {
        std::string sql = "UPDATE items SET ";
        for (unsigned i = 0; i < ITEM_COUNT; ++i)
            sql += std::string(i ? ", " : "") + CRPG::item_types[i].shortname + " = ?";
        values.emplace_back(row.items_id);
        return db.Execute(sql + " WHERE items_id = ?", values) || failed(db, error);
    }
    std::string marks;
    for (unsigned i = 0; i < ITEM_COUNT; ++i)
        marks += i ? ", ?" : "?";
    MariaDBResult inserted;
    if (!db.Execute("INSERT INTO items (" + item_columns() + ") VALUES (" + marks + ")", values, &inserted))
        return failed(db, error);
    row.items_id = (int32_t)inserted.insert_id;
    return db.Execute("UPDATE players SET items_id = ? WHERE player_id = ?", {row.items_id, row.player_id}) ||
           failed(db, error);
}

// One save inside the batch's transaction. False with the error; a duplicate key on a new player
// (another server added him at the same moment) is tried once more against the row now there.
bool apply_save(CRPG_MariaDBConnection &db, const spool_save &save, bool steamid_save, const change_rules &rules,
                const record_values &fresh, long long now, network_row &out, std::string &error) {
    const std::string key = CRPG_NetworkSchema::MatchKey(steamid_save, save.key.name.c_str(), save.key.steamid.c_str());
    for (int attempt = 0;; ++attempt) {
        network_row row;
        if (!CRPG_NetworkBatches::Read(db, key, true, row, error))
            return false;
        bool is_new = row.player_id < 0;
        record_values stored = is_new ? fresh : row.values;
        out = row;
        out.values = save.changes.Apply(save.base, save.live, stored, rules, &out.credits_short);
        if (save.changes.language_chosen() || is_new)
            out.language = save.language;
        if (is_new) {
            MariaDBResult inserted;
            if (!db.Execute("INSERT INTO players (name, steamid, level, exp, credits, lastseen, language, items_id, "
                            "match_key) VALUES (?, ?, ?, ?, ?, ?, ?, -1, ?)",
                            {save.key.name, save.key.steamid, out.values.level, out.values.exp, out.values.credits, now,
                             out.language.empty() ? std::string(" ") : out.language, key},
                            &inserted)) {
                if (db.ErrorNumber() == kDuplicateKey && attempt == 0)
                    continue;
                return failed(db, error);
            }
            out.player_id = (int32_t)inserted.insert_id;
            out.items_id = -1;
        } else if (!db.Execute("UPDATE players SET level = ?, exp = ?, credits = ?, lastseen = ?, language = ? "
                               "WHERE player_id = ?",
                               {out.values.level, out.values.exp, out.values.credits, now, out.language,
                                out.player_id})) {
            return failed(db, error);
        }
        return write_items(db, out, error);
    }
}

} // namespace

bool CRPG_NetworkBatches::Read(CRPG_MariaDBConnection &db, const std::string &match_key, bool lock, network_row &row,
                               std::string &error) {
    row = network_row();
    MariaDBResult players;
    if (!db.Execute(std::string("SELECT player_id, level, exp, credits, language, items_id FROM players WHERE "
                                "match_key = ?") +
                        (lock ? " FOR UPDATE" : ""),
                    {match_key}, &players))
        return failed(db, error);
    if (players.rows.empty())
        return true;
    const auto &p = players.rows[0];
    row.player_id = key_of(p[0]);
    row.values.level = std::max<uint32_t>(StoredCount(p[1]), 1);
    row.values.exp = StoredCount(p[2]);
    row.values.credits = StoredCount(p[3]);
    row.language = p[4] ? *p[4] : " ";
    row.items_id = key_of(p[5]);
    if (row.items_id < 0)
        return true;
    MariaDBResult items;
    if (!db.Execute("SELECT " + item_columns() + " FROM items WHERE items_id = ?" + (lock ? " FOR UPDATE" : ""),
                    {row.items_id}, &items))
        return failed(db, error);
    if (items.rows.empty()) {
        row.items_id = -1; // the row it named is gone: a new one is made at the save
        return true;
    }
    for (unsigned i = 0; i < ITEM_COUNT; ++i)
        row.values.items[i] = StoredCount(items.rows[0][i]);
    return true;
}

BatchOutcome CRPG_NetworkBatches::Apply(CRPG_MariaDBConnection &db, const spool_batch &batch, bool steamid_save,
                                        const change_rules &rules, const record_values &fresh, long long now,
                                        std::vector<network_row> &rows, std::string &error) {
    // Servers adding the same new player at once lock the gap where his row goes and may deadlock;
    // the server then takes one transaction back whole, and it is simply tried again.
    std::minstd_rand jitter((unsigned)std::hash<std::string>()(batch.id.server_id) + (unsigned)batch.id.seq);
    for (int attempt = 1;; ++attempt) {
        unsigned number = 0;
        BatchOutcome outcome = apply_once(db, batch, steamid_save, rules, fresh, now, rows, error, number);
        if (outcome != BatchOutcome::Failed || db.Lost() || (number != kDeadlock && number != kLockWaitTimeout) ||
            attempt == kAttempts)
            return outcome;
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * attempt + (long)(jitter() % 20)));
    }
}

BatchOutcome CRPG_NetworkBatches::apply_once(CRPG_MariaDBConnection &db, const spool_batch &batch, bool steamid_save,
                                             const change_rules &rules, const record_values &fresh, long long now,
                                             std::vector<network_row> &rows, std::string &error,
                                             unsigned &failed_number) {
    rows.assign(batch.saves.size(), network_row());
    error.clear();
    // The failing statement's error, kept before the rollback clears it.
    auto give_up = [&]() {
        failed_number = db.ErrorNumber();
        if (error.empty())
            error = db.Error();
        db.Rollback();
        return BatchOutcome::Failed;
    };
    if (!db.Begin()) {
        failed_number = db.ErrorNumber();
        error = db.Error();
        return BatchOutcome::Failed;
    }
    // The batch's id first: a second try of the same batch waits here for the first, then finds it.
    if (!db.Execute("INSERT INTO havlok_batches (server_id, seq, applied) VALUES (?, ?, ?)",
                    {batch.id.server_id, (long long)batch.id.seq, now})) {
        if (db.ErrorNumber() != kDuplicateKey)
            return give_up();
        db.Rollback();
        for (size_t i = 0; i < batch.saves.size(); ++i) {
            const spool_save &save = batch.saves[i];
            if (!Read(db, CRPG_NetworkSchema::MatchKey(steamid_save, save.key.name.c_str(), save.key.steamid.c_str()),
                      false, rows[i], error))
                return BatchOutcome::Failed;
        }
        error.clear();
        return BatchOutcome::AlreadyApplied;
    }
    // Rows are locked in the order of their keys, as every server locks them: two batches never
    // wait for each other in a circle.
    std::vector<size_t> order(batch.saves.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const spool_save &x = batch.saves[a], &y = batch.saves[b];
        return CRPG_NetworkSchema::MatchKey(steamid_save, x.key.name.c_str(), x.key.steamid.c_str()) <
               CRPG_NetworkSchema::MatchKey(steamid_save, y.key.name.c_str(), y.key.steamid.c_str());
    });
    for (size_t i : order) {
        if (!apply_save(db, batch.saves[i], steamid_save, rules, fresh, now, rows[i], error))
            return give_up();
    }
    if (!db.Execute("UPDATE havlok_servers SET last_seq = GREATEST(last_seq, ?) WHERE server_id = ?",
                    {(long long)batch.id.seq, batch.id.server_id}) ||
        !db.Commit())
        return give_up();
    return BatchOutcome::Applied;
}
