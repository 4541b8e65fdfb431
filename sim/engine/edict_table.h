// The engine's edicts: index 0 the world, 1 to maxClients the player slots, the rest for other
// entities the game creates. The table never moves, so edict pointers stay valid for the whole run.
#pragma once

#include <vector>

#include "edict.h"

class EdictTable {
  public:
    static constexpr int kMaxEdicts = 2048;

    explicit EdictTable(int max_clients);

    // The edict of an index in range, free or not; null outside the table.
    edict_t *At(int index);
    // The edict of an index that holds an entity; null when it is free or out of range.
    edict_t *InUse(int index);
    // Index of an edict of this table; -1 for any other pointer.
    int IndexOf(const edict_t *e) const;

    // Takes the player slot's edict into use (a client connects).
    edict_t *ClaimPlayer(int slot);
    // A non-player edict: the forced index when it is free and not a player slot, else the lowest
    // free one above the player slots; null when none is left.
    edict_t *Create(int force_index);
    // Frees an edict; the game's objects behind it are no longer reachable through it.
    void Release(edict_t *e);

    edict_t *Base() { return m_edicts.data(); }
    // One past the highest index in use.
    int Count() const;

  private:
    void Claim(edict_t &e);

    std::vector<edict_t> m_edicts;
    int m_max_clients;
};
