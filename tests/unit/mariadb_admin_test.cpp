// The administrator's work on a real network database: a stored player found by each column and
// deleted with both rows, the sale of one upgrade walked in slices (exact refunds, owners only,
// nobody refunded twice, a slice all or nothing) and the pruning of players not seen for long.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "havlok.h"
#include "havlok_counts.h"
#include "mariadb_fixture.h"
#include "storage/network_admin.h"
#include "storage/network_schema.h"

namespace {

using fixture::Rows;
using fixture::Value;

// A fixed time in seconds for lastseen and for pruning, so the results do not depend on when the
// test runs.
constexpr long long kNow = 1700000000;
constexpr long long kDay = 86400;

// The ids of one stored player.
struct Stored {
    // -1 stands for no row: a player added without upgrades keeps items_id at -1, and that value
    // is stored in the players row too.
    int32_t player_id = -1, items_id = -1;
};

// Puts stored players into the tables with plain SQL, so the tests control every column the
// administrator's code reads, and asks afterwards which of their rows are left.
class MariaDBAdminTest : public fixture::NetworkTablesTest {
  protected:
    void SetUpItems() override {
        // Regeneration costs 10, 15, 20, 25, 30 for levels 1 to 5.
        CRPG::item_types[ITEM_REGEN].cost = 10;
        // Each further level costs this much more than the one before, so levels 1 to 3 cost 10 +
        // 15 + 20 = 45. The sums in kSum depend on these settings.
        CRPG::item_types[ITEM_REGEN].icost = 5;
        CRPG::item_types[ITEM_REGEN].maxlevel = 5;
    }

    // A players row and, unless with_items is false, its items row.
    Stored Add(const std::string &name, const std::string &steamid, long long level, long long credits,
               long long lastseen, long long regen, long long hbonus = 0, bool with_items = true) {
        Stored ids;
        MariaDBResult result;
        if (with_items) {
            EXPECT_TRUE(db->Execute("INSERT INTO items (regen, hbonus) VALUES (?, ?)", {regen, hbonus}, &result))
                << db->Error();
            // The items row goes in first because the players row has to store its id.
            ids.items_id = (int32_t)result.insert_id;
        }
        EXPECT_TRUE(db->Execute("INSERT INTO players (name, steamid, level, credits, lastseen, items_id, match_key) "
                                "VALUES (?, ?, ?, ?, ?, ?, ?)",
                                {name, steamid, level, credits, lastseen, ids.items_id,
                                 "k:" + std::to_string(++m_keys)},
                                &result))
            << db->Error();
        ids.player_id = (int32_t)result.insert_id;
        return ids;
    }

    bool HasPlayer(int32_t player_id) {
        // Value gives the result as text, hence the comparison with a string.
        return Value(*db, "SELECT COUNT(*) FROM players WHERE player_id = ?", {player_id}) == "1";
    }
    bool HasItems(int32_t items_id) {
        return Value(*db, "SELECT COUNT(*) FROM items WHERE items_id = ?", {items_id}) == "1";
    }

