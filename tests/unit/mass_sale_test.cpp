// rpg_db_mass_sell on 20 000 stored players: walked in slices over many frames, every stored player
// sold exactly once at the full price of every level, whatever joins, leaves, map changes, deletes
// and unloads happen while it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>

#include "storage_fixture.h"

namespace {

using fixture::Row;

constexpr int kStored = 20000;

// Odd players own Regeneration, at levels 1 to 5.
int StoredRegen(int n) { return n % 2 ? 1 + n % 5 : 0; }

long Refund(int levels) {
    long credits = 0;
    for (int level = 1; level <= levels; ++level)
        credits += CRPGI::GetItemCost(ITEM_REGEN, (unsigned)level);
    return credits;
}

class MassSaleTest : public fixture::StorageFixture {
  protected:
    void SetUp() override {
        StorageFixture::SetUp();
        CRPG::init_database(); // the fixture's catalogue stays
        long long now = (long long)time(nullptr);
        FillStored(kStored, [now](int n) {
            fixture::StoredValues v;
            v.level = 2 + n % 20;
            v.lastseen = now;
            v.regen = StoredRegen(n);
            return v;
        });
        CRPG::ShutDown();
        CRPG::init_database();
        StartMap();
    }

    CRPG_Player *JoinStored(int n) {
        return Join(("Stored " + std::to_string(n)).c_str(), ("STEAM_0:0:" + std::to_string(n)).c_str());
    }

