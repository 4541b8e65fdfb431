// What the game does to its players, and the events it fires about it. A null attacker is the
// world (user id 0 in events).
#pragma once

class CBasePlayer;

class CGameRules {
  public:
    // Alive again (see CBasePlayer::Respawn), the knife and the team's pistol given when missing,
    // then "player_spawn".
    static void Spawn(CBasePlayer *player);
    static void Hurt(CBasePlayer *attacker, CBasePlayer *victim, int health, int armor, const char *weapon);
    static void Kill(CBasePlayer *attacker, CBasePlayer *victim, const char *weapon, bool headshot);
    // "player_jump", unless the player cannot move (then nothing happens).
    static void Jump(CBasePlayer *player);
    static void Land(CBasePlayer *player);
    // An item as a player names it ("ak47", "weapon_ak47", "defuser"): received, then "item_pickup".
    static void Pickup(CBasePlayer *player, const char *item);
    // Receives the item by class name and fires "item_pickup"; false when it could not be taken.
    static bool GiveItem(CBasePlayer *player, const char *class_name);
    // "hegrenade", "flashbang" or "smokegrenade" (with or without "weapon_"); false for any other.
    static bool Detonate(CBasePlayer *player, const char *grenade);
    // A new team, then "player_team"; the team he is on already changes nothing and fires nothing.
    static void ChangeTeam(CBasePlayer *player, int team);
    static void RoundStart();
    static void RoundEnd(int winner, int reason);
    // One server frame: jumps of the previous frame take off, entities move by their velocity
    // (unless they cannot move), fires burn down, attached entities follow their parents.
    static void GameFrame();
};
