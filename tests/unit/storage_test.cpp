// Player storage on a real database file: the schema, loading, inserting, saving and pruning.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "storage_fixture.h"
#include "wait_bound.h"

namespace {

using fixture::Row;

// Helpers shared by the tests below. A test opens the storage, lets players join and leave as on a
// server, and then checks through Sql what the tables hold, so that an expectation is met by the
// stored rows and not merely by the record in memory.
class StorageTest : public fixture::StorageFixture {
  protected:
    void Open() { CRPG::Init(); }
    // Init fills the catalogue afresh; the fixture's prices and callbacks go back in.
    void OpenKeepingCatalogue() {
        // The copy is taken before Init and put back after it. The other way round the test would
        // run with the catalogue Init builds, without the fixture's prices and callbacks.
        item_type saved[ITEM_COUNT];
        std::copy(std::begin(CRPG::item_types), std::end(CRPG::item_types), saved);
        CRPG::Init();
        std::copy(std::begin(saved), std::end(saved), CRPG::item_types);
    }
    // Joins the columns as name:default with commas, in table order, from SQLite's own description
    // of the table. The default is the SQL text of the declaration, so a default of '1' keeps its
    // quotes and a column without one reads NULL: "player_id:NULL,name:' '". An added, dropped or
    // moved column therefore changes the string.
    std::string Columns(const char *table) {
        std::string names;
        for (const Row &row : Sql(std::string("PRAGMA table_info(") + table + ")"))
            names += (names.empty() ? "" : ",") + row.at("name") + ":" + row.at("dflt_value");
        return names;
    }
    static long long Now() { return (long long)time(nullptr); }
    // The player leaves: the file then holds one player, with these values in his rows.
    void ExpectStoredAfterLeaving(CRPG_Player *player, const Row &values) {
        // Leaving is what saves here: no SaveData comes before it, so values set on the record
        // must reach the file by this call.
        Leave(player);
        // The inner join drops a player whose items_id matches no items row. A count of one thus
        // also proves that the two rows are linked, not only that both were written.
        std::vector<Row> rows = Sql("SELECT * FROM players JOIN items USING (items_id)");
        ASSERT_EQ(rows.size(), 1u);
        for (const auto &value : values)
            EXPECT_EQ(rows[0][value.first], value.second) << value.first;
    }
};

TEST_F(StorageTest, FirstStartCreatesBothTablesWithTheirColumnsAndTheSearchIndexes) {
    OpenKeepingCatalogue();
    // Order and defaults are both compared. The -1 for items_id is the mark of a player without an
    // items row, as the tests on failed inserts and on pruning use it.
    EXPECT_EQ(Columns("players"), "player_id:NULL,name:' ',steamid:'0',level:'1',exp:'0',credits:'0',"
                                  "lastseen:'0',language:' ',items_id:'-1'");
    EXPECT_EQ(Columns("items"),
              "items_id:NULL,regen:'0',hbonus:'0',resup:'0',vamp:'0',stealth:'0',"
              "ljump:'0',fnade:'0',icestab:'0',fpistol:'0',impulse:'0',denial:'0',medic:'0'");
    // Both searches of a joining player use an index rather than a scan, and so do the ranking's
    // order, the maid's selection by age and the lookups by upgrade row.
    EXPECT_EQ(
        Sql("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'players_%' ORDER BY name")
            .size(),
        5u);
    // SQLite's plan names the index it uses in the detail column, while a plain table scan or a
    // search by primary key has no "INDEX" in it. Only the first step of each plan is looked at. A
    // changed query in the storage code should be changed here too, or its plan is no longer
    // checked.
    for (const char *query : {"SELECT * FROM players WHERE steamid = 'x' ORDER BY level DESC LIMIT 1",
                              "SELECT * FROM players WHERE name = 'a' AND steamid = 'x' ORDER BY level DESC LIMIT 1",
                              "SELECT level, exp FROM players ORDER BY level, exp",
                              "SELECT player_id FROM players WHERE lastseen <= 5 ORDER BY lastseen, player_id",
                              "UPDATE players SET credits = credits + 1 WHERE items_id = 7"}) {
        std::vector<Row> plan = Sql(std::string("EXPLAIN QUERY PLAN ") + query);
        ASSERT_FALSE(plan.empty());
        EXPECT_NE(plan[0].at("detail").find("INDEX"), std::string::npos) << query << ": " << plan[0].at("detail");
    }
    EXPECT_EQ(Sql("PRAGMA auto_vacuum")[0].at("auto_vacuum"), "2") << "a new file compacts incrementally";

    // Seven differs from the column default of 0, so the check on credits below shows that the
    // setting reached the new row and the default did not merely stand.
    CRPG_GlobalSettings::credits_start = 7;
    StartMap();
    CRPG_Player *player = Join("New", "STEAM_0:1:1");
    ASSERT_NE(player, nullptr);
    std::vector<Row> rows = Sql("SELECT * FROM players JOIN items USING (items_id)");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["name"], "New");
    EXPECT_EQ(rows[0]["level"], "1");
    EXPECT_EQ(rows[0]["exp"], "0");
    EXPECT_EQ(rows[0]["credits"], "7");
    EXPECT_EQ(rows[0]["regen"], "0");
    EXPECT_EQ(rows[0]["medic"], "0");
    // The record must carry the keys of the rows just inserted, since the later saves have to find
    // the same pair again.
    EXPECT_EQ(std::to_string(player->player_id), rows[0]["player_id"]);
    EXPECT_EQ(std::to_string(player->items_id), rows[0]["items_id"]);
}

