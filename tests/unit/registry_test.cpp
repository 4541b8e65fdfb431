// The player registry: records, lookups, upgrade levels and credits, the automatic save.
#include <gtest/gtest.h>

#include <string>

#include "havlok_stats.h"
#include "storage_fixture.h"

namespace {

using fixture::Row;

// Whether the upgrade operations of the catalogue agree, and how often they were asked.
bool operations_agree = true;
int operation_calls = 0;
// Stands in for the buy and the sell operation of every upgrade. The call is counted before the
// answer is given, so a refused operation counts too.
bool counted_operation(CRPG_Player *) {
    ++operation_calls;
    return operations_agree;
}

class RegistryTest : public fixture::StorageFixture {
  protected:
    // The two globals outlive a test, so they are reset here. The catalogue's callbacks are
    // replaced once the base fixture is set up, and from then on a purchase or sale reaches
    // counted_operation instead of the real upgrade code.
    void SetUp() override {
        StorageFixture::SetUp();
        operations_agree = true;
        operation_calls = 0;
        for (item_type &item : CRPG::item_types) {
            item.buy_callback = counted_operation;
            item.sell_callback = counted_operation;
        }
        StartMap();
    }
    // The connection of the core, without refilling the catalogue.
    void OpenDatabase() { CRPG::init_database(); }
};

TEST_F(RegistryTest, InitMakesAnEmptyTableOfMaxClientsSlots) {
    // The fixture has already made a table. It is released first so that Init starts without one
    // and the slots checked below are its own work.
    CRPG_Player::free_nodes((unsigned)CRPG_Player::player_count);
    CRPG_Player::Init();
    ASSERT_NE(CRPG_Player::players, nullptr);
    EXPECT_EQ(CRPG_Player::player_count, fixture::kMaxClients);
    for (int slot = 0; slot < CRPG_Player::player_count; ++slot)
        EXPECT_EQ(CRPG_Player::players[slot], nullptr);
    CRPG_Player::ShutDown();
    EXPECT_EQ(CRPG_Player::players, nullptr);
    // The first ShutDown left the table pointer null. A second call must notice that and only
    // warn.
    CRPG_Player::ShutDown();
    EXPECT_TRUE(ConsoleHas("HAVLOK Plugin: Warning: Attempt to free memory that was already freed.\n"));
}

TEST_F(RegistryTest, ANewRecordStartsDeadWithTheStartValues) {
    CRPG_GlobalSettings::enable = false; // nothing loaded
    CRPG_GlobalSettings::credits_start = 12;
    CRPG_Player *player = Join("Fresh", "STEAM_0:0:1");
    ASSERT_NE(player, nullptr);
    // Player indices count from 1 and the table from 0, so the record of index n sits in slot n -
    // 1.
    EXPECT_EQ(CRPG_Player::players[player->index - 1], player);
    EXPECT_EQ(player->level, 1u);
    EXPECT_EQ(player->exp, 0u);
    EXPECT_EQ(player->credits, 12u);
    EXPECT_EQ(player->isdead, 1);
    EXPECT_EQ(player->team, TEAM_NONE);
    EXPECT_EQ(player->player_id, -1);
    EXPECT_EQ(player->items_id, -1);
    EXPECT_EQ(player->lang, CRPG_TextDB::deflang);
    EXPECT_EQ(player->lang_changed, 0);
    for (unsigned i = 0; i < ITEM_COUNT; ++i) {
        // Addresses are compared: entry i of a record must point at entry i of the catalogue
        // itself, because the same index is used for both.
        EXPECT_EQ(player->items[i].item, &CRPG::item_types[i]);
        EXPECT_EQ(player->items[i].level, 0u);
    }
}

TEST_F(RegistryTest, AnEdictWithoutUserIdGetsNoRecordAndAWarning) {
    for (edict_t *e : {&server.edicts[3] /* nobody connected there */, (edict_t *)nullptr}) {
        // The console's size before the call proves that the warning comes from this call and not
        // from the setup or the previous round.
        size_t before = console().size();
        EXPECT_EQ(CRPG_Player::AddPlayer(e), nullptr);
        ASSERT_GT(console().size(), before);
        // rfind with position 0 matches only at the start of the line. What stands between the
        // colon and the closing bracket is left unchecked, so the test does not depend on it.
        EXPECT_EQ(console().back().rfind("HAVLOK Plugin: Warning (havlok:", 0), 0u) << console().back();
        EXPECT_NE(console().back().find("): player == NULL"), std::string::npos);
    }
    EXPECT_EQ(CRPG_Player::players[2], nullptr);
}

// Regeneration 5 stored, the maximum lowered to 3: the prices of levels 5 and 4 come back.
TEST_F(RegistryTest, LevelsAboveALoweredMaximumAreRefundedAtConnect) {
    // Level and credits have to survive the departure, so this test needs real storage.
    OpenDatabase();
    CRPG_Player *player = Join("Rich", "STEAM_0:0:2");
    player->items[ITEM_REGEN].level = 5;
    player->credits = 10;
    Leave(player);
    // The maximum is lowered while the player is away. The excess levels are therefore met when
    // the stored row is loaded, not while playing.
    CRPG::item_types[ITEM_REGEN].maxlevel = 3;
    player = Join("Rich", "STEAM_0:0:2");
    EXPECT_EQ(player->items[ITEM_REGEN].level, 3u);
    // The stored 10 plus 45 and 35 for the two levels cut make 90.
    EXPECT_EQ(player->credits, 10u + 45u + 35u);
    EXPECT_EQ(operation_calls, 0) << "the sell operation is not called here";
}

// The two cases sit on either side of the price: 15 credits are just enough and leave 0, while 14
// are one short and must change neither credits nor level.
TEST_F(RegistryTest, BuyingPaysThePriceOfTheNextLevel) {
    CRPG_Player *player = Join("Buyer", "STEAM_0:0:3");
    player->items[ITEM_VAMP].level = 1; // level 2 costs 15
    struct Case {
        uint32_t credits;
        bool bought;
        uint32_t credits_after;
        uint32_t level_after;
    } cases[] = {{15, true, 0, 2}, {14, false, 14, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.credits);
        // Set anew for each case, since the successful purchase before it raised the level to 2
        // and with it the price of the next one.
        player->items[ITEM_VAMP].level = 1;
        player->credits = c.credits;
        EXPECT_EQ(player->BuyItem(ITEM_VAMP), c.bought);
        EXPECT_EQ(player->credits, c.credits_after);
        EXPECT_EQ(player->items[ITEM_VAMP].level, c.level_after);
    }

    // At the maximum nothing is bought however rich; a refusing upgrade charges nothing.
    player->items[ITEM_VAMP].level = 5;
    // With 1000 credits the price cannot be the reason for the refusal, so only the maximum level
    // can.
    player->credits = 1000;
    EXPECT_FALSE(player->BuyItem(ITEM_VAMP));
    EXPECT_FALSE(player->GiveItem(ITEM_VAMP));
    EXPECT_EQ(player->credits, 1000u);
    // Level 2 is below the maximum and the credits suffice, so the refusal can only come from the
    // operation. Level and credits must then both stay as they were.
    operations_agree = false;
    player->items[ITEM_VAMP].level = 2;
    EXPECT_FALSE(player->BuyItem(ITEM_VAMP));
    EXPECT_EQ(player->items[ITEM_VAMP].level, 2u);
    EXPECT_EQ(player->credits, 1000u);
}

TEST_F(RegistryTest, SellingRefundsTheSalePriceOfTheLevelOwned) {
    CRPG_Player *player = Join("Seller", "STEAM_0:0:4");
    player->items[ITEM_RESUP].level = 3; // price 25, sold at 0.75: 19
    player->credits = 1;
    EXPECT_TRUE(player->SellItem(ITEM_RESUP));
    EXPECT_EQ(player->items[ITEM_RESUP].level, 2u);
    // 25 * 0.75 is 18.75, rounded to 19, and with the 1 credit already held that makes 20. The
    // literal on the next line also catches a change in GetItemSale itself, which this comparison
    // would follow.
    EXPECT_EQ(player->credits, 1u + CRPGI::GetItemSale(ITEM_RESUP, 3));
    EXPECT_EQ(player->credits, 20u);

    // Level 0 is the lower end: there is nothing to sell or to take, and the level is unsigned, so
    // lowering it would wrap round.
    player->items[ITEM_RESUP].level = 0;
    EXPECT_FALSE(player->SellItem(ITEM_RESUP));
    EXPECT_FALSE(player->TakeItem(ITEM_RESUP));
    operations_agree = false;
    player->items[ITEM_RESUP].level = 2;
    EXPECT_FALSE(player->SellItem(ITEM_RESUP));
    EXPECT_EQ(player->items[ITEM_RESUP].level, 2u);
    EXPECT_EQ(player->credits, 20u);
}

TEST_F(RegistryTest, AnIndexOutsideTheCatalogueChangesNothing) {
    CRPG_Player *player = Join("Bad", "STEAM_0:0:5");
    player->credits = 100;
    // Member function pointers let one loop put the same bad index through all four operations.
    // ITEM_COUNT is the first index past the catalogue.
    bool (CRPG_Player::*operations[])(unsigned) = {&CRPG_Player::GiveItem, &CRPG_Player::TakeItem,
                                                   &CRPG_Player::BuyItem, &CRPG_Player::SellItem};
    for (auto operation : operations) {
        size_t before = console().size();
        EXPECT_FALSE((player->*operation)(ITEM_COUNT));
        ASSERT_GT(console().size(), before);
        EXPECT_NE(console().back().find("): item_index >= ITEM_COUNT"), std::string::npos)
            << console().back();
    }
    EXPECT_EQ(player->credits, 100u);
    // The index is checked before the catalogue is used, so no upgrade operation was reached.
    EXPECT_EQ(operation_calls, 0);
}

TEST_F(RegistryTest, ResetStatsIgnoresTheStartCredits) {
    CRPG_GlobalSettings::credits_start = 50;
    CRPG_Player *player = Join("Reset", "STEAM_0:0:6");
    player->level = 7;
    player->exp = 30;
    player->credits = 90;
    for (unsigned i = 0; i < ITEM_COUNT; ++i)
        player->items[i].level = 2;
    player->ResetStats();
    EXPECT_EQ(player->level, 1u);
    EXPECT_EQ(player->exp, 0u);
    EXPECT_EQ(player->credits, 0u);
    for (unsigned i = 0; i < ITEM_COUNT; ++i)
        EXPECT_EQ(player->items[i].level, 0u);
    // Every upgrade stood at level 2, yet the count equals the number of upgrades: the operation
    // runs once for each upgrade, not once for each level.
    EXPECT_EQ(operation_calls, ITEM_COUNT);
}

// Both clients carry the same name, so the result shows the direction of the search. The Steam IDs
// and user IDs differ and find each record by itself.
TEST_F(RegistryTest, LookupsFindTheHighestSlotFirst) {
    CRPG_Player *low = Join("Twin", "STEAM_0:0:7");
    CRPG_Player *high = Join("Twin", "STEAM_0:0:8");
    ASSERT_LT(low->index, high->index);
    EXPECT_EQ(NametoRPGPlayer("Twin"), high);
    EXPECT_EQ(NametoRPGPlayer("twin"), nullptr) << "case matters";
    EXPECT_EQ(SteamIDtoRPGPlayer("STEAM_0:0:7"), low);
    EXPECT_EQ(SteamIDtoRPGPlayer("steam_0:0:7"), nullptr);
    EXPECT_EQ(UserIDtoRPGPlayer(low->userid), low);
    EXPECT_EQ(UserIDtoRPGPlayer(12345), nullptr);
    server.slots[high->index].has_info = false;
    EXPECT_EQ(NametoRPGPlayer("Twin"), low) << "a record without player information is skipped";
}

TEST_F(RegistryTest, LeavingLowersTheCountOfTheTeamAndFreesTheSlot) {
    CRPG_TeamBalance::teamt_count = 3;
    CRPG_TeamBalance::teamct_count = 3;
    CRPG_Player *t = Join("T", "STEAM_0:0:9");
    CRPG_Player *ct = Join("CT", "STEAM_0:0:10");
    CRPG_Player *spectator = Join("S", "STEAM_0:0:11");
    // The teams are written straight into the records, which moves no counter; that is why the
    // counts were set by hand above. The third player keeps the team of a new record and must
    // lower neither count.
    t->team = TEAM_T;
    ct->team = TEAM_CT;
    // Noted before leaving, because the record must not be read once it has been freed.
    int t_slot = t->index - 1;
    Leave(t);
    Leave(ct);
    Leave(spectator);
    EXPECT_EQ(CRPG_TeamBalance::teamt_count, 2);
    EXPECT_EQ(CRPG_TeamBalance::teamct_count, 2);
    EXPECT_EQ(CRPG_Player::players[t_slot], nullptr);
    CRPG_TeamBalance::teamt_count = 0;
    CRPG_TeamBalance::teamct_count = 0;
}

// 32 slots, one per frame from the highest down; the frame after the last schedules the next pass.
// A record still in the slot a new client takes (its departure was never seen) is not lost: it is
// saved by its row keys and counted out of its team first.
TEST_F(RegistryTest, ANewPlayerInAnOccupiedSlotSavesTheRecordThereFirst) {
    OpenDatabase();
    CRPG_Player *old = Join("Gone", "STEAM_0:0:1");
    // A new record starts with -1 here. A value from 0 up shows that its row exists, which saving
    // by key relies on.
    ASSERT_GE(old->player_id, 0);
    old->credits = 77;
    old->level = 6;
    old->team = TEAM_T;
    CRPG_TeamBalance::teamt_count = 1;
    int index = old->index;
    server.Disconnect(index); // the record stays
    // The newcomer must receive the very index just vacated, otherwise the old record would not be
    // in the way. From AddPlayer on, old must not be used any more.
    ASSERT_EQ(server.Connect("Newcomer", "STEAM_0:0:2", next_userid++), index);
    CRPG_Player *newcomer = CRPG_Player::AddPlayer(&server.edicts[index]);
    ASSERT_NE(newcomer, nullptr);
    EXPECT_EQ(CRPG_TeamBalance::teamt_count, 0);
    std::vector<fixture::Row> rows = Sql("SELECT name, level, credits FROM players ORDER BY player_id");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["name"], "Gone");
    EXPECT_EQ(rows[0]["level"], "6");
    EXPECT_EQ(rows[0]["credits"], "77");
    EXPECT_EQ(rows[1]["name"], "Newcomer");
}

