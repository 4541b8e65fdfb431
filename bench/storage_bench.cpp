// The cost of the player storage on a database of 100 000 stored players, in a file on disk: a
// returning player's load (by SteamID, and by name and SteamID), one player's save, the frame
// hook while an automatic save pass runs with 32 players connected, and the ranking's queries.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <sqlite3.h>
#include <string>

#include "bench_server.h"
#include "havlok.h"
#include "havlok_console.h"
#include "havlok_database.h"
#include "havlok_misc.h"
#include "havlok_stats.h"
#include "serverplugin_havlok.h"
#include "storage/sqlite_storage.h"

namespace {

constexpr int kStoredPlayers = 100000;
constexpr int kConnected = 32;

std::string StoredName(int n) { return "Stored player " + std::to_string(n); }
std::string StoredSteamID(int n) { return "STEAM_0:" + std::to_string(n % 2) + ":" + std::to_string(n); }

// The stored players, written in one transaction through a connection of its own.
bool FillDatabase(const std::string &file) {
    sqlite3 *db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK)
        return false;
    bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt *items = nullptr, *players = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "INSERT INTO items (items_id, regen, vamp) VALUES (?1, 3, 2)", -1,
                                  &items, nullptr) == SQLITE_OK;
    ok = ok &&
         sqlite3_prepare_v2(db,
                            "INSERT INTO players (player_id, name, steamid, level, exp, credits, lastseen, "
                            "items_id) VALUES (?1, ?2, ?3, ?1 % 40 + 1, 10, 20, strftime('%s', 'now'), ?1)",
                            -1, &players, nullptr) == SQLITE_OK;
    for (int n = 1; ok && n <= kStoredPlayers; ++n) {
        std::string name = StoredName(n), steamid = StoredSteamID(n);
        sqlite3_bind_int(items, 1, n);
        sqlite3_bind_int(players, 1, n);
        sqlite3_bind_text(players, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(players, 3, steamid.c_str(), -1, SQLITE_TRANSIENT);
        ok = sqlite3_step(items) == SQLITE_DONE && sqlite3_step(players) == SQLITE_DONE;
        sqlite3_reset(items);
        sqlite3_reset(players);
    }
    sqlite3_finalize(items);
    sqlite3_finalize(players);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// A running map with 32 returning players on a database of 100 000 stored ones.
class StoredMatch {
  public:
    StoredMatch() {
        if (!m_bench.Loaded() || !FillDatabase(m_bench.DatabaseFile())) {
            fprintf(stderr, "no plug-in or no stored players\n");
            return;
        }
        m_bench.server().StartMap("de_dust2");
        for (int i = 0; i < kConnected; ++i) {
            bool refused = false;
            int n = 1 + i * (kStoredPlayers / kConnected);
            if (!m_bench.server().Connect(StoredName(n), StoredSteamID(n), false, refused) || refused)
                return;
        }
        m_started = CRPG_Player::players && CRPG_Player::players[0] && CRPG_Player::players[0]->player_id > 0;
    }
    bool Started() const { return m_started; }
    Server &server() { return m_bench.server(); }

  private:
    BenchServer m_bench;
    bool m_started = false;
};

void LoadReturningPlayer(benchmark::State &state, bool by_steamid) {
    StoredMatch match;
    if (!match.Started()) {
        state.SkipWithError("no match");
        return;
    }
    CRPG_GlobalSettings::steamid_save = by_steamid;
    CRPG_Player *player = CRPG_Player::players[kConnected / 2];
    for (auto _ : state)
        player->LoadData();
    if (player->level <= 1 || player->items[ITEM_REGEN].level != 3)
        state.SkipWithError("the stored row was not loaded");
}
void BM_LoadDataBySteamID(benchmark::State &state) { LoadReturningPlayer(state, true); }
void BM_LoadDataByNameAndSteamID(benchmark::State &state) { LoadReturningPlayer(state, false); }
BENCHMARK(BM_LoadDataBySteamID);
BENCHMARK(BM_LoadDataByNameAndSteamID);

void BM_SaveData(benchmark::State &state) {
    StoredMatch match;
    if (!match.Started()) {
        state.SkipWithError("no match");
        return;
    }
    CRPG_Player *player = CRPG_Player::players[kConnected / 2];
    for (auto _ : state) {
        ++player->exp;
        player->SaveData();
    }
}
BENCHMARK(BM_SaveData);

// The frame hook with a save pass always running: every frame saves the next slot (one frame in 33
// only schedules the next pass).
void BM_AutoSaveFrame(benchmark::State &state) {
    StoredMatch match;
    if (!match.Started()) {
        state.SkipWithError("no match");
        return;
    }
    // The save schedule outlives the plug-in's loads, and the plug-in is linked in: game time goes
    // on from where the previous run of this benchmark left it.
    static float clock = 0.0f;
    CGlobalVars *globals = match.server().Globals();
    if (clock > globals->curtime)
        globals->curtime = clock;
    CRPG_GlobalSettings::save_interval = 1;
    int changes_before = sqlite3_total_changes(static_cast<CRPG_SQLiteStorage *>(CRPG::storage)->Database()->conn);
    for (auto _ : state) {
        globals->curtime += 1.0f;
        g_HAVLOKPlugin.GameFrame(true);
    }
    clock = globals->curtime;
    // Two rows written per saving frame when the pass really runs: about 1.94.
    state.counters["rows_per_frame"] =
        (double)(sqlite3_total_changes(static_cast<CRPG_SQLiteStorage *>(CRPG::storage)->Database()->conn) - changes_before) / (double)state.iterations();
}
BENCHMARK(BM_AutoSaveFrame);

// The rank line of a player of the given level; the stored levels run from 1 to 40 in equal
// shares, so level 21 is the middle of the table and level 1 its end (the longest count).
void BM_RankLine(benchmark::State &state) {
    StoredMatch match;
    if (!match.Started()) {
        state.SkipWithError("no match");
        return;
    }
    CRPG_Player *player = CRPG_Player::players[kConnected / 2];
    player->level = (uint32_t)state.range(0);
    player->exp = 10;
    for (auto _ : state)
        CRPG_RankManager::ChatAreaRank(player, player->index);
    state.counters["rank"] = CRPG_RankManager::GetPlayerRank(player);
}
BENCHMARK(BM_RankLine)->Arg(21)->Arg(1);

void BM_Top10(benchmark::State &state) {
    StoredMatch match;
    if (!match.Started()) {
        state.SkipWithError("no match");
        return;
    }
    bool listed = true;
    for (auto _ : state) {
        ranklist **ranks = nullptr;
        CRPG_RankManager::GetTop10Players(&ranks);
        listed = listed && ranks;
        CRPG_RankManager::FreeRanksList(ranks);
    }
    if (!listed)
        state.SkipWithError("no top-10 list");
}
BENCHMARK(BM_Top10);

} // namespace
