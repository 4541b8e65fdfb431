// Player storage when the database file misbehaves underneath the plug-in: read-only, locked by
// another process, or its server killed in the middle of a save pass. Each case needs a second
// process, so the plug-in's side or the other side runs in a forked child.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "storage_fixture.h"
#include "wait_bound.h"

namespace fs = std::filesystem;

namespace {

using fixture::Row;

constexpr uid_t kNobody = 65534;

class StorageFaultsTest : public fixture::StorageFixture {
  protected:
    // The core's connection without refilling the catalogue, and a fresh map's player table.
    void OpenAndStartMap() {
        CRPG::init_database();
        StartMap();
    }
    void CloseMap() {
        CRPG_Player::free_nodes((unsigned)CRPG_Player::player_count);
        CRPG_TextDB::ShutDown();
        CRPG::ShutDown();
    }

    std::string Single(const std::string &statement, const char *column) {
        std::vector<Row> rows = Sql(statement);
        return rows.size() == 1 ? rows[0][column] : "(" + std::to_string(rows.size()) + " rows)";
    }
};

// In a child: complains on stderr (the death test shows it) and counts the failure.
int failures = 0;
void Check(bool ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "child: %s\n", what);
        ++failures;
    }
}

// Root writes anything: the child becomes an ordinary user first.
bool DropPrivileges() {
    if (geteuid() != 0)
        return true;
    return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
}

// The root of the temporary server was made for root alone; an ordinary user must reach its files.
void OpenUpForNobody(const fs::path &root, const fs::path &folder, const fs::path &file) {
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    // He owns the folder and the file, so he can give the write permission back himself.
    if (geteuid() != 0)
        return; // an ordinary user runs the test: he owns them already
    ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
}