TEST_F(StorageTest, AnOldDatabaseIsUpgradedInPlaceAndKeepsItsRows) {
    std::filesystem::create_directories(std::filesystem::path(DatabaseFile()).parent_path());
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(DatabaseFile().c_str(), &db), SQLITE_OK);
        // The old layout lacks exp, lastseen, language and all upgrades but regen. The row has a
        // negative credit value to load, and the index on name stands for one the storage did not
        // make.
        ASSERT_EQ(
            sqlite3_exec(db,
                         "CREATE TABLE players (player_id INTEGER PRIMARY KEY, name TEXT, steamid TEXT, "
                         "level INTEGER, credits INTEGER, items_id INTEGER);"
                         "CREATE TABLE items (items_id INTEGER PRIMARY KEY, regen INTEGER);"
                         "INSERT INTO items VALUES (1, 3);"
                         "INSERT INTO players VALUES (1, 'Old', 'STEAM_0:0:9', 4, -5, 1);"
                         "CREATE INDEX mine ON players (name);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
    }
    OpenKeepingCatalogue();
    // The first start adds the searches' indexes and switches the compaction mode, each said with
    // its time; an index of the administrator's own stays.
    EXPECT_TRUE(Echoed("Notice: Adding the index players_lastseen on players (lastseen)"));
    EXPECT_TRUE(EchoedStart("Notice: Index players_items_id added in "));
    EXPECT_TRUE(Echoed("Notice: Switching the database to incremental compaction (one full compaction)"));
    EXPECT_TRUE(EchoedStart("Notice: Database switched to incremental compaction in "));
    EXPECT_EQ(Sql("PRAGMA auto_vacuum")[0].at("auto_vacuum"), "2");
    // Six are the five indexes a new file gets and the one named mine. The integer primary keys
    // add none, as SQLite keeps the table itself in their order.
    EXPECT_EQ(Sql("SELECT COUNT(*) AS c FROM sqlite_master WHERE type = 'index'")[0].at("c"), "6");
    CRPG::ShutDown();
    // The echoed lines are looked up in this list. Without clearing it, the notices of the first
    // start would still be found after the second.
    server.commands.clear();
    OpenKeepingCatalogue();
    EXPECT_FALSE(EchoedStart("Notice: Adding the index")) << "later starts find everything in place";
    EXPECT_FALSE(EchoedStart("Notice: Switching"));
    // SQLite appends added columns at the end, so an upgraded table has another order than a new
    // one, and its old columns still have no default. Code that reads or inserts by position would
    // work on one kind of file and fail on the other.
    EXPECT_EQ(Columns("players"), "player_id:NULL,name:NULL,steamid:NULL,level:NULL,credits:NULL,"
                                  "items_id:NULL,exp:'0',lastseen:'0',language:' '");
    EXPECT_NE(Columns("items").find("medic:'0'"), std::string::npos);

    StartMap();
    CRPG_Player *player = Join("Old", "STEAM_0:0:9");
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->level, 4u);
    EXPECT_EQ(player->credits, 0u) << "a stored -5 loads as 0";
    EXPECT_EQ(player->items[ITEM_REGEN].level, 3u);
    EXPECT_EQ(player->items[ITEM_MEDIC].level, 0u);
    EXPECT_EQ(player->lang, CRPG_TextDB::deflang) << "the added column reads as no language chosen";
    EXPECT_EQ(player->lang_changed, 0);
    EXPECT_EQ(Sql("SELECT * FROM players").size(), 1u) << "the stored player was found, not added";
}

