// The changes held for players whose saves failed: found again by the key they were held by, the
// rule's change taken into account, and no more than 4096 players' kept.
#include <gtest/gtest.h>

#include <string>

#include "fixture_engine.h"
#include "havlok_held_changes.h"

namespace {

spool_save Held(const char *name, const char *steamid, bool by_steamid, uint32_t credits = 0) {
    spool_save save;
    save.key.name = name;
    save.key.steamid = steamid;
    save.key.by_steamid = by_steamid;
    save.live.credits = credits;
    return save;
}

TEST(HeldChanges, AJoiningPlayerIsMatchedByTheRuleHeHadLeftUnderOrBySteamIDAloneWhenItChanged) {
    struct Case {
        bool held_by_steamid, now_by_steamid;
        const char *name_now, *steamid_now;
        bool taken;
    } cases[] = {
        {false, false, "Ann", "STEAM_0:0:1", true},  {false, false, "Anna", "STEAM_0:0:1", false},
        {true, true, "Anna", "STEAM_0:0:1", true},   {false, true, "Anna", "STEAM_0:0:1", true},
        {true, false, "Anna", "STEAM_0:0:1", true},  {true, true, "Ann", "STEAM_0:0:2", false},
        {false, false, "Ann", "STEAM_0:0:2", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name_now) + " " + c.steamid_now + " held by SteamID " +
                     std::to_string(c.held_by_steamid) + ", now " + std::to_string(c.now_by_steamid));
        CRPG_HeldChanges held;
        held.Hold(Held("Ann", "STEAM_0:0:1", c.held_by_steamid, 7));
        std::vector<spool_save> taken = held.Take(Held(c.name_now, c.steamid_now, c.now_by_steamid).key);
        EXPECT_EQ(taken.size(), c.taken ? 1u : 0u);
        EXPECT_EQ(held.Count(), c.taken ? 0u : 1u);
        if (c.taken) {
            EXPECT_EQ(taken[0].live.credits, 7u);
        }
    }
}

// A player's second save held joins his first: he counts once towards the limit, and his next
// record takes both, in their order.
TEST(HeldChanges, APlayersSavesAreHeldTogetherAndTakenInTheirOrder) {
    CRPG_HeldChanges held;
    held.Hold(Held("Ann", "STEAM_0:0:1", true, 7));
    held.Hold(Held("Bob", "STEAM_0:0:2", true, 1));
    held.Hold(Held("Ann", "STEAM_0:0:1", true, 9));
    EXPECT_EQ(held.Count(), 2u);
    std::vector<spool_save> taken = held.Take(Held("Ann", "STEAM_0:0:1", true).key);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].live.credits, 7u);
    EXPECT_EQ(taken[1].live.credits, 9u);
    EXPECT_EQ(held.Count(), 1u);
}

class HeldChangesLimit : public fixture::EngineFixture {};

TEST_F(HeldChangesLimit, PastFourThousandNinetySixPlayersTheOldestGoesNamed) {
    CRPG_HeldChanges held;
    for (size_t n = 0; n <= CRPG_HeldChanges::kMostPlayers; ++n) {
        std::string id = "STEAM_0:0:" + std::to_string(n);
        held.Hold(Held(("P" + std::to_string(n)).c_str(), id.c_str(), true));
    }
    EXPECT_EQ(held.Count(), CRPG_HeldChanges::kMostPlayers);
    ASSERT_EQ(server.commands.size(), 1u);
    EXPECT_EQ(server.commands[0], "echo \"HAVLOK Warning: The unsaved progress of P0 is dropped: that of "
                                  "4096 players is held already\"\n");
    EXPECT_TRUE(held.Take(Held("P0", "STEAM_0:0:0", true).key).empty());
    EXPECT_EQ(held.Take(Held("P1", "STEAM_0:0:1", true).key).size(), 1u);
}

} // namespace
