// Entities attached to others. Kept apart from the rest of CBaseEntity: the game is also built
// without SetParent among its exported symbols, and this file is all that build compiles anew.
#include "base_entity.h"

#include "game_export.h"

GAME_EXPORT_SETPARENT void CBaseEntity::SetParent(CBaseEntity *parent, int) {
    for (CBaseEntity *ancestor = parent; ancestor; ancestor = ancestor->m_parent) {
        if (ancestor == this)
            return;
    }
    m_parent = parent;
    if (parent)
        m_parentOffset = GetAbsOrigin() - parent->GetAbsOrigin();
}

void CBaseEntity::FollowParent() {
    if (!m_parent || !m_spawned)
        return;
    // A parent that is attached itself takes its place first.
    m_parent->FollowParent();
    SetAbsOrigin(m_parent->GetAbsOrigin() + m_parentOffset);
}

void CBaseEntity::DetachChildren() {
    for (CBaseEntity *entity = s_first; entity; entity = entity->m_next) {
        if (entity->m_parent == this)
            entity->m_parent = nullptr;
    }
}
