#include "havlok_database.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "havlok_engine.h"
#include "havlok_misc.h"

// Where older versions kept the database: the server's working directory.
static const char kRootDatabase[] = "havlok.db";

// The library's error text (or, without one, the text of its result code) on the console, and kept
// as the connection's last error for the status command.
static void report_error(CRPG_Database *db, int rc, char *error) {
    const char *text = error ? error : sqlite3_errstr(rc);
    CRPG_Utils::ConsoleMsg("%s", "Database Error", text);
    CRPG_Utils::snprintf(db->last_error, sizeof db->last_error, "%s", text);
    db->last_error_at = (long long)time(nullptr);
    sqlite3_free(error);
}

CRPG_Database::CRPG_Database(const char *file_name) {
    snprintf(name, 33, "%s", file_name ? file_name : "");

    char game_dir[256] = "";
    s_engine->GetGameDir(game_dir, (int)sizeof game_dir);
    game_dir[sizeof game_dir - 1] = '\0';
    snprintf(path, sizeof path, "%s/cfg/havlok/", game_dir);
    if (s_filesystem)
        s_filesystem->CreateDirHierarchy(path, nullptr);
    // SQLite reports this only as "attempt to write a readonly database", naming neither the folder
    // nor that a database in WAL mode cannot even be read there (a release unpacked as root, say).
    // A folder that could not be made is the set-up failure reported when the open fails.
    if (access(path, W_OK) != 0 && errno != ENOENT)
        CRPG_Utils::ConsoleMsg("The database's folder %s cannot be written (%s): players cannot be "
                               "saved, nor loaded from a database in WAL mode, until the server's user may "
                               "write there",
                               "Error", path, strerror(errno));
    // 255 + 12 + 32 characters always fit.
    size_t dir_length = strlen(path);
    snprintf(path + dir_length, sizeof path - dir_length, "%s", name);

    MoveRootDatabase();

    status = sqlite3_open(path, &conn);
    if (status != SQLITE_OK) {
        CRPG_Utils::ConsoleMsg("Failed to open database '%s'", "Database Error", name);
        CRPG_Utils::snprintf(last_error, sizeof last_error, "%s could not be opened (%s)", path,
                             sqlite3_errstr(status));
        last_error_at = (long long)time(nullptr);
        return;
    }
    // A save then costs no wait for the disk: committed data survives a crash of the server
    // process, only a power loss can take the last moments. No busy timeout: a database locked by
    // another program fails the statement at once instead of stalling the frame.
    // Asked before anything is written: a new file then gives free pages back a few at a time (an
    // older file needs one full compaction to switch, which the storage does).
    Query("PRAGMA auto_vacuum=INCREMENTAL");
    Query("PRAGMA journal_mode=WAL");
    Query("PRAGMA synchronous=NORMAL");
    // SQLite would copy the log back into the database inside whichever save crosses 1000 pages,
    // and that save then takes tens of milliseconds; the copy is made between saves instead.
    Query("PRAGMA wal_autocheckpoint=0");
    // A log that once grew (a long compaction) is cut back to this size when it starts again.
    Query("PRAGMA journal_size_limit=4194304");
}

int CRPG_Database::Checkpoint(bool truncate) {
    if (status != 0 || !conn)
        return -1;
    CRPG_Utils::DebugMsg(1, "Query: PRAGMA wal_checkpoint(%s)", truncate ? "TRUNCATE" : "PASSIVE");
    int log_pages = 0, copied = 0;
    int rc = sqlite3_wal_checkpoint_v2(conn, nullptr, truncate ? SQLITE_CHECKPOINT_TRUNCATE : SQLITE_CHECKPOINT_PASSIVE,
                                       &log_pages, &copied);
    // Busy only means a reader still needs part of the log: the next checkpoint copies the rest.
    if (rc != SQLITE_OK && rc != SQLITE_BUSY) {
        report_error(this, rc, nullptr);
        return -1;
    }
    return log_pages;
}

CRPG_Database::~CRPG_Database() {
    // A failed open still leaves a handle to release.
    if (conn)
        sqlite3_close(conn);
}

// A database left in the working directory by an older version moves into place, but never over
// an existing one: a stale copy must not replace the live players.
void CRPG_Database::MoveRootDatabase() {
    struct stat root;
    if (stat(kRootDatabase, &root) != 0 || !S_ISREG(root.st_mode))
        return;
    struct stat destination;
    if (stat(path, &destination) == 0 || errno != ENOENT) {
        CRPG_Utils::ConsoleMsg("Database located in the srcds dir, but %s already exists: both are left "
                               "where they are, %s is used",
                               "Warning", path, path);
        return;
    }
    CRPG_Utils::ConsoleMsg("Database located in the srcds dir, moving it to %s", "Notice", path);
    if (rename(kRootDatabase, path) != 0)
        CRPG_Utils::ConsoleMsg(
            "Could not move the database from the srcds dir (%s): a new one is created at %s", "Warning",
            strerror(errno), path);
}

bool CRPG_Database::Query(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    bool ok = RunQuery(nullptr, fmt, args);
    va_end(args);
    return ok;
}

bool CRPG_Database::Query(tbl_result **result, const char *fmt, ...) {
    if (!result) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): result == NULL", "havlok_database", __LINE__);
        return false;
    }
    va_list args;
    va_start(args, fmt);
    bool ok = RunQuery(result, fmt, args);
    va_end(args);
    return ok;
}

static char *copy_text(const char *text) {
    size_t length = strlen(text);
    char *copy = new char[length + 1]();
    memcpy(copy, text, length);
    return copy;
}

