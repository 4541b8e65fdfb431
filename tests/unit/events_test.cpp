// The routing of game events to the player records, the team counters and the progression rules.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fixture_engine.h"
#include "havlok.h"
#include "havlok_console.h"
#include "havlok_misc.h"
#include "havlok_stats.h"
#include "havlok_textdb.h"
#include "serverplugin_havlok.h"

namespace {

using fixture::SentMessage;
using S = CRPG_GlobalSettings;

// An event as the game fires it: a name and the fields that were set; absent fields give the
// caller's default.
class FakeEvent : public IGameEvent {
  public:
    explicit FakeEvent(std::string name, std::map<std::string, std::string> fields = {})
        : name(std::move(name)), fields(std::move(fields)) {}

    const char *GetName() const override { return name.c_str(); }
    // Tests for presence, not content: a field set to an empty string is not empty here. A null
    // key is looked up as the empty name.
    bool IsEmpty(const char *key) override { return !fields.count(key ? key : ""); }
    bool GetBool(const char *key, bool def) override { return IsEmpty(key) ? def : fields[key] != "0"; }
    // std::stoi throws on text that holds no number, so a field read this way has to begin with
    // one.
    int GetInt(const char *key, int def) override { return IsEmpty(key) ? def : std::stoi(fields[key]); }
    float GetFloat(const char *key, float def) override {
        return IsEmpty(key) ? def : std::stof(fields[key]);
    }
    const char *GetString(const char *key, const char *def) override {
        return IsEmpty(key) ? def : fields[key].c_str();
    }
    void SetBool(const char *key, bool value) override { fields[key] = value ? "1" : "0"; }
    void SetInt(const char *key, int value) override { fields[key] = std::to_string(value); }
    void SetFloat(const char *key, float value) override { fields[key] = std::to_string(value); }
    void SetString(const char *key, const char *value) override { fields[key] = value; }

    std::string name;
    std::map<std::string, std::string> fields;
};

class EventsTest : public fixture::EngineFixture {
  protected:
    // The languages are loaded before any player joins because Join gives each record the default
    // one. The rules start from the shipped defaults, which the expected experience in the tests
    // is worked out from.
    void SetUp() override {
        EngineFixture::SetUp();
        saved_enable = S::enable;
        S::enable = true;
        S::bot_enable = true;
        UseDefaultRules();
        CRPG_TextDB::LoadDefault();
        MakePlayerTable();
    }
    void TearDown() override {
        // The records go first, while the language they refer to is still loaded. ClearRules comes
        // last and leaves the team counters at 0 whatever the freeing of the records did to them.
        EngineFixture::TearDown();
        CRPG_TextDB::UnloadLanguages();
        S::enable = saved_enable;
        S::bot_enable = false;
        ClearRules();
    }

    // Puts a player into the lowest free slot with a user id counted up from 10. The Steam id is
    // the same for all of them, so events tell players apart by user id. The team is written
    // straight into the record and the team counters do not move; a test that needs them fires
    // player_team or sets them itself.
    CRPG_Player *Join(const char *name, cssteam_t team) {
        int index = server.Connect(name, "STEAM_0:0:1", next_userid++);
        CRPG_Player *player = AddRecord(index);
        player->lang = CRPG_TextDB::deflang;
        player->team = team;
        return player;
    }
    // The index is read before del_node ends the record's life. Freeing the slot afterwards lets
    // the next Join use it again.
    void Leave(CRPG_Player *player) {
        int index = player->index;
        CRPG_Player::del_node(player);
        server.Disconnect(index);
    }
    void Fire(const std::string &name, std::map<std::string, std::string> fields = {}) {
        FakeEvent event(name, std::move(fields));
        g_HAVLOKPlugin.FireGameEvent(&event);
    }
    static std::string Id(const CRPG_Player *player) { return std::to_string(player->userid); }

