// Entities as the engine hands them out: edicts, the server-side object behind each, and the
// engine's global variables.
#pragma once

#include "platform.h"

class CBaseEntity; // the game's entity object: opaque, reached through property offsets
class ServerClass;
struct edict_t;

// Edict state flag: the slot holds no entity.
#define FL_EDICT_FREE (1 << 1)

class IServerNetworkable {
  public:
    virtual ServerClass *GetServerClass() = 0;
    virtual edict_t *GetEdict() const = 0;

  protected:
    ~IServerNetworkable() {}
};

class IServerUnknown {
  public:
    virtual CBaseEntity *GetBaseEntity() = 0;
    virtual IServerNetworkable *GetNetworkable() = 0;

  protected:
    ~IServerUnknown() {}
};

struct edict_t {
    int m_fStateFlags;
    int m_NetworkSerialNumber;
    IServerNetworkable *m_pNetworkable;
    IServerUnknown *m_pUnk;

    bool IsFree() const { return (m_fStateFlags & FL_EDICT_FREE) != 0; }
    IServerUnknown *GetUnknown() const { return m_pUnk; }
    IServerNetworkable *GetNetworkable() const { return m_pNetworkable; }
};

class CGlobalVars {
  public:
    float realtime;
    int framecount;
    float absoluteframetime;
    float curtime;     // game time in seconds
    float frametime;
    int maxClients;    // player indices run from 1 to this
    int tickcount;
    float interval_per_tick;
};
