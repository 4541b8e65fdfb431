// How a record's changes since its base meet a stored row: the rule on bare numbers, case by case,
// and every path that changes a live record counting what it changed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "havlok_changes.h"
#include "havlok_counts.h"
#include "havlok_stats.h"
#include "record_values_fixture.h"
#include "storage_fixture.h"

namespace {

using fixture::Values;

// Records are compared as one line of text, so a failed check prints the numbers of both sides at
// once. Level 4 with no experience and 110 credits starts "4/0/110 ", followed by the upgrade
// levels by item index, parted by commas.
std::string Text(const record_values &v) {
    std::string text = std::to_string(v.level) + "/" + std::to_string(v.exp) + "/" + std::to_string(v.credits);
    for (unsigned i = 0; i < ITEM_COUNT; ++i)
        text += (i ? "," : " ") + std::to_string(v.items[i]);
    return text;
}

// Sends changes through bytes and back. Read must succeed and also use up exactly what Write
// produced, so a field that is written but not read shows here. The checks are EXPECT because
// ASSERT returns without a value, which does not compile in a function that returns one.
CRPG_Changes ReadBack(const CRPG_Changes &changes) {
    CRPG_ByteWriter out;
    changes.Write(out);
    CRPG_ByteReader in(out.bytes.data(), out.bytes.size());
    CRPG_Changes read;
    EXPECT_TRUE(read.Read(in));
    EXPECT_TRUE(in.AtEnd());
    return read;
}

class ChangesTest : public fixture::StorageFixture {
  protected:
    void SetUp() override {
        StorageFixture::SetUp();
        UseHundredExperienceALevel(); // and the fixture's upgrades up to level 5
    }
    // The bot test sets this shared limit to 3. Putting it back here rather than at the end of
    // that test also covers an ASSERT that leaves the test early, since gtest still calls TearDown
    // then.
    void TearDown() override {
        CRPG_GlobalSettings::bot_maxlevel = 0;
        StorageFixture::TearDown();
    }
};

struct RuleCase {
    const char *name;
    std::function<void(CRPG_Changes &)> changes;
    // base is the record as the changes began, live the record after them, and row what is stored
    // by the time they are applied. A row that differs from base has moved, and the counted
    // changes are laid onto it; expected is the outcome.
    record_values base, live, row, expected;
};

TEST_F(ChangesTest, TheRuleOnBareNumbers) {
    const RuleCase cases[] = {
        {"with the row still at the base the result is the live record",
         [](CRPG_Changes &c) {
             // 40 + 70 passes the quota of 100: one level up, and the 10 points left over are not
             // carried on, so the live record stands at level 4 with 0 experience. Its credits are
             // 100 + 5 - 15 + 20 = 110.
             c.Earned(70);
             c.LevelUpCredits(5);
             c.Bought(ITEM_REGEN, 15);
             c.Credits(20);
         },
         Values(3, 40, 100, 1), Values(4, 0, 110, 2), Values(3, 40, 100, 1), Values(4, 0, 110, 2)},
        {"a row that levelled elsewhere counts the earned experience again from where it stands",
         [](CRPG_Changes &c) {
             c.Earned(70);
             // Credits paid for level-ups are counted apart from other credits. Counted again from
             // the row, 90 + 70 fills one quota and pays its own 5, which gives 305; adding the 5
             // counted here as well would give 310.
             c.LevelUpCredits(5);
         },
         Values(3, 40, 100), Values(4, 0, 105), Values(6, 90, 300), Values(7, 0, 305)},
        {"a row whose experience alone moved has moved: the earned experience goes onto it",
         [](CRPG_Changes &c) { c.Earned(30); }, Values(3, 40, 100), Values(3, 70, 100), Values(3, 50, 100),
         Values(3, 80, 100)},
        {"the row's credits and upgrades stay when only the levels moved",
         [](CRPG_Changes &c) { c.Earned(30); }, Values(3, 40, 100), Values(3, 70, 100),
         Values(9, 10, 400, 4), Values(9, 40, 400, 4)},
        {"an administrator's levels go onto the moved row, his experience set as the change it made",
         [](CRPG_Changes &c) { c.CountSet(Values(3, 40, 100), Values(5, 0, 110)); }, Values(3, 40, 100),
         Values(5, 0, 110), Values(6, 90, 300), Values(8, 50, 310)},
        {"levels bought beyond the maximum give their newest prices back",
         [](CRPG_Changes &c) {
             // Two levels on a row at 4 would make 6, and the maximum is 5. The level cut is the
             // one bought last, so its 25 comes back: 100 - 15 - 25 + 25 = 85. This needs the
             // prices one by one and in order, not just their sum.
             c.Bought(ITEM_REGEN, 15);
             c.Bought(ITEM_REGEN, 25);
         },
         Values(1, 0, 100, 2), Values(1, 0, 60, 4), Values(1, 0, 100, 4), Values(1, 0, 85, 5)},
        {"a row above this server's maximum keeps its levels; only what is bought here is cut",
         [](CRPG_Changes &c) { c.Bought(ITEM_REGEN, 15); }, Values(1, 0, 100, 4), Values(1, 0, 85, 5),
         Values(1, 0, 100, 7), Values(1, 0, 100, 7)},
        {"", [](CRPG_Changes &c) { c.Sold(ITEM_REGEN, 20); }, Values(1, 0, 100, 5), Values(1, 0, 120, 4),
         Values(1, 0, 100, 7), Values(1, 0, 120, 6)},
        {"levels sold that the row no longer has take their newest refunds back",
         [](CRPG_Changes &c) {
             // Two levels were sold, but the row has one left. The first sale stands and pays 20;
             // the second finds no level, so its 10 is not paid and 100 becomes 120, not the 130
             // of the live record.
             c.Sold(ITEM_REGEN, 20);
             c.Sold(ITEM_REGEN, 10);
         },
         Values(1, 0, 100, 3), Values(1, 0, 130, 1), Values(1, 0, 100, 1), Values(1, 0, 120, 0)},
        {"a level bought and sold again stays paid for whatever the row holds",
         [](CRPG_Changes &c) {
             // The pair cancels out in levels and leaves a credit change of -15 + 11 = -4. Were
             // the purchase laid first onto this row, already at the maximum of 5, it would be cut
             // and its 15 given back; cancelled beforehand, the row keeps its 5 levels and ends
             // with 96 credits.
             c.Bought(ITEM_REGEN, 15);
             c.Sold(ITEM_REGEN, 11);
         },
         Values(1, 0, 100, 2), Values(1, 0, 96, 2), Values(1, 0, 100, 5), Values(1, 0, 96, 5)},
        {"credits stop at the highest count", [](CRPG_Changes &c) { c.Credits(1000); }, Values(1, 0, 0),
         Values(1, 0, 1000), Values(1, 0, kHighestCount - 10), Values(1, 0, kHighestCount)},
        {"credits lost never go below 0", [](CRPG_Changes &c) { c.Credits(-5000); }, Values(1, 0, 6000),
         Values(1, 0, 1000), Values(1, 0, 100), Values(1, 0, 0)},
        {"levels taken never go below 1",
         [](CRPG_Changes &c) { c.CountSet(Values(12, 0, 0), Values(2, 0, 0)); }, Values(12, 0, 0),
         Values(2, 0, 0), Values(3, 5, 0), Values(1, 5, 0)},
        {"at the highest level the experience stops at the quota and pays nothing",
         [](CRPG_Changes &c) { c.Earned(500); }, Values(5, 0, 0), Values(10, 0, 25),
         Values(kHighestCount, 1, 7), Values(kHighestCount, 100, 7)},
    };
    // The last cases press against the limits. Taking 10 levels (12 to 2) from a row at level 3
    // stops at 1 and leaves its 5 experience alone. Earning 500 on a row at the highest level with
    // 1 experience stops at the quota of 100 and leaves its 7 credits.
    for (const RuleCase &c : cases) {
        CRPG_Changes changes;
        c.changes(changes);
        EXPECT_EQ(Text(changes.Apply(c.base, c.live, c.row)), Text(c.expected)) << c.name;
    }
}

// The network's worker applies changes by rules taken on the game thread, whatever the settings
// are by the time it runs.
TEST_F(ChangesTest, RulesTakenEarlierAreTheOnesApplied) {
    change_rules rules = change_rules::Current();
    // The settings' own values are pinned down first, so the numbers put into the copy below are
    // known to differ from them and the result can tell which set was used.
    EXPECT_EQ(rules.levels.credits_inc, 5u);
    EXPECT_EQ(rules.maxlevel[ITEM_REGEN], 5u);
    rules.levels.exp_start = 50;
    rules.levels.credits_inc = 9;
    rules.maxlevel[ITEM_REGEN] = 3;
    CRPG_Changes changes;
    changes.Earned(60);
    changes.Bought(ITEM_REGEN, 15);
    changes.Bought(ITEM_REGEN, 25);
    // The row moved on: 60 experience at level 2 fill a quota of 50 by these rules (100 by the
    // settings), and Regeneration stops at 3 (5 by the settings), the newest price given back.
    record_values result = changes.Apply(Values(1, 0, 100, 1), Values(1, 60, 60, 3), Values(2, 0, 100, 2), rules);
    // Regeneration 2 + 2 is cut to 3, and the credits are 100 + 9 for the level - 15 - 25 + 25 for
    // the cut = 94. By the settings no quota would be filled and no level cut: level 2 with 60
    // experience, 60 credits and Regeneration 4.
    EXPECT_EQ(Text(result), Text(Values(3, 0, 9 + 100 - 15, 3)));
}

TEST_F(ChangesTest, NothingIsCountedWhileSuspendedAndClearingKeepsTheSuspension) {
    CRPG_Changes changes;
    changes.Suspend();
    changes.Credits(50);
    changes.Bought(ITEM_REGEN, 5);
    changes.Clear();
    // Clear empties the counts but must leave the suspension on, so this experience must not count
    // either. If it did, 1000 points would fill quotas of 100 and lift the row off level 2, where
    // the expected result is level 2 with 10 + 7 credits.
    changes.Earned(1000);
    changes.Resume();
    changes.Credits(7);
    EXPECT_EQ(Text(changes.Apply(Values(1, 0, 0), Values(1, 0, 7), Values(2, 0, 10))), Text(Values(2, 0, 17)));
}

// A save that never reached the disk gives its changes back in front of those made since: for every
// split of one sequence of changes, the two halves joined equal the whole.
TEST_F(ChangesTest, ChangesOfALostSaveFollowedByLaterOnesEqualTheWholeSequence) {
    // The order of the steps is what makes joining hard: Regeneration is bought twice before it is
    // sold, while ITEM_HBONUS is sold before it is bought, so a purchase and a sale that cancel
    // can land in different halves either way round.
    const std::vector<std::function<void(CRPG_Changes &)>> steps = {
        [](CRPG_Changes &c) { c.Earned(40); },
        [](CRPG_Changes &c) { c.Bought(ITEM_REGEN, 15); },
        [](CRPG_Changes &c) { c.Bought(ITEM_REGEN, 25); },
        [](CRPG_Changes &c) { c.LevelUpCredits(5); },
        [](CRPG_Changes &c) { c.Sold(ITEM_REGEN, 20); },
        [](CRPG_Changes &c) { c.Sold(ITEM_HBONUS, 8); },
        [](CRPG_Changes &c) { c.CountSet(Values(3, 10, 50), Values(5, 0, 70)); },
        [](CRPG_Changes &c) { c.Bought(ITEM_HBONUS, 10); },
        [](CRPG_Changes &c) { c.Sold(ITEM_REGEN, 14); },
        [](CRPG_Changes &c) { c.LanguageChosen(); },
    };
    CRPG_Changes whole;
    for (const auto &step : steps)
        step(whole);
    // The split runs up to and including the number of steps, so at either end one half holds
    // nothing and the join must cope with an empty part in front or behind.
    for (size_t split = 0; split <= steps.size(); ++split) {
        CRPG_Changes earlier, later;
        for (size_t n = 0; n < steps.size(); ++n)
            steps[n](n < split ? earlier : later);
        // FollowOn changes the later half in place, putting the earlier one in front of it. Split
        // after three or four steps, the purchases at 15 and 25 lie in the earlier half and the
        // sale for 20 in the later one, and they must still be matched as in a single run.
        later.FollowOn(earlier);
        EXPECT_TRUE(later == whole) << "split after " << split << " steps";
        // The result on a moved row is compared too, so the test does not rest on operator== alone
        // to notice a part lost in the join.
        EXPECT_EQ(Text(later.Apply(Values(1, 0, 100, 2), Values(1, 0, 100, 2), Values(4, 0, 100, 3))),
                  Text(whole.Apply(Values(1, 0, 100, 2), Values(1, 0, 100, 2), Values(4, 0, 100, 3))));
    }
    // The upgrades balance out over the whole sequence (two bought and two sold, one sold and one
    // bought), yet the changes are not empty: experience, credits and the language are still
    // counted.
    EXPECT_FALSE(whole.Empty());
    EXPECT_TRUE(CRPG_Changes().Empty());
}

// Each way a live record changes, run on a record saved with some of everything: with the row still
// at the base the rule gives back exactly the live record (so every credit and every upgrade level
// was counted), and with the row ten levels further on, the administrator's changes and the
// upgrades keep their effect on it.
struct PathCase {
    const char *name;
    // The cases that run a command reach the player by the name Path and ignore the pointer; the
    // menu and the play case work on the record they are given.
    std::function<void(CRPG_Player *)> change;
    bool earned_in_play; // levels that come from earned experience are counted again from the row
};

TEST_F(ChangesTest, EveryPathThatChangesARecordCountsWhatItChanged) {
    const PathCase cases[] = {
        {"rpg_setlvl", [this](CRPG_Player *) { Command("rpg_setlvl Path 9"); }, false},
        {"rpg_setlvl lower", [this](CRPG_Player *) { Command("rpg_setlvl Path 2"); }, false},
        {"rpg_addlvl", [this](CRPG_Player *) { Command("rpg_addlvl Path 3"); }, false},
        {"rpg_setexp with level-ups", [this](CRPG_Player *) { Command("rpg_setexp Path 350"); },
         false},
        {"rpg_setexp lower", [this](CRPG_Player *) { Command("rpg_setexp Path 3"); }, false},
        {"rpg_addexp", [this](CRPG_Player *) { Command("rpg_addexp Path 260"); }, false},
        {"rpg_resetexp", [this](CRPG_Player *) { Command("rpg_resetexp Path"); }, false},
        {"rpg_setcredits", [this](CRPG_Player *) { Command("rpg_setcredits Path 7"); }, false},
        {"rpg_addcredits at the limit",
         [this](CRPG_Player *) { Command("rpg_addcredits Path 2147483647"); }, false},
        {"rpg_resetstats", [this](CRPG_Player *) { Command("rpg_resetstats Path"); }, false},
        {"rpg_giveupgrade", [this](CRPG_Player *) { Command("rpg_giveupgrade Path regen"); }, false},
        {"rpg_takeupgrade", [this](CRPG_Player *) { Command("rpg_takeupgrade Path regen"); }, false},
        {"rpg_setupgradelvl",
         [this](CRPG_Player *) { Command("rpg_setupgradelvl Path medic max"); }, false},
        {"rpg_giveall", [this](CRPG_Player *) { Command("rpg_giveall Path"); }, false},
        {"rpg_buyupgrade", [this](CRPG_Player *) { Command("rpg_buyupgrade Path medic"); }, false},
        {"rpg_sellupgrade", [this](CRPG_Player *) { Command("rpg_sellupgrade Path regen"); }, false},
        {"rpg_sellall", [this](CRPG_Player *) { Command("rpg_sellall Path"); }, false},
        {"rpg_db_mass_sell, sold in play",
         [this](CRPG_Player *) {
             Command("rpg_db_mass_sell regen");
             // Frames are run after the command so that the work it leaves to the storage is done
             // before the live record is read.
             RunStorageFrames();
         },
         false},
        {"a purchase and a sale in the menu",
         [](CRPG_Player *p) {
             p->BuyItem(ITEM_MEDIC);
             p->BuyItem(ITEM_MEDIC);
             // Regeneration is sold from a level already in the base, with no purchase before it
             // to cancel, while the sale after it undoes the second purchase of the other upgrade.
             // Both kinds of sale are counted in one case.
             p->SellItem(ITEM_REGEN);
             p->SellItem(ITEM_MEDIC);
         },
         false},
        {"experience earned in play with level-ups",
         [](CRPG_Player *p) { CRPG_StatsManager::add_exp(p, 430, true); }, true},
    };
    for (const PathCase &c : cases) {
        // Each case gets a database and a map of its own, taken down again at the end of the loop,
        // so no changes carry over from the case before.
        CRPG::init_database();
        StartMap();
        CRPG_Player *player = Join("Path", "STEAM_0:0:77");
        ASSERT_NE(player, nullptr);
        player->level = 4;
        player->exp = 60;
        player->credits = 1000;
        player->items[ITEM_REGEN].level = 2;
        player->items[ITEM_STEALTH].level = 1;
        // The fields above are set directly, past the counting. Saving makes them the new base,
        // which the next check confirms; without it they would be in the live record but in no
        // count, and the comparisons below would fail.
        ASSERT_TRUE(player->SaveData());
        ASSERT_EQ(Text(player->base), Text(player->Values()));

        c.change(player);
        record_values live = player->Values();
        EXPECT_EQ(Text(player->changes.Apply(player->base, live, player->base)), Text(live)) << c.name;
        if (!c.earned_in_play) {
            record_values row = player->base;
            // Only the level moves, so the other numbers must come out as in the live record. With
            // rpg_setlvl to 2, the base is 4 and the change -2; the row at 14 becomes 12, which is
            // the live 2 plus 10.
            row.level += 10;
            record_values expected = live;
            expected.level += 10;
            EXPECT_EQ(Text(player->changes.Apply(player->base, live, row)), Text(expected)) << c.name;
        }
        // What waits on disk for the network database does the same on any row.
        CRPG_Changes read = ReadBack(player->changes);
        EXPECT_TRUE(read == player->changes) << c.name;
        for (uint32_t levels : {0u, 10u}) {
            record_values row = player->base;
            row.level += levels;
            row.credits += 3;
            // Level 5 is the maximum here, so levels bought on top of it are cut and give their
            // prices back. That makes the result depend on the single prices having survived the
            // trip through bytes.
            row.items[ITEM_MEDIC] = 5;
            EXPECT_EQ(Text(read.Apply(player->base, live, row)),
                      Text(player->changes.Apply(player->base, live, row)))
                << c.name;
        }
        // The player leaves while the database is still up, then the shutdowns follow, and the
        // directory goes last, once nothing should be using its files.
        Leave(player);
        CRPG_Player::free_nodes((unsigned)CRPG_Player::player_count);
        CRPG_TextDB::ShutDown();
        CRPG::ShutDown();
        // The next case joins under the same name and Steam ID; with the files left in place it
        // would find this case's record, not a new one.
        std::filesystem::remove_all(server.game_dir);
    }
}

TEST_F(ChangesTest, ABotResetAtItsLevelLimitIsCountedAsTheResetItMade) {
    CRPG::init_database();
    StartMap();
    CRPG_Player *bot = Join("Bot", "BOT", true);
    ASSERT_NE(bot, nullptr);
    bot->level = 2;
    bot->credits = 40;
    bot->items[ITEM_REGEN].level = 3;
    ASSERT_TRUE(bot->SaveData());
    CRPG_GlobalSettings::bot_maxlevel = 3;
    CRPG_StatsManager::add_exp(bot, 5000, true);
    // The bot started at level 2, so level 1 can only come from the reset: 5000 experience at 100
    // a level goes far past the limit of 3. Without this check the comparison below could pass on
    // an ordinary level-up.
    ASSERT_EQ(bot->level, 1u) << "the bot was reset";
    record_values live = bot->Values();
    EXPECT_EQ(Text(bot->changes.Apply(bot->base, live, bot->base)), Text(live));
}

// The numbers as bytes: each reads back as written over its whole range, and bytes that end early,
// run on, or hold a number out of range are refused.
TEST_F(ChangesTest, NumbersAsBytesReadBackAndDamageIsRefused) {
    // Each number with the bytes it takes: a small one takes one whatever its sign.
    const struct {
        int64_t n;
        // A byte carries seven bits of the number. The sign costs a signed number one bit, so one
        // byte holds -64 to 63 against 0 to 127 unsigned. Nine bytes carry 63 bits, which is why
        // the 64-bit extremes take ten.
        size_t size;
    } signed_cases[] = {{0, 1},          {1, 1},          {-1, 1},
                        {63, 1},         {-64, 1},        {64, 2},
                        {-65, 2},        {2147483647, 5}, {-2147483647 - 1, 5},
                        {INT64_MAX, 10}, {INT64_MIN, 10}};
    const struct {
        uint64_t n;
        size_t size;
    } unsigned_cases[] = {{0, 1},     {127, 1},         {128, 2},        {16383, 2},
                          {16384, 3}, {4294967295u, 5}, {UINT64_MAX, 10}};
    CRPG_ByteWriter out;
    for (const auto &c : signed_cases) {
        size_t before = out.bytes.size();
        out.Signed(c.n);
        EXPECT_EQ(out.bytes.size() - before, c.size) << c.n;
    }
    for (const auto &c : unsigned_cases) {
        size_t before = out.bytes.size();
        out.Unsigned(c.n);
        EXPECT_EQ(out.bytes.size() - before, c.size) << c.n;
    }
    // The numbers lie back to back in one buffer and are read in the order written, so a read that
    // took a byte too many or too few would spoil the numbers after it.
    CRPG_ByteReader in(out.bytes.data(), out.bytes.size());
    for (const auto &c : signed_cases) {
        int64_t read = 0;
        EXPECT_TRUE(in.Signed(read));
        EXPECT_EQ(read, c.n);
    }
    for (const auto &c : unsigned_cases) {
        uint64_t read = 0;
        EXPECT_TRUE(in.Unsigned(read));
        EXPECT_EQ(read, c.n);
    }
    EXPECT_TRUE(in.AtEnd());

    struct Damage {
        const char *what;
        // The lowest seven bits come first, and a set top bit promises another byte. In the last
        // case 0x10 stands at bit 28, making 4294967296, one above its maximum; a tenth byte of
        // 0x02 would set bit 64, which a 64-bit number does not have.
        std::vector<unsigned char> bytes;
        uint64_t max;
    } damaged[] = {
        {"nothing", {}, UINT64_MAX},
        {"a number that ends early", {0x80}, UINT64_MAX},
        {"a tenth byte that goes on",
         {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x81, 0x00},
         UINT64_MAX},
        {"a tenth byte beyond 64 bits",
         {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02},
         UINT64_MAX},
        {"above the maximum", {0x80, 0x80, 0x80, 0x80, 0x10}, 4294967295u},
    };
    for (const Damage &d : damaged) {
        CRPG_ByteReader reader(d.bytes.data(), d.bytes.size());
        // A value that no case holds, to show that a refused read leaves its target alone.
        uint64_t n = 7;
        EXPECT_FALSE(reader.Unsigned(n, d.max)) << d.what;
        EXPECT_EQ(n, 7u) << d.what;
    }

    // Changes cut short anywhere are refused and leave what was read into as it was.
    CRPG_Changes changes;
    changes.Earned(4000000000u);
    changes.Credits(-5);
    changes.Bought(ITEM_REGEN, 4294967295u);
    changes.Bought(ITEM_REGEN, 10);
    changes.Sold(ITEM_MEDIC, 7);
    changes.LanguageChosen();
    CRPG_ByteWriter bytes;
    changes.Write(bytes);
    CRPG_Changes other;
    // The target starts with a change of its own, so a read that filled or cleared part of it
    // before failing would show in the comparison with the copy.
    other.Credits(99);
    const CRPG_Changes before = other;
    for (size_t size = 0; size < bytes.bytes.size(); ++size) {
        CRPG_ByteReader cut(bytes.bytes.data(), size);
        EXPECT_FALSE(other.Read(cut)) << size;
        EXPECT_TRUE(other == before) << size;
    }
    // A catalogue of another size is refused rather than misread.
    std::vector<unsigned char> other_count = bytes.bytes;
    // The flag, 5 bytes of experience, four zeros and -5: then the number of upgrades.
    ASSERT_EQ(other_count[10], ITEM_COUNT);
    other_count[10] = ITEM_COUNT + 1;
    CRPG_ByteReader wrong(other_count.data(), other_count.size());
    EXPECT_FALSE(other.Read(wrong));
    EXPECT_TRUE(ReadBack(changes) == changes);
    // The counterpart of the check above: operator== must also tell different changes apart, or
    // the equalities would prove nothing.
    EXPECT_FALSE(ReadBack(changes) == before);

    // Values too: every number, with the number of upgrades first.
    record_values values = Values(kHighestCount, 4294967295u, 0, 3);
    // The last upgrade is filled so that the end of the list is checked as well. Numbers above
    // kHighestCount must come back unchanged: the bytes carry the full 32 bits, and holding counts
    // to the top is not done here.
    values.items[ITEM_COUNT - 1] = 4294967295u;
    CRPG_ByteWriter value_bytes;
    WriteValues(value_bytes, values);
    CRPG_ByteReader value_reader(value_bytes.bytes.data(), value_bytes.bytes.size());
    record_values read;
    EXPECT_TRUE(ReadValues(value_reader, read));
    EXPECT_TRUE(value_reader.AtEnd());
    EXPECT_EQ(Text(read), Text(values));
    for (size_t size = 0; size < value_bytes.bytes.size(); ++size) {
        CRPG_ByteReader cut(value_bytes.bytes.data(), size);
        // A fresh record for each length, so one failed read cannot hide what another did.
        // ReadValues must fill its target only once the bytes have proved complete.
        record_values untouched = Values(2, 3, 4);
        EXPECT_FALSE(ReadValues(cut, untouched)) << size;
        EXPECT_EQ(Text(untouched), Text(Values(2, 3, 4))) << size;
    }
}

} // namespace
