#include "storage/network_pipeline.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <thread>

#include <mysqld_error.h>

#include "havlok_misc.h"
#include "storage/mariadb_library.h"
#include "storage/network_fold.h"
#include "storage/network_ranks.h"
#include "storage/network_schema.h"

namespace {

using std::chrono::milliseconds;

const milliseconds kFirstPause(250);
const milliseconds kLongestPause(30000);
constexpr unsigned kPruneEvery = 64; // batches marked done between two prunes of the spool
constexpr unsigned kTriesBeforeSplitting = 5;
constexpr long long kKeepAppliedIds = 30LL * 24 * 3600;
// A statement without an answer this long is said: longer than any lock wait (which ends as the
// statement's error after half the read timeout), shorter than the read timeout itself.
constexpr long long kSilentMs = 6000;

long long steady_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

CRPG_NetworkPipeline::CRPG_NetworkPipeline(Report report) : m_report(std::move(report)) {}

CRPG_NetworkPipeline::~CRPG_NetworkPipeline() { Stop(milliseconds(0)); }

void CRPG_NetworkPipeline::report(const char *type, const std::string &text) const {
    if (m_report)
        m_report(type, text);
    else
        CRPG_Utils::ConsoleMsg("%s", type, text.c_str());
}

void CRPG_NetworkPipeline::Start(const network_settings &settings) {
    if (m_started)
        return;
    m_started = true;
    m_settings = settings;
    m_rules = settings.rules;
    m_fresh = settings.fresh;
    m_steamid_save = settings.steamid_save;
    m_network.steamid_save = settings.steamid_save;
    if (!settings.unusable.empty()) {
        m_reach = 0;
        m_reach_since = (long long)time(nullptr);
        failed(settings.unusable);
    }
    m_rule_given = !settings.rule_later;
    m_spool_thread.Start();
    m_network_thread.Start();

    struct opened {
        bool ok = false;
        std::string error;
        std::vector<spool_batch> pending;
        int64_t next_seq = 1;
    };
    auto result = std::make_shared<opened>();
    m_spool_thread.Post(
        [this, result] {
            result->ok = m_spool.Open(m_settings.spool_path) && m_spool.Pending(result->pending);
            if (!result->ok)
                result->error = m_spool.LastError();
            result->next_seq = m_spool.NextSequence();
        },
        [this, result] {
            if (!result->ok) {
                m_spool_error = result->error;
                report("Error", "The spool " + m_settings.spool_path + " cannot be used (" + result->error +
                                    "): saves cannot reach the network database");
                return;
            }
            m_spool_open = true;
            m_spool_error.clear();
            m_next_seq = std::max(m_next_seq, result->next_seq);
            m_opened_seq = result->next_seq;
            // What an earlier run could not send goes first, in its order.
            std::deque<waiting_batch> left;
            for (spool_batch &batch : result->pending) {
                if (batch.damaged) {
                    report("Error", "A damaged batch of saves in " + m_settings.spool_path + " was skipped");
                    spool_batch_id id = batch.id;
                    m_spool_thread.Post([this, id] { m_spool.MarkDone(id); });
                    continue;
                }
                waiting_batch waiting;
                waiting.batch = std::move(batch);
                waiting.handed = true; // an earlier run may have sent it
                left.push_back(std::move(waiting));
            }
            m_handed += left.size();
            m_left_total = m_left_waiting = left.size();
            m_waiting.insert(m_waiting.begin(), std::make_move_iterator(left.begin()),
                             std::make_move_iterator(left.end()));
        });
}

void CRPG_NetworkPipeline::Save(std::vector<spool_save> saves, Acknowledged acknowledged, Applied applied) {
    if (!m_started) {
        if (acknowledged)
            acknowledged(false);
        return;
    }
    // Players leaving together reach the spool, and then the network, together.
    if (m_gathered_callers.empty() || m_gathered.size() + saves.size() > CRPG_NetworkBatches::kMostSaves) {
        spool_gathered();
        ++m_handed;
    }
    caller c{{}, std::move(acknowledged), std::move(applied)};
    for (size_t n = 0; n < saves.size(); ++n)
        c.saves.push_back(m_gathered.size() + n);
    m_gathered_callers.push_back(std::move(c));
    m_gathered.insert(m_gathered.end(), std::make_move_iterator(saves.begin()), std::make_move_iterator(saves.end()));
}

void CRPG_NetworkPipeline::spool_gathered() {
    if (m_gathered_callers.empty())
        return;
    struct appended {
        bool ok = false;
        std::string error;
        spool_batch batch;
        std::vector<std::string> notices;
        std::vector<caller> callers;
    };
    auto result = std::make_shared<appended>();
    result->batch.saves.swap(m_gathered);
    result->callers.swap(m_gathered_callers);
    m_spool_thread.Post(
        [this, result] {
            // A spool that failed before (a full disk, a file system gone read-only) is opened again.
            if (!m_spool.IsOpen())
                m_spool.Open(m_settings.spool_path);
            const int64_t seq = m_spool.NextSequence();
            result->ok = m_spool.IsOpen() && m_spool.Append(result->batch.saves, result->batch.id);
            result->notices = m_spool.TakeNotices();
            if (result->ok)
                return;
            result->error = m_spool.IsOpen() ? m_spool.LastError() : "the spool is not open";
            // A commit that reported a failure of the disk may still have reached it: the file,
            // opened again, says whether the batch is there, so that its saves are not handed
            // back to the records and sent a second time.
            m_spool.Close();
            if (m_spool.Open(m_settings.spool_path) && m_spool.NextSequence() > seq) {
                result->ok = true;
                result->batch.id = spool_batch_id{m_spool.ServerId(), seq};
            }
        },
        [this, result] {
            for (const std::string &notice : result->notices)
                report("Warning", notice);
            if (!result->ok) {
                m_spool_error = result->error;
                report("Error", "Saves could not be written to " + m_settings.spool_path + " (" + result->error + ")");
                ++m_settled;
            } else {
                m_spool_error.clear();
                m_spool_open = true; // a spool that could not be opened at the start may be now
                m_next_seq = std::max(m_next_seq, result->batch.id.seq + 1);
            }
            std::vector<Acknowledged> told;
            for (caller &c : result->callers)
                told.push_back(std::move(c.acknowledged));
            if (result->ok && !fold_into_open(result->batch, result->callers)) {
                waiting_batch waiting;
                waiting.batch = std::move(result->batch);
                waiting.callers = std::move(result->callers);
                m_waiting.push_back(std::move(waiting));
            }
            for (Acknowledged &acknowledged : told)
                if (acknowledged)
                    acknowledged(result->ok);
        });
}

bool CRPG_NetworkPipeline::fold_into_open(spool_batch &later, std::vector<caller> &callers) {
    if (m_waiting.empty() || m_replacing || m_stopping.load())
        return false;
    waiting_batch &open = m_waiting.back();
    std::vector<size_t> where;
    if (open.handed || !FoldSaves(open.batch.saves, later.saves, CRPG_NetworkBatches::kMostSaves, where))
        return false;
    for (caller &c : callers) {
        for (size_t &n : c.saves)
            n = where[n];
        open.callers.push_back(std::move(c));
    }
    open.folded.push_back(later.id);
    write_fold(open);
    return true;
}

// The whole fold so far each time: a fold the disk refused is made good by the next one.
void CRPG_NetworkPipeline::write_fold(waiting_batch &open) {
    ++open.folds_running;
    struct written {
        bool ok = false;
        std::string error;
        std::vector<std::string> notices;
    };
    auto result = std::make_shared<written>();
    spool_batch_id into = open.batch.id;
    std::vector<spool_save> saves = open.batch.saves;
    std::vector<spool_batch_id> folded = open.folded;
    m_spool_thread.Post(
        [this, result, into, saves, folded] {
            result->ok = m_spool.Fold(into, saves, folded);
            if (!result->ok)
                result->error = m_spool.LastError();
            result->notices = m_spool.TakeNotices();
        },
        [this, result, into] {
            for (const std::string &notice : result->notices)
                report("Warning", notice);
            for (waiting_batch &waiting : m_waiting) {
                if (!(waiting.batch.id == into))
                    continue;
                --waiting.folds_running;
                if (!result->ok && !waiting.fold_failed)
                    report("Error", "Saves waiting in " + m_settings.spool_path + " could not be merged (" +
                                        result->error + "): it is tried again");
                waiting.fold_failed = !result->ok;
                m_fold_retry_at = std::chrono::steady_clock::now() + kFirstPause;
                return;
            }
        });
}

void CRPG_NetworkPipeline::SetMatchingRule(bool steamid_save) {
    if (m_rule_given)
        return;
    m_rule_given = true;
    // Read by the network thread only in jobs posted from here on.
    m_settings.steamid_save = steamid_save;
    m_steamid_save = steamid_save;
    std::vector<held_question> held;
    held.swap(m_held_questions);
    for (held_question &asked : held)
        Ask(std::move(asked.question), std::move(asked.answered));
}

void CRPG_NetworkPipeline::SetRules(const change_rules &rules, const record_values &fresh) {
    m_rules = rules;
    m_fresh = fresh;
}

void CRPG_NetworkPipeline::Frame() {
    spool_gathered();
    m_spool_thread.TakeFinished();
    m_network_thread.TakeFinished();
    watch_waits();
    std::vector<std::string> notices;
    {
        std::lock_guard<std::mutex> hold(m_notices_lock);
        notices.swap(m_notices);
    }
    for (const std::string &notice : notices)
        report("Notice", notice);
    int rule = m_network_rule.load();
    if (rule >= 0 && !m_rule_known) {
        m_rule_known = true;
        m_steamid_save = rule == 1;
        if (m_steamid_save != m_settings.steamid_save)
            report("Warning", std::string("havlok_steamid_save is ") + (m_settings.steamid_save ? "1" : "0") +
                                  " here, but the network database was made matching players " +
                                  (m_steamid_save ? "by SteamID" : "by name and SteamID") +
                                  ": its rule is used, on every server alike");
    }
    if (!m_waiting.empty()) {
        waiting_batch &open = m_waiting.back();
        if (open.fold_failed && !open.folds_running && std::chrono::steady_clock::now() >= m_fold_retry_at)
            write_fold(open);
    }
    if (!m_rule_given)
        return;
    send_lookups();
    if (!m_sending && m_spool_open && !m_waiting.empty() && std::chrono::steady_clock::now() >= m_next_try)
        send_next();
}

bool CRPG_NetworkPipeline::connect_side(std::string &error, bool &unreachable) {
    network_side &side = m_network;
    unreachable = false;
    if (!m_settings.unusable.empty()) {
        error = m_settings.unusable;
        unreachable = true;
        return false;
    }
    if (!side.db) {
        const CRPG_MariaDBLibrary *library = CRPG_MariaDBLibrary::Shared(error);
        if (!library) {
            unreachable = true;
            return false;
        }
        library->ThreadStart();
        std::lock_guard<std::mutex> hold(m_db_lock);
        side.db = std::make_unique<CRPG_MariaDBConnection>(*library);
        side.db->Watch(&m_wait_watch);
    }
    if (!side.db->Connected()) {
        side.schema = false;
        side.registered.clear();
        // While the database is out, one try per pause: the jobs behind it do not each wait for
        // the connect timeout.
        auto now = std::chrono::steady_clock::now();
        if (now < side.retry_at) {
            error = side.last_error;
            unreachable = true;
            return false;
        }
        if (!side.db->Connect(m_settings.db)) {
            side.pause = std::min(kLongestPause, side.pause.count() ? side.pause * 2 : kFirstPause);
            side.retry_at = now + side.pause;
            error = side.last_error = side.db->Error();
            m_refusal.store(side.db->Refused() ? side.db->ErrorNumber() : 0);
            unreachable = true;
            return false;
        }
        m_refusal.store(0);
        side.pause = milliseconds(0);
    }
    if (!side.schema) {
        std::string notice;
        if (!CRPG_NetworkSchema::Ensure(*side.db, m_settings.steamid_save, side.steamid_save, error, &notice)) {
            unreachable = side.db->Lost();
            return false;
        }
        if (!notice.empty()) {
            std::lock_guard<std::mutex> hold(m_notices_lock);
            m_notices.push_back(notice);
        }
        side.schema = true;
        m_network_rule.store(side.steamid_save ? 1 : 0);
        // A batch is sent again only until its answer arrives; its id is not needed for long.
        std::string ignored;
        CRPG_NetworkRanks::ForgetAppliedBefore(*side.db, (long long)time(nullptr) - kKeepAppliedIds, ignored);
        if (side.db->Lost()) {
            error = side.db->Error();
            unreachable = true;
            return false;
        }
    }
    return true;
}

void CRPG_NetworkPipeline::Lookup(const spool_player_key &key, Found found) {
    if (!m_started) {
        if (found)
            found(StoredLookup::Failed, network_row(), false);
        return;
    }
    // While saves handed over are not applied yet, the network's row may lack them (a player back
    // at the next map, or reconnecting at once): the spool's last row holds them, and his later
    // saves meet the network's row by the rule all the same.
    if (m_outage || m_settled < m_handed)
        spool_lookup(key, std::move(found));
    else
        network_lookup(key, std::move(found));
}

// The last row this server saw of him (or saved for him) serves him until the database is back.
// One this server never saw has no saves of its own on their way: while the database can be
// reached his row is the network's (the saves waiting are other players').
void CRPG_NetworkPipeline::spool_lookup(const spool_player_key &key, Found found) {
    // Saves handed over before it (a map change's, in the same frame) are in the spool before it is read.
    spool_gathered();
    auto last = std::make_shared<spool_last_row>();
    auto last_found = std::make_shared<StoredLookup>(StoredLookup::Failed);
    m_spool_thread.Post([this, key, last, last_found] { *last_found = m_spool.LookupLastRow(key, *last); },
                        [this, key, last, last_found, found] {
                            if (*last_found == StoredLookup::Missing && !m_outage) {
                                network_lookup(key, found);
                                return;
                            }
                            network_row row;
                            row.values = last->values;
                            row.language = last->language;
                            if (found)
                                found(*last_found, row, true);
                        });
}

void CRPG_NetworkPipeline::network_lookup(const spool_player_key &key, Found found) {
    m_lookups.push_back(ready_lookup{key, std::move(found)});
}

// The lookups of a frame go out as one question: at a map change every player's row in one round
// trip, which counts when the database is far away.
void CRPG_NetworkPipeline::send_lookups() {
    if (m_lookups.empty())
        return;
    struct looked_up {
        std::vector<ready_lookup> asked;
        std::vector<network_row> rows;
        bool ok = false, unreachable = false;
        std::string error;
    };
    auto result = std::make_shared<looked_up>();
    result->asked.swap(m_lookups);
    std::vector<spool_player_key> keys;
    for (const ready_lookup &lookup : result->asked)
        keys.push_back(lookup.key);
    m_network_thread.Post(
        [this, result, keys] {
            if (m_stopping.load()) {
                result->error = "the plug-in is unloading";
                return;
            }
            if (!connect_side(result->error, result->unreachable))
                return;
            std::vector<std::string> matches;
            for (const spool_player_key &key : keys)
                matches.push_back(
                    CRPG_NetworkSchema::MatchKey(m_network.steamid_save, key.name.c_str(), key.steamid.c_str()));
            result->ok = CRPG_NetworkBatches::ReadMany(*m_network.db, matches, result->rows, result->error);
            result->unreachable = !result->ok && m_network.db->Lost();
        },
        [this, result] {
            if (result->ok) {
                outage_ended();
                std::vector<std::pair<spool_player_key, spool_last_row>> seen;
                for (size_t n = 0; n < result->asked.size() && n < result->rows.size(); ++n) {
                    const network_row &row = result->rows[n];
                    ready_lookup &lookup = result->asked[n];
                    StoredLookup found = row.player_id < 0 ? StoredLookup::Missing : StoredLookup::Found;
                    if (found == StoredLookup::Found)
                        seen.emplace_back(lookup.key, last_row_of(row));
                    if (lookup.found)
                        lookup.found(found, row, false);
                }
                // One transaction for the frame's rows: one wait for the disk, not one each.
                if (!seen.empty())
                    m_spool_thread.Post([this, seen] { m_spool.UpsertLastRows(seen); });
                return;
            }
            if (!result->unreachable) {
                failed(result->error);
                if (!m_stopping.load())
                    report("Error", "Players' rows could not be read (" + result->error + ")");
                for (ready_lookup &lookup : result->asked) {
                    if (lookup.found)
                        lookup.found(StoredLookup::Failed, network_row(), false);
                }
                return;
            }
            outage_started(result->error);
            for (ready_lookup &lookup : result->asked)
                spool_lookup(lookup.key, std::move(lookup.found));
        });
}

void CRPG_NetworkPipeline::Ask(Question question, Answered answered) {
    if (!m_started) {
        if (answered)
            answered(false, "the network database is not in use");
        return;
    }
    if (!m_rule_given) {
        m_held_questions.push_back(held_question{std::move(question), std::move(answered)});
        return;
    }
    struct asked {
        bool ok = false, unreachable = false;
        std::string error;
    };
    auto result = std::make_shared<asked>();
    m_network_thread.Post(
        [this, result, question] {
            // At the unload only the saves are worth the wait.
            if (m_stopping.load()) {
                result->error = "the plug-in is unloading";
                return;
            }
            if (!connect_side(result->error, result->unreachable))
                return;
            result->ok = question(*m_network.db, result->error);
            result->unreachable = !result->ok && m_network.db->Lost();
        },
        [this, result, answered] {
            if (result->unreachable)
                outage_started(result->error);
            else if (result->ok)
                outage_ended();
            if (answered)
                answered(result->ok, result->error);
        });
}

spool_last_row CRPG_NetworkPipeline::last_row_of(const network_row &row) {
    spool_last_row last;
    last.values = row.values;
    last.language = row.language;
    last.seen = (int64_t)time(nullptr);
    return last;
}

void CRPG_NetworkPipeline::outage_started(const std::string &error) {
    // The unload's own deadline cuts the connection: no outage of the database's.
    if (m_stopping.load())
        return;
    // A refused login or database is the settings' fault: said as such, again when the cause changes.
    unsigned refusal = m_refusal.load();
    if (refusal && refusal != m_refusal_said)
        report("Error", refusal_text(refusal, error));
    else if (!m_outage && !refusal)
        report("Warning", "The network database cannot be reached (" + error + "): saves wait in " +
                              m_settings.spool_path + " until it is back");
    m_refusal_said = refusal;
    if (m_reach != 0)
        m_reach_since = (long long)time(nullptr);
    m_reach = 0;
    failed(error);
    m_outage = true;
}

void CRPG_NetworkPipeline::outage_ended() {
    if (m_outage)
        report("Notice", "The network database is reached again: " + std::to_string(m_waiting.size()) +
                             " waiting batches of saves are sent");
    m_outage = false;
    m_refusal_said = 0;
    if (m_reach != 1)
        m_reach_since = (long long)time(nullptr);
    m_reach = 1;
}

void CRPG_NetworkPipeline::failed(const std::string &error) {
    m_last_error = error;
    m_last_error_at = (long long)time(nullptr);
}

std::string CRPG_NetworkPipeline::refusal_text(unsigned number, const std::string &error) const {
    const MariaDBSettings &db = m_settings.db;
    std::string fix;
    if (number == ER_BAD_DB_ERROR)
        fix = "the database " + db.database + " does not exist on " + db.host +
              ": create it there (CREATE DATABASE " + db.database +
              ") or correct \"database\" in cfg/havlok/database.txt";
    else if (number == ER_DBACCESS_DENIED_ERROR)
        fix = "the user " + db.user + " may not use the database " + db.database + ": grant it (GRANT ALL ON " +
              db.database + ".* TO the user) or correct \"user\" in cfg/havlok/database.txt";
    else
        fix = "the login as " + db.user + " is refused: correct \"user\" and \"password\" in "
              "cfg/havlok/database.txt, or create that user on the database server for this host";
    return "The network database refused this server (" + error + "): " + fix + "; saves wait in " +
           m_settings.spool_path + " and are sent once it is let in";
}

void CRPG_NetworkPipeline::watch_waits() {
    long long since = m_wait_watch.since_ms.load();
    long long now = steady_ms();
    if (!m_silent_since) {
        if (since && now - since >= kSilentMs) {
            m_silent_since = since;
            report("Warning", "The network database has not answered for " + std::to_string((now - since) / 1000) +
                                  " s (the connection gives up after " + std::to_string(m_settings.db.read_timeout) +
                                  " s): saves wait in " + m_settings.spool_path);
        }
        return;
    }
    if (since == m_silent_since)
        return;
    // Answered, or given up on: the outage that follows is said by its own line.
    if (!m_wait_watch.lost.load())
        report("Notice", "The network database answers again, after " +
                             std::to_string((now - m_silent_since + 500) / 1000) + " s");
    m_silent_since = 0;
}

void CRPG_NetworkPipeline::send_next() {
    auto result = std::make_shared<send_result>();
    // Everything waiting goes together, up to a transaction's worth; the batches stay at the head
    // of the queue, owned by the game thread, and the job reads copies. A batch whose fold the
    // file does not hold yet waits for it, and so do those behind it.
    auto batches = std::make_shared<std::vector<spool_batch>>();
    size_t saves = 0;
    for (waiting_batch &waiting : m_waiting) {
        if (waiting.folds_running || waiting.fold_failed || (m_retrying && !waiting.handed))
            break;
        if (!batches->empty() && saves + waiting.batch.saves.size() > CRPG_NetworkBatches::kMostSaves)
            break;
        waiting.handed = true;
        batches->push_back(waiting.batch);
        saves += waiting.batch.saves.size();
    }
    if (batches->empty())
        return;
    m_sending = true;
    result->batches = batches->size();
    int64_t next_seq = m_next_seq, opened_seq = m_opened_seq;
    change_rules rules = m_rules;
    record_values fresh = m_fresh;
    // An error that stays through the tries is taken for one save's: the next try looks for it.
    const bool any_error = m_failures >= kTriesBeforeSplitting;
    m_network_thread.Post(
        [this, result, batches, next_seq, opened_seq, rules, fresh, any_error] {
            network_side &side = m_network;
            if (!connect_side(result->error, result->unreachable))
                return;
            result->steamid_save = side.steamid_save;
            const std::string &server_id = batches->front().id.server_id;
            if (side.registered != server_id && !register_server(server_id, next_seq, opened_seq, *result))
                return;
            result->outcome = CRPG_NetworkBatches::ApplyMany(*side.db, *batches, side.steamid_save, rules, fresh,
                                                             (long long)time(nullptr), any_error, result->applied,
                                                             result->error);
            result->unreachable = result->outcome == BatchOutcome::Failed && side.db->Lost();
        },
        [this, result] {
            m_sending = false;
            if (m_waiting.size() >= result->batches)
                sent(*result);
        });
}

bool CRPG_NetworkPipeline::register_server(const std::string &server_id, int64_t next_seq, int64_t opened_seq,
                                           send_result &result) {
    CRPG_MariaDBConnection &db = *m_network.db;
    MariaDBResult known;
    // The last batch seen: the newest one recorded, or the one kept when old records were removed.
    if (!db.Execute("SELECT host, game_dir, GREATEST(last_seq, COALESCE((SELECT MAX(seq) FROM havlok_batches b "
                    "WHERE b.server_id = s.server_id), 0)) FROM havlok_servers s WHERE server_id = ?",
                    {server_id}, &known)) {
        result.error = db.Error();
        result.unreachable = db.Lost();
        return false;
    }
    if (known.rows.empty()) {
        // Two starts of one new id at once: the second finds the first's row next time.
        if (!db.Execute("INSERT IGNORE INTO havlok_servers (server_id, host, game_dir, last_seq, registered) "
                        "VALUES (?, ?, ?, 0, ?)",
                        {server_id, m_settings.host_name, m_settings.game_dir, (long long)time(nullptr)})) {
            result.error = db.Error();
            result.unreachable = db.Lost();
            return false;
        }
        m_network.registered = server_id;
        return true;
    }
    const auto &row = known.rows[0];
    int64_t last_seq = row[2] ? std::strtoll(row[2]->c_str(), nullptr, 10) : 0;
    if (!row[0] || !row[1] || *row[0] != m_settings.host_name || *row[1] != m_settings.game_dir) {
        result.why = "it is registered to " + (row[0] ? *row[0] : std::string("?")) + ":" +
                     (row[1] ? *row[1] : std::string("?")) + " (a copied server root?)";
    } else if (last_seq >= next_seq) {
        result.why = "the network has seen its batch " + std::to_string(last_seq) + " and this spool is at " +
                     std::to_string(next_seq - 1) + " (a spool restored from a backup?)";
    } else {
        m_network.registered = server_id;
        return true;
    }
    // The batches the spool held when it was opened are the other server's too (a copy), or were
    // sent before the backup was restored, since batches are applied in their order: the network
    // has them, or gets them from their first owner. Only what came after is this server's own.
    result.replace_id = true;
    result.held_through = opened_seq - 1;
    return false;
}

void CRPG_NetworkPipeline::replace_server_id(const send_result &result) {
    struct replaced {
        bool ok = false;
        spool_replacement report;
        std::vector<spool_batch> pending;
        int64_t next_seq = 1;
        std::string error;
    };
    auto done = std::make_shared<replaced>();
    int64_t held = result.held_through;
    std::string why = result.why;
    m_sending = true; // nothing goes out until the batches carry their new ids
    m_replacing = true;
    m_spool_thread.Post(
        [this, done, held] {
            done->ok = m_spool.ReplaceServerId(held, done->report) && m_spool.Pending(done->pending);
            done->next_seq = m_spool.NextSequence();
            if (!done->ok)
                done->error = m_spool.LastError();
        },
        [this, done, why] {
            m_sending = false;
            m_replacing = false;
            if (!done->ok) {
                report("Error", "The server id could not be replaced (" + done->error + "); saves wait");
                m_next_try = std::chrono::steady_clock::now() + kLongestPause;
                return;
            }
            report("Warning", "This server's id cannot be used: " + why + ". " + done->report.Text());
            // The batches keep their order; those the network held are gone, the others are renamed.
            std::deque<waiting_batch> renamed;
            size_t from = m_waiting.size() - std::min(m_waiting.size(), done->pending.size());
            for (size_t i = 0; i < from; ++i)
                m_settled += 1 + m_waiting[i].folded.size();
            for (size_t i = 0; i < done->pending.size(); ++i) {
                waiting_batch waiting;
                if (from + i < m_waiting.size())
                    waiting = std::move(m_waiting[from + i]);
                waiting.batch = std::move(done->pending[i]);
                waiting.handed = true; // folded no more: its id is new to the network, not its saves
                renamed.push_back(std::move(waiting));
            }
            m_waiting.swap(renamed);
            m_next_seq = done->next_seq;
        });
}

void CRPG_NetworkPipeline::sent(const send_result &result) {
    if (result.replace_id) {
        replace_server_id(result);
        return;
    }
    if (result.outcome == BatchOutcome::Failed) {
        m_retrying = true;
        m_pause = std::min(kLongestPause, m_pause.count() ? m_pause * 2 : kFirstPause);
        m_next_try = std::chrono::steady_clock::now() + m_pause;
        if (result.unreachable) {
            outage_started(result.error);
            return;
        }
        failed(result.error);
        if (++m_failures == 1 || m_failures % 10 == 0) {
            report("Error", "A batch of saves could not be applied (" + result.error + "); it is tried again");
        }
        return;
    }
    outage_ended();
    m_retrying = false;
    m_failures = 0;
    m_pause = milliseconds(0);
    m_steamid_save = result.steamid_save;
    std::vector<spool_batch_id> done;
    std::vector<std::pair<spool_player_key, spool_last_row>> last_rows;
    std::vector<std::pair<Applied, std::vector<network_row>>> answers;
    for (size_t b = 0; b < result.batches; ++b) {
        waiting_batch &head = m_waiting[b];
        const std::vector<network_row> &rows = result.applied.rows[b];
        done.push_back(head.batch.id);
        if (m_left_waiting && --m_left_waiting == 0)
            report("Notice", "The " + std::to_string(m_left_total) +
                                 " batches of saves the last run left in the spool have reached the network database");
        for (size_t i = 0; i < rows.size() && i < head.batch.saves.size(); ++i)
            last_rows.emplace_back(head.batch.saves[i].key, last_row_of(rows[i]));
        // A save folded into another is answered with the row of the two together.
        for (caller &c : head.callers) {
            if (!c.applied)
                continue;
            std::vector<network_row> own;
            for (size_t n : c.saves) {
                if (n < rows.size())
                    own.push_back(rows[n]);
            }
            answers.emplace_back(std::move(c.applied), std::move(own));
        }
        m_settled += head.folded.size();
    }
    set_aside(result, done, std::move(last_rows));
    m_waiting.erase(m_waiting.begin(), m_waiting.begin() + (long)result.batches);
    m_settled += result.batches;
    for (auto &answer : answers)
        answer.first(answer.second);
}

// The saves the database refused are named, and kept in the spool as a batch of their own that
// goes out at the next start; the batches they came in are done.
void CRPG_NetworkPipeline::set_aside(const send_result &result, const std::vector<spool_batch_id> &done,
                                     std::vector<std::pair<spool_player_key, spool_last_row>> last_rows) {
    std::vector<spool_save> kept;
    const int64_t now = (int64_t)time(nullptr);
    for (const refused_save &refused : result.applied.refused) {
        const spool_save &save = m_waiting[refused.batch].batch.saves[refused.save];
        kept.push_back(save);
        report("Error", "The network database refused the save of " + save.key.name + " (" + refused.reason +
                            "): it is kept in " + m_settings.spool_path + " and tried again at the next start");
        m_set_aside.push_back(storage_set_aside{save.key.name, refused.reason, now});
    }
    m_done_since_prune += (unsigned)done.size();
    bool prune = m_done_since_prune >= kPruneEvery;
    if (prune)
        m_done_since_prune = 0;
    auto next_seq = std::make_shared<int64_t>(0);
    m_spool_thread.Post(
        [this, done, prune, last_rows, kept, next_seq] {
            // Kept before the batches it came in are marked done, so that a crash between the two
            // sends those again (the network holds them) rather than losing it.
            spool_batch_id id;
            if (!kept.empty())
                m_spool.Append(kept, id);
            m_spool.UpsertLastRows(last_rows);
            for (const spool_batch_id &batch : done)
                m_spool.MarkDone(batch);
            if (prune)
                m_spool.PruneDone();
            *next_seq = m_spool.NextSequence();
        },
        [this, next_seq] { m_next_seq = std::max(m_next_seq, *next_seq); });
}

void CRPG_NetworkPipeline::Stop(milliseconds limit) {
    if (!m_started)
        return;
    auto give_up = std::chrono::steady_clock::now() + limit;
    m_stopping.store(true);
    spool_gathered();
    // What is waiting goes out while there is time and a database to take it.
    while (m_rule_given && std::chrono::steady_clock::now() < give_up && !m_outage &&
           (m_sending || m_spool_thread.Outstanding() > 0 || m_network_thread.Outstanding() > 0 ||
            (m_spool_open && !m_waiting.empty()))) {
        if (!m_sending && std::chrono::steady_clock::now() < m_next_try)
            break; // a batch that failed waits for its pause: the next start tries it
        Frame();
        std::this_thread::sleep_for(milliseconds(1));
    }
    // The connection ends on its own thread, when there is time for it.
    m_network_thread.Post([this] {
        if (m_network.db) {
            {
                std::lock_guard<std::mutex> hold(m_db_lock);
                m_network.db.reset();
            }
            std::string error;
            if (const CRPG_MariaDBLibrary *library = CRPG_MariaDBLibrary::Shared(error))
                library->ThreadEnd();
        }
    });
    auto left = std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(
                                              give_up - std::chrono::steady_clock::now()));
    if (left.count() == 0) {
        // Out of time: the statement the network thread waits on fails now, and nothing it
        // started is committed; its batch stays in the spool.
        std::lock_guard<std::mutex> hold(m_db_lock);
        if (m_network.db)
            m_network.db->Interrupt();
    }
    m_network_thread.Stop(left);
    // Every save handed over reaches the spool, and every batch applied is marked done there.
    m_spool_thread.Stop(milliseconds(10000));
    m_spool.Close();
    if (m_spool_open && !m_waiting.empty())
        report("Notice", std::to_string(m_waiting.size()) + " batches of saves wait in " + m_settings.spool_path +
                             ": they go out to the network database at the next start");
    m_network.db.reset();
    m_waiting.clear(); // in the spool, for the next start
    m_lookups.clear();
    std::vector<held_question> held;
    held.swap(m_held_questions);
    for (held_question &asked : held) {
        if (asked.answered)
            asked.answered(false, "the plug-in is unloading");
    }
    m_handed = m_settled = 0;
    m_left_total = m_left_waiting = 0;
    m_silent_since = 0;
    m_started = false;
    m_spool_open = false;
    m_sending = false;
    m_retrying = m_replacing = false;
    m_stopping.store(false);
}
