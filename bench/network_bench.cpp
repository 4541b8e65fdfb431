// The network backend as the game thread meets it, against a real database server of its own
// (started once, at the first benchmark that needs it, over a table of 10 000 stored players):
// lookups and rank questions answered per second through the network thread; the time from a save
// to its commit; and what a frame and a save's hand-over cost while saves stream through both
// threads, next to a save of one player into the embedded file on the game thread; and the
// longest frame while the database holds its answers or is 150 ms away.
//
// The test server commits without syncing its log (innodb_flush_log_at_trx_commit=2): the commit
// times hold the spool's sync, not a production server's.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_server.h"
#include "havlok.h"
#include "havlok_database.h"
#include "mariadb_relay.h"
#include "mariadb_server.h"
#include "storage/mariadb_connection.h"
#include "storage/mariadb_library.h"
#include "storage/network_pipeline.h"
#include "storage/network_ranks.h"
#include "storage/network_schema.h"
#include "storage/sqlite_storage.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kStored = 10000;
// Players who save, beyond the stored ones: at level 1, which no rank question asks about, so
// their saves leave every count the same.
constexpr int kSavers = 20;
constexpr uint32_t kSaverCredits = 1000000; // enough for every level they buy
constexpr uint32_t kEarned = 10;            // per save
// The gap between two frames the benchmarks pump, as a server's frame would leave.
constexpr auto kFrameGap = 100us;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string StoredName(int n) { return "Stored player " + std::to_string(n); }
std::string StoredSteamID(int n) { return "STEAM_0:" + std::to_string(n % 2) + ":" + std::to_string(n); }
int StoredLevel(int n) { return n % 40 + 1; }
int StoredExp(int n) { return (int)((long long)n * 31 % 1000); }
std::string SaverName(int k) { return "Saving player " + std::to_string(k); }
std::string SaverSteamID(int k) { return "STEAM_0:1:" + std::to_string(900000 + k); }

long StoredAbove(uint32_t level, uint32_t exp) {
    long above = 0;
    for (int n = 1; n <= kStored; ++n)
        above += (uint32_t)StoredLevel(n) > level || ((uint32_t)StoredLevel(n) == level && (uint32_t)StoredExp(n) > exp);
    return above;
}

// ---- the database server and its stored players -------------------------------------------------

class NetworkDatabase {
  public:
    static NetworkDatabase &Get() {
        static NetworkDatabase database;
        return database;
    }
    // Started and filled; otherwise the benchmark is skipped with the reason.
    bool Ready(benchmark::State &state) {
        if (m_error.empty())
            return true;
        state.SkipWithError(m_error.c_str());
        return false;
    }

    // SIGSTOP and SIGCONT: a database that holds its answers, and answers again.
    bool Pause() { return m_server.Pause(); }
    bool Resume() { return m_server.Resume(); }
    unsigned Port() const { return m_server.Port(); }

    // Each pipeline gets a spool of its own, as a server of its own would.
    network_settings Settings() {
        network_settings settings;
        settings.db = m_server.Settings();
        settings.spool_path = m_folder + "/spool-" + std::to_string(++m_spools) + ".db";
        settings.host_name = "bench";
        settings.game_dir = "/srv/bench" + std::to_string(m_spools) + "/cstrike";
        settings.rules = change_rules::Current();
        // No level-ups and no cap: every save's result is its record's live values.
        settings.rules.levels = level_rules{1000000000u, 0, 1000000000u, 5};
        for (unsigned i = 0; i < ITEM_COUNT; ++i)
            settings.rules.maxlevel[i] = 1000000000u;
        return settings;
    }

    // The savers' records as the game thread keeps them: what their rows hold once every save
    // handed over is applied.
    record_values saver[kSavers];

