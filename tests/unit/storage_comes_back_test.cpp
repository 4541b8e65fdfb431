// A database that could not be set up when the plug-in loaded (its folder could not be made, the
// disk was full) is tried again at the map change and at rpg_db_write; once it is in place every
// connected player is matched to his stored row, what he did meanwhile applied to it, and saved.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

#include "havlok_stats.h"
#include "storage_fixture.h"

namespace fs = std::filesystem;

namespace {

using fixture::Row;

class StorageComesBackTest : public fixture::StorageFixture {
  protected:
    void SetUp() override {
        StorageFixture::SetUp();
        UseHundredExperienceALevel();
    }
    void TearDown() override {
        StorageFixture::TearDown();
        if (mounted)
            umount2(Folder().c_str(), MNT_DETACH);
    }
    fs::path Folder() const { return fs::path(DatabaseFile()).parent_path(); }

    static std::string Live(const CRPG_Player *p) {
        return std::to_string(p->level) + "/" + std::to_string(p->exp) + "/" + std::to_string(p->credits) + "/" +
               std::to_string(p->items[ITEM_REGEN].level);
    }

    bool mounted = false;
};

TEST_F(StorageComesBackTest, AFolderThatCouldNotBeMadeAtTheLoadIsTriedAgainAtTheMapStartAndThePlayersMatched) {
    // A file where the folder should be: nothing can be opened inside it.
    fs::create_directories(Folder().parent_path());
    std::ofstream(Folder()) << "in the way";
    CRPG::init_database();
    EXPECT_FALSE(CRPG::storage->Ready());
    EXPECT_TRUE(EchoedStart("Warning: The database ")) << "the administrator is told it is tried again";
    StartMap();

    // A new player and a returning one play while nothing can be read.
    CRPG_Player *alice = Join("Alice", "STEAM_0:0:1");
    CRPG_Player *bob = Join("Bob", "STEAM_0:0:2");
    ASSERT_NE(alice, nullptr);
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(alice->player_id, -1);
    CRPG_StatsManager::add_exp(alice, 130, true); // one level-up: 5 credits
    EXPECT_TRUE(alice->BuyItem(ITEM_REGEN));      // 5 credits
    CRPG_StatsManager::add_exp(bob, 60, true);
    Command("rpg_addcredits Bob 50");
    EXPECT_FALSE(bob->SaveData()) << "still no database";
    server.commands.clear();
    Command("rpg_db_write");
    EXPECT_TRUE(EchoedStart("rpg_db_write: No database could be read"));

    // The folder is made, and Bob's row is restored into it.
    fs::remove(Folder());
    fs::create_directories(Folder());
    Sql("CREATE TABLE players (player_id INTEGER PRIMARY KEY, name TEXT, steamid TEXT, level INTEGER, exp INTEGER, "
        "credits INTEGER, lastseen INTEGER, items_id INTEGER); CREATE TABLE items (items_id INTEGER PRIMARY KEY, "
        "regen INTEGER)");
    Sql("INSERT INTO items VALUES (7, 2); INSERT INTO players VALUES (3, 'Bob', 'STEAM_0:0:2', 6, 80, 200, 0, 7)");

    server.commands.clear();
    CRPG::DatabaseMaid(); // the next map start
    EXPECT_TRUE(CRPG::storage->Ready());
    EXPECT_TRUE(EchoedStart("Notice: Database ")) << "the pause is announced with its time";
    EXPECT_EQ(Live(alice), "2/0/0/1") << "nothing stored: the live record as it is";
    EXPECT_EQ(Stored("STEAM_0:0:1"), "2/0/0/1");
    // Bob's 60 experience go onto the row's 80 (a level-up paying 5), his 50 credits onto its 200.
    EXPECT_EQ(Live(bob), "7/0/255/2");
    EXPECT_EQ(Stored("STEAM_0:0:2"), "7/0/255/2");
    EXPECT_EQ(Sql("SELECT * FROM players").size(), 2u) << "Bob's row was found, not added";

    // From now on his saves are ordinary ones.
    Command("rpg_addcredits Bob 1");
    ASSERT_TRUE(bob->SaveData());
    EXPECT_EQ(Stored("STEAM_0:0:2"), "7/0/256/2");
}

// A player who joined while the plug-in was off is matched when it is switched on: what the
// administrator gave him meanwhile goes onto his stored row instead of the row over it.
TEST_F(StorageComesBackTest, APlayerWhoJoinedWhileOffIsMatchedWithHisChangesWhenSwitchedOn) {
    CRPG::init_database();
    StartMap();
    CRPG_Player *regular = Join("Regular", "STEAM_0:0:21");
    ASSERT_NE(regular, nullptr);
    Command("rpg_setlvl Regular 12");
    Command("rpg_setcredits Regular 100");
    Command("rpg_setupgradelvl Regular regen 3");
    Leave(regular);

    CRPG_GlobalSettings::enable = false;
    regular = Join("Regular", "STEAM_0:0:21");
    Command("rpg_addcredits Regular 50");
    Command("rpg_giveupgrade Regular regen");
    EXPECT_EQ(Live(regular), "1/0/50/1");
    CRPG_GlobalSettings::enable = true;
    CRPG::CVAREnable(nullptr, "1", "0");
    EXPECT_EQ(Live(regular), "12/0/150/4");
    EXPECT_EQ(Stored("STEAM_0:0:21"), "12/0/150/4") << "saved at once, in his one row";
}

// The disk is a 1 MiB file system of its own, filled up before the load; mounting it needs root.
TEST_F(StorageComesBackTest, AServerStartedOnAFullDiskStoresEveryPlayerOnceThereIsSpace) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting the small file system needs root";
    fs::create_directories(Folder());
    if (mount("tmpfs", Folder().c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "no file system can be mounted here";
    mounted = true;
    const fs::path filler = Folder() / "filler";
    {
        std::ofstream out(filler, std::ios::binary);
        std::string block(4096, '\0');
        while (out.write(block.data(), (std::streamsize)block.size()) && out.flush()) {
        }
    }
    CRPG::init_database();
    EXPECT_FALSE(CRPG::storage->Ready());
    StartMap();

    CRPG_Player *players[3];
    for (int i = 0; i < 3; ++i) {
        std::string name = "Player" + std::to_string(i), steamid = "STEAM_0:1:" + std::to_string(i);
        players[i] = Join(name.c_str(), steamid.c_str());
        ASSERT_NE(players[i], nullptr);
        CRPG_StatsManager::add_exp(players[i], 100 + 40 * i, true);
    }
    server.commands.clear();
    Command("rpg_db_write");
    EXPECT_TRUE(EchoedStart("rpg_db_write: No database could be read")) << "not while the disk is full";

    fs::remove(filler);
    server.commands.clear();
    Command("rpg_db_write");
    EXPECT_TRUE(EchoedStart("Notice: Database "));
    EXPECT_TRUE(Echoed("rpg_db_write: All player data has been saved to the database"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Stored("STEAM_0:1:" + std::to_string(i)), Live(players[i])) << i;
    EXPECT_EQ(Live(players[2]), "2/0/5/0");
}

} // namespace
