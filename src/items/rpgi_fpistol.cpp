/*
 * Slows a player hit by an enemy's pistol through the game's player_speedmod entity and restores
 * his speed when the time is up. A linked list holds one record per slowed player: PlayerDamage
 * creates or renews it, GameFrame ends it, and Init and ShutDown empty the list. Impulse sends its
 * speed commands through the same helpers, so a hit here first cancels the victim's burst, and no
 * burst starts while he has a record here.
 */
#include "rpgi_fpistol.h"

#include <cstdlib>

#include "havlok.h"
#include "havlok_hacks.h"
#include "havlok_misc.h"
#include "rpgi_impulse.h"

namespace {

struct pistol {
    const char *name;
    float speed;
};
// The factor is what is left of normal speed, so a smaller number is a stronger slow: 0.3 leaves
// 30 percent.
const pistol pistols[] = {{"glock", 0.45f}, {"usp", 0.45f},  {"p228", 0.3f},
                          {"deagle", 0.5f}, {"elite", 0.8f}, {"fiveseven", 0.3f}};
const int pistol_count = (int)(sizeof pistols / sizeof pistols[0]);

const char *const hit_sounds[] = {"physics/surfaces/tile_impact_bullet1.wav", "physics/surfaces/tile_impact_bullet2.wav",
                                  "physics/surfaces/tile_impact_bullet3.wav", "physics/surfaces/tile_impact_bullet4.wav"};

// A command the player's client runs at once, with the server's cheat switch on around it.
void cheat_command(int index, const char *command) {
    edict_t *e = s_engine->PEntityOfEntIndex(index);
    if (!s_helpers || !CRPG_Utils::IsValidEdict(e))
        return;
    CRPG_Utils::SetCheats(true, true);
    s_helpers->ClientCommand(e, command);
    CRPG_Utils::SetCheats(false, true);
}

} // namespace

void CRPGI_FPistol::GiveSpeedMod(int index) { cheat_command(index, "give player_speedmod\n"); }

void CRPGI_FPistol::SetSpeed(int index, double factor) {
    char command[64];
    CRPG_Utils::snprintf(command, sizeof command, "ent_fire player_speedmod ModifySpeed %f\n", factor);
    cheat_command(index, command);
}

void CRPGI_FPistol::ResetSpeed(int index) { cheat_command(index, "ent_fire player_speedmod ModifySpeed 1.0\n"); }

// Unlinks the record before freeing it. The record must come from new, and no caller may touch it
// afterwards.
void CRPGI_FPistol::remove() {
    ll_del();
    delete this;
}

void CRPGI_FPistol::Init() {
    while (ll_first)
        ll_first->remove();
}

// Players still in the game get their speed back before their record goes; their player records
// may be gone already (the map's end releases them first).
void CRPGI_FPistol::ShutDown() {
    while (CRPGI_FPistol *record = ll_first) {
        if (CRPG_Utils::IsValidIndex(record->index))
            ResetSpeed(record->index);
        record->remove();
    }
}

bool CRPGI_FPistol::BuyItem(CRPG_Player *) { return true; }

bool CRPGI_FPistol::SellItem(CRPG_Player *) { return true; }

CRPGI_FPistol *CRPGI_FPistol::IndextoFPistol(int index) {
    for (CRPGI_FPistol *record = ll_first; record; record = record->ll_next) {
        if (record->index == index)
            return record;
    }
    return nullptr;
}

void CRPGI_FPistol::PlayerDamage(CRPG_Player *attacker, CRPG_Player *victim, const char *weapon) {
    if (!attacker || !victim) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): (attacker == NULL) || (victim == NULL)", "items/rpgi_fpistol", __LINE__);
        return;
    }
    if (!CRPGI::IsEnabled(ITEM_FPISTOL) || attacker->team == victim->team || !CRPGI::BotAllowed(attacker))
        return;
    uint32_t level = attacker->items[ITEM_FPISTOL].level;
    if (level == 0)
        return;
    const pistol *hit = nullptr;
    // istrcmp is true on a match. A weapon that is not in the table leaves hit null, and the
    // victim keeps his speed.
    for (int i = pistol_count - 1; i >= 0 && !hit; --i) {
        if (CRPG_Utils::istrcmp(weapon, pistols[i].name))
            hit = &pistols[i];
    }
    if (!hit)
        return;

    // The cold puts out a burst of speed.
    if (CRPGI_Impulse *burst = CRPGI_Impulse::IndextoImpulse(victim->index))
        burst->Cancel();

    CRPGI_FPistol *record = IndextoFPistol(victim->index);
    if (record) {
        // Only a stronger slow replaces the running one: after a glock (0.45) a p228 brings 0.3,
        // while a deagle (0.5) changes nothing. The end time below is renewed in both cases.
        if (record->speed > hit->speed) {
            record->speed = hit->speed;
            SetSpeed(victim->index, hit->speed);
        }
    } else {
        record = new CRPGI_FPistol;
        record->index = victim->index;
        record->speed = hit->speed;
        record->ll_add();
        // The modifier has to be given before SetSpeed, whose command addresses it by name.
        GiveSpeedMod(victim->index);
        SetSpeed(victim->index, hit->speed);
    }
    CRPG_Utils::EmitSound(0, hit_sounds[rand() % 4], 0.8f, victim);
    // A tenth of a second per level, counted from the latest hit and not added up: level 5 at time
    // 100 ends at 100.5.
    record->expire_tm = s_globals->curtime + (float)level * 0.1f;
}

void CRPGI_FPistol::GameFrame() {
    for (CRPGI_FPistol *record = ll_first, *next; record; record = next) {
        // Read first, because remove() frees the record.
        next = record->ll_next;
        if (!(record->expire_tm < s_globals->curtime))
            continue;
        // A player who has left gets no command; his record is just dropped.
        if (CRPG_Utils::IsValidIndex(record->index) && CRPG_Player::IndextoHandle(record->index))
            ResetSpeed(record->index);
        record->remove();
    }
}
