// Players leaving at once with the network database far away: the database server of the tests
// behind a relay that holds every chunk the given milliseconds each way. Times, from the frame
// in which 20, 64 or 200 players' saves are handed over (one Save each, as each leaving player
// makes), until every one of them is applied; and the unload with 64 saves handed over in its last
// frame, with how many it leaves in the spool for the next start.
//
// Rerun: build/havlok_bench --benchmark_filter=NetworkDrain (or make bench, which runs them all).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "havlok.h"
#include "mariadb_relay.h"
#include "mariadb_server.h"
#include "storage/network_pipeline.h"
#include "storage/network_spool.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kFrameGap = 1ms;
constexpr auto kUnloadLimit = 10s; // as the plug-in's unload gives the network backend

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One database server for the run, and a folder for the spools.
class DrainDatabase {
  public:
    static DrainDatabase &Get() {
        static DrainDatabase database;
        return database;
    }
    bool Ready(benchmark::State &state) {
        if (m_error.empty())
            return true;
        state.SkipWithError(m_error.c_str());
        return false;
    }
    unsigned Port() const { return m_server.Port(); }
    MariaDBSettings Settings() const { return m_server.Settings(); }
    std::string NextSpool() { return m_folder + "/spool-" + std::to_string(++m_spools) + ".db"; }
    int Spools() const { return m_spools; }

  private:
    DrainDatabase() {
        CRPG::init_item_types();
        char pattern[] = "/tmp/havlok_drain_bench_XXXXXX";
        if (!mkdtemp(pattern)) {
            m_error = "no temporary folder for the spools";
            return;
        }
        m_folder = pattern;
        if (!m_server.Start())
            m_error = "the database server did not start: " + m_server.Error();
    }
    ~DrainDatabase() {
        std::error_code error;
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, error);
    }

    fixture::MariaDBServer m_server;
    std::string m_folder, m_error;
    int m_spools = 0;
};

// A pipeline of a server of its own, reaching the database through a relay of the given delay.
class FarPipeline {
  public:
    FarPipeline(DrainDatabase &database, std::chrono::milliseconds delay)
        : m_pipeline([this](const char *type, const std::string &text) {
              if (std::string(type) != "Notice")
                  m_complaint = std::string(type) + ": " + text;
          }) {
        if (!m_relay.Start(database.Port(), delay)) {
            m_complaint = "the relay did not start: " + m_relay.Error();
            return;
        }
        m_settings.db = database.Settings();
        m_settings.db.port = m_relay.Port();
        m_settings.spool_path = database.NextSpool();
        m_settings.host_name = "bench";
        m_settings.game_dir = "/srv/drain" + std::to_string(database.Spools()) + "/cstrike";
        m_settings.rules = change_rules::Current();
        m_pipeline.Start(m_settings);
    }
    ~FarPipeline() {
        m_pipeline.Stop(5s);
        m_relay.Stop();
    }

    // Connected, the schema checked and the server registered, by one save of a player of its own.
    bool WarmUp() {
        m_records.resize(1);
        int applied = 0;
        Leave(1, &applied, 0);
        return Drain(applied, 1, Clock::now()) >= 0;
    }
    // Each player's save handed over on its own, all in this frame: 10 experience each.
    void Leave(int players, int *applied, int first = 1) {
        for (int i = first; i < first + players; ++i) {
            spool_save save;
            save.key = {"Leaving player " + std::to_string(i), "STEAM_0:1:" + std::to_string(700000 + i), true};
            save.language = " ";
            save.base = m_records[(size_t)i];
            save.changes.Earned(10);
            m_records[(size_t)i].exp += 10;
            save.live = m_records[(size_t)i];
            m_pipeline.Save({save}, nullptr, [applied](const std::vector<network_row> &) { ++*applied; });
        }
    }
    // Frames until every save handed over is applied; the time from the hand-over, or a negative one.
    double LeaveAndDrain(int players) {
        m_records.resize(std::max(m_records.size(), (size_t)players + 1));
        int applied = 0;
        const auto start = Clock::now();
        Leave(players, &applied);
        return Drain(applied, players, start);
    }
    // The unload in the frame after the hand-over; the time it took.
    double LeaveAndUnload(int players) {
        m_records.resize(std::max(m_records.size(), (size_t)players + 1));
        int applied = 0;
        Leave(players, &applied);
        const auto start = Clock::now();
        m_pipeline.Stop(kUnloadLimit);
        return Seconds(Clock::now() - start);
    }
    // Batches in the spool not yet applied, read from the file as the next start reads it.
    size_t LeftInSpool() {
        CRPG_NetworkSpool spool;
        std::vector<spool_batch> pending;
        if (!spool.Open(m_settings.spool_path) || !spool.Pending(pending)) {
            m_complaint = "the spool could not be read: " + spool.LastError();
            return 0;
        }
        size_t saves = 0;
        for (const spool_batch &batch : pending)
            saves += batch.saves.size();
        return saves;
    }
    bool Fine(benchmark::State &state) {
        if (m_complaint.empty())
            return true;
        state.SkipWithError(m_complaint.c_str());
        return false;
    }

