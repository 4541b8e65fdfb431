// The ranking on a real database file: ranks with ties, the count of ranked players, the top-10
// list and the rank line.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "havlok_stats.h"
#include "storage_fixture.h"

namespace {

using S = CRPG_GlobalSettings;
using Rank = CRPG_RankManager;

class RankTest : public fixture::StorageFixture {
  protected:
    void SetUp() override {
        StorageFixture::SetUp();
        saved_quota = {S::exp_start, S::exp_inc, S::exp_max};
        S::exp_start = 250;
        S::exp_inc = 50;
        S::exp_max = 50000;
        CRPG::Init();
        StartMap();
    }
    void TearDown() override {
        S::exp_start = saved_quota[0];
        S::exp_inc = saved_quota[1];
        S::exp_max = saved_quota[2];
        StorageFixture::TearDown();
    }

    static std::string Insert(const std::string &name, long level, long exp, long credits = 0) {
        return "INSERT INTO players (name, steamid, level, exp, credits) VALUES ('" + name + "', 'STEAM_0:0:" +
               std::to_string(level * 100000 + exp) + "', '" + std::to_string(level) + "', '" +
               std::to_string(exp) + "', '" + std::to_string(credits) + "');";
    }
    void Store(const std::string &name, long level, long exp, long credits = 0) {
        Sql(Insert(name, level, exp, credits));
        SeeOutsideChanges();
    }
    // A connected player with no row: bots are not loaded or stored while they may not play.
    CRPG_Player *JoinUnsaved(const char *name) {
        S::bot_enable = false;
        CRPG_Player *bot = Join(name, "BOT", true);
        S::bot_enable = true;
        return bot;
    }

