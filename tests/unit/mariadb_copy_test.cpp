// A server's embedded player file copied into a real network database: players the network does
// not hold are copied whole, those it holds keep the row with more progress, one player's several
// local rows end as the best of them, the network's matching rule decides who is who, and copying
// the same file again changes nothing.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "havlok.h"
#include "havlok_counts.h"
#include "mariadb_fixture.h"
#include "storage/network_copy.h"
#include "storage/network_schema.h"
#include "temp_dir.h"

namespace {

using fixture::Rows;
using fixture::Value;

// A local player: what the embedded file holds for him.
struct Local {
    std::string name, steamid;
    // A player not described further is at level 1 with nothing gained, the same as the column
    // defaults of the embedded table.
    long long level = 1, exp = 0, credits = 0, lastseen = 0;
    // One space, the column's default, stands for no language chosen.
    std::string language = " ";
    long long regen = 0, hbonus = 0;
    // When false, no upgrades row is written and the player's items_id stays -1.
    bool with_items = true;
};

// An embedded file made as CRPG_SQLiteStorage makes it (sqlite_schema.cpp), optionally without the
// column of one upgrade, as a file of an older release has it.
class LocalFile {
  public:
    // Creates the file with both tables, empty. without_item is an index into CRPG::item_types
    // whose column is left out; the default -1 matches no index, so every column is made.
    LocalFile(const std::string &path, int without_item = -1) : m_path(path) {
        // A constructor cannot use the ASSERT macros, which return from the function, so a failure
        // here is recorded and the code goes on.
        EXPECT_EQ(sqlite3_open(path.c_str(), &m_db), SQLITE_OK);
        Exec("CREATE TABLE players (player_id INTEGER PRIMARY KEY, name TEXT DEFAULT ' ', steamid TEXT DEFAULT '0', "
             "level INTEGER DEFAULT '1', exp INTEGER DEFAULT '0', credits INTEGER DEFAULT '0', "
             "lastseen INTEGER DEFAULT '0', language TEXT DEFAULT ' ', items_id INTEGER DEFAULT '-1')");
        // The columns come from the program's own list of upgrades, so the table follows when that
        // list grows.
        std::string items = "CREATE TABLE items (items_id INTEGER PRIMARY KEY";
        for (unsigned i = 0; i < ITEM_COUNT; ++i)
            if ((int)i != without_item)
                items += std::string(", ") + CRPG::item_types[i].shortname + " INTEGER DEFAULT '0'";
        Exec(items + ")");
    }
    // The file stays open here while a test copies it. Each statement was committed by itself, so
    // the copy's own handle sees all rows added before.
    ~LocalFile() { sqlite3_close(m_db); }