  private:
    NetworkDatabase() {
        CRPG::init_item_types();
        for (int k = 0; k < kSavers; ++k)
            saver[k].credits = kSaverCredits;
        char pattern[] = "/tmp/havlok_network_bench_XXXXXX";
        if (!mkdtemp(pattern)) {
            m_error = "no temporary folder for the spools";
            return;
        }
        m_folder = pattern;
        auto start = Clock::now();
        if (!m_server.Start()) {
            m_error = "the database server did not start: " + m_server.Error();
            return;
        }
        std::string error;
        if (!Fill(error)) {
            m_error = "the stored players could not be made: " + error;
            return;
        }
        fprintf(stderr, "database server started and %d players stored in %.1f s\n", kStored + kSavers,
                Seconds(Clock::now() - start));
    }
    ~NetworkDatabase() {
        std::error_code error;
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, error);
    }

    // The schema as the pipeline makes it, and the rows written a thousand to a statement.
    bool Fill(std::string &error) {
        const CRPG_MariaDBLibrary *library = CRPG_MariaDBLibrary::Shared(error);
        if (!library)
            return false;
        CRPG_MariaDBConnection db(*library);
        bool steamid_save = true;
        if (!db.Connect(m_server.Settings()) || !CRPG_NetworkSchema::Ensure(db, true, steamid_save, error)) {
            if (error.empty())
                error = db.Error();
            return false;
        }
        const long long now = (long long)time(nullptr);
        auto row = [&](int id, const std::string &name, const std::string &steamid, int level, int exp,
                       uint32_t credits) {
            // The names and SteamIDs here hold no quote.
            return "(" + std::to_string(id) + ", '" + name + "', '" + steamid + "', " + std::to_string(level) +
                   ", " + std::to_string(exp) + ", " + std::to_string(credits) + ", " + std::to_string(now) +
                   ", ' ', " + std::to_string(id) + ", '" +
                   CRPG_NetworkSchema::MatchKey(true, name.c_str(), steamid.c_str()) + "')";
        };
        bool ok = db.Begin();
        std::string players, items;
        for (int id = 1; ok && id <= kStored + kSavers; ++id) {
            bool stored = id <= kStored;
            int k = id - kStored - 1;
            players += (players.empty() ? "" : ", ") +
                       (stored ? row(id, StoredName(id), StoredSteamID(id), StoredLevel(id), StoredExp(id), 20)
                               : row(id, SaverName(k), SaverSteamID(k), 1, 0, kSaverCredits));
            items += (items.empty() ? "(" : ", (") + std::to_string(id) + ")";
            if (id % 1000 == 0 || id == kStored + kSavers) {
                ok = db.Execute("INSERT INTO players (player_id, name, steamid, level, exp, credits, lastseen, "
                                "language, items_id, match_key) VALUES " +
                                players) &&
                     db.Execute("INSERT INTO items (items_id) VALUES " + items);
                players.clear();
                items.clear();
            }
        }
        ok = ok && db.Commit();
        if (!ok)
            error = db.Error();
        return ok;
    }

    std::string m_folder, m_error;
    fixture::MariaDBServer m_server;
    int m_spools = 0;
};

// ---- a pipeline as the game thread drives it ----------------------------------------------------

class Pipeline {
  public:
    explicit Pipeline(NetworkDatabase &database) : Pipeline(database, database.Settings()) {}
    Pipeline(NetworkDatabase &database, const network_settings &settings)
        : m_database(database), m_pipeline([this](const char *type, const std::string &text) {
              if (std::string(type) != "Notice")
                  m_complaint = std::string(type) + ": " + text;
          }) {
        m_pipeline.Start(settings);
    }
    ~Pipeline() { m_pipeline.Stop(5s); }

    CRPG_NetworkPipeline &operator*() { return m_pipeline; }
    CRPG_NetworkPipeline *operator->() { return &m_pipeline; }

