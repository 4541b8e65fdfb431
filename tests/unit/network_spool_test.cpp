// The local spool of the network backend, on real files: batches read back exactly and in order,
// ids never repeat, a replaced id loses nothing, the last rows serve an outage, and what was
// acknowledged survives a kill at any moment.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <sqlite3.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "fixture_engine.h"
#include "havlok_counts.h"
#include "storage/network_fold.h"
#include "storage/network_spool.h"
#include "sync_counter.h"
#include "temp_dir.h"

namespace {

// Saves built by small helpers go into a spool through Append, come back through Pending, usually
// after the spool was closed and reopened, and are compared field by field with the originals. The
// tests share a fixture that gives each of them its own directory and spool path. A spool has one
// owner at a time, so a test must close one object, or let its scope end, before another opens the
// same path. Where a test needs a foreign or damaged file, it edits the database directly through
// SQLite, and the last test forks a writer and kills it.
record_values Values(uint32_t level, uint32_t exp, uint32_t credits) {
    record_values values;
    values.level = level;
    values.exp = exp;
    values.credits = credits;
    // Neighbouring items get different values, so two items swapped in storage would fail a
    // comparison. Level 4 gives 4, 5, 0, 1 and so on, repeating after six.
    for (unsigned i = 0; i < ITEM_COUNT; ++i)
        values.items[i] = (level + i) % 6;
    return values;
}

// The base and live values are the same whatever the callback counts, so they need not add up with
// the changes: Earned(70) still leaves live at level 4 with 0 exp. That is enough for a round
// trip, which only compares what was written with what was read. The key looks up by name and
// SteamID unless the caller sets by_steamid afterwards.
spool_save Save(const std::string &name, const std::string &steamid,
                std::function<void(CRPG_Changes &)> changes) {
    spool_save save;
    save.key = {name, steamid, false};
    save.language = "german";
    save.base = Values(3, 40, 100);
    save.live = Values(4, 0, 110);
    changes(save.changes);
    return save;
}

// Saves with every kind of counter, at small, negative and large values.
std::vector<spool_save> VariedSaves() {
    // Tests pick these saves by index, 0 for "Nothing changed" up to 7 for the last, so a new one
    // belongs at the end. The index tells which save a test expects back.
    std::vector<spool_save> saves;
    saves.push_back(Save("Nothing changed", "STEAM_0:0:1", [](CRPG_Changes &) {}));
    saves.push_back(Save("Played", "STEAM_0:1:2", [](CRPG_Changes &c) {
        c.Earned(70);
        c.LevelUpCredits(5);
        c.Credits(20);
        c.Credits(-45);
        c.LanguageChosen();
    }));
    saves.push_back(Save("Near the limits", "STEAM_0:0:2147483647", [](CRPG_Changes &c) {
        c.Earned(2147483647);
        // Together with the line before this makes 6442450942, which needs more than 32 bits. The
        // three credit losses below reach -6442450941 in the same way, so a field narrowed to 32
        // bits on disk would show.
        c.Earned(4294967295u); // more than a count holds: the sum is kept whole
        c.LevelUpCredits(2147483647);
        c.Credits(-2147483647);
        c.Credits(-2147483647);
        c.Credits(-2147483647);
        c.Bought(ITEM_REGEN, 2147483647);
        c.Bought(ITEM_REGEN, 4294967295u);
        c.Sold(ITEM_MEDIC, 2147483646);
    }));
    saves.push_back(Save("Upgrades in every direction", "STEAM_0:1:3", [](CRPG_Changes &c) {
        // The index decides the mix of calls: 2 gets a purchase alone, 1 a purchase and one sale,
        // 0 a purchase and two sales, 3 a purchase and three sales.
        for (unsigned i = 0; i < ITEM_COUNT; ++i) {
            c.Bought(i, 5 + i);
            if (i % 2)
                c.Sold(i, 3 + i); // cancels: settled
            if (i % 3 == 0) {
                c.Sold(i, 1);
                c.Sold(i, 2); // past the cancelled one: open sales
            }
        }
    }));
    saves.push_back(Save("An administrator", "STEAM_0:0:4", [](CRPG_Changes &c) {
        // The first CountSet takes level, exp and credits far down, the second takes them far up,
        // so both signs of a large set are counted in one save.
        record_values before = Values(50, 2147483647, 4294967295u), after = Values(1, 0, 0);
        after.items[ITEM_STEALTH] = 5;
        c.CountSet(before, after);
        c.CountSet(Values(1, 0, 0), Values(2147483647, 2147483647, 2147483647));
    }));
    // Names are bytes: quotes, a UTF-8 name, bytes that are no UTF-8, nothing at all.
    saves.push_back(
        Save("'; DROP TABLE batches; --\"", "STEAM_0:1:5", [](CRPG_Changes &c) { c.Credits(1); }));
    // A hexadecimal escape runs on over every hexadecimal digit that follows. The r after \xBC
    // ends it here; a letter from a to f in that place would need the literal split in two.
    saves.push_back(Save("J\xC3\xBCrgen \xE2\x98\x85", "STEAM_0:0:6", [](CRPG_Changes &c) { c.Earned(1); }));
    saves.push_back(Save("\xff\xfe\x80", "", [](CRPG_Changes &c) { c.Sold(ITEM_REGEN, 0); }));
    // Save always sets by_steamid to false and the language to "german", so this last entry is the
    // one that shows a true flag and an empty language surviving the trip. It must stay directly
    // after its push_back, since back() means the newest save.
    saves.back().key.by_steamid = true;
    saves.back().language = "";
    saves.back().base = Values(kHighestCount, 4294967295u, 0);
    saves.back().live = Values(1, 0, 4294967295u);
    return saves;
}

class NetworkSpool : public fixture::EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        UseSimpleCatalogue();
        UseDefaultRules();
        path = CRPG_NetworkSpool::PathIn(dir.path());
        dir.Mkdir("cfg/havlok");
    }
    void TearDown() override {
        ClearRules();
        EngineFixture::TearDown();
    }

    // A failed ASSERT returns from this helper only, not from the test that called it. The test
    // then runs on with a closed spool, and its later failures follow from this first one.
    void Open(CRPG_NetworkSpool &spool) { ASSERT_TRUE(spool.Open(path)) << spool.LastError(); }
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. After a
    // failure the id returned is whatever Append left in it.
    spool_batch_id Append(CRPG_NetworkSpool &spool, const std::vector<spool_save> &saves) {
        spool_batch_id id;
        EXPECT_TRUE(spool.Append(saves, id)) << spool.LastError();
        return id;
    }
    // A limit of 0 means no limit: the tests rely on it to get every pending batch, while 2 gives
    // the two oldest.
    std::vector<spool_batch> Pending(CRPG_NetworkSpool &spool, size_t limit = 0) {
        std::vector<spool_batch> batches;
        EXPECT_TRUE(spool.Pending(batches, limit)) << spool.LastError();
        return batches;
    }
    // Keeps the numbers and drops the server id, so a test in which the id matters has to compare
    // that separately.
    static std::vector<int64_t> Sequences(const std::vector<spool_batch> &batches) {
        std::vector<int64_t> seqs;
        for (const spool_batch &b : batches)
            seqs.push_back(b.id.seq);
        return seqs;
    }
    // The same save: its key and texts, its values, its changes, and what they do to rows that
    // moved on (so a counter lost in both writing and comparing would still show).
    static void ExpectSameSave(const spool_save &read, const spool_save &written) {
        SCOPED_TRACE(written.key.name);
        EXPECT_EQ(read.key.name, written.key.name);
        EXPECT_EQ(read.key.steamid, written.key.steamid);
        EXPECT_EQ(read.key.by_steamid, written.key.by_steamid);
        EXPECT_EQ(read.language, written.language);
        EXPECT_TRUE(read.base == written.base);
        EXPECT_TRUE(read.live == written.live);
        EXPECT_TRUE(read.changes == written.changes);
        // The changes are applied to the row as it was at the base, to one that has moved ahead,
        // and to one with 0 credits, where a net loss such as the -25 from Credits(20) and
        // Credits(-45) meets nothing to take from.
        for (const record_values &row : {written.base, Values(9, 10, 400), Values(1, 0, 0)}) {
            EXPECT_TRUE(read.changes.Apply(read.base, read.live, row) ==
                        written.changes.Apply(written.base, written.live, row));
        }
    }

    fixture::TempDir dir;
    std::string path;
};

