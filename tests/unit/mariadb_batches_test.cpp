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
#include "record_values_fixture.h"
#include "storage/network_batches.h"
#include "storage/network_schema.h"

namespace {

using fixture::Value;

using fixture::Values;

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

// Round trips so far on this connection, by the server's own count: statements run and statements
// prepared (each a round trip of its own), the reading statement included.
long RoundTrips(CRPG_MariaDBConnection &db) {
    long count = 0;
    for (const auto &row : fixture::Rows(db, "SHOW SESSION STATUS WHERE Variable_name IN ('Questions', "
                                             "'Com_stmt_prepare')"))
        count += row.at(1) ? std::stol(*row.at(1)) : 0;
    return count;
}

TEST_F(NetworkBatchesTest, ABatchTakesTheSameFewRoundTripsWhateverItsSize) {
    // 50 players on the network, each with a level of Regeneration.
    std::vector<spool_save> made;
    for (int i = 0; i < 50; ++i) {
        CRPG_Changes changes;
        changes.CountSet(fresh, Values(2, 0, 100, 1));
        made.push_back(Save("P", ("STEAM_0:0:" + std::to_string(100 + i)).c_str(), fresh, Values(2, 0, 100, 1),
                            changes));
    }
    std::vector<network_row> rows;
    ASSERT_EQ(Send(db(), Batch("a1", 1, made), rows), BatchOutcome::Applied);

    // Each player saved earns 10 experience and buys a level for 20 credits.
    std::vector<record_values> now(50, Values(2, 0, 100, 1));
    int64_t seq = 1;
    auto send = [&](size_t players) {
        std::vector<spool_save> saves;
        for (size_t i = 0; i < players; ++i) {
            CRPG_Changes changes;
            changes.Earned(10);
            changes.Bought(ITEM_REGEN, 20);
            record_values live = Values(2, now[i].exp + 10, now[i].credits - 20, now[i].items[ITEM_REGEN] + 1);
            saves.push_back(Save("P", ("STEAM_0:0:" + std::to_string(100 + i)).c_str(), now[i], live, changes));
            now[i] = live;
        }
        const long before = RoundTrips(db());
        EXPECT_EQ(Send(db(), Batch("a1", ++seq, saves), rows), BatchOutcome::Applied);
        const long taken = RoundTrips(db()) - before - 1;
        EXPECT_EQ(rows.size(), players);
        for (size_t i = 0; i < rows.size() && i < players; ++i)
            EXPECT_EQ(Text(rows[i].values), Text(now[i])) << i;
        return taken;
    };
    // The first batch of a size prepares its statements; those after it find them.
    std::vector<long> one, fifty;
    for (int round = 0; round < 2; ++round) {
        one.push_back(send(1));
        fifty.push_back(send(50));
    }
    // BEGIN, the batch's id, the rows made where missing and read, items and players written,
    // COMMIT: as many for 50 saves as for one.
    EXPECT_EQ(fifty[1], one[1]);
    EXPECT_LE(one[1], 7);
    for (long cold : {one[0], fifty[0]})
        EXPECT_LE(cold, one[1] + 4) << "a size prepares its four statements, not some per save";
    EXPECT_EQ(Stored("STEAM_0:0:100"), "2/40/20/5");
    EXPECT_EQ(Stored("STEAM_0:0:149"), "2/20/60/3");
}


// A batch locks its own players' rows and no others: a row another server holds does not stop it.
TEST_F(NetworkBatchesTest, ABatchWaitsForNoRowButItsPlayers) {
    std::vector<spool_save> made;
    for (int i = 0; i < 60; ++i) {
        CRPG_Changes changes;
        changes.CountSet(fresh, Values(2, 0, 10));
        made.push_back(Save("P", ("STEAM_0:0:" + std::to_string(200 + i)).c_str(), fresh, Values(2, 0, 10), changes));
    }
    std::vector<network_row> rows;
    ASSERT_EQ(Send(db(), Batch("a1", 1, made), rows), BatchOutcome::Applied);
    ASSERT_TRUE(db().Execute("ANALYZE TABLE players, items")) << db().Error();

    // Another server holds the rows of the last players (and their items) in an open transaction.
    CRPG_MariaDBConnection other(*library);
    Open(other, server.Settings());
    ASSERT_TRUE(other.Begin());
    ASSERT_TRUE(other.Execute("SELECT p.player_id, i.items_id FROM players p FORCE INDEX (players_match) LEFT JOIN "
                              "items i ON i.items_id = p.items_id WHERE p.match_key >= ? FOR UPDATE",
                              {CRPG_NetworkSchema::MatchKey(true, "", "STEAM_0:0:250")}))
        << other.Error();
    ASSERT_TRUE(db().Execute("SET SESSION innodb_lock_wait_timeout = 1")) << db().Error();
    std::vector<spool_save> saves;
    for (int i = 0; i < 40; ++i) {
        CRPG_Changes changes;
        changes.Earned(5);
        saves.push_back(Save("P", ("STEAM_0:0:" + std::to_string(200 + i)).c_str(), Values(2, 0, 10), Values(2, 5, 10),
                             changes));
    }
    std::string error;
    EXPECT_EQ(CRPG_NetworkBatches::Apply(db(), Batch("a1", 2, saves), true, rules, fresh, 1000, rows, error),
              BatchOutcome::Applied)
        << error;
    EXPECT_TRUE(other.Commit());
    EXPECT_EQ(Stored("STEAM_0:0:239"), "2/5/10/0");
}

// Where the server takes no gap locks (READ COMMITTED), a server's insert of a new player may meet
// the row another one just added: his saves go onto that row.
TEST_F(NetworkBatchesTest, WithoutGapLocksServersAddingOneNewPlayerStillMakeOneRow) {
    constexpr int kServers = 8;
    std::vector<std::thread> servers;
    std::string errors[kServers];
    for (int i = 0; i < kServers; ++i) {
        servers.emplace_back([&, i] {
            CRPG_MariaDBConnection own(*library);
            if (!own.Connect(server.Settings()) ||
                !own.Execute("SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED")) {
                errors[i] = own.Error();
                return;
            }
            CRPG_Changes changes;
            changes.Credits(10);
            changes.Bought(ITEM_REGEN, 0);
            std::vector<network_row> rows;
            if (CRPG_NetworkBatches::Apply(own,
                                           Batch("s" + std::to_string(i), 1,
                                                 {Save("Erin", "STEAM_0:1:5", fresh, Values(1, 0, 10, 1), changes)}),
                                           true, rules, fresh, 1000, rows, errors[i]) != BatchOutcome::Applied &&
                errors[i].empty())
                errors[i] = "not applied";
        });
    }
    for (std::thread &t : servers)
        t.join();
    for (int i = 0; i < kServers; ++i)
        EXPECT_EQ(errors[i], "") << i;
    EXPECT_EQ(Value(db(), "SELECT COUNT(*) FROM players"), "1");
    EXPECT_EQ(Value(db(), "SELECT COUNT(*) FROM items"), "1");
    EXPECT_EQ(Stored("STEAM_0:1:5"), "1/0/80/5");
}

// A batch of many saves ends as the same saves sent a batch each: over more players than one
// statement reads, with one player saved three times in it, a new one twice, one whose items row
// is gone.
TEST_F(NetworkBatchesTest, OneBatchEndsAsItsSavesSentOneByOne) {
    constexpr int kPlayers = 530, kNew = 10;
    constexpr int kThrice = 3, kItemsGone = 7, kTwice = kPlayers - 1;
    auto steamid = [](char twin, int i) { return std::string("STEAM_0:") + twin + ":" + std::to_string(1000 + i); };
    auto stored_at = [](int i) { return Values(1 + (uint32_t)i % 5, (uint32_t)i, 20, (uint32_t)i % 3); };
    std::vector<spool_save> made;
    for (char twin : {'0', '1'}) {
        for (int i = 0; i < kPlayers - kNew; ++i) {
            CRPG_Changes changes;
            changes.CountSet(fresh, stored_at(i));
            made.push_back(Save("P", steamid(twin, i).c_str(), fresh, stored_at(i), changes));
        }
    }
    std::vector<network_row> rows;
    ASSERT_EQ(Send(db(), Batch("setup", 1, made), rows), BatchOutcome::Applied);
    // Meanwhile elsewhere one player's items row is deleted and another spends 10 credits.
    ASSERT_TRUE(db().Execute("DELETE FROM items WHERE items_id IN (SELECT items_id FROM players WHERE steamid IN "
                             "(?, ?))",
                             {steamid('0', kItemsGone), steamid('1', kItemsGone)}))
        << db().Error();
    ASSERT_TRUE(db().Execute("UPDATE players SET credits = 10 WHERE steamid IN (?, ?)",
                             {steamid('0', kThrice), steamid('1', kThrice)}))
        << db().Error();

    // Every player earns some experience; the one saved three times buys a level for 15 credits
    // (his 10 fall short), gets 30 and picks a language, those saves spread over the batch.
    auto saves_of = [&](char twin) {
        std::vector<spool_save> saves;
        for (int i = 0; i < kPlayers; ++i) {
            const record_values base = i < kPlayers - kNew ? stored_at(i) : fresh;
            record_values live = base;
            live.exp += 5 + (uint32_t)i % 7;
            CRPG_Changes changes;
            changes.Earned(5 + (uint32_t)i % 7);
            if (i == kThrice) {
                changes.Bought(ITEM_REGEN, 15);
                live.credits -= 15;
                ++live.items[ITEM_REGEN];
            }
            saves.push_back(Save("P", steamid(twin, i).c_str(), base, live, changes));
        }
        const record_values first = saves[kTwice].live;
        record_values after = saves[kThrice].live;
        CRPG_Changes gift;
        gift.Credits(30);
        after.credits += 30;
        saves.insert(saves.begin() + 100, Save("P", steamid(twin, kThrice).c_str(), saves[kThrice].live, after, gift));
        CRPG_Changes language;
        language.LanguageChosen();
        saves.push_back(Save("P", steamid(twin, kThrice).c_str(), after, after, language));
        saves.back().language = "de";
        record_values more = first;
        more.exp += 50;
        CRPG_Changes earned;
        earned.Earned(50);
        saves.push_back(Save("P", steamid(twin, kTwice).c_str(), first, more, earned));
        return saves;
    };
    std::vector<spool_save> together = saves_of('0'), alone = saves_of('1');
    const long before = RoundTrips(db());
    ASSERT_EQ(Send(db(), Batch("a1", 1, together), rows), BatchOutcome::Applied);
    const long taken = RoundTrips(db()) - before - 1;
    // A batch's seven, the rows made, read and written for a second chunk, and at most six
    // statements prepared for chunk sizes this connection had not sent yet: new players and a lost
    // items row cost none of their own.
    EXPECT_LE(taken, 7 + 4 + 6);
    ASSERT_EQ(rows.size(), together.size());
    // Read back in one go, in the batch's order, with a key the network does not hold at the end.
    std::vector<std::string> keys;
    for (const spool_save &save : together)
        keys.push_back(CRPG_NetworkSchema::MatchKey(true, "", save.key.steamid.c_str()));
    keys.push_back(CRPG_NetworkSchema::MatchKey(true, "", "STEAM_0:0:99"));
    std::vector<network_row> read;
    std::string error;
    ASSERT_TRUE(CRPG_NetworkBatches::ReadMany(db(), keys, read, error)) << error;
    ASSERT_EQ(read.size(), keys.size());
    EXPECT_EQ(read.back().player_id, -1);
    for (size_t i = 0; i < alone.size(); ++i) {
        std::vector<network_row> one;
        ASSERT_EQ(Send(db(), Batch("b1", 1 + (int64_t)i, {alone[i]}), one), BatchOutcome::Applied);
        ASSERT_EQ(one.size(), 1u);
        EXPECT_EQ(Text(rows[i].values), Text(one[0].values)) << i;
        EXPECT_EQ(rows[i].credits_short, one[0].credits_short) << i;
        EXPECT_EQ(rows[i].language, one[0].language) << i;
        EXPECT_GE(rows[i].player_id, 0) << i;
        EXPECT_GE(rows[i].items_id, 0) << i;
        EXPECT_EQ(read[i].player_id, rows[i].player_id) << i;
        EXPECT_EQ(read[i].items_id, rows[i].items_id) << i;
    }
    for (int i = 0; i < kPlayers; ++i)
        EXPECT_EQ(Stored(steamid('0', i).c_str()), Stored(steamid('1', i).c_str())) << i;

    // Each of the three saves went onto the one before it, in the batch's order.
    std::vector<network_row> thrice;
    for (size_t i = 0; i < together.size(); ++i)
        if (together[i].key.steamid == steamid('0', kThrice))
            thrice.push_back(rows[i]);
    ASSERT_EQ(thrice.size(), 3u);
    EXPECT_EQ(Text(thrice[0].values), "4/11/0/1");
    EXPECT_TRUE(thrice[0].credits_short);
    EXPECT_EQ(Text(thrice[1].values), "4/11/30/1");
    EXPECT_FALSE(thrice[1].credits_short);
    EXPECT_EQ(thrice[2].language, "de");
    EXPECT_EQ(Stored(steamid('0', kTwice).c_str()), "1/" + std::to_string(5 + kTwice % 7 + 50) + "/0/0");
    EXPECT_EQ(Value(db(), "SELECT COUNT(*) FROM players"), std::to_string(2 * kPlayers));
    EXPECT_EQ(Value(db(), "SELECT COUNT(*) FROM players p JOIN items i ON i.items_id = p.items_id"),
              std::to_string(2 * kPlayers))
        << "every player has his own items row";
}

// Names the game may give, all in one batch: each stored byte for byte, none holding up another.
TEST_F(NetworkBatchesTest, HostileNamesInOneBatchAreStoredAsTheyCame) {
    const std::string names[] = {"O'Brien", "'; DROP TABLE players; --", std::string(40, 'W'), "%s%n%x", "\xc3",
                                 std::string("a\0b", 3)};
    std::vector<spool_save> saves;
    int n = 0;
    for (const std::string &name : names) {
        CRPG_Changes changes;
        changes.Credits(5);
        // Matched by name and SteamID, so that the name is in the key as well.
        saves.push_back(Save(name.c_str(), ("STEAM_0:0:\xc3" + std::to_string(++n)).c_str(), fresh,
                             Values(1, 0, 5), changes));
        saves.back().key.name = name;
    }
    std::vector<network_row> rows;
    std::string error;
    ASSERT_EQ(CRPG_NetworkBatches::Apply(db(), Batch("a1", 1, saves), false, rules, fresh, 1000, rows, error),
              BatchOutcome::Applied)
        << error;
    n = 0;
    for (const std::string &name : names) {
        const std::string steamid = "STEAM_0:0:\xc3" + std::to_string(++n);
        EXPECT_EQ(Value(db(), "SELECT HEX(name) FROM players WHERE steamid = ?", {steamid}),
                  Value(db(), "SELECT HEX(?)", {name}))
            << n;
        network_row row;
        ASSERT_TRUE(CRPG_NetworkBatches::Read(db(), CRPG_NetworkSchema::MatchKey(false, name.c_str(), steamid.c_str()),
                                              false, row, error))
            << error;
        EXPECT_EQ(Text(row.values), "1/0/5/0") << n;
    }
    EXPECT_EQ(Value(db(), "SELECT COUNT(*) FROM players"), std::to_string(std::size(names)));
}

// A refusal of one player's save, forced by a trigger: he is found and set aside, everybody else's
// saves in the same transaction go in. An error that is not about content is set aside only when
// asked to look for it (after it stayed through the tries).
TEST_F(NetworkBatchesTest, ASaveTheDatabaseRefusesIsSetAsideAndTheOthersGoIn) {
    struct Case {
        const char *signal;
        bool any_error;
        bool set_aside;
    };
    const Case cases[] = {
        {"SIGNAL SQLSTATE '22001' SET MYSQL_ERRNO = 1406, MESSAGE_TEXT = 'too long here'", false, true},
        {"SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'not today'", false, false},
        {"SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'not today'", true, true},
    };
    int64_t seq = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.signal);
        ASSERT_TRUE(db().Execute("DROP TRIGGER IF EXISTS refuse")) << db().Error();
        ASSERT_TRUE(db().Execute(std::string("CREATE TRIGGER refuse BEFORE UPDATE ON players FOR EACH ROW IF "
                                             "NEW.steamid = 'STEAM_0:0:13' AND NEW.credits > 0 THEN ") +
                                 c.signal + "; END IF"))
            << db().Error();
        // 40 players, all known: one batch each, all in one transaction.
        std::vector<spool_batch> batches;
        for (int i = 0; i < 40; ++i) {
            CRPG_Changes changes;
            changes.CountSet(fresh, Values(1, 0, 0));
            batches.push_back(Batch("a1", ++seq, {Save("P", ("STEAM_0:0:" + std::to_string(i)).c_str(), fresh,
                                                       Values(1, 0, 0), changes)}));
        }
        batches_applied result;
        std::string error;
        ASSERT_EQ(CRPG_NetworkBatches::ApplyMany(db(), batches, true, rules, fresh, 1000, false, result, error),
                  BatchOutcome::Applied)
            << error;
        batches.clear();
        for (int i = 0; i < 40; ++i) {
            CRPG_Changes changes;
            changes.Credits(7);
            batches.push_back(Batch("a1", ++seq, {Save("P", ("STEAM_0:0:" + std::to_string(i)).c_str(),
                                                       Values(1, 0, 0), Values(1, 0, 7), changes)}));
        }
        const BatchOutcome outcome =
            CRPG_NetworkBatches::ApplyMany(db(), batches, true, rules, fresh, 1000, c.any_error, result, error);
        if (!c.set_aside) {
            EXPECT_EQ(outcome, BatchOutcome::Failed);
            EXPECT_NE(error.find("not today"), std::string::npos) << error;
            EXPECT_EQ(Stored("STEAM_0:0:0"), "1/0/0/0") << "nothing went in";
            ASSERT_TRUE(db().Execute("DELETE FROM players")) << db().Error();
            continue;
        }
        ASSERT_EQ(outcome, BatchOutcome::Applied) << error;
        ASSERT_EQ(result.refused.size(), 1u);
        EXPECT_EQ(result.refused[0].batch, 13u);
        EXPECT_EQ(result.refused[0].save, 0u);
        EXPECT_NE(result.refused[0].reason.find(c.any_error ? "not today" : "too long here"), std::string::npos)
            << result.refused[0].reason;
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(Stored(("STEAM_0:0:" + std::to_string(i)).c_str()), i == 13 ? "1/0/0/0" : "1/0/7/0") << i;
        EXPECT_EQ(Text(result.rows[13][0].values), "1/0/7/0") << "the record goes on as if it had gone in";
        EXPECT_EQ(Value(db(), "SELECT COUNT(*) FROM havlok_batches WHERE seq > ?", {(long long)(seq - 40)}), "40")
            << "every batch is done: the save set aside is kept apart";
        ASSERT_TRUE(db().Execute("DELETE FROM players")) << db().Error();
    }
}

