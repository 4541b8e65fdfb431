/*
 * Groups saves by player in a deque, oldest group first. Hold fills it, Take and TakeAll move
 * saves out to the caller, and Drop and DropFor discard them. A group starts with one save and is
 * erased whole, so its front save can always supply the group's key.
 */
#include "havlok_held_changes.h"

#include <cstring>
#include <iterator>

#include "havlok_misc.h"

bool CRPG_HeldChanges::Belongs(const spool_player_key &held, const spool_player_key &now) {
    if (held.steamid != now.steamid)
        return false;
    // Held by name and SteamID and still matched so: the name counts too.
    return held.by_steamid || now.by_steamid || held.name == now.name;
}

void CRPG_HeldChanges::Hold(const spool_save &save) {
    for (std::vector<spool_save> &saves : m_players) {
        if (Belongs(saves.front().key, save.key) && Belongs(save.key, saves.front().key)) {
            saves.push_back(save);
            return;
        }
    }
    // Reached only for a player without a group, so further saves of a held player push nobody
    // out.
    if (m_players.size() >= kMostPlayers) {
        CRPG_Utils::ConsoleMsg("The unsaved progress of %s is dropped: that of %u players is held already",
                               "Warning", m_players.front().front().key.name.c_str(), (unsigned)kMostPlayers);
        m_players.pop_front();
    }
    m_players.push_back({save});
}

std::vector<spool_save> CRPG_HeldChanges::Take(const spool_player_key &now) {
    std::vector<spool_save> taken;
    // Goes on after a match: saves held by name as A and B under one SteamID form two groups, and
    // a key with by_steamid set takes both.
    for (auto it = m_players.begin(); it != m_players.end();) {
        if (Belongs(it->front().key, now)) {
            std::move(it->begin(), it->end(), std::back_inserter(taken));
            it = m_players.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

void CRPG_HeldChanges::Drop(const char *name_or_steamid) {
    if (!name_or_steamid)
        return;
    for (auto it = m_players.begin(); it != m_players.end();) {
        const spool_player_key &key = it->front().key;
        if (key.name == name_or_steamid || key.steamid == name_or_steamid)
            it = m_players.erase(it);
        else
            ++it;
    }
}

void CRPG_HeldChanges::DropFor(const spool_player_key &now) { Take(now); }

std::vector<spool_save> CRPG_HeldChanges::TakeAll() {
    std::vector<spool_save> all;
    for (std::vector<spool_save> &saves : m_players)
        std::move(saves.begin(), saves.end(), std::back_inserter(all));
    // The saves left here are moved-from, so their groups must go too.
    m_players.clear();
    return all;
}