// Nobody may write the file or folder, its owner included (who may give it back himself).
void MakeReadOnly(const fs::path &locked) {
    fs::permissions(locked, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

// The file or folder, and the database's log files beside it, writable for their owner again.
void MakeWritable(const fs::path &locked) {
    std::error_code missing;
    for (const char *suffix : {"", "-wal", "-shm"})
        fs::permissions(locked.string() + suffix, fs::perms::owner_write, fs::perm_options::add, missing);
}

// A read-only file still loads; a read-only folder does not even let a database in WAL mode be read.
// Either way every save fails and is reported, the records keep their values, and the next save
// tries again: once the folder is writable, or once the plug-in opens the file again.
TEST_F(StorageFaultsTest, AReadOnlyDatabaseReportsEveryFailedSaveAndTheNextSaveTriesAgain) {
    struct Case {
        const char *what;
        bool folder;   // the folder read-only, else the file
        bool loads;    // the stored player is read
        bool reopened; // the connection needs opening again once writable (it opened read-only)
    } cases[] = {{"read-only file", false, true, true}, {"read-only folder", true, false, false}};

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code gone;
        fs::remove_all(fs::path(DatabaseFile()).parent_path(), gone);
        OpenAndStartMap();
        CRPG_Player *veteran = Join("Veteran", "STEAM_0:1:7");
        veteran->level = 7;
        veteran->credits = 90;
        veteran->items[ITEM_REGEN].level = 3;
        Leave(veteran);
        CloseMap();

        const fs::path file = DatabaseFile(), folder = file.parent_path();
        ASSERT_TRUE(fs::exists(file));
        ASSERT_FALSE(fs::exists(file.string() + "-wal")) << "the last connection folds the log back in";
        OpenUpForNobody(temp.path(), folder, file);
        const fs::path &locked = c.folder ? folder : file;
        MakeReadOnly(locked);

        EXPECT_EXIT(
            {
                failures = 0;
                if (!DropPrivileges())
                    _exit(100);
                OpenAndStartMap();
                CRPG_Player *player = Join("Veteran", "STEAM_0:1:7");
                if (c.loads)
                    Check(player->level == 7 && player->credits == 90 && player->items[ITEM_REGEN].level == 3,
                          "the stored player did not load");
                else
                    Check(Echoed("Error: Unable to load player data for Veteran") && player->level == 1,
                          "an unreadable database did not leave the start values");
                CRPG_Player *newcomer = Join("Newcomer", "STEAM_0:0:8");
                Check(newcomer->player_id < 0, "the newcomer was stored in a read-only database");
                player->credits = 95;
                player->items[ITEM_MEDIC].level = 2;
                newcomer->credits = 4;

                for (int attempt = 0; attempt < 2; ++attempt) {
                    server.commands.clear();
                    CRPG_Player::SaveAll();
                    Check(Echoed("Error: Failed to save player data for Veteran"),
                          "veteran's save unreported");
                    Check(!c.loads || Echoed("Error: Failed to save item data for Veteran"),
                          "veteran's upgrades unreported");
                    Check(Echoed("Error: Failed to save player data for Newcomer"),
                          "newcomer's save unreported");
                    Check(player->credits == 95 && player->items[ITEM_MEDIC].level == 2 &&
                              newcomer->credits == 4,
                          "a record lost its values");
                }

                // As an administrator would: the log files SQLite made beside a read-only file
                // took its permissions.
                MakeWritable(locked);
                if (c.reopened)
                    CRPG::init_database();
                server.commands.clear();
                CRPG_Player::SaveAll();
                Check(!EchoedStart("Error: "), "a save failed after the database became writable");
                // A player who could not be loaded takes up his stored row at the first save that
                // reaches it: his progress is neither overwritten nor hidden behind a second row.
                Check(Single("SELECT credits FROM players JOIN items USING (items_id) WHERE name = 'Veteran'",
                             "credits") == (c.loads ? "95" : "90"),
                      "the veteran's row is not what it should be");
                Check(Single("SELECT medic FROM players JOIN items USING (items_id) WHERE name = 'Veteran'",
                             "medic") == (c.loads ? "2" : "0"),
                      "the veteran's upgrades are not what they should be");
                Check(player->level == 7, "the veteran's record does not hold his stored level");
                Check(
                    Single("SELECT credits FROM players JOIN items USING (items_id) WHERE name = 'Newcomer'",
                           "credits") == "4",
                    "the newcomer is not stored with his upgrade row");
                Check(Single("SELECT COUNT(*) AS n FROM players", "n") == "2", "extra player rows");
                _exit(failures == 0 ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");

        MakeWritable(locked);
    }
}

// What a save could not write outlives the map change and the departure: the next record of each
// player takes it up onto his row, and it reaches the file once the file can be written; at the
// unload what is still held is written, or named as lost while nothing can be written.
TEST_F(StorageFaultsTest, ChangesThatCouldNotBeSavedOutliveTheMapChangeAndTheDeparture) {
    OpenAndStartMap();
    for (const char *steamid : {"STEAM_0:1:7", "STEAM_0:1:8", "STEAM_0:1:9", "STEAM_0:1:10"}) {
        CRPG_Player *player = Join(steamid, steamid); // named by his SteamID
        player->credits = 90;
        Leave(player);
    }
    CloseMap();
    const fs::path file = DatabaseFile();
    OpenUpForNobody(temp.path(), file.parent_path(), file);
    MakeReadOnly(file);

    EXPECT_EXIT(
        {
            failures = 0;
            if (!DropPrivileges())
                _exit(100);
            OpenAndStartMap();
            CRPG_Player *stays = Join("STEAM_0:1:7", "STEAM_0:1:7");
            int stays_at = stays->index;
            for (const char *steamid : {"STEAM_0:1:8", "STEAM_0:1:9", "STEAM_0:1:10"}) {
                CRPG_Player *leaves = Join(steamid, steamid);
                Command(std::string("rpg_addcredits ") + steamid + " 5");
                Leave(leaves);
            }
            Command("rpg_addcredits STEAM_0:1:7 20");
            // The map changes; he stays connected and is taken in again by the next map.
            CRPG_Player::SaveAll();
            CRPG_Player::ShutDown();
            CRPG_TextDB::ShutDown();
            StartMap();
            stays = CRPG_Player::AddPlayer(&server.edicts[stays_at]);
            Check(stays->credits == 110, "the map change lost what the failed save held");
            Command("rpg_db_delplayer STEAM_0:1:9");

            MakeWritable(file);
            CRPG::init_database(); // it opened read-only
            CRPG_Player *back = Join("STEAM_0:1:8", "STEAM_0:1:8");
            Check(back->credits == 95, "the departure lost what the failed save held");
            Check(Stored("STEAM_0:1:8") == "1/0/95/0", "what was held is not saved at his join");
            // The read-only file kept his row; the change held for him is gone.
            Check(Join("STEAM_0:1:9", "STEAM_0:1:9")->credits == 90, "a deleted player's held changes came back");
            CRPG_Player::SaveAll();
            Check(Stored("STEAM_0:1:7") == "1/0/110/0", "the held change did not reach the file");
            // Held at the unload, with the file writable: written there.
            Check(Stored("STEAM_0:1:10") == "1/0/90/0", "the last one was saved before the unload");
            CRPG::ShutDown();
            Check(Stored("STEAM_0:1:10") == "1/0/95/0", "the unload did not write what was held");
            _exit(failures == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    MakeWritable(file);
}

// Nothing can be written at the unload: each player whose changes are held is named once.
TEST_F(StorageFaultsTest, HeldChangesThatCannotBeWrittenAtTheUnloadAreNamed) {
    OpenAndStartMap();
    CloseMap();
    const fs::path file = DatabaseFile();
    OpenUpForNobody(temp.path(), file.parent_path(), file);
    MakeReadOnly(file);
    EXPECT_EXIT(
        {
            failures = 0;
            if (!DropPrivileges())
                _exit(100);
            OpenAndStartMap();
            for (const char *name : {"Ann", "Ben"}) {
                CRPG_Player *player = Join(name, name == std::string("Ann") ? "STEAM_0:0:31" : "STEAM_0:0:32");
                Command(std::string("rpg_addcredits ") + name + " 5");
                Leave(player);
            }
            server.commands.clear();
            CRPG::ShutDown();
            for (const char *name : {"Ann", "Ben"})
                Check(Echoed(std::string("Error: The unsaved progress of ") + name +
                             " is lost: no save of it could be made"),
                      name);
            size_t lost = 0;
            for (const std::string &command : server.commands)
                lost += command.find("unsaved progress") != std::string::npos;
            Check(lost == 2, "more lines than one per player lost");
            _exit(failures == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    MakeWritable(file);
}

// A returning player who joined while the plug-in was off has his stored row found at his first
// save, not a second one made with the start values.
TEST_F(StorageFaultsTest, AReturningPlayerWhoJoinedWhileOffKeepsHisStoredRow) {
    OpenAndStartMap();
    CRPG_Player *player = Join("Regular", "STEAM_0:0:21");
    player->level = 12;
    player->items[ITEM_STEALTH].level = 4;
    Leave(player);

    CRPG_GlobalSettings::enable = false;
    player = Join("Regular", "STEAM_0:0:21");
    EXPECT_EQ(player->level, 1u);
    CRPG_GlobalSettings::enable = true;
    player->SaveData();
    EXPECT_EQ(player->level, 12u);
    Leave(player);
    std::vector<Row> rows = Sql("SELECT level, stealth FROM players JOIN items USING (items_id)");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["level"], "12");
    EXPECT_EQ(rows[0]["stealth"], "4");
}

// The other process is a plain SQLite client, as an administrator's shell would be, holding a write
// transaction open until told to let go.
class LockHolder {
  public:
    bool Start(const std::string &file) {
        if (pipe(ready) != 0 || pipe(release) != 0)
            return false;
        pid = fork();
        if (pid == 0) {
            sqlite3 *db = nullptr;
            char byte = 'X';
            if (sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
                sqlite3_exec(db, "BEGIN IMMEDIATE; UPDATE players SET exp = exp + 1000", nullptr, nullptr,
                             nullptr) == SQLITE_OK)
                byte = 'L';
            if (write(ready[1], &byte, 1) != 1 || read(release[0], &byte, 1) < 0)
                _exit(1);
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(db);
            _exit(0);
        }
        char byte = 0;
        return pid > 0 && read(ready[0], &byte, 1) == 1 && byte == 'L';
    }
    // Ends the transaction and the process; true when it went away cleanly.
    bool Stop() {
        if (pid <= 0)
            return false;
        char byte = 'R';
        bool told = write(release[1], &byte, 1) == 1;
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return told && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    ~LockHolder() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (int fd : {ready[0], ready[1], release[0], release[1]})
            if (fd >= 0)
                close(fd);
    }

  private:
    pid_t pid = -1;
    int ready[2] = {-1, -1};
    int release[2] = {-1, -1};
};

TEST_F(StorageFaultsTest, ALockByAnotherProcessFailsEverySaveAtOnceAndTheNextSaveAfterItWorks) {
    OpenAndStartMap();
    CRPG_Player *returning = Join("Returning", "STEAM_0:0:1");
    returning->level = 4;
    Leave(returning);
    CRPG_Player *a = Join("A", "STEAM_0:0:2");
    CRPG_Player *b = Join("B", "STEAM_0:0:3");
    a->credits = 11;
    b->credits = 22;
    b->items[ITEM_VAMP].level = 1;

    LockHolder other;
    ASSERT_TRUE(other.Start(DatabaseFile()));
    // Reading goes on beside the writer: a returning player still gets his record; a new one cannot
    // be stored yet.
    returning = Join("Returning", "STEAM_0:0:1");
    EXPECT_EQ(returning->level, 4u);
    CRPG_Player *latecomer = Join("Latecomer", "STEAM_0:0:4");
    EXPECT_LT(latecomer->player_id, 0);
    latecomer->credits = 33;

    server.commands.clear();
    auto start = std::chrono::steady_clock::now();
    CRPG_Player::SaveAll();
    // The other process holds the lock until told: a busy timeout would wait it out (seconds).
    EXPECT_LT(std::chrono::steady_clock::now() - start, fixture::kWaitBound) << "a save pass waited for the lock";
    EXPECT_TRUE(Echoed("Database Error: database is locked"));
    for (const char *name : {"A", "B", "Returning", "Latecomer"})
        EXPECT_TRUE(Echoed(std::string("Error: Failed to save player data for ") + name)) << name;
    EXPECT_EQ(a->credits, 11u);
    EXPECT_EQ(latecomer->credits, 33u);

    ASSERT_TRUE(other.Stop());
    server.commands.clear();
    CRPG_Player::SaveAll();
    EXPECT_FALSE(EchoedStart("Error: ")) << server.commands[0];
    std::vector<Row> rows =
        Sql("SELECT name, level, exp, credits, vamp FROM players JOIN items USING (items_id) ORDER BY name");
    ASSERT_EQ(rows.size(), 4u) << "one pair of rows per player";
    EXPECT_EQ(rows[0]["credits"], "11");
    EXPECT_EQ(rows[1]["vamp"], "1");
    EXPECT_EQ(rows[2]["name"], "Latecomer");
    EXPECT_EQ(rows[2]["credits"], "33");
    EXPECT_EQ(rows[3]["level"], "4");
    EXPECT_EQ(rows[3]["exp"], "0") << "the other process's transaction was never committed";
}

// A child plays the server: every pass gives each player new values and saves them all, then
// reports the pass as done. It is killed at some point of a later pass.
TEST_F(StorageFaultsTest, AServerKilledDuringASavePassLosesNoCompletedSave) {
    const char *const steamids[fixture::kMaxClients] = {"STEAM_0:0:11", "STEAM_0:0:12", "STEAM_0:0:13",
                                                        "STEAM_0:0:14", "STEAM_0:0:15", "STEAM_0:0:16",
                                                        "STEAM_0:0:17", "STEAM_0:0:18"};
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const long base = round * 1000000L;
        int done[2];
        ASSERT_EQ(pipe(done), 0);
        pid_t server_pid = fork();
        ASSERT_GE(server_pid, 0);
        if (server_pid == 0) {
            close(done[0]);
            CRPG_GlobalSettings::debug_mode = false; // no echo of every statement
            OpenAndStartMap();
            CRPG_Player *players[fixture::kMaxClients];
            for (int i = 0; i < fixture::kMaxClients; ++i)
                players[i] = Join(("P" + std::to_string(i)).c_str(), steamids[i]);
            for (int pass = 1;; ++pass) {
                for (CRPG_Player *player : players) {
                    player->exp = (uint32_t)(base + pass);
                    player->credits = (uint32_t)(base + pass);
                    player->items[ITEM_MEDIC].level = (uint32_t)(base + pass);
                }
                CRPG_Player::SaveAll();
                if (write(done[1], &pass, sizeof pass) != (ssize_t)sizeof pass)
                    _exit(1);
            }
        }
        close(done[1]);
        int pass = 0, last = 0;
        while (last < 20 * round && read(done[0], &pass, sizeof pass) == (ssize_t)sizeof pass)
            last = pass;
        usleep((useconds_t)(round * 700)); // somewhere inside a later pass
        kill(server_pid, SIGKILL);
        int status = 0;
        waitpid(server_pid, &status, 0);
        // Passes reported before the kill.
        while (read(done[0], &pass, sizeof pass) == (ssize_t)sizeof pass)
            last = pass;
        close(done[0]);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the server ended by itself";
        ASSERT_GE(last, 20 * round);

        EXPECT_EQ(Single("PRAGMA integrity_check", "integrity_check"), "ok");
        std::vector<Row> rows =
            Sql("SELECT steamid, exp, credits, medic FROM players JOIN items USING (items_id)");
        ASSERT_EQ(rows.size(), (size_t)fixture::kMaxClients);
        EXPECT_EQ(Single("SELECT COUNT(*) AS n FROM players", "n"), std::to_string(fixture::kMaxClients));
        EXPECT_EQ(Single("SELECT COUNT(*) AS n FROM items", "n"), std::to_string(fixture::kMaxClients));
        // Every player holds the last completed pass, or the one cut short if his save was done.
        for (Row &row : rows) {
            SCOPED_TRACE(row["steamid"]);
            for (const char *column : {"exp", "credits", "medic"}) {
                long stored = std::stol(row[column]);
                EXPECT_GE(stored, base + last) << column;
                EXPECT_LE(stored, base + last + 1) << column;
            }
        }
    }
}

} // namespace

namespace {

// Two saves held for one player, the later made on top of the earlier: his next record takes both,
// in their order, onto the row he loads, and saves them.
TEST_F(StorageFaultsTest, EverySaveHeldForAPlayerReachesHisNextRecord) {
    OpenAndStartMap();
    Leave(Join("STEAM_0:1:11", "STEAM_0:1:11")); // stored with 0 credits
    spool_save first;
    first.key = {"STEAM_0:1:11", "STEAM_0:1:11", false};
    first.live.credits = 5;
    first.changes.Credits(5);
    spool_save second = first;
    second.base = first.live;
    second.live.credits = 12;
    second.changes.Clear();
    second.changes.Credits(7);
    CRPG_Player::held.Hold(first);
    CRPG_Player::held.Hold(second);
    EXPECT_EQ(Join("STEAM_0:1:11", "STEAM_0:1:11")->credits, 12u);
    EXPECT_EQ(Stored("STEAM_0:1:11"), "1/0/12/0");
    EXPECT_EQ(CRPG_Player::held.Count(), 0u);
}

} // namespace
