// Levels, experience and credits at the top of their range: every sum stops at 2147483647, in play,
// in the administrator's commands, in refunds and sales, and on the way to and from the database,
// alike in the 64-bit and the 32-bit build.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "havlok_counts.h"
#include "havlok_stats.h"
#include "storage_fixture.h"

namespace {

using fixture::Row;
using S = CRPG_GlobalSettings;

// 2^31 - 1, the highest signed 32-bit number. The counts are unsigned 32-bit, so they can hold
// values above it, such as the 3000000000 used below, and the limit has to be kept by the code,
// not by the type. It is spelled out here so that a changed kHighestCount makes these tests fail.
constexpr uint32_t kTop = 2147483647;

class CountsTest : public fixture::StorageFixture {
  protected:
    void SetUp() override {
        StorageFixture::SetUp();
        UseDefaultRules();     // quota 50000 at the highest levels, 5 credits a level
        CRPG::init_database(); // the fixture's catalogue stays
        StartMap();
    }
    void TearDown() override {
        ClearRules();
        StorageFixture::TearDown();
    }
};

TEST_F(CountsTest, SumsStopAtTheHighestCountAndDifferencesAtTheLowest) {
    struct Case {
        uint32_t a;
        // The amount is 64 bits wide and may itself be at its limit, so adding first and comparing
        // afterwards is not enough: 5 + UINT64_MAX wraps round to 4. In 32 bits, 4294967295 +
        // 4294967295 would wrap to 4294967294.
        uint64_t b;
        uint32_t sum;
    } sums[] = {
        {5, 7, 12},
        {kTop - 1, 1, kTop},
        {kTop, 1, kTop},
        {kTop, 0, kTop},
        {3000000000u, 0, kTop}, // a count beyond the highest is held to it
        {0, UINT64_MAX, kTop},
        {4294967295u, 4294967295u, kTop},
    };
    for (const Case &c : sums)
        EXPECT_EQ(add_count(c.a, c.b), c.sum) << c.a << " + " << c.b;

    struct Difference {
        uint32_t a;
        uint64_t b;
        // The lowest value is 1 for levels and 0 for the other counts. It holds even when nothing
        // is taken, so 0 - 0 with a lowest of 1 gives 1. The top applies to the difference, not to
        // the first number: 3000000000 - 1 gives kTop, not kTop - 1.
        uint32_t lowest, difference;
    } differences[] = {
        {10, 3, 0, 7},
        {5, 5, 0, 0},
        {5, 7, 0, 0},
        {5, 7, 1, 1},
        {5, 4, 1, 1},
        {0, 0, 1, 1},
        {kTop, UINT64_MAX, 0, 0},
        {3000000000u, 1, 0, kTop},
    };
    for (const Difference &d : differences)
        EXPECT_EQ(sub_count(d.a, d.b, d.lowest), d.difference) << d.a << " - " << d.b << " >= " << d.lowest;
}

TEST_F(CountsTest, AdministratorsCommandsAndLevelUpsStopAtTheHighestCount) {
    struct Case {
        const char *name;
        uint32_t level, exp, credits;
        std::string command;
        // Credits are paid for the levels really gained, not for those asked for: adding 10 levels
        // at kTop - 3 gains three and pays 15. One level below the top, an experience far beyond
        // the quota gains one level and pays 5, so 20 becomes 25.
        uint32_t new_level, new_exp, new_credits;
    } cases[] = {
        // At the highest level a filled quota raises nothing: it stays filled, no credits come.
        {"addexp at the highest level", kTop, 0, 100, "rpg_addexp Max 50000", kTop, 50000, 100},
        {"addexp of the most at the highest level", kTop, 49000, 100, "rpg_addexp Max 2147483647", kTop,
         50000, 100},
        {"addexp below the quota at the highest level", kTop, 0, 100, "rpg_addexp Max 1000", kTop, 1000, 100},
        // Many quotas' worth one level below the top: one level, its credits stopping at the top.
        {"addexp of many levels below the top", kTop - 1, 0, kTop - 2, "rpg_addexp Max 999999999", kTop, 0,
         kTop},
        {"addexp with the credits at the top", kTop - 5, 0, kTop, "rpg_addexp Max 50000", kTop - 4, 0, kTop},
        {"addlvl to the top", kTop - 3, 7, 0, "rpg_addlvl Max 10", kTop, 0, 15},
        {"addlvl beyond the top", kTop - 3, 0, kTop - 1, "rpg_addlvl Max 4294967295", kTop, 0, kTop},
        {"addlvl at the top", kTop, 0, 9, "rpg_addlvl Max 1", kTop, 0, 9},
        {"setlvl beyond", 4, 0, 0, "rpg_setlvl Max 99999999999", kTop, 0, kTop},
        {"setexp beyond below the top", kTop - 1, 0, 20, "rpg_setexp Max 99999999999", kTop, 0, 25},
        {"setexp beyond at the top", kTop, 10, 20, "rpg_setexp Max 99999999999", kTop, 50000, 20},
        {"setexp lower at the top", kTop, 50000, 20, "rpg_setexp Max 3", kTop, 3, 20},
        {"addcredits beyond", 1, 0, 10, "rpg_addcredits Max 4294967295", 1, 0, kTop},
        {"setcredits beyond", 1, 0, 10, "rpg_setcredits Max 3000000000", 1, 0, kTop},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CRPG_Player *player = Join("Max", "STEAM_0:0:900");
        ASSERT_NE(player, nullptr);
        // The same player joins for each case, so what the last one left behind is overwritten
        // before the command runs.
        player->level = c.level;
        player->exp = c.exp;
        player->credits = c.credits;
        Command(c.command);
        EXPECT_EQ(player->level, c.new_level);
        EXPECT_EQ(player->exp, c.new_exp);
        EXPECT_EQ(player->credits, c.new_credits);
        Leave(player);
    }
    // No level-up of nothing was asked for at the top.
    for (const std::string &line : console())
        EXPECT_EQ(line.find("Warning (havlok_stats:"), std::string::npos) << line;
}

TEST_F(CountsTest, ALevelUpInPlayStopsAtTheTop) {
    CRPG_Player *player = Join("Max", "STEAM_0:0:900");
    ASSERT_NE(player, nullptr);
    player->level = kTop - 2;
    // Ten credits on kTop - 7 would go 3 past the top, so level and credits reach their limits in
    // the same call.
    player->credits = kTop - 7;
    CRPG_StatsManager::player_new_lvl(player, 5); // two levels are left, paying 10 credits
    EXPECT_EQ(player->level, kTop);
    EXPECT_EQ(player->credits, kTop);
    // With no level left to gain, a further level-up must change neither number.
    CRPG_StatsManager::player_new_lvl(player, 1);
    EXPECT_EQ(player->level, kTop);
    EXPECT_EQ(player->credits, kTop);

    S::exp_max = 0; // every point a level: a huge award in one go
    // 4294967295 levels on top of level 1 would wrap a 32-bit level round to 0, so the gain has to
    // be held to what is left below the top.
    player->level = 1;
    player->credits = 0;
    CRPG_StatsManager::add_exp(player, 4294967295u, true);
    EXPECT_EQ(player->level, kTop);
    EXPECT_EQ(player->credits, kTop); // 5 credits a level, held to the top
}

TEST_F(CountsTest, SalesAndRefundsNearTheTopStopThere) {
    struct Case {
        const char *name;
        uint32_t credits;
        uint32_t regen, vamp;
        std::function<void(CRPG_Player *)> act;
        // The level is checked along with the credits, because a sale still goes through when its
        // refund no longer fits: at the top, Regeneration 1 is sold down to 0 and the credits stay
        // as they are.
        uint32_t new_credits, new_regen;
    } cases[] = {
        // The menu's sale of Regeneration 2 returns 10.
        {"a sale", kTop - 3, 2, 0, [](CRPG_Player *p) { EXPECT_TRUE(p->SellItem(ITEM_REGEN)); }, kTop, 1},
        {"a sale at the top", kTop, 1, 0, [](CRPG_Player *p) { EXPECT_TRUE(p->SellItem(ITEM_REGEN)); }, kTop,
         0},
        {"a refund of every level", kTop - 20, 3, 0, [](CRPG_Player *p) { p->RefundItem(ITEM_REGEN); }, kTop,
         0},
        {"rpg_sellupgrade", kTop - 1, 2, 0, [this](CRPG_Player *) { Command("rpg_sellupgrade Max regen"); },
         kTop, 1},
        {"rpg_sellall", kTop - 20, 2, 1, [this](CRPG_Player *) { Command("rpg_sellall Max"); }, kTop, 0},
        {"a purchase never goes below 0", 15, 1, 0, [](CRPG_Player *p) { p->BuyItem(ITEM_REGEN); }, 0, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CRPG_Player *player = Join("Max", "STEAM_0:0:900");
        ASSERT_NE(player, nullptr);
        // Set after joining, as each case needs its own starting credits and levels whatever the
        // player was left with by the one before.
        player->credits = c.credits;
        player->items[ITEM_REGEN].level = c.regen;
        player->items[ITEM_VAMP].level = c.vamp;
        c.act(player);
        EXPECT_EQ(player->credits, c.new_credits);
        EXPECT_EQ(player->items[ITEM_REGEN].level, c.new_regen);
        Leave(player);
    }
}

TEST_F(CountsTest, RefundsOfStoredPlayersStopAtTheTop) {
    FillStored(2, [](int n) {
        fixture::StoredValues v;
        v.lastseen = (long long)time(nullptr);
        v.regen = n == 1 ? 5 : 2;
        // Ten below the top, so both refunds below overshoot it: 80 for the player who joins and
        // 20 for the one sold in the database.
        v.credits = (long)kTop - 10;
        return v;
    });
    // Stored 1 joins with Regeneration 5 above a maximum of 3: 45 + 35 come back.
    CRPG::item_types[ITEM_REGEN].maxlevel = 3;
    // The maximum is lowered before this join because the levels above it are cut and refunded as
    // the record is loaded. The player must then hold 3 levels, with the credits at the top.
    CRPG_Player *player = Join("Stored 1", "STEAM_0:0:1");
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->items[ITEM_REGEN].level, 3u);
    EXPECT_EQ(player->credits, kTop);
    Leave(player);

    // Stored 2 is sold by the mass sale in the database, for 5 + 15.
    Command("rpg_db_mass_sell regen");
    RunStorageFrames();
    std::vector<Row> rows = Sql("SELECT credits FROM players WHERE player_id = 2");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["credits"], "2147483647");
}

