// The cost of the player storage on a database of 100 000 stored players, in a file on disk: a
// returning player's load (by SteamID, and by name and SteamID), one player's save, the frame
// hook while an automatic save pass runs with 32 players connected, and the ranking's queries. The plug-in is linked in and
// hosted by the simulated server, in a server root of its own under /tmp.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <unistd.h>

#include "engine/server.h"
#include "linked_host.h"
#include "havlok.h"
#include "havlok_console.h"
#include "havlok_database.h"
#include "havlok_misc.h"
#include "havlok_stats.h"
#include "serverplugin_havlok.h"

namespace fs = std::filesystem;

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

// A server root under /tmp sharing the staged libraries and files, with a database of its own.
class StoredMatch {
  public:
    StoredMatch() {
        char pattern[] = "/tmp/havlok_bench_XXXXXX";
        if (!mkdtemp(pattern))
            return;
        m_root = pattern;
        fs::path staged = HAVLOK_DEFAULT_ROOT;
        std::error_code error;
        fs::create_directory_symlink(staged / "bin", m_root / "bin", error);
        fs::create_directories(m_root / "cstrike", error);
        fs::create_directory_symlink(staged / "cstrike/bin", m_root / "cstrike/bin", error);
        fs::copy(staged / "cstrike/cfg", m_root / "cstrike/cfg", fs::copy_options::recursive, error);
        fs::remove(m_root / "cstrike/cfg/havlok/havlok.db", error);
        m_old_cwd = fs::current_path();
        fs::current_path(m_root);

        m_null = fopen("/dev/null", "w");
        ServerOptions options;
        options.root = m_root.string();
        options.plugin = "";
        options.transcript = m_null;
        m_server.emplace(options);
        std::string why;
        if (!m_server->Start(why)) {
            fprintf(stderr, "the simulated server did not start: %s\n", why.c_str());
            return;
        }
        m_host.emplace(*m_server);
        ISmmPlugin *plugin = static_cast<ISmmPlugin *>(CreateInterface("ISmmPlugin", nullptr));
        char load_error[256] = "";
        m_loaded = plugin && plugin->Load(1, &*m_host, load_error, sizeof load_error, false);
        if (!m_loaded || !FillDatabase((m_root / "cstrike/cfg/havlok/havlok.db").string())) {
            fprintf(stderr, "no plug-in or no stored players\n");
            return;
        }
        m_server->StartMap("de_dust2");
        for (int i = 0; i < kConnected; ++i) {
            bool refused = false;
            int n = 1 + i * (kStoredPlayers / kConnected);
            if (!m_server->Connect(StoredName(n), StoredSteamID(n), false, refused) || refused)
                return;
        }
        m_started = CRPG_Player::players && CRPG_Player::players[0] && CRPG_Player::players[0]->player_id > 0;
    }
    ~StoredMatch() {
        if (m_loaded) {
            m_server->EndMap();
            char error[256] = "";
            g_HAVLOKPlugin.Unload(error, sizeof error);
        }
        m_host.reset();
        m_server.reset();
        if (m_null)
            fclose(m_null);
        std::error_code error;
        if (!m_old_cwd.empty())
            fs::current_path(m_old_cwd, error);
        if (!m_root.empty())
            fs::remove_all(m_root, error);
    }
    bool Started() const { return m_started; }
    Server &server() { return *m_server; }

  private:
    fs::path m_root, m_old_cwd;
    FILE *m_null = nullptr;
    std::optional<Server> m_server;
    std::optional<LinkedHost> m_host;
    bool m_loaded = false;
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
    int changes_before = sqlite3_total_changes(CRPG::db->conn);
    for (auto _ : state) {
        globals->curtime += 1.0f;
        g_HAVLOKPlugin.GameFrame(true);
    }
    clock = globals->curtime;
    // Two rows written per saving frame when the pass really runs: about 1.94.
    state.counters["rows_per_frame"] =
        (double)(sqlite3_total_changes(CRPG::db->conn) - changes_before) / (double)state.iterations();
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
