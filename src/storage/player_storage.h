// The one way into stored players: the registry, the ranking and the administrator's database
// commands ask this interface and never know which backend answers. Today the embedded SQLite
// file answers, synchronously on the game thread.
#pragma once

#include <cstdint>
#include <vector>

#include "items/rpgi.h"
#include "storage/storage_status.h"

// What a stored player's row holds, as the records load it.
struct stored_player {
    int32_t player_id = -1;
    int32_t items_id = -1;
    uint32_t level = 1;
    uint32_t exp = 0;
    uint32_t credits = 0;
    char language[256] = ""; // the stored text: a file name, " " or "0" for none
};

// A stored player found by the administrator: the row's keys and name.
struct stored_ref {
    int32_t player_id = -1;
    int32_t items_id = -1;
    char name[256] = "";
};

// One entry of the ten highest levels, as stored.
struct stored_top {
    char name[32];
    uint32_t level, exp, credits;
};

enum class StoredLookup { Found, Missing, Failed };

// What the sale of one upgrade did in play before its walk starts: the connected players sold, and
// the rows of the connected players, which their own saves carry the sale to (the walk leaves them
// alone).
struct sale_in_play {
    long sold = 0;          // connected players who held the upgrade and were refunded it
    long stored_owners = 0; // of the rows below, those the upgrade was stored in
    std::vector<int32_t> player_ids, items_ids;
};

class CRPG_Storage {
  public:
    virtual ~CRPG_Storage() {}

    // ---- a player's rows ----
    // The best row of a joining player: by SteamID alone, or by name and SteamID.
    virtual StoredLookup FindPlayer(const char *name, const char *steamid, bool by_steamid,
                                    stored_player &row) = 0;
    virtual StoredLookup LoadItems(int32_t items_id, uint32_t levels[ITEM_COUNT]) = 0;
    // A new players row with these values (the language only when one was chosen); its key.
    virtual bool InsertPlayer(const char *name, const char *steamid, uint32_t level, uint32_t exp,
                              uint32_t credits, const char *language, int32_t &player_id) = 0;
    // A new items row of zeros, linked to the players row; its key.
    virtual bool InsertItems(int32_t player_id, int32_t &items_id) = 0;
    virtual bool SavePlayer(int32_t player_id, uint32_t level, uint32_t exp, uint32_t credits,
                            const char *language) = 0;
    virtual bool SaveItems(int32_t items_id, const uint32_t levels[ITEM_COUNT]) = 0;

    // ---- ranking ----
    // Stored players with a higher level, or the same level and more experience; -1 when unknown.
    virtual long CountAbove(uint32_t level, uint32_t exp) = 0;
    // Stored players; -1 when unknown.
    virtual long CountStored() = 0;
    // The rows of the ten highest levels, highest first; how many there are (up to 10), -1 on error.
    virtual int TopTen(stored_top top[10]) = 0;

    // ---- the administrator's stored players ----
    // The first row whose column ("steamid", "player_id" or "name") holds the value.
    virtual StoredLookup FindStored(const char *column, const char *value, stored_ref &ref) = 0;
    virtual bool DeleteStored(const stored_ref &ref) = 0;
    // Whether a sale is still walking the stored players; if so that is said on the console, under
    // the name of the command that asked.
    virtual bool MassSaleRunning(const char *cmdname) = 0;
    // Starts the sale of one upgrade by every stored player (the connected ones were sold in play),
    // walked in slices over the next frames; false when a sale is still running. With saving off
    // the walk only counts the owners, and any number of counts may run beside a sale.
    virtual bool StartMassSale(unsigned item, const char *cmdname, const sale_in_play &in_play) = 0;
    // A player who joins (or is matched to his row) while a sale runs, before it reached his row,
    // holding these levels: the upgrade he is to sell in play (once; his row is then left to his
    // saves), or -1.
    virtual int SaleAtJoin(int32_t items_id, const uint32_t levels[ITEM_COUNT]) = 0;

    // ---- the database itself ----
    // Whether the database is open and its tables are in place.
    virtual bool Ready() const = 0;
    // Tries again to set up a database that is not ready; true when it is ready now.
    virtual bool SetUpAgain() = 0;
    // Where the players are kept and what waits, for the administrator.
    virtual void Status(storage_status &status) = 0;

    // ---- upkeep ----
    virtual void MapStart() = 0;
    virtual void MapEnd() = 0;
    virtual void RoundEnd() = 0;
    // One slice of the work that walks stored players; called every frame.
    virtual void Frame() = 0;
    // Whether sliced work is still pending.
    virtual bool Busy() const = 0;
};