TEST_F(CountsTest, StoredNumbersBeyondTheTopLoadAsTheTopAndAreStoredSo) {
    struct Case {
        // Kept as text and pasted into the SQL, so no C++ type narrows the number on its way to
        // the row, whatever the size of long.
        const char *stored;
        uint32_t loaded;
        const char *saved;
        uint32_t loaded_level; // a level below 1 is 1
        const char *saved_level;
    } cases[] = {
        {"3000000000", kTop, "2147483647", kTop, "2147483647"},
        {"2147483648", kTop, "2147483647", kTop, "2147483647"},
        {"99999999999", kTop, "2147483647", kTop, "2147483647"},
        {"2147483647", kTop, "2147483647", kTop, "2147483647"},
        {"12", 12, "12", 12, "12"},
        {"-5", 0, "0", 1, "1"},
    };
    const int n = (int)(sizeof cases / sizeof cases[0]);
    FillStored(n, [](int) {
        fixture::StoredValues v;
        v.lastseen = (long long)time(nullptr);
        return v;
    });
    for (int i = 0; i < n; ++i) {
        const std::string value = cases[i].stored;
        // The same number goes into all three columns, since they differ at the lower end: -5
        // loads as 0 experience and 0 credits but as level 1.
        Sql("UPDATE players SET level = " + value + ", exp = " + value + ", credits = " + value +
            " WHERE player_id = " + std::to_string(i + 1));
    }
    // The rows were just changed by plain SQL, so this call has to stand between those updates and
    // the first join.
    SeeOutsideChanges();
    for (int i = 0; i < n; ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.stored);
        std::string id = std::to_string(i + 1);
        CRPG_Player *player = Join(("Stored " + id).c_str(), ("STEAM_0:0:" + id).c_str());
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->level, c.loaded_level);
        EXPECT_EQ(player->exp, c.loaded);
        EXPECT_EQ(player->credits, c.loaded);
        // Leaving stores the record, so the row read next must hold the number as it was loaded:
        // 3000000000 has become 2147483647, and -5 has become 1 for the level and 0 for the rest.
        Leave(player);
        std::vector<Row> rows = Sql("SELECT level, exp, credits FROM players WHERE player_id = " + id);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["level"], c.saved_level);
        EXPECT_EQ(rows[0]["exp"], c.saved);
        EXPECT_EQ(rows[0]["credits"], c.saved);
    }
}

