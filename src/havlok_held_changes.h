// What players changed that no save could keep when their records went away (a departure, a map
// change): held in memory by each player's key until a later record of his takes it up and saves
// it, so that a database or spool that cannot be written loses nothing while the plug-in runs.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "storage/network_spool.h"

class CRPG_HeldChanges {
  public:
    static constexpr size_t kMostPlayers = 4096;

    // Past kMostPlayers players the one held longest goes, named in a Warning. A player's saves are
    // kept together, in their order.
    void Hold(const spool_save &save);
    // Every save held for a joining player, oldest first, taken out: matched by the key each was
    // held by (name and SteamID, or SteamID alone), by SteamID alone when the rule differs from
    // the one in force now. Empty when none is held.
    std::vector<spool_save> Take(const spool_player_key &now);
    // Every one held of a player the administrator deleted or reset: his name or his SteamID.
    void Drop(const char *name_or_steamid);
    void DropFor(const spool_player_key &now);
    std::vector<spool_save> TakeAll();
    // Whether what was held by that key belongs to the player with the key now in force.
    static bool Belongs(const spool_player_key &held, const spool_player_key &now);
    // The players held for.
    size_t Count() const { return m_players.size(); }

  private:
    std::deque<std::vector<spool_save>> m_players; // held longest first, each player's saves in order
};