TEST_F(NetworkSpool, BatchesReadBackExactlyAfterReopening) {
    const std::vector<spool_save> saves = VariedSaves();
    // The third batch is empty and must still be stored and given an id. The last one holds its
    // saves against their order in the list, so reading them back sorted some other way would
    // fail.
    std::vector<std::vector<spool_save>> batches = {saves, {saves[2]}, {}, {saves[5], saves[0]}};
    std::vector<spool_batch_id> ids;
    {
        // The inner scope destroys this spool before the second one opens the path. What is read
        // below therefore comes from the file and not from memory.
        CRPG_NetworkSpool spool;
        Open(spool);
        for (const auto &batch : batches)
            ids.push_back(Append(spool, batch));
    }
    CRPG_NetworkSpool spool;
    Open(spool);
    std::vector<spool_batch> pending = Pending(spool);
    ASSERT_EQ(pending.size(), batches.size());
    // Read after the batches were written, in whole seconds like the created time it is compared
    // with. A minute of slack keeps a slow machine from failing the test.
    const int64_t now = (int64_t)time(nullptr);
    for (size_t b = 0; b < batches.size(); ++b) {
        SCOPED_TRACE(b);
        EXPECT_TRUE(pending[b].id == ids[b]);
        EXPECT_FALSE(pending[b].damaged);
        EXPECT_LE(now - pending[b].created, 60);
        ASSERT_EQ(pending[b].saves.size(), batches[b].size());
        for (size_t n = 0; n < batches[b].size(); ++n)
            ExpectSameSave(pending[b].saves[n], batches[b][n]);
    }
    // The spool never speaks: it runs on the worker, the console is the game thread's.
    EXPECT_TRUE(server.commands.empty());
    EXPECT_TRUE(console().empty());
}

// An acknowledged batch is on the disk, not in a cache a power loss takes: each append waits until
// the log is synced.
TEST_F(NetworkSpool, EachAppendIsSyncedToTheDiskBeforeItReturns) {
    CRPG_NetworkSpool spool;
    Open(spool);
    const std::vector<spool_save> saves = VariedSaves();
    Append(spool, saves); // the log made
    for (const spool_save &save : saves) {
        const long before = fixture::SyncsSoFar();
        Append(spool, {save});
        EXPECT_GE(fixture::SyncsSoFar() - before, 1) << save.key.name;
    }
}

