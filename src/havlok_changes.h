// What a player's record changed since its base (its values when loaded or last saved), and how
// those changes meet a stored row that moved on meanwhile: a row found only after the player had
// played (the database could not be read at his join, or the plug-in was off), or written by
// another server. With the row still at the base the result is exactly the live record.
#pragma once

#include <cstdint>
#include <vector>

#include "items/rpgi.h"

// The numbers of a record or of a stored row.
struct record_values {
    uint32_t level = 1;
    uint32_t exp = 0;
    uint32_t credits = 0;
    uint32_t items[ITEM_COUNT] = {};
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

    // The row with these changes applied. base and live are the record's base and live values.
    record_values Apply(const record_values &base, const record_values &live, const record_values &row) const;

  private:
    // Per upgrade, the credits of each level bought (negative) or sold (positive) that no level the
    // other way has cancelled, newest last: all of one direction. A level cut off at the upgrade's
    // ends reverses the newest of them.
    struct upgrade_changes {
        std::vector<int64_t> open;
        bool open_bought = false;
        int64_t settled = 0; // credits of levels bought and sold again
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
