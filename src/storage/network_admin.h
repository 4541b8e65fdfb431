// The administrator's work on the network database's stored players, run on the network thread:
// finding and deleting one player, the sale of one upgrade by everybody and the pruning of players
// not seen for long, each of the walks a slice at a time so that no transaction holds many rows.
// Nothing here prints (the console is the game thread's): errors come back as text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/player_storage.h"

class CRPG_MariaDBConnection;

// What one slice of a sale found and did. With saving switched off (write false) sold and credits
// are what the sale would have done, and nothing was written.
struct network_sale_slice {
    long owners = 0;                   // players holding the upgrade in this slice
    long sold = 0;                     // of them, refunded and lowered to level 0
    unsigned long long credits = 0;    // refunded; a refund and the credits it raises stop at the highest count
    long held_to_max = 0;              // owners whose stored level was above the maximum (refunded the maximum)
    int32_t last_id = 0;               // the player_id the slice walked to: the next slice starts after it
    bool done = false;                 // no owner left after last_id
    bool retried = false;              // the slice met a deadlock or a lock wait and was run a second time
};

// An upgrade's prices and maximum, taken on the game thread when the sale starts: the settings may
// change meanwhile, and the network thread reads none of them.
struct network_sale_prices {
    uint32_t cost = 0, icost = 0, maxlevel = 0;
    static network_sale_prices Of(unsigned item);
};

// The rule of one pruning walk, fixed at its start.
struct network_prune {
    long long short_cutoff = 0;  // level 1 and not seen since: the players row goes
    bool expire = false;
    long long expire_cutoff = 0; // with expiry on, not seen since: both rows go

    // The rule of the embedded file: three days for level 1, expire_days (0 for off) for everybody.
    static network_prune At(long long now, unsigned expire_days);
};

// Where the walk by (lastseen, player_id) stands; a new one starts before every row.
struct network_prune_cursor {
    long long lastseen = INT64_MIN;
    int32_t player_id = INT32_MIN;
};

struct network_prune_result {
    long looked = 0;       // rows of the walk looked at in this slice
    long players_only = 0; // level 1 players whose players row went (the items row stays, unreferenced)
    long both = 0;         // expired players whose two rows went
    long skipped = 0;      // due, but connected here
    bool done = false;     // the walk has passed the last row it can prune
};

class CRPG_NetworkAdmin {
  public:
    // The first row (lowest player_id) whose column ("steamid", "player_id" or "name") holds exactly
    // the value; Failed with the error for another column or a database error.
    static StoredLookup FindStored(CRPG_MariaDBConnection &db, const char *column, const std::string &value,
                                   stored_ref &ref, std::string &error);
    // The players row and its items row, in one transaction. A row already gone is no error.
    static bool DeleteStored(CRPG_MariaDBConnection &db, const stored_ref &ref, std::string &error);

    // The range of player_ids a sale walks, for its progress; both 0 when nobody is stored.
    static bool SaleBounds(CRPG_MariaDBConnection &db, int32_t &first_id, int32_t &last_id, std::string &error);
    // The next owners of the upgrade (at most limit) after after_id, in player_id order, each
    // refunded every level he holds (held to [1, maxlevel]) and lowered to 0 in one transaction.
    // A sale run again after a stop refunds nobody twice: a sold level is 0. A deadlock or a lock
    // wait rolls the slice back, and it is run once more before the error is given. The rows of
    // skip_player_ids (players whose own saves carry the sale) are neither sold nor counted.
    static bool SaleSlice(CRPG_MariaDBConnection &db, unsigned item, const network_sale_prices &prices, bool write,
                          int32_t after_id, int limit, const std::vector<int32_t> &skip_player_ids,
                          network_sale_slice &slice, std::string &error);

    // One slice of the pruning walk: up to limit rows in (lastseen, player_id) order after the
    // cursor, those the rule takes deleted in one transaction (the players connected here, by id,
    // left alone). The cursor moves on only when the slice was committed.
    static bool PruneSlice(CRPG_MariaDBConnection &db, const network_prune &bounds, network_prune_cursor &cursor,
                           int limit, const std::vector<int32_t> &skip_player_ids, network_prune_result &result,
                           std::string &error);
};
