/*
 * Starts the pipeline from the configuration and turns the game's requests into jobs for it. Saves
 * and lookups are handed straight over; a question goes through Ask as two functions, the first
 * given the database connection and the second given the outcome. Both hold the same heap object
 * through a shared_ptr, and only the second writes the members, so m_stored and m_top keep the
 * last successful answers for callers that cannot wait. Open comes before the other calls, since
 * it starts the pipeline they use.
 */
#include "storage/network_storage.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "havlok.h"
#include "havlok_console.h"
#include "havlok_counts.h"
#include "havlok_engine.h"
#include "havlok_misc.h"
#include "storage/network_ranks.h"
#include "storage/network_schema.h"

using Settings = CRPG_GlobalSettings;

namespace {

std::string host_name() {
    char name[256] = "";
    // A truncated name need not be terminated by gethostname: one byte less is offered, so the
    // last zero of the buffer stays.
    if (gethostname(name, sizeof name - 1) != 0 || !name[0])
        return "unknown";
    return name;
}

std::string game_dir() {
    char dir[512] = ".";
    if (s_engine)
        s_engine->GetGameDir(dir, (int)sizeof dir);
    dir[sizeof dir - 1] = '\0';
    char absolute[4096];
    // A relative directory is made absolute so that the spool's path does not depend on the
    // working directory; if realpath fails, the relative one is used. realpath writes up to
    // PATH_MAX bytes, 4096 on Linux.
    if (dir[0] != '/' && realpath(dir, absolute))
        return absolute;
    return dir;
}

MariaDBSettings connection_settings(const CRPG_NetworkConfig &config) {
    MariaDBSettings db;
    db.host = config.host;
    db.port = config.port;
    db.database = config.database;
    db.user = config.user;
    db.password = config.password;
    // Every setting other than Off demands TLS.
    db.tls = config.tls == DatabaseTLS::Off ? MariaDBTls::Off : MariaDBTls::Required;
    db.tls_ca = config.ca_path;
    return db;
}

record_values fresh_record() {
    record_values fresh;
    fresh.credits = held_count(Settings::credits_start);
    return fresh;
}

} // namespace

void CRPG_NetworkStorage::Open() {
    if (m_opened)
        return;
    network_settings settings;
    // An unusable configuration still starts the pipeline, with the reason in place of the
    // connection settings.
    if (m_config.choice == DatabaseChoice::MySQL)
        settings.db = connection_settings(m_config);
    else
        settings.unusable = "cfg/havlok/database.txt is invalid";
    std::string dir = game_dir();
    settings.spool_path = CRPG_NetworkSpool::PathIn(dir);
    settings.host_name = host_name();
    settings.game_dir = dir;
    settings.rule_later = true; // the settings do not exist yet
    settings.rules = change_rules::Current();
    settings.fresh = fresh_record();
    // SQLite creates a missing file but not its directory, so this comes before the pipeline
    // starts.
    if (s_filesystem)
        s_filesystem->CreateDirHierarchy((dir + "/cfg/havlok/").c_str(), nullptr);
    m_pipeline.Start(settings);
    m_opened = true;
    CRPG_Utils::ConsoleMsg("Players are kept in %s", "Database", m_config.Describe().c_str());
}

void CRPG_NetworkStorage::TakeMatchingRule() { m_pipeline.SetMatchingRule(Settings::steamid_save); }

// Save and MapStart call this, so a setting changed in between takes effect with the next of them.
void CRPG_NetworkStorage::take_rules() { m_pipeline.SetRules(change_rules::Current(), fresh_record()); }

spool_player_key CRPG_NetworkStorage::KeyOf(const char *name, const char *steamid) const {
    spool_player_key key;
    key.name = name ? name : "";
    key.steamid = steamid ? steamid : "";
    // With the rule on, a SteamID that fails the check is still matched by name and SteamID.
    key.by_steamid = m_pipeline.SteamidSave() && CRPG_Utils::steamid_check(key.steamid.c_str());
    return key;
}

void CRPG_NetworkStorage::Save(std::vector<spool_save> saves, CRPG_NetworkPipeline::Acknowledged acknowledged,
                               CRPG_NetworkPipeline::Applied applied) {
    take_rules();
    m_pipeline.Save(std::move(saves), std::move(acknowledged), std::move(applied));
}

void CRPG_NetworkStorage::Lookup(const spool_player_key &key, CRPG_NetworkPipeline::Found found) {
    m_pipeline.Lookup(key, std::move(found));
}

void CRPG_NetworkStorage::CheckReach(std::function<void()> done) {
    m_pipeline.Ask(
        [](CRPG_MariaDBConnection &db, std::string &error) {
            if (db.Ping())
                return true;
            error = db.Error();
            return false;
        },
        [done](bool, const std::string &) {
            if (done)
                done();
        });
}

// ---- ranking ------------------------------------------------------------------------------------

void CRPG_NetworkStorage::AskRank(uint32_t level, uint32_t exp, RankAnswer answer) {
    auto counts = std::make_shared<std::pair<long, long>>(-1, -1);
    m_pipeline.Ask(
        [counts, level, exp](CRPG_MariaDBConnection &db, std::string &error) {
            return CRPG_NetworkRanks::CountAboveAndStored(db, level, exp, counts->first, counts->second, error);
        },
        [this, counts, answer](bool ok, const std::string &) {
            // A failed question leaves the older count in place.
            if (ok)
                m_stored = counts->second;
            if (answer)
                answer(ok, counts->first, counts->second);
        });
}

void CRPG_NetworkStorage::AskTopTen(TopAnswer answer) {
    struct top_answer {
        stored_top top[10];
        int count = -1;
    };
    auto result = std::make_shared<top_answer>();
    m_pipeline.Ask(
        [result](CRPG_MariaDBConnection &db, std::string &error) {
            result->count = CRPG_NetworkRanks::TopTen(db, result->top, error);
            return result->count >= 0;
        },
        [this, result, answer](bool ok, const std::string &) {
            if (ok) {
                m_top_count = result->count;
                // All ten entries are copied, but only the first m_top_count count.
                std::copy(result->top, result->top + 10, m_top);
            }
            if (answer)
                answer(ok);
        });
}

int CRPG_NetworkStorage::LastTopTen(stored_top top[10]) const {
    // With 3 known, three entries are written; with 0 or -1 the caller's array is left untouched.
    if (m_top_count > 0)
        std::copy(m_top, m_top + m_top_count, top);
    return m_top_count;
}

