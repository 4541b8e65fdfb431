/*
 * Answers ranking questions over the players table and trims the table of applied batch ids, on a
 * connection the caller passes in. The counting methods share one SQL fragment, so a rank asked
 * alone and one asked together with the total agree on who is above. Nothing is kept between
 * calls, and a failure comes back as -1 or false with a text in error.
 */
#include "storage/network_ranks.h"

#include <cstdio>
#include <cstdlib>

#include "storage/mariadb_connection.h"

namespace {

long single_count(CRPG_MariaDBConnection &db, const std::string &sql, const std::vector<MariaDBValue> &values,
                  std::string &error) {
    MariaDBResult result;
    if (!db.Execute(sql, values, &result) || result.rows.size() != 1 || !result.rows[0][0]) {
        // Without an error from the connection the result had the wrong shape, so the caller still
        // gets a text.
        error = db.Error().empty() ? "no count came back" : db.Error();
        return -1;
    }
    return std::strtol(result.rows[0][0]->c_str(), nullptr, 10);
}

// Also the loop's end test below: a DELETE that removes fewer rows than this was the last.
constexpr int kForgetSlice = 1000;

// Two ranges of the (level, exp) index rather than one OR, which would scan it whole.
const char kAbove[] = "(SELECT COUNT(*) FROM players WHERE level > ?) + "
                      "(SELECT COUNT(*) FROM players WHERE level = ? AND exp > ?)";

} // namespace

long CRPG_NetworkRanks::CountAbove(CRPG_MariaDBConnection &db, uint32_t level, uint32_t exp, std::string &error) {
    // For level 5 and exp 100, a player at 5/101 or 6/0 counts but another at 5/100 does not, so
    // equals get the same count.
    return single_count(db, std::string("SELECT ") + kAbove, {level, level, exp}, error);
}

long CRPG_NetworkRanks::CountStored(CRPG_MariaDBConnection &db, std::string &error) {
    return single_count(db, "SELECT COUNT(*) FROM players", {}, error);
}

bool CRPG_NetworkRanks::CountAboveAndStored(CRPG_MariaDBConnection &db, uint32_t level, uint32_t exp, long &above,
                                            long &stored, std::string &error) {
    above = stored = -1;
    MariaDBResult result;
    if (!db.Execute(std::string("SELECT ") + kAbove + ", (SELECT COUNT(*) FROM players)", {level, level, exp},
                    &result) ||
        result.rows.size() != 1 || result.rows[0].size() != 2 || !result.rows[0][0] || !result.rows[0][1]) {
        error = db.Error().empty() ? "no counts came back" : db.Error();
        return false;
    }
    above = std::strtol(result.rows[0][0]->c_str(), nullptr, 10);
    stored = std::strtol(result.rows[0][1]->c_str(), nullptr, 10);
    return true;
}

int CRPG_NetworkRanks::TopTen(CRPG_MariaDBConnection &db, stored_top top[10], std::string &error) {
    MariaDBResult result;
    if (!db.Execute("SELECT name, level, exp, credits FROM players ORDER BY level DESC, exp DESC LIMIT 10", {},
                    &result)) {
        error = db.Error();
        return -1;
    }
    int n = 0;
    for (const auto &row : result.rows) {
        // top has room for ten entries; those from the returned count on are left untouched.
        if (n == 10)
            break;
        std::snprintf(top[n].name, sizeof top[n].name, "%s", row[0] ? row[0]->c_str() : "");
        top[n].level = StoredCount(row[1]);
        top[n].exp = StoredCount(row[2]);
        top[n].credits = StoredCount(row[3]);
        ++n;
    }
    return n;
}

// COALESCE turns a server without old batches into 0, as GREATEST would give NULL otherwise, and
// last_seq never goes down: 40 stays 40 when the newest old batch is 37.
long CRPG_NetworkRanks::ForgetAppliedBefore(CRPG_MariaDBConnection &db, long long cutoff, std::string &error) {
    // A server's newest batch is what a spool restored from a backup is checked against: kept before
    // its record goes.
    if (!db.Execute("UPDATE havlok_servers s SET last_seq = GREATEST(last_seq, COALESCE((SELECT MAX(seq) FROM "
                    "havlok_batches b WHERE b.server_id = s.server_id AND b.applied < ?), 0))",
                    {cutoff})) {
        error = db.Error();
        return -1;
    }
    long forgotten = 0;
    for (;;) {
        MariaDBResult result;
        if (!db.Execute("DELETE FROM havlok_batches WHERE applied < ? LIMIT " + std::to_string(kForgetSlice),
                        {cutoff}, &result)) {
            error = db.Error();
            return -1;
        }
        forgotten += (long)result.affected_rows;
        // With 2500 old rows the slices are 1000, 1000 and 500; with exactly 2000 a third DELETE
        // removes none and ends the loop.
        if (result.affected_rows < (unsigned long long)kForgetSlice)
            return forgotten;
    }
}
