// A connection on a real server: values bound to statements come back byte for byte and never run
// as SQL, transactions commit together or leave nothing, and failures say what went wrong without
// the password and without taking the connection down when the statement was at fault.
#include "mariadb_fixture.h"

#include <cstdint>
#include <limits>

using fixture::Rows;
using fixture::Value;

namespace {

// Gives the upper-case form that the server's HEX() returns, so the two can be compared as text.
// The loop variable is unsigned because a byte from 0x80 up would be negative as a signed char and
// index outside the table: 0xC3 gives digits[12] and digits[3], "C3".
std::string hex(const std::string &bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string repeat(const std::string &text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// GoogleTest builds a new fixture object for each test and its SetUp starts the server, so every
// test here begins on an empty server of its own. That is why several tests can create a table t,
// and why one may change global settings.
class MariaDBConnection : public fixture::MariaDBTest {};

} // namespace

TEST_F(MariaDBConnection, TextsAndNumbersComeBackUnchangedAndNeverRunAsSql) {
    CRPG_MariaDBConnection db(*library);
    ASSERT_NO_FATAL_FAILURE(Open(db, server.Settings()));
    ASSERT_TRUE(db.Execute("CREATE TABLE players (id INT AUTO_INCREMENT PRIMARY KEY, name TEXT NOT NULL)"))
        << db.Error();

    // The name is given as a std::string so that it can carry NUL bytes and its true length.
    struct Case {
        const char *what;
        std::string name;
        long characters; // as the server counts them in utf8mb4
    };
    // Characters and bytes differ on purpose: "Jürgen Größe" is 12 characters in 15 bytes, and 700
    // times "ä€" is 1400 characters in 3500 bytes. The NUL case passes its length of 4, since a
    // string built from the bare literal would end at the first NUL and hold only "a".
    const Case cases[] = {
        {"single quotes", "O'Brien''s", 10},
        {"double quotes", "say \"gg\"", 8},
        {"backslashes", "C:\\cs\\\\maps\\", 12},
        {"a backslash before a quote", "\\' OR '1'='1", 12},
        {"NUL bytes", std::string("a\0b\0", 4), 4},
        {"German", "Jürgen Größe", 12},
        {"Chinese", "玩家一号", 4},
        {"outside the basic plane", "🎯 sniper 🎯", 10},
        {"a statement of its own", "x'); DROP TABLE players; --", 27},
        {"longer than a column's buffer", repeat("ä€", 700), 1400},
        {"empty", "", 0},
    };
    std::vector<unsigned long long> ids;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MariaDBResult inserted;
        ASSERT_TRUE(db.Execute("INSERT INTO players (name) VALUES (?)", {c.name}, &inserted)) << db.Error();
        EXPECT_EQ(inserted.affected_rows, 1u);
        ids.push_back(inserted.insert_id);

        // Stored as these very bytes, read as utf8mb4 characters, and found by them.
        MariaDBResult read;
        // Three views of one value: the name as the client receives it, the bytes the server
        // stored, and the characters it counts in them. A wrong character set could garble a text
        // on the way in and undo it on the way out, which the name alone would not show.
        ASSERT_TRUE(db.Execute("SELECT name, HEX(name), CHAR_LENGTH(name) FROM players WHERE id = ?",
                               {inserted.insert_id}, &read))
            << db.Error();
        ASSERT_EQ(read.rows.size(), 1u);
        EXPECT_EQ(read.columns, (std::vector<std::string>{"name", "HEX(name)", "CHAR_LENGTH(name)"}));
        EXPECT_EQ(read.rows[0][0], c.name);
        EXPECT_EQ(read.rows[0][1], hex(c.name));
        EXPECT_EQ(read.rows[0][2], std::to_string(c.characters));
        // Searching by the bound text must give back just this row. A new case that the column's
        // collation takes as equal to an earlier one would find two ids and fail here.
        EXPECT_EQ(Rows(db, "SELECT id FROM players WHERE name = ?", {c.name}),
                  (std::vector<std::vector<MariaDBField>>{{std::to_string(inserted.insert_id)}}));
    }
    // Nothing ran but the inserts, and the plain-text path reads the same bytes.
    std::vector<std::vector<MariaDBField>> all = Rows(db, "SELECT name FROM players ORDER BY id");
    // Has to stop the test on a mismatch, because the loop below indexes both lists with the same
    // i. The ids grow with each insert, so ordering by them gives the order of the cases.
    ASSERT_EQ(all.size(), std::size(cases));
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i][0], cases[i].name) << cases[i].what;

    // Integers at their limits both ways, and NULL apart from an empty text.
    ASSERT_TRUE(
        db.Execute("CREATE TABLE n (id INT PRIMARY KEY, s BIGINT NULL, u BIGINT UNSIGNED NULL, t TEXT NULL)"))
        << db.Error();
    // The values bound for one row and the texts expected back. In the text fields std::nullopt
    // stands for SQL NULL, which must stay distinct from "" and from the four letters "NULL".
    struct Numbers {
        MariaDBValue s, u, t;
        MariaDBField s_text, u_text, t_text;
    };
    // The unsigned maximum would come back as -1 if it were bound as signed, and so would
    // 4294967295 if it were taken as a signed 32-bit number. A default-made MariaDBValue binds
    // NULL.
    const Numbers numbers[] = {
        {std::numeric_limits<int64_t>::min(), std::numeric_limits<uint64_t>::max(), "",
         "-9223372036854775808", "18446744073709551615", ""},
        {std::numeric_limits<int64_t>::max(), uint32_t(4294967295u), MariaDBValue(), "9223372036854775807",
         "4294967295", std::nullopt},
        {-1, 0, "0", "-1", "0", "0"},
        {MariaDBValue(), MariaDBValue(), "NULL", std::nullopt, std::nullopt, "NULL"},
    };
    for (size_t i = 0; i < std::size(numbers); ++i) {
        SCOPED_TRACE(i);
        const Numbers &n = numbers[i];
        // The loop index serves as the primary key, so the query below reads back the row of this
        // very case.
        ASSERT_TRUE(db.Execute("INSERT INTO n VALUES (?, ?, ?, ?)", {i, n.s, n.u, n.t})) << db.Error();
        EXPECT_EQ(Rows(db, "SELECT s, u, t FROM n WHERE id = ?", {i}),
                  (std::vector<std::vector<MariaDBField>>{{n.s_text, n.u_text, n.t_text}}));
    }
}

