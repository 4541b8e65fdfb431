/*
 * Answers IPlayerInfo calls from the player's present state, with nothing cached between calls.
 * The manager finds the player behind an edict and returns the info object that player holds.
 * ChangeTeam is the only call that changes anything.
 */
#include "player_info.h"

#include "base_player.h"
#include "game_interfaces.h"
#include "game_rules.h"
#include "game_services.h"

const char *CPlayerInfo::GetName() { return m_player->GetPlayerName(); }

int CPlayerInfo::GetUserID() { return m_player->GetUserID(); }

const char *CPlayerInfo::GetNetworkIDString() {
    IVEngineServer *engine = CGameServices::engine;
    // The engine pointer is null while the game is not connected. Both that and a null id end as
    // "", so callers get a string in every case.
    const char *id = engine ? engine->GetPlayerNetworkIDString(m_player->GetEdict()) : nullptr;
    return id ? id : "";
}

int CPlayerInfo::GetTeamIndex() { return m_player->GetTeam(); }

// Goes through the rules, not straight to SetTeam, so that "player_team" is fired and a change to
// the same team is ignored.
void CPlayerInfo::ChangeTeam(int team) { CGameRules::ChangeTeam(m_player, team); }

int CPlayerInfo::GetFragCount() { return m_player->GetFrags(); }

int CPlayerInfo::GetDeathCount() { return m_player->GetDeaths(); }

int CPlayerInfo::GetArmorValue() { return m_player->GetArmor(); }

bool CPlayerInfo::IsFakeClient() {
    ISimEngine *sim = CGameServices::sim;
    // Without the simulation interface a player counts as a real client.
    return sim && sim->IsFakeClient(m_player->GetEdict());
}

bool CPlayerInfo::IsDead() { return !m_player->IsAlive(); }

bool CPlayerInfo::IsObserver() {
    // Players who are not alive watch the game.
    return !m_player->IsAlive();
}

const Vector CPlayerInfo::GetAbsOrigin() { return m_player->GetAbsOrigin(); }

const QAngle CPlayerInfo::GetAbsAngles() { return m_player->GetAbsAngles(); }

// The text lies in the inventory's own storage, so a later change to the inventory can alter it.
const char *CPlayerInfo::GetWeaponName() { return m_player->Inventory().ActiveWeapon(); }

int CPlayerInfo::GetHealth() { return m_player->GetHealth(); }

int CPlayerInfo::GetMaxHealth() { return CBasePlayer::kMaxHealth; }

IPlayerInfo *CPlayerInfoManager::GetPlayerInfo(edict_t *e) {
    CBasePlayer *player = CBasePlayer::FromEdict(e);
    return player ? player->PlayerInfo() : nullptr;
}

CGlobalVars *CPlayerInfoManager::GetGlobalVars() { return CGameServices::globals; }

IPlayerInfoManager *GetPlayerInfoManager() {
    // Created on the first call and shared by all later ones.
    static CPlayerInfoManager manager;
    return &manager;
}
