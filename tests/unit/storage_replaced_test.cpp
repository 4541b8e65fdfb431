// The database file deleted, or a restored copy renamed over it, while the plug-in has it open: the
// next save goes into the file now at the path, with every connected player's live values.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <sys/stat.h>

#include "storage_fixture.h"

namespace {

using fixture::Row;
namespace fs = std::filesystem;

class StorageReplacedTest : public fixture::StorageFixture {
  protected:
    // Init fills the catalogue afresh; the fixture's prices and callbacks go back in.
    void Open() {
        item_type saved[ITEM_COUNT];
        std::copy(std::begin(CRPG::item_types), std::end(CRPG::item_types), saved);
        CRPG::Init();
        std::copy(std::begin(saved), std::end(saved), CRPG::item_types);
    }
    static ino_t Inode(const std::string &path) {
        struct stat file;
        return stat(path.c_str(), &file) == 0 ? file.st_ino : 0;
    }
    // The files beside the database whose names start with the given one.
    std::vector<std::string> Beside(const std::string &start) const {
        std::vector<std::string> found;
        for (const auto &entry : fs::directory_iterator(fs::path(DatabaseFile()).parent_path())) {
            std::string name = entry.path().filename().string();
            if (name.rfind(start, 0) == 0)
                found.push_back(entry.path().string());
        }
        return found;
    }
    static void SetLive(CRPG_Player *player, uint32_t level, uint32_t exp, uint32_t credits, uint32_t regen) {
        player->level = level;
        player->exp = exp;
        player->credits = credits;
        player->items[ITEM_REGEN].level = regen;
    }
    long StoredCount() const {
        std::vector<Row> rows = Sql("SELECT COUNT(*) AS c FROM players");
        return rows.empty() ? -1 : std::stol(rows[0].at("c"));
    }
};

TEST_F(StorageReplacedTest, ADeletedFileIsRecreatedAtTheNextSaveWithEveryConnectedPlayerAndTheOldLogKept) {
    Open();
    StartMap();
    CRPG_Player *alice = Join("Alice", "STEAM_0:0:11");
    CRPG_Player *bob = Join("Bob", "STEAM_0:1:12");
    ASSERT_NE(alice, nullptr);
    ASSERT_NE(bob, nullptr);
    SetLive(alice, 4, 30, 200, 1);
    SetLive(bob, 2, 10, 50, 0);
    ASSERT_TRUE(alice->SaveData());
    ASSERT_TRUE(bob->SaveData());
    CRPG::storage->MapStart();
    EXPECT_FALSE(EchoedStart("Warning: The database file")) << "the same file is never taken for another";
    EXPECT_EQ(Stored("STEAM_0:0:11"), "4/30/200/1");

    const std::string wal = DatabaseFile() + "-wal", shm = DatabaseFile() + "-shm";
    ino_t old_wal = Inode(wal), old_shm = Inode(shm);
    ASSERT_NE(old_wal, 0u);
    ASSERT_NE(old_shm, 0u);
    ASSERT_TRUE(fs::remove(DatabaseFile()));

    SetLive(alice, 7, 90, 640, 3);
    SetLive(bob, 5, 60, 120, 2);
    EXPECT_TRUE(alice->SaveData());

    EXPECT_TRUE(EchoedStart("Warning: The database file ")) << "the deletion is said";
    EXPECT_TRUE(EchoedStart("Notice: Reopening the database "));
    EXPECT_TRUE(EchoedStart("Notice: Database reopened in "));
    // Both connected players, Bob too though only Alice saved, each in one row of the new file.
    EXPECT_EQ(Stored("STEAM_0:0:11"), "7/90/640/3");
    EXPECT_EQ(Stored("STEAM_0:1:12"), "5/60/120/2");
    EXPECT_EQ(StoredCount(), 2);
    EXPECT_EQ(CRPG::storage->CountStored(), 2);

    // The old log and shared memory live on under other names, the log with its content; what is at
    // the path now belongs to the new file.
    std::vector<std::string> stale_wal = Beside("havlok.db-wal.stale-"), stale_shm = Beside("havlok.db-shm.stale-");
    ASSERT_EQ(stale_wal.size(), 1u);
    ASSERT_EQ(stale_shm.size(), 1u);
    EXPECT_EQ(Inode(stale_wal[0]), old_wal);
    EXPECT_EQ(Inode(stale_shm[0]), old_shm);
    EXPECT_GT(fs::file_size(stale_wal[0]), 0u);
    EXPECT_NE(Inode(wal), old_wal);
    EXPECT_NE(Inode(shm), old_shm);

    // Later saves go on into the new file, with no second reopen.
    server.commands.clear();
    SetLive(bob, 6, 70, 130, 4);
    EXPECT_TRUE(bob->SaveData());
    EXPECT_FALSE(EchoedStart("Warning: The database file"));
    EXPECT_EQ(Stored("STEAM_0:1:12"), "6/70/130/4");
    EXPECT_EQ(StoredCount(), 2);
}

TEST_F(StorageReplacedTest, ARestoredCopyRenamedOverTheFileGetsTheConnectedPlayersByTheirSteamID) {
    Open();
    FillStored(20, [](int i) {
        fixture::StoredValues v;
        v.level = i;
        v.exp = 10 * i;
        v.credits = 100 * i;
        v.regen = i % 5;
        v.lastseen = (long long)time(nullptr);
        return v;
    });
    SeeOutsideChanges();
    StartMap();
    CRPG_Player *third = Join("Stored 3", "STEAM_0:0:3");
    CRPG_Player *fifth = Join("Renamed", "STEAM_0:0:5"); // another name: the SteamID finds him
    ASSERT_NE(third, nullptr);
    ASSERT_NE(fifth, nullptr);
    EXPECT_EQ(third->level, 3u);
    EXPECT_EQ(fifth->level, 5u);
    SetLive(third, 9, 95, 900, 4);
    ASSERT_TRUE(third->SaveData());

    // The restored copy: made beside, with other keys for every row, five players fewer and one
    // stored player changed.
    const std::string restored = (fs::path(temp.path()) / "restored.db").string();
    Sql("VACUUM INTO '" + restored + "'");
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(restored.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "DELETE FROM items WHERE items_id > 15; DELETE FROM players WHERE player_id > 15;"
                               "UPDATE items SET items_id = items_id + 100;"
                               "UPDATE players SET player_id = player_id + 100, items_id = items_id + 100;"
                               "UPDATE players SET level = 33, exp = 1 WHERE steamid = 'STEAM_0:0:7';"
                               "UPDATE players SET level = 2 WHERE steamid = 'STEAM_0:0:3'",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    // He joins after the copy was made: the restored file does not know him.
    CRPG_Player *newcomer = Join("Newcomer", "STEAM_0:1:99");
    ASSERT_NE(newcomer, nullptr);
    fs::rename(restored, DatabaseFile());

    SetLive(third, 10, 5, 950, 5);
    SetLive(fifth, 8, 80, 800, 2);
    SetLive(newcomer, 3, 20, 70, 1);
    EXPECT_TRUE(third->SaveData());

    EXPECT_TRUE(EchoedStart("Warning: The database file "));
    EXPECT_TRUE(EchoedStart("Notice: Database reopened in "));
    // The connected players, in the restored rows under their keys there, with their live values.
    EXPECT_EQ(Stored("STEAM_0:0:3"), "10/5/950/5");
    EXPECT_EQ(Stored("STEAM_0:0:5"), "8/80/800/2");
    EXPECT_EQ(third->player_id, 103);
    EXPECT_EQ(third->items_id, 103);
    EXPECT_EQ(fifth->player_id, 105);
    EXPECT_EQ(fifth->items_id, 105);
    EXPECT_EQ(Stored("STEAM_0:1:99"), "3/20/70/1") << "a player the restored file lacks gets new rows";
    // The others keep what the restored file holds; the rows it lacks do not come back.
    EXPECT_EQ(Stored("STEAM_0:0:7"), "33/1/700/2");
    EXPECT_EQ(Stored("STEAM_0:0:6"), "6/60/600/1");
    EXPECT_EQ(Stored("STEAM_0:0:16"), "");
    EXPECT_EQ(StoredCount(), 16);
    EXPECT_EQ(CRPG::storage->CountStored(), StoredCount());
    EXPECT_EQ(CRPG::storage->CountAbove(32, 0), 1) << "the ranking is the restored file's";
}

TEST_F(StorageReplacedTest, AMapStartNoticesAReplacementBeforeAnySave) {
    Open();
    FillStored(3, [](int i) {
        fixture::StoredValues v;
        v.level = i;
        v.lastseen = (long long)time(nullptr);
        return v;
    });
    SeeOutsideChanges();
    StartMap();
    CRPG_Player *second = Join("Stored 2", "STEAM_0:0:2");
    ASSERT_NE(second, nullptr);
    SetLive(second, 12, 0, 40, 1);

    const std::string restored = (fs::path(temp.path()) / "restored.db").string();
    Sql("VACUUM INTO '" + restored + "'");
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(restored.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "DELETE FROM players WHERE player_id = 3", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    fs::rename(restored, DatabaseFile());
    CRPG::storage->MapStart();

    EXPECT_TRUE(EchoedStart("Warning: The database file "));
    EXPECT_EQ(Stored("STEAM_0:0:2"), "12/0/40/1");
    EXPECT_EQ(CRPG::storage->CountStored(), 2);
    EXPECT_EQ(StoredCount(), 2);
}

} // namespace
