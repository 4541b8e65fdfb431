// What the game library tells about a connected player.
#pragma once

#include "edict.h"
#include "mathlib.h"

#define INTERFACEVERSION_PLAYERINFOMANAGER "PlayerInfoManager002"

class IPlayerInfo {
  public:
    virtual const char *GetName() = 0;
    virtual int GetUserID() = 0;
    virtual const char *GetNetworkIDString() = 0; // the SteamID text
    virtual int GetTeamIndex() = 0;               // 0 unassigned, 1 spectators, 2 terrorists, 3 counter-terrorists
    virtual void ChangeTeam(int team) = 0;
    virtual int GetFragCount() = 0;
    virtual int GetDeathCount() = 0;
    virtual bool IsConnected() = 0;
    virtual int GetArmorValue() = 0;
    virtual bool IsHLTV() { return false; }
    virtual bool IsPlayer() = 0;
    virtual bool IsFakeClient() = 0;
    virtual bool IsDead() = 0;
    virtual bool IsInAVehicle() { return false; }
    virtual bool IsObserver() = 0;
    virtual const Vector GetAbsOrigin() = 0;
    virtual const QAngle GetAbsAngles() = 0;
    virtual const Vector GetPlayerMins() { return Vector(); }
    virtual const Vector GetPlayerMaxs() { return Vector(); }
    virtual const char *GetWeaponName() = 0;
    virtual const char *GetModelName() { return ""; }
    virtual int GetHealth() = 0;
    virtual int GetMaxHealth() = 0;
};

class IPlayerInfoManager {
  public:
    // Can return null for an edict without a player, so test the result before calling through it.
    virtual IPlayerInfo *GetPlayerInfo(edict_t *e) = 0;
    virtual CGlobalVars *GetGlobalVars() = 0;
};
