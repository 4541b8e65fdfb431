// Bot purchases, with the real catalogue and its settings at their defaults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convar.h"
#include "fixture_engine.h"
#include "havlok.h"
#include "havlok_bot.h"
#include "havlok_console.h"
#include "items/rpgi.h"
#include "serverplugin_convar.h"

namespace {

class BotPurchases : public fixture::EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        CRPG::init_item_types();
        CRPG_Setting::Init();
        MakePlayerTable();
        int index = server.Connect("Bot", "BOT", 10, true);
        bot = AddRecord(index);
    }
    void TearDown() override {
        WithdrawCVars();
        CRPG_Setting::FreeMemory();
        EngineFixture::TearDown();
    }
    std::vector<unsigned> Levels() const {
        std::vector<unsigned> levels;
        for (const auto &owned : bot->items)
            levels.push_back(owned.level);
        return levels;
    }
    static void SetEnable(const std::string &shortname, const char *text) {
        std::string name = "havlok_" + shortname + "_enable";
        for (CRPG_Setting *s = CRPG_Setting::ll_first; s; s = s->ll_next) {
            if (name == s->name)
                return s->cvar->SetValue(text);
        }
        FAIL() << "no setting " << name;
    }
    CRPG_Player *bot = nullptr;
};

TEST_F(BotPurchases, OnePassBuysOneLevelOfEachUpgradeTheCreditsCoverInCatalogueOrder) {
    struct Case {
        unsigned credits;
        std::vector<unsigned> levels; // Regen HBonus Resup Vamp Stealth LJump FNade IceStab FPistol Impulse Denial Medic
        unsigned left;
    } cases[] = {
        {0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {4, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 4},
        {5, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        // 85 spent on the first seven, IceStab, FrostPistol, Impulse and Denial cost more than the 15
        // left, Medic takes the rest.
        {100, {1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1}, 0},
    };
    for (const Case &c : cases) {
        for (auto &owned : bot->items)
            owned.level = 0;
        bot->credits = c.credits;
        CRPG_Bot::PickUpgrade(bot);
        EXPECT_EQ(Levels(), c.levels) << c.credits;
        EXPECT_EQ(bot->credits, c.left) << c.credits;
    }
}

TEST_F(BotPurchases, UpgradesAtTheirMaximumOrSwitchedOffAreNotBought) {
    for (auto &owned : bot->items)
        owned.level = owned.item->maxlevel;
    bot->credits = 10000;
    CRPG_Bot::PickUpgrade(bot);
    EXPECT_EQ(bot->credits, 10000u);

    // Every upgrade but Medic switched off through its setting.
    for (auto &owned : bot->items)
        owned.level = 0;
    for (const item_type &item : CRPG::item_types) {
        if (item.index != ITEM_MEDIC)
            SetEnable(item.shortname, "0");
    }
    CRPG_Bot::PickUpgrade(bot);
    EXPECT_EQ(Levels(), (std::vector<unsigned>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(bot->credits, 10000u - 15u);
}

} // namespace
