// What a player's record changed since its base (its values when loaded or last saved), and how
// those changes meet a stored row that moved on meanwhile: a row found only after the player had
// played (the database could not be read at his join, or the plug-in was off), or written by
// another server. With the row still at the base the result is exactly the live record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "havlok_level_rules.h"
#include "items/rpgi.h"

// The numbers of a record or of a stored row.
struct record_values {
    uint32_t level = 1;
    uint32_t exp = 0;
    uint32_t credits = 0;
    uint32_t items[ITEM_COUNT] = {};

    bool operator==(const record_values &other) const;
    bool operator!=(const record_values &other) const { return !(*this == other); }
};

// Numbers as bytes that read back exactly, for what is kept on disk until the network database has
// it: variable-length integers, the signed ones zigzag-coded, so a small count takes one byte
// whatever its type.
struct CRPG_ByteWriter {
    std::vector<unsigned char> bytes;
    void Unsigned(uint64_t n);
    void Signed(int64_t n);
};
struct CRPG_ByteReader {
    const unsigned char *at;
    const unsigned char *end;
    CRPG_ByteReader(const unsigned char *data, size_t size) : at(data), end(data + size) {}
    // False for bytes that end early, run on too long, or hold a number above max.
    bool Unsigned(uint64_t &n, uint64_t max = UINT64_MAX);
    bool Signed(int64_t &n);
    bool AtEnd() const { return at == end; }
};
void WriteValues(CRPG_ByteWriter &out, const record_values &values);
bool ReadValues(CRPG_ByteReader &in, record_values &values);

// The settings the rule reads, taken at one moment on the game thread.
struct change_rules {
    level_rules levels;
    uint32_t maxlevel[ITEM_COUNT];
    static change_rules Current();
};

class CRPG_Changes {
  public:
    void Clear();

    // Experience earned in play, as it was added, and the credits the level-ups in play gave.
    void Earned(uint32_t exp);
    void LevelUpCredits(uint32_t credits);
    // Credits gained (> 0) or lost other than through upgrades.
    void Credits(int64_t change);
    // One level of upgrade i bought for credits_paid (0 for a gift), or sold for credits_refunded.
    void Bought(unsigned i, uint32_t credits_paid);
    void Sold(unsigned i, uint32_t credits_refunded);
    void LanguageChosen() { m_language_chosen = true; }
    bool language_chosen() const { return m_language_chosen; }

    // An administrator's change (or a reset of the stats), counted as the change it made: levels and
    // experience as the administrator's, credits as other credits, upgrade levels as given or taken
    // for nothing. While suspended, the steps inside it count nothing of their own.
    void Suspend() { ++m_suspended; }
    void Resume() { --m_suspended; }
    void CountSet(const record_values &before, const record_values &after);

    // These changes as if they had followed earlier ones: what a save that never reached the disk
    // carried goes back in front of what came since.
    void FollowOn(const CRPG_Changes &earlier);
    bool Empty() const { return *this == CRPG_Changes(); }

    // The row with these changes applied. base and live are the record's base and live values.
    record_values Apply(const record_values &base, const record_values &live, const record_values &row) const;
    // The same by rules taken earlier: what the network's worker thread uses. credits_short, when
    // given, tells whether the credits would have fallen below 0 (the same credits spent twice on
    // two servers) and were held at 0.
    record_values Apply(const record_values &base, const record_values &live, const record_values &row,
                        const change_rules &rules, bool *credits_short = nullptr) const;

    // Everything Apply uses, as bytes and back, so that a save can wait on disk for the network
    // database. A suspension belongs to the entry point running, not to the changes: it is neither
    // written nor replaced. Read leaves the changes as they were when the bytes are not Write's.
    void Write(CRPG_ByteWriter &out) const;
    bool Read(CRPG_ByteReader &in);
    // Equal in everything Write keeps.
    bool operator==(const CRPG_Changes &other) const;
    bool operator!=(const CRPG_Changes &other) const { return !(*this == other); }

  private:
    // Per upgrade, the credits of each level bought (negative) or sold (positive) that no level the
    // other way has cancelled, newest last: all of one direction. A level cut off at the upgrade's
    // ends reverses the newest of them.
    struct upgrade_changes {
        std::vector<int64_t> open;
        bool open_bought = false;
        int64_t settled = 0; // credits of levels bought and sold again
        bool operator==(const upgrade_changes &other) const {
            // The direction means nothing once every level is settled.
            return open == other.open && (open.empty() || open_bought == other.open_bought) &&
                   settled == other.settled;
        }
    };
    void level_moved(unsigned i, bool bought, int64_t credits);
    bool counting() const { return m_suspended == 0; }

    int64_t m_earned_exp = 0;
    int64_t m_levelup_credits = 0;
    int64_t m_admin_levels = 0;
    int64_t m_admin_exp = 0;
    int64_t m_other_credits = 0;
    upgrade_changes m_items[ITEM_COUNT];
    bool m_language_chosen = false;
    int m_suspended = 0;
};
