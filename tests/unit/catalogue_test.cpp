// The upgrade catalogue: its entries and settings, the prices, and the maximum-level rule, with the
// real settings created as at load.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "convar.h"
#include "fixture_engine.h"
#include "havlok.h"
#include "havlok_console.h"
#include "items/rpgi.h"
#include "items/rpgi_hbonus.h"
#include "serverplugin_convar.h"

namespace {

// Walks the linked list of settings from ll_first and compares whole names, so callers pass the
// full form with its prefix, such as "havlok_regen_cost". It gives nullptr when nothing matches,
// which each caller has to handle unless it took the name from the list itself.
CRPG_Setting *find_setting(const std::string &name) {
    for (CRPG_Setting *s = CRPG_Setting::ll_first; s; s = s->ll_next) {
        if (name == s->name)
            return s;
    }
    return nullptr;
}

// Each test gets a catalogue and settings built anew in SetUp, so prices and maximums changed by
// one test do not carry over into the next. The catalogue is static state of CRPG, which is why it
// is filled again here rather than held in the fixture.
class Catalogue : public fixture::EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // As at load: the catalogue first, then the settings that fill it.
        CRPG::init_item_types();
        CRPG_Setting::Init();
        CRPG_GlobalSettings::debug_mode = true;
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: the variables are withdrawn while the settings and
        // the engine fixture still exist, then the settings go, then the engine.
        WithdrawCVars();
        CRPG_Setting::FreeMemory();
        EngineFixture::TearDown();
    }

    // Changes a setting through its console variable, so that the setting's callback runs and the
    // catalogue follows. The function returns void because ASSERT_NE needs that. A failed
    // assertion leaves this helper but not the calling test, which goes on with the old value.
    static void Set(const std::string &name, const char *text) {
        CRPG_Setting *setting = find_setting(name);
        ASSERT_NE(setting, nullptr) << name;
        setting->cvar->SetValue(text);
    }
    // Returns a copy, so the result stays valid when the variable is set again. An unknown name
    // gives a readable text that fails the comparison, where a null pointer would crash the run.
    static std::string Text(const std::string &name) {
        CRPG_Setting *setting = find_setting(name);
        return setting ? setting->cvar->GetString() : "(no such setting)";
    }

    // Connects a client and gives it a player record. The player table is made at the first call
    // and kept for later ones, so a second player joins beside the first. Players share one Steam
    // id and differ by user id: the first gets 100, the next 101.
    CRPG_Player *Join(const char *name) {
        if (!CRPG_Player::players)
            MakePlayerTable();
        int index = server.Connect(name, "STEAM_0:0:1", next_userid++);
        return AddRecord(index);
    }
    int next_userid = 100;

    // Debug lines holding all of the given pieces.
    size_t LinesWith(const std::string &a, const std::string &b = "") const {
        // Both pieces must be in the same line, and a line counts once however often it holds
        // them. The count covers the whole console so far, so a later check in the same test
        // includes earlier warnings.
        size_t n = 0;
        for (const std::string &line : console())
            n += line.find(a) != std::string::npos && line.find(b) != std::string::npos;
        return n;
    }
};

