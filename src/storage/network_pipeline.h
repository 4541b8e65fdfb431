// How saves reach the network database without a frame waiting for the disk or the network: the
// game thread hands the saves over; the spool thread writes them to the local spool, and the save
// is acknowledged once it is on disk; the network thread applies the spooled batches in their
// order, all that wait together in one transaction, and only then are they marked done in the spool. Batches an earlier run left in
// the spool go first. While the database cannot be reached the batches wait in the spool, the
// network thread tries again after a pause that grows, and the outage is said once when it starts
// and once when it ends. What the threads finish comes back at the start of a frame (Frame).
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "storage/mariadb_connection.h"
#include "storage/network_batches.h"
#include "storage/network_spool.h"
#include "storage/network_worker.h"
#include "storage/storage_status.h"

struct network_settings {
    MariaDBSettings db;
    std::string spool_path;
    // This server as the network knows it: its batches' id is registered with both, so that a
    // copied server root, or a spool restored from a backup, is told apart from the original.
    std::string host_name;
    std::string game_dir;
    bool steamid_save = true; // the rule this server would use; the network's stored one wins
    // The rule comes later, by SetMatchingRule (once the administrator's settings have run):
    // until then nothing is sent to the network database, which a first server would make by it.
    bool rule_later = false;
    change_rules rules;       // taken on the game thread; SetRules replaces them
    record_values fresh;      // what a new record starts with
    // Why the database cannot be used at all (database.txt is not usable): the server runs as in
    // an outage, the saves waiting in the spool, so that nothing it keeps is split off the network.
    std::string unusable;
};

class CRPG_NetworkPipeline {
  public:
    // Game thread, each: whether the saves are in the spool; the players' rows once applied.
    using Acknowledged = std::function<void(bool in_spool)>;
    using Applied = std::function<void(const std::vector<network_row> &rows)>;
    // Game thread: a player's row, from the network database, or the last one this server saw or
    // saved of him (from_spool) during an outage and while saves handed over are on their way.
    using Found = std::function<void(StoredLookup found, const network_row &row, bool from_spool)>;
    // Runs on the network thread with the connection; false with the error when it failed.
    using Question = std::function<bool(CRPG_MariaDBConnection &db, std::string &error)>;
    using Answered = std::function<void(bool ok, const std::string &error)>;
    // Where the console lines go ("Warning", text); the console by default.
    using Report = std::function<void(const char *type, const std::string &text)>;

    explicit CRPG_NetworkPipeline(Report report = nullptr);
    ~CRPG_NetworkPipeline();
    CRPG_NetworkPipeline(const CRPG_NetworkPipeline &) = delete;
    CRPG_NetworkPipeline &operator=(const CRPG_NetworkPipeline &) = delete;

    // Opens the spool and starts both threads; the batches left in the spool are sent first.
    void Start(const network_settings &settings);
    void Save(std::vector<spool_save> saves, Acknowledged acknowledged = nullptr, Applied applied = nullptr);
    void Lookup(const spool_player_key &key, Found found);
    // Any other work with the network database (ranks, the administrator's commands), in turn
    // with the batches; answered at the start of a later frame.
    void Ask(Question question, Answered answered);
    // Start of a frame: what the threads finished, and the next batch when one is due.
    void Frame();
    // The matching rule this server would use, when Start was told it comes later; the first call
    // counts, and what was held back goes out from the next frame on (game thread).
    void SetMatchingRule(bool steamid_save);
    // The settings the rule reads, for the batches sent from now on (game thread).
    void SetRules(const change_rules &rules, const record_values &fresh);
    // At the unload: the batches waiting are sent and what the threads still have is finished, for
    // at most limit (not waiting for a database that is out); the spool thread then writes every
    // save handed over. Batches not applied stay in the spool for the next start. The answers that
    // arrive meanwhile are delivered as by Frame.
    void Stop(std::chrono::milliseconds limit);

    bool Outage() const { return m_outage; }
    // Whether the database answered the last time it was asked: -1 not asked yet, 0 no, 1 yes;
    // since when (unix time).
    int Reachable() const { return m_reach; }
    long long ReachableSince() const { return m_reach_since; }
    // The last failure said, and when (unix time, 0 for none).
    const std::string &LastError() const { return m_last_error; }
    long long LastErrorAt() const { return m_last_error_at; }
    // Why no save can be kept in the spool; empty while it can.
    const std::string &SpoolError() const { return m_spool_error; }
    const std::string &SpoolPath() const { return m_settings.spool_path; }
    // Unix time of the oldest batch waiting; 0 for none.
    long long OldestWaiting() const { return m_waiting.empty() ? 0 : m_waiting.front().batch.created; }
    // The saves set aside since the start, oldest first (game thread).
    std::vector<storage_set_aside> SetAside() const { return m_set_aside; }
    // Batches in the spool not yet applied, as far as the game thread knows.
    size_t Waiting() const { return m_waiting.size(); }
    // The matching rule of the network, once connected; the server's own until then.
    bool SteamidSave() const { return m_steamid_save; }
    // The same for a question running on the network thread (and only there): its schema's rule.
    bool NetworkSteamidSave() const { return m_network.steamid_save; }