TEST_F(MariaDBConnection, TransactionsCommitTogetherOrLeaveNothing) {
    // A server whose sessions start without autocommit: single statements still commit.
    CRPG_MariaDBConnection admin(*library);
    ASSERT_NO_FATAL_FAILURE(Open(admin, server.AdminSettings()));
    // A global value applies only to sessions opened afterwards, so this has to run before the two
    // connections below are opened.
    ASSERT_TRUE(admin.Execute("SET GLOBAL autocommit = 0")) << admin.Error();

    // One connection does the writing and the other watches: a session sees its own uncommitted
    // rows, so only a second one can tell what has been committed.
    CRPG_MariaDBConnection db(*library), other(*library);
    ASSERT_NO_FATAL_FAILURE(Open(db, server.Settings()));
    ASSERT_NO_FATAL_FAILURE(Open(other, server.Settings()));
    ASSERT_TRUE(db.Execute("CREATE TABLE t (id INT PRIMARY KEY) ENGINE=InnoDB")) << db.Error();
    // Run on the watching connection, each count is a transaction of its own and sees the latest
    // commits. Inside one long transaction InnoDB would by default keep answering from its first
    // snapshot.
    auto count = [](CRPG_MariaDBConnection &c) { return Value(c, "SELECT COUNT(*) FROM t"); };

    ASSERT_TRUE(db.Begin()) << db.Error();
    ASSERT_TRUE(db.Execute("INSERT INTO t VALUES (?)", {1})) << db.Error();
    ASSERT_TRUE(db.Execute("INSERT INTO t VALUES (?)", {2})) << db.Error();
    EXPECT_EQ(count(db), "2");
    EXPECT_EQ(count(other), "0");
    ASSERT_TRUE(db.Rollback()) << db.Error();
    EXPECT_EQ(count(db), "0");
    EXPECT_EQ(count(other), "0");

    // New ids, 3 and 4, so that a row surviving the rollback above would show up in the list read
    // after the commit.
    ASSERT_TRUE(db.Begin()) << db.Error();
    ASSERT_TRUE(db.Execute("INSERT INTO t VALUES (?)", {3})) << db.Error();
    ASSERT_TRUE(db.Execute("INSERT INTO t VALUES (?)", {4})) << db.Error();
    EXPECT_EQ(count(other), "0");
    ASSERT_TRUE(db.Commit()) << db.Error();
    EXPECT_EQ(Rows(other, "SELECT id FROM t ORDER BY id"),
              (std::vector<std::vector<MariaDBField>>{{"3"}, {"4"}}));

    // Outside a transaction a statement is committed by itself, seen by the other at once.
    ASSERT_TRUE(db.Execute("INSERT INTO t VALUES (?)", {5})) << db.Error();
    EXPECT_EQ(count(other), "3");
    // A transaction the connection closed in the middle of is undone.
    ASSERT_TRUE(db.Begin()) << db.Error();
    ASSERT_TRUE(db.Execute("DELETE FROM t")) << db.Error();
    // Closes with the delete still uncommitted. The count after it is a plain read that sees
    // committed rows only, so 3 shows that closing did not commit the delete.
    db.Close();
    EXPECT_EQ(count(other), "3");
}

