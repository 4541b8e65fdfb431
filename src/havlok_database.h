// The one connection to the player database, and the rows a query hands back.
#pragma once

#include <cstdarg>
#include <cstdint>

struct sqlite3;

// The rows of a query that returned at least one data row. Row 0 holds the column names; every
// cell is an owned copy, and a database NULL reads as "0".
struct tbl_result {
    int32_t rows; // including the header row
    int32_t cols;
    char ***cells; // cells[row][col]
};

// The statements are formatted by SQLite's own formatter, so %q (a text with its single quotes
// doubled, for inside '...') is available. The variadic members carry no printf-format attribute:
// the compiler's printf checking rejects %q.
class CRPG_Database {
  public:
    sqlite3 *conn = nullptr;
    char name[128] = {}; // the file name, at most its first 32 characters
    char path[512] = {}; // the full path of the file
    int32_t status = 0;  // result of opening; 0 means open
    char last_error[256] = {}; // the last error reported, and when (unix time, 0 for none)
    long long last_error_at = 0;

    // Places "name" in the game directory's cfg/havlok/ and opens it.
    explicit CRPG_Database(const char *name);
    ~CRPG_Database();
    CRPG_Database(const CRPG_Database &) = delete;
    CRPG_Database &operator=(const CRPG_Database &) = delete;

    // Copies the write-ahead log back into the database file as far as no reader needs it, never
    // waiting for one; the log starts again from its beginning at the next write once all of it was
    // copied. With truncate (only where a pause is allowed) the log file is also emptied. The pages
    // the log held, or -1 when it could not be done.
    int Checkpoint(bool truncate = false);
    // Statements whose result is not needed.
    bool Query(const char *fmt, ...);
    // A query: *result gets the rows, or stays null when there is none (and the call succeeds).
    bool Query(tbl_result **result, const char *fmt, ...);
    // The row id of the latest successful insert, cut to 32 bits.
    int32_t GetInsertKey();
    // 1 exists, 0 does not, -1 error.
    int TableExists(const char *table);
    int ColExists(const char *table, const char *column);
    // The rows of table, all of them with a null where; -1 on error.
    int RowCount(const char *table, const char *where);

  private:
    bool RunQuery(tbl_result **result, const char *fmt, va_list args);
    int Exists(char *sql, const char *missing_prefix);
    void MoveRootDatabase();
};

// Accepts null.
void FreeResult(tbl_result *result);
// The column's index (the name in any letter case), or -1.
int GetColIndex(tbl_result *result, const char *col_name);
// The cell of that column in row (1 is the first data row); "0" when there is no such column.
// The text belongs to the result.
const char *GetCell(tbl_result *result, const char *col_name, int row);