// A switch that cannot be made (here another program holds the write lock; a nearly full disk does
// the same) keeps the old mode, says so, and the next start tries again.
TEST_F(StorageTest, AnOldFileThatCannotBeCompactedKeepsItsModeUntilTheNextStart) {
    std::filesystem::create_directories(std::filesystem::path(DatabaseFile()).parent_path());
    // The statements before BEGIN IMMEDIATE are committed one by one, so the storage finds
    // finished tables. The transaction after them stays open and holds the write lock during the
    // whole start.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(DatabaseFile().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other,
                           "CREATE TABLE players (player_id INTEGER PRIMARY KEY, level INTEGER, exp INTEGER);"
                           "CREATE TABLE items (items_id INTEGER PRIMARY KEY);"
                           "INSERT INTO players VALUES (1, 3, 0); BEGIN IMMEDIATE;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    OpenKeepingCatalogue();
    EXPECT_TRUE(Echoed("Warning: The database keeps its old compaction mode; the next start tries again"));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // Read only after the other connection has rolled back and closed. Mode 0 is no automatic
    // compaction, the one the file was made with.
    EXPECT_EQ(Sql("PRAGMA auto_vacuum")[0].at("auto_vacuum"), "0");

    CRPG::ShutDown();
    // With the lock gone, a second start on the same file must make the switch the first one could
    // not, so a failure may not be remembered as done.
    OpenKeepingCatalogue();
    EXPECT_EQ(Sql("PRAGMA auto_vacuum")[0].at("auto_vacuum"), "2");
}

// Saves only append to the log; the frames after them copy it back once it holds a few hundred
// pages, so it never grows large however long a map runs.
TEST_F(StorageTest, TheLogStaysSmallOverManySaves) {
    OpenKeepingCatalogue();
    StartMap();
    std::vector<CRPG_Player *> players;
    for (int i = 0; i < fixture::kMaxClients; ++i)
        players.push_back(Join(("P" + std::to_string(i)).c_str(), ("STEAM_0:0:" + std::to_string(i + 1)).c_str()));
    // The saves go round the players in turn. Each one raises exp first, so each has a changed
    // value to write and the log really gets 4000 saves' worth of work.
    for (int save = 0; save < 4000; ++save) {
        CRPG_Player *player = players[(size_t)save % players.size()];
        player->exp += 3;
        player->SaveData();
        CRPG::storage->Frame(); // as every server frame does after its save
    }
    // The checkpoint's log column is the number of pages in the log. The two limits agree: 1024
    // pages of 4096 bytes are 4194304 bytes, and the 65536 on top is more than the log's headers
    // of 24 bytes a page need, 1024 times 24 being 24576.
    EXPECT_LE(std::stol(Sql("PRAGMA wal_checkpoint(PASSIVE)")[0].at("log")), 1024);
    EXPECT_LE(std::filesystem::file_size(DatabaseFile() + "-wal"), 4194304u + 65536u);
}