TEST_F(NetworkSpool, PendingBatchesInOrderUntilDoneAndPruned) {
    CRPG_NetworkSpool spool;
    Open(spool);
    std::vector<spool_batch_id> ids;
    // Batch n gets the sequence n + 1 and the name "P" with n, so ids[1] is sequence 2 and holds
    // "P1". The checks below depend on this offset.
    for (int n = 0; n < 6; ++n)
        ids.push_back(Append(spool, {Save("P" + std::to_string(n), "STEAM_0:0:9",
                                          [n](CRPG_Changes &c) { c.Earned((uint32_t)n); })}));
    EXPECT_EQ(Sequences(Pending(spool)), (std::vector<int64_t>{1, 2, 3, 4, 5, 6}));

    EXPECT_TRUE(spool.MarkDone(ids[1]));
    EXPECT_TRUE(spool.MarkDone(ids[4]));
    EXPECT_TRUE(spool.MarkDone(ids[4])) << "a second commit report is no error";
    std::vector<spool_batch> pending = Pending(spool);
    EXPECT_EQ(Sequences(pending), (std::vector<int64_t>{1, 3, 4, 6}));
    // With 2 and 5 done the list is 1, 3, 4, 6, so position 1 is sequence 3, which was saved as
    // "P2".
    EXPECT_EQ(pending[1].saves.at(0).key.name, "P2");
    // The limit counts batches still pending: the done batch 2 does not use up a place, and 3
    // comes in.
    EXPECT_EQ(Sequences(Pending(spool, 2)), (std::vector<int64_t>{1, 3}));

    // Ids the spool does not hold: another server's, one never given.
    spool_batch_id foreign = ids[0];
    // The sequence stays 1, which is still pending here, so only the server id can be the reason
    // for the refusal.
    foreign.server_id = NewServerId();
    EXPECT_FALSE(spool.MarkDone(foreign));
    EXPECT_FALSE(spool.MarkDone({spool.ServerId(), 7}));
    EXPECT_NE(spool.LastError().find("no batch"), std::string::npos) << spool.LastError();

    // The return value is the number of batches removed. Until this call a done batch is still
    // known and may be marked again; afterwards its id is refused like one never given.
    EXPECT_EQ(spool.PruneDone(), 2);
    EXPECT_EQ(spool.PruneDone(), 0);
    EXPECT_FALSE(spool.MarkDone(ids[1])) << "pruned";
    EXPECT_EQ(Sequences(Pending(spool)), (std::vector<int64_t>{1, 3, 4, 6}));

    spool.Close();
    Open(spool);
    pending = Pending(spool);
    EXPECT_EQ(Sequences(pending), (std::vector<int64_t>{1, 3, 4, 6}));
    EXPECT_EQ(pending[3].saves.at(0).key.name, "P5");
    // The loop runs over the copy read above, so marking batches done does not disturb it.
    for (const spool_batch &b : pending)
        EXPECT_TRUE(spool.MarkDone(b.id));
    EXPECT_EQ(spool.PruneDone(), 4);
    EXPECT_TRUE(Pending(spool).empty());
}

TEST_F(NetworkSpool, IdsAreRandomUniqueAndIncreasingAcrossReopening) {
    std::string server_id;
    std::vector<int64_t> seqs;
    for (int open = 0; open < 3; ++open) {
        CRPG_NetworkSpool spool;
        Open(spool);
        if (open == 0) {
            server_id = spool.ServerId();
            ASSERT_EQ(server_id.size(), 32u);
            EXPECT_EQ(server_id.find_first_not_of("0123456789abcdef"), std::string::npos) << server_id;
        }
        EXPECT_EQ(spool.ServerId(), server_id) << "kept in the spool";
        for (int n = 0; n < 3; ++n) {
            spool_batch_id id = Append(spool, {});
            EXPECT_EQ(id.server_id, server_id);
            seqs.push_back(id.seq);
        }
        // Even with nothing left in the spool the sequence goes on.
        for (const spool_batch &b : Pending(spool))
            spool.MarkDone(b.id);
        // This empties the spool, so the next number cannot be worked out from the batches left in
        // it. After the first round 1 to 3 are gone and the next must still be 4.
        spool.PruneDone();
        EXPECT_EQ(spool.NextSequence(), seqs.back() + 1);
    }
    EXPECT_EQ(seqs, (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));

    // Another spool is another server; ids from the generator do not repeat.
    fixture::TempDir other_dir;
    CRPG_NetworkSpool other;
    ASSERT_TRUE(other.Open(other_dir.path() + "/havlok-spool.db")) << other.LastError();
    EXPECT_NE(other.ServerId(), server_id);
    std::vector<std::string> made;
    for (int n = 0; n < 64; ++n)
        made.push_back(NewServerId());
    // Sorting puts equal ids next to each other, which adjacent_find needs to see a duplicate.
    std::sort(made.begin(), made.end());
    EXPECT_EQ(std::adjacent_find(made.begin(), made.end()), made.end());
    // 128 random bits: every hexadecimal digit turns up among 64 ids, and both halves vary.
    std::string all;
    for (const std::string &id : made)
        all += id;
    // The 64 ids hold 2048 digits. With random digits the chance that a given one is absent is
    // (15/16)^2048, far below 10^-50, so this does not fail by chance.
    for (char c : std::string("0123456789abcdef"))
        EXPECT_NE(all.find(c), std::string::npos) << c;
    // The ids are sorted by now, so these two are the smallest and may well begin alike. The
    // comparison takes the last 16 digits, which sorting hardly touches.
    EXPECT_NE(made[0].substr(16), made[1].substr(16));
}