TEST_F(RegistryTest, AutoSaveWritesOneSlotPerFrame) {
    OpenDatabase();
    // The fixture's table is exchanged for one of 32 slots. The parentheses after new clear it, so
    // slots without a record are null.
    CRPG_Player::free_nodes((unsigned)CRPG_Player::player_count);
    CRPG_Player::player_count = 32;
    CRPG_Player::players = new CRPG_Player *[32]();
    for (int slot : {31, 15, 0}) {
        CRPG_Player *record = new CRPG_Player;
        record->index = slot + 1;
        // The records belong to no connected client. Their keys alone, slot + 1 for both tables,
        // tie them to the rows inserted below.
        record->player_id = record->items_id = slot + 1;
        Sql("INSERT INTO players (player_id, items_id, credits) VALUES (" + std::to_string(slot + 1) + ", " +
            std::to_string(slot + 1) + ", 0)");
        Sql("INSERT INTO items (items_id) VALUES (" + std::to_string(slot + 1) + ")");
        record->credits = 1000 + (uint32_t)slot; // saved only by the pass
        CRPG_Player::players[slot] = record;
    }
    auto stored = [this](int slot) {
        return Sql("SELECT credits FROM players WHERE player_id = " +
                   std::to_string(CRPG_Player::players[slot]->player_id))[0]["credits"];
    };

    // Whatever an earlier pass left: switching off resets the cursor and re-checks in 60 s.
    float t = 1.0e5f;
    CRPG_GlobalSettings::save_interval = 0;
    server.globals.curtime = t;
    CRPG_Player::AutoSave();
    // Saving is on again, but the re-check was already set for t + 60, so a frame at t + 59 must
    // still do nothing.
    CRPG_GlobalSettings::save_interval = 150;
    server.globals.curtime = t + 59.0f;
    CRPG_Player::AutoSave();
    EXPECT_EQ(stored(31), "0") << "nothing before the re-check";

    server.globals.curtime = t + 60.0f;
    CRPG_Player::AutoSave(); // frame 1: slot 31
    EXPECT_EQ(stored(31), "1031");
    EXPECT_EQ(stored(15), "0");
    // Frame n handles slot 32 - n, so frames 2 to 16 cover slots 30 down to 16, and slot 15
    // follows in frame 17. Empty slots use up a frame as well.
    for (int frame = 2; frame <= 16; ++frame)
        CRPG_Player::AutoSave();
    EXPECT_EQ(stored(15), "0") << "slot 15 is the 17th frame";
    CRPG_Player::AutoSave();
    EXPECT_EQ(stored(15), "1015");
    for (int frame = 18; frame <= 31; ++frame)
        CRPG_Player::AutoSave();
    EXPECT_EQ(stored(0), "0");
    CRPG_Player::AutoSave(); // frame 32: slot 0
    EXPECT_EQ(stored(0), "1000");

    // The clock has stood at t + 60 during the whole pass, so the interval of 150 s counts from
    // there.
    CRPG_Player::AutoSave(); // the pass is over: next one 150 s later
    CRPG_Player::players[31]->credits = 2031;
    server.globals.curtime = t + 60.0f + 149.0f;
    CRPG_Player::AutoSave();
    EXPECT_EQ(stored(31), "1031");
    server.globals.curtime = t + 60.0f + 150.0f;
    CRPG_Player::AutoSave();
    EXPECT_EQ(stored(31), "2031");

    // Saving switched off mid-pass stops it at the next frame.
    CRPG_Player::players[15]->credits = 3015;
    // Slot 31 has just been saved, so a pass is under way and slot 15 would come 16 frames later.
    // Forty frames would be more than enough to reach it.
    CRPG_GlobalSettings::save_data = false;
    for (int frame = 0; frame < 40; ++frame)
        CRPG_Player::AutoSave();
    CRPG_GlobalSettings::save_data = true;
    EXPECT_EQ(stored(15), "1015");
}

} // namespace
