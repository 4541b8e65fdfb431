// cfg/havlok/database.txt: which database, with what, and every way the file can be wrong, each
// said on the console without ever showing the password.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fixture_engine.h"
#include "havlok_kvfile.h"
#include "storage/network_config.h"
#include "temp_dir.h"

namespace {

using fixture::PaddedTo;

using fixture::EngineFixture;

// An unusual string, so that finding it in some output can only mean that the password got there.
const std::string kPassword = "Xq7-p4ss-W0rd-Sekrit";

// The opening part is 13 characters long, which the tests that cut this text short depend on.
std::string Section(const std::string &body) { return "\"Database\"\n{\n" + body + "}\n"; }
// Key and value are put in quotes as they are, without escaping, so neither may hold a double
// quote.
std::string Line(const std::string &key, const std::string &value) {
    return "\t\"" + key + "\"\t\"" + value + "\"\n";
}
// Every key a network database needs, for a host elsewhere.
std::string Remote(const std::string &host = "db.example.org") {
    // The optional keys port, tls, maid and ca are left out, so their defaults apply until a test
    // appends them. Appending a key that is already here makes a duplicate, which is an error.
    return Line("driver", "mysql") + Line("host", host) + Line("database", "havlok") +
           Line("user", "havlok") + Line("password", kPassword);
}
// A console line as the plug-in hands it to the engine (its double quotes made single).
std::string Echo(const std::string &type, const std::string &text) {
    // The text follows the file name directly, so callers begin it with ": " or a space.
    std::string line = "HAVLOK " + type + ": cfg/havlok/database.txt" + text;
    // The whole line becomes one quoted argument of echo, which an inner double quote would end
    // early.
    for (char &c : line) {
        if (c == '"')
            c = '\'';
    }
    return "echo \"" + line + "\"\n";
}
// Err(": \"host\" is missing") gives the command echo "HAVLOK Error: cfg/havlok/database.txt:
// 'host' is missing" and a newline.
std::string Err(const std::string &text) { return Echo("Error", text); }
std::string Warn(const std::string &text) { return Echo("Warning", text); }

// GoogleTest makes a new fixture object for each test, so files written by one test are not in the
// folder of the next. Cases within a test do share the folder, and must clear or overwrite what
// the case before them left.
class NetworkConfig : public EngineFixture {
  protected:
    // The base fixture is set up first. The folder is made here because the tests write
    // database.txt straight into it.
    void SetUp() override {
        EngineFixture::SetUp();
        game_dir = game.path() + "/cstrike";
        file = game_dir + "/cfg/havlok/database.txt";
        game.Mkdir("cstrike/cfg/havlok");
    }

    // The file as an administrator who followed the advice keeps it: only he reads it.
    void WriteFile(const std::string &text, mode_t mode = 0600) {
        // The mode is set after writing, so the umask has no say in it. With the default 0600 the
        // warning about other readers stays away; a wider mode would add a line to the output that
        // the cases compare exactly.
        game.Write("cstrike/cfg/havlok/database.txt", text);
        ASSERT_EQ(chmod(file.c_str(), mode), 0);
    }
    // remove_all does not mind if nothing is there, and it would also take away a folder of that
    // name.
    void RemoveFile() { std::filesystem::remove_all(file); }

    // Tests load through this helper rather than directly: it empties the command list first, so
    // that a case sees only its own lines, and it checks every result for a leaked password.
    CRPG_NetworkConfig Load() {
        server.commands.clear();
        CRPG_NetworkConfig config = CRPG_NetworkConfig::Load(game_dir.c_str());
        ExpectPasswordNowhere(config);
        return config;
    }

    // Neither a console line, nor a debug line, nor the log, nor the description shows it.
    void ExpectPasswordNowhere(const CRPG_NetworkConfig &config) {
        // A copy, so that the tests can still compare server.commands after the other outputs have
        // been gathered here.
        std::vector<std::string> seen = server.commands;
        seen.insert(seen.end(), console().begin(), console().end());
        seen.push_back(config.Describe());
        // The log is flushed and read from its beginning, so lines from earlier loads are searched
        // again along with the new ones. Reading on to the end of the file also lets the stream be
        // written again without another seek.
        fflush(CRPG_Utils::dlog_fptr);
        rewind(CRPG_Utils::dlog_fptr);
        char buffer[4096];
        size_t got;
        std::string log;
        while ((got = fread(buffer, 1, sizeof buffer, CRPG_Utils::dlog_fptr)) > 0)
            log.append(buffer, got);
        seen.push_back(log);
        // The search is for the password anywhere within a line, so it is also found inside a
        // longer value.
        for (const std::string &line : seen)
            EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
    }

