// The stored players in a network database that several game servers share. Nothing here waits
// for the network: the records hand their saves and lookups over and take the answers at the start
// of a later frame (the pipeline's threads do the waiting). The synchronous questions of the
// storage seam are answered from what is known here; the registry, the ranking and the
// administrator's commands use the asynchronous calls below instead.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "storage/network_config.h"
#include "storage/network_pipeline.h"
#include "storage/player_storage.h"

class CRPG_NetworkCopy;

class CRPG_NetworkStorage : public CRPG_Storage {
  public:
    using RankAnswer = std::function<void(bool ok, long above, long stored)>;
    using TopAnswer = std::function<void(bool ok)>;
    using Done = std::function<void(bool ok, const std::string &error)>;

    explicit CRPG_NetworkStorage(const CRPG_NetworkConfig &config);
    ~CRPG_NetworkStorage() override;

    // Starts the spool and the threads; the database is reached from the network thread.
    void Open();
    // At the unload: what is waiting goes out for at most 10 s; the rest stays in the spool.
    void Close();

    CRPG_NetworkPipeline &Pipeline() { return m_pipeline; }
    const CRPG_NetworkConfig &Config() const { return m_config; }

    // ---- the records ----
    void Save(std::vector<spool_save> saves, CRPG_NetworkPipeline::Acknowledged acknowledged,
              CRPG_NetworkPipeline::Applied applied);
    void Lookup(const spool_player_key &key, CRPG_NetworkPipeline::Found found);
    // Asks the database whether it answers now (in turn with the saves); done once known.
    void CheckReach(std::function<void()> done);
    // The administrator's havlok_steamid_save, once his settings have run (the first map activation
    // after the load, or the load during a running map): nothing reaches the network before it.
    void TakeMatchingRule();
    // How a player is matched on the network (its stored rule, once known).
    spool_player_key KeyOf(const char *name, const char *steamid) const;

    // ---- ranking: asked on the network thread ----
    void AskRank(uint32_t level, uint32_t exp, RankAnswer answer);
    void AskTopTen(TopAnswer answer);
    // The last answers known: the stored count (-1 before the first) and the top ten (count -1).
    long LastStoredCount() const { return m_stored; }
    int LastTopTen(stored_top top[10]) const;

    // ---- the administrator's commands on stored players ----
    // The first stored player whose column holds the value, in the order of the columns given
    // (the next is asked when one finds nobody), deleted unless only_find.
    void DeleteStored(std::vector<std::pair<std::string, std::string>> tries, bool only_find,
                      std::function<void(StoredLookup found, const stored_ref &ref, const std::string &error)> done);
    // The local file copied into the network database, a slice at a time, with progress lines.
    bool CopyRunning(const char *cmdname);
    void StartCopy(const std::string &sqlite_path, const char *cmdname);

    // ---- the storage seam ----
    StoredLookup FindPlayer(const char *, const char *, bool, stored_player &) override { return StoredLookup::Failed; }
    StoredLookup LoadItems(int32_t, uint32_t[ITEM_COUNT]) override { return StoredLookup::Failed; }
    bool InsertPlayer(const char *, const char *, uint32_t, uint32_t, uint32_t, const char *, int32_t &) override {
        return false;
    }
    bool InsertItems(int32_t, int32_t &) override { return false; }
    bool SavePlayer(int32_t, uint32_t, uint32_t, uint32_t, const char *) override { return false; }
    bool SaveItems(int32_t, const uint32_t[ITEM_COUNT]) override { return false; }
    long CountAbove(uint32_t, uint32_t) override { return -1; }
    long CountStored() override { return m_stored; }
    int TopTen(stored_top top[10]) override { return LastTopTen(top); }
    StoredLookup FindStored(const char *, const char *, stored_ref &) override { return StoredLookup::Failed; }
    bool DeleteStored(const stored_ref &) override { return false; }
    bool MassSaleRunning(const char *cmdname) override;
    bool StartMassSale(unsigned item, const char *cmdname, const sale_in_play &in_play) override;
    // The sale walks the network's rows: a player who joins gets his row as the sale left it.
    int SaleAtJoin(int32_t, const uint32_t[ITEM_COUNT]) override { return -1; }
    bool Ready() const override { return m_opened; }
    bool SetUpAgain() override { return m_opened; }
    void Status(storage_status &status) override;
    void MapStart() override;
    void MapEnd() override {}
    void RoundEnd() override {}
    void Frame() override;
    bool Busy() const override;

  private:
    struct sale_state;
    struct prune_state;
    struct copy_state;
    void sale_slice();
    void prune_slice();
    void copy_slice();
    void take_rules();

    CRPG_NetworkConfig m_config;
    CRPG_NetworkPipeline m_pipeline;
    bool m_opened = false;
    long m_stored = -1;
    int m_top_count = -1;
    stored_top m_top[10];
    std::unique_ptr<sale_state> m_sale;               // the one sale that writes
    std::deque<std::unique_ptr<sale_state>> m_counts; // sales with saving off, which only count
    std::unique_ptr<prune_state> m_prune;
    std::unique_ptr<copy_state> m_copy;
};
