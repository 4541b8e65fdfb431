// The cost of the upgrades to the server: 64 players, every upgrade at its maximum level, every
// effect in flight (frozen and fading players, slowed players, bursts of speed, jumps in the air).
// Measured inside the plug-in's hook calls, the engine and game services they call included: a
// frame with no timer due, a frame where the four upgrade timers are all due, and one "player_hurt".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench_server.h"
#include "havlok.h"
#include "havlok_misc.h"
#include "items/rpgi_fpistol.h"
#include "items/rpgi_icestab.h"
#include "items/rpgi_impulse.h"
#include "items/rpgi_ljump.h"
#include "serverplugin_havlok.h"

namespace {

constexpr int kPlayers = 64;

class UpgradedMatch {
  public:
    UpgradedMatch() : m_bench(kPlayers) {
        if (!m_bench.Loaded() || !server().game())
            return;
        server().StartMap("de_dust2");
        ISimGame *game = server().game();
        for (int i = 0; i < kPlayers; ++i) {
            bool refused = false;
            Client *client = server().Connect("Player" + std::to_string(i + 1), "", false, refused);
            if (!client)
                return;
            m_edicts[i] = server().EdictOf(*client);
            game->ChangeTeam(m_edicts[i], i % 2 ? SIMTEAM_CT : SIMTEAM_T);
            game->Spawn(m_edicts[i]);
        }
        for (int slot = 0; slot < kPlayers; ++slot) {
            CRPG_Player *player = CRPG_Player::players[slot];
            if (!player)
                return;
            for (auto &owned : player->items)
                owned.level = owned.item->maxlevel;
        }
        m_started = true;
        ArmEffects();
    }

    // Each time in a new round, as in a match: the game clears the helper entities the last one
    // left behind.
    void ArmEffects() {
        ISimGame *game = server().game();
        game->RoundStart();
        for (int i = 1; i < kPlayers; i += 2) {
            edict_t *attacker = m_edicts[i - 1], *victim = m_edicts[i];
            game->SetHealth(victim, 100);
            switch ((i / 2) % 3) {
            case 0:
                game->Hurt(attacker, victim, 60, 0, "knife");
                break;
            case 1:
                game->Hurt(attacker, victim, 5, 0, "glock");
                break;
            default:
                game->Hurt(attacker, victim, 5, 0, "ak47");
                break;
            }
        }
        for (int i = 0; i < kPlayers; i += 2) {
            game->Land(m_edicts[i]);
            game->Jump(m_edicts[i]);
        }
    }
    bool Started() const { return m_started; }
    Server &server() { return m_bench.server(); }
    edict_t *edict(int i) { return m_edicts[i]; }

  private:
    BenchServer m_bench;
    edict_t *m_edicts[kPlayers] = {};
    bool m_started = false;
};

void CountEffects(benchmark::State &state) {
    state.counters["frozen"] = CRPGI_IceStab::ll_count;
    state.counters["slowed"] = CRPGI_FPistol::ll_count;
    state.counters["bursts"] = CRPGI_Impulse::ll_count;
    state.counters["jumps"] = CRPGI_LJump::ll_count;
}

// Game time stands still, so every effect stays in flight and no timer comes due.
void BM_UpgradesFrameNoTimerDue(benchmark::State &state) {
    UpgradedMatch match;
    if (!match.Started()) {
        state.SkipWithError("no match");
        return;
    }
    CountEffects(state);
    for (auto _ : state)
        g_HAVLOKPlugin.GameFrame(true);
}
BENCHMARK(BM_UpgradesFrameNoTimerDue);

// Ten seconds pass between frames: Regeneration, Resupply, Medic and Stealth are all due. The
// effects are armed again outside the measurement.
void BM_UpgradesFrameAllTimersDue(benchmark::State &state) {
    UpgradedMatch match;
    if (!match.Started()) {
        state.SkipWithError("no match");
        return;
    }
    CGlobalVars *globals = match.server().Globals();
    CountEffects(state);
    for (auto _ : state) {
        state.PauseTiming();
        globals->curtime += 10.0f;
        match.ArmEffects();
        state.ResumeTiming();
        g_HAVLOKPlugin.GameFrame(true);
    }
}
BENCHMARK(BM_UpgradesFrameAllTimersDue);

// A glock hit on a frozen enemy: IceStab's limit, experience, Vampire, FrostPistol and Impulse.
void BM_UpgradesPlayerHurt(benchmark::State &state) {
    UpgradedMatch match;
    if (!match.Started()) {
        state.SkipWithError("no match");
        return;
    }
    IGameEventManager2 *events = nullptr;
    int code = 0;
    events = static_cast<IGameEventManager2 *>(
        match.server().PluginEngineFactory()(INTERFACEVERSION_GAMEEVENTSMANAGER2, &code));
    IPlayerInfoManager *infos = static_cast<IPlayerInfoManager *>(
        match.server().PluginServerFactory()(INTERFACEVERSION_PLAYERINFOMANAGER, &code));
    if (!events || !infos) {
        state.SkipWithError("no event manager");
        return;
    }
    IGameEvent *event = events->CreateEvent("player_hurt", true);
    event->SetInt("attacker", infos->GetPlayerInfo(match.edict(0))->GetUserID());
    event->SetInt("userid", infos->GetPlayerInfo(match.edict(1))->GetUserID());
    event->SetInt("dmg_health", 30);
    event->SetInt("dmg_armor", 5);
    event->SetString("weapon", "glock");
    CountEffects(state);
    for (auto _ : state)
        g_HAVLOKPlugin.FireGameEvent(event);
    events->FreeEvent(event);
}
BENCHMARK(BM_UpgradesPlayerHurt);

} // namespace
