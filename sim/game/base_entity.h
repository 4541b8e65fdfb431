// The game's entity object. Its memory starts with the interface vtable pointers, then holds the
// networked properties at the fixed offsets of entity_layout.h, where the plug-in reads them.
// Every entity is on one list, oldest first; the game deletes the ones it created at map end.
#pragma once

#include <cstring>

#include "const.h"
#include "edict.h"
#include "entity_layout.h"
#include "mathlib.h"

class CBaseEntity : public IServerUnknown, public IServerNetworkable {
  public:
    static const int kMaxClassName = 32;

    // A player's entity, on the edict the engine gave his client: the edict stays the engine's. It
    // takes part in the map at once.
    CBaseEntity(const char *class_name, edict_t *client_edict);
    // An entity the game makes, to be spawned: a networked one takes an edict of its own from the
    // engine (check GetEdict: there may be none left) and gives it back when deleted; any other
    // has none.
    CBaseEntity(const char *class_name, bool networked);
    // Detaches itself from its edict, and lets go of the entities attached to it.
    virtual ~CBaseEntity();

    CBaseEntity(const CBaseEntity &) = delete;
    CBaseEntity &operator=(const CBaseEntity &) = delete;

    CBaseEntity *GetBaseEntity() override { return this; }
    IServerNetworkable *GetNetworkable() override { return this; }
    ServerClass *GetServerClass() override;
    edict_t *GetEdict() const override { return m_edict; }

    virtual bool IsPlayer() const { return false; }
    // Kept when a round restarts: players and what they carry.
    virtual bool SurvivesRound() const { return IsPlayer(); }
    const char *GetClassName() const { return m_className; }
    // The engine's index of the entity's edict; -1 without one.
    int EntityIndex() const;

    // The entity attached to an edict, or null.
    static CBaseEntity *FromEdict(const edict_t *edict);

    // Every live entity, oldest first.
    static CBaseEntity *First() { return s_first; }
    CBaseEntity *Next() const { return m_next; }
    // Deletes every live entity (the game library shutting down).
    static void DeleteAll();
    // Deletes every entity but the players (the map ends).
    static void RemoveMapEntities();
    // Deletes every entity a round restart clears: all but players and what they carry.
    static void RemoveRoundEntities();

    // ---- entry points the plug-in calls by address ----
    // Null leaves that part as it is.
    void Teleport(const Vector *origin, const QAngle *angles, const Vector *velocity);
    void SetMoveType(MoveType_t move_type, MoveCollide_t move_collide = MOVECOLLIDE_DEFAULT);
    // Attaches the entity to the parent, which it then follows where it stands now; null detaches
    // it. The parent's attachment points do not matter here: the entity follows the origin. An
    // attachment that would make the entity its own ancestor is ignored.
    void SetParent(CBaseEntity *parent, int attachment);
    // An entity of a class this game has, at that place, not spawned yet; null for an unknown
    // class. The owner matters only to collisions, which this game does not simulate.
    static CBaseEntity *CreateNoSpawn(const char *class_name, const Vector &origin, const QAngle &angles,
                                      CBaseEntity *owner);

    // From now on the entity takes part in the map: it moves and follows its parent.
    void Spawn() { m_spawned = true; }
    // An input fired at the entity ("ent_fire"); false when it has no such input.
    virtual bool AcceptInput(const char *input, CBaseEntity *activator, const char *value);
    // One frame of interval seconds: a spawned entity that may move and follows no parent moves on
    // by its velocity.
    virtual void Simulate(float interval);
    // A spawned attached entity takes its place next to its parent (after every entity has moved).
    void FollowParent();
    CBaseEntity *GetParent() const { return m_parent; }

    int GetRenderMode() const { return Read<unsigned char>(EntityLayout::kRenderMode); }
    void SetRenderMode(int mode) { Write<unsigned char>(EntityLayout::kRenderMode, (unsigned char)mode); }
    int GetRenderFX() const { return Read<unsigned char>(EntityLayout::kRenderFX); }
    void SetRenderFX(int fx) { Write<unsigned char>(EntityLayout::kRenderFX, (unsigned char)fx); }
    // Red, green, blue, alpha.
    void GetRenderColor(unsigned char rgba[4]) const { memcpy(rgba, At(EntityLayout::kRenderColor), 4); }
    void SetRenderColor(unsigned char r, unsigned char g, unsigned char b, unsigned char a);
    int GetMoveType() const { return Read<unsigned char>(EntityLayout::kMoveType); }
    int GetMoveCollide() const { return m_moveCollide; }
    int GetFlags() const { return Read<int>(EntityLayout::kFlags); }
    void SetFlags(int flags) { Write<int>(EntityLayout::kFlags, flags); }
    bool IsOnGround() const { return (GetFlags() & FL_ONGROUND) != 0; }
    void SetOnGround(bool on_ground);
    Vector GetAbsOrigin() const { return Read<Vector>(EntityLayout::kOrigin); }
    void SetAbsOrigin(const Vector &origin) { Write<Vector>(EntityLayout::kOrigin, origin); }
    Vector GetAbsVelocity() const { return Read<Vector>(EntityLayout::kVelocity); }
    void SetAbsVelocity(const Vector &velocity) { Write<Vector>(EntityLayout::kVelocity, velocity); }
    const QAngle &GetAbsAngles() const { return m_angles; }

  protected:
    template <typename T> T Read(int offset) const {
        T value;
        memcpy(static_cast<void *>(&value), At(offset), sizeof value);
        return value;
    }
    template <typename T> void Write(int offset, const T &value) {
        memcpy(At(offset), static_cast<const void *>(&value), sizeof value);
    }

  private:
    void Init(const char *class_name, edict_t *edict);
    // The byte at that offset from the object's start, inside the property block.
    unsigned char *At(int offset);
    const unsigned char *At(int offset) const;
    // Offset of the property block from the object's start.
    int PropsStart() const;
    // Lets go of every entity attached to this one; they stay where they are.
    void DetachChildren();

    // Declared first so that it directly follows the vtable pointers; it reaches past kEnd on
    // both word sizes (the constructor checks).
    unsigned char m_props[EntityLayout::kEnd];
    edict_t *m_edict;
    bool m_ownsEdict; // taken from the engine by the game: given back at deletion
    char m_className[kMaxClassName];
    QAngle m_angles;
    unsigned char m_moveCollide;
    bool m_spawned;
    CBaseEntity *m_parent;
    Vector m_parentOffset; // from the parent's origin to this entity's
    CBaseEntity *m_prev;
    CBaseEntity *m_next;

    static CBaseEntity *s_first;
    static CBaseEntity *s_last;
};