TEST_F(NetworkSpool, AReplacedIdRenumbersWhatTheNetworkDoesNotHave) {
    const std::vector<spool_save> saves = VariedSaves();
    CRPG_NetworkSpool spool;
    Open(spool);
    std::vector<spool_batch_id> ids;
    for (size_t n = 0; n < 5; ++n)
        ids.push_back(Append(spool, {saves[n]}));
    EXPECT_TRUE(spool.MarkDone(ids[0]));
    const std::string old_id = spool.ServerId();

    // The network holds this server's batches up to 3: 2 and 3 are done, 4 and 5 go on as 1 and 2.
    spool_replacement report;
    // The argument is the highest sequence the network holds under the old id. Pending batches up
    // to it are marked done, and those above it are numbered again from 1 in their old order.
    ASSERT_TRUE(spool.ReplaceServerId(3, report)) << spool.LastError();
    EXPECT_EQ(report.old_id, old_id);
    EXPECT_EQ(report.new_id, spool.ServerId());
    EXPECT_NE(report.new_id, old_id);
    EXPECT_EQ(report.new_id.size(), 32u);
    // Batch 1 is also within the 3, but it was done before the call, so only 2 and 3 are counted.
    EXPECT_EQ(report.held, 2u);
    EXPECT_EQ(report.renumbered, 2u);
    EXPECT_EQ(spool.NextSequence(), 3);
    EXPECT_EQ(report.Text(),
              "Server id " + old_id + " replaced by " + report.new_id +
                  ": 2 pending batches the network database already held marked done, 2 renumbered "
                  "under the new id");

    spool_batch_id next = Append(spool, {saves[5]});
    EXPECT_EQ(next.server_id, report.new_id);
    EXPECT_EQ(next.seq, 3);
    // This batch was sequence 4 under the old id and is now 1 under the new one. A commit report
    // still carrying the old pair must not match anything.
    EXPECT_FALSE(spool.MarkDone(ids[3])) << "the old name of a renumbered batch";

    // The id holds across reopening, and the renumbered saves are intact.
    spool.Close();
    Open(spool);
    EXPECT_EQ(spool.ServerId(), report.new_id);
    std::vector<spool_batch> pending = Pending(spool);
    ASSERT_EQ(Sequences(pending), (std::vector<int64_t>{1, 2, 3}));
    for (const spool_batch &b : pending)
        EXPECT_EQ(b.id.server_id, report.new_id);
    // Old batches 4 and 5 were saves[3] and saves[4]; they come first because the batch appended
    // after the replacement got number 3.
    ExpectSameSave(pending[0].saves.at(0), saves[3]);
    ExpectSameSave(pending[1].saves.at(0), saves[4]);
    ExpectSameSave(pending[2].saves.at(0), saves[5]);

    // An id taken by another server: the network holds none of ours, everything is renumbered,
    // even what was already renumbered once.
    ASSERT_TRUE(spool.ReplaceServerId(0, report)) << spool.LastError();
    // The same report object is passed again, so the 2 from the first replacement has to be
    // overwritten, not added to.
    EXPECT_EQ(report.held, 0u);
    EXPECT_EQ(report.renumbered, 3u);
    EXPECT_EQ(Sequences(Pending(spool)), (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(Append(spool, {}).seq, 4);
}

TEST_F(NetworkSpool, LastRowsAreKeptPerPlayerAndFoundAsAJoiningPlayerIsFound) {
    auto Row = [](uint32_t level, uint32_t credits, const char *language, int64_t seen) {
        spool_last_row row;
        // The exp is derived from the level, and unsigned arithmetic may wrap for very high
        // levels. The expected row is built by this same function, so both sides wrap alike.
        row.values = Values(level, level * 3, credits);
        row.values.items[ITEM_COUNT - 1] = 4294967295u;
        row.language = language;
        row.seen = seen;
        return row;
    };
    {
        CRPG_NetworkSpool spool;
        Open(spool);
        ASSERT_TRUE(spool.UpsertLastRow({"Alice", "STEAM_0:0:1", false}, Row(5, 100, "german", 1000)));
        ASSERT_TRUE(spool.UpsertLastRow({"Alice", "STEAM_0:0:1", false}, Row(6, 90, "french", 2000)))
            << "replaced";
        // This row and the next share Alice's SteamID under other names, so they are rows of their
        // own. A lookup by SteamID passes over Alice's level 6, though she was seen last, and
        // chooses between the two at level 9 by the later time: 1600 over 1500.
        ASSERT_TRUE(spool.UpsertLastRow({"Alias", "STEAM_0:0:1", false}, Row(9, 1, "", 1500)));
        ASSERT_TRUE(spool.UpsertLastRow({"Tie", "STEAM_0:0:1", false}, Row(9, 2, "", 1600)));
        ASSERT_TRUE(
            spool.UpsertLastRow({"Bob", "STEAM_0:1:2", false}, Row(kHighestCount, 4294967295u, " ", 10)));
    }
    CRPG_NetworkSpool spool;
    Open(spool);
    struct Case {
        spool_player_key key;
        StoredLookup lookup;
        uint32_t level, credits;
        const char *language;
        int64_t seen;
    } cases[] = {
        {{"Alice", "STEAM_0:0:1", false}, StoredLookup::Found, 6, 90, "french", 2000},
        // By SteamID alone: the highest level, the latest seen among equals.
        {{"whoever", "STEAM_0:0:1", true}, StoredLookup::Found, 9, 2, "", 1600},
        {{"Bob", "STEAM_0:1:2", false}, StoredLookup::Found, kHighestCount, 4294967295u, " ", 10},
        {{"Bob", "STEAM_0:1:2", true}, StoredLookup::Found, kHighestCount, 4294967295u, " ", 10},
        {{"alice", "STEAM_0:0:1", false}, StoredLookup::Missing, 0, 0, "", 0},
        {{"Alice", "STEAM_0:0:2", false}, StoredLookup::Missing, 0, 0, "", 0},
        {{"Alice", "STEAM_0:0:2", true}, StoredLookup::Missing, 0, 0, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.name + (c.key.by_steamid ? " by SteamID" : ""));
        spool_last_row row;
        // A marker that no stored row contains: if it is still there after a missing lookup, the
        // spool did not write into the caller's row.
        row.language = "untouched";
        ASSERT_EQ(spool.LookupLastRow(c.key, row), c.lookup);
        if (c.lookup != StoredLookup::Found) {
            EXPECT_EQ(row.language, "untouched");
            continue;
        }
        spool_last_row expected = Row(c.level, c.credits, c.language, c.seen);
        EXPECT_TRUE(row.values == expected.values);
        EXPECT_EQ(row.language, expected.language);
        EXPECT_EQ(row.seen, c.seen);
    }

    // Rows not seen since a time go, the others stay.
    EXPECT_EQ(spool.ForgetLastRowsBefore(1600), 2);
    spool_last_row row;
    EXPECT_EQ(spool.LookupLastRow({"Bob", "STEAM_0:1:2", false}, row), StoredLookup::Missing);
    EXPECT_EQ(spool.LookupLastRow({"x", "STEAM_0:0:1", true}, row), StoredLookup::Found);
    EXPECT_EQ(row.values.level, 9u);
    EXPECT_EQ(row.seen, 1600);
}

// The spool is this server's: held against a second owner, and a file that is not ours (or is of a
// later release, or sits behind a link) is refused rather than taken over.
TEST_F(NetworkSpool, WhatIsNotThisServersSpoolIsRefused) {
    CRPG_NetworkSpool spool;
    Open(spool);
    Append(spool, {});
    CRPG_NetworkSpool second;
    // Both objects live in this one process, so the lock has to hold between two connections here
    // as well as between two servers.
    EXPECT_FALSE(second.Open(path));
    EXPECT_NE(second.LastError().find("locked"), std::string::npos) << second.LastError();
    EXPECT_FALSE(second.IsOpen());
    spool.Close();
    ASSERT_TRUE(second.Open(path)) << "free once closed: " << second.LastError();
    // Leaves a good spool at the path with no owner. The link case below points at it, so its
    // refusal comes from the link and not from a lock or a bad file.
    second.Close();

    // sqlite3_open creates a missing file, which is how the case of another program's database
    // comes about. A spool has to be closed before its file is passed in, or its lock would stand
    // in the way of the statement.
    auto WithConnection = [](const std::string &file, const char *sql) {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    };
    struct Case {
        const char *what;
        std::function<void(const std::string &)> make;
        const char *error;
    } cases[] = {
        {"a later release's spool",
         [&](const std::string &file) {
             // A real spool is made first, so that the schema number is the only thing wrong with
             // it. If the spool's own schema ever reaches 2, the number here and in the expected
             // error must go up.
             CRPG_NetworkSpool made;
             ASSERT_TRUE(made.Open(file));
             made.Close();
             WithConnection(file, "PRAGMA user_version=2");
         },
         "made by a later release (schema 2)"},
        {"another program's database",
         [&](const std::string &file) { WithConnection(file, "CREATE TABLE t (x)"); },
         "is not a spool of this plug-in"},
        {"a text file",
         [&](const std::string &file) { dir.Write(file.substr(dir.path().size() + 1), "not SQLite\n"); },
         "file is not a database"},
        {"a link to a spool",
         [&](const std::string &file) { ASSERT_EQ(symlink(path.c_str(), file.c_str()), 0); }, "cannot open"},
        {"a spool without its id",
         [&](const std::string &file) {
             CRPG_NetworkSpool made;
             ASSERT_TRUE(made.Open(file));
             made.Close();
             WithConnection(file, "UPDATE meta SET value = 'x' WHERE key = 'server_id'");
         },
         "holds no valid server id"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a file name of its own, so none meets what an earlier one left behind.
        // The text case cuts the directory and the slash off again, because dir.Write is given a
        // name inside the directory.
        const std::string file = dir.path() + "/case" + std::to_string(n++) + ".db";
        c.make(file);
        CRPG_NetworkSpool refused;
        EXPECT_FALSE(refused.Open(file));
        EXPECT_NE(refused.LastError().find(c.error), std::string::npos) << refused.LastError();
        EXPECT_FALSE(refused.IsOpen());
        spool_batch_id id;
        // An open spool accepts an empty batch, so it is the refused Open that makes this fail,
        // not the lack of saves.
        EXPECT_FALSE(refused.Append({}, id)) << "nothing to append to";
    }
}

// A save whose bytes were damaged on disk is handed out as damaged, not as wrong numbers, and the
// batches around it are read as ever.
TEST_F(NetworkSpool, ADamagedSaveMarksItsBatchAndNothingElse) {
    const std::vector<spool_save> saves = VariedSaves();
    {
        CRPG_NetworkSpool spool;
        Open(spool);
        Append(spool, {saves[1]});
        // The middle batch has two saves and only one of them is damaged below, which shows what
        // becomes of the other.
        Append(spool, {saves[2], saves[3]});
        Append(spool, {saves[4]});
    }
    struct Case {
        const char *what;
        const char *sql;
    } cases[] = {
        {"cut short",
         "UPDATE saves SET payload = substr(payload, 1, length(payload) - 1) WHERE batch = 2 AND n = 1"},
        {"bytes after the end", "UPDATE saves SET payload = payload || x'00' WHERE batch = 2 AND n = 1"},
        {"another format",
         "UPDATE saves SET payload = x'02' || substr(payload, 2) WHERE batch = 2 AND n = 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case damages a fresh copy, so the damage does not add up and the original stays
        // whole for the next one. The spool was closed by the scope above, so the copy is not
        // taken in the middle of a write.
        fixture::TempDir copy;
        const std::string file = copy.path() + "/havlok-spool.db";
        std::filesystem::copy_file(path, file);
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        // An UPDATE that matches no row also returns SQLITE_OK. Without this check a renamed key
        // or another numbering would leave the file undamaged.
        EXPECT_EQ(sqlite3_changes(db), 1);
        sqlite3_close(db);

        CRPG_NetworkSpool spool;
        ASSERT_TRUE(spool.Open(file)) << spool.LastError();
        std::vector<spool_batch> pending = Pending(spool);
        ASSERT_EQ(pending.size(), 3u);
        EXPECT_FALSE(pending[0].damaged);
        EXPECT_TRUE(pending[1].damaged);
        // One unreadable save empties the whole batch: the intact save beside it is not handed
        // out, so nobody can apply half a batch.
        EXPECT_TRUE(pending[1].saves.empty());
        EXPECT_FALSE(pending[2].damaged);
        ExpectSameSave(pending[2].saves.at(0), saves[4]);
        // A damaged batch can still be marked done by its id, so it need not stay pending for
        // good.
        EXPECT_TRUE(spool.MarkDone(pending[1].id));
        EXPECT_EQ(Sequences(Pending(spool)), (std::vector<int64_t>{1, 3}));
    }
}

// A child process spools batches and reports each one acknowledged through a pipe until it is
// killed, at a random moment: when opening the file, inside a commit, between two. Every batch it
// reported is there afterwards with its saves, and no number is given twice.
TEST_F(NetworkSpool, AcknowledgedBatchesSurviveAKillAtAnyMoment) {
    struct Ack {
        int64_t seq;
        int32_t round, n;
    };
    // The save follows from the round and n alone, so the parent can build the expected one from a
    // report without sharing memory with the child. Round 2 with n = 3 gives Earned(3),
    // Credits(-2) and a price argument of 21.
    auto SaveOf = [](int round, int n) {
        return Save("player " + std::to_string(round) + "-" + std::to_string(n),
                    "STEAM_0:1:" + std::to_string(n), [=](CRPG_Changes &c) {
                        c.Earned((uint32_t)n);
                        c.Credits(-round);
                        c.Bought((unsigned)n % ITEM_COUNT, (uint32_t)n * 7);
                    });
    };
    const unsigned seed = (unsigned)std::chrono::steady_clock::now().time_since_epoch().count();
    // Puts the seed into every failure message. Setting it by hand repeats the delays, though not
    // the exact point the child had reached.
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::string server_id;
    int64_t highest = 0;
    size_t acknowledged = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // The parent has no spool open at this point, because the one from the previous round
        // ended with its loop body. It must stay so: an SQLite connection may not be carried
        // across a fork.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            CRPG_NetworkSpool spool;
            // The child leaves through _exit, which skips the exit handlers and buffered output it
            // inherited from the test program. The codes 2, 3 and 4 tell a failed open, append and
            // report apart in the parent's message.
            if (!spool.Open(path))
                _exit(2);
            for (int n = 0;; ++n) {
                spool_batch_id id;
                if (!spool.Append({SaveOf(round, n)}, id))
                    _exit(3);
                // Sent only after Append has returned true. A kill between the two leaves a batch
                // in the file that was not reported, which is allowed; a reported batch missing
                // from the file is not.
                Ack ack{id.seq, round, n};
                if (write(fds[1], &ack, sizeof ack) != (ssize_t)sizeof ack)
                    _exit(4);
            }
        }
        // The parent must give up its own writing end, or the read loop below would wait forever
        // instead of seeing the end of the pipe once the child is dead.
        close(fds[1]);
        // Anywhere from before the file is open to a few dozen commits on.
        usleep(std::uniform_int_distribution<unsigned>(0, 30000)(random));
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        int status = 0;
        // Waiting comes before the spool is opened, since the child's lock on the file is released
        // only when the process is gone.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the child failed by itself: " << status;
        std::vector<Ack> acks;
        Ack ack;
        ssize_t got;
        // A report is 16 bytes, and a pipe takes so small a write whole or not at all. The loop
        // therefore reads complete reports until it gets 0.
        while ((got = read(fds[0], &ack, sizeof ack)) == (ssize_t)sizeof ack)
            acks.push_back(ack);
        EXPECT_EQ(got, 0) << "a report cut in half";
        close(fds[0]);

        CRPG_NetworkSpool spool;
        Open(spool);
        // The first id is taken from the parent's own opening, because the first child may have
        // been killed before it had made a file at all.
        if (server_id.empty())
            server_id = spool.ServerId();
        EXPECT_EQ(spool.ServerId(), server_id) << "the identity survives too";
        std::vector<spool_batch> pending = Pending(spool);
        // The pointers lead into pending, which must not change while the map is in use.
        std::map<int64_t, const spool_batch *> by_seq;
        for (const spool_batch &b : pending) {
            EXPECT_GT(b.id.seq, highest) << "a number given twice";
            EXPECT_TRUE(by_seq.emplace(b.id.seq, &b).second);
        }
        for (const Ack &a : acks) {
            auto found = by_seq.find(a.seq);
            // ASSERT is needed here because the next lines go through the iterator, which must not
            // be end().
            ASSERT_NE(found, by_seq.end()) << "acknowledged batch " << a.seq << " lost";
            ASSERT_EQ(found->second->saves.size(), 1u);
            ExpectSameSave(found->second->saves[0], SaveOf(a.round, a.n));
        }
        acknowledged += acks.size();
        // Done and gone: the next round starts from what the file says comes next.
        for (const spool_batch &b : pending) {
            EXPECT_TRUE(spool.MarkDone(b.id));
            highest = std::max(highest, b.id.seq);
        }
        // Earlier rounds pruned all they had marked, so the count is exactly this round's batches,
        // reported or not. It may be 0 when the child was killed early.
        EXPECT_EQ(spool.PruneDone(), (long)pending.size());
        EXPECT_GT(spool.NextSequence(), highest);
    }
    EXPECT_GT(acknowledged, 0u) << "no child ever got as far as a batch";
}

} // namespace

namespace {

// The file removed, cut short or replaced under the open spool: the next append notices it before
// it is acknowledged and writes what was waiting into a new file, under the same id and numbers;
// after a kill with no clean close, every batch acknowledged and not done is there.
TEST_F(NetworkSpool, AFileRemovedOrCutShortWhileOpenLosesNoAcknowledgedBatch) {
    struct Case {
        const char *what;
        std::function<void(const std::string &path)> harm;
    } cases[] = {
        {"removed",
         [](const std::string &path) {
             for (const char *suffix : {"", "-wal", "-shm"})
                 unlink((path + suffix).c_str());
         }},
        {"cut short", [](const std::string &path) { ASSERT_EQ(truncate(path.c_str(), 0), 0); }},
        {"replaced",
         [](const std::string &path) {
             std::string other = path + ".other";
             FILE *file = fopen(other.c_str(), "w");
             ASSERT_NE(file, nullptr);
             fputs("someone else's file", file);
             fclose(file);
             ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
         }},
    };
    std::vector<spool_save> saves = VariedSaves();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir.path() + "/cfg/havlok");
        dir.Mkdir("cfg/havlok");
        std::string server_id;
        {
            CRPG_NetworkSpool spool;
            Open(spool);
            server_id = spool.ServerId();
        }
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Two batches, the first applied; the file harmed; a third acknowledged; then killed.
            CRPG_NetworkSpool spool;
            spool_batch_id first, second, third;
            bool ok = spool.Open(path) && spool.Append({saves[0]}, first) && spool.Append({saves[1], saves[2]}, second) &&
                      spool.MarkDone(first);
            c.harm(path);
            ok = ok && spool.Append({saves[3]}, third) && third.seq == 3;
            std::vector<std::string> notices = spool.TakeNotices();
            ok = ok && notices.size() == 1 &&
                 notices[0] == "The spool " + path +
                                   " was removed or cut short while in use: the 1 batches of saves waiting in it "
                                   "were written into a new one";
            if (!ok)
                _exit(3);
            kill(getpid(), SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child failed: " << status;

        CRPG_NetworkSpool spool;
        Open(spool);
        EXPECT_EQ(spool.ServerId(), server_id);
        EXPECT_EQ(spool.NextSequence(), 4);
        std::vector<spool_batch> pending = Pending(spool);
        ASSERT_EQ(Sequences(pending), (std::vector<int64_t>{2, 3}));
        ASSERT_EQ(pending[0].saves.size(), 2u);
        ExpectSameSave(pending[0].saves[0], saves[1]);
        ExpectSameSave(pending[0].saves[1], saves[2]);
        ASSERT_EQ(pending[1].saves.size(), 1u);
        ExpectSameSave(pending[1].saves[0], saves[3]);
        EXPECT_EQ(std::filesystem::exists(path + ".lost-" + std::to_string((long long)time(nullptr))) ||
                      std::filesystem::exists(path + ".lost-" + std::to_string((long long)time(nullptr) - 1)),
                  std::string(c.what) != "removed");
    }
}

} // namespace

