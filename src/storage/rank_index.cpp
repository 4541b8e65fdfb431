#include "storage/rank_index.h"

void CRPG_RankIndex::Clear() {
    // Swapped out, so the old nodes are gone before a rebuild takes new ones.
    tree_type().swap(m_tree);
    m_size = 0;
}

// A node's count cannot change in place (its subtree sums would go stale): it is taken out and
// put back with the new count.
void CRPG_RankIndex::Add(rank_value level, rank_value exp, uint32_t count) {
    rank_key key(level, exp);
    uint32_t total = count;
    auto found = m_tree.find(key);
    if (found != m_tree.end()) {
        total += found->second;
        m_tree.erase(found);
    }
    m_tree.insert(std::make_pair(key, total));
    m_size += count;
}

bool CRPG_RankIndex::Remove(rank_value level, rank_value exp) {
    rank_key key(level, exp);
    auto found = m_tree.find(key);
    if (found == m_tree.end())
        return false;
    uint32_t count = found->second;
    m_tree.erase(found);
    if (count > 1)
        m_tree.insert(std::make_pair(key, count - 1));
    --m_size;
    return true;
}

uint32_t CRPG_RankIndex::CountAbove(rank_value level, rank_value exp) const {
    rank_key wanted(level, exp);
    uint32_t above = 0;
    auto node = m_tree.node_begin();
    auto end = m_tree.node_end();
    while (node != end) {
        if (wanted < (*node)->first) {
            // This value and everything to its right rank above.
            above += (*node)->second;
            auto right = node.get_r_child();
            if (right != end)
                above += right.get_metadata();
            node = node.get_l_child();
        } else {
            node = node.get_r_child();
        }
    }
    return above;
}