    // Frames, a gap apart, until the condition holds; false after the limit.
    template <class Done> bool FramesUntil(Done done, std::chrono::milliseconds limit = 10s) {
        auto give_up = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() > give_up)
                return false;
            m_pipeline.Frame();
            std::this_thread::sleep_for(kFrameGap);
        }
        return true;
    }

    // Connected, the schema checked and this server's id registered, so that what is timed is the
    // steady state.
    bool WarmUp(benchmark::State &state) {
        // Shared with the callbacks, which a stop after a failure may still deliver.
        auto answered = std::make_shared<bool>(false), applied = std::make_shared<bool>(false),
             same = std::make_shared<bool>(false);
        m_pipeline.Ask([](CRPG_MariaDBConnection &, std::string &) { return true; },
                       [answered](bool, const std::string &) { *answered = true; });
        SaveSavers(0, 1, [applied, same](bool ok) { *applied = true, *same = ok; });
        if (!FramesUntil([&] { return *answered && *applied; })) {
            state.SkipWithError(("the network thread did not answer; " + m_complaint).c_str());
            return false;
        }
        if (!*same) {
            state.SkipWithError("the first save came back with other values");
            return false;
        }
        return Fine(state);
    }

    // Saves of the savers first to first + count - 1 (cycling), each with experience earned and a
    // level bought, in one batch. done tells whether every row came back with the record's values.
    void SaveSavers(int first, int count, std::function<void(bool)> done,
                    CRPG_NetworkPipeline::Acknowledged acknowledged = nullptr) {
        std::vector<spool_save> saves;
        std::vector<record_values> expected;
        for (int i = 0; i < count; ++i) {
            int k = (first + i) % kSavers;
            record_values &record = m_database.saver[k];
            spool_save save;
            save.key = {SaverName(k), SaverSteamID(k), true};
            save.language = " ";
            save.base = record;
            save.changes.Earned(kEarned);
            save.changes.Bought(ITEM_REGEN, 1);
            record.exp += kEarned;
            record.credits -= 1;
            ++record.items[ITEM_REGEN];
            save.live = record;
            saves.push_back(std::move(save));
            expected.push_back(record);
        }
        m_pipeline.Save(std::move(saves), std::move(acknowledged), [expected, done](const std::vector<network_row> &rows) {
            bool same = rows.size() == expected.size();
            for (size_t i = 0; same && i < rows.size(); ++i)
                same = rows[i].values == expected[i];
            done(same);
        });
    }

    // Nothing went wrong that the pipeline said on the console.
    bool Fine(benchmark::State &state) {
        if (m_complaint.empty())
            return true;
        state.SkipWithError(m_complaint.c_str());
        return false;
    }

  private:
    NetworkDatabase &m_database;
    std::string m_complaint;
    CRPG_NetworkPipeline m_pipeline;
};

// ---- requests answered per second ---------------------------------------------------------------

constexpr int kBurst = 100;