namespace {

// A save that goes on from another: its base is the earlier save's live values.
spool_save Continuing(const spool_save &earlier, std::function<void(CRPG_Changes &)> changes, uint32_t credits) {
    spool_save save = earlier;
    save.base = earlier.live;
    save.live.credits = credits;
    save.language = "french";
    save.changes.Clear();
    changes(save.changes);
    return save;
}

// Saves folded per player meet any row as the saves one after the other would: one that continues
// the player's newest becomes one save with it, any other goes after his earlier saves.
TEST_F(NetworkSpool, FoldedSavesMeetARowAsTheSavesInTurnWould) {
    spool_save alice = Save("Alice", "STEAM_0:0:1", [](CRPG_Changes &c) {
        c.Earned(30);
        c.Bought(ITEM_REGEN, 10);
        c.Credits(25);
    });
    spool_save bob = Save("Bob", "STEAM_0:0:2", [](CRPG_Changes &c) { c.Sold(ITEM_MEDIC, 4); });
    spool_save alice_on = Continuing(alice, [](CRPG_Changes &c) {
        c.Sold(ITEM_REGEN, 6); // cancels the level bought before
        c.Credits(-7);
    }, 92);
    spool_save alice_rebased = alice_on; // her row was read meanwhile: another base
    alice_rebased.base = Values(9, 10, 400);
    spool_save bob_on = Continuing(bob, [](CRPG_Changes &c) { c.Bought(ITEM_MEDIC, 4); }, 106);
    spool_save carol = Save("Carol", "STEAM_0:0:3", [](CRPG_Changes &c) { c.Credits(3); });
    spool_save alice_by_steamid = alice_on; // another key: another player
    alice_by_steamid.key.by_steamid = true;

    struct Case {
        const char *what;
        std::vector<spool_save> first, later;
        std::vector<size_t> where; // of the later saves
        size_t saves;
    } cases[] = {
        {"continuing", {alice, bob}, {alice_on}, {0}, 2},
        {"another base", {alice, bob}, {alice_rebased}, {2}, 3},
        {"another key", {alice, bob}, {alice_by_steamid}, {2}, 3},
        {"several, each to its player", {alice, bob}, {bob_on, carol, alice_on}, {1, 2, 0}, 3},
        {"continuing one of the same batch", {bob}, {alice, alice_on}, {1, 1}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<spool_save> folded = c.first;
        std::vector<size_t> where;
        ASSERT_TRUE(FoldSaves(folded, c.later, 512, where));
        EXPECT_EQ(where, c.where);
        ASSERT_EQ(folded.size(), c.saves);
        // Each player's saves in turn onto a row at the first one's base, and onto one that moved on.
        for (const record_values &start : {Values(3, 40, 100), Values(9, 10, 400)}) {
            std::map<std::string, record_values> in_turn, at_once;
            auto apply = [&start](std::map<std::string, record_values> &rows, const spool_save &save) {
                std::string who = save.key.name + (save.key.by_steamid ? "/id" : "");
                auto row = rows.emplace(who, start).first;
                row->second = save.changes.Apply(save.base, save.live, row->second);
            };
            for (const auto *saves : {&c.first, &c.later}) {
                for (const spool_save &save : *saves)
                    apply(in_turn, save);
            }
            for (const spool_save &save : folded)
                apply(at_once, save);
            for (const auto &row : in_turn) {
                SCOPED_TRACE(row.first);
                EXPECT_TRUE(at_once.at(row.first) == row.second)
                    << at_once.at(row.first).credits << " credits where " << row.second.credits << " are due";
            }
        }
        EXPECT_EQ(folded[where.back()].language, c.later.back().language) << "the later save's language";
    }

    std::vector<spool_save> full(3, bob), unchanged = full;
    std::vector<size_t> where{7};
    EXPECT_FALSE(FoldSaves(full, {carol}, 3, where)) << "past the limit";
    EXPECT_EQ(full.size(), 3u);
    EXPECT_EQ(where, std::vector<size_t>{7});
    EXPECT_TRUE(FoldSaves(full, {Continuing(bob, [](CRPG_Changes &) {}, 1)}, 3, where)) << "one save more, none after";
}

// A fold is one step in the file: the batch holds the folded saves, the batches folded into it are
// gone, and a file removed afterwards is written anew from the folded copy.
TEST_F(NetworkSpool, AFoldRewritesTheBatchAndRemovesTheFoldedOnesInOneStep) {
    const std::vector<spool_save> saves = VariedSaves();
    CRPG_NetworkSpool spool;
    Open(spool);
    spool_batch_id sent = Append(spool, {saves[0]});
    spool_batch_id open = Append(spool, {saves[1]});
    spool_batch_id later = Append(spool, {saves[2]});
    spool_batch_id latest = Append(spool, {saves[3]});
    EXPECT_TRUE(spool.Fold(open, {saves[1], saves[2]}, {later})) << spool.LastError();
    EXPECT_TRUE(spool.Fold(open, {saves[4], saves[2], saves[3]}, {later, latest})) << "the whole fold again";
    EXPECT_TRUE(spool.MarkDone(sent));
    EXPECT_FALSE(spool.Fold(sent, {saves[5]}, {})) << "a batch done is folded into no more";

    for (const char *suffix : {"", "-wal", "-shm"})
        unlink((path + suffix).c_str());
    spool_batch_id next = Append(spool, {saves[6]});
    EXPECT_EQ(next.seq, 5);
    std::vector<std::string> notices = spool.TakeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("the 1 batches of saves waiting in it were written into a new one"), std::string::npos)
        << notices[0];
    spool.Close();

    Open(spool);
    std::vector<spool_batch> pending = Pending(spool);
    ASSERT_EQ(Sequences(pending), (std::vector<int64_t>{open.seq, next.seq}));
    ASSERT_EQ(pending[0].saves.size(), 3u);
    ExpectSameSave(pending[0].saves[0], saves[4]);
    ExpectSameSave(pending[0].saves[1], saves[2]);
    ExpectSameSave(pending[0].saves[2], saves[3]);
    ASSERT_EQ(pending[1].saves.size(), 1u);
    ExpectSameSave(pending[1].saves[0], saves[6]);

    // A batch still to be sent that a file written anew lacks (the oldest, past what memory keeps)
    // is written again, whole, by its next fold: it would otherwise hold up every batch behind it.
    EXPECT_TRUE(spool.Fold(later, {saves[5]}, {next})) << spool.LastError();
    pending = Pending(spool);
    ASSERT_EQ(Sequences(pending), (std::vector<int64_t>{open.seq, later.seq}));
    ASSERT_EQ(pending[1].saves.size(), 1u);
    ExpectSameSave(pending[1].saves[0], saves[5]);
}

} // namespace
