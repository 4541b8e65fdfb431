/*
 * Keeps player saves in a local SQLite file until the network database has them. Append writes a
 * batch of saves in one synced transaction, numbered under this server's id; Pending hands the
 * unfinished batches out in order, MarkDone and PruneDone retire them, and Fold merges several
 * into one. The last known rows of players lie beside them for lookups. A size-limited copy of the
 * pending batches stays in memory, from which make_anew rewrites the file if it vanishes or
 * shrinks while open. Open has to succeed before the file can be used, and the connection carries
 * no mutex, so one thread at a time may use it.
 */
#include "storage/network_spool.h"

// Large-file interfaces in the 32-bit build too: stat must not fail on 64-bit inode numbers.
#define _FILE_OFFSET_BITS 64

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

// The bytes of a save's payload start with their format, so that a later release can tell them.
static const unsigned char kPayloadFormat = 1;

// Returns 32 lower-case hex digits made from 16 random bytes, or an empty string when neither
// source delivers all 16. Callers must check for the empty string before they store the id.
std::string NewServerId() {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        // A signal may interrupt the call before any byte arrives; that is no failure, so the loop
        // asks again. Any other error, or zero bytes, leaves got short and sends control to the
        // device below.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    // A kernel without the call still has the device.
    if (got < sizeof bytes) {
        // Starts over rather than topping up, so the id comes wholly from one source. If the
        // device cannot be opened, got stays 0 and the empty string is returned.
        got = 0;
        int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
        while (fd >= 0 && got < sizeof bytes) {
            ssize_t n = read(fd, bytes + got, sizeof bytes - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += (size_t)n;
        }
        if (fd >= 0)
            close(fd);
        if (got < sizeof bytes)
            return std::string();
    }
    static const char hex[] = "0123456789abcdef";
    std::string id;
    // The high half of a byte comes first: 0x3f gives "3" and then "f". is_server_id accepts
    // exactly this form.
    for (unsigned char byte : bytes) {
        id += hex[byte >> 4];
        id += hex[byte & 15];
    }
    return id;
}

std::string spool_replacement::Text() const {
    return "Server id " + old_id + " replaced by " + new_id + ": " + std::to_string(held) +
           " pending batches the network database already held marked done, " + std::to_string(renumbered) +
           " renumbered under the new id";
}

// Checks an id read back from the file against the form NewServerId makes. Upper-case digits are
// refused too, since ids are compared as plain text in the SQL.
static bool is_server_id(const std::string &id) {
    if (id.size() != 32)
        return false;
    for (char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// A statement that finalizes itself, whatever way its block is left.
class Statement {
  public:
    // Takes ownership of the statement and accepts a null one, which is what prepare returns on
    // failure; finalizing null does nothing. Callers test the object before they bind or step.
    explicit Statement(sqlite3_stmt *statement) : m_statement(statement) {}
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    explicit operator bool() const { return m_statement != nullptr; }
    sqlite3_stmt *get() const { return m_statement; }

    void Text(int column, const std::string &text) {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the string or blob bound may go out
        // of scope before Step. Parameters count from 1, while the Column methods count from 0.
        sqlite3_bind_text(m_statement, column, text.data(), (int)text.size(), SQLITE_TRANSIENT);
    }
    void Blob(int column, const std::vector<unsigned char> &bytes) {
        // An empty blob is still a blob, not a NULL.
        sqlite3_bind_blob(m_statement, column, bytes.empty() ? "" : (const void *)bytes.data(),
                          (int)bytes.size(), SQLITE_TRANSIENT);
    }
    void Int(int column, int64_t n) { sqlite3_bind_int64(m_statement, column, n); }
    int Step() { return sqlite3_step(m_statement); }

    std::string ColumnText(int column) const {
        const unsigned char *text = sqlite3_column_text(m_statement, column);
        // The length is asked for after the text, because fetching the text may convert the value
        // and change its size. A NULL column comes back as an empty string.
        return text ? std::string((const char *)text, (size_t)sqlite3_column_bytes(m_statement, column))
                    : std::string();
    }
    // SQLite's pointer is good only until the next step, reset or finalize, so callers read
    // everything out before they move on. A zero-length blob yields a null pointer, which is
    // replaced by the address of a dummy byte with size 0.
    CRPG_ByteReader ColumnBytes(int column) const {
        const void *data = sqlite3_column_blob(m_statement, column);
        size_t size = (size_t)sqlite3_column_bytes(m_statement, column);
        static const unsigned char none = 0;
        return CRPG_ByteReader(data ? (const unsigned char *)data : &none, data ? size : 0);
    }
    int64_t ColumnInt(int column) const { return sqlite3_column_int64(m_statement, column); }

  private:
    sqlite3_stmt *m_statement;
};

// Always returns false, so that callers can write "step worked || fail(...)". It has to run before
// another call on the connection replaces SQLite's message.
bool CRPG_NetworkSpool::fail(const char *what) {
    m_error = what;
    if (m_db) {
        m_error += ": ";
        m_error += sqlite3_errmsg(m_db);
    }
    return false;
}

// The SQL text itself becomes the start of the error message when it fails.
bool CRPG_NetworkSpool::exec(const char *sql) {
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK || fail(sql);
}

sqlite3_stmt *CRPG_NetworkSpool::prepare(const char *sql) {
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        fail(sql);
        sqlite3_finalize(statement);
        return nullptr;
    }
    return statement;
}

// IMMEDIATE takes the write lock at the start, so a lock held elsewhere shows here and not halfway
// through a batch.
bool CRPG_NetworkSpool::begin() { return exec("BEGIN IMMEDIATE"); }

// COMMIT returns once the log is synced: from then on the batch is durable.
bool CRPG_NetworkSpool::commit() {
    if (exec("COMMIT"))
        return true;
    rollback();
    return false;
}

// SQLite may already have rolled back by itself, for example on a full disk; autocommit is then on
// again and a second ROLLBACK would be an error. This bypasses exec so that m_error keeps the
// first cause.
void CRPG_NetworkSpool::rollback() {
    if (!sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool CRPG_NetworkSpool::Open(const std::string &path) {
    Close();
    m_error.clear();
    // The worker's connection is used from one thread, but not the thread that loaded SQLite: a
    // library built without threads would not know.
    if (!sqlite3_threadsafe())
        return fail("this SQLite library was built without thread support");
    // NOMUTEX leaves out SQLite's own locking of the connection, which is why the library must at
    // least be thread-capable. NOFOLLOW refuses a path that is a symbolic link.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        // The message is taken before Close, since it is read from the handle, and even a failed
        // open can leave a handle that must be closed.
        fail(("cannot open " + path).c_str());
        Close();
        return false;
    }
    // Set before the schema is looked at, because the messages of create_schema and read_identity
    // name the path.
    m_path = path;
    sqlite3_extended_result_codes(m_db, 1);
    // Exclusive locking before the switch to WAL: no shared-memory file, and the lock is held from
    // the first transaction until Close. synchronous=FULL syncs the log at every commit, which is
    // what makes an acknowledgement mean the batch is on disk.
    bool ok = exec("PRAGMA locking_mode=EXCLUSIVE") && exec("PRAGMA journal_mode=WAL") &&
              exec("PRAGMA synchronous=FULL") && exec("PRAGMA journal_size_limit=4194304") &&
              exec("PRAGMA foreign_keys=ON");
    if (ok) {
        Statement mode(prepare("PRAGMA journal_mode"));
        ok = mode && mode.Step() == SQLITE_ROW && mode.ColumnText(0) == "wal";
        if (mode && !ok)
            m_error = path + " cannot be switched to WAL";
    }
    if (!ok || !create_schema() || !read_identity()) {
        std::string error = m_error;
        Close();
        m_error = error;
        return false;
    }
    // Close cleared m_file_known, so this call records the device, inode and size that file_intact
    // compares with later. read_kept then fills the memory copy from what is pending.
    remember_file();
    read_kept();
    return true;
}

// Can be called on a closed spool, as Open does. It clears the id, the counter and the memory copy
// but leaves m_path, m_error and the notices; make_anew therefore saves what it needs beforehand.
void CRPG_NetworkSpool::Close() {
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_file_known = false;
    m_kept.clear();
    m_kept_bytes = 0;
    m_server_id.clear();
    m_next_seq = 1;
}

bool CRPG_NetworkSpool::create_schema() {
    // The first write takes the file's lock: another owner makes this fail at once (no busy wait).
    if (!begin())
        return false;
    // -1 stands for "not read". The inner block finalizes both reading statements before the
    // transaction is ended either way.
    int64_t found = -1, table_count = -1;
    {
        Statement version(prepare("PRAGMA user_version"));
        if (version && version.Step() == SQLITE_ROW)
            found = version.ColumnInt(0);
        Statement tables(prepare("SELECT count(*) FROM sqlite_master"));
        if (tables && tables.Step() == SQLITE_ROW)
            table_count = tables.ColumnInt(0);
    }
    if (found < 0 || table_count < 0) {
        rollback();
        return fail("cannot read the schema");
    }
    if (found > kSchemaVersion) {
        rollback();
        m_error = m_path + " was made by a later release (schema " + std::to_string(found) + ")";
        return false;
    }
    if (found == 0 && table_count > 0) {
        rollback();
        m_error = m_path + " is not a spool of this plug-in";
        return false;
    }
    // Nothing to create, but the transaction opened above must still be ended.
    if (found == kSchemaVersion)
        return commit();

    std::string id = NewServerId();
    if (id.empty()) {
        rollback();
        m_error = "no random server id could be made (neither getrandom nor /dev/urandom)";
        return false;
    }
    bool ok =
        exec("CREATE TABLE meta (key TEXT PRIMARY KEY, value) WITHOUT ROWID") &&
        // batch is the order of appending; (server_id, seq) the network's name for it.
        exec(
            "CREATE TABLE batches (batch INTEGER PRIMARY KEY, server_id TEXT NOT NULL, seq INTEGER NOT NULL, "
            "created INTEGER NOT NULL, done INTEGER NOT NULL DEFAULT 0, UNIQUE (server_id, seq))") &&
        exec("CREATE TABLE saves (batch INTEGER NOT NULL REFERENCES batches ON DELETE CASCADE, "
             "n INTEGER NOT NULL, name TEXT NOT NULL, steamid TEXT NOT NULL, by_steamid INTEGER NOT NULL, "
             "language TEXT NOT NULL, payload BLOB NOT NULL, PRIMARY KEY (batch, n)) WITHOUT ROWID") &&
        exec("CREATE TABLE last_rows (name TEXT NOT NULL, steamid TEXT NOT NULL, level INTEGER NOT NULL, "
             "exp INTEGER NOT NULL, credits INTEGER NOT NULL, language TEXT NOT NULL, items BLOB NOT NULL, "
             "seen INTEGER NOT NULL, PRIMARY KEY (name, steamid)) WITHOUT ROWID") &&
        exec("CREATE INDEX last_rows_steamid ON last_rows (steamid, level, seen)") &&
        exec("CREATE INDEX last_rows_seen ON last_rows (seen)") &&
        exec("CREATE INDEX batches_done ON batches (done, batch)") && write_identity(id, 1) &&
        exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
    if (!ok) {
        rollback();
        return false;
    }
    return commit();
}

bool CRPG_NetworkSpool::read_identity() {
    // The two subqueries yield one row even when a key is missing. A missing id then reads as an
    // empty string and a missing counter as 0, and the check below refuses both.
    Statement meta(prepare("SELECT (SELECT value FROM meta WHERE key = 'server_id'), "
                           "(SELECT value FROM meta WHERE key = 'next_seq')"));
    if (!meta || meta.Step() != SQLITE_ROW)
        return fail("cannot read the server id");
    std::string id = meta.ColumnText(0);
    int64_t next = meta.ColumnInt(1);
    if (!is_server_id(id) || next < 1) {
        m_error = m_path + " holds no valid server id";
        return false;
    }
    // Never a number twice, even from a file whose counter fell behind its batches.
    Statement highest(prepare("SELECT max(seq) FROM batches WHERE server_id = ?1"));
    if (!highest)
        return false;
    highest.Text(1, id);
    if (highest.Step() != SQLITE_ROW)
        return fail("cannot read the batches");
    // With no batches max(seq) is NULL, which reads as 0 and leaves the counter alone. With a
    // counter of 5 and a highest number of 7, the next batch gets 8.
    if (highest.ColumnInt(0) >= next)
        next = highest.ColumnInt(0) + 1;
    m_server_id = id;
    m_next_seq = next;
    return true;
}

// Replaces the id and the counter in one statement, as a counter means something only together
// with its id. The callers hold a transaction open, so the pair changes along with the batches it
// belongs to.
bool CRPG_NetworkSpool::write_identity(const std::string &id, int64_t next_seq) {
    Statement put(
        prepare("INSERT OR REPLACE INTO meta (key, value) VALUES ('server_id', ?1), ('next_seq', ?2)"));
    if (!put)
        return false;
    put.Text(1, id);
    put.Int(2, next_seq);
    return put.Step() == SQLITE_DONE || fail("cannot write the server id");
}

// Runs inside the caller's transaction and leaves the rollback to it. Append, Fold and make_anew
// share it, which is why the id, number and time are passed in and not taken from the members.
bool CRPG_NetworkSpool::insert_batch(const std::string &server_id, int64_t seq, int64_t created,
                                     const std::vector<spool_save> &saves) {
    Statement batch(prepare("INSERT INTO batches (server_id, seq, created) VALUES (?1, ?2, ?3)"));
    bool ok = (bool)batch;
    if (ok) {
        batch.Text(1, server_id);
        batch.Int(2, seq);
        batch.Int(3, created);
        ok = batch.Step() == SQLITE_DONE || fail("cannot append a batch");
    }
    // The row id just given to the batch links its saves to it, so it is fetched before anything
    // else is inserted.
    ok = ok && insert_saves(sqlite3_last_insert_rowid(m_db), saves);
    // Until the network has them, the saves are the last rows this server knows of the players.
    for (size_t n = 0; ok && n < saves.size(); ++n) {
        spool_last_row last;
        last.values = saves[n].live;
        last.language = saves[n].language;
        last.seen = created;
        ok = UpsertLastRow(saves[n].key, last);
    }
    return ok;
}

// Stores each save with its position n, so read_saves returns them in the order given. The payload
// is the format byte, base, live and then changes; read_saves must take them apart in the same
// order.
bool CRPG_NetworkSpool::insert_saves(int64_t batch, const std::vector<spool_save> &saves) {
    Statement save(prepare("INSERT INTO saves (batch, n, name, steamid, by_steamid, language, payload) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
    bool ok = (bool)save;
    for (size_t n = 0; ok && n < saves.size(); ++n) {
        const spool_save &s = saves[n];
        CRPG_ByteWriter payload;
        // Written as one raw byte but read back through Unsigned, so a new format number must be
        // one that Unsigned reads from a single byte.
        payload.bytes.push_back(kPayloadFormat);
        WriteValues(payload, s.base);
        WriteValues(payload, s.live);
        s.changes.Write(payload);
        // A statement that has been stepped refuses new bindings until it is reset; on the first
        // round this does nothing.
        sqlite3_reset(save.get());
        save.Int(1, batch);
        save.Int(2, (int64_t)n);
        save.Text(3, s.key.name);
        save.Text(4, s.key.steamid);
        save.Int(5, s.key.by_steamid ? 1 : 0);
        save.Text(6, s.language);
        save.Blob(7, payload.bytes);
        ok = save.Step() == SQLITE_DONE || fail("cannot append a save");
    }
    return ok;
}

// The gate in front of Append, MarkDone and Fold. If the file at the path is no longer the one
// opened, it is rebuilt from memory first, so a true result may mean the connection is a new one.
bool CRPG_NetworkSpool::writable() {
    if (!m_db) {
        m_error = "the spool is not open";
        return false;
    }
    return file_intact() || make_anew();
}

// Each Append that gets as far as its check uses up one: set to 2, the next two such calls roll
// back and the third goes through.
std::atomic<int> CRPG_NetworkSpool::failing_appends_for_tests{0};

// The counter in the file moves in the same transaction as the batch, and m_next_seq only after
// the commit. With 7 as the next number, success leaves 8 in both places; a failure leaves 7 in
// both, and the next Append uses it again. id is filled in only on success.
bool CRPG_NetworkSpool::Append(const std::vector<spool_save> &saves, spool_batch_id &id) {
    // Before the acknowledgement: a file gone from under the connection would take the save with it.
    if (!writable() || !begin())
        return false;
    const int64_t seq = m_next_seq;
    const int64_t created = (int64_t)time(nullptr);
    Statement counter(prepare("UPDATE meta SET value = ?1 WHERE key = 'next_seq'"));
    bool ok = counter && insert_batch(m_server_id, seq, created, saves);
    if (ok) {
        counter.Int(1, seq + 1);
        ok = counter.Step() == SQLITE_DONE || fail("cannot count the batch");
    }
    if (ok && failing_appends_for_tests.load() > 0) {
        --failing_appends_for_tests;
        m_error = "database or disk is full (a failure the tests asked for)";
        ok = false;
    }
    if (!ok) {
        rollback();
        return false;
    }
    if (!commit())
        return false;
    m_next_seq = seq + 1;
    id.server_id = m_server_id;
    id.seq = seq;
    // The commit may have made the file larger, and the check for a shortened file needs the new
    // size. The memory copy is added only now, so it never holds a batch that was rolled back.
    remember_file();
    keep(seq, created, saves);
    return true;
}

// Returns 1 when the batch was read, 0 when a payload cannot be decoded and -1 when SQLite failed.
// On 0 the saves before the bad one are already in the vector, and Pending clears them.
int CRPG_NetworkSpool::read_saves(int64_t batch, std::vector<spool_save> &saves) {
    Statement rows(prepare("SELECT name, steamid, by_steamid, language, payload FROM saves WHERE batch = ?1 "
                           "ORDER BY n"));
    if (!rows)
        return -1;
    rows.Int(1, batch);
    int step;
    while ((step = rows.Step()) == SQLITE_ROW) {
        spool_save s;
        s.key.name = rows.ColumnText(0);
        s.key.steamid = rows.ColumnText(1);
        s.key.by_steamid = rows.ColumnInt(2) != 0;
        s.language = rows.ColumnText(3);
        CRPG_ByteReader payload = rows.ColumnBytes(4);
        uint64_t format;
        // AtEnd turns bytes left over after the changes into damage as well, so a payload of
        // another layout is not half accepted.
        if (!payload.Unsigned(format) || format != kPayloadFormat || !ReadValues(payload, s.base) ||
            !ReadValues(payload, s.live) || !s.changes.Read(payload) || !payload.AtEnd())
            return 0;
        saves.push_back(std::move(s));
    }
    // The condition covers the whole "||" expression: fail returns false, so a read error gives
    // -1.
    return step == SQLITE_DONE || fail("cannot read the saves") ? 1 : -1;
}

// Lists unfinished batches oldest first, whichever server id they carry. A batch that cannot be
// decoded is still listed, with damaged set and no saves, so that it does not block those behind
// it and the caller has its id.
bool CRPG_NetworkSpool::Pending(std::vector<spool_batch> &batches, size_t limit) {
    batches.clear();
    if (!m_db) {
        m_error = "the spool is not open";
        return false;
    }
    Statement rows(prepare("SELECT batch, server_id, seq, created FROM batches WHERE done = 0 ORDER BY batch "
                           "LIMIT ?1"));
    if (!rows)
        return false;
    // A limit of 0 becomes -1, which SQLite takes as no limit.
    rows.Int(1, limit ? (int64_t)limit : -1);
    int step;
    while ((step = rows.Step()) == SQLITE_ROW) {
        spool_batch b;
        b.id.server_id = rows.ColumnText(1);
        b.id.seq = rows.ColumnInt(2);
        b.created = rows.ColumnInt(3);
        int read = read_saves(rows.ColumnInt(0), b.saves);
        if (read < 0)
            return false;
        if (read == 0) {
            b.damaged = true;
            b.saves.clear();
        }
        batches.push_back(std::move(b));
    }
    return step == SQLITE_DONE || fail("cannot read the batches");
}

// Only flags the row; PruneDone deletes it later. While the row is there, Fold can tell a finished
// batch from one the file has lost.
bool CRPG_NetworkSpool::MarkDone(const spool_batch_id &id) {
    if (!writable())
        return false;
    // Must come after writable, which may have to write this very batch into a new file from
    // m_kept; forgotten earlier, it would be absent there and the UPDATE would match nothing.
    forget_kept(id);
    Statement mark(prepare("UPDATE batches SET done = 1 WHERE server_id = ?1 AND seq = ?2"));
    if (!mark)
        return false;
    mark.Text(1, id.server_id);
    mark.Int(2, id.seq);
    if (mark.Step() != SQLITE_DONE)
        return fail("cannot mark a batch done");
    // The update counts a matched row even if it was done already, so marking twice succeeds until
    // the row is pruned. After that it is reported as unknown.
    if (sqlite3_changes(m_db) != 1) {
        m_error = "no batch " + id.server_id + "/" + std::to_string(id.seq) + " in the spool";
        return false;
    }
    return true;
}

// Here saves is the complete new content of the batch into, not an addition to it, and the batches
// in folded are removed. All of it happens in one transaction, so a crash can neither lose the
// folded saves nor leave them in two batches.
bool CRPG_NetworkSpool::Fold(const spool_batch_id &into, const std::vector<spool_save> &saves,
                             const std::vector<spool_batch_id> &folded) {
    if (!writable() || !begin())
        return false;
    Statement find(
        prepare("SELECT batch, created FROM batches WHERE server_id = ?1 AND seq = ?2 AND done = 0"));
    bool ok = (bool)find;
    int64_t batch = 0, created = 0;
    bool lost = false; // not in the file, nor done: a file written anew without it (past 16 MiB)
    if (ok) {
        find.Text(1, into.server_id);
        find.Int(2, into.seq);
        int step = find.Step();
        if (step == SQLITE_ROW) {
            batch = find.ColumnInt(0);
            created = find.ColumnInt(1);
        } else if (step == SQLITE_DONE) {
            // No unfinished row was found. Asking again without the done filter separates the two
            // reasons: a row means the batch is finished and must not be changed, no row means the
            // file lost it.
            Statement done(prepare("SELECT 1 FROM batches WHERE server_id = ?1 AND seq = ?2"));
            ok = (bool)done;
            if (ok) {
                done.Text(1, into.server_id);
                done.Int(2, into.seq);
                step = done.Step();
                lost = step == SQLITE_DONE;
                if (step == SQLITE_ROW) {
                    ok = false;
                    m_error = "the batch " + into.server_id + "/" + std::to_string(into.seq) + " to fold into is done";
                } else if (!lost) {
                    ok = fail("cannot read the batches");
                }
            }
        } else {
            ok = fail("cannot read the batches");
        }
    }
    // A batch the folds go into is never sent before they are in the file: one the file lost is
    // written again, whole, under its own number.
    if (ok && lost) {
        created = (int64_t)time(nullptr);
        ok = insert_batch(into.server_id, into.seq, created, saves);
    } else if (ok) {
        // The batch row stays, and with it its number, its place in the order and its creation
        // time; only its saves are exchanged.
        Statement clear(prepare("DELETE FROM saves WHERE batch = ?1"));
        ok = (bool)clear;
        if (ok) {
            clear.Int(1, batch);
            ok = clear.Step() == SQLITE_DONE || fail("cannot rewrite a batch");
        }
        ok = ok && insert_saves(batch, saves);
    }
    // Their saves go with them (ON DELETE CASCADE).
    Statement remove(ok ? prepare("DELETE FROM batches WHERE server_id = ?1 AND seq = ?2 AND done = 0")
                        : nullptr);
    ok = ok && remove;
    // A folded batch that is absent or already done matches no row, and that is not treated as an
    // error.
    for (size_t n = 0; ok && n < folded.size(); ++n) {
        sqlite3_reset(remove.get());
        remove.Text(1, folded[n].server_id);
        remove.Int(2, folded[n].seq);
        ok = remove.Step() == SQLITE_DONE || fail("cannot remove a folded batch");
    }
    if (!ok) {
        rollback();
        return false;
    }
    if (!commit())
        return false;
    remember_file();
    for (const spool_batch_id &id : folded)
        forget_kept(id);
    // The old copy goes before the new one is kept, or the number would be in m_kept twice.
    // Batches under another server id are not held in memory.
    forget_kept(into);
    if (into.server_id == m_server_id)
        keep(into.seq, created, saves);
    return true;
}

long CRPG_NetworkSpool::PruneDone() {
    if (!m_db) {
        m_error = "the spool is not open";
        return -1;
    }
    // The saves go with their batches (ON DELETE CASCADE).
    if (!exec("DELETE FROM batches WHERE done = 1"))
        return -1;
    // SQLite counts only the rows the statement deleted itself, not those removed by the cascade,
    // so this is the number of batches and not of saves.
    return (long)sqlite3_changes(m_db);
}

// Gives the spool a new id and renumbers from 1. With batches 5 to 8 pending and held_through 6,
// batches 5 and 6 are marked done, 7 and 8 become 1 and 2 under the new id, and the next number is
// 3. The members and the report change only after the commit.
bool CRPG_NetworkSpool::ReplaceServerId(int64_t held_through, spool_replacement &report) {
    if (!m_db) {
        m_error = "the spool is not open";
        return false;
    }
    std::string id = NewServerId();
    if (id.empty()) {
        m_error = "no random server id could be made (neither getrandom nor /dev/urandom)";
        return false;
    }
    if (!begin())
        return false;
    Statement held(prepare("UPDATE batches SET done = 1 WHERE done = 0 AND server_id = ?1 AND seq <= ?2"));
    bool ok = (bool)held;
    size_t held_count = 0;
    if (ok) {
        held.Text(1, m_server_id);
        held.Int(2, held_through);
        ok = held.Step() == SQLITE_DONE || fail("cannot mark the batches the network has");
        held_count = (size_t)sqlite3_changes(m_db);
    }
    // Every batch still pending is renumbered, whatever id it carried: the network knows none of them
    // under the new one.
    std::vector<int64_t> pending;
    if (ok) {
        // The row numbers are collected first, so the table is not updated while a query is still
        // walking it. Ordering by batch keeps the saves in the order they were appended.
        Statement rows(prepare("SELECT batch FROM batches WHERE done = 0 ORDER BY batch"));
        ok = (bool)rows;
        int step = SQLITE_DONE;
        while (ok && (step = rows.Step()) == SQLITE_ROW)
            pending.push_back(rows.ColumnInt(0));
        ok = ok && (step == SQLITE_DONE || fail("cannot read the batches"));
    }
    Statement renumber(ok ? prepare("UPDATE batches SET server_id = ?1, seq = ?2 WHERE batch = ?3")
                          : nullptr);
    ok = ok && renumber;
    int64_t seq = 1;
    for (size_t n = 0; ok && n < pending.size(); ++n, ++seq) {
        sqlite3_reset(renumber.get());
        renumber.Text(1, id);
        renumber.Int(2, seq);
        renumber.Int(3, pending[n]);
        ok = renumber.Step() == SQLITE_DONE || fail("cannot renumber a batch");
    }
    // The loop leaves seq one past the last number given, or at 1 when nothing was pending, which
    // is just what the counter has to hold.
    ok = ok && write_identity(id, seq);
    if (!ok) {
        rollback();
        return false;
    }
    if (!commit())
        return false;
    report.old_id = m_server_id;
    report.new_id = id;
    report.held = held_count;
    report.renumbered = pending.size();
    m_server_id = id;
    m_next_seq = seq;
    // The copies in memory still carry the old numbers, so they are read again from the file.
    read_kept();
    return true;
}

// Opens no transaction of its own: within insert_batch or UpsertLastRows it is part of theirs, and
// called alone it commits by itself. A row with the same name and SteamID is replaced whole.
bool CRPG_NetworkSpool::UpsertLastRow(const spool_player_key &key, const spool_last_row &row) {
    if (!m_db) {
        m_error = "the spool is not open";
        return false;
    }
    Statement put(
        prepare("INSERT OR REPLACE INTO last_rows (name, steamid, level, exp, credits, language, items, "
                "seen) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
    if (!put)
        return false;
    CRPG_ByteWriter items;
    // The count goes in front so that LookupLastRow can refuse a row written with another number
    // of items.
    items.Unsigned(ITEM_COUNT);
    for (uint32_t level : row.values.items)
        items.Unsigned(level);
    put.Text(1, key.name);
    put.Text(2, key.steamid);
    put.Int(3, row.values.level);
    put.Int(4, row.values.exp);
    put.Int(5, row.values.credits);
    put.Text(6, row.language);
    put.Blob(7, items.bytes);
    put.Int(8, row.seen);
    return put.Step() == SQLITE_DONE || fail("cannot keep a player's row");
}

// One transaction for the whole list: either all rows are stored or none, and the log is synced
// once instead of once per row.
bool CRPG_NetworkSpool::UpsertLastRows(const std::vector<std::pair<spool_player_key, spool_last_row>> &rows) {
    if (!m_db) {
        m_error = "the spool is not open";
        return false;
    }
    if (!begin())
        return false;
    for (const auto &row : rows) {
        if (!UpsertLastRow(row.first, row.second)) {
            rollback();
            return false;
        }
    }
    return commit();
}

// When matching by SteamID, several names may share it, and the highest level wins, then the
// latest seen: of level 12 seen at 100 and level 15 seen at 90, the second is returned. Otherwise
// name and SteamID must both match. row is left untouched unless the result is Found.
StoredLookup CRPG_NetworkSpool::LookupLastRow(const spool_player_key &key, spool_last_row &row) {
    if (!m_db) {
        m_error = "the spool is not open";
        return StoredLookup::Failed;
    }
    Statement get(prepare(key.by_steamid ? "SELECT level, exp, credits, language, items, seen FROM last_rows "
                                           "WHERE steamid = ?2 ORDER BY level DESC, seen DESC LIMIT 1"
                                         : "SELECT level, exp, credits, language, items, seen FROM last_rows "
                                           "WHERE name = ?1 AND steamid = ?2"));
    if (!get)
        return StoredLookup::Failed;
    // The query by SteamID does not use ?1, but SQLite counts parameters up to the highest number,
    // so binding it is allowed there too.
    get.Text(1, key.name);
    get.Text(2, key.steamid);
    int step = get.Step();
    if (step == SQLITE_DONE)
        return StoredLookup::Missing;
    if (step != SQLITE_ROW) {
        fail("cannot read a player's row");
        return StoredLookup::Failed;
    }
    spool_last_row found;
    int64_t numbers[3] = {get.ColumnInt(0), get.ColumnInt(1), get.ColumnInt(2)};
    // Checked before narrowing to 32 bits: 4294967296 would otherwise turn into 0 without notice.
    for (int64_t n : numbers) {
        if (n < 0 || n > (int64_t)UINT32_MAX) {
            m_error = "a kept row holds a number out of range";
            return StoredLookup::Failed;
        }
    }
    found.values.level = (uint32_t)numbers[0];
    found.values.exp = (uint32_t)numbers[1];
    found.values.credits = (uint32_t)numbers[2];
    found.language = get.ColumnText(3);
    CRPG_ByteReader items = get.ColumnBytes(4);
    uint64_t count = 0;
    bool ok = items.Unsigned(count) && count == ITEM_COUNT;
    for (unsigned i = 0; ok && i < ITEM_COUNT; ++i) {
        uint64_t level;
        ok = items.Unsigned(level, UINT32_MAX);
        found.values.items[i] = (uint32_t)level;
    }
    if (!ok || !items.AtEnd()) {
        m_error = "a kept row holds upgrade levels that cannot be read";
        return StoredLookup::Failed;
    }
    found.seen = get.ColumnInt(5);
    row = found;
    return StoredLookup::Found;
}

// Rows seen exactly at the given time stay. Returns how many were deleted, 0 included, or -1 on
// failure.
long CRPG_NetworkSpool::ForgetLastRowsBefore(int64_t seen) {
    if (!m_db) {
        m_error = "the spool is not open";
        return -1;
    }
    Statement forget(prepare("DELETE FROM last_rows WHERE seen < ?1"));
    if (!forget)
        return -1;
    forget.Int(1, seen);
    if (forget.Step() != SQLITE_DONE) {
        fail("cannot forget rows");
        return -1;
    }
    return (long)sqlite3_changes(m_db);
}

// ---- the file removed or cut short while open -------------------------------------------------

std::vector<std::string> CRPG_NetworkSpool::TakeNotices() {
    std::vector<std::string> notices;
    // The swap empties m_notices, so each notice is handed out once.
    notices.swap(m_notices);
    return notices;
}

void CRPG_NetworkSpool::remember_file() {
    struct stat file;
    if (stat(m_path.c_str(), &file) != 0)
        return; // removed meanwhile: the next check finds it gone
    // The file is the one opened until it is made anew; what is at the path after a commit may
    // already be another, or cut short during it, which the next check must still find.
    if (!m_file_known) {
        m_file_known = true;
        m_file_dev = (unsigned long long)file.st_dev;
        m_file_ino = (unsigned long long)file.st_ino;
        m_file_size = (long long)file.st_size;
        return;
    }
    // The size only ever rises. If 40960 was recorded and 20480 is found after a commit, 40960
    // stands and the next file_intact reports the loss; taking over the smaller size would hide
    // it.
    if ((unsigned long long)file.st_dev == m_file_dev && (unsigned long long)file.st_ino == m_file_ino)
        m_file_size = std::max(m_file_size, (long long)file.st_size);
}

// While the old file is open its inode cannot be reused, so another device or inode at the path
// is another file; and the file never shrinks by itself (no page is given back). A path that
// cannot be looked at for another reason than its absence is left alone.
bool CRPG_NetworkSpool::file_intact() const {
    // Without a recorded identity there is nothing to compare with, and replacing the file on a
    // guess would be worse than going on.
    if (!m_file_known)
        return true;
    struct stat file;
    if (stat(m_path.c_str(), &file) != 0)
        return errno != ENOENT;
    return (unsigned long long)file.st_dev == m_file_dev && (unsigned long long)file.st_ino == m_file_ino &&
           (long long)file.st_size >= m_file_size;
}

// Adds a committed batch to the memory copy, then drops the oldest until it fits the limit.
// Batches are held by number alone, so only those under this server's own id may be passed in.
void CRPG_NetworkSpool::keep(int64_t seq, int64_t created, const std::vector<spool_save> &saves) {
    spool_kept_batch kept;
    kept.seq = seq;
    kept.created = created;
    kept.saves = saves;
    kept.bytes = sizeof kept;
    for (const spool_save &save : saves)
        kept.bytes += sizeof save + save.key.name.size() + save.key.steamid.size() + save.language.size();
    m_kept_bytes += kept.bytes;
    // In their order, as a new file gets them: a batch folded into is older than those after it.
    auto at = m_kept.end();
    // Searches from the back, since a new batch nearly belongs there: with 3, 5 and 6 held, a
    // folded batch 4 steps past 6 and 5 and lands after 3.
    while (at != m_kept.begin() && std::prev(at)->seq > seq)
        --at;
    m_kept.insert(at, std::move(kept));
    // The newest are kept: they are what the players hold now.
    while (m_kept_bytes > kKeptBytes && m_kept.size() > 1) {
        // The last remaining batch is never dropped, even if it exceeds the limit alone.
        // m_kept_short stays set afterwards, so the notice is given once and make_anew can report
        // that older batches were not in memory.
        m_kept_bytes -= m_kept.front().bytes;
        m_kept.pop_front();
        if (!m_kept_short)
            m_notices.push_back("The saves waiting for the network database pass 16 MiB in memory: the oldest are "
                                "kept in " + m_path + " only, and would be lost should that file be removed");
        m_kept_short = true;
    }
}

// The entries hold no server id, so a batch of another id with the same number must be turned away
// here or the wrong copy would be erased.
void CRPG_NetworkSpool::forget_kept(const spool_batch_id &id) {
    if (id.server_id != m_server_id)
        return;
    for (auto kept = m_kept.begin(); kept != m_kept.end(); ++kept) {
        if (kept->seq == id.seq) {
            m_kept_bytes -= kept->bytes;
            m_kept.erase(kept);
            return;
        }
    }
}

void CRPG_NetworkSpool::read_kept() {
    m_kept.clear();
    m_kept_bytes = 0;
    std::vector<spool_batch> pending;
    // If the batches cannot be read, the copy stays empty and the caller carries on; the file
    // still has them.
    if (!Pending(pending))
        return;
    for (const spool_batch &batch : pending) {
        // Batches under another id are left out because the copy knows only numbers, and damaged
        // ones because they have no saves to write again.
        if (batch.id.server_id == m_server_id && !batch.damaged)
            keep(batch.id.seq, batch.created, batch.saves);
    }
}

// Puts a new file in place of the lost one and writes the batches held in memory into it, under
// the same id and numbers. Whatever happens to the old file, later batches go on from the old
// counter.
bool CRPG_NetworkSpool::make_anew() {
    // Copied because Close clears the members and Open gives a fresh file a random id of its own,
    // which write_identity then overwrites with this one.
    const std::string id = m_server_id, path = m_path;
    const int64_t next_seq = m_next_seq;
    std::deque<spool_kept_batch> kept;
    kept.swap(m_kept);
    const bool kept_short = m_kept_short;
    Close();
    // Whatever is at the path now (the file cut short, another put there) is kept for the
    // administrator, under another name, with its log.
    struct stat file;
    if (stat(path.c_str(), &file) == 0) {
        // The suffix goes after the new name so that SQLite still pairs file and log: x and x-wal
        // become x.lost-1700000000 and x.lost-1700000000-wal.
        std::string aside = path + ".lost-" + std::to_string((long long)time(nullptr));
        for (const char *suffix : {"", "-wal", "-shm"})
            rename((path + suffix).c_str(), (aside + suffix).c_str());
    } else {
        // The file itself is gone, and its leftover log must not lie beside the new one made under
        // the same name.
        for (const char *suffix : {"-wal", "-shm"})
            unlink((path + suffix).c_str());
    }
    if (!Open(path)) {
        m_kept.swap(kept);
        m_error = "the spool " + path + " was removed or cut short and cannot be made anew: " + m_error;
        return false;
    }
    // The same server, numbering on: the network tells its batches apart by id and number.
    bool ok = begin() && exec("DELETE FROM batches") && write_identity(id, next_seq);
    // Written in the order of their numbers, so Pending hands them out as before. insert_batch
    // also puts back the last rows of the players in them.
    for (size_t n = 0; ok && n < kept.size(); ++n)
        ok = insert_batch(id, kept[n].seq, kept[n].created, kept[n].saves);
    if (!ok) {
        rollback();
        return false;
    }
    if (!commit())
        return false;
    m_server_id = id;
    m_next_seq = next_seq;
    m_kept_short = kept_short;
    // Open recorded the size before the batches were written, so it is brought up to date;
    // read_kept then rebuilds the memory copy from the new file.
    remember_file();
    read_kept();
    m_notices.push_back("The spool " + path + " was removed or cut short while in use: the " +
                        std::to_string(kept.size()) + " batches of saves waiting in it were written into a new one" +
                        (kept_short ? " (the oldest, past 16 MiB, were lost with it)" : ""));
    return true;
}
