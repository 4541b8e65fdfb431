/*
 * Keeps live entities on one doubly linked list, and their networked properties in a byte block
 * addressed by offsets from the object's start. Both constructors go through Init, which appends
 * the entity to the list and ties it to its edict; the destructor undoes both. The removal
 * functions rely on that, since deleting an entity is what takes it off the list.
 */
#include "base_entity.h"

#include <cassert>
#include <cstdint>

#include "entity_factory.h"
#include "game_export.h"
#include "game_services.h"
#include "server_classes.h"
#include "strtools.h"

CBaseEntity *CBaseEntity::s_first = nullptr;
CBaseEntity *CBaseEntity::s_last = nullptr;

CBaseEntity::CBaseEntity(const char *class_name, edict_t *client_edict) : m_props(), m_ownsEdict(false) {
    Init(class_name, client_edict);
    // Init clears this flag, so it has to be set afterwards.
    m_spawned = true;
}

CBaseEntity::CBaseEntity(const char *class_name, bool networked) : m_props(), m_ownsEdict(false) {
    edict_t *edict = nullptr;
    if (networked && CGameServices::engine) {
        edict = CGameServices::engine->CreateEdict(-1);
        // When the engine has no edict left, the entity still exists without one and has nothing
        // to give back.
        m_ownsEdict = edict != nullptr;
    }
    Init(class_name, edict);
}

void CBaseEntity::Init(const char *class_name, edict_t *edict) {
    // The offsets are counted from the object's start; the block must cover all of them.
    assert(PropsStart() <= EntityLayout::kFirstProperty);

    m_edict = edict;
    V_snprintf(m_className, sizeof m_className, "%s", class_name ? class_name : "");
    m_moveCollide = MOVECOLLIDE_DEFAULT;
    m_spawned = false;
    m_parent = nullptr;
    m_prev = s_last;
    m_next = nullptr;
    if (s_last)
        s_last->m_next = this;
    else
        s_first = this;
    s_last = this;

    if (m_edict) {
        m_edict->SetEdict(this, true);
        m_edict->m_pNetworkable = this;
    }
    // The constructors zero the property block, so opaque white and the walking move type must be
    // written explicitly.
    SetRenderColor(255, 255, 255, 255);
    SetMoveType(MOVETYPE_WALK);
}

CBaseEntity::~CBaseEntity() {
    DetachChildren();
    // The edict is cleared only while it still refers to this entity; one since tied to another
    // entity keeps its new link.
    if (m_edict && m_edict->GetUnknown() == this) {
        m_edict->SetEdict(nullptr, false);
        m_edict->m_pNetworkable = nullptr;
    }
    if (m_ownsEdict && CGameServices::engine)
        CGameServices::engine->RemoveEdict(m_edict);
    (m_prev ? m_prev->m_next : s_first) = m_next;
    (m_next ? m_next->m_prev : s_last) = m_prev;
}

ServerClass *CBaseEntity::GetServerClass() { return ServerClasses::BaseEntity(); }

int CBaseEntity::EntityIndex() const {
    IVEngineServer *engine = CGameServices::engine;
    return (m_edict && engine) ? engine->IndexOfEdict(m_edict) : -1;
}

CBaseEntity *CBaseEntity::FromEdict(const edict_t *edict) {
    // The edict's accessors are not const; reading through them changes nothing.
    IServerUnknown *unknown = edict ? const_cast<edict_t *>(edict)->GetUnknown() : nullptr;
    // A free edict counts as empty even if an entity pointer is still in it.
    if (!unknown || edict->IsFree())
        return nullptr;
    return unknown->GetBaseEntity();
}

void CBaseEntity::DeleteAll() {
    // The destructor moves s_first on to the next entity, so the loop ends when the list is empty.
    while (s_first)
        delete s_first;
}

void CBaseEntity::RemoveMapEntities() {
    // Deleting one entity may delete others (what a player carries), so the walk starts over.
    CBaseEntity *entity = s_first;
    while (entity) {
        if (entity->IsPlayer()) {
            entity = entity->m_next;
        } else {
            delete entity;
            entity = s_first;
        }
    }
}

void CBaseEntity::RemoveRoundEntities() {
    CBaseEntity *entity = s_first;
    while (entity) {
        if (entity->SurvivesRound()) {
            entity = entity->m_next;
        } else {
            delete entity;
            entity = s_first;
        }
    }
}

GAME_EXPORT void CBaseEntity::Teleport(const Vector *origin, const QAngle *angles, const Vector *velocity) {
    if (origin) {
        SetAbsOrigin(*origin);
        // The offset is taken anew so that the entity follows from its new place: with the parent
        // at (10, 0, 0) and a new origin of (15, 0, 0) it becomes (5, 0, 0).
        if (m_parent)
            m_parentOffset = *origin - m_parent->GetAbsOrigin();
    }
    if (angles)
        m_angles = *angles;
    if (velocity)
        SetAbsVelocity(*velocity);
}

GAME_EXPORT void CBaseEntity::SetMoveType(MoveType_t move_type, MoveCollide_t move_collide) {
    Write<unsigned char>(EntityLayout::kMoveType, (unsigned char)move_type);
    m_moveCollide = (unsigned char)move_collide;
}

GAME_EXPORT CBaseEntity *CBaseEntity::CreateNoSpawn(const char *class_name, const Vector &origin,
                                                    const QAngle &angles, CBaseEntity *) {
    CBaseEntity *entity = CreateEntityByName(class_name);
    // The null velocity leaves that property untouched. The entity is not spawned yet, so Simulate
    // will not move it from here.
    if (entity)
        entity->Teleport(&origin, &angles, nullptr);
    return entity;
}

bool CBaseEntity::AcceptInput(const char *, CBaseEntity *, const char *) { return false; }

void CBaseEntity::Simulate(float interval) {
    // An attached entity is skipped because FollowParent places it relative to its parent once the
    // others have moved.
    if (!m_spawned || m_parent || GetMoveType() == MOVETYPE_NONE)
        return;
    Vector velocity = GetAbsVelocity();
    // Velocity is in units per second: 200 along x over a frame of 0.015 seconds moves the entity
    // 3 units.
    if (velocity != Vector(0, 0, 0))
        SetAbsOrigin(GetAbsOrigin() + velocity * interval);
}

void CBaseEntity::SetRenderColor(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
    const unsigned char rgba[4] = {r, g, b, a};
    memcpy(At(EntityLayout::kRenderColor), rgba, 4);
}

void CBaseEntity::SetOnGround(bool on_ground) {
    int flags = GetFlags();
    // Only the ground bit changes; the other flags are written back as they were read.
    SetFlags(on_ground ? (flags | FL_ONGROUND) : (flags & ~FL_ONGROUND));
}

unsigned char *CBaseEntity::At(int offset) {
    return const_cast<unsigned char *>(static_cast<const CBaseEntity *>(this)->At(offset));
}

// Offsets count from the object, not from the block: if the block starts at 8, offset 20 is
// m_props[12]. Callers must pass an offset whose whole value lies inside the block.
const unsigned char *CBaseEntity::At(int offset) const { return m_props + (offset - PropsStart()); }

int CBaseEntity::PropsStart() const {
    // Measured on the live object because the vtable pointers ahead of the block differ in size
    // between 32-bit and 64-bit builds.
    return (int)(reinterpret_cast<uintptr_t>(m_props) - reinterpret_cast<uintptr_t>(this));
}