TEST_F(Catalogue, EntriesAndTheirSettingsStartAtTheTableValues) {
    struct Row {
        const char *name, *shortname;
        uint32_t limit, maxlevel, cost, icost;
    } rows[ITEM_COUNT] = {
        {"Regeneration", "regen", 15, 5, 5, 10},    {"Health+", "hbonus", 16, 16, 10, 10},
        {"Resupply", "resup", 20, 5, 5, 15},        {"Vampire", "vamp", 15, 10, 15, 10},
        {"Stealth", "stealth", 5, 5, 15, 10},       {"LongJump", "ljump", 10, 5, 20, 15},
        {"FireGrenade", "fnade", 10, 5, 15, 10},    {"IceStab", "icestab", 10, 3, 20, 30},
        {"FrostPistol", "fpistol", 15, 10, 20, 15}, {"Impulse", "impulse", 10, 5, 20, 20},
        {"Denial", "denial", 3, 3, 25, 50},         {"Medic", "medic", 20, 15, 15, 20},
    };
    std::vector<std::string> expected_names;
    for (unsigned i = 0; i < ITEM_COUNT; ++i) {
        const item_type &item = CRPG::item_types[i];
        const Row &row = rows[i];
        EXPECT_STREQ(item.name, row.name);
        EXPECT_STREQ(item.shortname, row.shortname);
        // The position in the catalogue is the upgrade's index; the tests rely on this when they
        // write item_types[ITEM_REGEN].
        EXPECT_EQ(item.index, i);
        EXPECT_TRUE(item.enable) << row.shortname;
        EXPECT_EQ(item.maxlevel_limit, row.limit) << row.shortname;
        EXPECT_EQ(item.maxlevel, row.maxlevel) << row.shortname;
        EXPECT_EQ(item.cost, row.cost) << row.shortname;
        EXPECT_EQ(item.icost, row.icost) << row.shortname;
        EXPECT_NE(item.buy_callback, nullptr);
        EXPECT_NE(item.sell_callback, nullptr);

        // Builds the names in the order the settings are expected in the list: four for each
        // upgrade, with the extra setting of IceStab and of Denial straight after its own four.
        // Twelve upgrades make 48 names, and the two extras bring them to 50.
        for (const char *suffix : {"_enable", "_maxlevel", "_cost", "_icost"})
            expected_names.push_back(std::string("havlok_") + row.shortname + suffix);
        if (i == ITEM_ICESTAB)
            expected_names.push_back("havlok_icestab_limit_dmg");
        if (i == ITEM_DENIAL)
            expected_names.push_back("havlok_denial_restrict");
    }
    EXPECT_EQ(CRPG_GlobalSettings::icestab_lmtdmg, 10u);
    EXPECT_STREQ(CRPG_GlobalSettings::denial_restrict, "");

    // Settings 11 to 60 sit between announce_newlvl and exp_notice, in catalogue order.
    std::vector<std::string> names;
    bool inside = false;
    // The order of the three checks leaves both boundary settings out: havlok_exp_notice closes
    // the range before its name could be added, and havlok_announce_newlvl opens it only after its
    // own turn has passed.
    for (CRPG_Setting *s = CRPG_Setting::ll_first; s; s = s->ll_next) {
        if (std::string(s->name) == "havlok_exp_notice")
            inside = false;
        if (inside)
            names.push_back(s->name);
        if (std::string(s->name) == "havlok_announce_newlvl")
            inside = true;
    }
    EXPECT_EQ(names, expected_names);
    // The 50 upgrade settings, the 10 before them and the 17 after them. Adding or removing a
    // setting anywhere changes this number.
    EXPECT_EQ(CRPG_Setting::ll_count, 77u);

    // Only the maximum levels have the callback.
    for (const std::string &name : names) {
        // Needs no null check, as the names were just read from this same list.
        CRPG_Setting *s = find_setting(name);
        bool is_maximum = name.find("_maxlevel") != std::string::npos;
        EXPECT_EQ(s->flags, is_maximum ? 3u : 2u) << name;
        EXPECT_EQ(s->callback, is_maximum ? &CRPGI::CVARItemMaxLvl : nullptr) << name;
    }
}