// The library's table of texts (header row first) as an owned result.
static tbl_result *copy_table(char **table, int data_rows, int cols) {
    tbl_result *result = new tbl_result;
    result->rows = data_rows + 1;
    result->cols = cols;
    result->cells = new char **[(size_t)result->rows];
    for (int row = 0; row < result->rows; ++row) {
        result->cells[row] = new char *[(size_t)cols];
        for (int col = 0; col < cols; ++col) {
            const char *text = table[(size_t)row * (size_t)cols + (size_t)col];
            result->cells[row][col] = copy_text(text ? text : "0");
        }
    }
    return result;
}

// With a null result the statements run for their effect only.
bool CRPG_Database::RunQuery(tbl_result **result, const char *fmt, va_list args) {
    if (result)
        *result = nullptr;
    if (status != 0 || !conn)
        return false;
    if (!fmt) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): fmt == NULL", "havlok_database", __LINE__);
        return false;
    }
    char *sql = sqlite3_vmprintf(fmt, args);
    if (!sql) {
        report_error(this, SQLITE_NOMEM, nullptr);
        return false;
    }
    CRPG_Utils::DebugMsg(1, "Query: %s", sql);

    char *error = nullptr;
    char **table = nullptr;
    int data_rows = 0, cols = 0;
    int rc = result ? sqlite3_get_table(conn, sql, &table, &data_rows, &cols, &error)
                    : sqlite3_exec(conn, sql, nullptr, nullptr, &error);
    sqlite3_free(sql);
    if (rc != SQLITE_OK) {
        sqlite3_free_table(table);
        report_error(this, rc, error);
        return false;
    }
    if (result && data_rows > 0 && cols > 0)
        *result = copy_table(table, data_rows, cols);
    sqlite3_free_table(table);
    return true;
}

int32_t CRPG_Database::GetInsertKey() {
    if (status != 0 || !conn)
        return -1;
    return (int32_t)sqlite3_last_insert_rowid(conn);
}

// Runs the test statement (and frees it): 1 it runs, 0 it fails for the missing name, -1 otherwise.
int CRPG_Database::Exists(char *sql, const char *missing_prefix) {
    if (!sql) {
        report_error(this, SQLITE_NOMEM, nullptr);
        return -1;
    }
    // Not open: the failure was reported when opening.
    if (status != 0 || !conn) {
        sqlite3_free(sql);
        return -1;
    }
    char *error = nullptr;
    int rc = sqlite3_exec(conn, sql, nullptr, nullptr, &error);
    sqlite3_free(sql);
    if (rc == SQLITE_OK)
        return 1;
    if (error && strncmp(error, missing_prefix, strlen(missing_prefix)) == 0) {
        sqlite3_free(error);
        return 0;
    }
    report_error(this, rc, error);
    return -1;
}

// The tests ask for no rows: preparing the statement is what finds the table or the column, and a
// scan of every stored player at each start-up would only cost time.
int CRPG_Database::TableExists(const char *table) {
    if (!table) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): table == NULL", "havlok_database", __LINE__);
        return -1;
    }
    return Exists(sqlite3_mprintf("SELECT * FROM %s LIMIT 0", table), "no such table");
}

int CRPG_Database::ColExists(const char *table, const char *column) {
    if (!table || !column) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): (table == NULL) || (column == NULL)", "havlok_database",
                             __LINE__);
        return -1;
    }
    return Exists(sqlite3_mprintf("SELECT %s FROM %s LIMIT 0", column, table), "no such column");
}

int CRPG_Database::RowCount(const char *table, const char *where) {
    tbl_result *result = nullptr;
    bool ok = where ? Query(&result, "SELECT COUNT(*) as c FROM %s WHERE %s", table, where)
                    : Query(&result, "SELECT COUNT(*) as c FROM %s", table);
    if (!ok || !result)
        return -1;
    int count = (int)strtol(GetCell(result, "c", 1), nullptr, 10);
    FreeResult(result);
    return count;
}

void FreeResult(tbl_result *result) {
    if (!result)
        return;
    for (int row = 0; row < result->rows; ++row) {
        for (int col = 0; col < result->cols; ++col)
            delete[] result->cells[row][col];
        delete[] result->cells[row];
    }
    delete[] result->cells;
    delete result;
}

// The last column of that name in any letter case, or -1.
static int find_column(const tbl_result *result, const char *col_name) {
    if (result->rows < 1)
        return -1;
    for (int col = result->cols - 1; col >= 0; --col) {
        if (CRPG_Utils::istrcmp(col_name, result->cells[0][col]))
            return col;
    }
    return -1;
}

int GetColIndex(tbl_result *result, const char *col_name) {
    // -1 like a missing column: 0 would be a real column to a caller that goes on.
    if (!result || !col_name) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): (result == NULL) || (col_name == NULL)", "havlok_database",
                             __LINE__);
        return -1;
    }
    int col = find_column(result, col_name);
    if (col < 0)
        CRPG_Utils::ConsoleMsg("GetColIndex() failed to find a match for col_name: \"%s\"", "Warning",
                               col_name);
    return col;
}

const char *GetCell(tbl_result *result, const char *col_name, int row) {
    if (!result || !col_name) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): (result == NULL) || (col_name == NULL)", "havlok_database",
                             __LINE__);
        return "0";
    }
    if (row < 1 || row >= result->rows) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): (row < 1) || (row >= result->rows)", "havlok_database",
                             __LINE__);
        return "0";
    }
    int col = find_column(result, col_name);
    if (col < 0) {
        CRPG_Utils::ConsoleMsg("GetCell() failed to find a match for col_name: \"%s\"", "Warning", col_name);
        return "0";
    }
    return result->cells[row][col];
}