TEST_F(MariaDBConnection, AFaultyStatementFailsAloneAndNeverShowsThePassword) {
    CRPG_MariaDBConnection db(*library);
    ASSERT_NO_FATAL_FAILURE(Open(db, server.Settings()));
    const std::string password = fixture::MariaDBServer::kPassword;
    ASSERT_TRUE(db.Execute("CREATE TABLE t (id INT PRIMARY KEY, name TEXT)")) << db.Error();
    ASSERT_TRUE(db.Execute("INSERT INTO t VALUES (?, ?)", {1, "first"})) << db.Error();
    ASSERT_TRUE(db.Execute("CREATE TABLE k (name VARCHAR(64) PRIMARY KEY)")) << db.Error();
    // Puts the password into a unique key, so that inserting it again makes the server quote it in
    // its own error message.
    ASSERT_TRUE(db.Execute("INSERT INTO k VALUES (?)", {password})) << db.Error();

    struct Case {
        const char *what;
        std::string sql;
        std::vector<MariaDBValue> values;
        // The server's error number, or 0 where the number of values does not match the
        // statement's placeholders.
        unsigned number;
        std::string error; // the beginning of the text
    };
    // The cases share one connection and run in order. The row with id 1 must stay as it is, since
    // the duplicate-key case collides with it and the check after each case reads its name.
    const Case cases[] = {
        {"a syntax error",
         "SELEC 1",
         {},
         1064,
         "You have an error in your SQL syntax; check the manual that corresponds to your MariaDB server "
         "version for the right syntax to use near 'SELEC 1' at line 1 (error 1064) in: SELEC 1"},
        {"a table that is not there",
         "SELECT * FROM nowhere WHERE id = ?",
         {1},
         1146,
         "Table 'havlok.nowhere' doesn't exist (error 1146) in: SELECT * FROM nowhere WHERE id = ?"},
        {"a duplicate key",
         "INSERT INTO t VALUES (?, ?)",
         {1, "again"},
         1062,
         "Duplicate entry '1' for key 'PRIMARY' (error 1062) in: INSERT INTO t VALUES (?, ?)"},
        {"too few values",
         "INSERT INTO t VALUES (?, ?)",
         {2},
         0,
         "the statement wants 2 values and got 1, in: INSERT INTO t VALUES (?, ?)"},
        {"too many values",
         "SELECT id FROM t WHERE id = ?",
         {1, 2},
         0,
         "the statement wants 1 values and got 2, in: SELECT id FROM t WHERE id = ?"},
        // Whatever quotes the password, the statement or the server quoting a value, hides it.
        {"the password in the statement",
         "SELECT 1 FROM nowhere /* " + password + " */",
         {},
         1146,
         "Table 'havlok.nowhere' doesn't exist (error 1146) in: SELECT 1 FROM nowhere /* *** */"},
        {"the password as a duplicate value",
         "INSERT INTO k VALUES (?)",
         {password},
         1062,
         "Duplicate entry '***' for key 'PRIMARY' (error 1062) in: INSERT INTO k VALUES (?)"},
        {"the password as a number",
         "INSERT INTO t (id) VALUES (?)",
         {password},
         1366,
         "Incorrect integer value: '***' for column `havlok`.`t`.`id` at row 1 (error 1366)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(db.Execute(c.sql, c.values));
        EXPECT_EQ(db.ErrorNumber(), c.number);
        EXPECT_EQ(db.Error().substr(0, c.error.size()), c.error);
        // Searches the whole message, because the comparison above covers only its beginning and a
        // password further on would pass it.
        EXPECT_EQ(db.Error().find(password), std::string::npos) << db.Error();
        EXPECT_FALSE(db.Lost());
        EXPECT_TRUE(db.Connected());
        // The connection goes on, and a success clears the failure.
        EXPECT_EQ(Value(db, "SELECT name FROM t WHERE id = ?", {1}), "first");
        // Must follow the successful query above: that success is what resets the error text and
        // number left by the failed statement.
        EXPECT_EQ(db.Error(), "");
        EXPECT_EQ(db.ErrorNumber(), 0u);
    }
}

TEST_F(MariaDBConnection, ARowLockedElsewhereEndsTheStatementNotTheConnection) {
    CRPG_MariaDBConnection holder(*library), db(*library);
    ASSERT_NO_FATAL_FAILURE(Open(holder, server.Settings()));
    MariaDBSettings settings = server.Settings();
    settings.read_timeout = 4;
    ASSERT_NO_FATAL_FAILURE(Open(db, settings));
    ASSERT_TRUE(holder.Execute("CREATE TABLE t (id INT PRIMARY KEY, n INT) ENGINE=InnoDB")) << holder.Error();
    ASSERT_TRUE(holder.Execute("INSERT INTO t VALUES (1, 0)")) << holder.Error();
    ASSERT_TRUE(holder.Begin()) << holder.Error();
    // FOR UPDATE keeps the row locked until the transaction ends. Without the Begin before it,
    // autocommit would release the lock as soon as the statement finished.
    ASSERT_TRUE(holder.Execute("SELECT n FROM t WHERE id = ? FOR UPDATE", {1})) << holder.Error();

    // Half the read timeout: the lock wait gives up first and leaves the session as it was.
    double started = fixture::Seconds();
    EXPECT_FALSE(db.Execute("UPDATE t SET n = n + 1 WHERE id = ?", {1}));
    double waited = fixture::Seconds() - started;
    EXPECT_EQ(db.ErrorNumber(), 1205u) << db.Error();
    EXPECT_FALSE(db.Lost());
    // With a read timeout of 4 s the lock wait should end after about 2 s. The lower bound shows
    // that the statement did wait for the lock instead of failing at once.
    EXPECT_GE(waited, 1.5);
    EXPECT_LT(waited, 3.9); // a statement left to the read timeout would take 4 s

    ASSERT_TRUE(holder.Commit()) << holder.Error();
    MariaDBResult updated;
    // Runs on the same connection without a reconnect, which shows that the session outlived the
    // failed wait. It takes n from 0 to 1.
    ASSERT_TRUE(db.Execute("UPDATE t SET n = n + 1 WHERE id = ?", {1}, &updated)) << db.Error();
    EXPECT_EQ(updated.affected_rows, 1u);
    // A row matched but left as it was still counts: a save finds its row.
    ASSERT_TRUE(db.Execute("UPDATE t SET n = 1 WHERE id = ?", {1}, &updated)) << db.Error();
    // n is already 1, so the update changes nothing. A count of changed rows only would be 0 here,
    // and a caller could mistake that for a missing row.
    EXPECT_EQ(updated.affected_rows, 1u);
}

TEST_F(MariaDBConnection, AConnectionRefusedSaysWhyAndNeverShowsThePassword) {
    const std::string password = fixture::MariaDBServer::kPassword;
    // Contains the real password, so a message that showed this one in full would fail both
    // searches below.
    const std::string wrong = "Wrong-" + password;
    // Takes a fresh copy of the working settings and lets the caller alter it, so each case
    // differs from a good login in one setting and its error can be put down to that.
    auto with = [&](auto change) {
        MariaDBSettings settings = server.Settings();
        change(settings);
        return settings;
    };
    struct Case {
        const char *what;
        MariaDBSettings settings;
        unsigned number;
        // True only where no server answered. A refusal by a running server is not a lost
        // connection.
        bool lost;
        std::string error; // how it goes on after "could not connect to the database D at H:P as U: "
    };
    const unsigned closed_port = fixture::FreePort();
    const Case cases[] = {
        {"a wrong password", with([&](MariaDBSettings &s) { s.password = wrong; }), 1045, false,
         "Access denied for user 'havlok'@'127.0.0.1' (using password: YES) (error 1045)"},
        {"a database the user may not use", with([&](MariaDBSettings &s) { s.database = "mysql"; }), 1044,
         false, "Access denied for user 'havlok'@'127.0.0.1' to database 'mysql' (error 1044)"},
        {"an unknown user", with([&](MariaDBSettings &s) { s.user = "nobody"; }), 1045, false,
         "Access denied for user 'nobody'@'127.0.0.1' (using password: YES) (error 1045)"},
        {"nothing listening", with([&](MariaDBSettings &s) { s.port = closed_port; }), 2002, true,
         "Can't connect to server on '127.0.0.1' ("},
        // A password the server would quote back if it were sent as a user's name.
        {"the password as the user", with([&](MariaDBSettings &s) { s.user = s.password; }), 1045, false,
         "Access denied for user '***'@'127.0.0.1' (using password: YES) (error 1045)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CRPG_MariaDBConnection db(*library);
        EXPECT_FALSE(db.Connect(c.settings));
        EXPECT_EQ(db.ErrorNumber(), c.number);
        EXPECT_EQ(db.Lost(), c.lost);
        EXPECT_FALSE(db.Connected());
        // The message names the user too, so where the user equals the password the expected text
        // has to carry the mask: "as ***: ".
        std::string user = c.settings.user == password ? "***" : c.settings.user;
        const std::string error = "could not connect to the database " + c.settings.database +
                                  " at 127.0.0.1:" + std::to_string(c.settings.port) + " as " + user + ": " +
                                  c.error;
        EXPECT_EQ(db.Error().substr(0, error.size()), error);
        EXPECT_EQ(db.Error().find(password), std::string::npos);
        EXPECT_EQ(db.Error().find(wrong), std::string::npos);
        // Comes after the checks of the connect error, because this refused call replaces that
        // text with its own.
        EXPECT_FALSE(db.Execute("SELECT 1"));
        EXPECT_EQ(db.Error(), "not connected to the database");
    }

    // The right settings, the login through a plug-in of the client library included.
    CRPG_MariaDBConnection admin(*library);
    ASSERT_NO_FATAL_FAILURE(Open(admin, server.AdminSettings()));
    // Makes the ed25519 login known to the server, so it has to come before the account that is
    // identified by it.
    ASSERT_TRUE(admin.Execute("INSTALL SONAME 'auth_ed25519'")) << admin.Error();
    ASSERT_TRUE(admin.Execute("CREATE USER 'signed'@'127.0.0.1' IDENTIFIED VIA ed25519 USING PASSWORD('" +
                              std::string("ed-pw-3") + "')"))
        << admin.Error();
    // The login names the database havlok, and an account with no rights on it would be refused
    // with error 1044, as in the case above.
    ASSERT_TRUE(admin.Execute("GRANT SELECT ON havlok.* TO 'signed'@'127.0.0.1'")) << admin.Error();
    for (const MariaDBSettings &settings :
         {server.Settings(), with([](MariaDBSettings &s) { s.user = "signed", s.password = "ed-pw-3"; })}) {
        SCOPED_TRACE(settings.user);
        CRPG_MariaDBConnection db(*library);
        ASSERT_TRUE(db.Connect(settings)) << db.Error();
        EXPECT_TRUE(db.Connected());
        // CURRENT_USER() gives the account the server matched, host part included, and not merely
        // the name the client sent.
        EXPECT_EQ(Value(db, "SELECT CURRENT_USER()"), settings.user + "@127.0.0.1");
        // utf8mb4 from the first statement on, whatever the server's default.
        EXPECT_EQ(Value(db, "SELECT @@character_set_client"), "utf8mb4");
        EXPECT_EQ(Value(db, "SELECT @@character_set_results"), "utf8mb4");
        EXPECT_EQ(Value(db, "SELECT @@autocommit"), "1");
        // A null cipher means a session without TLS; this suite keeps the fixture's default
        // ServerTls().
        EXPECT_EQ(db.Cipher(), nullptr);
    }
}