// Many batches waiting go in one transaction of as few round trips as one batch takes.
TEST_F(NetworkBatchesTest, ManyBatchesGoTogetherInAFewRoundTrips) {
    auto batches_of = [&](int first_seq, bool twice) {
        std::vector<spool_batch> batches;
        for (int i = 0; i < 200; ++i) {
            CRPG_Changes changes;
            changes.Credits(3);
            const record_values base = twice ? Values(1, 0, 3) : fresh;
            batches.push_back(Batch("a1", first_seq + i, {Save("P", ("STEAM_0:1:" + std::to_string(i)).c_str(), base,
                                                              Values(1, 0, base.credits + 3), changes)}));
        }
        return batches;
    };
    batches_applied result;
    std::string error;
    // A first transaction of each kind prepares its statements.
    ASSERT_EQ(CRPG_NetworkBatches::ApplyMany(db(), batches_of(1000, false), true, rules, fresh, 1000, false, result,
                                             error),
              BatchOutcome::Applied)
        << error;
    ASSERT_EQ(CRPG_NetworkBatches::ApplyMany(db(), batches_of(2000, true), true, rules, fresh, 1000, false, result,
                                             error),
              BatchOutcome::Applied)
        << error;
    ASSERT_TRUE(db().Execute("DELETE FROM players")) << db().Error();
    for (bool known : {false, true}) {
        const long before = RoundTrips(db());
        ASSERT_EQ(CRPG_NetworkBatches::ApplyMany(db(), batches_of(known ? 4000 : 3000, known), true, rules, fresh,
                                                 1000, false, result, error),
                  BatchOutcome::Applied)
            << error;
        EXPECT_LE(RoundTrips(db()) - before - 1, 7) << (known ? "known players" : "new players");
        ASSERT_EQ(result.outcomes.size(), 200u);
        EXPECT_EQ(Text(result.rows[199][0].values), known ? "1/0/6/0" : "1/0/3/0");
        EXPECT_GE(result.rows[199][0].player_id, 0);
    }
    EXPECT_EQ(Stored("STEAM_0:1:150"), "1/0/6/0");
    // Sent again with one more: only that one is applied.
    std::vector<spool_batch> again = batches_of(4000, true);
    CRPG_Changes changes;
    changes.Credits(100);
    again.push_back(Batch("a1", 4200, {Save("P", "STEAM_0:1:0", Values(1, 0, 6), Values(1, 0, 106), changes)}));
    ASSERT_EQ(CRPG_NetworkBatches::ApplyMany(db(), again, true, rules, fresh, 1000, false, result, error),
              BatchOutcome::Applied)
        << error;
    EXPECT_EQ(result.outcomes[0], BatchOutcome::AlreadyApplied);
    EXPECT_EQ(result.outcomes[200], BatchOutcome::Applied);
    EXPECT_EQ(Stored("STEAM_0:1:0"), "1/0/106/0");
    EXPECT_EQ(Stored("STEAM_0:1:1"), "1/0/6/0");
}

} // namespace
