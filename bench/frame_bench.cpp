// The cost of one server frame to the plug-in: 32 connected players and the timer queue holding
// four timers with the intervals of the upgrades' timers. The plug-in is linked in and hosted by the
// simulated server's own engine, game library and hook manager, as havlok-server hosts the shared
// library.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "havlok_misc.h"
#include "serverplugin_havlok.h"
#include "engine/server.h"
#include "linked_host.h"

namespace {

long g_timer_runs = 0;
void CountRun(intptr_t *, int) { ++g_timer_runs; }

// A running map with 32 players and four timers; torn down at the end of the benchmark.
class Match {
  public:
    Match() {
        m_null = fopen("/dev/null", "w");
        // A copy of the staged root without its database: the players of `make run` stay untouched.
        char pattern[] = "/tmp/havlok_bench_XXXXXX";
        if (!mkdtemp(pattern)) {
            fprintf(stderr, "no temporary folder\n");
            return;
        }
        m_root = pattern;
        std::error_code copy_error;
        std::filesystem::copy(HAVLOK_DEFAULT_ROOT, m_root, std::filesystem::copy_options::recursive, copy_error);
        for (const char *left : {"havlok.db", "havlok.db-wal", "havlok.db-shm"})
            std::filesystem::remove(m_root + "/cstrike/cfg/havlok/" + left, copy_error);
        ServerOptions options;
        options.root = m_root;
        options.plugin = ""; // nothing to load from a file: the plug-in is linked in
        options.transcript = m_null;
        m_server.emplace(options);
        std::string why;
        m_started = m_server->Start(why);
        if (!m_started) {
            fprintf(stderr, "the simulated server did not start: %s\n", why.c_str());
            return;
        }
        m_host.emplace(*m_server);
        ISmmPlugin *plugin = static_cast<ISmmPlugin *>(CreateInterface("ISmmPlugin", nullptr));
        char error[256] = "";
        m_started = plugin && plugin->Load(1, &*m_host, error, sizeof error, false);
        if (!m_started) {
            fprintf(stderr, "the plug-in did not load\n");
            return;
        }
        m_server->StartMap("de_dust2");
        int connected = 0;
        for (int i = 0; i < 32; ++i) {
            bool refused = false;
            if (m_server->Connect("Player" + std::to_string(i + 1), "", i % 2 == 1, refused) && !refused)
                ++connected;
        }
        if (connected != 32) {
            fprintf(stderr, "only %d of 32 players connected\n", connected);
            m_started = false;
            return;
        }
        AddTimers();
    }
    // The four timers of the upgrades: regeneration, resupply, stealth, medic.
    static void AddTimers() {
        CRPG_Timer::AddTimer(1.0f, 0, CountRun, 0);
        CRPG_Timer::AddTimer(3.0f, 0, CountRun, 0);
        CRPG_Timer::AddTimer(10.0f, 0, CountRun, 0);
        CRPG_Timer::AddTimer(2.0f, 0, CountRun, 0);
    }
    // Game time is a float: kept within a long map's hour so that a tick still advances it.
    void RestartClock() {
        CRPG_Timer::FreeMemory();
        m_server->Globals()->curtime = 1.0f;
        AddTimers();
    }
    ~Match() {
        if (m_started) {
            m_server->EndMap();
            char error[256] = "";
            g_HAVLOKPlugin.Unload(error, sizeof error);
        }
        m_host.reset();
        m_server.reset();
        fclose(m_null);
        std::error_code error;
        if (!m_root.empty())
            std::filesystem::remove_all(m_root, error);
    }
    bool Started() const { return m_started; }
    Server &server() { return *m_server; }

  private:
    FILE *m_null = nullptr;
    std::string m_root;
    std::optional<Server> m_server;
    std::optional<LinkedHost> m_host;
    bool m_started = false;
};

// The plug-in's own share of a frame: its GameFrame hook, with game time advancing by one tick.
void BM_PluginGameFrameHook(benchmark::State &state) {
    Match match;
    if (!match.Started()) {
        state.SkipWithError("no match");
        return;
    }
    CGlobalVars *globals = match.server().Globals();
    long runs_before = g_timer_runs;
    for (auto _ : state) {
        globals->curtime += globals->interval_per_tick;
        g_HAVLOKPlugin.GameFrame(true);
        if (globals->curtime > 3600.0f) {
            state.PauseTiming();
            match.RestartClock();
            state.ResumeTiming();
        }
    }
    // Timer runs per second of game time: 1 + 1/3 + 1/10 + 1/2 = 1.93 when the queue works.
    state.counters["timer_runs_per_s"] = (double)(g_timer_runs - runs_before) /
                                         ((double)state.iterations() * (double)globals->interval_per_tick);
}
BENCHMARK(BM_PluginGameFrameHook);

// A whole simulated frame: the engine, the game library and the hook manager around the plug-in.
void BM_ServerFrame(benchmark::State &state) {
    Match match;
    if (!match.Started()) {
        state.SkipWithError("no match");
        return;
    }
    // The engine counts game time from its tick count, so it stays exact over the run.
    for (auto _ : state)
        match.server().RunFrames(1);
}
BENCHMARK(BM_ServerFrame);

} // namespace
