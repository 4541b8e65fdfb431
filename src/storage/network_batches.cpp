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

// One saved batch's save, as it stands among the saves of a transaction.
struct flat_save {
    size_t batch, save;
    const spool_save *data;
};

// One player's saves in the transaction, in their order, each onto the row the one before left.
struct player_saves {
    std::string key;
    std::vector<size_t> saves; // into the transaction's saves
    network_row row;           // as stored at the end of the transaction
    bool items_stored = false; // an items row to update, rather than one to make
    std::string refused;       // why the database would not take his saves, when it would not
};

// What every part of a transaction writes with.
struct transaction_saves {
    const std::vector<flat_save> &saves;
    const change_rules &rules;
    const record_values &fresh;
    long long now;
    std::vector<network_row> &rows; // one per save: the row after it
};

void apply_saves(transaction_saves &t, const network_row &stored, player_saves &player) {
    player.items_stored = stored.items_id >= 0;
    network_row current = stored;
    for (size_t i : player.saves) {
        const spool_save &save = *t.saves[i].data;
        network_row &out = t.rows[i];
        out = current;
        out.credits_short = false;
        out.values = save.changes.Apply(save.base, save.live, current.values, t.rules, &out.credits_short);
        if (save.changes.language_chosen())
            out.language = save.language;
        current = out;
    }
    player.row = current;
}

// Every player's row that the network does not hold yet is made, as a fresh record with his first
// save's name, SteamID and language, in one statement; the rows there are left as they are. So the
// read after it finds every row (and its id) and locks it, and the saves go onto new rows as onto
// any other. A row another server is making meanwhile is waited for, and found.
bool make_missing_rows(CRPG_MariaDBConnection &db, const std::vector<player_saves *> &players, transaction_saves &t,
                       std::string &error) {
    for (size_t start = 0; start < players.size(); start += kChunk) {
        const size_t count = std::min(kChunk, players.size() - start), size = padded(count);
        std::vector<MariaDBValue> values;
        for (size_t i = 0; i < size; ++i) {
            const player_saves &p = *players[start + std::min(i, count - 1)];
            const spool_save &first = *t.saves[p.saves.front()].data;
            values.insert(values.end(), {first.key.name, first.key.steamid, t.fresh.level, t.fresh.exp,
                                         t.fresh.credits, t.now, first.language.empty() ? " " : first.language,
                                         p.key});
        }
        if (!db.Execute("INSERT INTO players (name, steamid, level, exp, credits, lastseen, language, match_key) "
                        "VALUES " +
                            value_rows(8, size) + " ON DUPLICATE KEY UPDATE player_id = player_id",
                        values))
            return failed(db, error);
    }
    return true;
}

// The players' rows: the keys name rows this transaction holds locked, so every row updates and
// none is inserted.
bool write_players(CRPG_MariaDBConnection &db, const std::vector<player_saves *> &players, long long now,
                   std::string &error) {
    if (players.empty())
        return true;
    const size_t size = padded(players.size());
    std::vector<MariaDBValue> values;
    for (size_t i = 0; i < size; ++i) {
        const player_saves &p = *players[std::min(i, players.size() - 1)];
        const record_values &v = p.row.values;
        values.insert(values.end(), {p.row.player_id, v.level, v.exp, v.credits, now, p.row.language,
                                     p.row.items_id, p.key});
    }
    if (!db.Execute("INSERT INTO players (player_id, level, exp, credits, lastseen, language, items_id, match_key) "
                    "VALUES " +
                        value_rows(8, size) +
                        " ON DUPLICATE KEY UPDATE level = VALUES(level), exp = VALUES(exp), credits = "
                        "VALUES(credits), lastseen = VALUES(lastseen), language = VALUES(language), items_id = "
                        "VALUES(items_id)",
                    values))
        return failed(db, error);
    return true;
}

