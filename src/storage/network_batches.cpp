#include "storage/network_batches.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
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
// Rows per statement: well under the server's limits on placeholders and on IN lists it turns
// into a join of its own.
constexpr size_t kChunk = 512;

// Statements go out for a row count rounded up to a power of two, the rest filled with copies of
// the last row, so that a connection keeps a few prepared statements whatever the batch sizes.
size_t padded(size_t rows) {
    size_t size = 1;
    while (size < rows)
        size <<= 1;
    return size;
}

std::string marks(size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += i ? ", ?" : "?";
    return text;
}

std::string value_rows(size_t columns, size_t rows) {
    const std::string row = "(" + marks(columns) + ")";
    std::string text;
    for (size_t i = 0; i < rows; ++i)
        text += (i ? ", " : "") + row;
    return text;
}

std::string item_columns(const char *prefix = "") {
    std::string columns;
    for (const item_type &item : CRPG::item_types)
        columns += (columns.empty() ? "" : ", ") + std::string(prefix) + item.shortname;
    return columns;
}

int32_t key_of(const MariaDBField &field) { return field ? (int32_t)std::strtol(field->c_str(), nullptr, 10) : -1; }

bool failed(CRPG_MariaDBConnection &db, std::string &error) {
    error = db.Error();
    return false;
}

// The rows (with their items) of the keys, which are sorted and distinct: a chunk at a time, each
// in one statement. Locked, they are locked in the order of the keys, as every server locks them,
// so that two batches never wait for each other in a circle. A key without a row is not in found.
bool read_rows(CRPG_MariaDBConnection &db, const std::vector<std::string> &keys, bool lock,
               std::map<std::string, network_row> &found, std::string &error) {
    for (size_t start = 0; start < keys.size(); start += kChunk) {
        const size_t count = std::min(kChunk, keys.size() - start), size = padded(count);
        std::vector<MariaDBValue> values;
        for (size_t i = 0; i < size; ++i)
            values.emplace_back(keys[start + std::min(i, count - 1)]);
        // The index named, so that no plan scans (and locks) the whole table.
        MariaDBResult result;
        if (!db.Execute("SELECT p.match_key, p.player_id, p.level, p.exp, p.credits, p.language, p.items_id, "
                        "i.items_id, " +
                            item_columns("i.") +
                            " FROM players p FORCE INDEX (players_match) LEFT JOIN items i ON p.items_id >= 0 AND "
                            "i.items_id = p.items_id WHERE p.match_key IN (" +
                            marks(size) + ")" + (lock ? " FOR UPDATE" : ""),
                        values, &result))
            return failed(db, error);
        for (const auto &p : result.rows) {
            if (!p[0])
                continue;
            network_row &row = found[*p[0]];
            row.player_id = key_of(p[1]);
            row.values.level = std::max<uint32_t>(StoredCount(p[2]), 1);
            row.values.exp = StoredCount(p[3]);
            row.values.credits = StoredCount(p[4]);
            row.language = p[5] ? *p[5] : " ";
            // An items row that is gone reads as none: a new one is made at the save.
            row.items_id = p[7] ? key_of(p[6]) : -1;
            for (unsigned i = 0; i < ITEM_COUNT && p[7]; ++i)
                row.values.items[i] = StoredCount(p[8 + i]);
        }
    }
    return true;
}

// One player's saves in the batch, in their order, each onto the row the one before left.
struct player_saves {
    std::string key;
    std::vector<size_t> saves;
    network_row row; // as stored at the end of the batch
    bool is_new = false;
    bool items_stored = false; // an items row to update, rather than one to make
};

void apply_saves(const spool_batch &batch, const change_rules &rules, const record_values &fresh,
                 const network_row *stored, player_saves &player, std::vector<network_row> &rows) {
    player.is_new = !stored;
    player.items_stored = stored && stored->items_id >= 0;
    network_row current = stored ? *stored : network_row();
    if (!stored)
        current.values = fresh;
    bool absent = !stored;
    for (size_t i : player.saves) {
        const spool_save &save = batch.saves[i];
        network_row &out = rows[i];
        out = current;
        out.credits_short = false;
        out.values = save.changes.Apply(save.base, save.live, current.values, rules, &out.credits_short);
        if (save.changes.language_chosen() || absent)
            out.language = save.language;
        current = out;
        // An empty language is stored as a space by the insert that makes the row.
        if (absent && current.language.empty())
            current.language = " ";
        absent = false;
    }
    player.row = current;
}

