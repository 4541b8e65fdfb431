// The administrator's work on the network's stored players and the pruning, each walked a slice
// at a time on the network thread: one slice in flight at a time, so the saves keep their turn.
#include "storage/network_storage.h"

#include <ctime>

#include "havlok.h"
#include "havlok_console.h"
#include "havlok_misc.h"
#include "storage/network_admin.h"
#include "storage/network_copy.h"
#include "storage/walk_progress.h"

using Settings = CRPG_GlobalSettings;

namespace {

const std::chrono::seconds kUnloadLimit(10);
constexpr int kSaleRows = 400;    // owners sold per transaction
constexpr int kPruneRows = 256;   // players looked at per transaction
constexpr size_t kCopyRows = 500; // local players copied per transaction

} // namespace

// One sale or count. It belongs to the game thread: a slice gets copies of what it needs, and its
// results are added here only when its answer arrives.
struct CRPG_NetworkStorage::sale_state {
    unsigned item = 0;
    network_sale_prices prices;
    std::string cmdname;
    bool write = true;
    // True from the asking of a slice until its answer, which keeps a second slice of the job from
    // starting.
    bool asking = false;
    // at_id is the last id walked; the three mean nothing until bounds is true.
    int32_t first_id = 0, last_id = 0, at_id = 0;
    bool bounds = false;
    long owners = 0, sold = 0, in_play = 0;
    unsigned long long credits = 0;
    int reported_tenths = 0;
    // Rows of the players connected at the start: their saves carry the sale there.
    std::vector<int32_t> claimed;

    // Before the bounds are known nothing is walked.
    int Tenths() const { return bounds ? WalkedTenths(at_id, first_id, last_id) : 0; }
};

// The cursor moves only after a slice succeeded, and the bounds stay as they were when the walk
// began.
struct CRPG_NetworkStorage::prune_state {
    network_prune bounds;
    network_prune_cursor cursor;
    bool asking = false;
};

// The copy of one local file. The progress shown and continued from is that of the last slice that
// succeeded.
struct CRPG_NetworkStorage::copy_state {
    std::shared_ptr<CRPG_NetworkCopy> copy; // shared with the slice running on the network thread
    std::string path, cmdname;
    bool asking = false, opened = false;
    network_copy_progress progress;
    long total = 0;
    int reported_tenths = 0;
};

// Here, where the jobs' states are complete.
CRPG_NetworkStorage::CRPG_NetworkStorage(const CRPG_NetworkConfig &config) : m_config(config) {}

// Does nothing more when Close has already run.
CRPG_NetworkStorage::~CRPG_NetworkStorage() { Close(); }

void CRPG_NetworkStorage::Close() {
    if (!m_opened)
        return;
    // A count wrote nothing, so only a sale has anything to finish.
    if (m_sale)
        CRPG_Utils::ConsoleMsg("Stopped by the unload after %d%% of the stored players (%ld sold so far): run it "
                               "again to finish the rest; nobody is refunded twice",
                               m_sale->cmdname.c_str(), m_sale->Tenths() * 10, m_sale->sold);
    // The figures are those of the last answered slice, so one still in flight is not counted.
    if (m_copy)
        CRPG_Utils::ConsoleMsg("Stopped by the unload after %ld of %ld players: run it again to finish the rest",
                               m_copy->cmdname.c_str(), m_copy->progress.read, m_copy->total);
    // The threads first: a slice running there still has its job's state.
    m_pipeline.Stop(std::chrono::duration_cast<std::chrono::milliseconds>(kUnloadLimit));
    m_sale.reset();
    m_counts.clear();
    m_prune.reset();
    m_copy.reset();
    // Makes a second Close, such as the destructor's, return at once.
    m_opened = false;
}

// ---- the administrator's commands ---------------------------------------------------------------

