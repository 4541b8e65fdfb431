/*
 * Counts the players ranked above a value by adding two parts: a sorted array with prefix sums,
 * and a tree for values the array lacks. Append fills the array until Seal builds the sums; from
 * then on the array's keys stay fixed and only their counts change. Add and Remove look in the
 * array first and turn to the tree second.
 */
#include "storage/rank_index.h"

#include <algorithm>

// ---- the tree -----------------------------------------------------------------------------------

void CRPG_RankTree::Clear() { tree_type().swap(m_tree); }

// A node's count cannot change in place (its subtree sums would go stale): it is taken out and
// put back with the new count.
void CRPG_RankTree::Add(const rank_key &key, uint32_t count) {
    uint32_t total = count;
    auto found = m_tree.find(key);
    if (found != m_tree.end()) {
        total += found->second;
        m_tree.erase(found);
    }
    m_tree.insert(std::make_pair(key, total));
}

bool CRPG_RankTree::Remove(const rank_key &key) {
    auto found = m_tree.find(key);
    if (found == m_tree.end())
        return false;
    uint32_t count = found->second;
    m_tree.erase(found);
    // The last player of a value takes the node with him, so no node is left with a count of zero.
    if (count > 1)
        m_tree.insert(std::make_pair(key, count - 1));
    return true;
}

uint32_t CRPG_RankTree::CountAbove(const rank_key &wanted) const {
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
            // An equal value also goes right: players with the same level and experience do not
            // rank above each other.
            node = node.get_r_child();
        }
    }
    return above;
}

// ---- the index ----------------------------------------------------------------------------------

void CRPG_RankIndex::Clear() {
    // Swapped out, so the old memory is gone before a rebuild takes new.
    std::vector<rank_key>().swap(m_keys);
    std::vector<uint32_t>().swap(m_counts);
    std::vector<uint32_t>().swap(m_fenwick);
    m_sealed = false;
    m_array_size = 0;
    m_tree.Clear();
    m_size = 0;
}

void CRPG_RankIndex::Append(rank_value level, rank_value exp, uint32_t count) {
    rank_key key(level, exp);
    // The array must stay strictly ascending for the binary searches. A repeat of the last key
    // goes through Add, which finds it there and raises its count.
    if (m_sealed || (!m_keys.empty() && !(m_keys.back() < key))) {
        Add(level, exp, count);
        return;
    }
    m_keys.push_back(key);
    m_counts.push_back(count);
    m_array_size += count;
    m_size += count;
}

long CRPG_RankIndex::find(const rank_key &key) const {
    auto at = std::lower_bound(m_keys.begin(), m_keys.end(), key);
    return at != m_keys.end() && *at == key ? (long)(at - m_keys.begin()) : -1;
}

// Each cell takes the sum of its range, in one pass over the counts.
void CRPG_RankIndex::Seal() {
    m_fenwick = m_counts;
    for (size_t i = 1; i <= m_fenwick.size(); ++i) {
        // i & (~i + 1) is the lowest set bit of i. Counts 2, 1, 3, 4 become cells 2, 3, 3, 10:
        // cell 1 adds to cell 2, then cells 2 and 3 add to cell 4.
        size_t parent = i + (i & (~i + 1));
        if (parent <= m_fenwick.size())
            m_fenwick[parent - 1] += m_fenwick[i - 1];
    }
    m_sealed = true;
}

void CRPG_RankIndex::fenwick_add(size_t index, int64_t delta) {
    for (size_t i = index + 1; i <= m_fenwick.size(); i += i & (~i + 1))
        m_fenwick[i - 1] = (uint32_t)((int64_t)m_fenwick[i - 1] + delta);
}

uint32_t CRPG_RankIndex::fenwick_prefix(size_t end) const {
    uint32_t sum = 0;
    // With those cells, end = 3 adds cell 3 (3) and cell 2 (3), giving 6 = 2 + 1 + 3.
    for (size_t i = end; i > 0; i -= i & (~i + 1))
        sum += m_fenwick[i - 1];
    return sum;
}

void CRPG_RankIndex::Add(rank_value level, rank_value exp, uint32_t count) {
    rank_key key(level, exp);
    long at = find(key);
    if (at >= 0) {
        m_counts[(size_t)at] += count;
        if (m_sealed)
            fenwick_add((size_t)at, count);
        m_array_size += count;
    } else {
        m_tree.Add(key, count);
    }
    m_size += count;
}

bool CRPG_RankIndex::Remove(rank_value level, rank_value exp) {
    rank_key key(level, exp);
    long at = find(key);
    // A key whose count fell to zero stays in the array, as erasing it would shift the indexes the
    // sums rely on; the tree is then tried instead.
    if (at >= 0 && m_counts[(size_t)at] > 0) {
        --m_counts[(size_t)at];
        if (m_sealed)
            fenwick_add((size_t)at, -1);
        --m_array_size;
    } else if (!m_tree.Remove(key)) {
        return false;
    }
    --m_size;
    return true;
}

uint32_t CRPG_RankIndex::CountAbove(rank_value level, rank_value exp) const {
    rank_key wanted(level, exp);
    size_t first_above = (size_t)(std::upper_bound(m_keys.begin(), m_keys.end(), wanted) - m_keys.begin());
    uint32_t below = 0;
    if (m_sealed) {
        below = fenwick_prefix(first_above);
    } else {
        for (size_t i = 0; i < first_above; ++i)
            below += m_counts[i];
    }
    // Keys (3,0), (5,10), (5,20), (7,0) with those counts, asked for (5,10): first_above is 2,
    // below is 3, so 10 - 3 = 7 come from the array.
    return m_array_size - below + m_tree.CountAbove(wanted);
}