// What is stored is what was shown and comes back, whichever size the build's long has.
TEST_F(CountsTest, TheTopSurvivesASaveAndALoad) {
    CRPG_Player *player = Join("Max", "STEAM_0:0:900");
    ASSERT_NE(player, nullptr);
    player->level = kTop;
    player->exp = 0;
    player->credits = kTop - 1;
    Command("rpg_addexp Max 50000"); // the quota filled at the top
    Command("rpg_addcredits Max 5");
    // Taken while the player is still there; the query and the check after joining again need it
    // once the record has been left.
    int32_t id = player->player_id;
    Leave(player);

    std::vector<Row> rows =
        Sql("SELECT level, exp, credits FROM players WHERE player_id = " + std::to_string(id));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["level"], "2147483647");
    EXPECT_EQ(rows[0]["exp"], "50000");
    EXPECT_EQ(rows[0]["credits"], "2147483647");

    player = Join("Max", "STEAM_0:0:900");
    ASSERT_NE(player, nullptr);
    // The same id proves that the stored record was found again and that the numbers below do not
    // belong to a new player.
    EXPECT_EQ(player->player_id, id);
    EXPECT_EQ(player->level, kTop);
    EXPECT_EQ(player->exp, 50000u);
    EXPECT_EQ(player->credits, kTop);
    Command("rpg_player Max");
    EXPECT_TRUE(Echoed("Stats: Level: 2147483647, Experience: 50000/50000, Credits: 2147483647, Rank: 1/1"));
}

} // namespace