void CRPG_NetworkStorage::DeleteStored(
    std::vector<std::pair<std::string, std::string>> tries, bool only_find,
    std::function<void(StoredLookup found, const stored_ref &ref, const std::string &error)> done) {
    struct deleted {
        StoredLookup found = StoredLookup::Missing;
        stored_ref ref;
    };
    // Shared by both functions, as this call returns before either needs to have run. An empty
    // list of tries leaves Missing.
    auto result = std::make_shared<deleted>();
    m_pipeline.Ask(
        [result, tries, only_find](CRPG_MariaDBConnection &db, std::string &error) {
            for (const auto &attempt : tries) {
                result->found = CRPG_NetworkAdmin::FindStored(db, attempt.first.c_str(), attempt.second,
                                                              result->ref, error);
                // Only Missing goes on to the next column. A failed query must stop here: taken
                // for nobody, it would let a later column pick, and perhaps delete, a different
                // player.
                if (result->found != StoredLookup::Missing)
                    break;
            }
            if (result->found == StoredLookup::Failed)
                return false;
            // The deletion runs in the same job as the search, on the row just found.
            if (result->found == StoredLookup::Found && !only_find)
                return CRPG_NetworkAdmin::DeleteStored(db, result->ref, error);
            return true;
        },
        [result, done](bool ok, const std::string &error) {
            // A deletion that fails is reported as Failed too, although ref then still names the
            // row that was found.
            if (done)
                done(ok ? result->found : StoredLookup::Failed, result->ref, error);
        });
}

// Only a sale that writes stands in the way; queued counts are not looked at, since they change no
// row.
bool CRPG_NetworkStorage::MassSaleRunning(const char *cmdname) {
    if (!m_sale)
        return false;
    CRPG_Utils::ConsoleMsg("%s of the Upgrade '%s' is still running (%d%% walked): try again when it has finished",
                           cmdname, m_sale->cmdname.c_str(), CRPG::item_types[m_sale->item].name,
                           m_sale->Tenths() * 10);
    return true;
}

void CRPG_NetworkStorage::Status(storage_status &status) {
    status.network = true;
    status.host = m_config.host;
    status.port = m_config.port;
    status.database = m_config.database;
    status.user = m_config.user;
    status.reachable = m_pipeline.Reachable();
    status.reachable_since = m_pipeline.ReachableSince();
    // An error of the spool goes before one of the connection; the time on the next line is the
    // pipeline's in both cases.
    status.last_error = m_pipeline.SpoolError().empty() ? m_pipeline.LastError() : m_pipeline.SpoolError();
    status.last_error_at = m_pipeline.LastErrorAt();
    status.spool_path = m_pipeline.SpoolPath();
    status.waiting_batches = m_pipeline.Waiting();
    status.oldest_waiting = m_pipeline.OldestWaiting();
    status.steamid_save = m_pipeline.SteamidSave();
    status.set_aside = m_pipeline.SetAside();
    status.stored = m_stored;
    char line[160];
    // Counts are not listed, only the sale that writes. snprintf cuts a line that does not fit in
    // 160 bytes, such as one with a long path.
    if (m_sale) {
        snprintf(line, sizeof line, "selling the Upgrade '%s': %d%% of the stored players walked, %ld sold",
                 CRPG::item_types[m_sale->item].name,
                 m_sale->Tenths() * 10,
                 m_sale->sold);
        status.work.push_back(line);
    }
    if (m_copy) {
        snprintf(line, sizeof line, "copying %s into the network database: %ld of %ld players", m_copy->path.c_str(),
                 m_copy->progress.read, m_copy->total);
        status.work.push_back(line);
    }
    if (m_prune)
        status.work.push_back("pruning the expired players");
}

bool CRPG_NetworkStorage::StartMassSale(unsigned item, const char *cmdname, const sale_in_play &in_play) {
    // Read once and kept in the job, so that switching saving on or off later does not turn a
    // running count into a sale or the reverse.
    bool write = Settings::save_data;
    if (write && MassSaleRunning(cmdname))
        return false;
    auto sale = std::make_unique<sale_state>();
    sale->item = item;
    sale->prices = network_sale_prices::Of(item);
    sale->cmdname = cmdname;
    sale->write = write;
    sale->in_play = in_play.sold;
    // The total starts with the owners already counted among the connected players, and each slice
    // adds its own; sold starts at 0 and counts only what the slices sold.
    sale->owners = in_play.stored_owners;
    sale->claimed = in_play.player_ids;
    // Counts queue up behind each other, and a running sale does not refuse them; they are walked
    // once it has ended.
    if (!write) {
        m_counts.push_back(std::move(sale));
        return true;
    }
    m_sale = std::move(sale);
    CRPG_Utils::ConsoleMsg("Selling the Upgrade '%s' for every stored player, a slice at a time on the network "
                           "database",
                           cmdname, CRPG::item_types[item].name);
    return true;
}