TEST_F(Catalogue, HelpTextsNameTheUpgradeAndHealthBonusInFull) {
    struct Case {
        const char *setting, *help;
    } cases[] = {
        {"havlok_regen_enable", "Sets the Regeneration item to enabled (1) or disabled (0)"},
        {"havlok_regen_maxlevel", "Regeneration item maximum level"},
        {"havlok_regen_cost", "Regeneration item start cost"},
        {"havlok_regen_icost", "Regeneration item cost increment for each level"},
        {"havlok_hbonus_enable", "Sets the Health Bonus (Health+) item to enabled (1) or disabled (0)"},
        {"havlok_hbonus_cost", "Health Bonus (Health+) item start cost"},
        {"havlok_fpistol_maxlevel", "FrostPistol item maximum level"},
        {"havlok_icestab_limit_dmg", "Maximum damage that can be done upon icestabbed victims (0 = disable)"},
        {"havlok_denial_restrict", "Space delimited list of restricted weapons (e.g. awp g3sg1 m249)"},
    };
    // Health+ is the entry whose help differs from its catalogue name: the texts say "Health Bonus
    // (Health+)", while the others use the name as it stands.
    for (const Case &c : cases) {
        CRPG_Setting *s = find_setting(c.setting);
        ASSERT_NE(s, nullptr) << c.setting;
        EXPECT_STREQ(s->desc, c.help);
    }
}

TEST_F(Catalogue, LevelPricesRiseByTheIncrement) {
    // Indexed by level. The price is the start cost plus the increment for each level after the
    // first, so level 5 costs 5 + 4 * 10 = 45. Level 0 is priced like level 1 and does not fall
    // below the start cost.
    const unsigned regen[] = {5, 5, 15, 25, 35, 45};
    for (unsigned level = 0; level <= 5; ++level)
        EXPECT_EQ(CRPGI::GetItemCost(ITEM_REGEN, level), regen[level]) << level;
    // A changed increment counts at the next price asked for: level 3 of Denial now costs 25 + 2 *
    // 7 = 39.
    Set("havlok_denial_icost", "7");
    EXPECT_EQ(CRPGI::GetItemCost(ITEM_DENIAL, 3), 25u + 2 * 7u);
}

// The sale price is rounded twice, first to a whole credit and then to a multiple of the step, and
// with a step above 1 it is capped at the price. Regeneration level 3 costs 25: 75 % is 18.75,
// which becomes 19 and then 20. At 150 %, level 2 gives 22.5, then 23, then 25, and the cap brings
// it to the price of 15.
TEST_F(Catalogue, SalePricesFollowThePercentageAndTheCreditSteps) {
    struct Case {
        const char *percent, *step;
        unsigned item, level, expected;
    } cases[] = {
        // Defaults: 75 %, rounded to multiples of 5, never above the price.
        {"0.75", "5", ITEM_REGEN, 1, 5},
        {"0.75", "5", ITEM_REGEN, 2, 10},
        {"0.75", "5", ITEM_REGEN, 3, 20},
        {"0.75", "5", ITEM_REGEN, 4, 25}, // 26.25 -> 26 -> 25
        {"0.75", "5", ITEM_REGEN, 5, 35}, // 33.75 -> 34 -> 35
        // Above 1 it is a percentage.
        {"75", "5", ITEM_REGEN, 2, 10},
        {"75", "5", ITEM_REGEN, 3, 20},
        {"75", "5", ITEM_REGEN, 5, 35},
        // Exactly 1: the full price, without rounding.
        {"1", "5", ITEM_REGEN, 1, 5},
        {"1", "5", ITEM_REGEN, 3, 25},
        {"1", "5", ITEM_ICESTAB, 3, 80},
        // Steps of 0 and 1 round nothing and cap nothing; halves go up.
        {"0.75", "1", ITEM_REGEN, 2, 11},
        {"0.75", "0", ITEM_REGEN, 2, 11},
        {"0.75", "1", ITEM_ICESTAB, 2, 38}, // 37.5
        {"150", "1", ITEM_REGEN, 2, 23},    // 22.5: more than the price
        {"150", "0", ITEM_REGEN, 2, 23},
        {"150", "5", ITEM_REGEN, 2, 15},    // 25 capped at the price
        {"0.75", "4", ITEM_ICESTAB, 2, 40}, // 38 is 9.5 steps of 4
        // Level 1 sells for its price whatever the percentage.
        {"0.1", "5", ITEM_VAMP, 1, 15},
        // A percentage too large for the credits stays inside them.
        {"1e30", "1", ITEM_REGEN, 2, 2147483647u},
        {"1e30", "5", ITEM_REGEN, 2, 15},
    };
    for (const Case &c : cases) {
        // Both settings are set for each case, so no row depends on the one before it.
        Set("havlok_sale_percent", c.percent);
        Set("havlok_credits_inc", c.step);
        EXPECT_EQ(CRPGI::GetItemSale(c.item, c.level), c.expected)
            << "sale " << c.percent << ", step " << c.step << ", item " << c.item << " level " << c.level;
    }
}

