// A player's entity: the networked properties of a player and the game's own bookkeeping (team,
// name, score, pending jump). What he carries and his fire come with the base classes.
#pragma once

#include "base_combat_character.h"
#include "player_info.h"

class CBasePlayer : public CBaseCombatCharacter {
  public:
    static const int kMaxHealth = 100;
    static const int kMaxNameBytes = 31;

    // A player who has just joined: not alive until the first spawn, full health, no armour.
    CBasePlayer(edict_t *edict, const char *name);

    // ---- entry point the plug-in calls by address ----
    // Gives the player an item as the real game's give does. A weapon or item of this game joins
    // what he carries with its "item_pickup" and its carried entity is returned (null when he is
    // not alive or cannot take it); any other class this game has is created at his feet and
    // spawned. Null for an unknown class. This game has no item subtypes.
    CBaseEntity *GiveNamedItem(const char *item_class, int subtype);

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

    int GetTeam() const { return m_team; }
    void SetTeam(int team) { m_team = team; }
    int GetFrags() const { return m_frags; }
    void AddFrags(int frags) { m_frags += frags; }
    int GetDeaths() const { return m_deaths; }

    IPlayerInfo *PlayerInfo() { return &m_info; }

    // Alive with full health, walking at normal speed on the ground, not moving, not burning;
    // armour and inventory are kept.
    void Respawn();
    // Lowers health and armour by the amounts, neither below 0. Health 0 alone does not kill.
    void TakeDamage(int health, int armor);
    // Health 0, not alive, nothing carried.
    void Die();
    // The jump takes off at the next frame; false, with nothing changed, for a player who cannot
    // move.
    bool Jump();
    // A pending jump takes off (upward speed, off the ground), then the player moves.
    void Simulate(float interval) override;
    // On the ground, no vertical speed.
    void Land();

  private:
    CPlayerInfo m_info;
    char m_name[kMaxNameBytes + 1];
    int m_team;
    int m_frags;
    int m_deaths;
    bool m_jumpPending;
};
