// The network backend's local spool, cfg/havlok/havlok-spool.db: every save waits here until the
// network database has committed it, and the last row seen of every player who played here serves
// him while the network is out. An appended batch is on disk when Append returns (WAL,
// synchronous=FULL), so a save that was acknowledged survives a kill of the server at any moment,
// and a power loss too.
//
// One thread: the network worker owns the spool and is the only one to call it (open, append,
// everything); it is not safe to share. It may change hands only when its owner is done with it
// (the worker joined, at the unload), never while the owner can still call it. It prints nothing,
// since the console belongs to the game thread: a failure leaves its reason in LastError() for the
// worker to hand back. While open, the file is locked against every other connection, so that two
// servers started on the same game directory cannot both take this server's identity.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "havlok_changes.h"
#include "storage/player_storage.h"

struct sqlite3;
struct sqlite3_stmt;

// Whose save it is, and how his stored row is found: by SteamID alone, or by name and SteamID.
struct spool_player_key {
    std::string name;
    std::string steamid;
    bool by_steamid = false;
};

// One player's save: what his record changed since its base, and what it holds now.
struct spool_save {
    spool_player_key key;
    std::string language; // the record's language text, as the row stores it
    record_values base, live;
    CRPG_Changes changes;
};

// A batch is known to the network database by this server's id and its sequence number.
struct spool_batch_id {
    std::string server_id;
    int64_t seq = 0;
    bool operator==(const spool_batch_id &other) const {
        return server_id == other.server_id && seq == other.seq;
    }
};

struct spool_batch {
    spool_batch_id id;
    int64_t created = 0; // unix time of the append
    // The saves could not be read back (the file was damaged): saves is empty, and only marking the
    // batch done gets past it.
    bool damaged = false;
    std::vector<spool_save> saves;
};

// A player's row as last seen from the network database.
struct spool_last_row {
    record_values values;
    std::string language;
    int64_t seen = 0; // unix time
};

// A batch not yet done, as the spool keeps it in memory too: should the file be removed or cut
// short under the open connection, it is written into a new file from here.
struct spool_kept_batch {
    int64_t seq = 0;
    int64_t created = 0;
    std::vector<spool_save> saves;
    size_t bytes = 0;
};

// What a replacement of the server id did.
struct spool_replacement {
    std::string old_id, new_id;
    size_t held = 0;       // pending batches the network already had, marked done
    size_t renumbered = 0; // pending batches that now carry the new id, in their order

    // One line for the console (the game thread's to print).
    std::string Text() const;
};

class CRPG_NetworkSpool {
  public:
    // The file's schema; a file of a later one is refused, not rewritten.
    static constexpr int kSchemaVersion = 1;

    CRPG_NetworkSpool() = default;
    ~CRPG_NetworkSpool() { Close(); }
    CRPG_NetworkSpool(const CRPG_NetworkSpool &) = delete;
    CRPG_NetworkSpool &operator=(const CRPG_NetworkSpool &) = delete;

    // cfg/havlok/havlok-spool.db of the game directory.
    static std::string PathIn(const std::string &game_dir) {
        return game_dir + "/cfg/havlok/havlok-spool.db";
    }

    // Opens or creates the file (never through a symbolic link); a new file gets a new random
    // server id. False when it cannot be opened, is no spool of ours, or another connection holds it.
    bool Open(const std::string &path);
    void Close();
    bool IsOpen() const { return m_db != nullptr; }

    // 32 hexadecimal digits: 128 random bits.
    const std::string &ServerId() const { return m_server_id; }
    // The sequence number the next batch gets; it only grows, and restarts at 1 with a new id.
    int64_t NextSequence() const { return m_next_seq; }