  private:
    double Drain(const int &applied, int players, Clock::time_point start) {
        while (applied < players) {
            if (Clock::now() - start > 60s)
                return -1;
            m_pipeline.Frame();
            std::this_thread::sleep_for(kFrameGap);
        }
        return Seconds(Clock::now() - start);
    }

    fixture::TcpRelay m_relay;
    network_settings m_settings;
    std::vector<record_values> m_records;
    std::string m_complaint;
    CRPG_NetworkPipeline m_pipeline;
};

// state.range(0): the delay each way in ms; state.range(1): the players leaving.
void BM_NetworkDrain(benchmark::State &state) {
    const auto delay = std::chrono::milliseconds(state.range(0));
    const int players = (int)state.range(1);
    state.SetLabel(std::to_string(players) + " players leaving at once, " + std::to_string(state.range(0)) +
                   " ms each way, until all are in the database");
    DrainDatabase &database = DrainDatabase::Get();
    if (!database.Ready(state))
        return;
    FarPipeline pipeline(database, delay);
    if (!pipeline.WarmUp() || !pipeline.Fine(state)) {
        state.SkipWithError("the first save was not applied");
        return;
    }
    // The first leave makes the players' rows: timed apart, as new players.
    const double first = pipeline.LeaveAndDrain(players);
    if (first < 0 || !pipeline.Fine(state)) {
        state.SkipWithError("the first saves were not all applied");
        return;
    }
    state.counters["new_players_s"] = first;
    for (auto _ : state) {
        const double took = pipeline.LeaveAndDrain(players);
        if (took < 0) {
            state.SkipWithError("the saves were not all applied within 60 s");
            return;
        }
        state.SetIterationTime(took);
    }
    pipeline.Fine(state);
}

// The unload with the saves of 64 players handed over in its last frame, connected and warm.
void BM_NetworkDrainUnload(benchmark::State &state) {
    const auto delay = std::chrono::milliseconds(state.range(0));
    constexpr int kWaiting = 64;
    state.SetLabel("unload with 64 saves waiting, " + std::to_string(state.range(0)) + " ms each way");
    DrainDatabase &database = DrainDatabase::Get();
    if (!database.Ready(state))
        return;
    double left = 0;
    for (auto _ : state) {
        FarPipeline pipeline(database, delay);
        if (!pipeline.WarmUp() || pipeline.LeaveAndDrain(kWaiting) < 0 || !pipeline.Fine(state)) {
            state.SkipWithError("the first saves were not all applied");
            return;
        }
        state.SetIterationTime(pipeline.LeaveAndUnload(kWaiting));
        left += (double)pipeline.LeftInSpool();
        if (!pipeline.Fine(state))
            return;
    }
    state.counters["left_in_spool"] = left / (double)state.iterations();
}

int RegisterDrainBenchmarks() {
    for (int delay : {0, 20, 150}) {
        for (int players : {20, 64, 200})
            benchmark::RegisterBenchmark("BM_NetworkDrain", BM_NetworkDrain)
                ->Args({delay, players})
                ->Iterations(3)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime();
        benchmark::RegisterBenchmark("BM_NetworkDrainUnload", BM_NetworkDrainUnload)
            ->Arg(delay)
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    }
    return 0;
}
const int g_registered = RegisterDrainBenchmarks();

} // namespace