// rpg_db_write says the players were saved only when they were.
TEST_F(StorageTest, TheSaveCommandReportsAFailedSaveAndAMissingDatabase) {
    OpenKeepingCatalogue();
    StartMap();
    Join("Saved", "STEAM_0:0:8");
    server.commands.clear();
    Command("rpg_db_write");
    EXPECT_TRUE(Echoed("rpg_db_write: All player data has been saved to the database"));

    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(DatabaseFile().c_str(), &other), SQLITE_OK);
    // The open transaction keeps the write lock, so the command's saves fail while it lasts. Its
    // own change is never committed and goes with the ROLLBACK below.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; UPDATE players SET exp = 1", nullptr, nullptr, nullptr),
              SQLITE_OK);
    server.commands.clear();
    Command("rpg_db_write");
    EXPECT_TRUE(Echoed("rpg_db_write: Saving failed for at least one player (see the errors above)"));
    // The failure line alone is not enough: the success line must be missing as well, or an
    // administrator would read both.
    EXPECT_FALSE(Echoed("rpg_db_write: All player data has been saved to the database"));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    // With saving off nothing was to be written: the usual line.
    CRPG_GlobalSettings::save_data = false;
    server.commands.clear();
    Command("rpg_db_write");
    EXPECT_TRUE(Echoed("rpg_db_write: All player data has been saved to the database"));
    // Saving goes back on, so that the last part tests the unreadable file and not the case of
    // saving switched off.
    CRPG_GlobalSettings::save_data = true;

    // Storage, player records and languages are all released before the start is repeated. Records
    // kept from the first run would still carry keys of rows that the new file does not have.
    CRPG::ShutDown();
    CRPG_Player::free_nodes((unsigned)CRPG_Player::player_count);
    CRPG_TextDB::ShutDown();
    temp.Write("cstrike/cfg/havlok/havlok.db", "no database, only somebody's bytes");
    OpenKeepingCatalogue();
    StartMap();
    server.commands.clear();
    Command("rpg_db_write");
    // An unreadable file has a line of its own, different from the one for a save that failed on
    // an open database.
    EXPECT_TRUE(Echoed("rpg_db_write: No database could be read: the players were not saved"));
}

// What a player owns comes back on the next connect, whatever his name holds.
TEST_F(StorageTest, ProgressSurvivesAReconnectForAnyName) {
    // Each name would break a careless step in its own way: the single quote ends an SQL string,
    // the percent signs are directives to a printf-style formatter, and the letters outside ASCII
    // take several bytes each.
    const std::string names[] = {
        "O'Brien",     "say \"hi\"", "100% %s %n",
        "back\\slash", "Zoë ☃ 日本", std::string(31, 'W'), // the longest name the engine keeps
    };
    OpenKeepingCatalogue();
    StartMap();
    // All the names share one SteamID. Were the search by SteamID alone, the second name would
    // find the first one's row, and a name that was stored wrongly would go unnoticed.
    CRPG_GlobalSettings::steamid_save = false; // found by name and SteamID
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        CRPG_Player *player = Join(name.c_str(), "STEAM_0:1:42");
        ASSERT_NE(player, nullptr);
        player->level = 9;
        player->exp = 123;
        player->credits = 45;
        player->items[ITEM_VAMP].level = 2;
        player->items[ITEM_MEDIC].level = 5;
        Leave(player);

        player = Join(name.c_str(), "STEAM_0:1:42");
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->level, 9u);
        EXPECT_EQ(player->exp, 123u);
        EXPECT_EQ(player->credits, 45u);
        EXPECT_EQ(player->items[ITEM_VAMP].level, 2u);
        EXPECT_EQ(player->items[ITEM_MEDIC].level, 5u);
        // Looked up by key and not by name, so a name that was altered on its way into the file is
        // found and shown by the comparison.
        std::vector<Row> stored =
            Sql("SELECT name FROM players WHERE player_id = " + std::to_string(player->player_id));
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0]["name"], name);
        Leave(player);
    }
    // Six names give six rows. More would mean that a reconnect did not find its row and added
    // another, fewer that two names were taken for one player.
    EXPECT_EQ(Sql("SELECT * FROM players").size(), std::size(names));
    EXPECT_FALSE(EchoedStart("Database Error: "));
}

TEST_F(StorageTest, TheRowIsChosenBySteamIDOrByNameAndSteamID) {
    // Each case lets a player reach level 6, leave and return under another name. If the old row
    // is found he has level 6 and the table one row; if not, he starts at level 1 in a second row.
    struct Case {
        bool steamid_save;
        const char *steamid;
        bool finds_old_row; // after a change of name
    } cases[] = {
        {true, "STEAM_0:1:5", true},
        {false, "STEAM_0:1:5", false},
        {true, "STEAM_ID_LAN", false}, // not a valid SteamID: always together with the name
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.steamid);
        SCOPED_TRACE(c.steamid_save);
        OpenKeepingCatalogue();
        // All cases use the same file, so the rows of the case before must go. Otherwise the
        // second case would find the row of STEAM_0:1:5 left by the first and count one too many.
        Sql("DELETE FROM players");
        StartMap();
        CRPG_GlobalSettings::steamid_save = c.steamid_save;
        CRPG_Player *player = Join("First", c.steamid);
        player->level = 6;
        Leave(player);
        player = Join("Renamed", c.steamid);
        EXPECT_EQ(player->level, c.finds_old_row ? 6u : 1u);
        EXPECT_EQ(Sql("SELECT * FROM players").size(), c.finds_old_row ? 1u : 2u);
        Leave(player);
        // The cases set up everything anew, so each one also releases records, languages and
        // storage at its end.
        CRPG_Player::free_nodes((unsigned)CRPG_Player::player_count);
        CRPG_TextDB::ShutDown();
        CRPG::ShutDown();
    }
}