// The sale, else the oldest count: one slice of it on its way.
void CRPG_NetworkStorage::sale_slice() {
    // The caller makes sure that there is a sale or at least one count, since front() on an empty
    // queue is undefined.
    std::unique_ptr<sale_state> &job = m_sale ? m_sale : m_counts.front();
    sale_state &sale = *job;
    sale.asking = true;
    auto slice = std::make_shared<network_sale_slice>();
    // From here on the slice gets copies, because it runs on the network thread while the job
    // stays with the game thread and may be dropped there.
    auto bounds = std::make_shared<std::pair<int32_t, int32_t>>(sale.first_id, sale.last_id);
    bool need_bounds = !sale.bounds;
    unsigned item = sale.item;
    network_sale_prices prices = sale.prices;
    bool write = sale.write;
    int32_t after = sale.at_id;
    std::vector<int32_t> claimed = sale.claimed;
    // Serves only to recognise the job when the answer comes; it is compared, never dereferenced.
    sale_state *asked = &sale;
    m_pipeline.Ask(
        [slice, bounds, need_bounds, item, prices, write, after, claimed](CRPG_MariaDBConnection &db,
                                                                          std::string &error) {
            // The first job asks for the bounds and walks a slice as well. If the slice fails, the
            // bounds are not kept and are asked for again with the next one.
            if (need_bounds && !CRPG_NetworkAdmin::SaleBounds(db, bounds->first, bounds->second, error))
                return false;
            // The walk continues after the last id done, so it begins one below the lowest: with
            // ids from 5 to 900, from is 4 and player 5 is included.
            int32_t from = need_bounds ? bounds->first - 1 : after;
            return CRPG_NetworkAdmin::SaleSlice(db, item, prices, write, from, kSaleRows, claimed, *slice, error);
        },
        [this, asked, slice, bounds, need_bounds](bool ok, const std::string &error) {
            // The job may have gone meanwhile (the unload).
            std::unique_ptr<sale_state> *job = nullptr;
            // A sale may have been started while a count's slice was in flight, so the answer goes
            // to the job that asked, not to the one that would be walked next.
            if (m_sale.get() == asked)
                job = &m_sale;
            else if (!m_counts.empty() && m_counts.front().get() == asked)
                job = &m_counts.front();
            if (!job)
                return;
            sale_state &sale = **job;
            // Cleared before the outcome is looked at, since a job left asking would never get
            // another slice.
            sale.asking = false;
            if (!ok) {
                // The outage or the error was said; the slice is asked again at a later frame.
                CRPG_Utils::DebugMsg("Mass sale slice failed: %s", error.c_str());
                return;
            }
            if (need_bounds) {
                sale.first_id = bounds->first;
                sale.last_id = bounds->second;
                sale.at_id = bounds->first - 1;
                sale.bounds = true;
            }
            sale.owners += slice->owners;
            sale.sold += slice->sold;
            sale.credits += slice->credits;
            // Moved only on success, together with the totals, so a slice that failed is repeated
            // from the same id and adds nothing twice.
            sale.at_id = slice->last_id;
            if (!slice->done) {
                int tenths = sale.Tenths();
                // One line per answer at most, and only when a new tenth is reached: going from 1
                // to 4 tenths prints 40% once. The tenth tenth is left to the closing message, and
                // a count prints no progress.
                if (sale.write && tenths > sale.reported_tenths && tenths < 10) {
                    sale.reported_tenths = tenths;
                    CRPG_Utils::ConsoleMsg("%d%% of the stored players walked, %ld with the Upgrade '%s' so far",
                                           sale.cmdname.c_str(), tenths * 10, sale.owners,
                                           CRPG::item_types[sale.item].name);
                }
                return;
            }
            // Points into the job, so the job may be removed only after the last message.
            const char *cmdname = sale.cmdname.c_str();
            const char *name = CRPG::item_types[sale.item].name;
            if (sale.owners == 0) {
                CRPG_Utils::ConsoleMsg("Nobody has the Upgrade '%s' purchased at any level", cmdname, name);
            } else {
                CRPG_Utils::ConsoleMsg("All (%d) players in the database with Upgrade '%s' have been refunded their "
                                       "credits",
                                       cmdname, (int)sale.owners, name);
                if (sale.write)
                    CRPG_Utils::ConsoleMsg("%ld stored players refunded %llu credits, %ld connected players sold in "
                                           "play",
                                           cmdname, sale.sold, sale.credits, sale.in_play);
            }
            // job points at the holder itself, so comparing addresses tells whether the sale ends
            // or the oldest count leaves the queue.
            if (job == &m_sale)
                m_sale.reset();
            else
                m_counts.pop_front();
        });
}

