// The stored players' levels and experience in order, in memory: how many rank above a given
// level and experience, in logarithmic time whatever the number of players. It answers what
// "level > L OR (level = L AND exp > E)" counts in the players table, as long as every committed
// change to a row's level or experience is applied to it.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>

// A stored level or experience as SQLite orders it against a number: an integer as it is, NULL
// below every number (it never compares greater or equal), a text or blob above every number.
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

class CRPG_RankIndex {
  public:
    void Clear();
    void Add(rank_value level, rank_value exp, uint32_t count = 1);
    // Removes one player of these values; false (and nothing changes) when none is there.
    bool Remove(rank_value level, rank_value exp);
    // Players stored with a higher level, or the same level and more experience.
    uint32_t CountAbove(rank_value level, rank_value exp) const;
    uint32_t Size() const { return m_size; }

  private:
    typedef __gnu_pbds::tree<rank_key, uint32_t, std::less<rank_key>, __gnu_pbds::rb_tree_tag,
                             rank_weight_update>
        tree_type;
    tree_type m_tree; // distinct values, each with the number of players stored with it
    uint32_t m_size = 0;
};