// The players' rows made where missing and read locked, their saves applied, then the items rows
// written (new ones made, their ids coming back in the order the rows went) and the players' rows,
// a chunk at a time.
bool write_rows(CRPG_MariaDBConnection &db, const std::vector<player_saves *> &players, transaction_saves &t,
                std::string &error) {
    std::vector<std::string> keys;
    for (const player_saves *p : players)
        keys.push_back(p->key);
    std::map<std::string, network_row> found;
    if (!make_missing_rows(db, players, t, error) || !read_rows(db, keys, true, found, error))
        return false;
    for (player_saves *p : players) {
        auto it = found.find(p->key);
        if (it == found.end()) {
            error = "the row made for a player was not found";
            return false;
        }
        apply_saves(t, it->second, *p);
    }
    std::string item_updates;
    for (const item_type &item : CRPG::item_types)
        item_updates += std::string(item_updates.empty() ? "" : ", ") + item.shortname + " = VALUES(" +
                        item.shortname + ")";
    for (size_t start = 0; start < players.size(); start += kChunk) {
        const size_t count = std::min(kChunk, players.size() - start);
        // Not padded: a copy of a new items row would be another new row.
        std::vector<MariaDBValue> values;
        for (size_t i = 0; i < count; ++i) {
            const player_saves &p = *players[start + i];
            values.push_back(p.items_stored ? MariaDBValue(p.row.items_id) : MariaDBValue());
            for (unsigned k = 0; k < ITEM_COUNT; ++k)
                values.emplace_back(p.row.values.items[k]);
        }
        MariaDBResult items;
        if (!db.Execute("INSERT INTO items (items_id, " + item_columns() + ") VALUES " +
                            value_rows(1 + ITEM_COUNT, count) + " ON DUPLICATE KEY UPDATE " + item_updates +
                            " RETURNING items_id",
                        values, &items))
            return failed(db, error);
        if (items.rows.size() != count) {
            error = "the items rows written did not come back";
            return false;
        }
        for (size_t i = 0; i < count; ++i) {
            players[start + i]->row.items_id = key_of(items.rows[i][0]);
            players[start + i]->items_stored = true;
        }
        if (!write_players(db, {players.begin() + (std::ptrdiff_t)start,
                                players.begin() + (std::ptrdiff_t)(start + count)},
                           t.now, error))
            return false;
    }
    return true;
}

bool lost_or_locked(unsigned number) {
    return number == kDeadlock || number == kLockWaitTimeout || number == 2006 || number == 2013;
}

// Each part in a savepoint: a part the database refuses is taken back and tried in halves, down
// to the one player whose saves it refuses, who is set aside. Statements that fail for the
// connection or a lock end it all.
bool write_parts(CRPG_MariaDBConnection &db, const std::vector<player_saves *> &part, transaction_saves &t,
                 bool any_error, std::string &error) {
    if (part.empty())
        return true;
    if (!db.Execute("SAVEPOINT havlok_part"))
        return failed(db, error);
    // What a part taken back had written into the players' state goes back with it.
    std::vector<player_saves> before;
    for (const player_saves *p : part)
        before.push_back(*p);
    if (write_rows(db, part, t, error))
        return true;
    const unsigned number = db.ErrorNumber();
    if (db.Lost() || lost_or_locked(number) || !(any_error || CRPG_NetworkBatches::RefusedForContent(number)))
        return false;
    const std::string reason = error;
    if (!db.Execute("ROLLBACK TO SAVEPOINT havlok_part"))
        return failed(db, error);
    error.clear();
    for (size_t i = 0; i < part.size(); ++i)
        *part[i] = before[i];
    if (part.size() == 1) {
        part[0]->refused = reason;
        // The record goes on as if the save had gone in: onto his row as it stands, or a fresh one.
        network_row stored;
        std::map<std::string, network_row> found;
        if (!read_rows(db, {part[0]->key}, true, found, error))
            return false;
        auto it = found.find(part[0]->key);
        if (it != found.end())
            stored = it->second;
        else {
            stored.values = t.fresh;
            stored.language = t.saves[part[0]->saves.front()].data->language;
        }
        apply_saves(t, stored, *part[0]);
        return true;
    }
    const auto middle = part.begin() + (std::ptrdiff_t)(part.size() / 2);
    return write_parts(db, {part.begin(), middle}, t, any_error, error) &&
           write_parts(db, {middle, part.end()}, t, any_error, error);
}