bool CRPG_NetworkStorage::CopyRunning(const char *cmdname) {
    if (!m_copy)
        return false;
    CRPG_Utils::ConsoleMsg("A copy of %s is still running (%ld of %ld players read): try again when it has "
                           "finished",
                           cmdname, m_copy->path.c_str(), m_copy->progress.read, m_copy->total);
    return true;
}

// Only sets the job up: Frame sends the first slice, and the local file is opened by that slice on
// the network thread.
void CRPG_NetworkStorage::StartCopy(const std::string &sqlite_path, const char *cmdname) {
    if (CopyRunning(cmdname))
        return;
    m_copy = std::make_unique<copy_state>();
    m_copy->copy = std::make_shared<CRPG_NetworkCopy>();
    m_copy->path = sqlite_path;
    m_copy->cmdname = cmdname;
    CRPG_Utils::ConsoleMsg("Copying %s into the network database, a slice at a time", cmdname, sqlite_path.c_str());
}

void CRPG_NetworkStorage::copy_slice() {
    copy_state &state = *m_copy;
    state.asking = true;
    // The copier is used only by the job running, one at a time, on the network thread.
    std::shared_ptr<CRPG_NetworkCopy> copy = state.copy;
    // The slice works on copies of the progress, the total and the opened flag; the game thread
    // goes on reading its own for Status and the messages meanwhile.
    auto progress = std::make_shared<network_copy_progress>(state.progress);
    auto total = std::make_shared<long>(state.total);
    auto opened = std::make_shared<bool>(state.opened);
    auto open_failed = std::make_shared<bool>(false);
    std::string path = state.path;
    m_pipeline.Ask(
        [pipeline = &m_pipeline, copy, progress, total, opened, open_failed, path](CRPG_MariaDBConnection &db, std::string &error) {
            if (!*opened) {
                // Kept apart from a failing database: a file that cannot be opened ends the copy,
                // while a failed slice is asked again.
                if (!copy->Open(path, error)) {
                    *open_failed = true;
                    return false;
                }
                *opened = true;
                *total = copy->Total();
            }
            return copy->Slice(db, pipeline->NetworkSteamidSave(), kCopyRows, *progress, error);
        },
        [this, progress, total, opened, open_failed](bool ok, const std::string &error) {
            // StartCopy refuses while a copy exists, so a copy found here is the one that asked.
            if (!m_copy)
                return;
            copy_state &state = *m_copy;
            state.asking = false;
            // Taken over even when the slice failed: the file may have been opened before the
            // database gave out, and the next slice must not open it a second time.
            state.opened = *opened;
            state.total = *total;
            const char *cmdname = state.cmdname.c_str();
            if (*open_failed) {
                CRPG_Utils::ConsoleMsg("%s cannot be read (%s): nothing was copied", cmdname, state.path.c_str(),
                                       error.c_str());
                m_copy.reset();
                return;
            }
            if (!ok)
                return; // asked again at a later frame
            state.progress = *progress;
            const network_copy_progress &done = state.progress;
            if (!done.done) {
                // With 500 of 2000 read this is 500 * 10 / 2000 = 2, printed as 20%. An empty file
                // gives 10, which avoids a division by zero and prints nothing.
                int tenths = state.total > 0 ? (int)(done.read * 10 / state.total) : 10;
                if (tenths > state.reported_tenths && tenths < 10) {
                    state.reported_tenths = tenths;
                    CRPG_Utils::ConsoleMsg("%d%% of the players copied (%ld of %ld read)", cmdname, tenths * 10,
                                           done.read, state.total);
                }
                return;
            }
            CRPG_Utils::ConsoleMsg("%s copied: %ld players read, %ld new on the network, %ld replaced by more "
                                   "progress, %ld kept with more progress there",
                                   cmdname, state.path.c_str(), done.read, done.copied, done.replaced, done.kept);
            // Last, because cmdname and done refer to what is freed here.
            m_copy.reset();
        });
}

