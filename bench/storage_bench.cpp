// The cost of the player storage on databases of 100 000 and 1 000 000 stored players, in files on
// disk: a returning player's load, one save, the frame hook during an automatic save pass, the rank
// line and the top ten, a map change with 32 players, a slice of the mass sale and the reading of the
// ranking into memory. Next to each piece that replaced a statement of the version before, that
// statement runs on the same players through a connection of its own, as that version ran it: the
// rank's counts, the per-map full compaction and selection by age, the sale's two updates per row.
//
// The files are made once per size and run (in a temporary folder, removed at exit); every benchmark
// that runs the plug-in works on a copy of its own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <sqlite3.h>
#include <string>
#include <vector>

#include "bench_server.h"
#include "havlok.h"
#include "havlok_console.h"
#include "havlok_database.h"
#include "havlok_misc.h"
#include "havlok_stats.h"
#include "serverplugin_havlok.h"
#include "storage/sqlite_storage.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSmall = 100000;
constexpr int kLarge = 1000000;
constexpr int kConnected = 32;
constexpr long long kOneDay = 86400;
// havlok_player_expire's default: the version before selected everybody not seen for that long at
// every map start.
constexpr long long kExpireDays = 30;

using Clock = std::chrono::steady_clock;
double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// ---- the stored players -------------------------------------------------------------------------

// Levels 1 to 40 in equal shares, experience spread below 1000 within each level, every other player
// with Regeneration, one in 50 not seen for a month or more (the others within two days).
std::string StoredName(int n) { return "Stored player " + std::to_string(n); }
std::string StoredSteamID(int n) { return "STEAM_0:" + std::to_string(n % 2) + ":" + std::to_string(n); }
int StoredLevel(int n) { return n % 40 + 1; }
int StoredExp(int n) { return (int)((long long)n * 31 % 1000); }
int StoredRegen(int n) { return n % 2 ? 3 : 0; }
bool StoredStale(int n) { return n % 50 == 0; }
long long StoredLastSeen(int n, long long now) {
    if (StoredStale(n))
        return now - (kExpireDays + 1 + n / 50 % 30) * kOneDay;
    return now - (long long)n * 7919 % (2 * kOneDay);
}

constexpr int kTopLevel = 40;
constexpr int kTopExp = 1000; // above every stored experience

// What "level > L OR (level = L AND exp > E)" counts among the stored players.
long StoredAbove(int stored, int level, int exp) {
    long above = 0;
    for (int n = 1; n <= stored; ++n)
        above += StoredLevel(n) > level || (StoredLevel(n) == level && StoredExp(n) > exp);
    return above;
}

long StoredStaleCount(int stored) { return stored / 50; }

// A connection of its own on a file, with the journal settings the plug-in uses.
class Connection {
  public:
    explicit Connection(const std::string &file) {
        if (sqlite3_open(file.c_str(), &m_db) != SQLITE_OK) {
            sqlite3_close(m_db);
            m_db = nullptr;
            return;
        }
        if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=NORMAL") ||
            !Exec("PRAGMA wal_autocheckpoint=0")) {
            sqlite3_close(m_db);
            m_db = nullptr;
        }
    }
    ~Connection() { sqlite3_close(m_db); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    bool Open() const { return m_db != nullptr; }
    sqlite3 *db() { return m_db; }
    bool Exec(const std::string &sql) {
        char *error = nullptr;
        if (m_db && sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK)
            return true;
        fprintf(stderr, "%s: %s\n", sql.c_str(), error ? error : "no connection");
        sqlite3_free(error);
        return false;
    }
    // The rows a statement returns, and the first column of the first; -1 rows on error.
    long Rows(const std::string &sql, long long *first = nullptr) {
        sqlite3_stmt *statement = nullptr;
        if (!m_db || sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement);
            return -1;
        }
        long rows = 0;
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            if (rows++ == 0 && first)
                *first = sqlite3_column_int64(statement, 0);
        }
        sqlite3_finalize(statement);
        return rc == SQLITE_DONE ? rows : -1;
    }
    long long Value(const std::string &sql) {
        long long value = -1;
        return Rows(sql, &value) > 0 ? value : -1;
    }
    // The query plan's lines, joined.
    std::string Plan(const std::string &sql) {
        sqlite3_stmt *statement = nullptr;
        std::string plan;
        if (m_db && sqlite3_prepare_v2(m_db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &statement,
                                       nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW)
                plan +=
                    std::string(plan.empty() ? "" : "; ") + (const char *)sqlite3_column_text(statement, 3);
        }
        sqlite3_finalize(statement);
        return plan;
    }

  private:
    sqlite3 *m_db = nullptr;
};