    // The warnings of the dispatch, by their text after the location.
    std::vector<std::string> Warnings() const {
        std::vector<std::string> found;
        for (const std::string &line : console()) {
            // A line such as "HAVLOK Plugin: Warning (serverplugin_havlok:120): player == NULL"
            // yields "player == NULL" with its newline: the 3 skips "): ". The source line number
            // is dropped, so the expectations survive edits to the plug-in.
            const std::string prefix = "HAVLOK Plugin: Warning (serverplugin_havlok:";
            size_t end = line.find("): ");
            if (line.rfind(prefix, 0) == 0 && end != std::string::npos)
                found.push_back(line.substr(end + 3));
        }
        return found;
    }
    std::vector<std::vector<std::string>> PanelsTo(int index) const {
        std::vector<std::vector<std::string>> panels;
        for (const SentMessage &m : server.messages) {
            // The recipients must be exactly this one player; a panel sent to several at once is
            // not counted.
            if (m.id == CRPG_Utils::vguimenu && m.recipients == std::vector<int>{index})
                panels.push_back(m.strings());
        }
        return panels;
    }

    int next_userid = 10;
    bool saved_enable = false;
};

TEST_F(EventsTest, MissingRecordsWarnWhereTheEventNeedsOne) {
    CRPG_Player *alice = Join("Alice", TEAM_T);
    struct Case {
        const char *name;
        std::map<std::string, std::string> fields;
        const char *warning; // null: silently dropped
    } cases[] = {
        {"player_footstep", {{"userid", "99"}}, nullptr},
        {"player_jump", {{"userid", "99"}}, "player == NULL\n"},
        {"item_pickup", {{"userid", "99"}, {"item", "glock"}}, "player == NULL\n"},
        {"hegrenade_detonate", {{"userid", "99"}}, "player == NULL\n"},
        {"flashbang_detonate", {}, "player == NULL\n"},
        {"detonate", {{"userid", "99"}}, "player == NULL\n"}, // the name is only tested at its end
        {"player_spawn", {{"userid", "99"}}, "player == NULL\n"},
        {"player_death", {{"userid", "99"}, {"attacker", Id(alice)}}, "player == NULL\n"},
        {"player_hurt",
         {{"userid", "99"}, {"attacker", Id(alice)}, {"dmg_health", "10"}},
         "victim == NULL\n"},
        // No attacker record (the world, a fall) comes before the victim is looked at.
        {"player_hurt", {{"userid", "99"}, {"attacker", "0"}, {"dmg_health", "10"}}, nullptr},
        {"player_team", {{"userid", "99"}, {"team", "2"}}, nullptr},
    };
    for (const Case &c : cases) {
        // The console keeps growing through the test, so each case looks only at the warnings
        // beyond the count taken before its event.
        size_t before = Warnings().size();
        Fire(c.name, c.fields);
        std::vector<std::string> warnings = Warnings();
        std::vector<std::string> added(warnings.begin() + (long)before, warnings.end());
        EXPECT_EQ(added, c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{})
            << c.name;
    }
    // Neither the team change of an unknown user nor his death or injury may leave a trace: no
    // counter moves and Alice is paid nothing.
    EXPECT_EQ(CRPG_TeamBalance::teamt_count, 0);
    EXPECT_EQ(alice->exp, 0u);
}

TEST_F(EventsTest, AnEventNotHandledIsReported) {
    // Near misses of handled names: nate is only the tail of detonate, Player_Hurt differs in
    // case, and detonated has the word but not at its end.
    for (const char *name : {"player_blind", "nate", "", "Player_Hurt", "detonated"})
        Fire(name);
    for (const char *name : {"player_blind", "nate", "", "Player_Hurt", "detonated"})
        EXPECT_TRUE(ConsoleHas(std::string("HAVLOK Plugin: Warning: Event \"") + name + "\" was not used\n"))
            << name;
    // The not-used report has no location in brackets, so Warnings() passes over it and must stay
    // empty.
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(EventsTest, TeamChangesTranslateTheGamesNumbersAndKeepTheCounters) {
    struct Case {
        cssteam_t before;
        const char *team; // the game's number; null: the field is absent
        cssteam_t after;
        int t, ct; // counters afterwards, from 3 and 3
    } cases[] = {
        {TEAM_NONE, "2", TEAM_T, 4, 3},
        {TEAM_NONE, "3", TEAM_CT, 3, 4},
        {TEAM_CT, "2", TEAM_T, 4, 2},
        {TEAM_T, "3", TEAM_CT, 2, 4},
        {TEAM_T, "1", TEAM_NONE, 2, 3},
        {TEAM_CT, "0", TEAM_NONE, 3, 2},
        {TEAM_CT, "7", TEAM_NONE, 3, 2},
        {TEAM_T, nullptr, TEAM_NONE, 2, 3},
        {TEAM_NONE, "1", TEAM_NONE, 3, 3},
        {TEAM_T, "2", TEAM_T, 4, 3}, // the same team again is counted again
    };
    // Take CT with "2" from 3 and 3: the T counter gains one and the CT counter loses one, giving
    // 4 and 2. Numbers other than 2 and 3, or a missing field, end in TEAM_NONE and only take the
    // player off his old side.
    for (const Case &c : cases) {
        CRPG_Player *player = Join("P", c.before);
        player->level = 2; // no disclaimer in the way
        CRPG_TeamBalance::teamt_count = 3;
        CRPG_TeamBalance::teamct_count = 3;
        std::map<std::string, std::string> fields{{"userid", Id(player)}};
        if (c.team)
            fields["team"] = c.team;
        Fire("player_team", fields);
        EXPECT_EQ(player->team, c.after) << c.before << " " << (c.team ? c.team : "-");
        EXPECT_EQ(CRPG_TeamBalance::teamt_count, c.t) << c.before << " " << (c.team ? c.team : "-");
        EXPECT_EQ(CRPG_TeamBalance::teamct_count, c.ct) << c.before << " " << (c.team ? c.team : "-");
        Leave(player);
    }
}

// The counters always equal the players on each team: through joins, a switch, spectators and the
// release of the records at a map's end, after which the same players choose again.
TEST_F(EventsTest, TheTeamCountersFollowThePlayersAcrossAMapChange) {
    const char *names[] = {"Alice", "Bob", "Carol"};
    std::vector<int> indexes;
    for (const char *name : names)
        indexes.push_back(Join(name, TEAM_NONE)->index);
    // Looks the records up by index at each call, because the map change replaces them while the
    // slots keep their indexes.
    auto choose = [&](const char *const teams[3]) {
        for (int i = 0; i < 3; ++i)
            Fire("player_team", {{"userid", Id(CRPG_Player::IndextoHandle(indexes[i]))}, {"team", teams[i]}});
    };
    // Alice goes to T, Bob and Carol to CT, hence 1 and 2; Bob's switch makes it 2 and 1, and
    // Carol's move to the spectators 2 and 0.
    const char *const first[] = {"2", "3", "3"};
    choose(first);
    EXPECT_EQ(CRPG_TeamBalance::teamt_count, 1);
    EXPECT_EQ(CRPG_TeamBalance::teamct_count, 2);
    Fire("player_team", {{"userid", Id(CRPG_Player::IndextoHandle(indexes[1]))}, {"team", "2"}}); // Bob switches
    Fire("player_team", {{"userid", Id(CRPG_Player::IndextoHandle(indexes[2]))}, {"team", "1"}}); // Carol spectates
    EXPECT_EQ(CRPG_TeamBalance::teamt_count, 2);
    EXPECT_EQ(CRPG_TeamBalance::teamct_count, 0);

    // Releasing the records has to take their players off the counters; leftovers would be added
    // to the choices made on the next map.
    CRPG_Player::ShutDown(); // the map ends
    EXPECT_EQ(CRPG_TeamBalance::teamt_count, 0);
    EXPECT_EQ(CRPG_TeamBalance::teamct_count, 0);

    MakePlayerTable(); // the next map takes the same players in
    for (int index : indexes)
        AddRecord(index)->lang = CRPG_TextDB::deflang;
    const char *const second[] = {"2", "3", "3"};
    choose(second);
    EXPECT_EQ(CRPG_TeamBalance::teamt_count, 1);
    EXPECT_EQ(CRPG_TeamBalance::teamct_count, 2);
    CRPG_Player::IndextoHandle(indexes[1])->DelPlayer(); // Bob leaves
    EXPECT_EQ(CRPG_TeamBalance::teamct_count, 1);
}

TEST_F(EventsTest, TheDisclaimerGreetsANewcomerAtEachJoinFromNoTeam) {
    // The body as strings() splits it: bytes 1 and 3 are not zero, so they stick to the front of
    // the title key that follows them.
    const std::vector<std::string> disclaimer{"info",
                                              "\x01\x03title",
                                              "HAVLOK Disclaimer",
                                              "type",
                                              "2",
                                              "msg",
                                              "http://havlok.example.org/help/disclaimer.html"};
    CRPG_Player *alice = Join("Alice", TEAM_NONE);
    Fire("player_team", {{"userid", Id(alice)}, {"team", "2"}});
    ASSERT_EQ(PanelsTo(alice->index).size(), 1u);
    EXPECT_EQ(PanelsTo(alice->index)[0], disclaimer);
    EXPECT_EQ(CRPG_TeamBalance::teamt_count, 1);

    Fire("player_team", {{"userid", Id(alice)}, {"team", "3"}}); // from a team: no panel
    Fire("player_team", {{"userid", Id(alice)}, {"team", "1"}});
    EXPECT_EQ(PanelsTo(alice->index).size(), 1u);
    // Alice is on TEAM_NONE already, so this counts as coming from no team and brings the second
    // panel, although she joins neither side.
    Fire("player_team", {{"userid", Id(alice)}, {"team", "1"}}); // spectators, even from spectating
    EXPECT_EQ(PanelsTo(alice->index).size(), 2u);
    EXPECT_EQ(CRPG_TeamBalance::teamt_count + CRPG_TeamBalance::teamct_count, 0);

    // Two cases that show no panel: a player at level 2, and a newcomer while the plug-in is off.
    // The count therefore stays at 2.
    alice->level = 2;
    Fire("player_team", {{"userid", Id(alice)}, {"team", "2"}});
    alice->level = 0;
    S::enable = false;
    alice->team = TEAM_NONE;
    Fire("player_team", {{"userid", Id(alice)}, {"team", "2"}});
    EXPECT_EQ(PanelsTo(alice->index).size(), 2u);
    EXPECT_EQ(alice->team, TEAM_T); // the counters run whether the plug-in is on or not
    S::enable = true;
    alice->team = TEAM_NONE;
    Fire("player_team", {{"userid", Id(alice)}, {"team", "3"}});
    EXPECT_EQ(PanelsTo(alice->index).size(), 3u);
}

TEST_F(EventsTest, SpawnAndDeathMarkTheRecord) {
    CRPG_Player *alice = Join("Alice", TEAM_T);
    CRPG_Player *bob = Join("Bob", TEAM_CT);
    EXPECT_EQ(bob->isdead, 1);
    Fire("player_spawn", {{"userid", Id(bob)}});
    EXPECT_EQ(bob->isdead, 0);
    bob->level = 3;
    Fire("player_death", {{"userid", Id(bob)}, {"attacker", Id(alice)}, {"headshot", "1"}});
    EXPECT_EQ(bob->isdead, 1);
    // Level 3 times 15 for the kill is 45, plus 50 for the headshot, gives 95. It is the victim's
    // level that counts, as only Bob's was raised.
    EXPECT_EQ(alice->exp, 95u);
    // Bob has not spawned again, yet this death is paid too: 45 without the headshot, 140 in all.
    Fire("player_death", {{"userid", Id(bob)}, {"attacker", Id(alice)}});
    EXPECT_EQ(alice->exp, 95u + 45u);
    // Killed by the world or by himself: dead, and nobody paid.
    Fire("player_spawn", {{"userid", Id(alice)}});
    Fire("player_death", {{"userid", Id(alice)}, {"attacker", Id(alice)}, {"headshot", "1"}});
    Fire("player_death", {{"userid", Id(bob)}, {"attacker", "0"}});
    EXPECT_EQ(alice->isdead, 1);
    EXPECT_EQ(alice->exp, 140u);
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(EventsTest, DamageReadsItsFieldsAndTheWeaponInAnyCase) {
    struct Case {
        std::map<std::string, std::string> fields; // with the attacker and the victim added
        unsigned exp;
    } cases[] = {
        {{{"dmg_health", "25"}, {"dmg_armor", "5"}, {"weapon", "KNIFE"}}, 240},
        {{{"dmg_health", "25"}, {"dmg_armor", "5"}, {"weapon", "glock"}}, 30},
        {{{"dmg_health", "25"}, {"weapon", "hegrenade"}}, 25}, // no armor field: 0
        {{{"dmg_armor", "7"}}, 7},                             // no weapon: paid at the damage rate
    };
    CRPG_Player *victim = Join("Victim", TEAM_CT);
    CRPG_Player *mate = Join("Mate", TEAM_CT);
    // Damage is health plus armor: 30 points with the knife at a rate of 8 pay 240, the same 30
    // with the glock at 1 pay 30. Each case takes a new attacker, so his experience starts from 0.
    for (const Case &c : cases) {
        CRPG_Player *attacker = Join("Attacker", TEAM_T);
        std::map<std::string, std::string> fields = c.fields;
        fields["attacker"] = Id(attacker);
        fields["userid"] = Id(victim);
        Fire("player_hurt", fields);
        EXPECT_EQ(attacker->exp, c.exp) << c.exp;
        Leave(attacker);
    }
    // A fall, and damage to a team-mate.
    Fire("player_hurt", {{"userid", Id(victim)}, {"dmg_health", "40"}, {"weapon", "world"}});
    Fire("player_hurt", {{"userid", Id(victim)}, {"attacker", Id(mate)}, {"dmg_health", "40"}});
    EXPECT_EQ(victim->exp + mate->exp, 0u);
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(EventsTest, ObjectivesAndRoundEndsReachTheirRules) {
    // The level-1 quota is 250, and shares are rounded up: 0.125 of it is 31.25 and pays 32, 0.625
    // is 156.25 and pays 157. These fractions are exact in binary, so no float error can tip a
    // result over to the next whole number.
    S::exp_bombplanted = 0.5f;  // 125 of the level-1 quota
    S::exp_bombdefused = 0.25f; // 62.5, so 63
    S::exp_bombexploded = 0.75f;
    S::exp_hostage = 0.125f;
    S::exp_vipescaped = 0.625f;
    struct Case {
        const char *name;
        unsigned exp;
    } cases[] = {
        {"bomb_planted", 125},   {"bomb_defused", 63}, {"bomb_exploded", 188},
        {"hostage_rescued", 32}, {"vip_escaped", 157},
    };
    CRPG_TeamBalance::teamt_count = 1;
    CRPG_TeamBalance::teamct_count = 1;
    for (const Case &c : cases) {
        CRPG_Player *player = Join("P", TEAM_T);
        Fire(c.name, {{"userid", Id(player)}});
        EXPECT_EQ(player->exp, c.exp) << c.name;
        Leave(player);
    }

    // "winner" and "reason" each go where they belong: reason 8 pays nothing, reason 7 does.
    CRPG_Player *ct = Join("CT", TEAM_CT);
    Fire("round_end", {{"winner", "3"}, {"reason", "8"}});
    EXPECT_EQ(ct->exp, 0u);
    Fire("round_end", {{"winner", "8"}, {"reason", "3"}});
    EXPECT_EQ(ct->exp, 0u);
    // exp_teamwin is still at its default 0.15, so the win pays 37.5, rounded up to 38. If the two
    // fields were mixed up, the winner would read 7, which is no team, and nothing would be paid.
    Fire("round_end", {{"winner", "3"}, {"reason", "7"}});
    EXPECT_EQ(ct->exp, 38u);
    Fire("round_start");
    EXPECT_TRUE(Warnings().empty());
}

} // namespace