void CRPG_NetworkStorage::prune_slice() {
    prune_state &prune = *m_prune;
    prune.asking = true;
    // Gathered on the game thread for each slice anew, so that a player who joined since the last
    // one is passed along too.
    std::vector<int32_t> connected;
    // Without a players array the loop starts at -1 and does not run. A negative player_id is left
    // out below.
    for (int slot = CRPG_Player::players ? CRPG_Player::player_count - 1 : -1; slot >= 0; --slot) {
        CRPG_Player *player = CRPG_Player::players[slot];
        if (player && player->player_id >= 0)
            connected.push_back(player->player_id);
    }
    // A copy for the network thread, taken back into the job only when the slice succeeds.
    auto cursor = std::make_shared<network_prune_cursor>(prune.cursor);
    auto result = std::make_shared<network_prune_result>();
    network_prune bounds = prune.bounds;
    m_pipeline.Ask(
        [bounds, cursor, result, connected](CRPG_MariaDBConnection &db, std::string &error) {
            return CRPG_NetworkAdmin::PruneSlice(db, bounds, *cursor, kPruneRows, connected, *result, error);
        },
        [this, cursor, result](bool ok, const std::string &error) {
            if (!m_prune)
                return;
            m_prune->asking = false;
            if (!ok) {
                CRPG_Utils::DebugMsg("DatabaseMaid: player expire query failed (%s)", error.c_str());
                // Unlike a sale or a copy, a failed pruning is not asked again: the walk and its
                // cursor are dropped.
                m_prune.reset(); // the next map start walks again
                return;
            }
            m_prune->cursor = *cursor;
            if (result->done)
                m_prune.reset();
        });
}

// ---- upkeep -------------------------------------------------------------------------------------

void CRPG_NetworkStorage::MapStart() {
    // Comes before the check below, so that every server refreshes its rules at a map start,
    // whether it prunes or not.
    take_rules();
    // The one server of the network that runs the pruning does it once per map, a slice at a time.
    if (!m_config.maid || !Settings::save_data || m_prune)
        return;
    m_prune = std::make_unique<prune_state>();
    // The time is taken once, so that all slices of the walk judge expiry by the same moment.
    m_prune->bounds = network_prune::At((long long)time(nullptr), Settings::player_expire);
}

void CRPG_NetworkStorage::Frame() {
    // First, because the answers taken here can clear an asking flag, and the next slice can then
    // leave in this same frame.
    m_pipeline.Frame();
    // One piece of the administrator's work in flight at a time, so that saves keep their turn.
    bool sale_asking = (m_sale && m_sale->asking) || (!m_counts.empty() && m_counts.front()->asking);
    bool sales = m_sale || !m_counts.empty();
    // Sales and counts go first. The second branch can be reached with sale_asking false only when
    // there are none, so no new slice of a copy leaves until they have ended; pruning waits for
    // the copy as well.
    if (sales && !sale_asking)
        sale_slice();
    else if (m_copy && !m_copy->asking && !sale_asking)
        copy_slice();
    else if (m_prune && !m_prune->asking && !sales && !m_copy)
        prune_slice();
}

// True for as long as a job exists, also between two slices and while a failed one waits to be
// repeated.
bool CRPG_NetworkStorage::Busy() const { return m_sale || !m_counts.empty() || m_prune || m_copy; }