// A statement as the plug-in formats it.
std::string Sql(const char *format, ...) {
    va_list args;
    va_start(args, format);
    char *text = sqlite3_vmprintf(format, args);
    va_end(args);
    std::string sql = text ? text : "";
    sqlite3_free(text);
    return sql;
}

// The stored players, written into the tables the plug-in made. Its indexes go first and are made
// again afterwards: one sort each is much faster than keeping five indexes up to date row by row.
bool FillPlayers(const std::string &file, int stored) {
    Connection db(file);
    if (!db.Open() || !db.Exec("PRAGMA cache_size=-262144"))
        return false;
    std::vector<std::string> names, indexes;
    sqlite3_stmt *schema = nullptr;
    if (sqlite3_prepare_v2(db.db(),
                           "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL", -1,
                           &schema, nullptr) != SQLITE_OK)
        return false;
    while (sqlite3_step(schema) == SQLITE_ROW) {
        names.push_back((const char *)sqlite3_column_text(schema, 0));
        indexes.push_back((const char *)sqlite3_column_text(schema, 1));
    }
    sqlite3_finalize(schema);
    if (indexes.empty())
        return false; // not the plug-in's file
    for (const std::string &name : names) {
        if (!db.Exec("DROP INDEX " + name))
            return false;
    }

    bool ok = db.Exec("BEGIN");
    sqlite3_stmt *items = nullptr, *players = nullptr;
    ok = ok && sqlite3_prepare_v2(db.db(), "INSERT INTO items (items_id, regen, vamp) VALUES (?1, ?2, 2)", -1,
                                  &items, nullptr) == SQLITE_OK;
    ok = ok &&
         sqlite3_prepare_v2(db.db(),
                            "INSERT INTO players (player_id, name, steamid, level, exp, credits, lastseen, "
                            "items_id) VALUES (?1, ?2, ?3, ?4, ?5, 20, ?6, ?1)",
                            -1, &players, nullptr) == SQLITE_OK;
    long long now = (long long)time(nullptr);
    for (int n = 1; ok && n <= stored; ++n) {
        std::string name = StoredName(n), steamid = StoredSteamID(n);
        sqlite3_bind_int(items, 1, n);
        sqlite3_bind_int(items, 2, StoredRegen(n));
        sqlite3_bind_int(players, 1, n);
        sqlite3_bind_text(players, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(players, 3, steamid.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(players, 4, StoredLevel(n));
        sqlite3_bind_int(players, 5, StoredExp(n));
        sqlite3_bind_int64(players, 6, StoredLastSeen(n, now));
        ok = sqlite3_step(items) == SQLITE_DONE && sqlite3_step(players) == SQLITE_DONE;
        sqlite3_reset(items);
        sqlite3_reset(players);
    }
    sqlite3_finalize(items);
    sqlite3_finalize(players);
    ok = ok && db.Exec("COMMIT");
    for (const std::string &index : indexes)
        ok = ok && db.Exec(index);
    return ok && db.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

// The databases of each size, made at their first use and kept for the run.
class StoredFiles {
  public:
    static StoredFiles &Get() {
        static StoredFiles files;
        return files;
    }

    // The players in a file as the plug-in keeps it: its tables and indexes, incremental compaction.
    // Empty when it could not be made.
    std::string Current(int stored) {
        auto made = m_current.find(stored);
        if (made != m_current.end())
            return made->second;
        std::string &file = m_current[stored];
        if (m_folder.empty())
            return file;
        std::string name = m_folder + "/players-" + std::to_string(stored) + ".db";
        fprintf(stderr, "making a database of %d stored players ...", stored);
        auto start = Clock::now();
        {
            BenchServer bench; // the plug-in makes its tables and indexes in an empty file
            std::error_code error;
            if (!bench.Loaded() || !FillPlayers(bench.DatabaseFile(), stored) ||
                !fs::copy_file(bench.DatabaseFile(), name, error)) {
                fprintf(stderr, " failed\n");
                return file;
            }
        }
        fprintf(stderr, " %.1f s, %.0f MB\n", MillisecondsSince(start) / 1000.0,
                (double)fs::file_size(name) / 1e6);
        file = name;
        return file;
    }

    // The same players in a file as the version before kept it: without the indexes on lastseen and
    // on items_id, and without incremental compaction.
    std::string Legacy(int stored) {
        auto made = m_legacy.find(stored);
        if (made != m_legacy.end())
            return made->second;
        std::string current = Current(stored);
        std::string &file = m_legacy[stored];
        if (current.empty())
            return file;
        std::string name = m_folder + "/players-" + std::to_string(stored) + "-legacy.db";
        std::error_code error;
        if (!fs::copy_file(current, name, error))
            return file;
        Connection db(name);
        if (!db.Exec("DROP INDEX players_lastseen") || !db.Exec("DROP INDEX players_items_id") ||
            !db.Exec("PRAGMA auto_vacuum=NONE") || !db.Exec("VACUUM") ||
            !db.Exec("PRAGMA wal_checkpoint(TRUNCATE)") || db.Value("PRAGMA auto_vacuum") != 0)
            return file;
        file = name;
        return file;
    }

  private:
    StoredFiles() {
        char pattern[] = "/tmp/havlok_bench_players_XXXXXX";
        if (mkdtemp(pattern))
            m_folder = pattern;
        else
            fprintf(stderr, "no temporary folder for the databases\n");
    }
    ~StoredFiles() {
        std::error_code error;
        if (!m_folder.empty())
            fs::remove_all(m_folder, error);
    }

    std::string m_folder;
    std::map<int, std::string> m_current, m_legacy;
};

// ---- a match on the stored players --------------------------------------------------------------

// A running map with 32 returning players, on a copy of the database of state.range(0) stored ones.
class StoredMatch {
  public:
    explicit StoredMatch(benchmark::State &state)
        : m_stored((int)state.range(0)), m_file(StoredFiles::Get().Current(m_stored)),
          m_bench(kConnected, m_file) {
        if (m_file.empty() || !m_bench.Loaded()) {
            state.SkipWithError("no plug-in or no stored players");
            return;
        }
        m_bench.server().StartMap("de_dust2");
        for (int slot = 0; slot < kConnected; ++slot) {
            bool refused = false;
            int n = Returning(slot);
            if (!m_bench.server().Connect(StoredName(n), StoredSteamID(n), false, refused) || refused) {
                state.SkipWithError("a returning player could not connect");
                return;
            }
        }
        for (int slot = 0; slot < kConnected; ++slot) {
            CRPG_Player *player = Find(Returning(slot));
            if (!player || player->player_id != Returning(slot)) {
                state.SkipWithError("a returning player did not get his stored row");
                return;
            }
        }
        m_started = true;
    }

    bool Started() const { return m_started; }
    int Stored() const { return m_stored; }
    Server &server() { return m_bench.server(); }
    std::string DatabaseFile() const { return m_bench.DatabaseFile(); }
    CRPG_SQLiteStorage *Storage() { return static_cast<CRPG_SQLiteStorage *>(CRPG::storage); }
    sqlite3 *PluginConnection() { return Storage()->Database()->conn; }

    // The stored players who connect, spread over the table.
    int Returning(int slot) const { return 1 + slot * (m_stored / kConnected); }
    static CRPG_Player *Find(int n) {
        std::string steamid = StoredSteamID(n);
        for (int slot = CRPG_Player::players ? CRPG_Player::player_count - 1 : -1; slot >= 0; --slot) {
            CRPG_Player *player = CRPG_Player::players[slot];
            if (player && player->steamid() && steamid == player->steamid())
                return player;
        }
        return nullptr;
    }

    // The upkeep a map start queues (the pruning, the walk for unused upgrade rows, giving free pages
    // back) runs out over the map's first frames; a benchmark of the steady state waits for it.
    bool FinishUpkeep() {
        for (long frame = 0; frame < 10000000 && Storage()->Busy(); ++frame)
            Storage()->Frame();
        for (int frame = 0; frame < 64; ++frame)
            Storage()->Frame();
        return !Storage()->Busy();
    }

  private:
    int m_stored;
    std::string m_file;
    BenchServer m_bench;
    bool m_started = false;
};

// ---- a returning player's load, a save, the save pass -------------------------------------------

void LoadReturningPlayer(benchmark::State &state, bool by_steamid) {
    StoredMatch match(state);
    if (!match.Started())
        return;
    bool steamid_save = CRPG_GlobalSettings::steamid_save;
    CRPG_GlobalSettings::steamid_save = by_steamid;
    int n = match.Returning(kConnected / 2);
    CRPG_Player *player = StoredMatch::Find(n);
    player->level = 0;
    player->items[ITEM_REGEN].level = 99;
    for (auto _ : state)
        player->LoadData();
    CRPG_GlobalSettings::steamid_save = steamid_save;
    if (player->level != (uint32_t)StoredLevel(n) ||
        player->items[ITEM_REGEN].level != (uint32_t)StoredRegen(n))
        state.SkipWithError("the stored row was not loaded");
}
void BM_LoadDataBySteamID(benchmark::State &state) { LoadReturningPlayer(state, true); }
void BM_LoadDataByNameAndSteamID(benchmark::State &state) { LoadReturningPlayer(state, false); }

// One player saved (his row and his upgrade row). The log is copied back whenever it reaches the
// plug-in's threshold, as the next frame would, outside the timing.
void BM_SaveData(benchmark::State &state) {
    StoredMatch match(state);
    if (!match.Started())
        return;
    int n = match.Returning(kConnected / 2);
    CRPG_Player *player = StoredMatch::Find(n);
    CRPG_SQLiteStorage *storage = match.Storage();
    sqlite3 *db = match.PluginConnection();
    int changes_before = sqlite3_total_changes(db);
    for (auto _ : state) {
        ++player->exp;
        player->SaveData();
        if (storage->LogPages() >= 256) {
            state.PauseTiming();
            storage->Database()->Checkpoint(false);
            state.ResumeTiming();
        }
    }
    Connection reader(match.DatabaseFile());
    long long stored_exp = reader.Value(Sql("SELECT exp FROM players WHERE player_id = '%d'", n));
    if (sqlite3_total_changes(db) - changes_before != 2 * (long long)state.iterations() ||
        stored_exp != (long long)player->exp)
        state.SkipWithError("the saves did not reach the file");
}

// The frame hook with a save pass always running: every frame saves the next slot (one frame in 33
// only schedules the next pass). The upkeep of the map start has run out first.
void BM_AutoSaveFrame(benchmark::State &state) {
    StoredMatch match(state);
    if (!match.Started())
        return;
    if (!match.FinishUpkeep()) {
        state.SkipWithError("the upkeep of the map start did not finish");
        return;
    }
    uint32_t save_interval = CRPG_GlobalSettings::save_interval;
    CRPG_GlobalSettings::save_interval = 1;
    // The save schedule outlives the plug-in's loads, and the plug-in is linked in: game time runs on
    // until the pass is due again after the previous benchmark's schedule.
    CGlobalVars *globals = match.server().Globals();
    sqlite3 *db = match.PluginConnection();
    int changes_before = sqlite3_total_changes(db);
    for (long frame = 0; frame < 1000000 && sqlite3_total_changes(db) == changes_before; ++frame) {
        globals->curtime += 1.0f;
        g_HAVLOKPlugin.GameFrame(true);
    }
    changes_before = sqlite3_total_changes(db);
    for (auto _ : state) {
        globals->curtime += 1.0f;
        g_HAVLOKPlugin.GameFrame(true);
    }
    CRPG_GlobalSettings::save_interval = save_interval;
    // Two rows written per saving frame when the pass really runs: about 1.94.
    double rows_per_frame = (double)(sqlite3_total_changes(db) - changes_before) / (double)state.iterations();
    state.counters["rows_per_frame"] = rows_per_frame;
    if (rows_per_frame < 1.5)
        state.SkipWithError("the save pass did not run");
}

// ---- the rank line and the top ten --------------------------------------------------------------

// The rank line of a player above everybody stored, or below nearly everybody (level 1, no
// experience): with the counts in memory both cost the same.
void BM_RankLine(benchmark::State &state, bool top) {
    StoredMatch match(state);
    if (!match.Started())
        return;
    CRPG_Player *player = StoredMatch::Find(match.Returning(kConnected / 2));
    player->level = top ? kTopLevel : 1;
    player->exp = top ? kTopExp : 0;
    for (auto _ : state)
        CRPG_RankManager::ChatAreaRank(player, player->index);
    long rank = (long)CRPG_RankManager::GetPlayerRank(player);
    state.counters["rank"] = (double)rank;
    if (rank != StoredAbove(match.Stored(), (int)player->level, (int)player->exp) + 1 ||
        (long)CRPG_RankManager::GetRankCount() != match.Stored())
        state.SkipWithError("wrong rank or count");
}

// The two counts the rank line took from the file before the index in memory, on the same players
// with the plug-in's index on (level, exp).
void BM_RankCountStatements(benchmark::State &state, bool top) {
    int stored = (int)state.range(0);
    std::string file = StoredFiles::Get().Current(stored);
    Connection db(file);
    if (file.empty() || !db.Open()) {
        state.SkipWithError("no stored players");
        return;
    }
    int level = top ? kTopLevel : 1, exp = top ? kTopExp : 0;
    const char *count_above =
        "SELECT COUNT(*) FROM players WHERE level > '%d' OR (level == '%d' AND exp > '%d')";
    if (db.Plan(Sql(count_above, level, level, exp)).find("players_level_exp") == std::string::npos) {
        state.SkipWithError("the count does not use the index on (level, exp)");
        return;
    }
    long long above = -1, count = -1;
    for (auto _ : state) {
        above = db.Value(Sql(count_above, level, level, exp));
        count = db.Value("SELECT COUNT(*) FROM players");
    }
    state.counters["rank"] = (double)(above + 1);
    if (above != StoredAbove(stored, level, exp) || count != stored)
        state.SkipWithError("wrong count");
}

void BM_Top10(benchmark::State &state) {
    StoredMatch match(state);
    if (!match.Started())
        return;
    bool listed = true;
    for (auto _ : state) {
        ranklist **ranks = nullptr;
        CRPG_RankManager::GetTop10Players(&ranks);
        listed = listed && ranks && ranks[0]->level == (uint32_t)kTopLevel;
        CRPG_RankManager::FreeRanksList(ranks);
    }
    if (!listed)
        state.SkipWithError("no top-10 list");
}

// ---- a map change -------------------------------------------------------------------------------

// The server's whole map change with 32 players connected: LevelShutdown (every player saved, the
// log copied back), LevelInit, ServerActivate (languages, the ranking checked against the file, the
// upkeep's bounds set) and each player taken in again (his load). Timed whole, so the simulated
// server's own small share is in it: the hook calls, resetting 32 teams, the game's part of the joins.
void BM_MapChange(benchmark::State &state) {
    StoredMatch match(state);
    if (!match.Started())
        return;
    sqlite3 *db = match.PluginConnection();
    int changes_before = sqlite3_total_changes(db);
    for (auto _ : state)
        match.server().StartMap("de_dust2");
    double saved = (double)(sqlite3_total_changes(db) - changes_before) / (double)state.iterations();
    state.counters["rows_saved"] = saved;
    bool back = saved >= 2 * kConnected;
    for (int slot = 0; slot < kConnected; ++slot) {
        CRPG_Player *player = StoredMatch::Find(match.Returning(slot));
        back = back && player && player->player_id == match.Returning(slot);
    }
    if (!back)
        state.SkipWithError("the players were not saved and loaded again");
}

// The full compaction the version before ran at every map start, on its file. The log it writes
// (the whole file again) is copied back outside the timing, as that version did at the next map
// end; its time is the counter log_copy_ms.
void BM_FullVacuum(benchmark::State &state) {
    std::string file = StoredFiles::Get().Legacy((int)state.range(0));
    Connection db(file);
    if (file.empty() || !db.Open()) {
        state.SkipWithError("no stored players");
        return;
    }
    bool ok = true;
    double copy_ms = 0;
    long long pages = 0;
    for (auto _ : state) {
        ok = ok && db.Exec("VACUUM");
        state.PauseTiming();
        auto start = Clock::now();
        // A truncating checkpoint reports the log it emptied as 0 pages: the copy comes first.
        int log_pages = 0, copied = 0;
        ok = ok && sqlite3_wal_checkpoint_v2(db.db(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &log_pages,
                                             &copied) == SQLITE_OK;
        ok = ok && db.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
        copy_ms += MillisecondsSince(start);
        pages += log_pages;
        state.ResumeTiming();
    }
    state.counters["log_copy_ms"] = copy_ms / (double)state.iterations();
    state.counters["pages_rewritten"] = (double)pages / (double)state.iterations();
    if (!ok || pages / state.iterations() < db.Value("PRAGMA page_count") / 2)
        state.SkipWithError("the file was not compacted");
}

// The selection of expired players the version before made at every map start: a scan of every
// stored player, since nothing indexed lastseen.
void BM_PruneSelectionUnindexed(benchmark::State &state) {
    int stored = (int)state.range(0);
    std::string file = StoredFiles::Get().Legacy(stored);
    Connection db(file);
    if (file.empty() || !db.Open()) {
        state.SkipWithError("no stored players");
        return;
    }
    std::string sql = Sql("SELECT items_id FROM players WHERE lastseen <= '%lld'",
                          (long long)time(nullptr) - kExpireDays * kOneDay);
    if (db.Plan(sql) != "SCAN players") {
        state.SkipWithError(("not the plan of the version before: " + db.Plan(sql)).c_str());
        return;
    }
    long rows = -1;
    for (auto _ : state)
        rows = db.Rows(sql);
    state.counters["rows"] = (double)rows;
    if (rows != StoredStaleCount(stored))
        state.SkipWithError("wrong selection");
}

// ---- the mass sale ------------------------------------------------------------------------------

// The storage's frame while rpg_db_mass_sell regen runs, on players of whom half own Regeneration.
// A frame is one slice of the sale, or the log copied back when it has grown: both are counted, as
// the server sees them.
void BM_MassSaleFrame(benchmark::State &state) {
    StoredMatch match(state);
    if (!match.Started())
        return;
    CRPG_SQLiteStorage *storage = match.Storage();
    sqlite3 *db = match.PluginConnection();
    match.server().console().Execute("rpg_db_mass_sell regen");
    if (!storage->MassSaleRunning("bench")) {
        state.SkipWithError("the sale did not start");
        return;
    }
    int changes_before = sqlite3_total_changes(db);
    // Frames that sold rows, and frames that copied the log back instead.
    struct Kind {
        long frames = 0;
        double total_ms = 0, longest_ms = 0;
        void Add(double ms) {
            ++frames;
            total_ms += ms;
            longest_ms = std::max(longest_ms, ms);
        }
        double Mean() const { return frames ? total_ms / (double)frames : 0; }
    } selling, copying;
    for (auto _ : state) {
        int changes = sqlite3_total_changes(db);
        auto start = Clock::now();
        storage->Frame();
        double ms = MillisecondsSince(start);
        (sqlite3_total_changes(db) != changes ? selling : copying).Add(ms);
    }
    // Each sold row is two updates.
    double sold = (double)(sqlite3_total_changes(db) - changes_before) / 2.0;
    double per_frame = sold / (double)state.iterations();
    state.counters["rows_per_frame"] = per_frame;
    state.counters["slice_ms"] = selling.Mean();
    state.counters["longest_slice_ms"] = selling.longest_ms;
    state.counters["log_copy_ms"] = copying.Mean();
    state.counters["longest_log_copy_ms"] = copying.longest_ms;
    // The frames the whole sale takes at this pace, and the game seconds they last at 66 ticks.
    double owners = (double)(match.Stored() / 2);
    state.counters["frames_for_all"] = per_frame > 0 ? owners / per_frame : 0;
    state.counters["seconds_for_all"] = per_frame > 0 ? owners / per_frame / 66.0 : 0;
    if (!storage->MassSaleRunning("bench") || sold < 1)
        state.SkipWithError("the sale did not run through every timed frame");
}

// The version before sold row by row, in one frame: the upgrade's column set to 0 and the refund
// added, each statement its own transaction, the second a scan of every stored player since
// nothing indexed players.items_id. Per row; whole_table_s is the time for every owner.
void BM_MassSaleRowUnindexed(benchmark::State &state) {
    int stored = (int)state.range(0);
    std::string file = StoredFiles::Get().Legacy(stored);
    Connection db(file);
    if (file.empty() || !db.Open()) {
        state.SkipWithError("no stored players");
        return;
    }
    if (db.Plan("UPDATE players SET credits = (credits + 1) WHERE items_id = '1'") != "SCAN players") {
        state.SkipWithError("not the plan of the version before");
        return;
    }
    // Owners not sold yet; a later run goes on with the next ones.
    static std::map<int, int> next_owner;
    int &owner = next_owner[stored];
    if (owner == 0)
        owner = 1;
    // The refund's amount does not change the statement's cost.
    const int refund = 4500;
    bool ok = true;
    auto start = Clock::now();
    for (auto _ : state) {
        ok = ok && db.Exec(Sql("UPDATE items SET regen = '0' WHERE items_id = '%d'", owner)) &&
             sqlite3_changes(db.db()) == 1;
        ok = ok &&
             db.Exec(
                 Sql("UPDATE players SET credits = (credits + %d) WHERE items_id = '%d'", refund, owner)) &&
             sqlite3_changes(db.db()) == 1;
        owner += 2;
        if (owner > stored)
            owner = 1;
    }
    double per_row_s = MillisecondsSince(start) / 1000.0 / (double)state.iterations();
    state.counters["whole_table_s"] = per_row_s * (double)(stored / 2);
    if (!ok)
        state.SkipWithError("a row was not sold");
}

// ---- the ranking read into memory ---------------------------------------------------------------

// At a map start after another program changed the file: every stored level and experience read
// again in index order.
void BM_RankIndexRefresh(benchmark::State &state) {
    StoredMatch match(state);
    if (!match.Started())
        return;
    CRPG_SQLiteStorage *storage = match.Storage();
    Connection outside(match.DatabaseFile());
    const int beyond = 1000; // above every stored level
    int changed = 0;
    bool ok = outside.Open();
    for (auto _ : state) {
        state.PauseTiming();
        ++changed;
        ok = ok && outside.Exec(Sql("UPDATE players SET level = '%d' WHERE player_id = '%d'",
                                    beyond + changed, match.Stored() + 1 - changed));
        state.ResumeTiming();
        storage->RefreshRank();
    }
    if (!ok || storage->CountAbove(beyond, UINT32_MAX) != changed || storage->CountStored() != match.Stored())
        state.SkipWithError("the ranking did not follow the file");
}

// The storage opened afresh, as at the plug-in's load: schema and indexes checked, the ranking read.
void BM_StorageOpen(benchmark::State &state) {
    StoredMatch match(state);
    if (!match.Started())
        return;
    for (auto _ : state)
        CRPG::init_database();
    if (!CRPG::storage || CRPG::storage->CountStored() != match.Stored())
        state.SkipWithError("the ranking was not read");
}

// ---- registration -------------------------------------------------------------------------------

// Each benchmark at both sizes, with a fixed number of iterations so that a database is copied and
// opened once per repetition.
template <class Fn>
void AtBothSizes(const char *name, Fn fn, benchmark::TimeUnit unit, int64_t small_iterations,
                 int64_t large_iterations) {
    benchmark::RegisterBenchmark(name, fn)->Arg(kSmall)->Iterations(small_iterations)->Unit(unit);
    benchmark::RegisterBenchmark(name, fn)->Arg(kLarge)->Iterations(large_iterations)->Unit(unit);
}

int RegisterStorageBenchmarks() {
    using benchmark::kMicrosecond;
    using benchmark::kMillisecond;
    AtBothSizes("BM_LoadDataBySteamID", BM_LoadDataBySteamID, kMicrosecond, 3000, 3000);
    AtBothSizes("BM_LoadDataByNameAndSteamID", BM_LoadDataByNameAndSteamID, kMicrosecond, 3000, 3000);
    AtBothSizes("BM_SaveData", BM_SaveData, kMicrosecond, 2000, 2000);
    AtBothSizes("BM_AutoSaveFrame", BM_AutoSaveFrame, kMicrosecond, 2000, 2000);
    AtBothSizes(
        "BM_RankLine/top", [](benchmark::State &state) { BM_RankLine(state, true); }, kMicrosecond, 20000,
        20000);
    AtBothSizes(
        "BM_RankLine/bottom", [](benchmark::State &state) { BM_RankLine(state, false); }, kMicrosecond, 20000,
        20000);
    AtBothSizes(
        "BM_RankCountStatements/top", [](benchmark::State &state) { BM_RankCountStatements(state, true); },
        kMillisecond, 50, 10);
    AtBothSizes(
        "BM_RankCountStatements/bottom",
        [](benchmark::State &state) { BM_RankCountStatements(state, false); }, kMillisecond, 30, 5);
    AtBothSizes("BM_Top10", BM_Top10, kMicrosecond, 3000, 3000);
    AtBothSizes("BM_MapChange", BM_MapChange, kMillisecond, 30, 30);
    AtBothSizes("BM_FullVacuum", BM_FullVacuum, kMillisecond, 3, 2);
    AtBothSizes("BM_PruneSelectionUnindexed", BM_PruneSelectionUnindexed, kMillisecond, 30, 5);
    AtBothSizes("BM_MassSaleFrame", BM_MassSaleFrame, kMillisecond, 100, 600);
    AtBothSizes("BM_MassSaleRowUnindexed", BM_MassSaleRowUnindexed, kMillisecond, 30, 5);
    AtBothSizes("BM_RankIndexRefresh", BM_RankIndexRefresh, kMillisecond, 10, 3);
    AtBothSizes("BM_StorageOpen", BM_StorageOpen, kMillisecond, 10, 3);
    return 0;
}
const int g_registered = RegisterStorageBenchmarks();

} // namespace
