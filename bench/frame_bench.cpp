// The cost of one server frame to the plug-in: 32 connected players and the timer queue holding
// four timers with the intervals of the upgrades' timers.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench_server.h"
#include "havlok_misc.h"
#include "serverplugin_havlok.h"

namespace {

long g_timer_runs = 0;
void CountRun(intptr_t *, int) { ++g_timer_runs; }

// A running map with 32 players and four timers; torn down at the end of the benchmark.
class Match {
  public:
    Match() {
        if (!m_bench.Loaded())
            return;
        m_bench.server().StartMap("de_dust2");
        int connected = 0;
        for (int i = 0; i < 32; ++i) {
            bool refused = false;
            if (m_bench.server().Connect("Player" + std::to_string(i + 1), "", i % 2 == 1, refused) && !refused)
                ++connected;
        }
        if (connected != 32) {
            fprintf(stderr, "only %d of 32 players connected\n", connected);
            return;
        }
        AddTimers();
        m_started = true;
    }
    // The four timers of the upgrades: regeneration, resupply, stealth, medic.
    static void AddTimers() {
        CRPG_Timer::AddTimer(1.0f, 0, CountRun, 0);
        CRPG_Timer::AddTimer(3.0f, 0, CountRun, 0);
        CRPG_Timer::AddTimer(10.0f, 0, CountRun, 0);
        CRPG_Timer::AddTimer(2.0f, 0, CountRun, 0);
    }
    // Game time is a float: kept within a long map's hour so that a tick still advances it. Every
    // timer (the upgrades' own among them) moves back with the clock.
    void RestartClock() {
        CGlobalVars *globals = server().Globals();
        float back = globals->curtime - 1.0f;
        globals->curtime = 1.0f;
        for (CRPG_Timer *timer = CRPG_Timer::ll_first; timer; timer = timer->ll_next)
            timer->nexttime -= back;
        CRPG_Timer::nextrun_tm -= back;
    }
    bool Started() const { return m_started; }
    Server &server() { return m_bench.server(); }

  private:
    BenchServer m_bench;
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
