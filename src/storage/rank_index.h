// The stored players' levels and experience in order, in memory: how many rank above a given
// level and experience, in logarithmic time whatever the number of players. It answers what
// "level > L OR (level = L AND exp > E)" counts in the players table, the values read as a joining
// player's are, as long as every committed change to a row's level or experience is applied to it.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>

// A stored level or experience; the storage keys a row by the values a joining player loads.
using rank_value = int64_t;
using rank_key = std::pair<rank_value, rank_value>; // level, exp

// Keeps in each node the number of players stored in its subtree.
template <class NodeCItr, class NodeItr, class Cmp, class Alloc> class rank_weight_update {
  public:
    typedef uint32_t metadata_type;

  protected:
    void operator()(NodeItr node, NodeCItr end) {
        uint32_t sum = (*node)->second;
        NodeItr left = node.get_l_child(), right = node.get_r_child();
        if (left != end)
            sum += left.get_metadata();
        if (right != end)
            sum += right.get_metadata();
        const_cast<metadata_type &>(node.get_metadata()) = sum;
    }
    virtual NodeCItr node_begin() const = 0;
    virtual NodeCItr node_end() const = 0;
    virtual ~rank_weight_update() {}
};

// Values with the number of players stored with each, in an order-statistics tree.
class CRPG_RankTree {
  public:
    void Clear();
    void Add(const rank_key &key, uint32_t count);
    bool Remove(const rank_key &key);
    uint32_t CountAbove(const rank_key &wanted) const;

  private:
    typedef __gnu_pbds::tree<rank_key, uint32_t, std::less<rank_key>, __gnu_pbds::rb_tree_tag,
                             rank_weight_update>
        tree_type;
    tree_type m_tree;
};

// The values read in at load lie in one sorted array with a Fenwick tree of their counts: built in
// one pass, a third of the tree's memory. Values that appear later go into the tree beside it.
class CRPG_RankIndex {
  public:
    void Clear();
    // The reading in: values in ascending order (one out of order goes to the tree), then Seal.
    void Append(rank_value level, rank_value exp, uint32_t count);
    void Seal();
    void Add(rank_value level, rank_value exp, uint32_t count = 1);
    // Removes one player of these values; false (and nothing changes) when none is there.
    bool Remove(rank_value level, rank_value exp);
    // Players stored with a higher level, or the same level and more experience.
    uint32_t CountAbove(rank_value level, rank_value exp) const;
    uint32_t Size() const { return m_size; }

  private:
    // The array's index of the key, or -1.
    long find(const rank_key &key) const;
    void fenwick_add(size_t index, int64_t delta);
    // The players of the array's first `end` values.
    uint32_t fenwick_prefix(size_t end) const;

    std::vector<rank_key> m_keys;
    std::vector<uint32_t> m_counts;
    std::vector<uint32_t> m_fenwick; // made by Seal
    bool m_sealed = false;
    uint32_t m_array_size = 0;       // players in the array
    CRPG_RankTree m_tree;
    uint32_t m_size = 0;
};