bool insert_player(CRPG_MariaDBConnection &db, const spool_save &first, long long now, player_saves &player,
                   bool &duplicate, std::string &error) {
    const record_values &v = player.row.values;
    MariaDBResult inserted;
    if (!db.Execute("INSERT INTO players (name, steamid, level, exp, credits, lastseen, language, items_id, "
                    "match_key) VALUES (?, ?, ?, ?, ?, ?, ?, -1, ?)",
                    {first.key.name, first.key.steamid, v.level, v.exp, v.credits, now, player.row.language,
                     player.key},
                    &inserted)) {
        duplicate = db.ErrorNumber() == kDuplicateKey;
        return failed(db, error);
    }
    player.row.player_id = (int32_t)inserted.insert_id;
    return true;
}

bool insert_items(CRPG_MariaDBConnection &db, player_saves &player, std::string &error) {
    std::vector<MariaDBValue> values;
    for (unsigned i = 0; i < ITEM_COUNT; ++i)
        values.emplace_back(player.row.values.items[i]);
    MariaDBResult inserted;
    if (!db.Execute("INSERT INTO items (" + item_columns() + ") VALUES (" + marks(ITEM_COUNT) + ")", values,
                    &inserted))
        return failed(db, error);
    player.row.items_id = (int32_t)inserted.insert_id;
    return true;
}

// Rows of existing keys written a chunk at a time, one statement each: the keys name rows this
// transaction holds locked, so every row updates and none is inserted.
bool write_players(CRPG_MariaDBConnection &db, const std::vector<player_saves *> &players, long long now,
                   std::string &error) {
    for (size_t start = 0; start < players.size(); start += kChunk) {
        const size_t count = std::min(kChunk, players.size() - start), size = padded(count);
        std::vector<MariaDBValue> values;
        for (size_t i = 0; i < size; ++i) {
            const player_saves &p = *players[start + std::min(i, count - 1)];
            const record_values &v = p.row.values;
            values.insert(values.end(), {p.row.player_id, v.level, v.exp, v.credits, now, p.row.language,
                                         p.row.items_id, p.key});
        }
        if (!db.Execute("INSERT INTO players (player_id, level, exp, credits, lastseen, language, items_id, "
                        "match_key) VALUES " +
                            value_rows(8, size) +
                            " ON DUPLICATE KEY UPDATE level = VALUES(level), exp = VALUES(exp), credits = "
                            "VALUES(credits), lastseen = VALUES(lastseen), language = VALUES(language), items_id = "
                            "VALUES(items_id)",
                        values))
            return failed(db, error);
    }
    return true;
}

bool write_items(CRPG_MariaDBConnection &db, const std::vector<player_saves *> &players, std::string &error) {
    std::string updates;
    for (const item_type &item : CRPG::item_types)
        updates += (updates.empty() ? "" : ", ") + std::string(item.shortname) + " = VALUES(" + item.shortname + ")";
    for (size_t start = 0; start < players.size(); start += kChunk) {
        const size_t count = std::min(kChunk, players.size() - start), size = padded(count);
        std::vector<MariaDBValue> values;
        for (size_t i = 0; i < size; ++i) {
            const player_saves &p = *players[start + std::min(i, count - 1)];
            values.emplace_back(p.row.items_id);
            for (unsigned k = 0; k < ITEM_COUNT; ++k)
                values.emplace_back(p.row.values.items[k]);
        }
        if (!db.Execute("INSERT INTO items (items_id, " + item_columns() + ") VALUES " +
                            value_rows(1 + ITEM_COUNT, size) + " ON DUPLICATE KEY UPDATE " + updates,
                        values))
            return failed(db, error);
    }
    return true;
}

