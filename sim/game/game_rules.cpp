/*
 * Carries out what happens to players and rounds, and tells listeners about it. Where players are
 * involved, the change to the player comes first and the event last, so the values read for the
 * event, and those a listener asks for, are the new ones. GiveItem is the common path for the
 * items Spawn hands out and those Pickup receives. GameFrame stands apart: it fires no event
 * itself and moves the entity list in two passes. The functions keep no state of their own; it
 * lives in the players, their inventories and the entity list.
 */
#include "game_rules.h"

#include "base_entity.h"

#include <cstring>

#include "base_player.h"
#include "game_services.h"
#include "outgoing_event.h"
#include "simgame.h"
#include "strtools.h"

namespace {

int UserIdOf(const CBasePlayer *player) { return player ? player->GetUserID() : 0; }

// The round end message for each reason number.
const char *const kRoundEndMessages[] = {
    "#Target_Bombed",        "#VIP_Escaped",
    "#VIP_Assassinated",     "#Terrorists_Escaped",
    "#CTs_PreventEscape",    "#Escaping_Terrorists_Neutralized",
    "#Bomb_Defused",         "#CTs_Win",
    "#Terrorists_Win",       "#Round_Draw",
    "#All_Hostages_Rescued", "#Target_Saved",
    "#Hostages_Not_Rescued", "#Terrorists_Not_Escaped",
    "#VIP_Not_Escaped",      "#Game_Commencing",
};

// The reason is the index into the table, so the order of the entries matters: 6 gives
// "#Bomb_Defused" and 15, the last, "#Game_Commencing". A negative reason or one from 16 up gives
// an empty string instead of a read outside the table.
const char *RoundEndMessage(int reason) {
    int count = (int)(sizeof kRoundEndMessages / sizeof kRoundEndMessages[0]);
    return (reason >= 0 && reason < count) ? kRoundEndMessages[reason] : "";
}

// Kept without a prefix because Detonate builds both the class name and the event name from them.
const char *const kGrenades[] = {"hegrenade", "flashbang", "smokegrenade"};

} // namespace

void CGameRules::Spawn(CBasePlayer *player) {
    player->Respawn();
    const CInventory &inventory = player->Inventory();
    // The test is by slot, not by name: a player who holds weapon_deagle gets no weapon_glock.
    // Without it, Add would throw the held pistol out to make room for the team's one.
    if (!inventory.HasSlotOf("weapon_knife"))
        GiveItem(player, "weapon_knife");
    // Stays null for a player on neither of the two teams, who then gets only the knife.
    const char *pistol = nullptr;
    if (player->GetTeam() == SIMTEAM_T)
        pistol = "weapon_glock";
    else if (player->GetTeam() == SIMTEAM_CT)
        pistol = "weapon_usp";
    if (pistol && !inventory.HasSlotOf(pistol))
        GiveItem(player, pistol);
    // Comes last, so the "item_pickup" events of the items given above reach listeners before
    // "player_spawn".
    COutgoingEvent("player_spawn").SetInt("userid", player->GetUserID()).Fire();
}

void CGameRules::Hurt(CBasePlayer *attacker, CBasePlayer *victim, int health, int armor, const char *weapon) {
    // Must precede the event: "health" and "armor" are what the victim has left, while
    // "dmg_health" and "dmg_armor" repeat the amounts passed in. "player_death" is not fired from
    // here but by Kill.
    victim->TakeDamage(health, armor);
    COutgoingEvent("player_hurt")
        .SetInt("userid", victim->GetUserID())
        .SetInt("attacker", UserIdOf(attacker))
        .SetString("weapon", CInventory::EventName(weapon))
        .SetInt("health", victim->GetHealth())
        .SetInt("armor", victim->GetArmor())
        .SetInt("dmg_health", health)
        .SetInt("dmg_armor", armor)
        .SetInt("hitgroup", 0)
        .Fire();
}

void CGameRules::Kill(CBasePlayer *attacker, CBasePlayer *victim, const char *weapon, bool headshot) {
    victim->Die();
    // A kill of an enemy scores, of oneself or a team-mate costs; the world's kills count for nobody.
    if (attacker == victim)
        victim->AddFrags(-1);
    else if (attacker)
        attacker->AddFrags(attacker->GetTeam() == victim->GetTeam() ? -1 : 1);
    // The score is already counted here, so a listener that reads the frags during "player_death"
    // sees the new number.
    COutgoingEvent("player_death")
        .SetInt("userid", victim->GetUserID())
        .SetInt("attacker", UserIdOf(attacker))
        .SetString("weapon", CInventory::EventName(weapon))
        .SetBool("headshot", headshot)
        .Fire();
}

