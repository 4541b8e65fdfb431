/*
 * Hands out entries of one fixed array and takes them back. The free flag on each edict is the
 * record of use: Claim clears it, Release sets it, and Create scans for it. Player slots are
 * claimed by number and Create skips them, so the two ways of claiming never compete for an index.
 */
#include "edict_table.h"

EdictTable::EdictTable(int max_clients) : m_edicts(kMaxEdicts), m_max_clients(max_clients) {
    for (edict_t &e : m_edicts) {
        e.SetEdict(nullptr, false);
        e.SetFree();
        e.m_NetworkSerialNumber = 0;
        e.m_pNetworkable = nullptr;
    }
    Claim(m_edicts[0]); // the world
}

edict_t *EdictTable::At(int index) {
    if (index < 0 || index >= (int)m_edicts.size())
        return nullptr;
    return &m_edicts[(size_t)index];
}

edict_t *EdictTable::InUse(int index) {
    edict_t *e = At(index);
    return e && !e->IsFree() ? e : nullptr;
}

int EdictTable::IndexOf(const edict_t *e) const {
    if (!e || e < m_edicts.data() || e >= m_edicts.data() + m_edicts.size())
        return -1;
    return (int)(e - m_edicts.data());
}

void EdictTable::Claim(edict_t &e) {
    e.SetEdict(nullptr, false); // clears the free flag with the rest
    // The serial goes up at each claim and Release leaves it alone, so two uses of the same index
    // can be told apart.
    ++e.m_NetworkSerialNumber;
    e.m_pNetworkable = nullptr;
}

edict_t *EdictTable::ClaimPlayer(int slot) {
    if (slot < 1 || slot > m_max_clients)
        return nullptr;
    edict_t &e = m_edicts[(size_t)slot];
    Claim(e);
    return &e;
}

edict_t *EdictTable::Create(int force_index) {
    if (force_index > m_max_clients && force_index < (int)m_edicts.size() &&
        m_edicts[(size_t)force_index].IsFree()) {
        Claim(m_edicts[(size_t)force_index]);
        return &m_edicts[(size_t)force_index];
    }
    for (size_t i = (size_t)m_max_clients + 1; i < m_edicts.size(); ++i) {
        if (m_edicts[i].IsFree()) {
            Claim(m_edicts[i]);
            return &m_edicts[i];
        }
    }
    return nullptr;
}

void EdictTable::Release(edict_t *e) {
    // IndexOf gives -1 for null or a foreign pointer, so the one test below covers those too.
    int index = IndexOf(e);
    if (index <= 0) // never the world
        return;
    e->SetEdict(nullptr, false);
    e->SetFree();
    e->m_pNetworkable = nullptr;
}

int EdictTable::Count() const {
    // The world and all player slots count even when free: with 32 clients the result is at least
    // 33, and with edict 40 the highest in use it is 41.
    int count = m_max_clients + 1;
    for (int i = (int)m_edicts.size() - 1; i >= count; --i) {
        if (!m_edicts[(size_t)i].IsFree())
            return i + 1;
    }
    return count;
}
