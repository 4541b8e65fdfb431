// The game's entity object. Its memory starts with the interface vtable pointers, then holds the
// networked properties at the fixed offsets of entity_layout.h, where the plug-in reads them.
#pragma once

#include <cstring>

#include "edict.h"
#include "entity_layout.h"
#include "mathlib.h"

class CBaseEntity : public IServerUnknown, public IServerNetworkable {
  public:
    // Attaches itself to the edict; the destructor detaches it again.
    explicit CBaseEntity(edict_t *edict);
    virtual ~CBaseEntity();

    CBaseEntity(const CBaseEntity &) = delete;
    CBaseEntity &operator=(const CBaseEntity &) = delete;

    CBaseEntity *GetBaseEntity() override { return this; }
    IServerNetworkable *GetNetworkable() override { return this; }
    ServerClass *GetServerClass() override;
    edict_t *GetEdict() const override { return m_edict; }

    virtual bool IsPlayer() const { return false; }

    // The entity attached to an edict, or null.
    static CBaseEntity *FromEdict(const edict_t *edict);

    // Every live entity, oldest first.
    static CBaseEntity *First() { return s_first; }
    CBaseEntity *Next() const { return m_next; }
    // Deletes every live entity (the game library shutting down).
    static void DeleteAll();

    int GetRenderMode() const { return Read<unsigned char>(EntityLayout::kRenderMode); }
    void SetRenderMode(int mode) { Write<unsigned char>(EntityLayout::kRenderMode, (unsigned char)mode); }
    int GetRenderFX() const { return Read<unsigned char>(EntityLayout::kRenderFX); }
    void SetRenderFX(int fx) { Write<unsigned char>(EntityLayout::kRenderFX, (unsigned char)fx); }
    // Red, green, blue, alpha.
    void GetRenderColor(unsigned char rgba[4]) const { memcpy(rgba, At(EntityLayout::kRenderColor), 4); }
    void SetRenderColor(unsigned char r, unsigned char g, unsigned char b, unsigned char a);
    int GetMoveType() const { return Read<unsigned char>(EntityLayout::kMoveType); }
    void SetMoveType(int move_type) {
        Write<unsigned char>(EntityLayout::kMoveType, (unsigned char)move_type);
    }
    int GetFlags() const { return Read<int>(EntityLayout::kFlags); }
    void SetFlags(int flags) { Write<int>(EntityLayout::kFlags, flags); }
    bool IsOnGround() const { return (GetFlags() & FL_ONGROUND) != 0; }
    void SetOnGround(bool on_ground);
    Vector GetAbsOrigin() const { return Read<Vector>(EntityLayout::kOrigin); }
    void SetAbsOrigin(const Vector &origin) { Write<Vector>(EntityLayout::kOrigin, origin); }
    Vector GetAbsVelocity() const { return Read<Vector>(EntityLayout::kVelocity); }
    void SetAbsVelocity(const Vector &velocity) { Write<Vector>(EntityLayout::kVelocity, velocity); }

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
    // The byte at that offset from the object's start, inside the property block.
    unsigned char *At(int offset);
    const unsigned char *At(int offset) const;
    // Offset of the property block from the object's start.
    int PropsStart() const;

    // Declared first so that it directly follows the vtable pointers; it reaches past kEnd on
    // both word sizes (the constructor checks).
    unsigned char m_props[EntityLayout::kEnd];
    edict_t *m_edict;
    CBaseEntity *m_prev;
    CBaseEntity *m_next;

    static CBaseEntity *s_first;
    static CBaseEntity *s_last;
};