  private:
    // The saves of a frame's Save calls go to the spool as one batch; each call's own share of it.
    struct caller {
        std::vector<size_t> saves; // where its saves are in the batch
        Acknowledged acknowledged;
        Applied applied;
    };
    struct waiting_batch {
        spool_batch batch;
        std::vector<caller> callers; // none for a batch an earlier run left
        // Once handed to the network thread a batch stays as it is: it may have been applied.
        bool handed = false;
        // The batches folded into it, and the spool's jobs that write that into the file: it goes
        // out only once the file holds what it holds, so that a crash never leaves both there.
        std::vector<spool_batch_id> folded;
        unsigned folds_running = 0;
        bool fold_failed = false;
    };
    // The network thread's own: touched only by its jobs.
    struct network_side {
        std::unique_ptr<CRPG_MariaDBConnection> db;
        bool schema = false;
        bool steamid_save = true;
        std::string registered; // the server id registered on this connection
        std::chrono::steady_clock::time_point retry_at{};
        std::chrono::milliseconds pause{0};
        std::string last_error;
    };
    struct send_result {
        BatchOutcome outcome = BatchOutcome::Failed;
        bool unreachable = false; // no connection could be had: an outage
        bool steamid_save = true;
        std::string error;
        size_t batches = 0; // from the head of the queue, sent together
        batches_applied applied;
        // The id is another server's, or this spool is older than what the network has seen of it:
        // a new id is needed, the batches up to held_through being the network's already.
        bool replace_id = false;
        int64_t held_through = 0;
        std::string why;
    };
    // On the network thread: the connection and the schema, unless the database cannot be had.
    bool connect_side(std::string &error, bool &unreachable);
    // A row from the network as the spool keeps it for an outage, seen now.
    static spool_last_row last_row_of(const network_row &row);
    void network_lookup(const spool_player_key &key, Found found);
    void spool_lookup(const spool_player_key &key, Found found);
    void send_lookups();
    void outage_started(const std::string &error);
    void outage_ended();
    void failed(const std::string &error);
    // A statement that has had no answer for long is said once, and its answer when it comes.
    void watch_waits();
    // The line for a login or database the network refused: the cause and what to change.
    std::string refusal_text(unsigned number, const std::string &error) const;
    void send_next();
    void sent(const send_result &result);
    void set_aside(const send_result &result, const std::vector<spool_batch_id> &done,
                   std::vector<std::pair<spool_player_key, spool_last_row>> last_rows);
    // The saves handed over this frame go to the spool (at the start of the next, and at the stop).
    void spool_gathered();
    // A batch now in the spool joins the last one waiting, when that one was never handed over
    // and has room; false when it waits on its own.
    bool fold_into_open(spool_batch &later, std::vector<caller> &callers);
    void write_fold(waiting_batch &open);
    // On the network thread: registers the id, or finds that it must be replaced.
    bool register_server(const std::string &server_id, int64_t next_seq, int64_t opened_seq, send_result &result);
    void replace_server_id(const send_result &result);
    void report(const char *type, const std::string &text) const;

    Report m_report;
    network_settings m_settings;
    change_rules m_rules;   // game thread's: copied into each batch's job
    record_values m_fresh;
    CRPG_NetworkWorker m_spool_thread, m_network_thread;
    CRPG_NetworkSpool m_spool;   // the spool thread's
    network_side m_network;      // the network thread's
    std::mutex m_db_lock;        // m_network.db made or dropped, against Interrupt at the unload
    std::deque<waiting_batch> m_waiting;
    std::vector<spool_save> m_gathered; // handed over since the last frame
    std::vector<caller> m_gathered_callers;
    std::vector<storage_set_aside> m_set_aside;
    // What the network thread has to say (a schema brought up to date), for the game thread.
    std::mutex m_notices_lock;
    std::vector<std::string> m_notices;
    // Lookups ready for the network, sent together at the next frame.
    struct ready_lookup {
        spool_player_key key;
        Found found;
    };
    std::vector<ready_lookup> m_lookups;
    // Saves handed over; of them applied or never spooled. While they differ, lookups are answered
    // from the spool.
    uint64_t m_handed = 0, m_settled = 0;
    bool m_started = false, m_spool_open = false, m_sending = false, m_outage = false;
    // The last send failed: the next one is only what was handed over before, so that what came
    // since goes on folding meanwhile. While the id is replaced nothing is folded.
    bool m_retrying = false, m_replacing = false;
    std::chrono::steady_clock::time_point m_fold_retry_at{};
    bool m_steamid_save = true;
    // The network's matching rule as its schema has it, once the network thread has read it
    // (-1 before); the game thread takes it up, and says so when it differs from this server's.
    std::atomic<int> m_network_rule{-1};
    std::atomic<bool> m_stopping{false}; // set by Stop: questions still queued are not asked
    bool m_rule_known = false;
    bool m_rule_given = true; // false while this server's own rule is still to come
    struct held_question {
        Question question;
        Answered answered;
    };
    std::vector<held_question> m_held_questions; // asked before the rule was given
    std::chrono::steady_clock::time_point m_next_try{};
    std::chrono::milliseconds m_pause{0};
    // What the administrator is told of the database (game thread's).
    int m_reach = -1;
    long long m_reach_since = 0;
    std::string m_last_error;
    long long m_last_error_at = 0;
    std::string m_spool_error;
    unsigned m_refusal_said = 0;
    // The error number of a refused login or database, set by the network thread (0: none).
    std::atomic<unsigned> m_refusal{0};
    // The statement the network thread waits on, and the one said to have no answer (game thread).
    MariaDBWaitWatch m_wait_watch;
    long long m_silent_since = 0;
    // Batches an earlier run left in the spool, and of them not yet applied.
    size_t m_left_total = 0, m_left_waiting = 0;
    unsigned m_failures = 0; // of the batches at the head, for reasons other than the network
    unsigned m_done_since_prune = 0;
    int64_t m_next_seq = 1;   // at least the spool's next sequence number
    int64_t m_opened_seq = 1; // the spool's next sequence number when it was opened
};
