// The embedded backend: the players in the SQLite file cfg/havlok/havlok.db, on the game thread.
// Work that walks every stored player (a mass sale, the pruning of expired players, the removal of
// upgrade rows nobody refers to, giving free pages back) runs in slices, one per frame, so that no
// frame waits for it; the ranking is answered from an index in memory, kept in step with every
// committed change of a level or an experience.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "storage/player_storage.h"
#include "storage/rank_index.h"

class CRPG_Database;
struct sqlite3_stmt;

// The time since start, for the console lines that announce a pause with its length.
inline double milliseconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The time one slice of sliced work may take, so that a frame keeps its budget whatever the disk.
class SliceClock {
  public:
    SliceClock();
    bool Over() const;

  private:
    long long m_start_ns;
};

class CRPG_SQLiteStorage final : public CRPG_Storage {
  public:
    CRPG_SQLiteStorage();
    // Stops sliced work where it stands (a sale says how to finish it) and closes the file.
    ~CRPG_SQLiteStorage() override;
    CRPG_SQLiteStorage(const CRPG_SQLiteStorage &) = delete;
    CRPG_SQLiteStorage &operator=(const CRPG_SQLiteStorage &) = delete;

    // Opens the file and brings schema, indexes and compaction mode up to date, then reads the
    // ranking in.
    void Open();
    CRPG_Database *Database() { return m_db; }
    // Reads the ranking again when another connection changed the file since it was read (as
    // every map start does).
    void RefreshRank() { rebuild_rank_if_changed(); }

    StoredLookup FindPlayer(const char *name, const char *steamid, bool by_steamid, stored_player &row) override;
    StoredLookup LoadItems(int32_t items_id, uint32_t levels[ITEM_COUNT]) override;
    bool InsertPlayer(const char *name, const char *steamid, uint32_t level, uint32_t exp, uint32_t credits,
                      const char *language, int32_t &player_id) override;
    bool InsertItems(int32_t player_id, int32_t &items_id) override;
    bool SavePlayer(int32_t player_id, uint32_t level, uint32_t exp, uint32_t credits,
                    const char *language) override;
    bool SaveItems(int32_t items_id, const uint32_t levels[ITEM_COUNT]) override;

    long CountAbove(uint32_t level, uint32_t exp) override;
    long CountStored() override;
    int TopTen(stored_top top[10]) override;

    StoredLookup FindStored(const char *column, const char *value, stored_ref &ref) override;
    bool DeleteStored(const stored_ref &ref) override;
    bool MassSaleRunning(const char *cmdname) override;
    bool StartMassSale(unsigned item, const char *cmdname, const sale_in_play &in_play) override;
    int SaleAtJoin(int32_t items_id, const uint32_t levels[ITEM_COUNT]) override;

    bool Ready() const override { return m_ready; }
    bool SetUpAgain() override;
    void Status(storage_status &status) override;

    void MapStart() override;
    void MapEnd() override;
    void RoundEnd() override;
    void Frame() override;
    bool Busy() const override;

    // Pages in the write-ahead log since it was last reset.
    int LogPages() const { return m_log_pages; }

  private:
    // The steps of every open: schema, indexes, compaction mode, the ranking. False when the tables
    // are not in place.
    bool prepare_file();

    // ---- the file replaced under the open connection (sqlite_reopen.cpp) ----
    // The device and inode of the open file, taken right after opening.
    void remember_file();
    // Before a write (and at each map start): when the path no longer names the open file (deleted,
    // or another file renamed over it), the file now there is opened and the connected players
    // are matched in it and saved with their live values. True when it reopened.
    bool reopen_if_replaced();
    // False when the old file's log could not be moved aside: it then stays open.
    bool reopen();
    // Moves the write-ahead log and shared memory at the path aside; false when one could not be.
    bool move_log_aside();
    void rematch_connected();

    // ---- schema (sqlite_schema.cpp) ----
    void create_tables();
    void create_indexes();
    void use_incremental_vacuum();
    bool has_rows(const char *table);