// A burst of lookups of stored players spread over the table, handed over in one frame and
// answered over the next ones.
void BM_NetworkLookupBurst(benchmark::State &state) {
    state.SetLabel("network: Lookup of a stored player, bursts of 100, 10 000 stored");
    NetworkDatabase &database = NetworkDatabase::Get();
    if (!database.Ready(state))
        return;
    // Before the pipeline: a stop after a failure may still deliver answers.
    int round = 0, wrong = 0, answered = 0;
    Pipeline pipeline(database);
    if (!pipeline.WarmUp(state))
        return;
    for (auto _ : state) {
        answered = 0;
        for (int i = 0; i < kBurst; ++i) {
            int n = 1 + (i * 97 + round * 13) % kStored;
            pipeline->Lookup(spool_player_key{StoredName(n), StoredSteamID(n), true},
                             [&, n](StoredLookup found, const network_row &row, bool from_spool) {
                                 ++answered;
                                 wrong += found != StoredLookup::Found || from_spool ||
                                          row.values.level != (uint32_t)StoredLevel(n) ||
                                          row.values.exp != (uint32_t)StoredExp(n);
                             });
        }
        ++round;
        if (!pipeline.FramesUntil([&] { return answered == kBurst; })) {
            state.SkipWithError("the lookups were not all answered");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
    if (wrong)
        state.SkipWithError((std::to_string(wrong) + " lookups found the wrong row").c_str());
    pipeline.Fine(state);
}

// A burst of rank questions (players above a level and experience), as rank lines of a full
// server asked at once.
void BM_NetworkRankBurst(benchmark::State &state) {
    state.SetLabel("network: Ask CountAbove, bursts of 100, 10 000 stored");
    NetworkDatabase &database = NetworkDatabase::Get();
    if (!database.Ready(state))
        return;
    struct question {
        uint32_t level, exp;
        long above;
    };
    std::vector<question> questions;
    for (int i = 0; i < kBurst; ++i) {
        uint32_t level = 2 + (uint32_t)(i % 39), exp = (uint32_t)(i * 97 % 1000);
        questions.push_back({level, exp, StoredAbove(level, exp)});
    }
    // Before the pipeline: a stop after a failure may still deliver answers.
    int wrong = 0, answered = 0;
    std::vector<long> counts(kBurst, -1);
    Pipeline pipeline(database);
    if (!pipeline.WarmUp(state))
        return;
    for (auto _ : state) {
        answered = 0;
        std::fill(counts.begin(), counts.end(), -1);
        for (int i = 0; i < kBurst; ++i) {
            const question &q = questions[(size_t)i];
            long *count = &counts[(size_t)i];
            pipeline->Ask(
                [q, count](CRPG_MariaDBConnection &db, std::string &error) {
                    *count = CRPG_NetworkRanks::CountAbove(db, q.level, q.exp, error);
                    return *count >= 0;
                },
                [&](bool, const std::string &) { ++answered; });
        }
        if (!pipeline.FramesUntil([&] { return answered == kBurst; })) {
            state.SkipWithError("the rank questions were not all answered");
            return;
        }
        for (int i = 0; i < kBurst; ++i)
            wrong += counts[(size_t)i] != questions[(size_t)i].above;
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
    if (wrong)
        state.SkipWithError((std::to_string(wrong) + " rank counts were wrong").c_str());
    pipeline.Fine(state);
}

// ---- a save until its commit --------------------------------------------------------------------

// One batch of state.range(0) players' saves, from the hand-over until the applied rows arrive at
// a frame: the spool's sync, the frame that sends it, the commit and the frame that delivers it.
void BM_NetworkSaveUntilCommitted(benchmark::State &state) {
    int players = (int)state.range(0);
    state.SetLabel("network: Save of " + std::to_string(players) + (players == 1 ? " player" : " players") +
                   " until applied (frames 100 us apart)");
    NetworkDatabase &database = NetworkDatabase::Get();
    if (!database.Ready(state))
        return;
    // Before the pipeline: a stop after a failure may still deliver answers.
    int wrong = 0;
    bool applied = false;
    double acknowledged_s = 0;
    Clock::time_point start, acknowledged_at;
    Pipeline pipeline(database);
    if (!pipeline.WarmUp(state))
        return;
    for (auto _ : state) {
        applied = false;
        start = Clock::now();
        pipeline.SaveSavers(
            0, players,
            [&](bool same) {
                applied = true;
                wrong += !same;
            },
            [&](bool) { acknowledged_at = Clock::now(); });
        if (!pipeline.FramesUntil([&] { return applied; })) {
            state.SkipWithError("the save was not applied");
            return;
        }
        state.SetIterationTime(Seconds(Clock::now() - start));
        acknowledged_s += Seconds(acknowledged_at - start);
    }
    state.counters["in_spool_ms"] = acknowledged_s * 1000.0 / (double)state.iterations();
    state.SetItemsProcessed(state.iterations() * players);
    if (wrong)
        state.SkipWithError((std::to_string(wrong) + " saves came back with other values").c_str());
    pipeline.Fine(state);
}

// ---- the game thread while saves stream through -------------------------------------------------

// Batches handed over and not applied yet: enough that both threads always have work.
constexpr int kInFlight = 4;

// Frames 100 us apart while one player's save is handed over whenever fewer than kInFlight are on
// their way. Times the frame or the hand-over (manual time), with the longest and the saves
// applied per second as counters.
void GameThreadWhileSaving(benchmark::State &state, bool time_frame) {
    state.SetLabel(time_frame ? "network: one Frame() while saves stream through both threads"
                              : "network: one Save() hand-over of 1 player while saves stream");
    NetworkDatabase &database = NetworkDatabase::Get();
    if (!database.Ready(state))
        return;
    // Before the pipeline: a stop after a failure may still deliver answers.
    int in_flight = 0, applied = 0, wrong = 0, next = 0;
    Pipeline pipeline(database);
    if (!pipeline.WarmUp(state))
        return;
    auto done = [&](bool same) {
        --in_flight;
        ++applied;
        wrong += !same;
    };
    double longest = 0;
    auto start = Clock::now();
    for (auto _ : state) {
        if (!time_frame) {
            // Only hand-overs are timed: wait outside the timing for room.
            if (!pipeline.FramesUntil([&] { return in_flight < kInFlight; })) {
                state.SkipWithError("the saves stopped being applied");
                return;
            }
        }
        double took = 0;
        if (!time_frame || in_flight < kInFlight) {
            auto handed = Clock::now();
            pipeline.SaveSavers(next++, 1, done);
            if (!time_frame)
                took = Seconds(Clock::now() - handed);
            ++in_flight;
        }
        auto frame = Clock::now();
        pipeline->Frame();
        if (time_frame)
            took = Seconds(Clock::now() - frame);
        state.SetIterationTime(took);
        longest = std::max(longest, took);
        std::this_thread::sleep_for(kFrameGap);
    }
    double seconds = Seconds(Clock::now() - start);
    state.counters["longest_us"] = longest * 1e6;
    state.counters["saves_applied_per_s"] = (double)applied / seconds;
    if (!pipeline.FramesUntil([&] { return in_flight == 0; }))
        state.SkipWithError("saves handed over were not applied");
    else if (wrong)
        state.SkipWithError((std::to_string(wrong) + " saves came back with other values").c_str());
    pipeline.Fine(state);
}

// ---- the game thread while the database is silent or far away -----------------------------------

enum class Away {
    Silent, // stopped (SIGSTOP): the network thread waits for its read timeout
    Far,    // behind a relay that holds every chunk 150 ms each way, as the game servers' tests have it
};

// Frames 1 ms apart, one player's save handed over every tenth, as the database is away. Times
// each frame with its hand-over (manual time); the longest, and the saves in the spool by the end,
// as counters. Then the database answers again and every save is applied.
void GameThreadWhileDatabaseAway(benchmark::State &state, Away away) {
    state.SetLabel(away == Away::Silent
                       ? "network: Frame() and hand-overs while the database holds its answers"
                       : "network: Frame() and hand-overs with the database 150 ms away");
    NetworkDatabase &database = NetworkDatabase::Get();
    if (!database.Ready(state))
        return;
    network_settings settings = database.Settings();
    fixture::TcpRelay relay;
    if (away == Away::Far) {
        if (!relay.Start(database.Port(), 150ms)) {
            state.SkipWithError(("no relay: " + relay.Error()).c_str());
            return;
        }
        settings.db.port = relay.Port();
    }
    // Before the pipeline: a stop after a failure may still deliver answers.
    int handed = 0, acknowledged = 0, applied = 0, frame = 0;
    Pipeline pipeline(database, settings);
    if (!pipeline.WarmUp(state))
        return;
    if (away == Away::Silent && !database.Pause()) {
        state.SkipWithError("the database server could not be stopped");
        return;
    }
    double longest = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        // Saves of one saver fold together while they wait: only their number is checked.
        if (frame++ % 10 == 0)
            pipeline.SaveSavers(
                handed++, 1, [&](bool) { ++applied; }, [&](bool ok) { acknowledged += ok; });
        pipeline->Frame();
        double took = Seconds(Clock::now() - start);
        state.SetIterationTime(took);
        longest = std::max(longest, took);
        std::this_thread::sleep_for(1ms);
    }
    state.counters["longest_us"] = longest * 1e6;
    state.counters["in_spool"] = handed ? (double)acknowledged / handed : 0;
    if (away == Away::Silent && !database.Resume()) {
        state.SkipWithError("the database server could not be resumed");
        return;
    }
    if (!pipeline.FramesUntil([&] { return applied == handed; }, 60s))
        state.SkipWithError("saves handed over were not applied");
    pipeline.Fine(state);
}

// The embedded backend on the game thread, for comparison: one player's row and upgrade row
// written into the file (WAL, synchronous=NORMAL as the plug-in opens it), over a modest table.
// The log is copied back whenever it reaches the plug-in's threshold, outside the timing, as the
// next frame would.
void BM_NetworkSideBySideSQLiteSave(benchmark::State &state) {
    state.SetLabel("embedded: SavePlayer+SaveItems of 1 player on the game thread, 10 000 stored");
    BenchServer bench;
    auto *storage = static_cast<CRPG_SQLiteStorage *>(CRPG::storage);
    if (!bench.Loaded() || !storage || !storage->Ready()) {
        state.SkipWithError("no plug-in or no database");
        return;
    }
    {
        sqlite3 *db = nullptr;
        bool ok = sqlite3_open(bench.DatabaseFile().c_str(), &db) == SQLITE_OK &&
                  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
        for (int n = 1; ok && n <= kStored; ++n) {
            char *sql = sqlite3_mprintf("INSERT INTO items (items_id, regen) VALUES (%d, 0); "
                                        "INSERT INTO players (player_id, name, steamid, level, exp, credits, "
                                        "lastseen, items_id) VALUES (%d, %Q, %Q, %d, %d, 20, %lld, %d)",
                                        n, n, StoredName(n).c_str(), StoredSteamID(n).c_str(), StoredLevel(n),
                                        StoredExp(n), (long long)time(nullptr), n);
            ok = sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
            sqlite3_free(sql);
        }
        ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        if (!ok) {
            state.SkipWithError("the stored players could not be written");
            return;
        }
    }
    storage->RefreshRank();
    if (storage->CountStored() != kStored) {
        state.SkipWithError("the storage does not see the stored players");
        return;
    }
    const int n = kStored / 2;
    uint32_t exp = (uint32_t)StoredExp(n), levels[ITEM_COUNT] = {};
    bool ok = true;
    for (auto _ : state) {
        ++exp;
        ++levels[ITEM_REGEN];
        ok = ok && storage->SavePlayer(n, (uint32_t)StoredLevel(n), exp, 20, nullptr) && storage->SaveItems(n, levels);
        if (storage->LogPages() >= 256) {
            state.PauseTiming();
            storage->Database()->Checkpoint(false);
            state.ResumeTiming();
        }
    }
    stored_player row;
    uint32_t stored_levels[ITEM_COUNT] = {};
    if (!ok || storage->FindPlayer(StoredName(n).c_str(), StoredSteamID(n).c_str(), true, row) != StoredLookup::Found ||
        row.exp != exp || storage->LoadItems(n, stored_levels) != StoredLookup::Found ||
        stored_levels[ITEM_REGEN] != levels[ITEM_REGEN])
        state.SkipWithError("the saves did not reach the file");
}

int RegisterNetworkBenchmarks() {
    using benchmark::kMicrosecond;
    benchmark::RegisterBenchmark("BM_NetworkLookupBurst", BM_NetworkLookupBurst)
        ->Iterations(60)
        ->Unit(kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_NetworkRankBurst", BM_NetworkRankBurst)
        ->Iterations(30)
        ->Unit(kMicrosecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("BM_NetworkSaveUntilCommitted", BM_NetworkSaveUntilCommitted)
        ->Arg(1)
        ->Iterations(300)
        ->Unit(kMicrosecond)
        ->UseManualTime();
    benchmark::RegisterBenchmark("BM_NetworkSaveUntilCommitted", BM_NetworkSaveUntilCommitted)
        ->Arg(20)
        ->Iterations(150)
        ->Unit(kMicrosecond)
        ->UseManualTime();
    benchmark::RegisterBenchmark("BM_NetworkGameThread/frame_while_saving",
                                 [](benchmark::State &state) { GameThreadWhileSaving(state, true); })
        ->Iterations(5000)
        ->Unit(kMicrosecond)
        ->UseManualTime();
    benchmark::RegisterBenchmark("BM_NetworkGameThread/save_hand_over_while_saving",
                                 [](benchmark::State &state) { GameThreadWhileSaving(state, false); })
        ->Iterations(2000)
        ->Unit(kMicrosecond)
        ->UseManualTime();
    benchmark::RegisterBenchmark(
        "BM_NetworkGameThread/frame_while_database_silent",
        [](benchmark::State &state) { GameThreadWhileDatabaseAway(state, Away::Silent); })
        ->Iterations(3000)
        ->Unit(kMicrosecond)
        ->UseManualTime();
    benchmark::RegisterBenchmark(
        "BM_NetworkGameThread/frame_with_database_150ms_away",
        [](benchmark::State &state) { GameThreadWhileDatabaseAway(state, Away::Far); })
        ->Iterations(3000)
        ->Unit(kMicrosecond)
        ->UseManualTime();
    benchmark::RegisterBenchmark("BM_NetworkGameThread/embedded_save_on_game_thread", BM_NetworkSideBySideSQLiteSave)
        ->Iterations(2000)
        ->Unit(kMicrosecond);
    return 0;
}
const int g_registered = RegisterNetworkBenchmarks();

} // namespace
