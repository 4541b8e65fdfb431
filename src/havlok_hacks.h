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

#include "dt_send.h"
#include "havlok_engine.h"

class CBaseEntity;

// A render colour as the entity keeps it.
struct color32 {
    uint8_t r, g, b, a;
};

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
