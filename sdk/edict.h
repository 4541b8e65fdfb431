// Entities as the engine hands them out: edicts, the server-side object behind each, and the
// engine's global variables.
#pragma once

#include "engine_generation.h"
#include "platform.h"

class CBaseEntity; // the game's entity object: opaque, reached through property offsets
class CBaseNetworkable;
class ICollideable;
class IHandleEntity;
class IServerNetworkable;
class ServerClass;
class CSaveRestoreData;
struct PVSInfo_t;
struct edict_t;

// A string the engine keeps for as long as the map runs.
struct string_t {
    const char *ToCStr() const { return pszValue ? pszValue : ""; }

  protected:
    const char *pszValue;
};

// Edict state flags: the slot holds no entity; the slot holds a full server entity.
#define FL_EDICT_FREE (1 << 1)
#define FL_EDICT_FULL (1 << 2)

// The engine's handle of an entity: serial number and index in one word.
class CBaseHandle {
  protected:
    unsigned long m_Index;
};

// Slots that nothing here calls have a body, so that an implementation need not provide them.
class IHandleEntity {
  public:
    virtual ~IHandleEntity() {}
    virtual void SetRefEHandle(const CBaseHandle &) {}
    virtual const CBaseHandle &GetRefEHandle() const {
        static const CBaseHandle none{};
        return none;
    }
};

class IServerUnknown : public IHandleEntity {
  public:
    virtual ICollideable *GetCollideable() { return nullptr; }
    virtual IServerNetworkable *GetNetworkable() = 0;
    virtual CBaseEntity *GetBaseEntity() = 0;
};

class IServerNetworkable {
  public:
    virtual IHandleEntity *GetEntityHandle() { return nullptr; }
    virtual ServerClass *GetServerClass() = 0;
#if !HAVLOK_ENGINE_CSS
    virtual int GetEFlags() const { return 0; }
    virtual void AddEFlags(int) {}
#endif
    virtual edict_t *GetEdict() const = 0;
    virtual const char *GetClassName() const = 0;
    virtual void Release() {}
    virtual int AreaNum() const { return 0; }
    virtual CBaseNetworkable *GetBaseNetworkable() { return nullptr; }
    virtual CBaseEntity *GetBaseEntity() = 0;
    virtual PVSInfo_t *GetPVSInfo() { return nullptr; }

  protected:
    virtual ~IServerNetworkable() {}
};

class CBaseEdict {
  public:
    IServerNetworkable *GetNetworkable() { return m_pNetworkable; }
    IServerUnknown *GetUnknown() { return m_pUnk; }
    // Attaches the object (null: none); a full edict is one the game's entity system owns.
    void SetEdict(IServerUnknown *unknown, bool full_edict) {
        m_pUnk = unknown;
        m_fStateFlags = unknown && full_edict ? FL_EDICT_FULL : 0;
    }
    bool IsFree() const { return (m_fStateFlags & FL_EDICT_FREE) != 0; }
    void SetFree() { m_fStateFlags |= FL_EDICT_FREE; }
    void ClearFree() { m_fStateFlags &= ~FL_EDICT_FREE; }

    int m_fStateFlags;
    int m_NetworkSerialNumber;
    IServerNetworkable *m_pNetworkable;

  protected:
    IServerUnknown *m_pUnk;
};

struct edict_t : public CBaseEdict {
    float freetime; // when the slot was freed, so that it is not reused at once
};

class CGlobalVarsBase {
  public:
    // Every field starts at zero: the simulator and the tests make their own.
    explicit CGlobalVarsBase(bool is_client) : m_bClient(is_client) {}

    float realtime = 0;
    int framecount = 0;
    float absoluteframetime = 0;
    float curtime = 0; // game time in seconds
    float frametime = 0;
    int maxClients = 0; // player indices run from 1 to this
    int tickcount = 0;
    float interval_per_tick = 0;
    float interpolation_amount = 0;
#if HAVLOK_ENGINE_CSS
    int simTicksThisFrame = 0;
    int network_protocol = 0;
#endif
    CSaveRestoreData *pSaveData = nullptr;

  private:
    bool m_bClient;
#if HAVLOK_ENGINE_CSS
    int nTimestampNetworkingBase = 0;
    int nTimestampRandomizeWindow = 0;
#endif
};

enum MapLoadType_t { MapLoad_NewGame = 0, MapLoad_LoadGame, MapLoad_Transition, MapLoad_Background };

class CGlobalVars : public CGlobalVarsBase {
  public:
    explicit CGlobalVars(bool is_client) : CGlobalVarsBase(is_client) {}

    string_t mapname{};
    int mapversion = 0;
    string_t startspot{};
    MapLoadType_t eLoadType = MapLoad_NewGame;
#if HAVLOK_ENGINE_CSS
    bool bMapLoadFailed = false;
#endif
    bool deathmatch = false;
    bool coop = false;
    bool teamplay = false;
    int maxEntities = 0;
};
