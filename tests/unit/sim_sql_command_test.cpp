// The simulator's `sql` command on real database files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/sql_command.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

class SqlCommandTest : public ::testing::Test {
  protected:
    std::vector<std::string> Run(const std::string &statement) { return RunSqlStatement(file, statement); }

    fixture::TempDir temp;
    std::string file = temp.path() + "/havlok.db";
};

typedef std::vector<std::string> Lines;

TEST_F(SqlCommandTest, PrintsRowsNoRowsAndErrors) {
    std::ofstream(file, std::ios::binary).close(); // an empty file is an empty database
    ASSERT_EQ(Run("CREATE TABLE players (name TEXT, level INTEGER, language TEXT)"), Lines{"[sql] no rows"});
    ASSERT_EQ(Run("INSERT INTO players VALUES ('O''Brien', 3, NULL), ('tab\there\\', 1, 'x\ny')"),
              Lines{"[sql] no rows"});

    struct Case {
        const char *statement;
        Lines lines;
    } cases[] = {
        {"SELECT name, level, language FROM players ORDER BY rowid",
         {"[sql] name=O'Brien level=3 language=NULL", "[sql] name=tab\\x09here\\\\ level=1 language=x\\ny"}},
        {"SELECT COUNT(*) AS \"the count\" FROM players", {"[sql] the count=2"}},
        {"SELECT * FROM players WHERE level > 9", {"[sql] no rows"}},
        {"UPDATE players SET level = 7 WHERE name = 'O''Brien'", {"[sql] no rows"}},
        // The change above was committed: this is a new connection.
        {"SELECT level FROM players WHERE language IS NULL", {"[sql] level=7"}},
        {"SELECT * FROM nope", {"[sql] error: no such table: nope"}},
        {"SELECT level FROM players WHERE level = 7; SELECT * FROM nope",
         {"[sql] level=7", "[sql] error: no such table: nope"}},
        {"SELEC 1", {"[sql] error: near \"SELEC\": syntax error"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.statement);
        EXPECT_EQ(Run(c.statement), c.lines);
    }
}

// It looks at the plug-in's file, never makes one: an empty database would stop a database in the
// server's root folder from moving in. A file that is not a database stays as it was.
TEST_F(SqlCommandTest, NeverCreatesOrChangesAFileThatIsNoDatabase) {
    EXPECT_EQ(Run("SELECT 1"), Lines{"[sql] error: unable to open database file"});
    EXPECT_FALSE(fs::exists(file));

    const std::string garbage(4096, '\x5a');
    std::ofstream(file, std::ios::binary) << garbage;
    EXPECT_EQ(Run("CREATE TABLE t (v)"), Lines{"[sql] error: file is not a database"});
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), garbage);
}

} // namespace
