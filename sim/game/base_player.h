// A player's entity: the networked properties of a player, what the player carries, and the
// game's own bookkeeping (team, name, pending jump, fire).
#pragma once

#include "base_entity.h"
#include "inventory.h"
#include "player_info.h"

class CBasePlayer : public CBaseEntity {
  public:
    static const int kMaxHealth = 100;
    static const int kMaxNameBytes = 31;

    // A player who has just joined: not alive until the first spawn, full health, no armour.
    CBasePlayer(edict_t *edict, const char *name);

    bool IsPlayer() const override { return true; }
    ServerClass *GetServerClass() override;

    // The player attached to an edict, or null.
    static CBasePlayer *FromEdict(const edict_t *edict);

    // The name as the engine knows it (it may have changed), else the name given at joining.
    const char *GetPlayerName() const;
    // The engine's user id of the player's connection; -1 when the engine does not know it.
    int GetUserID() const;

    int GetHealth() const { return Read<int>(EntityLayout::kHealth); }
    void SetHealth(int health) { Write<int>(EntityLayout::kHealth, health); }
    int GetArmor() const { return Read<int>(EntityLayout::kArmor); }
    void SetArmor(int armor) { Write<int>(EntityLayout::kArmor, armor); }
    bool IsAlive() const { return Read<unsigned char>(EntityLayout::kLifeState) == LIFE_ALIVE; }
    float GetSpeedFactor() const { return Read<float>(EntityLayout::kSpeedFactor); }
    void SetSpeedFactor(float factor) { Write<float>(EntityLayout::kSpeedFactor, factor); }
    // Seconds of fire left; 0 when not burning.
    float GetBurnTime() const { return m_burnTime; }
    void SetBurnTime(float seconds) { m_burnTime = seconds; }
    const QAngle &GetAbsAngles() const { return m_angles; }

    int GetTeam() const { return m_team; }
    void SetTeam(int team) { m_team = team; }
    int GetFrags() const { return m_frags; }
    void AddFrags(int frags) { m_frags += frags; }
    int GetDeaths() const { return m_deaths; }

    CInventory &Inventory() { return m_inventory; }
    const CInventory &Inventory() const { return m_inventory; }
    IPlayerInfo *PlayerInfo() { return &m_info; }

    // Alive with full health, walking at normal speed on the ground, not moving, not burning;
    // armour and inventory are kept.
    void Respawn();
    // Lowers health and armour by the amounts, neither below 0. Health 0 alone does not kill.
    void TakeDamage(int health, int armor);
    // Health 0, not alive, nothing carried.
    void Die();
    // The jump takes off at the next frame.
    void Jump() { m_jumpPending = true; }
    // A pending jump takes off: upward speed, off the ground.
    void RunJump();
    // On the ground, no vertical speed.
    void Land();

  private:
    CInventory m_inventory;
    CPlayerInfo m_info;
    char m_name[kMaxNameBytes + 1];
    QAngle m_angles;
    int m_team;
    int m_frags;
    int m_deaths;
    float m_burnTime;
    bool m_jumpPending;
};