// The batch's saves by player, in the order of the keys.
std::vector<player_saves> by_player(const spool_batch &batch, bool steamid_save) {
    std::map<std::string, std::vector<size_t>> saves;
    for (size_t i = 0; i < batch.saves.size(); ++i) {
        const spool_save &save = batch.saves[i];
        saves[CRPG_NetworkSchema::MatchKey(steamid_save, save.key.name.c_str(), save.key.steamid.c_str())]
            .push_back(i);
    }
    std::vector<player_saves> players;
    for (auto &entry : saves) {
        player_saves &p = players.emplace_back();
        p.key = entry.first;
        p.saves = std::move(entry.second);
    }
    return players;
}

std::vector<std::string> keys_of(const std::vector<player_saves> &players) {
    std::vector<std::string> keys;
    for (const player_saves &p : players)
        keys.push_back(p.key);
    return keys;
}

} // namespace

bool CRPG_NetworkBatches::Read(CRPG_MariaDBConnection &db, const std::string &match_key, bool lock, network_row &row,
                               std::string &error) {
    std::map<std::string, network_row> found;
    if (!read_rows(db, {match_key}, lock, found, error))
        return false;
    auto it = found.find(match_key);
    row = it == found.end() ? network_row() : it->second;
    return true;
}
bool CRPG_NetworkBatches::ReadMany(CRPG_MariaDBConnection &db, const std::vector<std::string> &match_keys,
                                   std::vector<network_row> &rows, std::string &error) {
    rows.clear();
    std::vector<std::string> keys = match_keys;
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::map<std::string, network_row> found;
    if (!read_rows(db, keys, false, found, error))
        return false;
    for (const std::string &key : match_keys) {
        auto it = found.find(key);
        rows.push_back(it == found.end() ? network_row() : it->second);
    }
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

// A batch of any size takes the same few statements; only a player the network does not hold yet
// costs two of his own (his row and his items row, whose ids are needed).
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
    std::vector<player_saves> players = by_player(batch, steamid_save);
    std::map<std::string, network_row> found;
    // The batch's id first, its check and its record in one statement: a second try of the same
    // batch waits here for the first, then finds it.
    if (!db.Execute("INSERT INTO havlok_batches (server_id, seq, applied) VALUES (?, ?, ?)",
                    {batch.id.server_id, (long long)batch.id.seq, now})) {
        if (db.ErrorNumber() != kDuplicateKey)
            return give_up();
        db.Rollback();
        if (!read_rows(db, keys_of(players), false, found, error))
            return BatchOutcome::Failed;
        for (const player_saves &p : players) {
            auto it = found.find(p.key);
            for (size_t i : p.saves)
                rows[i] = it == found.end() ? network_row() : it->second;
        }
        error.clear();
        return BatchOutcome::AlreadyApplied;
    }
    if (!read_rows(db, keys_of(players), true, found, error))
        return give_up();
    for (player_saves &p : players) {
        auto it = found.find(p.key);
        apply_saves(batch, rules, fresh, it == found.end() ? nullptr : &it->second, p, rows);
    }

    std::vector<player_saves *> written, items_written;
    for (player_saves &p : players) {
        if (p.is_new) {
            bool duplicate = false;
            if (!insert_player(db, batch.saves[p.saves.front()], now, p, duplicate, error)) {
                if (!duplicate)
                    return give_up();
                // Another server added him at the same moment: the saves go onto his row now there.
                std::map<std::string, network_row> now_there;
                if (!read_rows(db, {p.key}, true, now_there, error))
                    return give_up();
                auto it = now_there.find(p.key);
                if (it == now_there.end())
                    return give_up();
                error.clear();
                apply_saves(batch, rules, fresh, &it->second, p, rows);
            }
        }
        if (!p.items_stored && !insert_items(db, p, error))
            return give_up();
        written.push_back(&p);
        if (p.items_stored)
            items_written.push_back(&p);
    }
    if (!write_players(db, written, now, error) || !write_items(db, items_written, error))
        return give_up();
    for (const player_saves &p : players) {
        for (size_t i : p.saves) {
            rows[i].player_id = p.row.player_id;
            rows[i].items_id = p.row.items_id;
        }
    }
    if (!db.Execute("UPDATE havlok_servers SET last_seq = GREATEST(last_seq, ?) WHERE server_id = ?",
                    {(long long)batch.id.seq, batch.id.server_id}) ||
        !db.Commit())
        return give_up();
    return BatchOutcome::Applied;
}
