#include "base_entity.h"

#include <cassert>
#include <cstdint>

#include "server_classes.h"

CBaseEntity *CBaseEntity::s_first = nullptr;
CBaseEntity *CBaseEntity::s_last = nullptr;

CBaseEntity::CBaseEntity(edict_t *edict) : m_props(), m_edict(edict), m_prev(s_last), m_next(nullptr) {
    // The offsets are counted from the object's start; the block must cover all of them.
    assert(PropsStart() <= EntityLayout::kFirstProperty);

    if (s_last)
        s_last->m_next = this;
    else
        s_first = this;
    s_last = this;

    if (m_edict) {
        m_edict->m_pUnk = this;
        m_edict->m_pNetworkable = this;
    }
    SetRenderColor(255, 255, 255, 255);
    SetMoveType(MOVETYPE_WALK);
}

CBaseEntity::~CBaseEntity() {
    if (m_edict && m_edict->m_pUnk == this) {
        m_edict->m_pUnk = nullptr;
        m_edict->m_pNetworkable = nullptr;
    }
    (m_prev ? m_prev->m_next : s_first) = m_next;
    (m_next ? m_next->m_prev : s_last) = m_prev;
}

ServerClass *CBaseEntity::GetServerClass() { return ServerClasses::BaseEntity(); }

CBaseEntity *CBaseEntity::FromEdict(const edict_t *edict) {
    if (!edict || edict->IsFree() || !edict->m_pUnk)
        return nullptr;
    return edict->m_pUnk->GetBaseEntity();
}

void CBaseEntity::DeleteAll() {
    while (s_first)
        delete s_first;
}

void CBaseEntity::SetRenderColor(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
    const unsigned char rgba[4] = {r, g, b, a};
    memcpy(At(EntityLayout::kRenderColor), rgba, 4);
}

void CBaseEntity::SetOnGround(bool on_ground) {
    int flags = GetFlags();
    SetFlags(on_ground ? (flags | FL_ONGROUND) : (flags & ~FL_ONGROUND));
}

unsigned char *CBaseEntity::At(int offset) {
    return const_cast<unsigned char *>(static_cast<const CBaseEntity *>(this)->At(offset));
}

const unsigned char *CBaseEntity::At(int offset) const { return m_props + (offset - PropsStart()); }

int CBaseEntity::PropsStart() const {
    return (int)(reinterpret_cast<uintptr_t>(m_props) - reinterpret_cast<uintptr_t>(this));
}
