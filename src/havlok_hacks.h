// Access to the engine's and the game's internals that no interface offers. What it depends on
// (property names, code offsets) comes from file variables, so a new game build needs a changed
// filevars.txt rather than a new plug-in.
#pragma once

#include "havlok_fvars.h"

// Code offsets, kept for other builds of the game; this one finds its way without them.
extern CRPG_FileVar CBE_DataDescMap_Offset;
extern CRPG_FileVar Offset_TE_VFunc;
extern CRPG_FileVar Offset_TE_Code;

// Networked properties, each "ServerClass/member".
extern CRPG_FileVar NP_m_iHealth;
extern CRPG_FileVar NP_m_nRenderMode;
extern CRPG_FileVar NP_m_clrRender;
extern CRPG_FileVar NP_m_nRenderFX;
extern CRPG_FileVar NP_m_ArmorValue;
extern CRPG_FileVar NP_m_fFlags;

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "havlok_platform.h"

#include "const.h"
#include "havlok_engine.h"
#include "itempents.h"
#include "mathlib.h"
#include "server_class.h"

// The game's entity classes, reached only through pointers.
class CBaseEntity;
class CBaseAnimating;
class CBaseCombatCharacter;
class CBasePlayer;

// Fixed places in the game's entity object of this game build, read directly.
constexpr size_t ENTITY_ABSORIGIN_OFFSET = 680;
constexpr size_t ENTITY_VELOCITY_OFFSET = 692;
inline Vector ReadEntityVector(const CBaseEntity *entity, size_t offset) {
    vec_t xyz[3];
    memcpy(xyz, reinterpret_cast<const unsigned char *>(entity) + offset, sizeof xyz);
    return Vector(xyz[0], xyz[1], xyz[2]);
}

// Positions in CRPG_ExternProps::netp.
enum netprop_pos {
    NETP_HEALTH = 0,     // signed 32-bit
    NETP_RENDERMODE = 1, // 8-bit
    NETP_CLRRENDER = 2,  // red, green, blue, alpha: 8 bits each
    NETP_RENDERFX = 3,   // found and reported only
    NETP_ARMOR = 4,      // signed 32-bit
    NETP_FLAGS = 5,      // 32-bit
    NETP_COUNT = 6
};

// Byte offsets of networked properties inside an entity object, found by name once per map in the
// game's send tables.
class CRPG_ExternProps {
  public:
    static int32_t netp[NETP_COUNT]; // -1: not found

    static void Init(IServerGameDLL *gamedll);
    // path: a class name, then member names, separated by "/"; -1 when not found.
    static int32_t FindNetProp(ServerClass *list, const char *path);
    static void DumpNetProps(FILE *file, ServerClass *list);
    static void print_sendtable(FILE *file, SendTable *table, int depth);

    // A property of the player with that index, or 0 when its offset or the player is unknown.
    template <class T> static T Get(int index, netprop_pos pos) {
        T value{};
        if (unsigned char *at = address(index, pos))
            memcpy(&value, at, sizeof value);
        return value;
    }
    // Writes nothing when the offset or the player is unknown.
    template <class T> static void Set(int index, netprop_pos pos, T value) {
        if (unsigned char *at = address(index, pos))
            memcpy(at, &value, sizeof value);
    }

  private:
    static unsigned char *address(int index, netprop_pos pos);
};

// The game functions no interface offers, looked up by their exported names at every map
// activation. Each wrapper reports and does nothing (or returns the value given) while its
// address is unknown.
extern void *CBaseAnimating_Ignite_Addr;
extern void *CBaseEntity_Teleport_Addr;
extern void *CBaseCombatCharacter_Weapon_GetSlot_Addr;
extern void *CBaseCombatCharacter_GiveAmmo_Addr;
extern void *CBaseEntity_SetMoveType_Addr;
extern void *CBasePlayer_GiveNamedItem_Addr;
extern void *CBaseEntity_CreateNoSpawn_Addr;
extern void *DispatchSpawn_Addr;
extern void *CBaseEntity_SetParent_Addr;
// The address of the game's variable "te", which points at its temporary-entity system.
extern void *TE_Pointer_Linux;
// The temporary-entity system the upgrades draw with; null when the game has none.
extern ITempEntsSystem *tempents;

void init_lsym_funcs();
void *find_sym_addr(void *library, const char *log_name, const char *symbol);
void Initialize_TE_Pointer(IEffects *effects);

void CBaseAnimating_Ignite(CBaseAnimating *entity, float lifetime, bool npc_only, float size,
                           bool called_by_level_designer);
void CBaseEntity_Teleport(CBaseEntity *entity, const Vector *origin, const QAngle *angles, const Vector *velocity);
CBaseEntity *CBaseCombatCharacter_Weapon_GetSlot(CBaseCombatCharacter *character, int slot);
int CBaseCombatCharacter_GiveAmmo(CBaseCombatCharacter *character, int count, int ammo_index, bool suppress_sound);
void CBaseEntity_SetMoveType(CBaseEntity *entity, MoveType_t move_type, MoveCollide_t move_collide);
CBaseEntity *CBasePlayer_GiveNamedItem(CBasePlayer *player, const char *item_class, int subtype);
CBaseEntity *CBaseEntity_CreateNoSpawn(const char *class_name, const Vector &origin, const QAngle &angles,
                                       CBaseEntity *owner);
int DispatchSpawn(CBaseEntity *entity);
void CBaseEntity_SetParent(CBaseEntity *entity, CBaseEntity *parent, int attachment);
