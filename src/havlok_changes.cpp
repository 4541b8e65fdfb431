/*
 * Keeps a running tally of what was done to a record and replays it onto a stored row. The
 * counting methods add to a few signed totals and, per upgrade, to a list of open levels that
 * level_moved keeps in one direction. Apply reads the tally without altering it and works out
 * level and experience first, then upgrade levels and credits together. Write and Read turn the
 * same tally into bytes and back, so their field orders must match. Counting methods do nothing
 * while a suspension is open, so CountSet has to come after the matching Resume.
 */
#include "havlok_changes.h"

#include <algorithm>

#include "havlok.h"
#include "havlok_counts.h"
#include "havlok_console.h"
#include "havlok_stats.h"

using Settings = CRPG_GlobalSettings;

// The comparison is made in 64 bits before narrowing, so a negative n gives lowest instead of
// wrapping: -5 held between 0 and 10 is 0.
static uint32_t held_between(int64_t n, uint32_t lowest, uint32_t highest) {
    if (n < (int64_t)lowest)
        return lowest;
    return n > (int64_t)highest ? highest : (uint32_t)n;
}

void CRPG_Changes::Clear() {
    // The suspension count survives the reset: a Resume still to come would otherwise take it to
    // -1, and counting() would stay false.
    int suspended = m_suspended;
    *this = CRPG_Changes();
    m_suspended = suspended;
}

// The amount is kept rather than the level it led to, so that Apply can count it again from
// another row's level and experience.
void CRPG_Changes::Earned(uint32_t exp) {
    if (counting())
        m_earned_exp += exp;
}

// Kept apart from the other credits because Apply drops this total when it works out the level-ups
// afresh.
void CRPG_Changes::LevelUpCredits(uint32_t credits) {
    if (counting())
        m_levelup_credits += credits;
}

void CRPG_Changes::Credits(int64_t change) {
    if (counting())
        m_other_credits += change;
}

// A level the other way cancels the newest open one: both their credits stay spent or gained
// whatever the row holds, since neither level is left to cut off.
void CRPG_Changes::level_moved(unsigned i, bool bought, int64_t credits) {
    if (!counting() || i >= ITEM_COUNT)
        return;
    upgrade_changes &item = m_items[i];
    if (!item.open.empty() && item.open_bought != bought) {
        // Bought for 100 and then sold for 75: the entry -100 leaves the list and settled becomes
        // -25.
        item.settled += item.open.back() + credits;
        item.open.pop_back();
        return;
    }
    // Reached only when the list is empty or already runs this way, so setting the direction never
    // relabels older entries.
    item.open_bought = bought;
    item.open.push_back(credits);
}

// Widened before the minus sign: negating an unsigned 100 would give 4294967196, not -100.
void CRPG_Changes::Bought(unsigned i, uint32_t credits_paid) { level_moved(i, true, -(int64_t)credits_paid); }

void CRPG_Changes::Sold(unsigned i, uint32_t credits_refunded) { level_moved(i, false, credits_refunded); }

void CRPG_Changes::FollowOn(const CRPG_Changes &earlier) {
    // Copied first, since the next assignment overwrites this object with the earlier changes.
    CRPG_Changes later = *this;
    int suspended = m_suspended;
    *this = earlier;
    // level_moved ignores calls while suspended, so the count is 0 during the merge and this
    // object's own count is put back at the end.
    m_suspended = 0;
    m_earned_exp += later.m_earned_exp;
    m_levelup_credits += later.m_levelup_credits;
    m_admin_levels += later.m_admin_levels;
    m_admin_exp += later.m_admin_exp;
    m_other_credits += later.m_other_credits;
    m_language_chosen = m_language_chosen || later.m_language_chosen;
    // The later levels in their order, each cancelling an earlier one the other way as it would have.
    for (unsigned i = 0; i < ITEM_COUNT; ++i) {
        const upgrade_changes &item = later.m_items[i];
        // Settled credits have no level left to cancel, so they are simply added; the open ones go
        // through level_moved, which may settle more.
        m_items[i].settled += item.settled;
        for (int64_t credits : item.open)
            level_moved(i, item.open_bought, credits);
    }
    m_suspended = suspended;
}

void CRPG_Changes::CountSet(const record_values &before, const record_values &after) {
    if (!counting())
        return;
    // Widened so that a fall is negative: from level 3 to level 1 counts -2.
    m_admin_levels += (int64_t)after.level - before.level;
    m_admin_exp += (int64_t)after.exp - before.exp;
    m_other_credits += (int64_t)after.credits - before.credits;
    for (unsigned i = 0; i < ITEM_COUNT; ++i) {
        // At most one of the two loops runs. From 2 to 4 makes two purchases at 0 credits; each
        // may cancel an open sale, whose credits then become settled.
        for (uint32_t level = before.items[i]; level < after.items[i]; ++level)
            Bought(i, 0);
        for (uint32_t level = before.items[i]; level > after.items[i]; --level)
            Sold(i, 0);
    }
}