    void Exec(const std::string &sql) {
        char *message = nullptr;
        // SQLite allocates the message only on failure; otherwise it stays null, which the output
        // handles and sqlite3_free accepts.
        EXPECT_EQ(sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
            << (message ? message : "") << " in " << sql;
        sqlite3_free(message);
    }

    // Writes the upgrades row first, because the player's row has to carry its id. An ASSERT that
    // fails leaves only this method, not the test that called it.
    void Add(const Local &p) {
        long long items_id = -1;
        sqlite3_stmt *statement = nullptr;
        if (p.with_items) {
            // Only two upgrades are set and the rest take their default 0, so the statement also
            // works on a file made without the Medic column.
            ASSERT_EQ(sqlite3_prepare_v2(m_db, "INSERT INTO items (regen, hbonus) VALUES (?1, ?2)", -1, &statement,
                                         nullptr),
                      SQLITE_OK);
            sqlite3_bind_int64(statement, 1, p.regen);
            sqlite3_bind_int64(statement, 2, p.hbonus);
            EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
            // Finalized before the same pointer is used for the second statement, which would
            // otherwise leak this one.
            sqlite3_finalize(statement);
            // items_id is an INTEGER PRIMARY KEY and so the rowid itself. It must be read before
            // the insert into players, which would change the last rowid.
            items_id = sqlite3_last_insert_rowid(m_db);
        }
        ASSERT_EQ(sqlite3_prepare_v2(m_db,
                                     "INSERT INTO players (name, steamid, level, exp, credits, lastseen, language, "
                                     "items_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                                     -1, &statement, nullptr),
                  SQLITE_OK);
        sqlite3_bind_text(statement, 1, p.name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, p.steamid.c_str(), -1, SQLITE_TRANSIENT);
        // Bound as 64-bit numbers, so counts such as 3000000000 reach the file uncut and the
        // limiting is left to the copy.
        sqlite3_bind_int64(statement, 3, p.level);
        sqlite3_bind_int64(statement, 4, p.exp);
        sqlite3_bind_int64(statement, 5, p.credits);
        sqlite3_bind_int64(statement, 6, p.lastseen);
        sqlite3_bind_text(statement, 7, p.language.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(statement, 8, items_id);
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
        sqlite3_finalize(statement);
    }

    const std::string &Path() const { return m_path; }

  private:
    std::string m_path;
    sqlite3 *m_db = nullptr;
};

// The base supplies the open network connection and Everything, which the tests compare before and
// after a copy; added here are ways to fill the network, run a copy and show one player as a line
// of text.
class MariaDBCopyTest : public fixture::NetworkTablesTest {
  protected:

    // The whole file copied in slices of limit players.
    network_copy_progress Copy(const std::string &path, bool steamid_save, size_t limit, int *slices = nullptr) {
        CRPG_NetworkCopy copy;
        // One progress object goes through all slices, so its counts add up over the whole file.
        network_copy_progress progress;
        std::string error;
        EXPECT_TRUE(copy.Open(path, error)) << error;
        int n = 0;
        // The limit of 100 slices ends the loop if a copy never reports that it is done; the tests
        // here need far fewer.
        for (; n < 100 && !progress.done; ++n) {
            if (!copy.Slice(*db, steamid_save, limit, progress, error)) {
                ADD_FAILURE() << error;
                break;
            }
        }
        EXPECT_EQ(progress.read, copy.Total());
        // Each row read must end in exactly one of the three outcomes, so none is dropped or
        // counted twice. The tests build on this when they check single counts.
        EXPECT_EQ(progress.read, progress.copied + progress.replaced + progress.kept);
        if (slices)
            *slices = n;
        return progress;
    }

    // A network row for the player; its player_id.
    int32_t AddNetwork(bool steamid_save, const std::string &name, const std::string &steamid, long long level,
                       long long exp, long long credits, long long lastseen, const std::string &language,
                       long long regen, long long medic, bool with_items = true) {
        MariaDBResult result;
        long long items_id = -1;
        if (with_items) {
            // Network rows get regen and medic, local ones regen and hbonus. After a copy the two
            // differing columns tell which side the upgrades came from.
            EXPECT_TRUE(db->Execute("INSERT INTO items (regen, medic) VALUES (?, ?)", {regen, medic}, &result))
                << db->Error();
            items_id = (long long)result.insert_id;
        }
        // The key is made by the rule passed in, which must be the one the copy runs with; under
        // the other rule the copy would look for a different key and miss this row.
        EXPECT_TRUE(db->Execute("INSERT INTO players (name, steamid, level, exp, credits, lastseen, language, "
                                "items_id, match_key) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                                {name, steamid, level, exp, credits, lastseen, language, items_id,
                                 CRPG_NetworkSchema::MatchKey(steamid_save, name.c_str(), steamid.c_str())},
                                &result))
            << db->Error();
        return (int32_t)result.insert_id;
    }

    // "name steamid level/exp/credits lastseen language regen/hbonus/medic" of the row with that key.
    std::string Row(bool steamid_save, const std::string &name, const std::string &steamid) {
        // The LEFT JOIN keeps a player without an upgrades row in the result, with NULL for the
        // three upgrades. Under the SteamID rule the name has no part in the key of a valid
        // SteamID, so tests may pass an empty name.
        auto rows = Rows(*db,
                         "SELECT p.name, p.steamid, p.level, p.exp, p.credits, p.lastseen, p.language, i.regen, "
                         "i.hbonus, i.medic FROM players p LEFT JOIN items i ON i.items_id = p.items_id "
                         "WHERE p.match_key = ?",
                         {CRPG_NetworkSchema::MatchKey(steamid_save, name.c_str(), steamid.c_str())});
        // No row or several rows become a text such as "0 rows", which fails the comparison with a
        // readable message instead of indexing an empty result.
        if (rows.size() != 1)
            return std::to_string(rows.size()) + " rows";
        auto f = [&](int i) { return rows[0][(size_t)i] ? *rows[0][(size_t)i] : std::string("NULL"); };
        // The language is printed as stored, so a language of one space stands between two
        // separators and expected texts show three spaces in a row.
        return f(0) + " " + f(1) + " " + f(2) + "/" + f(3) + "/" + f(4) + " " + f(5) + " " + f(6) + " " + f(7) + "/" +
               f(8) + "/" + f(9);
    }


    std::string LocalPath(const std::string &name) { return temp.path() + "/" + name; }

    fixture::TempDir temp;
};

// The three players cover an ordinary row, counts out of range without upgrades, and a bot with a
// level of 0. The second copy then meets its own results.
TEST_F(MariaDBCopyTest, AbsentPlayersAreCopiedWholeAndACopyAgainChangesNothing) {
    LocalFile file(LocalPath("havlok.db"));
    file.Add({"Ann", "STEAM_0:0:1", 7, 120, 30, 1000, "de.txt", 2, 3});
    // Beyond the highest count and negative, as a file edited by hand may hold them; no upgrades row.
    file.Add({"Bob", "STEAM_0:0:2", 3000000000LL, -5, 99999999999LL, 2000, " ", 0, 0, false});
    file.Add({"Cid", "BOT", 0, 4, 5, 3000, "0", 1, 0});
    int slices = 0;
    // Three players in slices of two: the first slice takes two, the second takes one and
    // finishes, hence 2 slices.
    network_copy_progress progress = Copy(file.Path(), true, 2, &slices);
    EXPECT_EQ(slices, 2);
    EXPECT_EQ(progress.read, 3);
    EXPECT_EQ(progress.copied, 3);
    EXPECT_TRUE(progress.done);
    EXPECT_EQ(Row(true, "Ann", "STEAM_0:0:1"), "Ann STEAM_0:0:1 7/120/30 1000 de.txt 2/3/0");
    // 3000000000 and 99999999999 are cut to the highest count and -5 is raised to 0. Bob had no
    // upgrades row, but the network gives him one filled with zeros; without it the line would end
    // in NULL/NULL/NULL.
    EXPECT_EQ(Row(true, "Bob", "STEAM_0:0:2"),
              "Bob STEAM_0:0:2 " + std::to_string(kHighestCount) + "/0/" + std::to_string(kHighestCount) +
                  " 2000   0/0/0");
    // A level below 1 is copied as the level the network reads it as.
    EXPECT_EQ(Row(true, "Cid", "BOT"), "Cid BOT 1/4/5 3000   1/0/0");
    EXPECT_EQ(Value(*db, "SELECT COUNT(*) FROM items"), "3");

    std::string before = Everything();
    network_copy_progress again = Copy(file.Path(), true, 2);
    EXPECT_EQ(again.read, 3);
    // Each local row now equals its network row, and equal progress keeps what is there, so
    // repeating a copy is harmless to the data.
    EXPECT_EQ(again.kept, 3);
    EXPECT_EQ(Everything(), before);
}

// Level is compared first and experience only at equal levels. Each case puts one local player
// against a network row at level 5 with 100 experience.
TEST_F(MariaDBCopyTest, APlayerTheNetworkHoldsKeepsTheRowWithMoreProgress) {
    // The file is of a release before Medic: the network's Medic of a replaced row goes to 0.
    LocalFile file(LocalPath("havlok.db"), ITEM_MEDIC);
    // Against 5/100: 4/900 loses by level despite its experience, 6/0 wins by level, 5/99 loses,
    // 5/101 wins, and 5/100 is a tie that keeps the network's row. The last case wins against a
    // row that has no upgrades.
    const struct {
        long long level, exp;
        bool network_items;
        bool replaced;
    } cases[] = {
        {4, 900, true, false}, {6, 0, true, true},    {5, 99, true, false},
        {5, 101, true, true},  {5, 100, true, false}, {6, 0, false, true},
    };
    std::vector<std::string> ids;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        std::string id = "STEAM_0:0:" + std::to_string(i);
        ids.push_back(id);
        // Name, credits, last visit, language and upgrades all differ from the local player's, so
        // the result shows where each field came from.
        AddNetwork(true, "Net" + std::to_string(i), id, 5, 100, 50, 5000, "net.txt", 1, 3, cases[i].network_items);
        file.Add({"Loc" + std::to_string(i), id, cases[i].level, cases[i].exp, 7, 4000, "loc.txt", 4, 2});
    }
    // Taken before the copy, so that kept rows can be compared with what they were and not with a
    // text written by hand.
    std::vector<std::string> kept_rows;
    for (size_t i = 0; i < ids.size(); ++i)
        kept_rows.push_back(Row(true, "", ids[i]));

    network_copy_progress progress = Copy(file.Path(), true, 4);
    EXPECT_EQ(progress.copied, 0);
    EXPECT_EQ(progress.replaced, 3);
    EXPECT_EQ(progress.kept, 3);
    for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(i);
        std::string net = "Net" + std::to_string(i) + " " + ids[i] + " ";
        // A replaced row keeps the network's name and the later visit, 5000 against 4000. Level,
        // experience, credits, language and upgrades come from the file together, even where the
        // network had more: credits fall from 50 to 7 and Medic from 3 to 0.
        if (cases[i].replaced)
            EXPECT_EQ(Row(true, "", ids[i]), net + std::to_string(cases[i].level) + "/" +
                                                 std::to_string(cases[i].exp) + "/7 5000 loc.txt 4/2/0");
        else
            EXPECT_EQ(Row(true, "", ids[i]), kept_rows[i]);
    }
    EXPECT_EQ(Value(*db, "SELECT COUNT(*) FROM players"), std::to_string(ids.size()));
    // One upgrades row for each player: the row that had none got one, and replacing the others
    // left no extra rows behind.
    EXPECT_EQ(Value(*db, "SELECT COUNT(*) FROM items"), std::to_string(ids.size()));

