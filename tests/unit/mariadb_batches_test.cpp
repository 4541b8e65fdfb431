// Spooled batches applied to a real network database: changes, not values, so that what several
// servers did to one player adds up; a batch applied once however often it is sent; a new player
// added once however many servers add him at the same moment.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "havlok.h"
#include "mariadb_fixture.h"
#include "storage/network_batches.h"
#include "storage/network_schema.h"

namespace {

using fixture::Value;

record_values Values(uint32_t level, uint32_t exp, uint32_t credits, uint32_t regen = 0) {
    record_values v;
    v.level = level;
    v.exp = exp;
    v.credits = credits;
    v.items[ITEM_REGEN] = regen;
    return v;
}

std::string Text(const record_values &v) {
    return std::to_string(v.level) + "/" + std::to_string(v.exp) + "/" + std::to_string(v.credits) + "/" +
           std::to_string(v.items[ITEM_REGEN]);
}

spool_save Save(const char *name, const char *steamid, const record_values &base, const record_values &live,
                const CRPG_Changes &changes) {
    spool_save save;
    save.key.name = name;
    save.key.steamid = steamid;
    save.key.by_steamid = true;
    save.language = " ";
    save.base = base;
    save.live = live;
    save.changes = changes;
    return save;
}

spool_batch Batch(const std::string &server, int64_t seq, std::vector<spool_save> saves) {
    spool_batch batch;
    batch.id.server_id = server;
    batch.id.seq = seq;
    batch.saves = std::move(saves);
    return batch;
}

class NetworkBatchesTest : public fixture::MariaDBTest {
  protected:
    void SetUp() override {
        CRPG::init_item_types();
        for (item_type &item : CRPG::item_types)
            item.maxlevel = 5;
        MariaDBTest::SetUp();
        ASSERT_NE(library, nullptr);
        conn = std::make_unique<CRPG_MariaDBConnection>(*library);
        Open(db(), server.Settings());
        bool stored = false;
        std::string error;
        ASSERT_TRUE(CRPG_NetworkSchema::Ensure(db(), true, stored, error)) << error;
        rules = change_rules::Current();
        rules.levels = level_rules{100, 0, 100000, 5};
    }
    BatchOutcome Send(CRPG_MariaDBConnection &on, const spool_batch &batch, std::vector<network_row> &rows) {
        std::string error;
        BatchOutcome outcome = CRPG_NetworkBatches::Apply(on, batch, true, rules, fresh, 1000, rows, error);
        EXPECT_NE(outcome, BatchOutcome::Failed) << error;
        return outcome;
    }
    std::string Stored(const char *steamid) {
        network_row row;
        std::string error;
        EXPECT_TRUE(CRPG_NetworkBatches::Read(db(), CRPG_NetworkSchema::MatchKey(true, "", steamid), false, row, error))
            << error;
        return row.player_id < 0 ? "none" : Text(row.values);
    }

    CRPG_MariaDBConnection &db() { return *conn; }