change_rules change_rules::Current() {
    change_rules rules;
    rules.levels = level_rules::Current();
    // Copied by value, so that Apply with these rules doesn't read the catalogue's maximums while
    // it runs.
    for (unsigned i = 0; i < ITEM_COUNT; ++i)
        rules.maxlevel[i] = CRPG::item_types[i].maxlevel;
    return rules;
}

record_values CRPG_Changes::Apply(const record_values &base, const record_values &live,
                                  const record_values &row) const {
    return Apply(base, live, row, change_rules::Current());
}

record_values CRPG_Changes::Apply(const record_values &base, const record_values &live, const record_values &row,
                                  const change_rules &rules, bool *credits_short) const {
    record_values result;
    int64_t levelup_credits = m_levelup_credits;
    // Nobody else moved level or experience, so the live values stand and the recorded level-up
    // credits are paid as they were.
    if (row.level == base.level && row.exp == base.exp) {
        result.level = live.level;
        result.exp = live.exp;
    } else {
        // The row moved on: the administrator's changes go onto it, and the experience earned is
        // counted again from where the row stands, its level-ups paying their own credits.
        uint32_t level = held_between((int64_t)row.level + m_admin_levels, kLowestLevel, kHighestCount);
        uint32_t exp = held_between((int64_t)row.exp + m_admin_exp, 0, kHighestCount);
        exp = add_count(exp, (uint64_t)m_earned_exp);
        uint32_t quota = CRPG_StatsManager::LvltoExp(level, rules.levels);
        // At the highest level there is nothing left to gain, so the experience stops at the
        // quota.
        if (level >= kHighestCount && exp > quota)
            exp = quota;
        // The recorded level-ups happened from the old base. Paying them as well as those counted
        // below would pay twice.
        levelup_credits = 0;
        if (unsigned gained = CRPG_StatsManager::LevelsGained(level, exp, rules.levels)) {
            level += gained;
            // Experience beyond the quota is not carried into the new level.
            exp = 0;
            levelup_credits = held_count((uint64_t)gained * rules.levels.credits_inc);
        }
        result.level = level;
        result.exp = exp;
    }

    // Signed 64-bit, so that the sum may pass below 0 on the way; only the final total is held to
    // the range.
    int64_t credits = (int64_t)row.credits + levelup_credits + m_other_credits;
    for (unsigned i = 0; i < ITEM_COUNT; ++i) {
        const upgrade_changes &item = m_items[i];
        int64_t open = (int64_t)item.open.size();
        int64_t wanted = (int64_t)row.items[i] + (item.open_bought ? open : -open);
        // Levels a row holds above this server's maximum were earned where it is higher: only
        // what the changes add is held to the maximum here.
        int64_t maxlevel = std::max<int64_t>(rules.maxlevel[i], row.items[i]);
        // cut is how many of the newest open levels don't fit. Row at 4, maximum 5, three bought:
        // wanted is 7, cut is 2, one purchase is paid and the level ends at 5. Row at 1, three
        // sold: wanted is -2, cut is 2, one refund counts and the level ends at 0.
        int64_t cut = 0;
        if (wanted > maxlevel && item.open_bought)
            cut = std::min(wanted - maxlevel, open);
        else if (wanted < 0 && !item.open_bought)
            cut = std::min(-wanted, open);
        credits += item.settled;
        // The list runs from oldest to newest, so stopping before the last cut entries leaves out
        // the newest.
        for (int64_t n = 0; n < open - cut; ++n)
            credits += item.open[(size_t)n];
        result.items[i] = held_between(wanted, 0, (uint32_t)maxlevel);
    }
    // Tested before the total is held at 0, as the shortfall can't be seen afterwards.
    if (credits_short)
        *credits_short = credits < 0;
    result.credits = held_between(credits, 0, kHighestCount);
    return result;
}

bool record_values::operator==(const record_values &other) const {
    if (level != other.level || exp != other.exp || credits != other.credits)
        return false;
    for (unsigned i = 0; i < ITEM_COUNT; ++i) {
        if (items[i] != other.items[i])
            return false;
    }
    return true;
}

// ---- as bytes ----------------------------------------------------------------------------------

void CRPG_ByteWriter::Unsigned(uint64_t n) {
    // Seven bits a byte, lowest first, the top bit set while more follow: 300 becomes 0xAC 0x02.
    while (n >= 0x80) {
        bytes.push_back((unsigned char)(n | 0x80));
        n >>= 7;
    }
    bytes.push_back((unsigned char)n);
}

// Zigzag: 0, -1, 1, -2, ... become 0, 1, 2, 3, ..., so a small negative number stays short.
void CRPG_ByteWriter::Signed(int64_t n) { Unsigned(((uint64_t)n << 1) ^ (uint64_t)(n >> 63)); }

