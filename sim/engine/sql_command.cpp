/*
 * Opens a connection for the one call, collects each result row as text through a callback and
 * closes the connection again; the caller gets at least one line whatever happens.
 */
#include "sql_command.h"

#include <sqlite3.h>

#include "text_escape.h"

namespace {

struct Rows {
    std::vector<std::string> lines;
};

int AddRow(void *context, int cols, char **values, char **names) {
    std::string line = "[sql]";
    for (int i = 0; i < cols; ++i)
        line += " " + EscapeText(names[i]) + "=" + (values[i] ? EscapeText(values[i]) : "NULL");
    static_cast<Rows *>(context)->lines.push_back(line);
    // Zero tells sqlite3_exec to go on; any other value would abort the statement.
    return 0;
}

} // namespace

std::vector<std::string> RunSqlStatement(const std::string &database_file, const std::string &statement) {
    Rows rows;
    sqlite3 *db = nullptr;
    char *error = nullptr;
    int rc = sqlite3_open_v2(database_file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    std::string why;
    if (rc != SQLITE_OK) {
        why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    } else if ((rc = sqlite3_exec(db, statement.c_str(), AddRow, &rows, &error)) != SQLITE_OK) {
        why = error ? error : sqlite3_errstr(rc);
    }
    // The error text is already copied into why. Both calls accept null, and a handle left by a
    // failed open has to be closed too.
    sqlite3_free(error);
    sqlite3_close(db);

    if (rc != SQLITE_OK)
        rows.lines.push_back("[sql] error: " + EscapeText(why));
    else if (rows.lines.empty())
        rows.lines.push_back("[sql] no rows");
    return rows.lines;
}
