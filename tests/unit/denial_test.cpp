// Denial's restriction list and what a pick-up stores.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fixture_engine.h"
#include "havlok.h"
#include "havlok_console.h"
#include "items/rpgi.h"
#include "items/rpgi_denial.h"

namespace {

class Denial : public fixture::EngineFixture {
  protected:
    // The base SetUp installs the fixture's engine first, since the table and the item's own state
    // are built on top of it; TearDown undoes the same steps in reverse.
    void SetUp() override {
        EngineFixture::SetUp();
        MakePlayerTable();
        CRPGI_Denial::Init();
    }
    void TearDown() override {
        CRPGI_Denial::ShutDown();
        // Both settings are static and would otherwise carry over into whichever test runs next.
        CRPGI_Denial::round_end = false;
        CRPG_GlobalSettings::denial_restrict[0] = '\0';
        EngineFixture::TearDown();
    }
    static void Restrict(const char *list) {
        // At most size - 1 bytes are copied, so the array's last byte is left alone as the
        // terminator. strncpy fills the rest with zeros, so a shorter list leaves no tail of an
        // earlier one behind.
        strncpy(CRPG_GlobalSettings::denial_restrict, list, sizeof CRPG_GlobalSettings::denial_restrict - 1);
    }
};

TEST_F(Denial, WholeTokensOfTheListAreRestrictedInAnyCaseWithOrWithoutThePrefix) {
    Restrict("awp g3sg1 m249");
    struct Case {
        const char *weapon;
        bool restricted;
    } cases[] = {
        {"awp", true},  {"AWP", true},     {"weapon_awp", true}, {"WEAPON_awp", false}, // the prefix is exact
        {"aw", false},  {"awp2", false},   {"m249", true},       {"weapon_", false},
        {"g3sg", false}, {"ak47", false},
    };
    // With awp listed, both aw and awp2 must fail, so neither a part of a token nor a longer name
    // counts; weapon_ alone leaves nothing to look up.
    for (const Case &c : cases)
        EXPECT_EQ(CRPGI_Denial::is_restricted(c.weapon), c.restricted) << c.weapon;
    Restrict("");
    EXPECT_FALSE(CRPGI_Denial::is_restricted("awp"));
}

TEST_F(Denial, PickUpsAreSortedIntoTheirSlots) {
    int index = server.Connect("Alice", "STEAM_0:0:1", 10);
    CRPG_Player *alice = AddRecord(index);
    CRPGI_Denial::ItemPickup(alice, "ak47");
    CRPGI_Denial::ItemPickup(alice, "usp");
    CRPGI_Denial::ItemPickup(alice, "nvgs");
    CRPGI_Denial::ItemPickup(alice, "c4");
    CRPGI_Denial *record = CRPGI_Denial::IndextoDenial(index);
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->primary, "weapon_ak47");
    EXPECT_STREQ(record->secondary, "weapon_usp");
    EXPECT_TRUE(record->nvgs);
    // The bomb goes into a class-wide index, not into the player's record.
    EXPECT_EQ(CRPGI_Denial::last_bomb_index, index);
    // While a round end is pending the default pistols are the respawn's, kept apart.
    CRPGI_Denial::round_end = true;
    CRPGI_Denial::ItemPickup(alice, "glock");
    EXPECT_STREQ(record->spawn_pistol, "weapon_glock");
    // The usp picked up earlier survives, because the pending round end sent the glock to
    // spawn_pistol instead.
    EXPECT_STREQ(record->secondary, "weapon_usp");
}

// The carrier's departure takes the bomb with him: the next player in his slot is not given one.
TEST_F(Denial, TheBombCarriersSlotIsForgottenWhenHeLeaves) {
    int carrier = server.Connect("Carrier", "STEAM_0:0:1", 10);
    int other = server.Connect("Other", "STEAM_0:0:2", 11);
    CRPG_Player *carrier_record = AddRecord(carrier);
    CRPG_Player *other_record = AddRecord(other);
    CRPGI_Denial::ItemPickup(carrier_record, "c4");
    ASSERT_EQ(CRPGI_Denial::last_bomb_index, carrier);
    // The other player goes first, which tells a comparison with the leaving index from a reset at
    // every departure.
    CRPGI::DelPlayer(other_record);
    EXPECT_EQ(CRPGI_Denial::last_bomb_index, carrier) << "somebody else leaving changes nothing";
    CRPGI::DelPlayer(carrier_record);
    EXPECT_EQ(CRPGI_Denial::last_bomb_index, -1);
}

} // namespace