// Prices, sale prices and refunds stop at the highest count, as every number of credits does: a
// price that wrapped would make a level cheap again and a refund tiny.
TEST_F(Catalogue, PricesSalePricesAndRefundsAreHeldAtTheHighestCount) {
    // 2^31 - 1, the largest signed 32-bit value. The products in the table pass it, and some would
    // pass the unsigned 32-bit range as well.
    const uint32_t top = 2147483647u;
    struct Case {
        const char *cost, *icost, *percent, *step;
        unsigned level;
        uint32_t price, sale;
    } cases[] = {
        {"2147483647", "2147483647", "0.75", "5", 1, top, top},
        {"2147483647", "2147483647", "0.75", "5", 2, top, 1610612735u}, // 0.75 of the held price, to a step of 5
        {"2147483647", "2147483647", "1", "5", 5, top, top},
        {"2147483647", "0", "150", "1", 3, top, top},                    // more than the price, held
        {"3000000000", "0", "0.75", "5", 1, top, top},                   // a setting above the count reads as it
        {"-2147483648", "0", "0.75", "5", 1, top, top},                  // and so does its magnitude
        {"5", "2147483647", "0.75", "5", 2, top, 1610612735u},
        // Settings are read through a float: these are values it holds exactly.
        {"5", "1073741824", "1", "5", 3, top, top},                      // 5 + 2 * 2^30: just past the count
        {"127", "1073741760", "1", "5", 3, top, top},                    // exactly the count
        {"63", "1073741760", "1", "5", 3, top - 64, top - 64},
    };
    // The default maximum is 5, and the last check in the loop asks for the level above, up to 6.
    // At 15, the limit, all the levels used here are within the maximum; a sale above it would
    // give 0 with a warning.
    Set("havlok_regen_maxlevel", "15");
    for (const Case &c : cases) {
        Set("havlok_regen_cost", c.cost);
        Set("havlok_regen_icost", c.icost);
        Set("havlok_sale_percent", c.percent);
        Set("havlok_credits_inc", c.step);
        SCOPED_TRACE(std::string("cost ") + c.cost + ", icost " + c.icost + ", sale " + c.percent + ", level " +
                     std::to_string(c.level));
        EXPECT_EQ(CRPGI::GetItemCost(ITEM_REGEN, c.level), c.price);
        EXPECT_EQ(CRPGI::GetItemSale(ITEM_REGEN, c.level), c.sale);
        // No level costs less than the one below it.
        EXPECT_GE(CRPGI::GetItemCost(ITEM_REGEN, c.level + 1), c.price);
    }

    // The refunds of levels above a lowered maximum, in play and at loading, add up to the count.
    Set("havlok_regen_cost", "2147483647");
    Set("havlok_regen_icost", "2147483647");
    CRPG_Player *alice = Join("Alice");
    ASSERT_NE(alice, nullptr);
    // Lowering the maximum to 1 takes away levels 4, 3 and 2, each refunded at 2147483647 on top
    // of the 3 credits already there. The total has to stop at the highest count.
    alice->items[ITEM_REGEN].level = 4;
    alice->credits = 3;
    Set("havlok_regen_maxlevel", "1");
    EXPECT_EQ(alice->items[ITEM_REGEN].level, 1u);
    EXPECT_EQ(alice->credits, top);
    // The same rule for a stored record with no player in play: levels 3 and 2 are refunded into
    // the record's own credits.
    record_values stored;
    stored.items[ITEM_REGEN] = 3;
    RefundAboveMaximum(stored);
    EXPECT_EQ(stored.items[ITEM_REGEN], 1u);
    EXPECT_EQ(stored.credits, top);
}

