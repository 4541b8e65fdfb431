// What the game tells about each connected player (IPlayerInfo), and the manager that hands it out.
#pragma once

#include "iplayerinfo.h"

class CBasePlayer;

class CPlayerInfo : public IPlayerInfo {
  public:
    explicit CPlayerInfo(CBasePlayer *player) : m_player(player) {}

    const char *GetName() override;
    int GetUserID() override;
    const char *GetNetworkIDString() override;
    int GetTeamIndex() override;
    void ChangeTeam(int team) override;
    int GetFragCount() override;
    int GetDeathCount() override;
    bool IsConnected() override { return true; } // exists only while its player is in the game
    int GetArmorValue() override;
    bool IsPlayer() override { return true; }
    bool IsFakeClient() override;
    bool IsDead() override;
    bool IsObserver() override;
    const Vector GetAbsOrigin() override;
    const QAngle GetAbsAngles() override;
    const char *GetWeaponName() override;
    int GetHealth() override;
    int GetMaxHealth() override;

  private:
    CBasePlayer *m_player;
};

class CPlayerInfoManager : public IPlayerInfoManager {
  public:
    // Null for an edict that is no connected player.
    IPlayerInfo *GetPlayerInfo(edict_t *e) override;
    CGlobalVars *GetGlobalVars() override;
};