    std::vector<uint32_t> saved_quota;
};

TEST_F(RankTest, EqualLevelAndExperienceShareARankAndOnlyHigherStoredValuesCount) {
    CRPG_Player *me = Join("Me", "STEAM_0:1:1"); // stored at level 1 with 0 experience
    ASSERT_NE(me, nullptr);
    ASSERT_GE(me->player_id, 0);
    Store("TieA", 5, 100);
    Store("TieB", 5, 100);
    Store("OneMore", 5, 101);
    Store("Higher", 6, 0);
    Store("Lower", 4, 999);

    struct Case {
        uint32_t level, exp;
        unsigned rank;
    } cases[] = {
        {5, 100, 3}, // the two ties do not lower the rank; one more point and a higher level do
        {5, 99, 5},  {5, 101, 2}, {5, 102, 2}, {6, 0, 1}, {7, 0, 1}, {4, 999, 5}, {1, 0, 6},
    };
    for (const Case &c : cases) {
        me->level = c.level;
        me->exp = c.exp;
        EXPECT_EQ(Rank::GetPlayerRank(me), c.rank) << "level " << c.level << " exp " << c.exp;
    }

    // The player's own row, saved higher than his live values, counts against him.
    me->level = 4;
    me->exp = 999;
    Sql("UPDATE players SET level = '9' WHERE name = 'Me'");
    SeeOutsideChanges();
    EXPECT_EQ(Rank::GetPlayerRank(me), 6u);

    EXPECT_EQ(Rank::GetPlayerRank(nullptr), 0u);
}

TEST_F(RankTest, TheRangeCountsAgreeWithTheOrConditionOnARandomTable) {
    std::mt19937 random(12345);
    std::uniform_int_distribution<long> level(1, 15), exp(0, 20); // small ranges: many ties
    std::string rows = "BEGIN;";
    for (int i = 0; i < 1500; ++i)
        rows += Insert("p" + std::to_string(i), level(random), exp(random));
    Sql(rows + "COMMIT;");
    SeeOutsideChanges();

    CRPG_Player *me = JoinUnsaved("Me");
    ASSERT_NE(me, nullptr);
    for (int i = 0; i < 150; ++i) {
        me->level = (uint32_t)level(random) + (i % 10 == 0 ? 1 : 0);
        me->exp = (uint32_t)exp(random);
        std::string l = std::to_string(me->level), e = std::to_string(me->exp);
        std::vector<fixture::Row> count = Sql("SELECT COUNT(*) AS c FROM players WHERE level > '" + l +
                                              "' OR (level == '" + l + "' AND exp > '" + e + "')");
        ASSERT_EQ(count.size(), 1u);
        EXPECT_EQ(Rank::GetPlayerRank(me), std::stoul(count[0].at("c")) + 1) << "level " << l << " exp " << e;
    }
}

TEST_F(RankTest, TheCountHoldsStoredPlayersAndConnectedOnesWithoutARowOnce) {
    EXPECT_EQ(Rank::GetRankCount(), 0u); // empty table, nobody connected

    CRPG_Player *unsaved = JoinUnsaved("Bot");
    ASSERT_NE(unsaved, nullptr);
    ASSERT_LT(unsaved->player_id, 0);
    EXPECT_EQ(Rank::GetRankCount(), 1u);

    Store("A", 3, 0);
    Store("B", 3, 0);
    ASSERT_NE(Join("Saved", "STEAM_0:1:2"), nullptr); // his row is made at once: counted by it alone
    EXPECT_EQ(Rank::GetRankCount(), 4u);

    // An unsaved player with the table empty ranks first of one.
    Sql("DELETE FROM players");
    SeeOutsideChanges();
    unsaved->level = 1;
    EXPECT_EQ(Rank::GetPlayerRank(unsaved), 1u);
}

TEST_F(RankTest, AFailingDatabaseGivesNoRankNoListAndCountsOnlyTheUnsaved) {
    ASSERT_NE(JoinUnsaved("Bot"), nullptr);
    CRPG_Player *saved = Join("Saved", "STEAM_0:1:3");
    ASSERT_NE(saved, nullptr);
    for (int i = 0; i < 12; ++i)
        Store("p" + std::to_string(i), 2, i);
    Sql("DROP TABLE players");
    SeeOutsideChanges();

    EXPECT_EQ(Rank::GetPlayerRank(saved), 0u);
    EXPECT_EQ(Rank::GetRankCount(), 1u); // the failed count adds nothing, takes nothing away
    ranklist *stale[10] = {};
    ranklist **top = stale; // the call must clear it
    Rank::GetTop10Players(&top);
    EXPECT_EQ(top, nullptr);
}

TEST_F(RankTest, TheTopTenNeedsTenStoredPlayersAndHoldsTheHighestLevels) {
    ranklist **top = nullptr;
    Rank::GetTop10Players(&top);
    EXPECT_EQ(top, nullptr); // empty table

    for (int i = 1; i <= 9; ++i)
        Store("p" + std::to_string(i), i, i * 10, i * 3);
    Rank::GetTop10Players(&top);
    EXPECT_EQ(top, nullptr); // nine are not enough

    const std::string long_name(40, 'x');
    Store(long_name, 50, 7, 11);
    Store("O''Brien", 20, 5, 6);
    Store("Ignored", 1, 0, 0);
    Rank::GetTop10Players(&top);
    ASSERT_NE(top, nullptr);
    const char *names[] = {"", "O'Brien", "p9", "p8", "p7", "p6", "p5", "p4", "p3", "p2"};
    for (int i = 0; i < 10; ++i) {
        ASSERT_NE(top[i], nullptr);
        if (i == 0) {
            EXPECT_EQ(std::string(top[i]->name), long_name.substr(0, 31));
            EXPECT_EQ(top[i]->name[31], '\0');
            EXPECT_EQ(top[i]->level, 50u);
            EXPECT_EQ(top[i]->exp, 7u);
            EXPECT_EQ(top[i]->credits, 11u);
        } else {
            EXPECT_STREQ(top[i]->name, names[i]);
        }
    }
    EXPECT_EQ(top[1]->level, 20u);
    EXPECT_EQ(top[2]->level, 9u);
    EXPECT_EQ(top[2]->exp, 90u);
    EXPECT_EQ(top[2]->credits, 27u);
    EXPECT_EQ(top[9]->level, 2u);
    Rank::FreeRanksList(top);
    Rank::FreeRanksList(nullptr);
}

TEST_F(RankTest, TiedLevelsInTheTopTenAreAllFromTheHighestLevels) {
    for (int i = 0; i < 6; ++i)
        Store("low" + std::to_string(i), 3, 100 + i);
    for (int i = 0; i < 8; ++i)
        Store("high" + std::to_string(i), 7, i);
    ranklist **top = nullptr;
    Rank::GetTop10Players(&top);
    ASSERT_NE(top, nullptr);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(top[i]->level, i < 8 ? 7u : 3u) << i;
    Rank::FreeRanksList(top);
}

class RankLineTest : public RankTest {
  protected:
    // The chat lines of the latest call, recipient by recipient.
    std::vector<std::pair<int, std::string>> Lines() const {
        std::vector<std::pair<int, std::string>> lines;
        for (const fixture::SentMessage &m : server.messages) {
            EXPECT_EQ(m.id, CRPG_Utils::textmsg);
            EXPECT_EQ(m.recipients.size(), 1u);
            lines.emplace_back(m.recipients.empty() ? -1 : m.recipients[0], m.text_after_byte());
        }
        return lines;
    }
};

TEST_F(RankLineTest, TheLineCarriesLevelRankCountExperienceQuotaAndCredits) {
    CRPG_Player *alice = Join("Alice", "STEAM_0:1:10");
    CRPG_Player *bob = Join("Bob", "STEAM_0:1:11");
    ASSERT_NE(alice, nullptr);
    ASSERT_NE(bob, nullptr);
    Store("Carl", 5, 0);
    Store("Dan", 3, 119);
    alice->level = 3;
    alice->exp = 120;
    alice->credits = 15;
    server.messages.clear();

    const std::string line = "Alice is Level 3, ranked 2/4 with 120/400 Experience and 15 Credits\n";
    Rank::ChatAreaRank(alice, bob->index);
    EXPECT_EQ(Lines(), (std::vector<std::pair<int, std::string>>{{bob->index, line}}));

    // To everybody, each in his own language.
    CRPG_TextDB other;
    CRPG_TextDB::assign_key(other.IDtoKey(18), "%s: L%ld #%ld/%ld %ld/%ld C%ld");
    bob->lang = &other;
    server.messages.clear();
    Rank::ChatAreaRank(alice, -1);
    std::vector<std::pair<int, std::string>> lines = Lines();
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::pair<int, std::string>>{{alice->index, line},
                                                                {bob->index, "Alice: L3 #2/4 120/400 C15\n"}}));
    bob->lang = CRPG_TextDB::deflang;

    // Index 0 is no client: the line meant for one never goes to all; nor is there a line for nobody.
    server.messages.clear();
    Rank::ChatAreaRank(alice, 0);
    Rank::ChatAreaRank(nullptr, alice->index);
    EXPECT_TRUE(server.messages.empty());
}

} // namespace