TEST_F(Catalogue, SaleOfNoUpgradeOrOfALevelOutsideItsRangeIsZeroWithAWarning) {
    // ITEM_COUNT is one past the last entry, so the first index outside the catalogue is already
    // refused.
    EXPECT_EQ(CRPGI::GetItemSale(ITEM_COUNT, 1), 0u);
    EXPECT_EQ(LinesWith("HAVLOK Plugin: Warning (items/rpgi:", "): item_index > ITEM_COUNT"), 1u);
    EXPECT_EQ(CRPGI::GetItemSale(ITEM_REGEN, 0), 0u);
    EXPECT_EQ(CRPGI::GetItemSale(ITEM_REGEN, 6), 0u); // maximum 5
    // One warning for level 0 and one for level 6. The maximum itself is still sold, as the next
    // line shows.
    EXPECT_EQ(LinesWith("HAVLOK Plugin: Warning (items/rpgi:", "): (lvl > item->maxlevel) || (lvl < 1)"), 2u);
    EXPECT_EQ(CRPGI::GetItemSale(ITEM_REGEN, 5), 35u);
}

// Covers what becomes of an entered maximum: the sign is dropped, a fraction is cut off, a value
// above the upgrade's limit becomes the limit, and zero or text that is no number brings back the
// default. So "-7" gives 7, "2.9" gives 2, and "-0" for Denial gives its default of 3.
TEST_F(Catalogue, MaximumLevelsAreClampedRestoredAndTakenAsMagnitudes) {
    struct Case {
        const char *shortname, *text;
        uint32_t maxlevel;
        const char *reads;
    } cases[] = {
        {"stealth", "9", 5, "5"}, // its limit
        {"vamp", "0", 10, "10"},  // the default
        {"vamp", "-7", 7, "7"},
        {"vamp", "abc", 10, "10"},
        {"regen", "3", 3, "3"},
        {"regen", "15", 15, "15"},
        {"regen", "2.9", 2, "2"},
        {"regen", "99999999999", 15, "15"},
        {"regen", "-99999999999", 15, "15"},
        {"denial", "-0", 3, "3"},
        {"hbonus", "12", 12, "12"},
    };
    for (const Case &c : cases) {
        std::string setting = std::string("havlok_") + c.shortname + "_maxlevel";
        Set(setting, c.text);
        const item_type *item = nullptr;
        for (const item_type &entry : CRPG::item_types)
            item = strcmp(entry.shortname, c.shortname) == 0 ? &entry : item;
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->maxlevel, c.maxlevel) << setting << " " << c.text;
        // The variable's text must agree with the number in use, so that someone who reads the
        // setting sees the maximum in force.
        EXPECT_EQ(Text(setting), c.reads) << setting << " " << c.text;
    }
}

// Counts the runs of the maximum-level callback for one variable.
int g_runs = 0;
// Counts before it passes the call on. When the real callback writes a corrected text back, the
// variable calls this function again from inside that call, so a correction shows as a second run.
void counted_maximum(CRPG_Setting *setting, const char *new_value, const char *old_value) {
    ++g_runs;
    CRPGI::CVARItemMaxLvl(setting, new_value, old_value);
}