    // ---- ranking ----
    // Reads every stored level and experience in index order; false when the file cannot be read.
    bool build_rank();
    void rebuild_rank_if_changed();
    long long data_version();
    // The level and experience of a row the statement stands on, as loading reads them.
    static rank_key row_rank_key(sqlite3_stmt *statement, int level_column, int exp_column);
    // The stored level and experience of a players row, as the index keys them.
    bool stored_rank_key(int32_t player_id, rank_key &key);
    // Whether the index holds exactly what the file holds: read in, kept in step since, and the
    // file changed by nobody else.
    bool rank_current();
    // The key the index holds for a row: the one the plug-in last read or wrote there, else the
    // file's (`in_file` when the caller has read it) while the index is current. False when that
    // is not known, or the row is not there.
    bool indexed_key(int32_t player_id, rank_key &key, const rank_key *in_file = nullptr);
    // A row changed (`after`, its new key) or gone (null): its key `before` is taken out and the new
    // one put in. When the index did not hold it, it is left stale until it is read again at the
    // next map change.
    void rekey_row(int32_t player_id, bool indexed, const rank_key &before, const rank_key *after);

    // ---- upkeep (sqlite_upkeep.cpp) ----
    void checkpoint();
    void prune_slice();
    void orphan_slice();
    void vacuum_slice();
    bool begin();
    // Commits when every statement since begin succeeded, takes them back otherwise; true when
    // committed.
    bool end_transaction(bool began, bool ok);
    // Rows of connected players, which no sliced walk touches.
    static bool connected_player_row(int32_t player_id);
    static bool connected_items_row(int32_t items_id);
    // Statements of the sliced walks, prepared with their debug echo; null on failure.
    sqlite3_stmt *prepare(const char *sql);

    // ---- the sale (sqlite_mass_sale.cpp) ----
    struct Sale;
    void sale_slice(Sale &sale);
    // stopped_by: what ended the walk early (an unload, a database error), or null at its end.
    void finish_sale(Sale &sale, const char *stopped_by);
    void report_sale_progress(Sale &sale);
    // The sale and the counts are stopped where they stand.
    void stop_sales(const char *stopped_by);
    // One slice of the sale or of a count; false when none is running.
    bool sale_frame();

    static int on_wal_commit(void *self, struct sqlite3 *, const char *, int pages);

    CRPG_Database *m_db = nullptr;
    bool m_ready = false;
    bool m_file_known = false;
    unsigned long long m_file_dev = 0, m_file_ino = 0;
    bool m_reopening = false; // the rematch's own writes look for no replacement
    CRPG_RankIndex m_rank;
    bool m_rank_ready = false;
    bool m_rank_stale = false;
    long long m_data_version = 0;
    // Rows the plug-in read at a join or wrote since the index was read, with the key the index
    // holds for each: a save then moves the right key even after another program changed the row.
    std::unordered_map<int32_t, rank_key> m_indexed;

    int m_log_pages = 0;
    bool m_checkpoint_due = false;

    struct Prune {
        bool active = false;
        long long short_cutoff = 0;  // level 1 players not seen since then lose their row
        long long expire_cutoff = 0; // everybody not seen since then, when expiry is on
        bool expire = false;
        long long walk_cutoff = 0;   // the later of the two: the walk ends there
        double at_seen = 0;          // the walk's position: (lastseen, player_id)
        long long at_id = 0;
        bool left_items = false;     // a players row went without its items row
    } m_prune;
    struct Orphans {
        bool active = false;
        long long at_id = 0;
    } m_orphans;
    bool m_orphans_walked = false; // the walk runs at the first map and after the prune left rows
    int m_vacuum_budget = 0;       // free pages still to give back in this map

    struct Sale {
        bool active = false;
        unsigned item = 0;
        char cmdname[64] = "";
        bool write = true; // havlok_save_data when it started
        long long at_id = 0, first_id = 0, last_id = 0;
        int reported_tenths = 0;
        long owners = 0;      // rows found with the upgrade (those of connected players counted at the start)
        long sold = 0;        // of those, sold in the database
        long in_play = 0;     // connected players sold in play
        unsigned long long credits = 0;
        std::unordered_set<int32_t> claimed; // rows sold in play instead
    };
    Sale m_sale;                // the one sale that writes
    std::deque<Sale> m_counts;  // walks of a sale with saving off, which only count the owners
};