namespace {

// The ranking read in at load and kept in step with every write the plug-in makes: after each kind
// of write, the rank and the count are exactly what the statements would read from the table.
class RankIndexTest : public RankTest {
  protected:
    void ExpectStatementAnswers(const char *after) {
        SCOPED_TRACE(after);
        CRPG_Player *probe = UnsavedProbe();
        long stored = std::stol(Sql("SELECT COUNT(*) AS c FROM players")[0].at("c"));
        EXPECT_EQ(Rank::GetRankCount(), (unsigned)stored + (probe->player_id < 0 ? 1 : 0))
            << "a connected player without a row counts once";
        // The live values a record can hold: the probe's own row is written with them.
        const uint32_t levels[] = {1, 2, 7, 15, 29, 30, 31, 2147483647u};
        const uint32_t exps[] = {0, 1, 10, 19, 20, 21};
        for (uint32_t l : levels) {
            for (uint32_t e : exps) {
                probe->level = l;
                probe->exp = e;
                std::string L = std::to_string(l), E = std::to_string(e);
                long above = std::stol(Sql("SELECT COUNT(*) AS c FROM players WHERE level > '" + L +
                                           "' OR (level == '" + L + "' AND exp > '" + E + "')")[0]
                                           .at("c"));
                // His own row saved above his live values counts against him, up to the count.
                EXPECT_EQ(Rank::GetPlayerRank(probe), std::min((unsigned)above + 1, Rank::GetRankCount()))
                    << "level " << l << " exp " << e;
            }
        }
    }
    CRPG_Player *UnsavedProbe() {
        if (!probe)
            probe = JoinUnsaved("Probe");
        return probe;
    }
    CRPG_Player *probe = nullptr;
};

TEST_F(RankIndexTest, RanksEqualTheStatementAfterSavesAdminChangesDeletesPruningAndAMassSale) {
    long long now = (long long)time(nullptr);
    // Few distinct values, so ties everywhere; some level-1 players unseen for 5 days and some
    // players unseen for 40, for the pruning.
    FillStored(20000, [now](int i) {
        fixture::StoredValues v;
        v.level = 1 + (i * 7919) % 30;
        v.exp = (i * 104729) % 21;
        v.lastseen = i % 50 == 0 ? now - 40 * 86400 : now - 60;
        if (i % 70 == 0) {
            v.level = 1;
            v.lastseen = now - 5 * 86400;
        }
        v.regen = i % 2 ? 1 + i % 5 : 0;
        return v;
    });
    CRPG::ShutDown();
    CRPG::init_database(); // read in at load
    EXPECT_TRUE(EchoedStart("Notice: Ranking of 20000 stored players read in "));
    ExpectStatementAnswers("the load");

    // Returning players save new values; new players get rows.
    std::vector<CRPG_Player *> joined;
    for (int n : {3, 77, 140, 5001, 19999}) {
        joined.push_back(Join(("Stored " + std::to_string(n)).c_str(), ("STEAM_0:0:" + std::to_string(n)).c_str()));
        ASSERT_EQ(joined.back()->player_id, n);
    }
    joined[0]->level = 30;
    joined[0]->exp = 20;
    joined[1]->level = 1;
    joined[1]->exp = 0;
    joined[2]->exp = 10;
    for (CRPG_Player *player : joined)
        player->SaveData();
    CRPG_Player *fresh = Join("Fresh", "STEAM_0:1:424242");
    ASSERT_GE(fresh->player_id, 0);
    ExpectStatementAnswers("saves");

    Command("rpg_setlvl STEAM_0:0:5001 31");
    Command("rpg_addexp STEAM_0:0:19999 100000");
    Command("rpg_resetstats STEAM_0:0:3");
    Command("rpg_db_write");
    ExpectStatementAnswers("admin changes");

    Command("rpg_db_delplayer STEAM_0:0:11");
    Command("rpg_db_delplayer 12");
    Command("rpg_db_delplayer Stored 13");
    Command("rpg_db_delplayer STEAM_0:0:140"); // connected: reset, his row goes
    ASSERT_EQ(Sql("SELECT COUNT(*) AS c FROM players WHERE player_id IN (11, 12, 140)")[0].at("c"), "0");
    joined[2]->SaveData(); // finds no row to update
    ExpectStatementAnswers("deletes");

    S::player_expire = 30;
    long before = std::stol(Sql("SELECT COUNT(*) AS c FROM players")[0].at("c"));
    CRPG::DatabaseMaid();
    EXPECT_GT(RunStorageFrames(), 1);
    EXPECT_LT(std::stol(Sql("SELECT COUNT(*) AS c FROM players")[0].at("c")), before - 600);
    ExpectStatementAnswers("pruning");

    Command("rpg_db_mass_sell regen");
    EXPECT_GT(RunStorageFrames(), 1);
    ExpectStatementAnswers("a mass sale");
}

// Another program changes or deletes a row the index holds: the index never counts a row twice nor
// keeps one that is gone, a rank stays within the count, and the next map reads the file again.
TEST_F(RankIndexTest, ChangesFromOutsideLeaveNoPhantomRowsAndAreReadAgainAtTheNextMap) {
    struct Case {
        const char *what;
        bool before_join;
        const char *outside; // %s: the player's name
        bool exact_at_once;  // the index knows the key it holds for his row
    } cases[] = {
        // His own row, lowered before he joined, still ranks above him in the index: 2 of 1 unless held.
        {"lowered before he joined", true, "UPDATE players SET level = '2' WHERE name = '%s'", false},
        {"raised while he plays", false, "UPDATE players SET level = '9', exp = '10' WHERE name = '%s'", true},
        {"raised before he joined", true, "UPDATE players SET level = '9', exp = '10' WHERE name = '%s'", false},
        {"deleted while he plays", false, "DELETE FROM players WHERE name = '%s'", true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = "P" + std::to_string(++n);
        Store(name, 5, n); // under the SteamID STEAM_0:0:(500000 + n)
        char outside[200];
        snprintf(outside, sizeof outside, c.outside, name.c_str());
        if (c.before_join)
            Sql(outside);
        CRPG_Player *player = Join(name.c_str(), ("STEAM_0:0:" + std::to_string(500000 + n)).c_str());
        ASSERT_NE(player, nullptr);
        ASSERT_EQ(Sql("SELECT COUNT(*) AS c FROM players WHERE name = '" + name + "'")[0].at("c"),
                  "1")
            << "he found his row";
        if (!c.before_join)
            Sql(outside);
        Command("rpg_db_write");
        unsigned rows = (unsigned)std::stoul(Sql("SELECT COUNT(*) AS c FROM players")[0].at("c"));
        EXPECT_EQ(Rank::GetRankCount(), rows);
        EXPECT_LE(Rank::GetPlayerRank(player), Rank::GetRankCount());
        CRPG_Player *newcomer = Join(("New" + name).c_str(), ("STEAM_0:0:" + std::to_string(n)).c_str());
        ASSERT_NE(newcomer, nullptr);
        EXPECT_EQ(Rank::GetRankCount(), rows + 1) << "the newcomer's row counts once";
        if (c.exact_at_once)
            ExpectStatementAnswers("before the next map");
        SeeOutsideChanges();
        ExpectStatementAnswers("at the next map");
        Leave(newcomer);
        Leave(player);
    }
}

// A row edited by hand loads as the plug-in could have written it, and the index keys it the same:
// a level below 1 is 1, experience and credits below 0 are 0, a text by its leading digits.
TEST_F(RankIndexTest, AStoredRowLoadsAndRanksWithOneFloor) {
    struct Case {
        const char *level, *exp, *credits;
        uint32_t loaded_level, loaded_exp, loaded_credits;
    } cases[] = {
        {"0", "5", "10", 1, 5, 10},
        {"-3", "-5", "-50", 1, 0, 0},
        {"NULL", "NULL", "NULL", 1, 0, 0},
        {"'abc'", "'7'", "'x'", 1, 7, 0},
        {"'7x'", "'3y'", "'9z'", 7, 3, 9},
        {"3000000000", "0", "3000000000", 2147483647, 0, 2147483647},
    };
    CRPG_Player *probe = UnsavedProbe();
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("level ") + c.level + ", exp " + c.exp + ", credits " + c.credits);
        std::string steamid = "STEAM_0:1:" + std::to_string(++n);
        Sql("DELETE FROM players");
        Sql(std::string("INSERT INTO players (name, steamid, level, exp, credits) VALUES ('Edited', '") + steamid +
            "', " + c.level + ", " + c.exp + ", " + c.credits + ")");
        SeeOutsideChanges();
        CRPG_Player *player = Join("Edited", steamid.c_str());
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->level, c.loaded_level);
        EXPECT_EQ(player->exp, c.loaded_exp);
        EXPECT_EQ(player->credits, c.loaded_credits);
        // The index holds his row at exactly the loaded values: nothing above them, and above
        // anything lower.
        EXPECT_EQ(Rank::GetPlayerRank(player), 1u);
        EXPECT_EQ(Rank::GetRankCount(), 2u); // his row and the probe
        probe->level = c.loaded_level;
        probe->exp = c.loaded_exp;
        EXPECT_EQ(Rank::GetPlayerRank(probe), 1u);
        probe->level = c.loaded_level - 1;
        EXPECT_EQ(Rank::GetPlayerRank(probe), 2u);
        Leave(player);
    }
}

} // namespace
