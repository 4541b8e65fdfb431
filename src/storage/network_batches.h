// A spooled batch of saves applied to the network database, on the worker: in one transaction,
// each save's changes applied to its player's row read locked (a new row for a player the network
// does not hold yet), and the batch's id recorded with them, so that a batch replayed after a
// crash or a lost answer is applied once. Saves are changes, not values: what another server wrote
// to the same player meanwhile stays.
#pragma once

#include <string>
#include <vector>

#include "havlok_changes.h"
#include "storage/network_spool.h"

class CRPG_MariaDBConnection;

// A player's row after his save, for the record to take up.
struct network_row {
    int32_t player_id = -1;
    int32_t items_id = -1;
    record_values values;
    std::string language;
    // The merged credits would have fallen below 0 and were held at 0.
    bool credits_short = false;
};

enum class BatchOutcome {
    Applied,
    AlreadyApplied, // the network held the batch: nothing applied again; rows are the current ones
    Failed,
};

// A save the database would not take (a value it refuses to store, or an error that stayed whatever
// was tried): left out so that the others go in.
struct refused_save {
    size_t batch = 0, save = 0; // in the batches given
    std::string reason;
};

struct batches_applied {
    std::vector<BatchOutcome> outcomes;         // per batch: Applied or AlreadyApplied
    std::vector<std::vector<network_row>> rows; // per batch, one per save, in their order
    std::vector<refused_save> refused;
};

class CRPG_NetworkBatches {
  public:
    // Saves in one transaction: many batches' worth, well under the server's largest packet.
    static constexpr size_t kMostSaves = 512;

    // Many batches in one transaction, in a few statements whatever their number: each applied once
    // (one the network holds already is left as it is), a player's saves in their order. A save
    // refused for its content, or with any_error for any reason but the connection and locks, is
    // found among the others (a savepoint per part, taken back and halved), left out and named in
    // refused; the rest is committed, and its rows are as if it had gone in. On Failed nothing was
    // committed and error says why.
    static BatchOutcome ApplyMany(CRPG_MariaDBConnection &db, const std::vector<spool_batch> &batches,
                                  bool steamid_save, const change_rules &rules, const record_values &fresh,
                                  long long now, bool any_error, batches_applied &result, std::string &error);
    // The errors by which the database refuses a value it is given (too long, out of range, ...).
    static bool RefusedForContent(unsigned error_number);

    // rows gets one entry per save, in their order. On Failed nothing was committed and error says
    // why (the connection's Lost tells whether to reconnect).
    // fresh is what a new record starts with: the row a save meets when the network holds none for
    // the player (new, or deleted meanwhile). steamid_save is the network's matching rule.
    static BatchOutcome Apply(CRPG_MariaDBConnection &db, const spool_batch &batch, bool steamid_save,
                              const change_rules &rules, const record_values &fresh, long long now,
                              std::vector<network_row> &rows, std::string &error);

    // A player's current row, or none (player_id -1); false when it could not be read.
    static bool Read(CRPG_MariaDBConnection &db, const std::string &match_key, bool lock, network_row &row,
                     std::string &error);
    // The current rows of many players in one statement (a chunk of hundreds each), unlocked: one
    // entry per key in their order, none (player_id -1) for a key the network does not hold.
    static bool ReadMany(CRPG_MariaDBConnection &db, const std::vector<std::string> &match_keys,
                         std::vector<network_row> &rows, std::string &error);
};
