// How the simulated engine and the simulated game library talk to each other beyond the platform's
// own interfaces: the engine drives the game for the script's commands, and the game reports
// through the engine's transcript. Neither interface is seen by the plug-in.
#pragma once

#include "edict.h"
#include "mathlib.h"

// Offered by the game library's factory.
#define SIMGAME_INTERFACE_VERSION "HavlokSimGame001"

// Game team numbers (as in game events).
enum SimTeam {
    SIMTEAM_NONE = 0,
    SIMTEAM_SPECTATOR = 1,
    SIMTEAM_T = 2,
    SIMTEAM_CT = 3
};

// "T", "CT", "SPEC" or "NONE" for a game team number, as the transcript writes teams.
inline const char *SimTeamText(int team) {
    switch (team) {
    case SIMTEAM_T:
        return "T";
    case SIMTEAM_CT:
        return "CT";
    case SIMTEAM_SPECTATOR:
        return "SPEC";
    default:
        return "NONE";
    }
}

class ISimGame {
  public:
    // Respawns the player: alive, health 100, armour kept, walking, speed factor 1, fire out, on the
    // ground, velocity 0, knife and the team's pistol ("item_pickup" for each), then "player_spawn".
    virtual void Spawn(edict_t *player) = 0;
    // Lowers health and armour (not below 0; health 0 does not kill), then "player_hurt".
    // A null attacker is the world (user id 0).
    virtual void Hurt(edict_t *attacker, edict_t *victim, int health, int armor, const char *weapon) = 0;
    // Health 0, inventory emptied, then "player_death".
    virtual void Kill(edict_t *attacker, edict_t *victim, const char *weapon, bool headshot) = 0;
    // "player_jump"; the next frame adds the jump impulse and the player is in the air. A player
    // who cannot move (move type none) does not jump: no event.
    virtual void Jump(edict_t *player) = 0;
    // Back on the ground with vertical speed 0, then "player_footstep".
    virtual void Land(edict_t *player) = 0;
    // The item joins the inventory, then "item_pickup".
    virtual void Pickup(edict_t *player, const char *item) = 0;
    // "<grenade>_detonate"; the grenade leaves the inventory. False for an unknown grenade name.
    virtual bool Detonate(edict_t *player, const char *grenade) = 0;
    // Sets the game team (SimTeam), then "player_team"; a player already on that team is left as
    // he is, without an event.
    virtual void ChangeTeam(edict_t *player, int team) = 0;
    // Back to unassigned without an event (a new map).
    virtual void ResetTeam(edict_t *player) = 0;
    // The engine frees a leaving player's edict: his entity goes with it. Called after the whole
    // ClientDisconnect call, hooks included, so that until then his entity and player information
    // are there.
    virtual void ReleasePlayer(edict_t *player) = 0;
    virtual void RoundStart() = 0;
    virtual void RoundEnd(int winner, int reason) = 0;

    virtual void SetOrigin(edict_t *player, const Vector &origin) = 0;
    virtual void SetVelocity(edict_t *player, const Vector &velocity) = 0;
    virtual void SetHealth(edict_t *player, int health) = 0;
    virtual void SetArmor(edict_t *player, int armor) = 0;
    virtual int GetTeam(edict_t *player) = 0;

    // The text after "[state NAME] " for the transcript.
    virtual void DescribeState(edict_t *player, char *buffer, int size) = 0;

    // Whether the game has this client console command and it needs cheats ("give", "ent_fire").
    virtual bool IsCheatCommand(const char *name) = 0;
    // Runs such a command for the player (argv[0] its name), as the server runs what a client
    // typed; the engine has already checked sv_cheats.
    virtual void RunCheatCommand(edict_t *player, int argc, const char *const *argv) = 0;

  protected:
    ~ISimGame() {}
};

// Offered by the engine's factory.
#define SIMENGINE_INTERFACE_VERSION "HavlokSimEngine001"

class ISimEngine {
  public:
    // Writes one transcript line as it stands (the caller formats it, e.g. "[game bob] buy ak47").
    virtual void Transcript(const char *line) = 0;
    // The connected client's name as the server knows it, or null.
    virtual const char *GetClientName(const edict_t *e) = 0;
    virtual bool IsFakeClient(const edict_t *e) = 0;

  protected:
    ~ISimEngine() {}
};