TEST_F(Catalogue, TheVariableIsWrittenBackOnlyWhenItsTextDiffers) {
    // Registration already ran each callback once; it returned, or this test would not run.
    g_runs = 0;
    // A second setting bound to Regeneration's maximum, with the same default of 5 and so the same
    // limit of 15. Its registration runs the callback once, and "5" needs no correction.
    CRPG_Setting *s = CRPG_Setting::CreateVar("regen_maxlevel_counted", "5", "", VAR_UINT,
                                              &CRPG::item_types[ITEM_REGEN].maxlevel, counted_maximum);
    EXPECT_EQ(g_runs, 1);

    // "20" runs the callback, which writes "15"; that runs it again, finds the text right and
    // stops, hence 2. The next row sets "15" over "15" and still counts one run. A callback that
    // wrote back regardless would call itself without end.
    struct Case {
        const char *text;
        int runs; // the set, plus one for a write back
        const char *reads;
    } cases[] = {
        {"5", 1, "5"}, {"20", 2, "15"}, {"15", 1, "15"}, {"-4", 2, "4"}, {"0", 2, "5"}, {"x", 2, "5"},
    };
    for (const Case &c : cases) {
        g_runs = 0;
        s->cvar->SetValue(c.text);
        EXPECT_EQ(g_runs, c.runs) << c.text;
        EXPECT_STREQ(s->cvar->GetString(), c.reads) << c.text;
    }
}

TEST_F(Catalogue, AMaximumSettingOfNoUpgradeRevertsToItsDefault) {
    uint32_t target = 0;
    // The target is a local variable that belongs to no catalogue entry, so there is no limit to
    // apply. The callback restores the default of 4 in both the text and the target.
    CRPG_Setting *s =
        CRPG_Setting::CreateVar("nothing_maxlevel", "4", "", VAR_UINT, &target, CRPGI::CVARItemMaxLvl);
    s->cvar->SetValue("9");
    EXPECT_STREQ(s->cvar->GetString(), "4");
    EXPECT_EQ(target, 4u);
    // The stray setting must not have pushed a real upgrade past its limit.
    for (const item_type &item : CRPG::item_types)
        EXPECT_LE(item.maxlevel, item.maxlevel_limit) << item.shortname;
}

// Levels above a lowered maximum are refunded at the full price, not at the sale percentage. Alice
// falls from 5 to 3 and gets 45 for level 5 and 35 for level 4. Bob, at level 2, is below the new
// maximum and keeps his level and credits.
TEST_F(Catalogue, LoweringAMaximumRefundsTheFullPriceOfEveryLevelAbove) {
    CRPG_Player *alice = Join("Alice");
    CRPG_Player *bob = Join("Bob");
    ASSERT_NE(alice, nullptr);
    ASSERT_NE(bob, nullptr);
    alice->items[ITEM_REGEN].level = 5;
    alice->items[ITEM_VAMP].level = 4;
    bob->items[ITEM_REGEN].level = 2;
    bob->credits = 7;

    Set("havlok_regen_maxlevel", "3");
    EXPECT_EQ(alice->items[ITEM_REGEN].level, 3u);
    EXPECT_EQ(alice->credits, 45u + 35u);
    EXPECT_EQ(alice->items[ITEM_VAMP].level, 4u);
    EXPECT_EQ(bob->items[ITEM_REGEN].level, 2u);
    EXPECT_EQ(bob->credits, 7u);

    // A value clamped on the way strips once, at the clamped maximum.
    alice->items[ITEM_STEALTH].level = 5;
    Set("havlok_stealth_maxlevel", "-2");
    EXPECT_EQ(alice->items[ITEM_STEALTH].level, 2u);
    // The 80 from before, plus Stealth levels 5, 4 and 3 at 55, 45 and 35: 215 in all. The
    // callback runs for "-2" and again for the "2" written back, and the second run must not
    // refund anything more.
    EXPECT_EQ(alice->credits, 80u + 55u + 45u + 35u);
}

