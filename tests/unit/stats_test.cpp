// The experience, level and credit rules.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "IEngineSound.h"
#include "fixture_engine.h"
#include "havlok.h"
#include "havlok_console.h"
#include "havlok_counts.h"
#include "havlok_stats.h"
#include "havlok_textdb.h"
#include "irecipientfilter.h"
#include "wait_bound.h"

namespace {

using fixture::SentMessage;
using S = CRPG_GlobalSettings;
using Stats = CRPG_StatsManager;

struct PlayedSound {
    std::vector<int> recipients;
    std::string sample;
    float volume;
};

// Stands in for the engine's sound interface: precaching reports success and each emitted sound is
// kept in `played`, so a test can check who heard what and how loud.
class RecordingSound : public IEngineSound {
  public:
    std::vector<PlayedSound> played;
    bool PrecacheSound(const char *, bool) override { return true; }
    bool IsSoundPrecached(const char *) override { return true; }
    void EmitSound(IRecipientFilter &filter, int, int, const char *sample, float volume, float, int, int,
                   const Vector *, const Vector *, CUtlVector<Vector, CUtlMemory<Vector>> *, bool, float,
                   int) override {
        // The sample name and the recipient indexes are copied during the call, so the record
        // doesn't depend on the caller's filter or string afterwards.
        PlayedSound s{{}, sample, volume};
        for (int i = 0; i < filter.GetRecipientCount(); ++i)
            s.recipients.push_back(filter.GetRecipientIndex(i));
        played.push_back(s);
    }
};

// The settings the rules read, at their defaults; everything is put back afterwards.
class StatsTest : public fixture::EngineFixture {
  protected:
    // The language must be loaded and the player table made before any test calls Join, which
    // reads `deflang` and adds a record. Only the two enable switches are saved, as TearDown gives
    // the other settings fixed values.
    void SetUp() override {
        EngineFixture::SetUp();
        saved_enable = S::enable;
        saved_bot_enable = S::bot_enable;
        S::enable = true;
        S::bot_enable = true;
        S::exp_notice = true;
        S::announce_newlvl = true;
        S::bot_maxlevel = 250;
        UseDefaultRules();
        CRPG_TextDB::LoadDefault();
        MakePlayerTable();
        // Level-up sounds go to the recorder from here on.
        s_esounds = &sound;
        // Bots level up here without shopping (their purchases have tests of their own).
        for (item_type &item : CRPG::item_types)
            item.enable = false;
    }
    // The sound pointer is cleared first because `sound` is a member of the fixture and goes away
    // with it.
    void TearDown() override {
        s_esounds = nullptr;
        EngineFixture::TearDown();
        CRPG_TextDB::UnloadLanguages();
        S::enable = saved_enable;
        S::bot_enable = saved_bot_enable;
        S::exp_notice = S::announce_newlvl = false;
        S::bot_maxlevel = 0;
        ClearRules();
    }

    // Connects a client and gives it a record with a language and a team. Userids count up from 10
    // and are not reused within a test, so 999 and -1 match nobody. Setting the team here doesn't
    // touch the team counts; tests that need them call Teams.
    CRPG_Player *Join(const char *name, cssteam_t team, bool bot = false) {
        int index = server.Connect(name, bot ? "BOT" : "STEAM_0:0:1", next_userid++, bot);
        CRPG_Player *player = AddRecord(index);
        player->lang = CRPG_TextDB::deflang;
        player->team = team;
        return player;
    }
    void Leave(CRPG_Player *player) {
        // The index is read before the record is deleted, since the disconnect still needs it.
        int index = player->index;
        CRPG_Player::del_node(player);
        server.Disconnect(index);
    }
    // Sets the counts the team ratio is worked out from, regardless of how many players have
    // really joined, so a test can have 5 against 10 with a single player.
    void Teams(int t, int ct) {
        CRPG_TeamBalance::teamt_count = t;
        CRPG_TeamBalance::teamct_count = ct;
    }