    // Raised for each added player, so that match_key differs even between rows sharing a name and
    // a steamid.
    int m_keys = 0;
};

TEST_F(MariaDBAdminTest, FindsTheFirstRowHoldingExactlyTheValue) {
    // The rows differ in ways a loose comparison would miss: a trailing space, a repeated name and
    // a repeated steamid. Bob was added first, so a search by name or by steamid must give his row
    // and not that of bob_again or Ann.
    Stored bob = Add("Bob", "STEAM_0:0:1", 3, 0, kNow, 0);
    Stored bob_space = Add("Bob ", "STEAM_0:0:2", 3, 0, kNow, 0);
    Stored bob_again = Add("Bob", "STEAM_0:0:3", 3, 0, kNow, 0);
    Add("Ann", "STEAM_0:0:1", 3, 0, kNow, 0);
    Stored bare = Add("Bare", "STEAM_0:0:4", 3, 0, kNow, 0, 0, false);
    // Missing means the search ran and no row matched: letter case and trailing spaces count, and
    // "2x" is not read as the number 2. Failed means the search was refused, as for level, which
    // is a column of the table but not one to search by, and for a column name that carries SQL.
    const struct {
        const char *column;
        std::string value;
        StoredLookup found;
        Stored want;
        const char *name;
    } cases[] = {
        {"name", "Bob", StoredLookup::Found, bob, "Bob"},
        {"name", "Bob ", StoredLookup::Found, bob_space, "Bob "},
        {"name", "bob", StoredLookup::Missing, {}, ""},
        {"name", "Nobody", StoredLookup::Missing, {}, ""},
        {"steamid", "STEAM_0:0:1", StoredLookup::Found, bob, "Bob"},
        {"steamid", "STEAM_0:0:4", StoredLookup::Found, bare, "Bare"},
        {"steamid", "STEAM_0:0:1 ", StoredLookup::Missing, {}, ""},
        {"player_id", std::to_string(bob_again.player_id), StoredLookup::Found, bob_again, "Bob"},
        {"player_id", "999", StoredLookup::Missing, {}, ""},
        {"player_id", "2x", StoredLookup::Missing, {}, ""},
        {"level", "3", StoredLookup::Failed, {}, ""},
        {"name; DROP TABLE players", "Bob", StoredLookup::Failed, {}, ""},
    };
    for (const auto &c : cases) {
        stored_ref ref;
        std::string error;
        EXPECT_EQ(CRPG_NetworkAdmin::FindStored(*db, c.column, c.value, ref, error), c.found)
            << c.column << "='" << c.value << "' " << error;
        // The reference is compared only for a found player; the other cases leave want and name
        // at their defaults.
        if (c.found == StoredLookup::Found) {
            EXPECT_EQ(ref.player_id, c.want.player_id) << c.column << "='" << c.value << "'";
            EXPECT_EQ(ref.items_id, c.want.items_id) << c.column << "='" << c.value << "'";
            EXPECT_STREQ(ref.name, c.name);
        }
        // An error text comes with Failed and with nothing else, so callers can tell a refused
        // search from one without a match.
        EXPECT_EQ(c.found == StoredLookup::Failed, !error.empty()) << c.column;
    }
    // All five players are still there after the searches, including the one with a DROP TABLE in
    // its column name.
    EXPECT_EQ(Value(*db, "SELECT COUNT(*) FROM players"), "5");
}

TEST_F(MariaDBAdminTest, DeleteRemovesBothRowsOfThatPlayerOnly) {
    Stored gone = Add("Gone", "STEAM_0:0:1", 3, 0, kNow, 2);
    Stored stays = Add("Stays", "STEAM_0:0:2", 3, 0, kNow, 2);
    Stored bare = Add("Bare", "STEAM_0:0:3", 3, 0, kNow, 0, 0, false);
    std::string error;
    stored_ref ref;
    // The lookup fills in both row ids, and the deletion works from that reference, so the two
    // calls belong together.
    ASSERT_EQ(CRPG_NetworkAdmin::FindStored(*db, "name", "Gone", ref, error), StoredLookup::Found) << error;
    ASSERT_TRUE(CRPG_NetworkAdmin::DeleteStored(*db, ref, error)) << error;
    EXPECT_FALSE(HasPlayer(gone.player_id));
    EXPECT_FALSE(HasItems(gone.items_id));
    EXPECT_TRUE(HasPlayer(stays.player_id));
    EXPECT_TRUE(HasItems(stays.items_id));

    // Without an upgrade row (items_id -1) only the players row goes.
    ASSERT_EQ(CRPG_NetworkAdmin::FindStored(*db, "steamid", "STEAM_0:0:3", ref, error), StoredLookup::Found) << error;
    ASSERT_TRUE(CRPG_NetworkAdmin::DeleteStored(*db, ref, error)) << error;
    EXPECT_FALSE(HasPlayer(bare.player_id));
    // The row left is that of Stays: the one of Gone was deleted with him, and Bare never had one.
    EXPECT_EQ(Value(*db, "SELECT COUNT(*) FROM items"), "1");
    EXPECT_EQ(CRPG_NetworkAdmin::FindStored(*db, "steamid", "STEAM_0:0:3", ref, error), StoredLookup::Missing);
}

// The players of the sale tests: their stored Regeneration and credits, and what the sale leaves.
struct SaleCase {
    // What is stored before the sale: the level of Regeneration, the credits, and the level of
    // another upgrade, which the sale must not change.
    long long regen, credits, hbonus;
    long long credits_after; // -1: not an owner, untouched
};
const long long kSum[] = {0, 10, 25, 45, 70, 100}; // the price of levels 1..n
// The order matters: entry i becomes ids[i] in the fixture, and tests pick players by that number.
// In the third entry two levels are refunded onto 7 credits, 7 + 25 = 32. In the ninth, 25 more
// credits would pass kHighestCount, so the total stops there.
const std::vector<SaleCase> kSaleCases = {
    {1, 0, 0, kSum[1]},
    {0, 50, 4, -1}, // owns another upgrade only
    {2, 7, 1, 7 + kSum[2]},
    {3, 0, 0, kSum[3]},
    {0, 9, 0, -1},
    {4, 1, 0, 1 + kSum[4]},
    {5, 0, 2, kSum[5]},
    {9, 0, 0, kSum[5]}, // above the maximum: refunded the maximum
    {2, (long long)kHighestCount - 3, 0, kHighestCount},
    {5000000, 0, 0, kSum[5]},
    {2, -50, 0, kSum[2]}, // credits below 0 load as 0: the refund goes onto that
};

// Starts each test with one player for every sale case, followed by one without an items row, and
// runs the sale over all of them in slices.
class MariaDBAdminSaleTest : public MariaDBAdminTest {
  protected:
    void SetUp() override {
        MariaDBAdminTest::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so this one must stop by
        // itself before it uses the database.
        if (HasFatalFailure())
            return;
        // Keeps ids[i] in step with kSaleCases[i]. Bare is added after the loop and is therefore
        // ids.back(), one past the cases.
        for (size_t i = 0; i < kSaleCases.size(); ++i)
            ids.push_back(Add("P" + std::to_string(i), "STEAM_0:0:" + std::to_string(i), 5, kSaleCases[i].credits,
                              kNow, kSaleCases[i].regen, kSaleCases[i].hbonus));
        // No upgrade row at all.
        ids.push_back(Add("Bare", "STEAM_0:1:1", 5, 3, kNow, 0, 0, false));
    }
    // The whole sale in slices of limit owners; the sum of the slices.
    network_sale_slice Sell(bool write, int limit, int &slices, const std::vector<int32_t> &skip = {}) {
        network_sale_slice total;
        int32_t first = 0, last = 0;
        std::string error;
        EXPECT_TRUE(CRPG_NetworkAdmin::SaleBounds(*db, first, last, error)) << error;
        EXPECT_EQ(first, ids.front().player_id);
        // The last id is that of Bare, who owns nothing: the bounds span the players, not just the
        // owners.
        EXPECT_EQ(last, ids.back().player_id);
        // A slice takes the ids above at, so the walk begins one below the first id. Each slice
        // then hands over its last_id as the next starting point.
        int32_t at = first - 1;
        // The limit ends the walk even if no slice ever reports that it is done.
        for (slices = 0; slices < 100; ++slices) {
            network_sale_slice slice;
            EXPECT_TRUE(CRPG_NetworkAdmin::SaleSlice(*db, ITEM_REGEN, network_sale_prices::Of(ITEM_REGEN), write, at, limit, skip, slice, error)) << error;
            EXPECT_LE(slice.owners, limit);
            EXPECT_GE(slice.last_id, at);
            total.owners += slice.owners;
            total.sold += slice.sold;
            total.credits += slice.credits;
            total.held_to_max += slice.held_to_max;
            at = slice.last_id;
            if (slice.done || !error.empty())
                break;
        }
        // The break skips the loop's own increment, so the slice that ended the walk is counted
        // here. A sale done in a single slice gives 1.
        ++slices;
        return total;
    }
    std::vector<Stored> ids;
};

TEST_F(MariaDBAdminSaleTest, SlicesRefundEveryOwnerExactlyOnce) {
    long owners = 0;
    unsigned long long credits = 0;
    // Works out the expected totals from the table: nine owners and 10 + 25 + 45 + 70 + 100 + 100
    // + 25 + 100 + 25 = 500 credits. Levels above 5 are priced as level 5.
    for (const SaleCase &c : kSaleCases) {
        if (c.credits_after >= 0) {
            ++owners;
            credits += (unsigned long long)(c.regen > 5 ? kSum[5] : kSum[c.regen]);
        }
    }
    int slices = 0;
    network_sale_slice sold = Sell(true, 3, slices);
    EXPECT_EQ(sold.owners, owners);
    EXPECT_EQ(sold.sold, owners);
    // This is the price of the levels sold, not what the players gained: the one stopped at
    // kHighestCount gains 3 credits but counts with the full 25.
    EXPECT_EQ(sold.credits, credits);
    // The two players stored above the maximum level, with 9 and 5000000.
    EXPECT_EQ(sold.held_to_max, 2);
    // Nine owners at no more than three a slice.
    EXPECT_GE(slices, 3);
    for (size_t i = 0; i < kSaleCases.size(); ++i) {
        const SaleCase &c = kSaleCases[i];
        // Players who are not owners must keep the credits they started with.
        long long want_credits = c.credits_after >= 0 ? c.credits_after : c.credits;
        EXPECT_EQ(Value(*db, "SELECT credits FROM players WHERE player_id = ?", {ids[i].player_id}),
                  std::to_string(want_credits))
            << i;
        EXPECT_EQ(Value(*db, "SELECT regen FROM items WHERE items_id = ?", {ids[i].items_id}), "0") << i;
        EXPECT_EQ(Value(*db, "SELECT hbonus FROM items WHERE items_id = ?", {ids[i].items_id}),
                  std::to_string(c.hbonus))
            << i;
    }
    EXPECT_EQ(Value(*db, "SELECT credits FROM players WHERE player_id = ?", {ids.back().player_id}), "3");

    // Run again (as after a stop): every level sold is 0, nobody is refunded twice.
    std::string before = Everything();
    network_sale_slice again = Sell(true, 3, slices);
    EXPECT_EQ(again.owners, 0);
    EXPECT_EQ(again.sold, 0);
    EXPECT_EQ(again.credits, 0u);
    EXPECT_EQ(Everything(), before);
}

TEST_F(MariaDBAdminSaleTest, WithoutSavingItCountsAndChangesNothing) {
    std::string before = Everything();
    int slices = 0;
    // Counting has to come before the real sale, which sets the levels to 0 and leaves nothing to
    // count. The slice sizes differ on purpose, 4 here and 100 below, since the totals must not
    // depend on them.
    network_sale_slice counted = Sell(false, 4, slices);
    EXPECT_EQ(Everything(), before);
    EXPECT_GE(slices, 2);
    // The same counts as the sale that writes.
    network_sale_slice sold = Sell(true, 100, slices);
    // A limit of 100 is above the number of players, so the first slice must already report that
    // the walk is done.
    EXPECT_EQ(slices, 1);
    EXPECT_EQ(counted.owners, sold.owners);
    EXPECT_EQ(counted.sold, sold.sold);
    EXPECT_EQ(counted.credits, sold.credits);
    EXPECT_EQ(counted.held_to_max, sold.held_to_max);
    EXPECT_NE(Everything(), before);
}

// The rows of the players whose own saves carry the sale are neither sold nor counted, whether the
// sale writes or only counts.
TEST_F(MariaDBAdminSaleTest, TheRowsLeftToTheirPlayersSavesAreNotTouched) {
    // Two owners, with one and two levels, worth 10 and 25 credits.
    const std::vector<int32_t> skip = {ids[0].player_id, ids[2].player_id};
    int slices = 0;
    // The totals without anyone skipped, taken without writing so that the rows stay as they were
    // for both passes below.
    network_sale_slice all = Sell(false, 3, slices);
    // The pass that only counts goes first, because the writing one sells the levels it would look
    // for.
    for (bool write : {false, true}) {
        network_sale_slice sold = Sell(write, 3, slices, skip);
        // Of nine owners seven remain, and of 500 credits 465.
        EXPECT_EQ(sold.owners, all.owners - 2) << write;
        EXPECT_EQ(sold.credits, all.credits - (unsigned long long)(kSum[1] + kSum[2])) << write;
    }
    // Even after the pass that writes, the skipped players still hold their levels and their old
    // credits.
    for (size_t i : {(size_t)0, (size_t)2}) {
        EXPECT_EQ(Value(*db, "SELECT regen FROM items WHERE items_id = ?", {ids[i].items_id}),
                  std::to_string(kSaleCases[i].regen));
        EXPECT_EQ(Value(*db, "SELECT credits FROM players WHERE player_id = ?", {ids[i].player_id}),
                  std::to_string(kSaleCases[i].credits));
    }
}

TEST_F(MariaDBAdminSaleTest, ASliceIsRefundedWholeOrNotAtAll) {
    // Shortens each wait for a row lock to one second, so a slice that is tried twice gives up
    // after about two.
    ASSERT_TRUE(db->Execute("SET SESSION innodb_lock_wait_timeout = 1")) << db->Error();
    // Another server holds the third owner's row: the slice waits, is run once more, and gives up.
    CRPG_MariaDBConnection other(*library);
    Open(other, server.Settings());
    ASSERT_TRUE(other.Begin());
    // The lock lasts until this transaction ends. ids[3] is the third owner because ids[1] does
    // not own the upgrade, so two owners come before it in the slice.
    ASSERT_TRUE(other.Execute("SELECT credits FROM players WHERE player_id = ? FOR UPDATE", {ids[3].player_id}))
        << other.Error();
    std::string before = Everything();
    network_sale_slice slice;
    std::string error;
    EXPECT_FALSE(CRPG_NetworkAdmin::SaleSlice(*db, ITEM_REGEN, network_sale_prices::Of(ITEM_REGEN), true, ids[0].player_id - 1, 5, {}, slice, error));
    EXPECT_NE(error.find("Lock wait"), std::string::npos) << error;
    EXPECT_EQ(slice.owners, 0);
    // A lock timeout leaves the connection usable, and the second half of the test goes on with
    // it.
    EXPECT_FALSE(db->Lost());
    ASSERT_TRUE(other.Rollback());
    EXPECT_EQ(Everything(), before); // the owners before the locked one were not refunded alone

    // A lock let go while the slice waits: the slice goes through, each owner refunded once.
    ASSERT_TRUE(other.Begin());
    ASSERT_TRUE(other.Execute("SELECT credits FROM players WHERE player_id = ? FOR UPDATE", {ids[3].player_id}))
        << other.Error();
    std::thread release([&] {
        // Longer than the first one-second wait and shorter than two of them: the first attempt
        // times out, and the second gets the lock while it waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(1600));
        other.Rollback();
    });
    bool ok = CRPG_NetworkAdmin::SaleSlice(*db, ITEM_REGEN, network_sale_prices::Of(ITEM_REGEN), true, ids[0].player_id - 1, 5, {}, slice, error);
    // Joined before the ASSERT below can return, since destroying a thread that is still joinable
    // ends the program. It also makes sure that the rollback on the other connection is over.
    release.join();
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(slice.owners, 5);
    EXPECT_EQ(Value(*db, "SELECT credits FROM players WHERE player_id = ?", {ids[3].player_id}),
              std::to_string(kSum[3]));
    // The slice covers ids[0] to ids[6], five owners and the two between them who own nothing: 10
    // + 50 + 32 + 45 + 9 + 71 + 100 = 317. A refund made twice by the second attempt would raise
    // the sum.
    EXPECT_EQ(Value(*db, "SELECT SUM(credits) FROM players WHERE player_id <= ?", {slice.last_id}),
              std::to_string(kSum[1] + 50 + 7 + kSum[2] + kSum[3] + 9 + 1 + kSum[4] + kSum[5]));
}

TEST_F(MariaDBAdminTest, ASaleOfNoUpgradeIsRefused) {
    network_sale_slice slice;
    std::string error;
    EXPECT_FALSE(CRPG_NetworkAdmin::SaleSlice(*db, ITEM_COUNT, network_sale_prices::Of(ITEM_COUNT), true, 0, 10, {}, slice, error));
    EXPECT_FALSE(error.empty());
    // Starting from -1 shows that the call itself writes the zeros. A table without players is a
    // success with both bounds 0, not an error.
    int32_t first = -1, last = -1;
    ASSERT_TRUE(CRPG_NetworkAdmin::SaleBounds(*db, first, last, error)) << error;
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);
}