TEST_F(StorageTest, TheLanguageIsStoredByItsFileNameEvenWithAQuote) {
    // Written before the start, so that the language is already known when the player chooses it.
    // The quote in the file name would end an SQL string early if it were put into the statement
    // as it is.
    temp.Write("cstrike/cfg/havlok/languages/o'brien.txt",
               "\"Language\" { \"name\" \"Quoted\" }\n\"Greeting\" { \"greeting\" \"Dia duit\" }\n");
    OpenKeepingCatalogue();
    StartMap();
    CRPG_TextDB *quoted = FiletoTextDB("o'brien.txt");
    ASSERT_NE(quoted, nullptr);
    CRPG_Player *player = Join("Chooser", "STEAM_0:0:3");
    player->lang = quoted;
    // Marks the language as the player's own choice. A record without a choice has 0 here, as the
    // test of the upgraded file shows.
    player->lang_changed = 1;
    player->SaveData();
    // What is stored is the file name and not the displayed name, "Quoted" in this case.
    EXPECT_EQ(Sql("SELECT language FROM players")[0]["language"], "o'brien.txt");
    Leave(player);

    player = Join("Chooser", "STEAM_0:0:3");
    EXPECT_EQ(player->lang, quoted);
    EXPECT_EQ(player->lang_changed, 1);
    Leave(player);

    // The file gone: the built-in language, and the stored choice stays until another is made.
    std::filesystem::remove(server.game_dir + "/cfg/havlok/languages/o'brien.txt");
    // The pointer in quoted belongs to the languages loaded before this call and is not used after
    // it.
    CRPG_TextDB::LoadLanguages();
    player = Join("Chooser", "STEAM_0:0:3");
    EXPECT_EQ(player->lang, CRPG_TextDB::deflang);
    // Joining with the built-in language as a stand-by must not write it over the stored choice.
    EXPECT_EQ(Sql("SELECT language FROM players")[0]["language"], "o'brien.txt");
}

TEST_F(StorageTest, AReloadOfTheLanguagesBindsEveryRecordAgainByFileName) {
    temp.Write("cstrike/cfg/havlok/languages/extra.txt", "\"Language\" { \"name\" \"Extra\" }\n");
    temp.Write("cstrike/cfg/havlok/languages/gone.txt", "\"Language\" { \"name\" \"Gone\" }\n");
    OpenKeepingCatalogue();
    StartMap();
    // Three records for the three outcomes: a language whose file is still there, one whose file
    // disappears before the reload, and the built-in one that was never changed.
    CRPG_Player *chosen = Join("A", "STEAM_0:0:1");
    CRPG_Player *vanishing = Join("B", "STEAM_0:0:2");
    CRPG_Player *builtin = Join("C", "STEAM_0:0:3");
    chosen->lang = FiletoTextDB("extra.txt");
    chosen->lang_changed = 1;
    vanishing->lang = FiletoTextDB("gone.txt");
    vanishing->lang_changed = 1;
    std::filesystem::remove(server.game_dir + "/cfg/havlok/languages/gone.txt");

    CRPG_TextDB::LoadLanguages();
    ASSERT_NE(FiletoTextDB("extra.txt"), nullptr);
    // Compared with a fresh lookup and not with the pointer from before the reload, because the
    // reload may put the language at another address.
    EXPECT_EQ(chosen->lang, FiletoTextDB("extra.txt"));
    EXPECT_EQ(vanishing->lang, CRPG_TextDB::deflang);
    EXPECT_EQ(builtin->lang, CRPG_TextDB::deflang);
    EXPECT_EQ(chosen->lang_changed, 1);
    // The record that lost its file falls back to the built-in language but still counts as having
    // chosen.
    EXPECT_EQ(vanishing->lang_changed, 1);
    // Every record's language is live memory: its texts can be read.
    for (CRPG_Player *player : {chosen, vanishing, builtin})
        EXPECT_NE(player->lang->IDtoKey(0)->text, nullptr);
}

