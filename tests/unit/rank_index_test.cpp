// The ordered index of stored levels and experience against a plain list of the same values, over a
// long run of random additions and removals with many ties and extreme values.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "storage/rank_index.h"

namespace {

uint32_t CountAboveInList(const std::vector<rank_key> &list, rank_key wanted) {
    uint32_t above = 0;
    for (const rank_key &key : list)
        above += wanted < key ? 1 : 0;
    return above;
}

TEST(RankIndex, CountsAboveAndSizeMatchAPlainListThroughAddsAndRemoves) {
    std::mt19937 random(7);
    const rank_value specials[] = {INT64_MIN, -5, 0, 1, 2, 3, 2147483647, 4294967295LL, INT64_MAX};
    auto value = [&](int range) {
        return random() % 8 == 0 ? specials[random() % 9] : (rank_value)(random() % range);
    };
    // Read in as at load: sorted values with their counts, one out of order among them.
    CRPG_RankIndex index;
    std::vector<rank_key> list;
    for (rank_value level = 0; level < 6; ++level) {
        for (rank_value exp = 0; exp < 4; exp += 2) {
            index.Append(level, exp, (uint32_t)(level + 1));
            list.insert(list.end(), (size_t)(level + 1), rank_key(level, exp));
        }
    }
    index.Append(1, 1, 3);
    list.insert(list.end(), 3, rank_key(1, 1));
    index.Seal();
    for (int step = 0; step < 6000; ++step) {
        if (list.empty() || random() % 3) {
            rank_key key(value(6), value(4));
            index.Add(key.first, key.second);
            list.push_back(key);
        } else if (random() % 5 == 0) {
            // Values nobody has are not there to remove.
            EXPECT_FALSE(index.Remove(99, 99));
        } else {
            size_t at = random() % list.size();
            EXPECT_TRUE(index.Remove(list[at].first, list[at].second));
            list.erase(list.begin() + (long)at);
        }
        if (step % 50 == 0) {
            ASSERT_EQ(index.Size(), list.size());
            for (int probe = 0; probe < 20; ++probe) {
                rank_key wanted(value(7), value(5));
                ASSERT_EQ(index.CountAbove(wanted.first, wanted.second), CountAboveInList(list, wanted))
                    << "step " << step << " level " << wanted.first << " exp " << wanted.second;
            }
        }
    }
    index.Add(5, 5, 1000); // many players of one value at once
    EXPECT_EQ(index.CountAbove(5, 4), CountAboveInList(list, rank_key(5, 4)) + 1000);
    index.Clear();
    EXPECT_EQ(index.Size(), 0u);
    EXPECT_EQ(index.CountAbove(INT64_MIN, INT64_MIN), 0u);
}

} // namespace