// What pruning leaves of a player: both rows, the items row alone, or neither.
enum class Left { Both, ItemsOnly, Neither };

TEST_F(MariaDBAdminTest, PruningFollowsTheRuleOfTheEmbeddedFile) {
    struct PruneCase {
        long long level, seen_days_ago;
        bool skip;
        Left off, thirty_days, one_day; // expiry off, 30 days, 1 day
    };
    // Players of level 0 or 1 lose their players row after three days but keep their items row.
    // Expiry, when on, takes both rows at any level and wins where both rules apply: level 1
    // unseen for 40 days leaves items only with expiry off, and nothing with 30 days. Skipped
    // players keep everything.
    const long long kShort = 3 * kDay;
    const std::vector<PruneCase> cases = {
        {1, 4, false, Left::ItemsOnly, Left::ItemsOnly, Left::Neither},
        {0, 4, false, Left::ItemsOnly, Left::ItemsOnly, Left::Neither},
        {1, 2, false, Left::Both, Left::Both, Left::Neither},
        {2, 10, false, Left::Both, Left::Both, Left::Neither},
        {5, 40, false, Left::Both, Left::Neither, Left::Neither},
        {1, 40, false, Left::ItemsOnly, Left::Neither, Left::Neither},
        {1, 4, true, Left::Both, Left::Both, Left::Both},
        {5, 40, true, Left::Both, Left::Both, Left::Both},
        {2, 0, false, Left::Both, Left::Both, Left::Both},
        {1, 0, false, Left::Both, Left::Both, Left::Both},
    };
    const struct {
        unsigned expire_days;
        // Points at the column of the case table that holds the outcome for this expiry, read
        // below as c.*rule.want.
        Left PruneCase::*want;
    } rules[] = {{0, &PruneCase::off}, {30, &PruneCase::thirty_days}, {1, &PruneCase::one_day}};
    for (const auto &rule : rules) {
        SCOPED_TRACE("expiry " + std::to_string(rule.expire_days));
        // Each rule starts from empty tables, because the one before has already pruned its
        // players.
        ASSERT_TRUE(db->Execute("DELETE FROM players")) << db->Error();
        ASSERT_TRUE(db->Execute("DELETE FROM items")) << db->Error();
        std::vector<Stored> ids;
        std::vector<int32_t> skip;
        long want_gone = 0, want_skipped = 0;
        for (const PruneCase &c : cases) {
            ids.push_back(Add("P", "STEAM_0:0:1", c.level, 0, kNow - c.seen_days_ago * kDay, 1));
            if (c.skip)
                skip.push_back(ids.back().player_id);
            // A player counts as gone whether one row or both are removed, which matches
            // players_only + both below. With the seven added next this gives 10, 11 and 13 for
            // the three rules.
            want_gone += c.*rule.want != Left::Both ? 1 : 0;
        }
        // Many players seen at the very same second, exactly at the cutoff: slices end between
        // them, and the walk must go on with the next of them.
        for (int i = 0; i < 7; ++i)
            ids.push_back(Add("Same", "STEAM_0:0:2", 1, 0, kNow - kShort, 1));
        want_gone += 7;
        // The skipped level 5 player is due only with expiry on.
        want_skipped = rule.expire_days != 0 ? 2 : 1;

        // The cutoffs are worked out once, so every slice of the walk judges by the same moment.
        network_prune bounds = network_prune::At(kNow, rule.expire_days);
        // Lives outside the loop because it carries the position from one slice to the next.
        network_prune_cursor cursor;
        long gone = 0, skipped = 0;
        int slices = 0;
        for (; slices < 100; ++slices) {
            network_prune_result result;
            std::string error;
            ASSERT_TRUE(CRPG_NetworkAdmin::PruneSlice(*db, bounds, cursor, 3, skip, result, error)) << error;
            EXPECT_LE(result.looked, 3);
            gone += result.players_only + result.both;
            skipped += result.skipped;
            if (result.done)
                break;
        }
        // Here the slice that ends the walk is not counted, so 3 means four calls: at least ten
        // players are due, and a slice looks at three at most.
        EXPECT_GE(slices, 3);
        EXPECT_EQ(gone, want_gone);
        EXPECT_EQ(skipped, want_skipped);
        for (size_t i = 0; i < ids.size(); ++i) {
            // Indexes past the cases are the seven players seen exactly three days ago. The cutoff
            // includes them, so they lose the players row, and with an expiry of one day the items
            // row as well.
            Left want = i < cases.size() ? cases[i].*rule.want : rule.expire_days == 1 ? Left::Neither
                                                                                         : Left::ItemsOnly;
            EXPECT_EQ(HasPlayer(ids[i].player_id), want == Left::Both) << "player " << i;
            EXPECT_EQ(HasItems(ids[i].items_id), want != Left::Neither) << "player " << i;
        }
    }
}

} // namespace