// A players row whose items insert failed: the next save makes and links the items row.
TEST_F(StorageTest, AFailedItemsInsertIsRepairedByTheNextSave) {
    OpenKeepingCatalogue();
    StartMap();
    // The trigger refuses each new items row with an error. FAIL leaves earlier changes in place,
    // whereas ROLLBACK would also undo an open transaction and could take the players row with it.
    Sql("CREATE TRIGGER refuse BEFORE INSERT ON items BEGIN SELECT RAISE(FAIL, 'refused'); END");
    CRPG_Player *player = Join("Unlucky", "STEAM_0:0:77");
    // The half-finished state: a valid key for the players row, and -1 for the items row that
    // could not be made.
    ASSERT_GE(player->player_id, 0);
    EXPECT_EQ(player->items_id, -1);

    Sql("DROP TRIGGER refuse");
    player->items[ITEM_STEALTH].level = 4;
    player->SaveData();
    ASSERT_GE(player->items_id, 0);
    // The join finds a row only if the save also wrote the new items key into the players row. An
    // items row without that link would give an empty result.
    std::vector<Row> rows =
        Sql("SELECT stealth, players.items_id AS linked FROM players JOIN items USING (items_id)");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["stealth"], "4");
    Leave(player);

    // The next connect finds the same pair: no further rows.
    player = Join("Unlucky", "STEAM_0:0:77");
    EXPECT_EQ(player->items[ITEM_STEALTH].level, 4u);
    EXPECT_EQ(Sql("SELECT * FROM players").size(), 1u);
    EXPECT_EQ(Sql("SELECT * FROM items").size(), 1u);
}

// A player who joined while the plug-in was off gets his rows at his first save, upgrades included.
TEST_F(StorageTest, TheFirstSaveOfAnUnstoredRecordWritesItsUpgradesToo) {
    OpenKeepingCatalogue();
    StartMap();
    // Off while he joins, so nothing is looked up or inserted and the record keeps -1 as its key.
    CRPG_GlobalSettings::enable = false;
    CRPG_Player *player = Join("Late", "STEAM_0:0:8");
    EXPECT_EQ(player->player_id, -1);
    EXPECT_TRUE(Sql("SELECT * FROM players").empty());
    CRPG_GlobalSettings::enable = true;
    // Both values are set before any row exists. A first save that only inserted the rows would
    // leave the column default of 0 for impulse, not 2.
    player->level = 3;
    player->items[ITEM_IMPULSE].level = 2;
    ExpectStoredAfterLeaving(player, {{"level", "3"}, {"impulse", "2"}});
}

// With bots left out, a bot is neither loaded nor stored, also when he leaves (when the engine may
// no longer tell who he is).
TEST_F(StorageTest, BotsAreNotStoredWhileLeftOut) {
    OpenKeepingCatalogue();
    StartMap();
    CRPG_GlobalSettings::bot_enable = false;
    CRPG_Player *bot = Join("Bot", "BOT", true);
    EXPECT_EQ(bot->player_id, -1);
    bot->SaveData();
    // Takes the engine's information about the bot away before he leaves, so the save at leaving
    // cannot rely on asking for it again.
    server.slots[bot->index].has_info = false;
    Leave(bot);
    EXPECT_TRUE(Sql("SELECT * FROM players").empty());
    // The items table is checked too: an upgrade row without a player would be left behind unseen
    // by a check of the players alone.
    EXPECT_TRUE(Sql("SELECT * FROM items").empty());

    CRPG_GlobalSettings::bot_enable = true;
    bot = Join("Bot", "bot");
    EXPECT_GE(bot->player_id, 0);
    EXPECT_EQ(Sql("SELECT * FROM players").size(), 1u);
}