// Taking a level away asks the upgrade's sell callback first, and Health+ refuses while it is
// switched off. The new maximum holds all the same, so the player stays above it until a later
// change of the maximum tries again.
TEST_F(Catalogue, ARefusedSaleStopsThatPlayersReductionUntilTheNextChange) {
    CRPG_Player *alice = Join("Alice");
    CRPG_Player *bob = Join("Bob");
    alice->items[ITEM_HBONUS].level = 14;
    bob->items[ITEM_REGEN].level = 5;
    Set("havlok_hbonus_enable", "0");

    Set("havlok_hbonus_maxlevel", "-12"); // written back as 12: the stripping runs once, for "12"
    EXPECT_EQ(CRPG::item_types[ITEM_HBONUS].maxlevel, 12u);
    EXPECT_EQ(alice->items[ITEM_HBONUS].level, 14u);
    EXPECT_EQ(alice->credits, 0u);
    // Alice is two levels above the maximum but causes one warning, because her reduction ends at
    // the first refusal.
    EXPECT_EQ(LinesWith("Warning (items/rpgi:", "Alice keeps Health+ Lvl 14"), 1u);

    // Other upgrades and players are not held up.
    Set("havlok_regen_maxlevel", "4");
    EXPECT_EQ(bob->items[ITEM_REGEN].level, 4u);
    EXPECT_EQ(bob->credits, 45u);

    // The next change after Health+ is switched back on brings the level down.
    Set("havlok_hbonus_enable", "1");
    // The text is already "12", but setting it again still runs the callback, and that is enough
    // to retry the reduction.
    Set("havlok_hbonus_maxlevel", "12");
    EXPECT_EQ(alice->items[ITEM_HBONUS].level, 12u);
    // Health+ costs 10 and rises by 10, so level 14 gives back 140 and level 13 gives 130.
    EXPECT_EQ(alice->credits, 140u + 130u);
    // Still the one warning from the refused attempt, as the count runs over the whole console.
    EXPECT_EQ(LinesWith("Warning (items/rpgi:", "Alice keeps"), 1u);
}

TEST_F(Catalogue, OnlyHealthBonusRefusesAndOnlyWhileItIsOff) {
    CRPG_Player *alice = Join("Alice");
    for (const item_type &item : CRPG::item_types) {
        if (item.index == ITEM_HBONUS)
            continue;
        EXPECT_TRUE(item.buy_callback(alice)) << item.shortname;
        EXPECT_TRUE(item.sell_callback(alice)) << item.shortname;
    }
    // Health+ accepts only with both the general switch and its own switch on; the four rows are
    // all the combinations. Buying and selling follow the same rule.
    struct Case {
        const char *enable, *hbonus_enable;
        bool accepts;
    } cases[] = {{"1", "1", true}, {"0", "1", false}, {"1", "0", false}, {"0", "0", false}};
    const item_type &hbonus = CRPG::item_types[ITEM_HBONUS];
    for (const Case &c : cases) {
        Set("havlok_enable", c.enable);
        Set("havlok_hbonus_enable", c.hbonus_enable);
        EXPECT_EQ(hbonus.buy_callback(alice), c.accepts) << c.enable << c.hbonus_enable;
        EXPECT_EQ(hbonus.sell_callback(alice), c.accepts) << c.enable << c.hbonus_enable;
    }
    EXPECT_EQ(hbonus.buy_callback, &CRPGI_HBonus::BuyItem);
}

TEST_F(Catalogue, TheUpgradesAreToldOfPlayersAndWarnOnlyOfAMissingOne) {
    CRPG_Player *alice = Join("Alice");
    // Taken after Alice has joined, so that lines printed by the joining itself do not count.
    size_t before = console().size();
    CRPGI::AddPlayer(alice);
    CRPGI::DelPlayer(alice);
    EXPECT_EQ(console().size(), before);
    CRPGI::AddPlayer(nullptr);
    CRPGI::DelPlayer(nullptr);
    // One warning from each of the two calls with a null player, which both must survive.
    EXPECT_EQ(LinesWith("HAVLOK Plugin: Warning (items/rpgi:", "): player == NULL"), 2u);
}

} // namespace
