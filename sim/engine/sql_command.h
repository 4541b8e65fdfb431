// The script's `sql` command: one statement on the plug-in's database, through a connection of its
// own, so that a scenario can look at (or change) what the plug-in stored.
#pragma once

#include <string>
#include <vector>

// Runs the statement on the database file and returns its transcript lines: one
// "[sql] column=value column=value ..." per row (NULL as NULL), "[sql] no rows" when there was
// none, and "[sql] error: TEXT" when it failed (after any rows it gave first). A missing file is an
// error, never created: an empty database there would change what the plug-in finds at its next
// start.
std::vector<std::string> RunSqlStatement(const std::string &database_file, const std::string &statement);