    std::string before = Everything();
    network_copy_progress again = Copy(file.Path(), true, 4);
    // The three replaced rows now tie with the file, so they count as kept along with the three
    // that were ahead before.
    EXPECT_EQ(again.kept, (long)ids.size());
    EXPECT_EQ(Everything(), before);
}

// X improves with his second row, while Y's second row has the same level but less experience, 4
// against 5. The better row comes last for one player and first for the other, so neither order
// may decide.
TEST_F(MariaDBCopyTest, SeveralLocalRowsOfOnePlayerEndAsTheBestOfThem) {
    LocalFile file(LocalPath("havlok.db"));
    file.Add({"X", "STEAM_0:0:7", 3, 0, 1, 100, " ", 1, 0});
    file.Add({"Z", "STEAM_0:0:9", 2, 0, 0, 100, " ", 0, 0});
    file.Add({"Y", "STEAM_0:0:8", 9, 5, 2, 100, " ", 5, 0});
    file.Add({"X2", "STEAM_0:0:7", 8, 0, 3, 100, " ", 2, 1});
    file.Add({"Y2", "STEAM_0:0:8", 9, 4, 4, 100, " ", 1, 1});
    // In one slice and a player a slice: the same end.
    for (size_t limit : {size_t(10), size_t(1)}) {
        SCOPED_TRACE(limit);
        // Each round starts with an empty network; otherwise the second would only find the
        // results of the first and keep them.
        ASSERT_TRUE(db->Execute("DELETE FROM players")) << db->Error();
        ASSERT_TRUE(db->Execute("DELETE FROM items")) << db->Error();
        network_copy_progress progress = Copy(file.Path(), true, limit);
        // X, Z and Y are copied, X2 replaces X's values and Y2 is dropped: 3, 1 and 1 of the five
        // rows.
        EXPECT_EQ(progress.copied, 3);
        EXPECT_EQ(progress.replaced, 1);
        EXPECT_EQ(progress.kept, 1);
        // The name stays X, from the row that was copied first, while the progress and upgrades
        // are those of X2.
        EXPECT_EQ(Row(true, "", "STEAM_0:0:7"), "X STEAM_0:0:7 8/0/3 100   2/1/0");
        EXPECT_EQ(Row(true, "", "STEAM_0:0:8"), "Y STEAM_0:0:8 9/5/2 100   5/0/0");
        EXPECT_EQ(Value(*db, "SELECT COUNT(*) FROM players"), "3");
    }
}

// The same file is copied under both rules into a network that holds the SteamID of Ann under the
// name Anna. Only that pair should come out differently.
TEST_F(MariaDBCopyTest, TheNetworksRuleDecidesWhoIsWho) {
    LocalFile file(LocalPath("havlok.db"));
    file.Add({"Ann", "STEAM_0:0:5", 9, 0, 0, 100, " ", 0, 0});
    file.Add({"Bot", "BOT", 4, 0, 0, 100, " ", 0, 0});
    file.Add({"Bot", "BOT", 6, 0, 0, 100, " ", 0, 0});
    file.Add({"Kit", "BOT", 2, 0, 0, 100, " ", 0, 0});
    file.Add({"Odd", "STEAM_X", 2, 0, 0, 100, " ", 0, 0});
    file.Add({"Odd2", "STEAM_X", 3, 0, 0, 100, " ", 0, 0});
    for (bool steamid_save : {true, false}) {
        SCOPED_TRACE(steamid_save);
        ASSERT_TRUE(db->Execute("DELETE FROM players")) << db->Error();
        ASSERT_TRUE(db->Execute("DELETE FROM items")) << db->Error();
        // Its key is made by the rule of this round, like the keys the copy looks for.
        AddNetwork(steamid_save, "Anna", "STEAM_0:0:5", 3, 0, 0, 50, " ", 0, 0);
        network_copy_progress progress = Copy(file.Path(), steamid_save, 2);
        // Bots and invalid SteamIDs go by name and SteamID under both rules.
        EXPECT_EQ(Row(steamid_save, "Bot", "BOT"), "Bot BOT 6/0/0 100   0/0/0");
        EXPECT_EQ(Row(steamid_save, "Kit", "BOT"), "Kit BOT 2/0/0 100   0/0/0");
        EXPECT_EQ(Row(steamid_save, "Odd", "STEAM_X"), "Odd STEAM_X 2/0/0 100   0/0/0");
        EXPECT_EQ(Row(steamid_save, "Odd2", "STEAM_X"), "Odd2 STEAM_X 3/0/0 100   0/0/0");
        if (steamid_save) {
            // By SteamID: Ann is the network's Anna, with her more progress.
            EXPECT_EQ(Row(true, "Ann", "STEAM_0:0:5"), "Anna STEAM_0:0:5 9/0/0 100   0/0/0");
            EXPECT_EQ(progress.replaced, 2); // Anna, the second Bot
            // Anna's row, taken over by Ann, plus Bot, Kit, Odd and Odd2.
            EXPECT_EQ(Value(*db, "SELECT COUNT(*) FROM players"), "5");
        } else {
            // By name Ann and Anna are two players, so Ann is added and Anna's row stays
            // untouched.
            EXPECT_EQ(Row(false, "Ann", "STEAM_0:0:5"), "Ann STEAM_0:0:5 9/0/0 100   0/0/0");
            EXPECT_EQ(Row(false, "Anna", "STEAM_0:0:5"), "Anna STEAM_0:0:5 3/0/0 50   0/0/0");
            // Only the second Bot row replaces one now. With Ann as a row of her own the table
            // ends at 6.
            EXPECT_EQ(progress.replaced, 1);
            EXPECT_EQ(Value(*db, "SELECT COUNT(*) FROM players"), "6");
        }
    }
}

// The first player could be copied without trouble and the second is locked by another connection,
// so a slice that committed row by row would leave the first one behind.
TEST_F(MariaDBCopyTest, ASliceIsCopiedWholeOrNotAtAll) {
    LocalFile file(LocalPath("havlok.db"));
    file.Add({"New", "STEAM_0:0:1", 4, 0, 0, 100, " ", 1, 0});
    file.Add({"Held", "STEAM_0:0:2", 9, 0, 0, 100, " ", 1, 0});
    // At level 2 against the file's 9 this row has to be replaced, so the slice cannot finish
    // without writing to it.
    int32_t held = AddNetwork(true, "Held", "STEAM_0:0:2", 2, 0, 0, 50, " ", 0, 0);
    // Set for this session only, to let the blocked slice give up after about a second instead of
    // the server's usual, longer wait.
    ASSERT_TRUE(db->Execute("SET SESSION innodb_lock_wait_timeout = 1")) << db->Error();
    // Another server holds the second player's row for longer than the slice waits, twice.
    CRPG_MariaDBConnection other(*library);
    Open(other, server.Settings());
    ASSERT_TRUE(other.Begin());
    // The lock lasts until the transaction of this connection ends, which is the Rollback further
    // down.
    ASSERT_TRUE(other.Execute("SELECT level FROM players WHERE player_id = ? FOR UPDATE", {held})) << other.Error();

    CRPG_NetworkCopy copy;
    network_copy_progress progress;
    std::string error;
    ASSERT_TRUE(copy.Open(file.Path(), error)) << error;
    std::string before = Everything();
    EXPECT_FALSE(copy.Slice(*db, true, 10, progress, error));
    EXPECT_NE(error.find("Lock wait"), std::string::npos) << error;
    EXPECT_EQ(Everything(), before); // the first player was not copied alone
    // Progress must not move on a failed slice. The caller may then repeat the call with the same
    // objects, and no player is skipped or counted twice.
    EXPECT_EQ(progress.read, 0);
    EXPECT_FALSE(progress.done);

    // Let go: the same slice again, from the same place.
    ASSERT_TRUE(other.Rollback());
    // The limit of 10 covers both players, so this one slice copies New, replaces Held and
    // finishes the file.
    ASSERT_TRUE(copy.Slice(*db, true, 10, progress, error)) << error;
    EXPECT_TRUE(progress.done);
    EXPECT_EQ(progress.read, 2);
    EXPECT_EQ(progress.copied, 1);
    EXPECT_EQ(progress.replaced, 1);
    EXPECT_EQ(Row(true, "", "STEAM_0:0:1"), "New STEAM_0:0:1 4/0/0 100   1/0/0");
    EXPECT_EQ(Row(true, "", "STEAM_0:0:2"), "Held STEAM_0:0:2 9/0/0 100   1/0/0");
}

TEST_F(MariaDBCopyTest, OpenNeverCreatesTheFile) {
    CRPG_NetworkCopy copy;
    std::string error;
    std::string missing = LocalPath("missing.db");
    EXPECT_FALSE(copy.Open(missing, error));
    EXPECT_FALSE(error.empty());
    // SQLite creates a missing file when it is opened in the ordinary way, so the test looks at
    // the disk and not just at the return value.
    EXPECT_FALSE(std::filesystem::exists(missing));
    network_copy_progress progress;
    // After a failed Open there is nothing to read, and Slice has to report failure rather than an
    // empty copy that is done.
    EXPECT_FALSE(copy.Slice(*db, true, 10, progress, error));

    // A database without the players table is no player file.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(LocalPath("other.db").c_str(), &other), SQLITE_OK);
    // Creating a table writes a real database to disk, so the refusal below is about its content
    // and not about an empty or unreadable file.
    ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE t (x)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    // Emptied first, so the text found afterwards must come from the second Open and not from the
    // calls before.
    error.clear();
    EXPECT_FALSE(copy.Open(LocalPath("other.db"), error));
    EXPECT_FALSE(error.empty());
}

} // namespace