TEST_F(StorageTest, DatabaseMaidPrunesEachExpiredPlayerByItsOwnRows) {
    OpenKeepingCatalogue();
    long long now = Now();
    // Gives the time so many days ago and one minute more. The minute keeps seen(31) clearly
    // beyond 31 days and seen(29) well within 30, whatever the test's own running time.
    auto seen = [now](int days) { return std::to_string(now - (long long)days * 86400 - 60); };
    Sql("INSERT INTO items (items_id, regen) VALUES (1, 1), (2, 2), (3, 3)");
    Sql("INSERT INTO players (player_id, name, level, lastseen, items_id) VALUES "
        "(1, 'expired', 5, " +
        seen(31) +
        ", 1),"
        "(2, 'recent', 5, " +
        seen(29) +
        ", 2),"
        "(3, 'expired without items', 5, " +
        seen(31) +
        ", -1),"
        "(4, 'recent without items', 5, " +
        seen(1) +
        ", -1),"
        "(5, 'level one, 4 days', 1, " +
        seen(4) +
        ", 3),"
        "(6, 'level one, 2 days', 1, " +
        seen(2) + ", -1)");

    CRPG_GlobalSettings::player_expire = 30;
    CRPG::DatabaseMaid();
    EXPECT_GT(RunStorageFrames(), 0) << "the pruning runs in the frames after the map start";
    std::string left;
    for (const Row &row : Sql("SELECT player_id FROM players ORDER BY player_id"))
        left += row.at("player_id");
    // With a limit of 30 days, players 1 and 3 go at 31 days. Player 5 goes after 4 days, since
    // level 1 is kept for three days only. Player 2 at 29 days, player 4 at 1 day and player 6 at
    // level 1 and 2 days stay.
    EXPECT_EQ(left, "246");
    std::string items_left;
    for (const Row &row : Sql("SELECT items_id FROM items ORDER BY items_id"))
        items_left += row.at("items_id");
    EXPECT_EQ(items_left, "2") << "the level-1 rule's row left without its players row goes too";
    EXPECT_FALSE(EchoedStart("Database Error: ")) << "the compaction is accepted";

    // Nobody expires with 0; the three-day rule still holds.
    Sql("UPDATE players SET lastseen = " + seen(400) + " WHERE player_id = 2");
    Sql("UPDATE players SET lastseen = " + seen(4) + " WHERE player_id = 6");
    CRPG_GlobalSettings::player_expire = 0;
    CRPG::DatabaseMaid();
    RunStorageFrames();
    left.clear();
    for (const Row &row : Sql("SELECT player_id FROM players ORDER BY player_id"))
        left += row.at("player_id");
    // Player 2 stays at 400 days because 0 turns the general limit off. Player 6 goes, now 4 days
    // old at level 1, and player 4 is untouched by either rule.
    EXPECT_EQ(left, "24");

    // Nothing is pruned while saving is off.
    CRPG_GlobalSettings::save_data = false;
    // The limit is back at 30 days, under which player 2 would go at 400 days. That he stays is
    // therefore due to the saving being off.
    CRPG_GlobalSettings::player_expire = 30;
    CRPG::DatabaseMaid();
    RunStorageFrames();
    EXPECT_EQ(Sql("SELECT * FROM players").size(), 2u);
}

// A player who is playing keeps his rows whatever their age says: were they deleted, his save at
// leaving would update nothing and his game would be lost.
TEST_F(StorageTest, DatabaseMaidLeavesAConnectedPlayersExpiredRowsAlone) {
    OpenKeepingCatalogue();
    StartMap();
    CRPG_Player *player = Join("Playing", "STEAM_0:0:7");
    ASSERT_NE(player, nullptr);
    const std::string id = std::to_string(player->player_id);
    // Expired by both rules: level 1, last seen 400 days ago.
    Sql("UPDATE players SET level = 1, lastseen = " + std::to_string(Now() - 400 * 86400LL) +
        " WHERE player_id = " + id);
    CRPG_GlobalSettings::player_expire = 30;
    CRPG::DatabaseMaid();
    RunStorageFrames();
    EXPECT_EQ(Sql("SELECT * FROM players WHERE player_id = " + id).size(), 1u);
    EXPECT_EQ(Sql("SELECT * FROM items WHERE items_id = " + std::to_string(player->items_id)).size(), 1u);

    // Changed only after the pruning has run, so these values can reach the file only if the rows
    // are still there and the record's keys still fit them.
    player->credits = 42;
    player->items[ITEM_REGEN].level = 2;
    ExpectStoredAfterLeaving(player, {{"credits", "42"}, {"regen", "2"}});
}

