#include "havlok_held_changes.h"

#include <cstring>

#include "havlok_misc.h"

bool CRPG_HeldChanges::Belongs(const spool_player_key &held, const spool_player_key &now) {
    if (held.steamid != now.steamid)
        return false;
    // Held by name and SteamID and still matched so: the name counts too.
    return held.by_steamid || now.by_steamid || held.name == now.name;
}

void CRPG_HeldChanges::Hold(const spool_save &save) {
    if (m_saves.size() >= kMostPlayers) {
        CRPG_Utils::ConsoleMsg("The unsaved progress of %s is dropped: that of %u players is held already",
                               "Warning", m_saves.front().key.name.c_str(), (unsigned)kMostPlayers);
        m_saves.pop_front();
    }
    m_saves.push_back(save);
}

bool CRPG_HeldChanges::Take(const spool_player_key &now, spool_save &save) {
    for (auto it = m_saves.begin(); it != m_saves.end(); ++it) {
        if (Belongs(it->key, now)) {
            save = std::move(*it);
            m_saves.erase(it);
            return true;
        }
    }
    return false;
}

void CRPG_HeldChanges::Drop(const char *name_or_steamid) {
    if (!name_or_steamid)
        return;
    for (auto it = m_saves.begin(); it != m_saves.end();) {
        if (it->key.name == name_or_steamid || it->key.steamid == name_or_steamid)
            it = m_saves.erase(it);
        else
            ++it;
    }
}

void CRPG_HeldChanges::DropFor(const spool_player_key &now) {
    spool_save ignored;
    while (Take(now, ignored)) {
    }
}

std::vector<spool_save> CRPG_HeldChanges::TakeAll() {
    std::vector<spool_save> all(std::make_move_iterator(m_saves.begin()),
                                std::make_move_iterator(m_saves.end()));
    m_saves.clear();
    return all;
}
