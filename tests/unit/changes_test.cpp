// How a record's changes since its base meet a stored row: the rule on bare numbers, case by case,
// and every path that changes a live record counting what it changed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "havlok_changes.h"
#include "havlok_counts.h"
#include "havlok_stats.h"
#include "storage_fixture.h"

namespace {

record_values Values(uint32_t level, uint32_t exp, uint32_t credits, uint32_t regen = 0) {
    record_values values;
    values.level = level;
    values.exp = exp;
    values.credits = credits;
    values.items[ITEM_REGEN] = regen;
    return values;
}

std::string Text(const record_values &v) {
    std::string text = std::to_string(v.level) + "/" + std::to_string(v.exp) + "/" + std::to_string(v.credits);
    for (unsigned i = 0; i < ITEM_COUNT; ++i)
        text += (i ? "," : " ") + std::to_string(v.items[i]);
    return text;
}

class ChangesTest : public fixture::StorageFixture {
  protected:
    void SetUp() override {
        StorageFixture::SetUp();
        // 100 experience a level, 5 credits a level-up, every upgrade up to level 5.
        CRPG_GlobalSettings::exp_start = 100;
        CRPG_GlobalSettings::exp_inc = 0;
        CRPG_GlobalSettings::exp_max = 100000;
        CRPG_GlobalSettings::credits_inc = 5;
    }
    void TearDown() override {
        CRPG_GlobalSettings::exp_start = 0;
        CRPG_GlobalSettings::exp_max = 0;
        CRPG_GlobalSettings::credits_inc = 0;
        CRPG_GlobalSettings::bot_maxlevel = 0;
        StorageFixture::TearDown();
    }
};

struct RuleCase {
    const char *name;
    std::function<void(CRPG_Changes &)> changes;
    record_values base, live, row, expected;
};

TEST_F(ChangesTest, TheRuleOnBareNumbers) {
    const RuleCase cases[] = {
        {"with the row still at the base the result is the live record",
         [](CRPG_Changes &c) {
             c.Earned(70);
             c.LevelUpCredits(5);
             c.Bought(ITEM_REGEN, 15);
             c.Credits(20);
         },
         Values(3, 40, 100, 1), Values(4, 0, 110, 2), Values(3, 40, 100, 1), Values(4, 0, 110, 2)},
        {"a row that levelled elsewhere counts the earned experience again from where it stands",
         [](CRPG_Changes &c) {
             c.Earned(70);
             c.LevelUpCredits(5);
         },
         Values(3, 40, 100), Values(4, 0, 105), Values(6, 90, 300), Values(7, 0, 305)},
        {"the row's credits and upgrades stay when only the levels moved",
         [](CRPG_Changes &c) { c.Earned(30); }, Values(3, 40, 100), Values(3, 70, 100),
         Values(9, 10, 400, 4), Values(9, 40, 400, 4)},
        {"an administrator's levels go onto the moved row, his experience set as the change it made",
         [](CRPG_Changes &c) { c.CountSet(Values(3, 40, 100), Values(5, 0, 110)); }, Values(3, 40, 100),
         Values(5, 0, 110), Values(6, 90, 300), Values(8, 50, 310)},
        {"levels bought beyond the maximum give their newest prices back",
         [](CRPG_Changes &c) {
             c.Bought(ITEM_REGEN, 15);
             c.Bought(ITEM_REGEN, 25);
         },
         Values(1, 0, 100, 2), Values(1, 0, 60, 4), Values(1, 0, 100, 4), Values(1, 0, 85, 5)},
        {"levels sold that the row no longer has take their newest refunds back",
         [](CRPG_Changes &c) {
             c.Sold(ITEM_REGEN, 20);
             c.Sold(ITEM_REGEN, 10);
         },
         Values(1, 0, 100, 3), Values(1, 0, 130, 1), Values(1, 0, 100, 1), Values(1, 0, 120, 0)},
        {"a level bought and sold again stays paid for whatever the row holds",
         [](CRPG_Changes &c) {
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
    for (const RuleCase &c : cases) {
        CRPG_Changes changes;
        c.changes(changes);
        EXPECT_EQ(Text(changes.Apply(c.base, c.live, c.row)), Text(c.expected)) << c.name;
    }
}

TEST_F(ChangesTest, NothingIsCountedWhileSuspendedAndClearingKeepsTheSuspension) {
    CRPG_Changes changes;
    changes.Suspend();
    changes.Credits(50);
    changes.Bought(ITEM_REGEN, 5);
    changes.Clear();
    changes.Earned(1000);
    changes.Resume();
    changes.Credits(7);
    EXPECT_EQ(Text(changes.Apply(Values(1, 0, 0), Values(1, 0, 7), Values(2, 0, 10))), Text(Values(2, 0, 17)));
}

// Each way a live record changes, run on a record saved with some of everything: with the row still
// at the base the rule gives back exactly the live record (so every credit and every upgrade level
// was counted), and with the row ten levels further on, the administrator's changes and the
// upgrades keep their effect on it.
struct PathCase {
    const char *name;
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
             RunStorageFrames();
         },
         false},
        {"a purchase and a sale in the menu",
         [](CRPG_Player *p) {
             p->BuyItem(ITEM_MEDIC);
             p->BuyItem(ITEM_MEDIC);
             p->SellItem(ITEM_REGEN);
             p->SellItem(ITEM_MEDIC);
         },
         false},
        {"experience earned in play with level-ups",
         [](CRPG_Player *p) { CRPG_StatsManager::add_exp(p, 430, true); }, true},
    };
    for (const PathCase &c : cases) {
        CRPG::init_database();
        StartMap();
        CRPG_Player *player = Join("Path", "STEAM_0:0:77");
        ASSERT_NE(player, nullptr);
        player->level = 4;
        player->exp = 60;
        player->credits = 1000;
        player->items[ITEM_REGEN].level = 2;
        player->items[ITEM_STEALTH].level = 1;
        ASSERT_TRUE(player->SaveData());
        ASSERT_EQ(Text(player->base), Text(player->Values()));

        c.change(player);
        record_values live = player->Values();
        EXPECT_EQ(Text(player->changes.Apply(player->base, live, player->base)), Text(live)) << c.name;
        if (!c.earned_in_play) {
            record_values row = player->base;
            row.level += 10;
            record_values expected = live;
            expected.level += 10;
            EXPECT_EQ(Text(player->changes.Apply(player->base, live, row)), Text(expected)) << c.name;
        }
        Leave(player);
        CRPG_Player::free_nodes((unsigned)CRPG_Player::player_count);
        CRPG_TextDB::ShutDown();
        CRPG::ShutDown();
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
    ASSERT_EQ(bot->level, 1u) << "the bot was reset";
    record_values live = bot->Values();
    EXPECT_EQ(Text(bot->changes.Apply(bot->base, live, bot->base)), Text(live));
}

} // namespace