    fixture::TempDir game;
    // game_dir is the cstrike folder that Load is given, and file is the full path of database.txt
    // in it, for the calls that do not go through the temporary folder's helpers.
    std::string game_dir, file;
};

// Files that make a choice, and what it holds.
TEST_F(NetworkConfig, TheChoiceAndItsDefaults) {
    struct Case {
        const char *what;
        std::string text; // empty: no file
        DatabaseChoice choice;
        std::string host;
        // The default of 3306 is expected even where SQLite is chosen or the host is a socket.
        unsigned port;
        DatabaseTLS tls;
        bool maid;
        // The path as written in the file, relative to the game folder.
        std::string ca;
    } cases[] = {
        {"no file", "", DatabaseChoice::SQLite, "", 3306, DatabaseTLS::Required, false, ""},
        {"the embedded file", Section(Line("driver", "sqlite")), DatabaseChoice::SQLite, "", 3306,
         DatabaseTLS::Required, false, ""},
        {"the driver in other case, the keys too", "database { DRIVER SQLite }", DatabaseChoice::SQLite, "",
         3306, DatabaseTLS::Required, false, ""},
        {"a remote host: tls required, port 3306, no maid", Section(Remote()), DatabaseChoice::MySQL,
         "db.example.org", 3306, DatabaseTLS::Required, false, ""},
        {"localhost: no tls", Section(Remote("localhost")), DatabaseChoice::MySQL, "localhost", 3306,
         DatabaseTLS::Off, false, ""},
        {"LocalHost is localhost", Section(Remote("LocalHost")), DatabaseChoice::MySQL, "LocalHost", 3306,
         DatabaseTLS::Off, false, ""},
        {"the loopback address: no tls", Section(Remote("127.0.0.1")), DatabaseChoice::MySQL, "127.0.0.1",
         3306, DatabaseTLS::Off, false, ""},
        {"a socket: no tls", Section(Remote("/run/mysqld/mysqld.sock")), DatabaseChoice::MySQL,
         "/run/mysqld/mysqld.sock", 3306, DatabaseTLS::Off, false, ""},
        {"a name that only looks local is remote", Section(Remote("localhost.example.org")),
         DatabaseChoice::MySQL, "localhost.example.org", 3306, DatabaseTLS::Required, false, ""},
        {"another loopback address is not one of the local names", Section(Remote("127.0.0.2")),
         DatabaseChoice::MySQL, "127.0.0.2", 3306, DatabaseTLS::Required, false, ""},
        {"every optional key set",
         Section(Remote("localhost") + Line("port", "3307") + Line("tls", "Required") +
                 Line("ca", "cfg/havlok/db-ca.pem") + Line("maid", "1")),
         DatabaseChoice::MySQL, "localhost", 3307, DatabaseTLS::Required, true, "cfg/havlok/db-ca.pem"},
        {"the lowest and highest ports", Section(Remote() + Line("port", "1")), DatabaseChoice::MySQL,
         "db.example.org", 1, DatabaseTLS::Required, false, ""},
        {"", Section(Remote() + Line("port", "65535") + Line("maid", "0")), DatabaseChoice::MySQL,
         "db.example.org", 65535, DatabaseTLS::Required, false, ""},
        {"a file of exactly 1 MiB", PaddedTo(Section(Remote()), KVFILE_MAX_SIZE), DatabaseChoice::MySQL,
         "db.example.org", 3306, DatabaseTLS::Required, false, ""},
        {"a byte-order mark and comments",
         "\xEF\xBB\xBF// the network\n" + Section(Remote() + "\t// \"password\" \"old\"\n"),
         DatabaseChoice::MySQL, "db.example.org", 3306, DatabaseTLS::Required, false, ""},
    };
    // One case names this file, and a ca that cannot be read is an error. A lone header line is
    // enough, so loading does not depend on a complete certificate.
    game.Write("cstrike/cfg/havlok/db-ca.pem", "-----BEGIN CERTIFICATE-----\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The case without a file must not find one left by another case, wherever it stands in
        // the table.
        RemoveFile();
        if (!c.text.empty())
            WriteFile(c.text);
        CRPG_NetworkConfig config = Load();
        // These files are all in order, so nothing at all may be said, not even a warning.
        EXPECT_EQ(server.commands, std::vector<std::string>{});
        EXPECT_EQ(config.choice, c.choice);
        EXPECT_EQ(config.host, c.host);
        EXPECT_EQ(config.port, c.port);
        EXPECT_EQ(config.maid, c.maid);
        EXPECT_EQ(config.ca, c.ca);
        // The TLS mode and the login are compared only for MySQL; for the embedded file the
        // table's tls value is a mere filler.
        if (c.choice == DatabaseChoice::MySQL) {
            EXPECT_EQ(config.tls, c.tls);
            EXPECT_EQ(config.database, "havlok");
            EXPECT_EQ(config.user, "havlok");
            EXPECT_EQ(config.password, kPassword);
            // ca keeps the text from the file, while ca_path is the full path made from it.
            // Without a ca both are empty.
            EXPECT_EQ(config.ca_path, c.ca.empty() ? "" : game_dir + "/" + c.ca);
        } else {
            EXPECT_TRUE(config.password.empty());
        }
    }
    // cfg/havlok is a file: no database.txt can be there, and the embedded file's own errors say
    // the rest.
    std::filesystem::remove_all(game_dir + "/cfg/havlok");
    // With a regular file in place of the folder, the path to database.txt cannot be followed.
    // That counts as having no file, so SQLite is chosen silently.
    game.Write("cstrike/cfg/havlok", "");
    EXPECT_EQ(Load().choice, DatabaseChoice::SQLite);
    EXPECT_EQ(server.commands, std::vector<std::string>{});
}

// Every problem is named, with the key and the value that is wrong; any of them makes the result
// invalid, so that the server keeps out of the database rather than use another.
TEST_F(NetworkConfig, EveryProblemIsNamedAndMakesItInvalid) {
    const std::string fifo_or_link = "special";
    // Some cases sit on a limit. The port 18446744073709551617 is 2^64 + 1, which would wrap to
    // the valid port 1 in 64 bits. The malformed text is cut to 30 characters: 13 for the opening
    // and 17 up to the closing quote of "mysql", so the brace stays open.
    struct Case {
        const char *what;
        std::string text;
        // The lines are compared as a whole, in order: missing keys are reported as host,
        // database, user, password, and the warning for a misspelt key comes before the error it
        // leads to.
        std::vector<std::string> lines;
        DatabaseChoice choice = DatabaseChoice::Invalid;
        // Used where the path must be something other than a plain file, or a file of a set size.
        // Opening a FIFO normally waits for a writer and /dev/zero never ends, so a loader that
        // simply read them would hang the test. The last case is one byte over the limit that the
        // test above still accepts.
        std::function<void()> make = nullptr; // instead of writing text
    } cases[] = {
        {"no driver", Section(Line("host", "db.example.org")), {Err(": \"driver\" is missing")}},
        {"an unknown driver",
         Section(Line("driver", "postgres")),
         {Err(": \"driver\" is \"postgres\", not \"sqlite\" or \"mysql\"")}},
        {"no host",
         Section(Line("driver", "mysql") + Line("database", "h") + Line("user", "u") +
                 Line("password", kPassword)),
         {Err(": \"host\" is missing")}},
        {"no database",
         Section(Line("driver", "mysql") + Line("host", "h") + Line("user", "u") +
                 Line("password", kPassword)),
         {Err(": \"database\" is missing")}},
        {"no user",
         Section(Line("driver", "mysql") + Line("host", "h") + Line("database", "d") +
                 Line("password", kPassword)),
         {Err(": \"user\" is missing")}},
        {"no password",
         Section(Line("driver", "mysql") + Line("host", "h") + Line("database", "d") + Line("user", "u")),
         {Err(": \"password\" is missing")}},
        {"all four missing, each named",
         Section(Line("driver", "mysql")),
         {Err(": \"host\" is missing"), Err(": \"database\" is missing"), Err(": \"user\" is missing"),
          Err(": \"password\" is missing")}},
        {"empty values",
         Section(Line("driver", "mysql") + Line("host", "") + Line("database", "d") + Line("user", "u") +
                 Line("password", "")),
         {Err(": \"host\" is empty"), Err(": \"password\" is empty")}},
        {"port 0",
         Section(Remote() + Line("port", "0")),
         {Err(": \"port\" is \"0\", not a number from 1 to 65535")}},
        {"port 65536",
         Section(Remote() + Line("port", "65536")),
         {Err(": \"port\" is \"65536\", not a number from 1 to 65535")}},
        {"a negative port",
         Section(Remote() + Line("port", "-1")),
         {Err(": \"port\" is \"-1\", not a number from 1 to 65535")}},
        {"a port with more after it",
         Section(Remote() + Line("port", "3306x")),
         {Err(": \"port\" is \"3306x\", not a number from 1 to 65535")}},
        {"a port beyond every integer",
         Section(Remote() + Line("port", "18446744073709551617")),
         {Err(": \"port\" is \"18446744073709551617\", not a number from 1 to 65535")}},
        {"an empty port",
         Section(Remote() + Line("port", "")),
         {Err(": \"port\" is \"\", not a number from 1 to 65535")}},
        {"a tls mode we do not have",
         Section(Remote() + Line("tls", "preferred")),
         {Err(": \"tls\" is \"preferred\", not \"off\" or \"required\"")}},
        {"maid 2", Section(Remote() + Line("maid", "2")), {Err(": \"maid\" is \"2\", not \"0\" or \"1\"")}},
        {"maid yes",
         Section(Remote() + Line("maid", "yes")),
         {Err(": \"maid\" is \"yes\", not \"0\" or \"1\"")}},
        {"an empty ca",
         Section(Remote() + Line("ca", "")),
         {Err(": \"ca\" is empty: leave it out to use the system's certificates")}},
        {"a ca that is not there",
         Section(Remote() + Line("ca", "cfg/havlok/none.pem")),
         {Err(": \"ca\" names cfg/havlok/none.pem, which is no readable regular file")}},
        {"a ca that is a folder",
         Section(Remote() + Line("ca", "cfg/havlok")),
         {Err(": \"ca\" names cfg/havlok, which is no readable regular file")}},
        {"a key given twice",
         Section(Remote() + Line("host", "other.example.org")),
         {Err(": \"host\" is given twice")}},
        {"a key that is a section",
         Section(Remote() + "\t\"port\" { \"a\" \"b\" }\n"),
         {Err(": \"port\" must be a value, not a section")}},
        {"a misspelt password",
         Section(Line("driver", "mysql") + Line("host", "h") + Line("database", "d") + Line("user", "u") +
                 Line("pasword", kPassword)),
         {Warn(": unknown key \"pasword\" ignored"), Err(": \"password\" is missing")}},
        {"malformed text",
         Section(Remote()).substr(0, 30),
         {Err(" could not be parsed: unbalanced braces, a key without a value or a quote left open")}},
        {"a key without a value",
         "\"Database\" { \"driver\" }",
         {Err(" could not be parsed: unbalanced braces, a key without a value or a quote left open")}},
        {"an empty file", "", {Err(" holds no \"Database\" section")}},
        {"comments only", "// \"Database\" { }\n", {Err(" holds no \"Database\" section")}},
        {"a misspelt section",
         "\"Databse\" { \"driver\" \"sqlite\" }",
         {Warn(": \"Databse\" beside the \"Database\" section ignored"),
          Err(" holds no \"Database\" section")}},
        {"two sections",
         Section(Line("driver", "sqlite")) + Section(Line("driver", "sqlite")),
         {Err(": the \"Database\" section is given twice")}},
        {"a plain value", "\"Database\" \"mysql\"", {Err(": \"Database\" must be a section in braces")}},
        {"a FIFO",
         "",
         {Err(" is not a regular file and was not read")},
         DatabaseChoice::Invalid,
         [this] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }},
        {"a folder",
         "",
         {Err(" is not a regular file and was not read")},
         DatabaseChoice::Invalid,
         [this] { game.Mkdir("cstrike/cfg/havlok/database.txt"); }},
        {"a device",
         "",
         {Err(" is not a regular file and was not read")},
         DatabaseChoice::Invalid,
         [this] { ASSERT_EQ(symlink("/dev/zero", file.c_str()), 0); }},
        {"a dangling link",
         "",
         {Err(" is a symbolic link to nothing")},
         DatabaseChoice::Invalid,
         [this] { ASSERT_EQ(symlink("elsewhere.txt", file.c_str()), 0); }},
        {"a file one byte over 1 MiB",
         "",
         {Err(" is larger than 1 MiB and was not read")},
         DatabaseChoice::Invalid,
         [this] { WriteFile(PaddedTo(Section(Line("driver", "sqlite")), KVFILE_MAX_SIZE + 1)); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is made afresh because a case may leave a FIFO, a folder or a link at the
        // path. Writing the next text there could block, fail or go through the link to its
        // target.
        std::filesystem::remove_all(game_dir + "/cfg/havlok");
        game.Mkdir("cstrike/cfg/havlok");
        // When make is set it prepares the path alone and text is ignored. An empty text without
        // make is still written, as an empty file, unlike in the test above where it means no
        // file.
        if (c.make)
            c.make();
        else
            WriteFile(c.text);
        CRPG_NetworkConfig config = Load();
        // Comparing the full list also catches an extra line, such as a second complaint about the
        // same key.
        EXPECT_EQ(server.commands, c.lines);
        EXPECT_EQ(config.choice, c.choice);
        // This matters for files like the one with port 0, where the password itself was read
        // without trouble: it has to be dropped once another key makes the result invalid.
        EXPECT_TRUE(config.password.empty()) << "kept from a file that is not used";
    }
}

// Not errors: the file works, but something in it deserves a word.
TEST_F(NetworkConfig, WarningsLeaveTheChoiceStanding) {
    // The mode is accepted in other case, so "OFF" is reported as "off". The ca case gets TLS off
    // from its localhost default, and this test never creates the named file: while TLS is off,
    // only its being unused is reported.
    struct Case {
        const char *what;
        std::string text;
        std::vector<std::string> lines;
        // There is no default here, since both drivers occur and neither may turn into Invalid.
        DatabaseChoice choice;
    } cases[] = {
        {"a misspelt key beside a working choice",
         Section(Remote() + Line("prot", "3307")),
         {Warn(": unknown key \"prot\" ignored")},
         DatabaseChoice::MySQL},
        {"an unknown key with the embedded file",
         Section(Line("driver", "sqlite") + Line("hots", "x")),
         {Warn(": unknown key \"hots\" ignored")},
         DatabaseChoice::SQLite},
        {"tls off for a remote host",
         Section(Remote() + Line("tls", "OFF")),
         {Warn(": \"tls\" is \"off\" for the remote host db.example.org: the password and the players' data "
               "cross "
               "the network unencrypted")},
         DatabaseChoice::MySQL},
        {"tls off for localhost says nothing",
         Section(Remote("localhost") + Line("tls", "off")),
         {},
         DatabaseChoice::MySQL},
        {"a ca while tls is off",
         Section(Remote("localhost") + Line("ca", "cfg/havlok/db-ca.pem")),
         {Warn(": \"ca\" is not used while \"tls\" is \"off\"")},
         DatabaseChoice::MySQL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(c.text);
        CRPG_NetworkConfig config = Load();
        EXPECT_EQ(server.commands, c.lines);
        EXPECT_EQ(config.choice, c.choice);
    }

    // A file of junk keys names a few and counts the rest.
    std::string junk;
    // Twenty different names, junk0 to junk19, so that none is reported as given twice instead.
    for (int n = 0; n < 20; ++n)
        junk += Line("junk" + std::to_string(n), "x");
    WriteFile(Section(Line("driver", "sqlite") + junk));
    EXPECT_EQ(Load().choice, DatabaseChoice::SQLite);
    // Sixteen keys are named and one line counts the others: 16 + 1 = 17. This is an ASSERT
    // because the checks below index into the list, which would be out of range if it were
    // shorter.
    ASSERT_EQ(server.commands.size(), 17u);
    EXPECT_EQ(server.commands[0], Warn(": unknown key \"junk0\" ignored"));
    EXPECT_EQ(server.commands[15], Warn(": unknown key \"junk15\" ignored"));
    // 20 keys less the 16 named leaves 4.
    EXPECT_EQ(server.commands[16], Warn(": 4 more unknown keys ignored"));
}

// The file holds the password: whoever else may read it is told to be shut out, whatever else the
// file says.
TEST_F(NetworkConfig, AFileOthersMayReadIsWarnedAbout) {
    // Read permission for the group (0640) or for others (0604) is each enough for the warning. A
    // file that even its owner may only read (0400) is as good as 0600.
    struct Case {
        mode_t mode;
        std::string text;
        // In the last case the text is cut to 40 characters, just after the quote that opens the
        // host's value. The warning about the mode still comes, and comes before the parse error.
        std::vector<std::string> lines;
    } cases[] = {
        {0600, Section(Remote()), {}},
        {0400, Section(Remote()), {}},
        {0644,
         Section(Remote()),
         {Warn(" can be read by other users (mode 0644): chmod 600 cfg/havlok/database.txt")}},
        {0640,
         Section(Remote()),
         {Warn(" can be read by other users (mode 0640): chmod 600 cfg/havlok/database.txt")}},
        {0604,
         Section(Remote()),
         {Warn(" can be read by other users (mode 0604): chmod 600 cfg/havlok/database.txt")}},
        {0644,
         Section(Remote()).substr(0, 40),
         {Warn(" can be read by other users (mode 0644): chmod 600 cfg/havlok/database.txt"),
          Err(" could not be parsed: unbalanced braces, a key without a value or a quote left open")}},
    };
    for (const Case &c : cases) {
        char mode[8];
        // Four octal digits with a leading zero, as the warnings write the mode: 0644 and not 644.
        snprintf(mode, sizeof mode, "%04o", (unsigned)c.mode);
        SCOPED_TRACE(mode);
        WriteFile(c.text, c.mode);
        Load();
        // Only the lines are compared, as the choice differs between the cases: the cut file is
        // invalid, the others are not.
        EXPECT_EQ(server.commands, c.lines);
    }
}

// A value that holds the password, wherever it was written by mistake, is not shown either.
TEST_F(NetworkConfig, AValueHoldingThePasswordIsNotShown) {
    // These are the usual messages with the value left out: "is '0', not a number" becomes "is not
    // a number". The tls case puts an x before the password, so a value that merely contains it
    // must be held back too. The same goes for an unknown key's name and for the host in the TLS
    // warning.
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {Section(Remote() + Line("port", kPassword)), {Err(": \"port\" is not a number from 1 to 65535")}},
        {Section(Remote() + Line("tls", "x" + kPassword)), {Err(": \"tls\" is not \"off\" or \"required\"")}},
        {Section(Remote() + Line("maid", kPassword)), {Err(": \"maid\" is not \"0\" or \"1\"")}},
        {Section(Remote() + Line("ca", kPassword)), {Err(": \"ca\" names no readable regular file")}},
        {Section(Remote() + Line(kPassword, "1")), {Warn(": an unknown key was ignored")}},
        {Section(Line("driver", "mysql") + Line("host", kPassword) + Line("database", "d") +
                 Line("user", "u") + Line("password", kPassword) + Line("tls", "off")),
         {Warn(": \"tls\" is \"off\" for a remote host: the password and the players' data cross the network "
               "unencrypted")}},
    };
    for (const Case &c : cases) {
        WriteFile(c.text);
        // The result is not needed here, but the helper has already searched its description and
        // the log for the password.
        Load();
        EXPECT_EQ(server.commands, c.lines);
    }
}

TEST_F(NetworkConfig, TheDescriptionMasksThePassword) {
    // The socket case sets TLS to required with this ca, so the file must exist or the description
    // would be that of an invalid file.
    game.Write("cstrike/cfg/havlok/db-ca.pem", "-----BEGIN CERTIFICATE-----\n");
    struct Case {
        std::string text;
        // The mask is eight asterisks for a password of 20 characters, so its length is not shown
        // either. A socket has no port in its description, and where the certificates come from is
        // told only when TLS is required.
        std::string description;
    } cases[] = {
        {Section(Remote() + Line("maid", "1")), "mysql, host db.example.org, port 3306, database havlok, "
                                                "user havlok, password ********, tls required "
                                                "(the system's certificates), maid 1"},
        {Section(Remote("localhost") + Line("port", "3307")),
         "mysql, host localhost, port 3307, database havlok, user havlok, password ********, tls off, maid "
         "0"},
        {Section(Remote("/run/mysqld/mysqld.sock") + Line("tls", "required") +
                 Line("ca", "cfg/havlok/db-ca.pem")),
         "mysql, host /run/mysqld/mysqld.sock, database havlok, user havlok, password ********, tls required "
         "(ca "
         "cfg/havlok/db-ca.pem), maid 0"},
        // A user named like the password is masked with it.
        {Section(Line("driver", "mysql") + Line("host", "localhost") + Line("database", "havlok") +
                 Line("user", kPassword) + Line("password", kPassword)),
         "mysql, host localhost, port 3306, database havlok, user ********, password ********, tls off, maid "
         "0"},
        {Section(Line("driver", "sqlite")), "the embedded SQLite file cfg/havlok/havlok.db"},
        {Section(Line("driver", "oracle")),
         "none: cfg/havlok/database.txt is invalid (see its errors), the players are kept as in an outage"},
    };
    for (const Case &c : cases) {
        WriteFile(c.text);
        // The text is compared in full, so a change to the wording or to the order of its parts
        // has to be made here as well.
        EXPECT_EQ(Load().Describe(), c.description);
    }
}

} // namespace