    // Appends the saves as one batch, and keeps each save's live values as the player's last row, in
    // one transaction; id is the batch's id once it is on disk.
    bool Append(const std::vector<spool_save> &saves, spool_batch_id &id);
    // The batches not yet done, oldest first; at most limit of them (0: all).
    bool Pending(std::vector<spool_batch> &batches, size_t limit = 0);
    // The network database has committed the batch. False for an id the spool does not hold.
    bool MarkDone(const spool_batch_id &id);
    // Removes the batches marked done; how many, or -1.
    long PruneDone();
    // A batch not yet sent takes later ones into itself: its saves become these, and the batches
    // folded into it (all so far; those already gone are passed over) are removed, in one
    // transaction, so that no save is ever in the file both on its own and inside the batch.
    bool Fold(const spool_batch_id &into, const std::vector<spool_save> &saves,
              const std::vector<spool_batch_id> &folded);

    // When the network says the id belongs to another server, or that this server's sequence went
    // backwards: a new random id, the sequence restarted. The pending batches of the old id up to
    // held_through the network already has (marked done); the others take the new id and new
    // numbers in their order, so that none is lost nor applied twice.
    bool ReplaceServerId(int64_t held_through, spool_replacement &report);

    // The last row seen of a player, replacing the one kept; the second, several in one transaction.
    bool UpsertLastRow(const spool_player_key &key, const spool_last_row &row);
    bool UpsertLastRows(const std::vector<std::pair<spool_player_key, spool_last_row>> &rows);
    // By SteamID alone the highest level kept for it (the most recent among equals), otherwise by
    // name and SteamID.
    StoredLookup LookupLastRow(const spool_player_key &key, spool_last_row &row);
    // Forgets the rows last seen before that time; how many, or -1.
    long ForgetLastRowsBefore(int64_t seen);

    const std::string &LastError() const { return m_error; }
    // What the spool did by itself that the console should say (the file made anew); taken once.
    std::vector<std::string> TakeNotices();
    // The memory the batches not yet done may take; past it the oldest are kept on disk only.
    static constexpr size_t kKeptBytes = 16u << 20;
    // For the tests of the failure path: the next this many appends fail as a full disk fails them,
    // nothing written. Set before the saves are handed to the spool's owner.
    static std::atomic<int> failing_appends_for_tests;

  private:
    bool fail(const char *what);
    bool exec(const char *sql);
    sqlite3_stmt *prepare(const char *sql);
    bool begin();
    bool commit();
    void rollback();
    bool create_schema();
    bool read_identity();
    bool write_identity(const std::string &id, int64_t next_seq);
    // 1 read, 0 a save that cannot be read (the batch is damaged), -1 the file failed.
    int read_saves(int64_t batch, std::vector<spool_save> &saves);
    // One batch and its saves as the players' last rows, inside the caller's transaction.
    bool insert_batch(const std::string &server_id, int64_t seq, int64_t created,
                      const std::vector<spool_save> &saves);
    bool insert_saves(int64_t batch, const std::vector<spool_save> &saves);

    // ---- the file removed or cut short while open ----
    // The device, inode and size of the open file, after opening and after each commit.
    void remember_file();
    // Whether the path still names the open file, at least as long as it was.
    bool file_intact() const;
    // Open, and the file intact or made anew.
    bool writable();
    // The file is made anew at the path with this server's id and the batches kept in memory.
    bool make_anew();
    void keep(int64_t seq, int64_t created, const std::vector<spool_save> &saves);
    void forget_kept(const spool_batch_id &id);
    void read_kept();

    sqlite3 *m_db = nullptr;
    std::string m_path;
    std::string m_server_id;
    int64_t m_next_seq = 1;
    std::string m_error;
    bool m_file_known = false;
    unsigned long long m_file_dev = 0, m_file_ino = 0;
    long long m_file_size = 0;
    std::deque<spool_kept_batch> m_kept;
    size_t m_kept_bytes = 0;
    bool m_kept_short = false; // the oldest batches were no longer kept in memory (said once)
    std::vector<std::string> m_notices;
};

// A new 128-bit random id as 32 lowercase hexadecimal digits, from the kernel's generator; empty
// when it cannot be had (a weaker id is never made up instead).
std::string NewServerId();