    std::vector<std::string> HintsTo(int index) const { return TextsTo(CRPG_Utils::hinttext, index); }
    std::vector<std::string> ChatTo(int index) const { return TextsTo(CRPG_Utils::textmsg, index); }
    // Only messages addressed to exactly this one index match; one sent to several recipients at
    // once would not be found under any of them. The texts come back in the order they were sent.
    std::vector<std::string> TextsTo(int id, int index) const {
        std::vector<std::string> texts;
        for (const SentMessage &m : server.messages) {
            if (m.id == id && m.recipients == std::vector<int>{index})
                texts.push_back(m.text_after_byte());
        }
        return texts;
    }
    // The line must begin with the warning prefix for havlok_stats, and the condition must fill
    // the rest of it up to the newline; what stands between the prefix and "): " is not compared.
    // Asking for "player == NULL" therefore doesn't match the longer "(a_player == NULL ||
    // v_player == NULL)".
    bool Warned(const std::string &condition) const {
        for (const std::string &line : console()) {
            if (line.rfind("HAVLOK Plugin: Warning (havlok_stats:", 0) == 0 &&
                line.find("): " + condition + "\n") != std::string::npos)
                return true;
        }
        return false;
    }

    RecordingSound sound;
    int next_userid = 10;
    bool saved_enable = false, saved_bot_enable = false;
};

// ---- quota and levels ----

TEST_F(StatsTest, QuotaOfALevel) {
    // With the default rules the quota is 250 + 50 × level from level 2 on: 350 at level 2, 49950
    // at level 994, and 50000 at level 995, where the maximum takes over. Levels 0 and 1 both need
    // just the starting 250.
    struct Case {
        unsigned level, quota;
    } cases[] = {{0, 250}, {1, 250}, {2, 350}, {3, 400}, {4, 450}, {994, 49950}, {995, 50000}, {996, 50000},
                 // 2^31 × 50 wraps to 0 in 32 bits: the quota of a huge level stays at the maximum
                 {2147483648u, 50000}, {UINT_MAX, 50000}};
    for (const Case &c : cases)
        EXPECT_EQ(Stats::LvltoExp(c.level), c.quota) << c.level;
    S::exp_max = 100;
    EXPECT_EQ(Stats::LvltoExp(1), 100u); // the maximum caps level 1 too
}

// The count exactly as the rule states it, one level at a time, up to the highest level.
unsigned plain_count(unsigned level, unsigned exp) {
    // A quota of 0 is taken as 1; otherwise a level would use up no experience and the loop would
    // run on to the highest level.
    auto quota = [](unsigned l) {
        unsigned q = Stats::LvltoExp(l);
        return q ? q : 1u;
    };
    unsigned i = 0;
    while (level + i < kHighestCount && exp > quota(level + i)) {
        exp -= quota(level + i);
        ++i;
    }
    // Experience that exactly meets the quota still earns the level. From level 1 with 600, the
    // loop takes 250 and leaves 350, which equals the quota of level 2, so the count is 2.
    if (level + i < kHighestCount && exp == quota(level + i))
        ++i;
    return i;
}

// Checks calc_lvl_inc against the plain count, first on chosen edges (exact quotas, one above, no
// increase, a zero maximum, the highest level), then on random rules.
TEST_F(StatsTest, LevelCountMatchesTheLevelByLevelCount) {
    struct Case {
        unsigned start, inc, max, level, exp;
    } cases[] = {
        {250, 50, 50000, 1, 0},          {250, 50, 50000, 1, 249},         {250, 50, 50000, 1, 250},
        {250, 50, 50000, 1, 600},        {250, 50, 50000, 1, 601},         {250, 50, 50000, 990, 250000},
        {250, 50, 50000, 995, 49999},    {250, 50, 50000, 995, 50000},     {250, 50, 50000, 995, 100001},
        {250, 50, 50000, 1, UINT_MAX},   {250, 50, 50000, 5000, UINT_MAX}, {250, 0, 50000, 1, 1000000},
        {0, 50, 50000, 1, 1000},         {7, 3, 20, 0, 12345},             {1, 1, UINT_MAX, 2, UINT_MAX},
        {0, 1, UINT_MAX, 0, UINT_MAX},   {250, 50, 0, 1, 100000},          {0, 0, 5, 1, 1000000},
        // the count stops at the highest level, and a level beyond it rises no further
        {2, 1, 5, kHighestCount - 2, 30}, {3, 7, 100, kHighestCount, 2000}, {3, 7, 100, UINT_MAX, 2000},
        {0, 0, 5, kHighestCount - 3, 10},
    };
    for (const Case &c : cases) {
        S::exp_start = c.start;
        S::exp_inc = c.inc;
        S::exp_max = c.max;
        EXPECT_EQ(Stats::calc_lvl_inc(c.level, c.exp), plain_count(c.level, c.exp))
            << c.start << " " << c.inc << " " << c.max << " level " << c.level << " exp " << c.exp;
    }

    // The fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937 random(5);
    for (int n = 0; n < 2000; ++n) {
        // The small ranges make zero quotas, and maximums below the starting quota, come up among
        // the 2000 rounds.
        S::exp_start = random() % 40;
        S::exp_inc = random() % 6;
        S::exp_max = random() % 300;
        // About one round in four starts between 47 below and 2 above the highest level, to test
        // the stop there; the others start below level 100.
        unsigned level = random() % 4 == 0 ? kHighestCount + 2 - random() % 50 : random() % 100;
        unsigned exp = random() % 20000;
        ASSERT_EQ(Stats::calc_lvl_inc(level, exp), plain_count(level, exp))
            << S::exp_start << " " << S::exp_inc << " " << S::exp_max << " level " << level << " exp " << exp;
    }
}

TEST_F(StatsTest, AQuotaOfZeroCountsAsOneAndAnswersAtOnce) {
    S::exp_start = 0;
    S::exp_max = 0;
    auto began = std::chrono::steady_clock::now();
    // Each level costs 1 here and UINT_MAX is more than enough, so the highest level is what ends
    // the count.
    EXPECT_EQ(Stats::calc_lvl_inc(1, UINT_MAX), kHighestCount - 1); // up to the highest level
    EXPECT_EQ(Stats::calc_lvl_inc(kHighestCount, UINT_MAX), 0u);
    EXPECT_EQ(Stats::calc_lvl_inc(7, 3), 3u);
    EXPECT_EQ(Stats::calc_lvl_inc(7, 0), 0u);
    // The same price of 1, reached this time by the maximum capping a starting quota of 250 rather
    // than by the zero rule.
    S::exp_start = 250;
    S::exp_inc = 0;
    S::exp_max = 1;
    EXPECT_EQ(Stats::calc_lvl_inc(1, UINT_MAX), kHighestCount - 1);
    // A level-by-level count up to the highest level, two thousand million of them, would take far
    // longer; the answer takes microseconds.
    EXPECT_LT(std::chrono::steady_clock::now() - began, fixture::kWaitBound);

    // Nothing gained at a quota of 0 asks for no level.
    S::exp_max = 0;
    CRPG_Player *player = Join("Zero", TEAM_T);
    Stats::add_exp(player, 0, true);
    EXPECT_EQ(player->level, 1u);
    EXPECT_FALSE(Warned("!lvl_inc"));
    // Five points at a price of 1 each are five levels, from 1 to 6.
    Stats::add_exp(player, 5, true);
    EXPECT_EQ(player->level, 6u);
}

// The ratio is the team's own count over the other's: with 5 T and 10 CT it is 10 / 5 = 2 for CT
// and 0.5 for T. A player on no team gets 0.
TEST_F(StatsTest, TeamRatio) {
    Teams(5, 10);
    EXPECT_FLOAT_EQ(Stats::team_ratio(TEAM_CT), 2.0f);
    EXPECT_FLOAT_EQ(Stats::team_ratio(TEAM_T), 0.5f);
    EXPECT_EQ(Stats::team_ratio(TEAM_NONE), 0.0f);
    Teams(0, 3);
    EXPECT_EQ(Stats::team_ratio(TEAM_CT), 0.0f); // no division by an empty team
    EXPECT_EQ(Stats::team_ratio(TEAM_T), 0.0f);
}

// ---- experience and levels ----

TEST_F(StatsTest, LevelUpsKeepNoSurplusAndPayCredits) {
    // 240 + 100 passes the quota of 250 and the 90 left over are dropped. 600 pays for two levels,
    // 250 and then 350, at 5 credits each. 249 falls one short, so the experience stays and no
    // credits are paid.
    struct Case {
        unsigned exp, gain, level, credits;
    } cases[] = {{240, 100, 2, 5}, {0, 600, 3, 10}, {0, 249, 1, 0}, {0, 250, 2, 5}};
    for (const Case &c : cases) {
        CRPG_Player *player = Join("P", TEAM_T);
        player->exp = c.exp;
        player->credits = 7;
        Stats::add_exp(player, c.gain, true);
        EXPECT_EQ(player->level, c.level) << c.exp << "+" << c.gain;
        EXPECT_EQ(player->exp, c.level == 1 ? c.exp + c.gain : 0u) << c.exp << "+" << c.gain;
        EXPECT_EQ(player->credits, 7 + c.credits) << c.exp << "+" << c.gain;
        Leave(player);
    }
}

TEST_F(StatsTest, ANewLevelIsAnnouncedAndTheNewcomerTextsComeFirst) {
    CRPG_Player *other = Join("Other", TEAM_CT);
    CRPG_Player *player = Join("Alice", TEAM_T);
    // The newcomer texts are looked up by id in the loaded language, so rewording them doesn't
    // break the test.
    const std::string newbie1 = CRPG_TextDB::deflang->IDtoKey(15)->text;
    const std::string newbie2 = CRPG_TextDB::deflang->IDtoKey(16)->text;

    Stats::add_exp(player, 250, false);
    // The hint shows 250/250, the total against level 1's quota, although the same call then
    // raises the level and sets the experience back to 0.
    EXPECT_EQ(HintsTo(player->index),
              (std::vector<std::string>{"Experience Gained: 250+\nExperience Quota: 250/250"}));
    EXPECT_EQ(ChatTo(other->index), (std::vector<std::string>{"Alice is now Level 2\n"}));
    EXPECT_EQ(ChatTo(player->index),
              (std::vector<std::string>{"Alice is now Level 2\n", newbie1 + "\n", newbie2 + "\n"}));
    ASSERT_EQ(sound.played.size(), 1u);
    EXPECT_EQ(sound.played[0].sample, "buttons/blip2.wav");
    EXPECT_EQ(sound.played[0].volume, 0.7f);
    EXPECT_EQ(sound.played[0].recipients, (std::vector<int>{player->index}));
    EXPECT_TRUE(ConsoleHas("HAVLOK Plugin: Alice is now level 2 (1 level increase(s))\n"));

    // Cleared so that the checks below see only the second level-up. With announcements off, the
    // player alone is told of the new credits, 5 from each level, and the newcomer texts are not
    // repeated.
    server.messages.clear();
    S::announce_newlvl = false;
    Stats::add_exp(player, 350, false);
    EXPECT_EQ(player->level, 3u);
    EXPECT_EQ(ChatTo(player->index),
              (std::vector<std::string>{
                  "You have new credits (10 total). Type \"rpgmenu\" to buy upgrades.\n"}));
    EXPECT_TRUE(ChatTo(other->index).empty());
}

// Either the last argument of add_exp or the setting suppresses the hint, but the experience still
// counts: 30 + 40 = 70, and the next 5 show as 75/250.
TEST_F(StatsTest, HintOnlyWhenNoticeIsOnAndNotHidden) {
    CRPG_Player *player = Join("Alice", TEAM_T);
    Stats::add_exp(player, 30, true);
    S::exp_notice = false;
    Stats::add_exp(player, 40, false);
    EXPECT_TRUE(HintsTo(player->index).empty());
    EXPECT_EQ(player->exp, 70u);
    S::exp_notice = true;
    Stats::add_exp(player, 5, false);
    EXPECT_EQ(HintsTo(player->index), (std::vector<std::string>{"Experience Gained: 5+\nExperience Quota: 75/250"}));
}

TEST_F(StatsTest, BotsLevelQuietlyUpToTheirLimit) {
    CRPG_Player *bot = Join("Bot", TEAM_T, true);
    bot->level = 249;
    bot->credits = 100;
    // Exactly one quota, so the bot rises one level and lands on its limit of 250, which is still
    // allowed. It gets its credits and the chat line but no sound.
    Stats::add_exp(bot, Stats::LvltoExp(249), true);
    EXPECT_EQ(bot->level, 250u);
    EXPECT_EQ(bot->credits, 105u);
    EXPECT_TRUE(sound.played.empty());
    EXPECT_EQ(ChatTo(bot->index), (std::vector<std::string>{"Bot is now Level 250\n"}));

    Stats::add_exp(bot, Stats::LvltoExp(250), true); // 251 is above the limit
    EXPECT_EQ(bot->level, 1u);
    EXPECT_EQ(bot->exp, 0u);
    EXPECT_EQ(bot->credits, 0u);
    EXPECT_TRUE(ConsoleHas("HAVLOK Plugin: Bot Bot has surpassed the maximum level of 250, resetting its stats\n"));

    // A limit of 0 means no limit, so the same step from 250 to 251 now stands.
    S::bot_maxlevel = 0;
    bot->level = 250;
    Stats::add_exp(bot, Stats::LvltoExp(250), true);
    EXPECT_EQ(bot->level, 251u);

    // With bots switched off, a gain that would be worth several levels changes nothing.
    S::bot_enable = false;
    Stats::add_exp(bot, 100000, false);
    EXPECT_EQ(bot->level, 251u);
    EXPECT_EQ(bot->exp, 0u);
}

// Both misuses warn and leave things as they were: a level-up of 0 levels, and a gain for no
// player.
TEST_F(StatsTest, NoLevelsAndNoPlayerAreWarnings) {
    CRPG_Player *player = Join("Alice", TEAM_T);
    Stats::player_new_lvl(player, 0);
    EXPECT_TRUE(Warned("!lvl_inc"));
    EXPECT_EQ(player->level, 1u);
    Stats::add_exp(nullptr, 10, false);
    EXPECT_TRUE(Warned("player == NULL"));
}

// ---- the events ----

TEST_F(StatsTest, DamageIsPaidByWeapon) {
    // Health and armour are added and multiplied by the damage rate, and a fraction rounds up: 1 ×
    // 12.01 pays 13. A knife, in any case of letters, pays the knife rate only where that is
    // higher: 30 × 8 = 240, but with rates 2 and 1.5 it pays 30 × 2 = 60. A missing weapon name
    // pays the normal rate and negative damage pays nothing.
    struct Case {
        const char *weapon;
        int health, armor;
        float damage, knife;
        unsigned exp;
    } cases[] = {
        {"knife", 25, 5, 1.0f, 8.0f, 240}, {"KNIFE", 25, 5, 1.0f, 8.0f, 240}, {"deagle", 25, 5, 1.0f, 8.0f, 30},
        {"knife", 25, 5, 2.0f, 1.5f, 60},  {"ak47", 1, 0, 12.01f, 8.0f, 13},  {"knifes", 10, 0, 1.0f, 8.0f, 10},
        {nullptr, 10, 0, 1.0f, 8.0f, 10},  {"ak47", -20, 0, 1.0f, 8.0f, 0},
    };
    CRPG_Player *victim = Join("Victim", TEAM_CT);
    for (const Case &c : cases) {
        // A new attacker for each case starts at 0 experience, and the largest payment, 240, stays
        // under the first quota of 250, so the level must remain 1.
        CRPG_Player *attacker = Join("Attacker", TEAM_T);
        S::exp_damage = c.damage;
        S::exp_knifedmg = c.knife;
        Stats::PlayerDamage(attacker, victim, c.weapon, c.health, c.armor);
        EXPECT_EQ(attacker->exp, c.exp) << (c.weapon ? c.weapon : "(null)") << " " << c.health;
        EXPECT_EQ(attacker->level, 1u);
        EXPECT_TRUE(HintsTo(attacker->index).empty());
        Leave(attacker);
    }
    CRPG_Player *mate = Join("Mate", TEAM_CT);
    Stats::PlayerDamage(mate, victim, "knife", 50, 0);
    EXPECT_EQ(mate->exp, 0u);
    S::enable = false;
    // The victim changes sides so that only the plug-in's switch can be what stops the payment; as
    // a team mate it would have paid nothing anyway.
    victim->team = TEAM_T;
    Stats::PlayerDamage(mate, victim, "knife", 50, 0);
    EXPECT_EQ(mate->exp, 0u);
}

TEST_F(StatsTest, KillsPayTheVictimsLevel) {
    CRPG_Player *killer = Join("Killer", TEAM_T);
    CRPG_Player *victim = Join("Victim", TEAM_CT);
    CRPG_Player *mate = Join("Mate", TEAM_T);
    victim->level = 3;
    Stats::PlayerKill(killer->userid, victim->userid, true);
    EXPECT_EQ(killer->exp, 95u);
    EXPECT_EQ(HintsTo(killer->index), (std::vector<std::string>{"Experience Gained: 95+\nExperience Quota: 95/250"}));

    killer->exp = 0;
    // Kill experience is cut down to a whole number before the headshot bonus is added: 7.5 × 3 =
    // 22.5 gives 22, and the next kill's 22 + 0.6 gives 22 again, 44 in total. Adding first would
    // make 23.1 and a total of 45.
    S::exp_kill = 7.5f; // 22.5
    Stats::PlayerKill(killer->userid, victim->userid, false);
    EXPECT_EQ(killer->exp, 22u);
    S::exp_headshot = 0.6f; // 22 + 0.6
    Stats::PlayerKill(killer->userid, victim->userid, true);
    EXPECT_EQ(killer->exp, 44u);

    killer->exp = 0;
    // These four pay nothing and must not warn either; only a userid that should belong to a
    // player but doesn't, 999 below, is reported.
    Stats::PlayerKill(killer->userid, mate->userid, true);    // team kill
    Stats::PlayerKill(killer->userid, killer->userid, true);  // suicide
    Stats::PlayerKill(0, victim->userid, true);               // the world
    Stats::PlayerKill(killer->userid, -1, true);
    EXPECT_EQ(killer->exp, 0u);
    EXPECT_FALSE(Warned("(a_player == NULL || v_player == NULL)"));
    Stats::PlayerKill(killer->userid, 999, true);
    EXPECT_TRUE(Warned("(a_player == NULL || v_player == NULL)"));
    EXPECT_EQ(killer->exp, 0u);
}

// The payment is a share of the player's quota times the opposing count over the player's own, so
// a plant by 5 T against 10 CT counts double. It rounds up. A side counted as empty, or a player
// on no team, earns nothing.
TEST_F(StatsTest, ObjectivesPayTheQuotaWeightedByTheTeams) {
    struct Case {
        void (*handler)(int);
        cssteam_t team;
        int t, ct;
        unsigned exp;
    } cases[] = {
        {Stats::BombPlanted, TEAM_T, 5, 10, 76},   // 250 × 0.15f × 2 is just above 75
        {Stats::HostageRescued, TEAM_CT, 4, 4, 26}, {Stats::BombDefused, TEAM_CT, 4, 4, 76},
        {Stats::BombExploded, TEAM_T, 10, 5, 26},   {Stats::VipEscaped, TEAM_CT, 3, 0, 0},
        {Stats::BombPlanted, TEAM_NONE, 5, 5, 0},
    };
    for (const Case &c : cases) {
        CRPG_Player *player = Join("P", c.team);
        Teams(c.t, c.ct);
        c.handler(player->userid);
        EXPECT_EQ(player->exp, c.exp) << c.t << ":" << c.ct;
        Leave(player);
    }
    EXPECT_FALSE(Warned("player == NULL"));
    Stats::BombPlanted(999);
    EXPECT_TRUE(Warned("player == NULL"));
}

TEST_F(StatsTest, TheWinningTeamGainsOnlyForObjectiveReasons) {
    CRPG_Player *t = Join("T", TEAM_T);
    CRPG_Player *ct = Join("CT", TEAM_CT);
    CRPG_Player *spectator = Join("S", TEAM_NONE);
    Teams(1, 1);
    // The winner is given as a number: 2 pays the T side and 3 the CT side. Only the seven reasons
    // listed pay; the loop also tries the others from 0 to 15.
    for (int reason = 0; reason <= 15; ++reason) {
        bool pays = reason == 1 || reason == 2 || reason == 3 || reason == 7 || reason == 11 || reason == 12 ||
                    reason == 13;
        // Reset for each reason, since seven payments of 38 would add up to 266, pass the quota of
        // 250 and cause a level-up that sets the experience back to 0.
        t->exp = ct->exp = 0;
        Stats::WinningTeam(2, reason);
        EXPECT_EQ(t->exp, pays ? 38u : 0u) << reason; // 250 × 0.15f, just above 37.5
        EXPECT_EQ(ct->exp, 0u) << reason;
    }
    t->exp = 0;
    // Winners that are neither side pay nobody, the spectator included.
    for (int winner : {0, 1, 4})
        Stats::WinningTeam(winner, 1);
    EXPECT_EQ(t->exp + ct->exp + spectator->exp, 0u);
    // CT wins one against two, so its share is doubled: 250 × 0.15f × 2 is just above 75 and pays
    // 76.
    Teams(2, 1);
    Stats::WinningTeam(3, 1);
    EXPECT_EQ(ct->exp, 76u);
    ct->exp = 0;
    Teams(1, 0); // nobody counted on the winning side
    Stats::WinningTeam(3, 1);
    EXPECT_EQ(ct->exp, 0u);
}

} // namespace
