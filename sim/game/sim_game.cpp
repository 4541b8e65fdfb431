/*
 * Lets the simulation act on players and rounds from outside the game rules. A call that takes an
 * edict first looks up the CBasePlayer behind it, then hands that object on: game events go to
 * CGameRules, cheat commands to CCheatCommands, and plain state changes straight to the player's
 * own setters. The object keeps no state of its own, so the order of calls matters only through
 * the entities and rules behind it.
 */
#include "game_interfaces.h"

#include "base_player.h"
#include "cheat_commands.h"
#include "game_rules.h"
#include "player_state_text.h"
#include "strtools.h"

namespace {

// Every operation acts on the player behind the edict; an edict without one changes nothing.
class CSimGame : public ISimGame {
  public:
    void Spawn(edict_t *player) override {
        if (CBasePlayer *p = CBasePlayer::FromEdict(player))
            CGameRules::Spawn(p);
    }
    // Only the victim has to be a player. An attacker edict with no player behind it does not stop
    // the call: CGameRules::Hurt then gets a null attacker. Kill below works the same way.
    void Hurt(edict_t *attacker, edict_t *victim, int health, int armor, const char *weapon) override {
        if (CBasePlayer *v = CBasePlayer::FromEdict(victim))
            CGameRules::Hurt(CBasePlayer::FromEdict(attacker), v, health, armor, weapon);
    }
    void Kill(edict_t *attacker, edict_t *victim, const char *weapon, bool headshot) override {
        if (CBasePlayer *v = CBasePlayer::FromEdict(victim))
            CGameRules::Kill(CBasePlayer::FromEdict(attacker), v, weapon, headshot);
    }
    void Jump(edict_t *player) override {
        if (CBasePlayer *p = CBasePlayer::FromEdict(player))
            CGameRules::Jump(p);
    }
    void Land(edict_t *player) override {
        if (CBasePlayer *p = CBasePlayer::FromEdict(player))
            CGameRules::Land(p);
    }
    void Pickup(edict_t *player, const char *item) override {
        if (CBasePlayer *p = CBasePlayer::FromEdict(player))
            CGameRules::Pickup(p, item);
    }
    // False also when there is no player; the rules are not asked then.
    bool Detonate(edict_t *player, const char *grenade) override {
        CBasePlayer *p = CBasePlayer::FromEdict(player);
        return p && CGameRules::Detonate(p, grenade);
    }
    void ChangeTeam(edict_t *player, int team) override {
        if (CBasePlayer *p = CBasePlayer::FromEdict(player))
            CGameRules::ChangeTeam(p, team);
    }
    // Sets the team on the player directly, without going through CGameRules::ChangeTeam.
    void ResetTeam(edict_t *player) override {
        if (CBasePlayer *p = CBasePlayer::FromEdict(player))
            p->SetTeam(SIMTEAM_NONE);
    }
    // Deleting null does nothing, so an edict without a player needs no test here. A pointer to
    // the player kept from before this call dangles afterwards.
    void ReleasePlayer(edict_t *player) override { delete CBasePlayer::FromEdict(player); }
    void RoundStart() override { CGameRules::RoundStart(); }
    void RoundEnd(int winner, int reason) override { CGameRules::RoundEnd(winner, reason); }

    void SetOrigin(edict_t *player, const Vector &origin) override {
        if (CBasePlayer *p = CBasePlayer::FromEdict(player))
            p->SetAbsOrigin(origin);
    }
    void SetVelocity(edict_t *player, const Vector &velocity) override {
        if (CBasePlayer *p = CBasePlayer::FromEdict(player))
            p->SetAbsVelocity(velocity);
    }
    // Hands the number straight to the player; neither Hurt nor Kill of CGameRules is called from
    // here.
    void SetHealth(edict_t *player, int health) override {
        if (CBasePlayer *p = CBasePlayer::FromEdict(player))
            p->SetHealth(health);
    }
    void SetArmor(edict_t *player, int armor) override {
        if (CBasePlayer *p = CBasePlayer::FromEdict(player))
            p->SetArmor(armor);
    }
    // SIMTEAM_NONE can mean two things: there is no player, or his team was reset.
    int GetTeam(edict_t *player) override {
        CBasePlayer *p = CBasePlayer::FromEdict(player);
        return p ? p->GetTeam() : SIMTEAM_NONE;
    }

    void DescribeState(edict_t *player, char *buffer, int size) override {
        if (CBasePlayer *p = CBasePlayer::FromEdict(player))
            DescribePlayerState(*p, buffer, size);
        else
            V_snprintf(buffer, size, "not in the game");
    }

    bool IsCheatCommand(const char *name) override { return CCheatCommands::IsCheatCommand(name); }
    void RunCheatCommand(edict_t *player, int argc, const char *const *argv) override {
        if (CBasePlayer *p = CBasePlayer::FromEdict(player))
            CCheatCommands::Run(p, argc, argv);
    }
};

CSimGame g_SimGame;

} // namespace

ISimGame *GetSimGame() { return &g_SimGame; }