// On failure n keeps its value, but the read position may already have moved.
bool CRPG_ByteReader::Unsigned(uint64_t &n, uint64_t max) {
    uint64_t value = 0;
    for (unsigned shift = 0; shift < 64; shift += 7) {
        if (at == end)
            return false;
        unsigned char byte = *at++;
        // The tenth byte holds the top bit alone.
        if (shift == 63 && byte > 1)
            return false;
        value |= (uint64_t)(byte & 0x7f) << shift;
        if (!(byte & 0x80)) {
            if (value > max)
                return false;
            n = value;
            return true;
        }
    }
    return false;
}

bool CRPG_ByteReader::Signed(int64_t &n) {
    uint64_t coded;
    if (!Unsigned(coded))
        return false;
    // Undoes the zigzag: the low bit is the sign, so 3 gives 1 ^ -1, which is -2.
    n = (int64_t)(coded >> 1) ^ -(int64_t)(coded & 1);
    return true;
}

// The number of upgrades goes first: bytes of a catalogue of another size are refused, not misread.
void WriteValues(CRPG_ByteWriter &out, const record_values &values) {
    out.Unsigned(values.level);
    out.Unsigned(values.exp);
    out.Unsigned(values.credits);
    out.Unsigned(ITEM_COUNT);
    for (unsigned i = 0; i < ITEM_COUNT; ++i)
        out.Unsigned(values.items[i]);
}

// Filled through a local copy, so values is untouched unless every number was read.
bool ReadValues(CRPG_ByteReader &in, record_values &values) {
    record_values read;
    uint64_t n[3], count;
    for (uint64_t &number : n) {
        if (!in.Unsigned(number, UINT32_MAX))
            return false;
    }
    if (!in.Unsigned(count) || count != ITEM_COUNT)
        return false;
    // The casts lose nothing: each number was read with UINT32_MAX as its limit.
    read.level = (uint32_t)n[0];
    read.exp = (uint32_t)n[1];
    read.credits = (uint32_t)n[2];
    for (unsigned i = 0; i < ITEM_COUNT; ++i) {
        uint64_t level;
        if (!in.Unsigned(level, UINT32_MAX))
            return false;
        read.items[i] = (uint32_t)level;
    }
    values = read;
    return true;
}

void CRPG_Changes::Write(CRPG_ByteWriter &out) const {
    out.Unsigned(m_language_chosen ? 1 : 0);
    for (int64_t n : {m_earned_exp, m_levelup_credits, m_admin_levels, m_admin_exp, m_other_credits})
        out.Signed(n);
    out.Unsigned(ITEM_COUNT);
    for (const upgrade_changes &item : m_items) {
        out.Unsigned(item.open_bought ? 1 : 0);
        out.Signed(item.settled);
        // The length goes before the entries, as Read needs it to know where this upgrade ends.
        out.Unsigned(item.open.size());
        for (int64_t credits : item.open)
            out.Signed(credits);
    }
}

bool CRPG_Changes::Read(CRPG_ByteReader &in) {
    CRPG_Changes read;
    uint64_t flag, count;
    // The limit of 1 refuses any flag other than 0 or 1.
    if (!in.Unsigned(flag, 1))
        return false;
    read.m_language_chosen = flag == 1;
    for (int64_t *n : {&read.m_earned_exp, &read.m_levelup_credits, &read.m_admin_levels, &read.m_admin_exp,
                       &read.m_other_credits}) {
        if (!in.Signed(*n))
            return false;
    }
    if (!in.Unsigned(count) || count != ITEM_COUNT)
        return false;
    for (upgrade_changes &item : read.m_items) {
        uint64_t open;
        if (!in.Unsigned(flag, 1) || !in.Signed(item.settled) ||
            // Each entry takes a byte at least: a count beyond the bytes left is damage, not a reason
            // to reserve memory for it.
            !in.Unsigned(open, (uint64_t)(in.end - in.at)))
            return false;
        item.open_bought = flag == 1;
        item.open.resize((size_t)open);
        for (int64_t &credits : item.open) {
            if (!in.Signed(credits))
                return false;
        }
    }
    // The assignment below replaces every member, so the running suspension is carried over first.
    read.m_suspended = m_suspended;
    *this = read;
    return true;
}

// The suspension is left out, so Empty() can hold during one. A level bought and sold at the same
// price also leaves no difference, its settled credits being 0.
bool CRPG_Changes::operator==(const CRPG_Changes &other) const {
    if (m_earned_exp != other.m_earned_exp || m_levelup_credits != other.m_levelup_credits ||
        m_admin_levels != other.m_admin_levels || m_admin_exp != other.m_admin_exp ||
        m_other_credits != other.m_other_credits || m_language_chosen != other.m_language_chosen)
        return false;
    for (unsigned i = 0; i < ITEM_COUNT; ++i) {
        if (!(m_items[i] == other.m_items[i]))
            return false;
    }
    return true;
}