    std::unique_ptr<CRPG_MariaDBConnection> conn;
    change_rules rules;
    record_values fresh = Values(1, 0, 0);
};

TEST_F(NetworkBatchesTest, ANewPlayerIsStoredAsHePlayedAndABatchSentTwiceCountsOnce) {
    CRPG_Changes changes;
    changes.Earned(250);
    changes.LevelUpCredits(10);
    changes.Bought(ITEM_REGEN, 5);
    spool_batch batch = Batch("a1", 1, {Save("Alice", "STEAM_0:0:1", fresh, Values(3, 50, 5, 1), changes)});
    std::vector<network_row> rows;
    EXPECT_EQ(Send(db(), batch, rows), BatchOutcome::Applied);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(Text(rows[0].values), "3/50/5/1");
    EXPECT_GE(rows[0].player_id, 0);
    EXPECT_EQ(Stored("STEAM_0:0:1"), "3/50/5/1");

    // The answer was lost and the batch goes again: nothing is added twice.
    EXPECT_EQ(Send(db(), batch, rows), BatchOutcome::AlreadyApplied);
    EXPECT_EQ(Text(rows[0].values), "3/50/5/1");
    EXPECT_EQ(Stored("STEAM_0:0:1"), "3/50/5/1");
    EXPECT_EQ(Value(db(), "SELECT COUNT(*) FROM players"), "1");
}

TEST_F(NetworkBatchesTest, WhatTwoServersDidToOnePlayerAddsUp) {
    std::vector<network_row> rows;
    CRPG_Changes first;
    first.CountSet(fresh, Values(5, 0, 100, 1));
    ASSERT_EQ(Send(db(), Batch("a1", 1, {Save("Bob", "STEAM_0:0:2", fresh, Values(5, 0, 100, 1), first)}), rows),
              BatchOutcome::Applied);
    const record_values base = Values(5, 0, 100, 1);

    // Both servers loaded him at 5/0/100/1; one gave him 30 credits, the other sold him a level
    // of Regeneration and he earned 40 experience there.
    CRPG_Changes on_a, on_b;
    on_a.Credits(30);
    on_b.Bought(ITEM_REGEN, 15);
    on_b.Earned(40);
    EXPECT_EQ(Send(db(), Batch("a1", 2, {Save("Bob", "STEAM_0:0:2", base, Values(5, 0, 130, 1), on_a)}), rows),
              BatchOutcome::Applied);
    EXPECT_EQ(Text(rows[0].values), "5/0/130/1");
    EXPECT_EQ(Send(db(), Batch("b2", 1, {Save("Bob", "STEAM_0:0:2", base, Values(5, 40, 85, 2), on_b)}), rows),
              BatchOutcome::Applied);
    EXPECT_EQ(Text(rows[0].values), "5/40/115/2");
    EXPECT_EQ(Stored("STEAM_0:0:2"), "5/40/115/2");
}

TEST_F(NetworkBatchesTest, ServersAddingOneNewPlayerAtOnceMakeOneRowWithEverything) {
    constexpr int kServers = 8;
    std::vector<std::thread> servers;
    std::string errors[kServers];
    bool applied[kServers] = {};
    for (int i = 0; i < kServers; ++i) {
        servers.emplace_back([&, i] {
            CRPG_MariaDBConnection own(*library);
            if (!own.Connect(server.Settings())) {
                errors[i] = own.Error();
                return;
            }
            CRPG_Changes changes;
            changes.Credits(10);
            std::vector<network_row> rows;
            applied[i] = CRPG_NetworkBatches::Apply(
                             own,
                             Batch("s" + std::to_string(i), 1,
                                   {Save("Carol", "STEAM_0:1:3", fresh, Values(1, 0, 10), changes)}),
                             true, rules, fresh, 1000, rows, errors[i]) == BatchOutcome::Applied;
        });
    }
    for (std::thread &t : servers)
        t.join();
    for (int i = 0; i < kServers; ++i)
        EXPECT_TRUE(applied[i]) << i << ": " << errors[i];
    EXPECT_EQ(Value(db(), "SELECT COUNT(*) FROM players"), "1");
    EXPECT_EQ(Stored("STEAM_0:1:3"), "1/0/80/0");
}

TEST_F(NetworkBatchesTest, ADeletedRowIsNotBroughtBackAndCreditsSpentTwiceStopAtZero) {
    std::vector<network_row> rows;
    CRPG_Changes made;
    made.CountSet(fresh, Values(9, 0, 40, 3));
    ASSERT_EQ(Send(db(), Batch("a1", 1, {Save("Dave", "STEAM_0:0:4", fresh, Values(9, 0, 40, 3), made)}), rows),
              BatchOutcome::Applied);
    // Another server's administrator deletes him while he earns 60 experience here.
    ASSERT_TRUE(db().Execute("DELETE FROM players WHERE steamid = 'STEAM_0:0:4'")) << db().Error();
    CRPG_Changes earned;
    earned.Earned(60);
    ASSERT_EQ(Send(db(), Batch("a1", 2, {Save("Dave", "STEAM_0:0:4", Values(9, 0, 40, 3), Values(9, 60, 40, 3),
                                            earned)}),
                   rows),
              BatchOutcome::Applied);
    EXPECT_EQ(Stored("STEAM_0:0:4"), "1/60/0/0") << "only what he did since goes onto a fresh record";

    // The same 50 credits spent here while another server took them too.
    ASSERT_TRUE(db().Execute("UPDATE players SET credits = 20 WHERE steamid = 'STEAM_0:0:4'")) << db().Error();
    CRPG_Changes spent;
    spent.Bought(ITEM_REGEN, 50);
    ASSERT_EQ(Send(db(), Batch("a1", 3, {Save("Dave", "STEAM_0:0:4", Values(1, 60, 50, 0), Values(1, 60, 0, 1),
                                            spent)}),
                   rows),
              BatchOutcome::Applied);
    EXPECT_TRUE(rows[0].credits_short);
    EXPECT_EQ(Stored("STEAM_0:0:4"), "1/60/0/1");
}

} // namespace
