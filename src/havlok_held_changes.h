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

    // Past kMostPlayers the oldest goes, named in a Warning.
    void Hold(const spool_save &save);
    // The oldest held for a joining player, taken out: by the key it was held by (name and SteamID,
    // or SteamID alone), by SteamID alone when the rule differs from the one in force now.
    bool Take(const spool_player_key &now, spool_save &save);
    // Every one held of a player the administrator deleted or reset: his name or his SteamID.
    void Drop(const char *name_or_steamid);
    void DropFor(const spool_player_key &now);
    std::vector<spool_save> TakeAll();
    // Whether what was held by that key belongs to the player with the key now in force.
    static bool Belongs(const spool_player_key &held, const spool_player_key &now);
    size_t Count() const { return m_saves.size(); }

  private:
    std::deque<spool_save> m_saves; // oldest first
};