TEST_F(StorageTest, SwitchingThePluginOffSavesEverybodyOnce) {
    OpenKeepingCatalogue();
    StartMap();
    CRPG_Player *a = Join("A", "STEAM_0:0:1");
    CRPG_Player *b = Join("B", "STEAM_0:0:2");
    a->credits = 11;
    b->credits = 22;
    // The setting is already off when the callback runs, as it is once the variable has changed.
    // The callback must save all the same, although an ordinary save writes nothing in this state.
    CRPG_GlobalSettings::enable = false;
    CRPG::CVAREnable(nullptr, "0", "1");
    EXPECT_FALSE(CRPG_GlobalSettings::enable) << "stays off";
    EXPECT_TRUE(Echoed("havlok_enable: HAVLOK data has been saved"));
    // Ordered by key, the rows come in the order of joining: A with 11 first, then B with 22.
    EXPECT_EQ(Sql("SELECT credits FROM players ORDER BY player_id")[0]["credits"], "11");
    EXPECT_EQ(Sql("SELECT credits FROM players ORDER BY player_id")[1]["credits"], "22");

    // While off nothing is saved; with saving off the message still comes.
    a->credits = 99;
    a->SaveData();
    EXPECT_EQ(Sql("SELECT credits FROM players ORDER BY player_id")[0]["credits"], "11");
    CRPG_GlobalSettings::save_data = false;
    server.commands.clear();
    CRPG::CVAREnable(nullptr, "0", "0");
    EXPECT_TRUE(Echoed("havlok_enable: HAVLOK data has been saved"));
    // Still 11 and not 99: neither the save while switched off nor the callback with saving off
    // has written the new value.
    EXPECT_EQ(Sql("SELECT credits FROM players ORDER BY player_id")[0]["credits"], "11");
}

TEST_F(StorageTest, AFileThatIsNotADatabaseIsReportedAndLeftAsItWas) {
    const std::string garbage = "this is no database \x01\x02\x03 at all, just bytes an admin may need";
    temp.Write("cstrike/cfg/havlok/havlok.db", garbage);
    OpenKeepingCatalogue();
    StartMap();
    // Three is not the column default, so the credits below show that a player without a database
    // still starts from the settings.
    CRPG_GlobalSettings::credits_start = 3;
    CRPG_Player *player = Join("Anyone", "STEAM_0:0:5");
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->level, 1u);
    EXPECT_EQ(player->credits, 3u);
    EXPECT_TRUE(EchoedStart("Database Error: file is not a database"));
    EXPECT_TRUE(Echoed("Error: Unable to load player data for Anyone"));
    player->SaveData();
    EXPECT_TRUE(Echoed("Error: Failed to save player data for Anyone"));
    // Pruning and closing have to cope with the missing database as well, and neither may touch
    // the file.
    CRPG::DatabaseMaid();
    CRPG::ShutDown();
    // Read after the shutdown, so that anything written on closing would show, and in binary mode,
    // so that the bytes are compared exactly as they are.
    std::ifstream in(DatabaseFile(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), garbage);
}

// A lock held by another program fails the statements at once; the next save after it is gone works.
TEST_F(StorageTest, ALockedDatabaseFailsTheSaveAtOnceAndTheNextSaveWorks) {
    OpenKeepingCatalogue();
    StartMap();
    CRPG_Player *player = Join("Locked", "STEAM_0:0:6");
    player->credits = 50;

    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(DatabaseFile().c_str(), &other), SQLITE_OK);
    // The other program's write stays uncommitted, so the lock lasts until the ROLLBACK and the
    // save in between cannot get through by waiting a little.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; UPDATE players SET exp = 1", nullptr, nullptr, nullptr),
              SQLITE_OK);
    auto start = std::chrono::steady_clock::now();
    player->SaveData();
    // The lock is held all along: a busy timeout would wait it out (seconds) before failing.
    EXPECT_LT(std::chrono::steady_clock::now() - start, fixture::kWaitBound);
    EXPECT_TRUE(Echoed("Error: Failed to save player data for Locked"));
    // Both messages are expected: the failure of the player's row does not keep the save from
    // trying his items row.
    EXPECT_TRUE(Echoed("Error: Failed to save item data for Locked"));
    EXPECT_EQ(player->credits, 50u) << "the record keeps its values";
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    // Nothing on the record has changed since the failed save. It must still count as unsaved, or
    // this second call would find nothing to do and the 50 credits would be missing from the file.
    player->SaveData();
    EXPECT_EQ(Sql("SELECT credits FROM players")[0]["credits"], "50");
}

} // namespace
