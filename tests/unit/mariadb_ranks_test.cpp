// Network-wide ranks on a real server: the counts equal those of a plain list of every stored
// level and experience, the top ten is ordered, and old batch ids are forgotten in slices.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "havlok.h"
#include "mariadb_fixture.h"
#include "storage/network_ranks.h"
#include "storage/network_schema.h"

namespace {

using fixture::Value;

class NetworkRanksTest : public fixture::NetworkTablesTest {
  protected:
};

// The expected figures come from the same rows held in a vector, so each server count is checked
// against a plain scan in C++ rather than against hand-written numbers.
TEST_F(NetworkRanksTest, CountsAreThoseOfEveryStoredLevelAndExperience) {
    std::vector<std::pair<uint32_t, uint32_t>> stored;
    ASSERT_TRUE(db->Begin());
    for (int i = 0; i < 60; ++i) {
        // Levels run 1 to 13 and experience 0 to 49. The pair repeats only after 650 steps, so
        // these 60 rows are all distinct: i = 1 gives 8/37, i = 2 gives 2/24.
        uint32_t level = 1 + (uint32_t)(i * 7 % 13), exp = (uint32_t)(i * 37 % 50);
        stored.emplace_back(level, exp);
        std::string id = "STEAM_0:0:" + std::to_string(i);
        ASSERT_TRUE(db->Execute("INSERT INTO players (name, steamid, level, exp, match_key) VALUES (?, ?, ?, ?, ?)",
                                {"P" + std::to_string(i), id, level, exp, "s:" + id}))
            << db->Error();
    }
    ASSERT_TRUE(db->Commit());
    std::string error;
    EXPECT_EQ(CRPG_NetworkRanks::CountStored(*db, error), 60);
    // The probes cover both ends: 0/0 lies below every row and gives 60, 1/0 equals the lowest row
    // and gives 59, while 13/49 and 14/0 have nothing above them.
    for (auto probe : std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}, {5, 20}, {7, 49}, {13, 49}, {14, 0}, {0, 0}}) {
        long expected = std::count_if(stored.begin(), stored.end(), [&](const auto &s) {
            // Strictly above: level decides first and experience only breaks a tie, so a row equal
            // to the probe does not count.
            return s.first > probe.first || (s.first == probe.first && s.second > probe.second);
        });
        EXPECT_EQ(CRPG_NetworkRanks::CountAbove(*db, probe.first, probe.second, error), expected)
            << probe.first << "/" << probe.second << " " << error;
    }
    stored_top top[10];
    // An assertion, since the loop below reads all ten entries.
    ASSERT_EQ(CRPG_NetworkRanks::TopTen(*db, top, error), 10) << error;
    // Pairs compare by level, then experience, so descending order is the ranking order.
    std::sort(stored.begin(), stored.end(), std::greater<>());
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(top[i].level, stored[(size_t)i].first) << i;
        EXPECT_EQ(top[i].exp, stored[(size_t)i].second) << i;
    }
}

TEST_F(NetworkRanksTest, BothCountsInOneStatementAreThoseOfTheSeparateOnes) {
    // Duplicates are deliberate: for 3/10 neither equal row counts, leaving 3/20 and both 5/0, so
    // 3.
    const std::vector<std::pair<uint32_t, uint32_t>> stored = {{3, 10}, {3, 10}, {3, 20}, {5, 0},
                                                               {5, 0},  {1, 0},  {2, 10}};
    const std::vector<std::pair<uint32_t, uint32_t>> probes = {{3, 10}, {3, 9}, {3, 20}, {5, 0},
                                                               {2, 10}, {0, 0}, {6, 0}};
    std::string error;
    long above = 0, count = 0;
    // Run before any insert: an empty table is a success with two zeros, not an error.
    ASSERT_TRUE(CRPG_NetworkRanks::CountAboveAndStored(*db, 1, 0, above, count, error)) << error;
    EXPECT_EQ(above, 0);
    EXPECT_EQ(count, 0);
    for (size_t i = 0; i < stored.size(); ++i) {
        std::string id = "STEAM_0:1:" + std::to_string(i);
        ASSERT_TRUE(db->Execute("INSERT INTO players (name, steamid, level, exp, match_key) VALUES (?, ?, ?, ?, ?)",
                                {"T" + std::to_string(i), id, stored[i].first, stored[i].second, "s:" + id}))
            << db->Error();
    }
    // Statements run on the connection, by the server's count.
    auto statements = [&] {
        auto rows = fixture::Rows(*db, "SHOW SESSION STATUS LIKE 'Questions'");
        // A missing row or null value gives -1.
        return rows.size() == 1 && rows[0].at(1) ? std::stol(*rows[0][1]) : -1;
    };
    for (auto probe : probes) {
        long expected = std::count_if(stored.begin(), stored.end(), [&](const auto &s) {
            return s.first > probe.first || (s.first == probe.first && s.second > probe.second);
        });
        // Taken right before the call, and the separate counts run only after the difference is
        // checked, so their statements stay out of it.
        const long before = statements();
        ASSERT_TRUE(CRPG_NetworkRanks::CountAboveAndStored(*db, probe.first, probe.second, above, count, error))
            << error;
        // If the first reading is 10, the combined count makes it 11 and the second SHOW, which
        // counts itself, 12.
        EXPECT_EQ(statements() - before, 2) << "one statement, and the count's own";
        EXPECT_EQ(above, expected) << probe.first << "/" << probe.second;
        EXPECT_EQ(above, CRPG_NetworkRanks::CountAbove(*db, probe.first, probe.second, error));
        EXPECT_EQ(count, (long)stored.size());
        EXPECT_EQ(count, CRPG_NetworkRanks::CountStored(*db, error));
    }
}

TEST_F(NetworkRanksTest, OnlyBatchIdsOlderThanTheCutoffAreForgotten) {
    ASSERT_TRUE(db->Begin());
    for (int i = 0; i < 2500; ++i)
        ASSERT_TRUE(db->Execute("INSERT INTO havlok_batches (server_id, seq, applied) VALUES ('old', ?, 100)", {i}))
            << db->Error();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(db->Execute("INSERT INTO havlok_batches (server_id, seq, applied) VALUES ('new', ?, 5000)", {i}))
            << db->Error();
    ASSERT_TRUE(db->Commit());
    std::string error;
    // The result is the total over the whole call: all 2500 rows applied at 100, none of those at
    // 5000.
    EXPECT_EQ(CRPG_NetworkRanks::ForgetAppliedBefore(*db, 1000, error), 2500) << error;
    EXPECT_EQ(Value(*db, "SELECT COUNT(*) FROM havlok_batches"), "3");
    // Three rows in total and three from 'new' together prove that no 'old' row remains.
    EXPECT_EQ(Value(*db, "SELECT COUNT(*) FROM havlok_batches WHERE server_id = 'new'"), "3");
}

} // namespace