void CGameRules::Jump(CBasePlayer *player) {
    if (!player->Jump())
        return;
    COutgoingEvent("player_jump").SetInt("userid", player->GetUserID()).Fire();
}

void CGameRules::Land(CBasePlayer *player) {
    player->Land();
    COutgoingEvent("player_footstep").SetInt("userid", player->GetUserID()).Fire();
}

void CGameRules::Pickup(CBasePlayer *player, const char *item) {
    char class_name[CInventory::kMaxClassName];
    // "ak47" becomes "weapon_ak47", cut to 31 characters if longer. A name outside the weapon
    // table is received too, as an item without slot or ammunition. The result of GiveItem is
    // dropped: with a full inventory the only sign is that no event comes.
    CInventory::ClassName(item, class_name, sizeof class_name);
    GiveItem(player, class_name);
}

bool CGameRules::GiveItem(CBasePlayer *player, const char *class_name) {
    // Add also succeeds for an item already held, so picking up a second weapon_glock fires
    // "item_pickup" again.
    if (!player->Inventory().Add(class_name))
        return false;
    COutgoingEvent("item_pickup")
        .SetInt("userid", player->GetUserID())
        .SetString("item", CInventory::EventName(class_name))
        .Fire();
    return true;
}

bool CGameRules::Detonate(CBasePlayer *player, const char *grenade) {
    // Removes the prefix, so "weapon_flashbang" and "flashbang" both match the list below.
    const char *name = CInventory::EventName(grenade);
    for (const char *known : kGrenades) {
        if (strcmp(name, known) != 0)
            continue;
        char class_name[CInventory::kMaxClassName];
        char event_name[64];
        // For "hegrenade" these give "weapon_hegrenade", which the inventory knows, and
        // "hegrenade_detonate", the name of the event.
        V_snprintf(class_name, sizeof class_name, "weapon_%s", known);
        V_snprintf(event_name, sizeof event_name, "%s_detonate", known);
        player->Inventory().UseGrenade(class_name);
        // Without a flight to follow, the grenade goes off where its thrower stands.
        Vector where = player->GetAbsOrigin();
        COutgoingEvent(event_name)
            .SetInt("userid", player->GetUserID())
            .SetFloat("x", where.x)
            .SetFloat("y", where.y)
            .SetFloat("z", where.z)
            .Fire();
        return true;
    }
    return false;
}

void CGameRules::ChangeTeam(CBasePlayer *player, int team) {
    // Read before SetTeam overwrites it, since the event carries both teams.
    int old_team = player->GetTeam();
    // Joining the team one is on is no change: the game announces nothing.
    if (team == old_team)
        return;
    player->SetTeam(team);
    COutgoingEvent("player_team")
        .SetInt("userid", player->GetUserID())
        .SetInt("team", team)
        .SetInt("oldteam", old_team)
        .SetBool("disconnect", false)
        .Fire();
}

void CGameRules::RoundStart() {
    // A new round clears the world of what the last one left: helper entities, sprites.
    CBaseEntity::RemoveRoundEntities();
    // Fired after the clearing, so entities that a listener creates in response belong to the new
    // round and stay.
    COutgoingEvent("round_start")
        .SetInt("timelimit", 300)
        .SetInt("fraglimit", 0)
        .SetString("objective", "BOMB TARGET")
        .Fire();
}

// Changes no state, only announces. An unknown reason still goes out as its number, with an empty
// message.
void CGameRules::RoundEnd(int winner, int reason) {
    COutgoingEvent("round_end")
        .SetInt("winner", winner)
        .SetInt("reason", reason)
        .SetString("message", RoundEndMessage(reason))
        .Fire();
}

void CGameRules::GameFrame() {
    CGlobalVars *globals = CGameServices::globals;
    // Without the engine's globals the interval is 0, so no time passes in this frame.
    float interval = globals ? globals->interval_per_tick : 0.0f;
    // The next entity is asked for after Simulate returns, so Simulate must leave its own entity
    // alive and in the list. Following waits for a second pass because a child may stand before
    // its parent in the list; in a single pass it would be placed where the parent was one frame
    // ago.
    for (CBaseEntity *entity = CBaseEntity::First(); entity; entity = entity->Next())
        entity->Simulate(interval);
    // Attached entities go where their parents went.
    for (CBaseEntity *entity = CBaseEntity::First(); entity; entity = entity->Next())
        entity->FollowParent();
}
