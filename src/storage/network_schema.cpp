#include "storage/network_schema.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "havlok.h"
#include "havlok_misc.h"
#include "storage/mariadb_connection.h"

namespace {

const char kSchemaVersion[] = "2";

// Texts compare byte for byte, as in the embedded file. Names and SteamIDs are kept as the game
// gives them, bytes that need not be valid UTF-8 (as the embedded file keeps them). A game's player
// names and SteamIDs are short, so the match key of both fits an index.
const char *const kTables[] = {
    "CREATE TABLE IF NOT EXISTS havlok_meta (name VARCHAR(64) NOT NULL PRIMARY KEY, value VARCHAR(255) NOT NULL) "
    "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin",
    "CREATE TABLE IF NOT EXISTS players (player_id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, "
    "name VARBINARY(255) NOT NULL DEFAULT ' ', steamid VARBINARY(64) NOT NULL DEFAULT '0', "
    "level INT NOT NULL DEFAULT 1, exp INT NOT NULL DEFAULT 0, credits INT NOT NULL DEFAULT 0, "
    "lastseen BIGINT NOT NULL DEFAULT 0, language VARCHAR(255) NOT NULL DEFAULT ' ', "
    "items_id INT NOT NULL DEFAULT -1, match_key VARBINARY(767) NOT NULL, "
    "UNIQUE KEY players_match (match_key), KEY players_level_exp (level, exp), "
    "KEY players_lastseen (lastseen), KEY players_items_id (items_id)) "
    "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin",
    "CREATE TABLE IF NOT EXISTS havlok_batches (server_id CHAR(32) NOT NULL, seq BIGINT NOT NULL, "
    "applied BIGINT NOT NULL, PRIMARY KEY (server_id, seq), KEY havlok_batches_applied (applied)) "
    "ENGINE=InnoDB DEFAULT CHARSET=ascii COLLATE=ascii_bin",
    "CREATE TABLE IF NOT EXISTS havlok_servers (server_id CHAR(32) NOT NULL PRIMARY KEY, "
    "host VARCHAR(255) NOT NULL, game_dir VARCHAR(1024) NOT NULL, last_seq BIGINT NOT NULL DEFAULT 0, "
    "registered BIGINT NOT NULL) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin",
};

std::string items_table() {
    std::string sql = "CREATE TABLE IF NOT EXISTS items (items_id INT NOT NULL AUTO_INCREMENT PRIMARY KEY";
    for (const item_type &item : CRPG::item_types)
        sql += std::string(", ") + item.shortname + " INT NOT NULL DEFAULT 0";
    return sql + ") ENGINE=InnoDB";
}

// An upgrade added by a later release gets its column in a schema an earlier one made.
bool add_missing_item_columns(CRPG_MariaDBConnection &db, std::string &error) {
    MariaDBResult result;
    if (!db.Execute("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
                    "TABLE_NAME = 'items'",
                    {}, &result)) {
        error = db.Error();
        return false;
    }
    for (const item_type &item : CRPG::item_types) {
        bool present = false;
        for (const auto &row : result.rows)
            present = present || (!row.empty() && row[0] && strcasecmp(row[0]->c_str(), item.shortname) == 0);
        if (present)
            continue;
        // A second server adding it at the same moment fails with a duplicate column: that is fine.
        if (!db.Execute(std::string("ALTER TABLE items ADD COLUMN ") + item.shortname + " INT NOT NULL DEFAULT 0") &&
            db.ErrorNumber() != 1060) {
            error = db.Error();
            return false;
        }
    }
    return true;
}

// The upgrade columns this release has, as the schema records them once they are all there.
std::string item_columns() {
    std::string names;
    for (const item_type &item : CRPG::item_types)
        names += std::string(names.empty() ? "" : ",") + item.shortname;
    return names;
}

// A schema this release made or upgraded already says so in one row set: one round trip instead of
// one per table, which counts when the database is far away. False: the long way is needed.
bool already_in_place(CRPG_MariaDBConnection &db, bool &stored_steamid_save) {
    MariaDBResult result;
    if (!db.Execute("SELECT name, value FROM havlok_meta WHERE name IN ('schema_version', 'steamid_save', "
                    "'item_columns')",
                    {}, &result))
        return false;
    std::string version, rule, columns;
    for (const auto &row : result.rows) {
        if (!row[0] || !row[1])
            continue;
        if (*row[0] == "schema_version")
            version = *row[1];
        else if (*row[0] == "steamid_save")
            rule = *row[1];
        else
            columns = *row[1];
    }
    if (version != kSchemaVersion || rule.empty() || columns != item_columns())
        return false;
    stored_steamid_save = rule == "1";
    return true;
}

// The tables of the first release kept names and SteamIDs as UTF-8 text, which refused a name
// that is not; the first server of this release to connect has them keep bytes, and says so with
// the time it took. Tables of a later release are not touched: this server waits for its upgrade.
bool upgrade(CRPG_MariaDBConnection &db, std::string &notice, std::string &error) {
    MariaDBResult result;
    if (!db.Execute("SELECT value FROM havlok_meta WHERE name = 'schema_version'", {}, &result) ||
        result.rows.size() != 1 || !result.rows[0][0]) {
        error = db.Error().empty() ? "the network database's schema version cannot be read" : db.Error();
        return false;
    }
    const long version = std::strtol(result.rows[0][0]->c_str(), nullptr, 10), ours = std::atol(kSchemaVersion);
    if (version > ours) {
        error = "the network database's tables are of a later release (schema version " + *result.rows[0][0] +
                ", this server knows " + kSchemaVersion + "); saves wait in the spool until this server is upgraded";
        return false;
    }
    if (version == ours)
        return true;
    const auto started = std::chrono::steady_clock::now();
    MariaDBResult raised;
    if (!db.Execute("ALTER TABLE players MODIFY name VARBINARY(255) NOT NULL DEFAULT ' ', MODIFY steamid "
                    "VARBINARY(64) NOT NULL DEFAULT '0'") ||
        !db.Execute("UPDATE havlok_meta SET value = ? WHERE name = 'schema_version' AND value = ?",
                    {kSchemaVersion, *result.rows[0][0]}, &raised)) {
        error = db.Error();
        return false;
    }
    // Two servers of this release starting at once: the one whose step counted says so.
    if (raised.affected_rows == 1) {
        char seconds[32];
        snprintf(seconds, sizeof(seconds), "%.2f",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        notice = std::string("The network database's players now keep names and SteamIDs as bytes (schema "
                             "version ") +
                 kSchemaVersion + "), in " + seconds + " s";
    }
    return true;
}

} // namespace

bool CRPG_NetworkSchema::Ensure(CRPG_MariaDBConnection &db, bool steamid_save, bool &stored_steamid_save,
                                std::string &error, std::string *notice) {
    std::string said;
    if (notice)
        notice->clear();
    if (already_in_place(db, stored_steamid_save))
        return true;
    if (db.Lost()) {
        error = db.Error();
        return false;
    }
    for (const char *sql : kTables) {
        if (!db.Execute(sql)) {
            error = db.Error();
            return false;
        }
    }
    if (!db.Execute(items_table()) || !add_missing_item_columns(db, error)) {
        if (error.empty())
            error = db.Error();
        return false;
    }
    // The first server to get here fixes the rule; the others read it.
    if (!db.Execute("INSERT IGNORE INTO havlok_meta (name, value) VALUES ('schema_version', ?), ('steamid_save', ?)",
                    {kSchemaVersion, steamid_save ? "1" : "0"})) {
        error = db.Error();
        return false;
    }
    MariaDBResult result;
    if (!db.Execute("SELECT value FROM havlok_meta WHERE name = 'steamid_save'", {}, &result) ||
        result.rows.size() != 1 || !result.rows[0][0]) {
        error = db.Error().empty() ? "the network's matching rule cannot be read" : db.Error();
        return false;
    }
    stored_steamid_save = *result.rows[0][0] == "1";
    if (!upgrade(db, said, error))
        return false;
    if (notice)
        *notice = said;
    // Every column is there now: the next connection needs only the one question.
    if (!db.Execute("REPLACE INTO havlok_meta (name, value) VALUES ('item_columns', ?)", {item_columns()})) {
        error = db.Error();
        return false;
    }
    return true;
}

std::string CRPG_NetworkSchema::MatchKey(bool steamid_save, const char *name, const char *steamid) {
    std::string id = steamid ? steamid : "";
    if (steamid_save && CRPG_Utils::steamid_check(id.c_str()))
        return "s:" + id;
    // The name's length first, so that no name and SteamID give the key of another pair.
    std::string player = name ? name : "";
    return "n:" + std::to_string(player.size()) + ":" + player + id;
}
