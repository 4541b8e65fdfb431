// The cost of the network backend's spool on disk: a save is durable only once its batch is synced
// (WAL, synchronous=FULL), so each append waits for the disk. That is the worker's wait, never the
// game thread's; the game thread only hands the save over.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "storage/network_spool.h"

namespace {

// A folder on disk (not memory: the sync is what is measured), removed at exit.
class SpoolFolder {
  public:
    SpoolFolder() {
        char pattern[] = "/tmp/havlok_spool_bench_XXXXXX";
        if (mkdtemp(pattern))
            m_path = pattern;
    }
    ~SpoolFolder() {
        std::error_code error;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, error);
    }
    std::string File(const std::string &name) const { return m_path + "/" + name; }

  private:
    std::string m_path;
};
SpoolFolder g_folder;

spool_save PlayedSave(int n) {
    spool_save save;
    save.key = {"Player " + std::to_string(n), "STEAM_0:1:" + std::to_string(n), true};
    save.language = "german";
    save.base.level = 12;
    save.base.exp = 300;
    save.base.credits = 140;
    save.live = save.base;
    save.live.exp = 420;
    save.changes.Earned(120);
    save.changes.Bought(0, 25);
    save.changes.Sold(3, 10);
    return save;
}

// One batch of N saves appended and on disk: N = 1 is a player leaving, 32 a map change.
void BM_SpoolAppend(benchmark::State &state) {
    const std::string file = g_folder.File("append-" + std::to_string(state.range(0)) + ".db");
    CRPG_NetworkSpool spool;
    if (!spool.Open(file)) {
        state.SkipWithError(spool.LastError().c_str());
        return;
    }
    std::vector<spool_save> saves;
    for (int n = 0; n < state.range(0); ++n)
        saves.push_back(PlayedSave(n));
    spool_batch_id id;
    for (auto _ : state) {
        if (!spool.Append(saves, id)) {
            state.SkipWithError(spool.LastError().c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SpoolAppend)->Arg(1)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

// The network committed a batch: marked done (a sync of its own).
void BM_SpoolMarkDone(benchmark::State &state) {
    CRPG_NetworkSpool spool;
    if (!spool.Open(g_folder.File("done.db"))) {
        state.SkipWithError(spool.LastError().c_str());
        return;
    }
    std::vector<spool_batch_id> ids(2000);
    for (spool_batch_id &id : ids)
        spool.Append({PlayedSave(1)}, id);
    size_t next = 0;
    for (auto _ : state) {
        if (next == ids.size() || !spool.MarkDone(ids[next++])) {
            state.SkipWithError(next == ids.size() ? "out of batches" : spool.LastError().c_str());
            break;
        }
    }
}
BENCHMARK(BM_SpoolMarkDone)->Iterations(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