// The transaction's saves by player, in the order of the keys; each player's in their order.
std::vector<player_saves> by_player(const std::vector<flat_save> &flat, bool steamid_save) {
    std::map<std::string, std::vector<size_t>> saves;
    for (size_t i = 0; i < flat.size(); ++i) {
        const spool_save &save = *flat[i].data;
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

// The batches among those given that the network holds already.
bool find_applied(CRPG_MariaDBConnection &db, const std::vector<spool_batch> &batches,
                  const std::vector<size_t> &asked, std::vector<bool> &applied, std::string &error) {
    const size_t size = padded(asked.size());
    std::vector<MariaDBValue> values;
    for (size_t i = 0; i < size; ++i) {
        const spool_batch_id &id = batches[asked[std::min(i, asked.size() - 1)]].id;
        values.insert(values.end(), {id.server_id, (long long)id.seq});
    }
    MariaDBResult result;
    if (!db.Execute("SELECT server_id, seq FROM havlok_batches WHERE (server_id, seq) IN (" +
                        value_rows(2, size) + ")",
                    values, &result))
        return failed(db, error);
    for (const auto &row : result.rows) {
        for (size_t b : asked) {
            if (row[0] && row[1] && *row[0] == batches[b].id.server_id &&
                std::strtoll(row[1]->c_str(), nullptr, 10) == batches[b].id.seq)
                applied[b] = true;
        }
    }
    return true;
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

bool CRPG_NetworkBatches::RefusedForContent(unsigned number) {
    switch (number) {
    case 1048: // a column cannot be NULL
    case 1264: // out of range
    case 1265: // truncated
    case 1292: // an incorrect value
    case 1366: // an incorrect string or number
    case 1367: // an illegal value
    case 1406: // too long
    case 1452: // a foreign key not met
    case 1690: // out of range in an expression
    case 4025: // a CHECK constraint not met
        return true;
    default:
        return false;
    }
}

namespace {

enum class TryEnd { Committed, SomeApplied, Careful, Failed };

// The rows of the batches' saves as the network holds them now, unlocked.
bool current_rows(CRPG_MariaDBConnection &db, const std::vector<spool_batch> &batches, const std::vector<bool> &which,
                  bool steamid_save, batches_applied &result, std::string &error) {
    std::vector<std::string> keys;
    for (size_t b = 0; b < batches.size(); ++b)
        for (size_t s = 0; which[b] && s < batches[b].saves.size(); ++s) {
            const spool_save &save = batches[b].saves[s];
            keys.push_back(CRPG_NetworkSchema::MatchKey(steamid_save, save.key.name.c_str(), save.key.steamid.c_str()));
        }
    std::vector<network_row> rows;
    if (!CRPG_NetworkBatches::ReadMany(db, keys, rows, error))
        return false;
    size_t n = 0;
    for (size_t b = 0; b < batches.size(); ++b)
        for (size_t s = 0; which[b] && s < batches[b].saves.size(); ++s)
            result.rows[b][s] = rows[n++];
    return true;
}

// One transaction for the pending batches. SomeApplied: the network held some of them (found
// in applied), nothing was done. Careful: a save was refused, nothing was done, and the next try
// writes in savepoints to find it.
TryEnd try_once(CRPG_MariaDBConnection &db, const std::vector<spool_batch> &batches, const std::vector<size_t> &pending,
                bool steamid_save, const change_rules &rules, const record_values &fresh, long long now, bool careful,
                bool any_error, batches_applied &result, std::vector<bool> &applied, std::string &error,
                unsigned &number) {
    error.clear();
    number = 0;
    // The failing statement's error, kept before the rollback clears it.
    auto give_up = [&]() {
        number = db.ErrorNumber();
        if (error.empty())
            error = db.Error();
        db.Rollback();
        return TryEnd::Failed;
    };
    if (!db.Begin()) {
        number = db.ErrorNumber();
        error = db.Error();
        return TryEnd::Failed;
    }
    std::vector<flat_save> flat;
    for (size_t b : pending) {
        for (size_t s = 0; s < batches[b].saves.size(); ++s)
            flat.push_back(flat_save{b, s, &batches[b].saves[s]});
    }
    // The batches' ids first, their check and their record in one statement: a second try of the
    // same batches waits here for the first, then finds them.
    std::vector<MariaDBValue> ids;
    for (size_t i = 0, size = padded(pending.size()); i < size; ++i) {
        const spool_batch_id &id = batches[pending[std::min(i, pending.size() - 1)]].id;
        ids.insert(ids.end(), {id.server_id, (long long)id.seq, now});
    }
    MariaDBResult recorded;
    if (!db.Execute("INSERT IGNORE INTO havlok_batches (server_id, seq, applied) VALUES " +
                        value_rows(3, padded(pending.size())),
                    ids, &recorded))
        return give_up();
    if (recorded.affected_rows < pending.size()) {
        db.Rollback();
        if (!find_applied(db, batches, pending, applied, error)) {
            number = db.ErrorNumber();
            return TryEnd::Failed;
        }
        return TryEnd::SomeApplied;
    }
    std::vector<player_saves> players = by_player(flat, steamid_save);
    std::vector<network_row> rows(flat.size());
    transaction_saves t{flat, rules, fresh, now, rows};
    std::vector<player_saves *> written;
    for (player_saves &p : players)
        written.push_back(&p);
    if (!careful && !write_rows(db, written, t, error)) {
        const unsigned refused = db.ErrorNumber();
        if (db.Lost() || lost_or_locked(refused) || !(any_error || CRPG_NetworkBatches::RefusedForContent(refused)))
            return give_up();
        db.Rollback();
        return TryEnd::Careful;
    }
    if (careful && !write_parts(db, written, t, any_error, error))
        return give_up();
    if (!db.Commit())
        return give_up();
    for (const player_saves &p : players) {
        for (size_t i : p.saves) {
            rows[i].player_id = p.row.player_id;
            rows[i].items_id = p.row.items_id;
            result.rows[flat[i].batch][flat[i].save] = rows[i];
            if (!p.refused.empty())
                result.refused.push_back(refused_save{flat[i].batch, flat[i].save, p.refused});
        }
    }
    for (size_t b : pending)
        result.outcomes[b] = BatchOutcome::Applied;
    return TryEnd::Committed;
}

} // namespace

BatchOutcome CRPG_NetworkBatches::ApplyMany(CRPG_MariaDBConnection &db, const std::vector<spool_batch> &batches,
                                            bool steamid_save, const change_rules &rules, const record_values &fresh,
                                            long long now, bool any_error, batches_applied &result,
                                            std::string &error) {
    result.outcomes.assign(batches.size(), BatchOutcome::AlreadyApplied);
    result.rows.assign(batches.size(), {});
    for (size_t b = 0; b < batches.size(); ++b)
        result.rows[b].assign(batches[b].saves.size(), network_row());
    result.refused.clear();
    std::vector<bool> applied(batches.size(), false);
    bool careful = false;
    // Servers adding the same new player at once lock the gap where his row goes and may deadlock;
    // the server then takes one transaction back whole, and it is simply tried again.
    std::minstd_rand jitter(batches.empty() ? 0u
                                            : (unsigned)std::hash<std::string>()(batches[0].id.server_id) +
                                                  (unsigned)batches[0].id.seq);
    for (int attempt = 1;; ++attempt) {
        std::vector<size_t> pending;
        for (size_t b = 0; b < batches.size(); ++b)
            if (!applied[b])
                pending.push_back(b);
        if (pending.empty()) {
            if (!current_rows(db, batches, applied, steamid_save, result, error))
                return BatchOutcome::Failed;
            error.clear();
            return BatchOutcome::AlreadyApplied;
        }
        unsigned number = 0;
        switch (try_once(db, batches, pending, steamid_save, rules, fresh, now, careful, any_error, result, applied,
                         error, number)) {
        case TryEnd::Committed:
            if (std::find(applied.begin(), applied.end(), true) != applied.end() &&
                !current_rows(db, batches, applied, steamid_save, result, error))
                error.clear(); // applied all the same; the rows of the batches held before stay unknown
            return BatchOutcome::Applied;
        case TryEnd::SomeApplied:
            continue;
        case TryEnd::Careful:
            careful = true;
            continue;
        case TryEnd::Failed:
            break;
        }
        if (db.Lost() || !(number == kDeadlock || number == kLockWaitTimeout) || attempt >= kAttempts)
            return BatchOutcome::Failed;
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * attempt + (long)(jitter() % 20)));
    }
}

BatchOutcome CRPG_NetworkBatches::Apply(CRPG_MariaDBConnection &db, const spool_batch &batch, bool steamid_save,
                                        const change_rules &rules, const record_values &fresh, long long now,
                                        std::vector<network_row> &rows, std::string &error) {
    batches_applied result;
    BatchOutcome outcome = ApplyMany(db, {batch}, steamid_save, rules, fresh, now, false, result, error);
    rows = outcome == BatchOutcome::Failed ? std::vector<network_row>() : result.rows[0];
    return outcome;
}