    // Every stored player's regen level and credits, against what one sale of his stored levels
    // gives; the players named in `own` are checked by the test itself.
    void ExpectEachSoldOnce(const std::vector<int> &own) {
        int wrong = 0;
        for (const Row &row : Sql("SELECT player_id, credits, regen FROM players JOIN items USING (items_id)")) {
            int n = std::stoi(row.at("player_id"));
            if (std::find(own.begin(), own.end(), n) != own.end())
                continue;
            long credits = std::stol(row.at("credits"));
            if (row.at("regen") != "0" || credits != Refund(StoredRegen(n))) {
                if (++wrong < 5)
                    ADD_FAILURE() << "player " << n << ": regen " << row.at("regen") << ", credits " << credits
                                  << " instead of " << Refund(StoredRegen(n));
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    Row Stored(int n) {
        return Sql("SELECT credits, regen FROM players JOIN items USING (items_id) WHERE player_id = " +
                   std::to_string(n))[0];
    }
    long LogPages() {
        return std::stol(Sql("PRAGMA wal_checkpoint(PASSIVE)")[0].at("log"));
    }
};

TEST_F(MassSaleTest, EveryStoredPlayerIsSoldOnceWhileOthersJoinLeaveAndTheMapChanges) {
    CRPG_Player *early = JoinStored(1);  // owns level 2
    CRPG_Player *leaver = JoinStored(3); // owns level 4
    ASSERT_EQ(early->items[ITEM_REGEN].level, 2u);

    server.commands.clear();
    Command("rpg_db_mass_sell regen");
    EXPECT_TRUE(Echoed("rpg_db_mass_sell: Selling the Upgrade 'Regeneration' for every stored player, a slice each "
                       "frame"));
    EXPECT_EQ(early->items[ITEM_REGEN].level, 0u) << "the connected are sold in play at once";
    EXPECT_EQ(early->credits, (uint32_t)Refund(2));
    EXPECT_EQ(Stored(1).at("regen"), "0") << "the row of the connected takes the sale at once";
    EXPECT_EQ(Stored(1).at("credits"), std::to_string(Refund(2)));
    EXPECT_EQ(Stored(5).at("regen"), "1") << "nothing else is walked inside the command";
    Command("rpg_db_mass_sell vamp");
    EXPECT_TRUE(Echoed("rpg_db_mass_sell: rpg_db_mass_sell of the Upgrade 'Regeneration' is still running (0% "
                       "walked): try again when it has finished"));

    for (int frame = 0; frame < 3; ++frame)
        CRPG::storage->Frame();
    ASSERT_EQ(Stored(101).at("regen"), "0") << "reached by now";

    // Joins before his row is reached: sold in play; buys it afresh and leaves: kept.
    CRPG_Player *ahead = JoinStored(15001);
    EXPECT_EQ(ahead->items[ITEM_REGEN].level, 0u);
    EXPECT_EQ(ahead->credits, (uint32_t)Refund(2));
    ASSERT_TRUE(ahead->BuyItem(ITEM_REGEN));
    Leave(ahead);
    // Joins after his row was sold: loads the refund.
    CRPG_Player *behind = JoinStored(101);
    EXPECT_EQ(behind->items[ITEM_REGEN].level, 0u);
    EXPECT_EQ(behind->credits, (uint32_t)Refund(2));
    // Sold in play at the start, buys afresh, leaves.
    ASSERT_TRUE(leaver->BuyItem(ITEM_REGEN));
    Leave(leaver);
    // A player deleted before the walk reaches him.
    Command("rpg_db_delplayer STEAM_0:0:17001");

    // A map change in the middle; the same player comes back.
    CRPG_Player::ShutDown();
    CRPG::storage->MapEnd();
    CRPG_TextDB::ShutDown();
    StartMap();
    CRPG::DatabaseMaid();
    early = JoinStored(1);
    EXPECT_EQ(early->credits, (uint32_t)Refund(2)) << "not sold twice";

    server.commands.clear();
    int frames = RunStorageFrames();
    EXPECT_GT(frames, 10) << "sliced";
    EXPECT_TRUE(Echoed("rpg_db_mass_sell: All (9999) players in the database with Upgrade 'Regeneration' have "
                       "been refunded their credits"));
    EXPECT_TRUE(EchoedStart("rpg_db_mass_sell: 50% of the stored players walked"));
    CRPG_Player::ShutDown(); // saves the connected

    ExpectEachSoldOnce({1, 3, 15001});
    EXPECT_EQ(Stored(1).at("credits"), std::to_string(Refund(2)));
    EXPECT_EQ(Stored(1).at("regen"), "0");
    EXPECT_EQ(Stored(3).at("credits"), std::to_string(Refund(4) - Refund(1)));
    EXPECT_EQ(Stored(3).at("regen"), "1");
    EXPECT_EQ(Stored(15001).at("credits"), std::to_string(Refund(2) - Refund(1)));
    EXPECT_EQ(Stored(15001).at("regen"), "1");
    EXPECT_LE(LogPages(), 1024);
}

TEST_F(MassSaleTest, AnUnloadStopsItAndRunningItAgainFinishesWithoutRefundingAnyoneTwice) {
    Command("rpg_db_mass_sell regen");
    RunStorageFrames(5);
    ASSERT_TRUE(CRPG::storage->Busy());
    server.commands.clear();
    CRPG_Player::ShutDown();
    CRPG::ShutDown();
    EXPECT_TRUE(EchoedStart("rpg_db_mass_sell: Stopped by the unload after "));

    CRPG::init_database();
    CRPG_TextDB::ShutDown();
    StartMap();
    Command("rpg_db_mass_sell regen");
    RunStorageFrames();
    ExpectEachSoldOnce({});
}

TEST_F(MassSaleTest, WithSavingOffTheRowsAreCountedAndLeftAlone) {
    CRPG_GlobalSettings::save_data = false;
    server.commands.clear();
    Command("rpg_db_mass_sell regen");
    RunStorageFrames();
    EXPECT_TRUE(Echoed("rpg_db_mass_sell: Notice: havlok_save_data is set to '0', command had no effect"));
    EXPECT_TRUE(Echoed("rpg_db_mass_sell: All (10000) players in the database with Upgrade 'Regeneration' have "
                       "been refunded their credits"));
    EXPECT_EQ(Sql("SELECT COUNT(*) AS c FROM items WHERE regen > 0")[0].at("c"), "10000");
}

// A handful of stored players, for the paths of single players through a sale.
class SaleTest : public fixture::StorageFixture {
  protected:
    void SetUp() override {
        StorageFixture::SetUp();
        CRPG::init_database();
        StartMap();
    }
    // Stored players 1 to n owning Regeneration at these levels, with these credits.
    void Store(const std::vector<std::pair<int, long>> &regen_credits) {
        FillStored((int)regen_credits.size(), [&](int n) {
            fixture::StoredValues v;
            v.level = 3;
            v.lastseen = (long long)time(nullptr);
            v.regen = regen_credits[(size_t)n - 1].first;
            v.credits = regen_credits[(size_t)n - 1].second;
            return v;
        });
        SeeOutsideChanges();
    }
    CRPG_Player *JoinStored(int n) {
        return Join(("Stored " + std::to_string(n)).c_str(), ("STEAM_0:0:" + std::to_string(n)).c_str());
    }
    std::string Row(int n) { return Stored("STEAM_0:0:" + std::to_string(n)); }
    long Lines(const std::string &start) const {
        return std::count_if(server.commands.begin(), server.commands.end(), [&](const std::string &command) {
            return command.rfind("echo \"HAVLOK " + start, 0) == 0;
        });
    }
};

// Connected at the start, or matched to his row only later (he joined while the plug-in was off):
// either way his row holds the sale at once, and what he does next does not refund him twice.
TEST_F(SaleTest, EveryOwnersRowTakesTheSaleOnceConnectedOrSwitchedOnWhileItRuns) {
    Store({{2, 0}, {3, 0}, {1, 0}});
    CRPG_Player *bob = JoinStored(1);
    CRPG_GlobalSettings::enable = false;
    CRPG_Player *zed = JoinStored(2);
    ASSERT_EQ(zed->player_id, -1);

    server.commands.clear();
    Command("rpg_db_mass_sell regen");
    EXPECT_EQ(Row(1), "3/0/20/0") << "before his next save";
    EXPECT_EQ(Row(2), "3/0/0/3") << "not walked yet";
    CRPG_GlobalSettings::enable = true;
    CRPG::CVAREnable(nullptr, "1", "0");
    EXPECT_EQ(zed->items[ITEM_REGEN].level, 0u) << "sold in play when matched";
    EXPECT_EQ(zed->credits, (uint32_t)Refund(3));
    EXPECT_EQ(Row(2), "3/0/45/0");

    RunStorageFrames();
    EXPECT_TRUE(Echoed("rpg_db_mass_sell: All (3) players in the database with Upgrade 'Regeneration' have been "
                       "refunded their credits"));
    EXPECT_TRUE(Echoed("rpg_db_mass_sell: 1 stored players refunded 5 credits, 2 connected players sold in play"));
    EXPECT_EQ(Row(3), "3/0/5/0");
    // Saving off before their next save: the rows keep the sale.
    CRPG_GlobalSettings::save_data = false;
    CRPG_Player::ShutDown();
    EXPECT_EQ(Row(1), "3/0/20/0");
    EXPECT_EQ(Row(2), "3/0/45/0");

    // Back, one level bought afresh and a save: the refund counted once.
    CRPG_GlobalSettings::save_data = true;
    CRPG_TextDB::ShutDown();
    StartMap();
    bob = JoinStored(1);
    ASSERT_TRUE(bob->BuyItem(ITEM_REGEN));
    ASSERT_TRUE(bob->SaveData());
    EXPECT_EQ(Row(1), "3/0/15/1");
}

// The refund goes onto the credits as they load: below 0 they load as 0, and the sum stops at the
// highest count.
TEST_F(SaleTest, TheRefundGoesOntoTheStoredCreditsAsTheyLoad) {
    Store({{2, -50}, {2, 2147483640}, {2, 7}});
    Command("rpg_db_mass_sell regen");
    RunStorageFrames();
    EXPECT_EQ(Row(1), "3/0/20/0");
    EXPECT_EQ(Row(2), "3/0/2147483647/0");
    EXPECT_EQ(Row(3), "3/0/27/0");
}

// With saving off the command only counts: its notice at once, the count when the walk ends,
// nothing written, no sale refused meanwhile, and an unload has nothing to finish.
TEST_F(SaleTest, WithSavingOffItCountsBesideASaleAndAnUnloadLeavesNothingToFinish) {
    Store({{2, 0}, {3, 0}, {0, 0}});
    CRPG_GlobalSettings::save_data = false;
    server.commands.clear();
    Command("rpg_db_mass_sell regen");
    EXPECT_TRUE(Echoed("rpg_db_mass_sell: Notice: havlok_save_data is set to '0', command had no effect"));
    EXPECT_EQ(Lines("rpg_db_mass_sell: All ("), 0);
    RunStorageFrames();
    EXPECT_TRUE(Echoed("rpg_db_mass_sell: All (2) players in the database with Upgrade 'Regeneration' have been "
                       "refunded their credits"));
    EXPECT_EQ(Row(1) + " " + Row(2), "3/0/0/2 3/0/0/3");

    Command("rpg_db_mass_sell regen");
    CRPG_GlobalSettings::save_data = true;
    server.commands.clear();
    Command("rpg_db_mass_sell hbonus");
    EXPECT_TRUE(EchoedStart("rpg_db_mass_sell: Selling the Upgrade ")) << "not refused while the count runs";
    CRPG_Player::ShutDown();
    CRPG::ShutDown();
    EXPECT_EQ(Lines("rpg_db_mass_sell: Stopped by the unload"), 1) << "the sale's line only";
}

// A sale of a single stored owner stopped before its first slice has walked nothing.
TEST_F(SaleTest, ASingleOwnerNotReachedYetIsNoneOfTheWayWalked) {
    Store({{2, 0}});
    Command("rpg_db_mass_sell regen");
    server.commands.clear();
    Command("rpg_db_mass_sell vamp");
    EXPECT_TRUE(Echoed("rpg_db_mass_sell: rpg_db_mass_sell of the Upgrade 'Regeneration' is still running (0% "
                       "walked): try again when it has finished"));
    CRPG::ShutDown();
    EXPECT_TRUE(Echoed("rpg_db_mass_sell: Stopped by the unload after 0% of the stored players (0 sold so far): "
                       "run it again to finish the rest; nobody is refunded twice"));
}

} // namespace
