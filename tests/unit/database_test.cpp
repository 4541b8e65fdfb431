// The database layer on real SQLite files, in a fresh server root per test: the root is the working
// directory, its cstrike/ the game directory.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "filesystem.h"
#include "fixture_engine.h"
#include "havlok_database.h"
#include "temp_dir.h"
#include "wait_bound.h"

namespace fs = std::filesystem;

namespace {

class DiskFileSystem : public CBaseAppSystem<IFileSystem> {
  public:
    void CreateDirHierarchy(const char *path, const char *) override {
        std::error_code error;
        // The overload with an error code does not throw, and the error is dropped here. A folder
        // that could not be made shows later, when the database fails to open.
        fs::create_directories(path, error);
    }
    bool FileExists(const char *file_name, const char *) override {
        std::error_code error;
        return fs::exists(file_name, error);
    }
};

// Reads in binary, so that two copies can be compared byte for byte. A file that cannot be opened
// gives an empty string.
std::string ReadFile(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A database made outside the plug-in, holding one row in table "t".
void MakeDatabase(const fs::path &file, const char *value) {
    // The folder is made first because SQLite creates a missing file but not a missing folder.
    fs::create_directories(file.parent_path());
    sqlite3 *db = nullptr;
    // A failed ASSERT returns from this helper only; the calling test runs on.
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // %q doubles the single quotes in the value. The text is allocated by SQLite and must go back
    // through sqlite3_free.
    char *sql = sqlite3_mprintf("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('%q')", value);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_free(sql);
    sqlite3_close(db);
}

// The iterator gives no fixed order, so the result is compared only with lists of one name.
std::vector<std::string> DirectoryEntries(const fs::path &dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}

class DatabaseTest : public fixture::EngineFixture {
  protected:
    // The working directory becomes the root and the game directory lies inside it, but cstrike is
    // not created here: a test may put a plain file in its place. The old working directory has to
    // be read before the change.
    void SetUp() override {
        EngineFixture::SetUp();
        root = temp.path();
        server.game_dir = (root / "cstrike").string();
        s_filesystem = &files;
        old_cwd = fs::current_path();
        fs::current_path(root);
    }

    // The database closes first, while its folder and the file system it was given still exist.
    // The working directory is restored before the temporary folder, a member, is destroyed after
    // this method.
    void TearDown() override {
        db.reset();
        fs::current_path(old_cwd);
        s_filesystem = nullptr;
        EngineFixture::TearDown();
    }

    // Worked out at each call, so a test that changes game_dir gets the new place.
    fs::path DatabaseFile() const { return fs::path(server.game_dir) / "cfg/havlok/havlok.db"; }

    // The constructor does the opening, and a failure shows in status, not as an exception here.
    // The reference is good until db is reset.
    CRPG_Database &Open() {
        db = std::make_unique<CRPG_Database>("havlok.db");
        return *db;
    }

    // "HAVLOK <type>: <text>" as ConsoleMsg hands it to the engine.
    bool Echoed(const std::string &line) const {
        for (const std::string &command : server.commands) {
            if (command == "echo \"" + line + "\"\n")
                return true;
        }
        return false;
    }

    // The first column of the first row of a query, or "(none)".
    std::string Single(const char *sql) {
        // Row 0 holds the column names, so the first value is cells[1][0]. A failed query and one
        // without rows both end as "(none)". The value is copied before the result that owns it is
        // freed.
        tbl_result *result = nullptr;
        if (!db->Query(&result, "%s", sql) || !result)
            return "(none)";
        std::string value = result->cells[1][0];
        FreeResult(result);
        return value;
    }

    // Debug lines "Warning (havlok_database:LINE): CONDITION".
    int Warnings(const std::string &condition) const {
        int count = 0;
        for (const std::string &line : console()) {
            // Finding the text at position 0 is a prefix test. The source line number between the
            // prefix and "): " is skipped, so edits to the database code do not break the count.
            if (line.rfind("HAVLOK Plugin: Warning (havlok_database:", 0) == 0 &&
                line.find("): " + condition + "\n") != std::string::npos)
                ++count;
        }
        return count;
    }

    fixture::TempDir temp;
    DiskFileSystem files;
    fs::path root, old_cwd;
    std::unique_ptr<CRPG_Database> db;
};

TEST_F(DatabaseTest, OpensInTheConfigFolderInWalModeAndEchoesEveryQuery) {
    CRPG_Database &database = Open();
    EXPECT_EQ(database.status, 0);
    EXPECT_STREQ(database.name, "havlok.db");
    EXPECT_EQ(database.path, DatabaseFile().string());
    EXPECT_TRUE(fs::exists(DatabaseFile()));
    EXPECT_EQ(Single("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(Single("PRAGMA synchronous"), "1"); // NORMAL
    // 0 means that a locked database is reported at once and the server's frame does not wait for
    // it.
    EXPECT_EQ(Single("PRAGMA busy_timeout"), "0");
    EXPECT_TRUE(ConsoleHas("HAVLOK Plugin: Query: PRAGMA journal_mode=WAL\n"));
    EXPECT_TRUE(ConsoleHas("HAVLOK Plugin: Query: PRAGMA synchronous=NORMAL\n"));
    // The streamed part is evaluated only when the expectation fails, and then there is a first
    // command to show.
    EXPECT_TRUE(server.commands.empty()) << server.commands[0];
}

// No save ever copies the log back into the database (that copy is what stalls a frame). The
// checkpoint copies all of it without waiting for anybody; the next write starts the log again from
// its beginning, and a log file that grew large is cut back to its limit then.
TEST_F(DatabaseTest, SavesOnlyGrowTheLogUntilTheCheckpointAfterWhichItStartsAgain) {
    CRPG_Database &database = Open();
    EXPECT_EQ(Single("PRAGMA wal_autocheckpoint"), "0");
    EXPECT_EQ(Single("PRAGMA journal_size_limit"), "4194304");
    ASSERT_TRUE(database.Query("CREATE TABLE saves (n INTEGER, filler TEXT)"));
    fs::path wal = DatabaseFile().string() + "-wal";
    // Taken after the table was created. That write is in the log too, so the file's size must
    // stay the same through all the inserts.
    uintmax_t file_before = fs::file_size(DatabaseFile());
    // Each statement its own transaction, well past the 1000 pages of SQLite's own checkpoints.
    for (int n = 0; n < 1500; ++n)
        ASSERT_TRUE(database.Query("INSERT INTO saves VALUES (%d, '%s')", n, std::string(3000, 'x').c_str()));
    EXPECT_EQ(fs::file_size(DatabaseFile()), file_before);
    // Every transaction appends at least one page of 4096 bytes, so the log passes 6144000 bytes.
    // That is above the limit of 4194304, which does not stop a log from growing.
    EXPECT_GT(fs::file_size(wal), 1500u * 4096u);

    // The count is in pages of the log, at least one for each of the 1500 inserts.
    EXPECT_GE(database.Checkpoint(), 1500);
    EXPECT_GT(fs::file_size(DatabaseFile()), 1500u * 3000u);
    // This write has to come before the size check: the log is cut when a write starts it again,
    // not by the checkpoint.
    ASSERT_TRUE(database.Query("INSERT INTO saves VALUES (1500, 'after')"));
    EXPECT_LE(fs::file_size(wal), 4194304u);
    EXPECT_EQ(database.Checkpoint(), 1) << "the log started again with the one write";
    EXPECT_EQ(Single("SELECT COUNT(*) FROM saves"), "1501");
}

TEST_F(DatabaseTest, KeepsOnlyTheFirst32CharactersOfTheName) {
    // The name has 39 characters. The 26 letters and the first six digits remain, and the file on
    // disk has the shortened name too, without its ending.
    CRPG_Database database("abcdefghijklmnopqrstuvwxyz0123456789.db");
    EXPECT_STREQ(database.name, "abcdefghijklmnopqrstuvwxyz012345");
    EXPECT_TRUE(fs::exists(DatabaseFile().parent_path() / "abcdefghijklmnopqrstuvwxyz012345"));
}

TEST_F(DatabaseTest, QuotedTextsAreStoredUnchanged) {
    CRPG_Database &database = Open();
    ASSERT_TRUE(database.Query("CREATE TABLE t (v TEXT)"));
    // These hold what could break a statement built from text: quotes, a closing bracket with
    // further SQL, printf directives, backslashes and multibyte UTF-8.
    const char *values[] = {"O'Brien",
                            "'",
                            "''",
                            "x'); DROP TABLE t; --",
                            "%s%d%n",
                            "\\\"back\\slash\"",
                            "\xc3\xbc\xe2\x82\xac multibyte"};
    for (const char *value : values) {
        SCOPED_TRACE(value);
        // The value is an argument and not part of the format, so "%s%d%n" is stored as it stands.
        // One call runs both statements, which leaves a single row for the checks below.
        ASSERT_TRUE(database.Query("DELETE FROM t; INSERT INTO t (v) VALUES ('%q')", value));
        EXPECT_EQ(Single("SELECT v FROM t"), value);
        EXPECT_EQ(database.RowCount("t", nullptr), 1);
    }
    EXPECT_TRUE(ConsoleHas("HAVLOK Plugin: Query: DELETE FROM t; INSERT INTO t (v) VALUES ('O''Brien')\n"));
}

TEST_F(DatabaseTest, QueryWithoutRowsSucceedsWithANullResult) {
    CRPG_Database &database = Open();
    ASSERT_TRUE(database.Query("CREATE TABLE t (v TEXT)"));
    tbl_result stale{}; // what a caller's variable held before: the query must clear it
    tbl_result *result = &stale;
    EXPECT_TRUE(database.Query(&result, "SELECT v FROM t"));
    EXPECT_EQ(result, nullptr);
    // Set again because the first query cleared it: a statement that returns no columns must clear
    // it as well.
    result = &stale;
    EXPECT_TRUE(database.Query(&result, "UPDATE t SET v = 'x'"));
    EXPECT_EQ(result, nullptr);
    EXPECT_TRUE(server.commands.empty());
}

TEST_F(DatabaseTest, FailedStatementsReportTheDatabaseError) {
    CRPG_Database &database = Open();
    tbl_result stale{};
    tbl_result *result = &stale;
    EXPECT_FALSE(database.Query(&result, "SELECT * FROM nope"));
    EXPECT_EQ(result, nullptr);
    EXPECT_FALSE(database.Query("INSERT INTO nope VALUES ('%q')", "x"));
    EXPECT_FALSE(database.Query("SELEC 1"));
    EXPECT_TRUE(Echoed("HAVLOK Database Error: no such table: nope"));
    // SQLite puts the word in double quotes. They arrive as single ones, since the echo command
    // encloses the whole line in double quotes.
    EXPECT_TRUE(Echoed("HAVLOK Database Error: near 'SELEC': syntax error"));
    // One report for each of the three failures; the missing table is reported twice.
    EXPECT_EQ(server.commands.size(), 3u);
}

TEST_F(DatabaseTest, ResultsHoldAHeaderRowAndOwnedCopies) {
    CRPG_Database &database = Open();
    ASSERT_TRUE(database.Query("CREATE TABLE players (name TEXT, level INTEGER);"
                               "INSERT INTO players VALUES ('a', 3), (NULL, NULL), ('c', 7)"));
    tbl_result *result = nullptr;
    ASSERT_TRUE(database.Query(&result, "SELECT name, level FROM players ORDER BY rowid"));
    ASSERT_NE(result, nullptr);
    // Three data rows and the header row. Valid rows for GetCell are therefore 1 to rows - 1.
    EXPECT_EQ(result->rows, 4);
    EXPECT_EQ(result->cols, 2);
    EXPECT_STREQ(result->cells[0][0], "name");
    EXPECT_STREQ(result->cells[0][1], "level");
    // The copies stay valid after the table changes.
    ASSERT_TRUE(database.Query("DELETE FROM players"));
    EXPECT_STREQ(GetCell(result, "level", 1), "3");
    EXPECT_STREQ(GetCell(result, "name", 2), "0"); // NULL
    EXPECT_STREQ(GetCell(result, "level", 2), "0");
    EXPECT_STREQ(GetCell(result, "name", 3), "c");
    FreeResult(result);
    // Freeing no result is allowed, so a caller need not test for a query without rows.
    FreeResult(nullptr);
}

TEST_F(DatabaseTest, ColumnsAreFoundByNameInAnyCase) {
    CRPG_Database &database = Open();
    tbl_result *result = nullptr;
    ASSERT_TRUE(database.Query(&result, "SELECT 5 AS level, 'x' AS Name, 1 AS dup, 2 AS dup"));
    ASSERT_NE(result, nullptr);

    // Two columns are called dup, at 2 and 3. The later one wins, so the index is 3 and the cell
    // "2".
    struct Case {
        const char *asked;
        int index;
        const char *cell;
    } cases[] = {
        {"level", 0, "5"}, {"LEVEL", 0, "5"}, {"name", 1, "x"},
        {"NaMe", 1, "x"},  {"dup", 3, "2"}, // the last column of that name
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(GetColIndex(result, c.asked), c.index);
        EXPECT_STREQ(GetCell(result, c.asked, 1), c.cell);
    }
    EXPECT_TRUE(server.commands.empty());

    // An empty name, or a missing column, matches nothing: -1, the text "0" and a warning.
    EXPECT_EQ(GetColIndex(result, ""), -1);
    EXPECT_TRUE(Echoed("HAVLOK Warning: GetColIndex() failed to find a match for col_name: ''"));
    EXPECT_STREQ(GetCell(result, "credits", 1), "0");
    EXPECT_TRUE(Echoed("HAVLOK Warning: GetCell() failed to find a match for col_name: 'credits'"));
    EXPECT_STREQ(GetCell(result, "", 1), "0");
    // One warning for each failed lookup: GetCell reports a missing column under its own name,
    // without a second warning from GetColIndex.
    EXPECT_EQ(server.commands.size(), 3u);

    // No cell outside the data rows is read.
    EXPECT_STREQ(GetCell(result, "level", 0), "0");
    EXPECT_STREQ(GetCell(result, "level", 2), "0");
    // The result has two rows, the header and one of data, so 0 and 2 lie just outside on either
    // side. These warnings go to the debug console and add no server command.
    EXPECT_EQ(Warnings("(row < 1) || (row >= result->rows)"), 2);
    FreeResult(result);
}

TEST_F(DatabaseTest, NullResultOrNameIsAWarningNotAColumn) {
    // A typed variable holds the null, and no database is opened: the two functions work on the
    // result alone.
    tbl_result *none = nullptr;
    EXPECT_EQ(GetColIndex(none, "level"), -1);
    EXPECT_STREQ(GetCell(none, "level", 1), "0");
    EXPECT_EQ(Warnings("(result == NULL) || (col_name == NULL)"), 2);
}

TEST_F(DatabaseTest, TableAndColumnTests) {
    CRPG_Database &database = Open();
    ASSERT_TRUE(database.Query("CREATE TABLE players (player_id INTEGER PRIMARY KEY, level INTEGER)"));
    // Counted after the CREATE TABLE, whose own echo is already in it. The same size after the
    // five tests shows that they printed nothing.
    size_t queries = console().size();

    // The answers are 1 for there, 0 for not there and -1 for an error, so a caller must not treat
    // the result as a plain true or false.
    EXPECT_EQ(database.TableExists("players"), 1);
    EXPECT_EQ(database.TableExists("items"), 0);
    EXPECT_EQ(database.ColExists("players", "level"), 1);
    EXPECT_EQ(database.ColExists("players", "LEVEL"), 1);
    EXPECT_EQ(database.ColExists("players", "language"), 0);
    // Nothing on the console, not even the debug echo.
    EXPECT_TRUE(server.commands.empty());
    EXPECT_EQ(console().size(), queries);

    // A column of a missing table is an error, not a missing column.
    EXPECT_EQ(database.ColExists("items", "regen"), -1);
    EXPECT_TRUE(Echoed("HAVLOK Database Error: no such table: items"));
}

TEST_F(DatabaseTest, RowCountWithAndWithoutACondition) {
    CRPG_Database &database = Open();
    ASSERT_TRUE(database.Query("CREATE TABLE players (level INTEGER)"));
    EXPECT_EQ(database.RowCount("players", nullptr), 0);
    ASSERT_TRUE(database.Query("INSERT INTO players VALUES (1), (1), (2), (5), (NULL)"));
    // The row with NULL counts here but matches no condition on level, as a comparison with NULL
    // is not true in SQL.
    EXPECT_EQ(database.RowCount("players", nullptr), 5);
    EXPECT_EQ(database.RowCount("players", "level <= '1'"), 2);
    EXPECT_EQ(database.RowCount("players", "level > 9"), 0);
    EXPECT_TRUE(ConsoleHas("HAVLOK Plugin: Query: SELECT COUNT(*) as c FROM players WHERE level <= '1'\n"));
    EXPECT_TRUE(server.commands.empty());

    // -1 keeps a failed count apart from an empty table, which gives 0.
    EXPECT_EQ(database.RowCount("nope", nullptr), -1);
    EXPECT_EQ(database.RowCount("players", "no_column = 1"), -1);
    EXPECT_TRUE(Echoed("HAVLOK Database Error: no such table: nope"));
    EXPECT_TRUE(Echoed("HAVLOK Database Error: no such column: no_column"));
}

TEST_F(DatabaseTest, InsertKeyIsTheNewRowsKey) {
    CRPG_Database &database = Open();
    ASSERT_TRUE(database.Query("CREATE TABLE items (items_id INTEGER PRIMARY KEY, regen INTEGER)"));
    ASSERT_TRUE(database.Query("INSERT INTO items (regen) VALUES ('0')"));
    EXPECT_EQ(database.GetInsertKey(), 1);
    // A key given by hand moves the sequence: the next automatic key is the highest one plus 1,
    // here 42.
    ASSERT_TRUE(database.Query("INSERT INTO items (items_id, regen) VALUES ('41', '0')"));
    ASSERT_TRUE(database.Query("INSERT INTO items (regen) VALUES ('0')"));
    EXPECT_EQ(database.GetInsertKey(), 42);
    // A failed insert leaves the key of the last one that worked.
    EXPECT_FALSE(database.Query("INSERT INTO items (items_id) VALUES ('42')"));
    EXPECT_EQ(database.GetInsertKey(), 42);
}

// A file that is not a database opens (SQLite reads it lazily) but every statement fails with the
// reason; it is the administrator's data and must stay exactly as it was.
TEST_F(DatabaseTest, AFileThatIsNotADatabaseIsReportedAndLeftAlone) {
    std::string garbage;
    // A fixed pattern, the same on every run. It begins with the bytes 7 and 138, so it lacks the
    // header text of an SQLite file.
    for (int i = 0; i < 8192; ++i)
        garbage += (char)((i * 131 + 7) & 0xff);
    temp.Write("cstrike/cfg/havlok/havlok.db", garbage);

    {
        CRPG_Database &database = Open();
        EXPECT_TRUE(Echoed("HAVLOK Database Error: file is not a database"));
        EXPECT_FALSE(database.Query("CREATE TABLE t (v TEXT)"));
        tbl_result *result = nullptr;
        EXPECT_FALSE(database.Query(&result, "SELECT 1 FROM sqlite_master"));
        EXPECT_EQ(result, nullptr);
        // Cleared so that the message expected next can only come from TableExists and not from
        // the open.
        server.commands.clear();
        EXPECT_EQ(database.TableExists("players"), -1);
        EXPECT_TRUE(Echoed("HAVLOK Database Error: file is not a database"));
        EXPECT_EQ(database.ColExists("players", "level"), -1);
        EXPECT_EQ(database.RowCount("players", nullptr), -1);
        // Closed before the file is compared, so that anything written at the close would show as
        // well. The reference above must not be used after this.
        db.reset();
    }
    EXPECT_EQ(ReadFile(DatabaseFile()), garbage);
    // No log or journal file may be left beside it either.
    EXPECT_EQ(DirectoryEntries(DatabaseFile().parent_path()), std::vector<std::string>{"havlok.db"});
}

TEST_F(DatabaseTest, AFolderThatCannotBeMadeFailsTheOpen) {
    // The game directory is a file: no configuration folder can be made inside it.
    temp.Write("cstrike", "not a folder");
    CRPG_Database &database = Open();
    EXPECT_NE(database.status, 0);
    EXPECT_TRUE(Echoed("HAVLOK Database Error: Failed to open database 'havlok.db'"));
    // Emptied after the report of the open, so that the check at the end covers just the calls in
    // between.
    server.commands.clear();

    tbl_result stale{};
    tbl_result *result = &stale;
    EXPECT_FALSE(database.Query(&result, "SELECT 1"));
    EXPECT_EQ(result, nullptr);
    EXPECT_FALSE(database.Query("SELECT 1"));
    EXPECT_EQ(database.TableExists("players"), -1);
    EXPECT_EQ(database.ColExists("players", "level"), -1);
    EXPECT_EQ(database.RowCount("players", nullptr), -1);
    // Without an open database there is no last key, and -1 cannot be mistaken for a row's key
    // made by an ordinary insert.
    EXPECT_EQ(database.GetInsertKey(), -1);
    // Reported once, at the open.
    EXPECT_TRUE(server.commands.empty());
}

TEST_F(DatabaseTest, ADatabaseInTheRootFolderIsMovedIn) {
    // Only the root copy exists at this point; the configuration folder is made during the open.
    MakeDatabase(root / "havlok.db", "kept");
    CRPG_Database &database = Open();
    EXPECT_TRUE(
        Echoed("HAVLOK Notice: Database located in the srcds dir, moving it to " + DatabaseFile().string()));
    EXPECT_FALSE(fs::exists(root / "havlok.db"));
    EXPECT_EQ(database.TableExists("t"), 1);
    EXPECT_EQ(Single("SELECT v FROM t"), "kept");
}

// Moved in only where no database exists yet: a stale copy must not replace the live players.
TEST_F(DatabaseTest, AStaleRootCopyNeverReplacesTheLiveDatabase) {
    MakeDatabase(DatabaseFile(), "live");
    MakeDatabase(root / "havlok.db", "stale");
    // The bytes are taken before the open, to show afterwards that the root copy was not touched.
    std::string stale = ReadFile(root / "havlok.db");

    Open();
    EXPECT_TRUE(Echoed("HAVLOK Warning: Database located in the srcds dir, but " + DatabaseFile().string() +
                       " already exists: both are left where they are, " + DatabaseFile().string() +
                       " is used"));
    EXPECT_FALSE(
        Echoed("HAVLOK Notice: Database located in the srcds dir, moving it to " + DatabaseFile().string()));
    EXPECT_EQ(Single("SELECT v FROM t"), "live");
    EXPECT_EQ(ReadFile(root / "havlok.db"), stale);
}

// rename cannot cross file systems: the root copy stays and a new database is made.
TEST_F(DatabaseTest, AMoveThatFailsLeavesTheRootCopyAndStartsANewDatabase) {
    // The two device numbers tell whether both folders are on one file system. If they are, the
    // rename would succeed and the test has nothing to show, so it is skipped.
    struct stat tmp_stat, shm_stat;
    if (stat("/dev/shm", &shm_stat) != 0 || stat(root.c_str(), &tmp_stat) != 0 ||
        shm_stat.st_dev == tmp_stat.st_dev)
        GTEST_SKIP() << "needs /dev/shm on another file system than " << root;
    // mkdtemp writes the real name over the X characters, so this must be an array that can be
    // changed and not a pointer to a literal.
    char game_template[] = "/dev/shm/havlok-db-XXXXXX";
    ASSERT_NE(mkdtemp(game_template), nullptr);
    server.game_dir = game_template;
    MakeDatabase(root / "havlok.db", "old");
    std::string old_copy = ReadFile(root / "havlok.db");

    CRPG_Database &database = Open();
    EXPECT_EQ(database.status, 0);
    EXPECT_TRUE(
        Echoed("HAVLOK Notice: Database located in the srcds dir, moving it to " + DatabaseFile().string()));
    EXPECT_TRUE(Echoed("HAVLOK Warning: Could not move the database from the srcds dir (Invalid cross-device "
                       "link): a new one is created at " +
                       DatabaseFile().string()));
    EXPECT_EQ(ReadFile(root / "havlok.db"), old_copy);
    EXPECT_EQ(database.TableExists("t"), 0);
    // The database is closed before its folder is deleted. The folder lies outside the temporary
    // root, so the fixture would not remove it.
    db.reset();
    std::error_code error;
    fs::remove_all(game_template, error);
}

// Without write access to its folder the database still reads, and every write fails and is
// reported; the open says which folder the server's user must be able to write. Root may write
// anything, so the open runs in a child process as an unprivileged user.
TEST_F(DatabaseTest, AReadOnlyFolderStillReadsAndReportsEveryWrite) {
    MakeDatabase(DatabaseFile(), "kept");
    fs::path folder = DatabaseFile().parent_path();
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(DatabaseFile(), fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec |
                                                       fs::perms::others_exec));
    fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);

    EXPECT_EXIT(
        {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                _exit(100);
            CRPG_Database &database = Open();
            int failed = 0;
            if (database.status != 0)
                failed |= 1;
            if (!Echoed("HAVLOK Database Error: attempt to write a readonly database"))
                failed |= 2;
            if (Single("SELECT v FROM t") != "kept")
                failed |= 4;
            if (!Echoed("HAVLOK Error: The database's folder " + server.game_dir +
                        "/cfg/havlok/ cannot be written (Permission denied): players cannot be saved, nor "
                        "loaded from a database in WAL mode, until the server's user may write there"))
                failed |= 16;
            server.commands.clear();
            if (database.Query("INSERT INTO t VALUES ('%q')", "new") ||
                !Echoed("HAVLOK Database Error: attempt to write a readonly database"))
                failed |= 8;
            _exit(failed);
        },
        ::testing::ExitedWithCode(0), "");

    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(DirectoryEntries(folder), std::vector<std::string>{"havlok.db"});
}

// No busy timeout: a statement on a database another program holds locked fails at once.
TEST_F(DatabaseTest, ALockedDatabaseFailsAtOnceAndWorksAgainAfterwards) {
    CRPG_Database &database = Open();
    ASSERT_TRUE(database.Query("CREATE TABLE t (v TEXT)"));
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(DatabaseFile().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO t VALUES ('other')", nullptr, nullptr, nullptr),
        SQLITE_OK);

    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(database.Query("INSERT INTO t VALUES ('%q')", "mine"));
    // The lock is held all along: a busy timeout would wait it out (seconds) before failing.
    EXPECT_LT(std::chrono::steady_clock::now() - start, fixture::kWaitBound);
    EXPECT_TRUE(Echoed("HAVLOK Database Error: database is locked"));
    // Readers are not held up by the writer.
    EXPECT_EQ(database.RowCount("t", nullptr), 0);

    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_TRUE(database.Query("INSERT INTO t VALUES ('%q')", "mine"));
    EXPECT_EQ(database.RowCount("t", nullptr), 2);
}

} // namespace
