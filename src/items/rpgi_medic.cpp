/*
 * Every two seconds, lets each living medic give health to living team mates within 250 units, or
 * armour to those whose health is full. MedicTimer first stores the positions of all players, then
 * goes through the pairs of medic and mate; treat() applies the gain, and the ring and sound
 * follow only when it gave something. Each treatment reads the mate's current values, so the gains
 * of several medics add up.
 */
#include "rpgi_medic.h"

#include <algorithm>

#include "MRecipientFilter.h"
#include "havlok.h"
#include "havlok_hacks.h"
#include "havlok_misc.h"
#include "rpgi_hbonus.h"
#include "serverplugin_havlok.h"

CRPG_Timer *CRPGI_Medic::medic_timer = nullptr;
Vector *CRPGI_Medic::vec_array = nullptr;

static const float kReach = 250.0f;

void CRPGI_Medic::Init() {
    delete[] vec_array;
    vec_array = new Vector[s_globals ? s_globals->maxClients : 0];
    // The switch is read here once for the timer: turning Medic on later starts none until the
    // next Init. Turning it off is noticed by MedicTimer at its next run.
    medic_timer = CRPGI::IsEnabled(ITEM_MEDIC) ? CRPG_Timer::AddTimer(2.0f, 0, MedicTimer, 0) : nullptr;
}

void CRPGI_Medic::ShutDown() {
    delete[] vec_array;
    vec_array = nullptr;
    if (medic_timer)
        medic_timer->DelTimer();
    medic_timer = nullptr;
}

bool CRPGI_Medic::BuyItem(CRPG_Player *) { return true; }

bool CRPGI_Medic::SellItem(CRPG_Player *) { return true; }

// The gain is 5 points per level. One call gives health or armour, not both: armour has to wait
// until health has reached the ceiling.
bool CRPGI_Medic::treat(CRPG_Player *medic, CRPG_Player *mate, bool *armour) {
    int32_t gain = 5 * (int32_t)medic->items[ITEM_MEDIC].level;
    // The Health+ ceiling counts here even while Health+ is off.
    int32_t ceiling = CRPGI_HBonus::MaxHealth(mate);
    int32_t health = CRPG_ExternProps::Get<int32_t>(mate->index, NETP_HEALTH);
    if (ceiling > health) {
        // With a ceiling of 150, health 140 and a gain of 15, the mate ends at 150. The sum is
        // made in 64 bits so that it cannot overflow before the limit applies.
        CRPG_ExternProps::Set<int32_t>(mate->index, NETP_HEALTH, (int32_t)std::min<int64_t>(ceiling, (int64_t)health + gain));
        *armour = false;
        return true;
    }
    int32_t armor = CRPG_ExternProps::Get<int32_t>(mate->index, NETP_ARMOR);
    if (armor > 99)
        return false;
    // At most 25 points a run and never above 100: level 6 would give 30 but adds 25, and armour
    // of 90 stops at 100.
    CRPG_ExternProps::Set<int32_t>(mate->index, NETP_ARMOR, std::min(100, armor + std::min(gain, 25)));
    *armour = true;
    return true;
}

void CRPGI_Medic::MedicTimer(intptr_t *, int) {
    if (!CRPGI::IsEnabled(ITEM_MEDIC) || !CRPG_Player::players || !vec_array)
        return;
    CRPG_Player **players = CRPG_Player::players;
    // vec_array has maxClients entries, so the smaller count keeps the slot inside both arrays.
    int count = std::min(CRPG_Player::player_count, s_globals ? s_globals->maxClients : 0);
    // All positions are taken before any distance is measured, so no pair is judged by a position
    // from an earlier run.
    for (int slot = 0; slot < count; ++slot) {
        if (players[slot] && s_serverclients)
            s_serverclients->ClientEarPosition(players[slot]->e(), &vec_array[slot]);
    }
    // By the medic's team (cssteam_t); the unassigned see every ring.
    MRecipientFilter team_filter[2];
    team_filter[TEAM_CT].AddTeam(TEAM_CT);
    team_filter[TEAM_CT].AddTeam(TEAM_NONE);
    team_filter[TEAM_T].AddTeam(TEAM_T);
    team_filter[TEAM_T].AddTeam(TEAM_NONE);

    MRecipientFilter everybody; // the sounds' recipients: the same for the whole run
    everybody.AddAllPlayers();

    for (int m = count - 1; m >= 0; --m) {
        CRPG_Player *medic = players[m];
        if (!medic || medic->isdead || medic->items[ITEM_MEDIC].level == 0 || !CRPGI::BotAllowed(medic))
            continue;
        for (int t = count - 1; t >= 0; --t) {
            CRPG_Player *mate = players[t];
            if (!mate || mate->team != medic->team || mate->isdead || mate->index == medic->index ||
                !CRPGI::BotAllowed(mate))
                continue;
            Vector apart = vec_array[m] - vec_array[t];
            // A mate at exactly 250 units is still treated.
            if (apart.Length() > kReach)
                continue;
            bool armour = false;
            if (!treat(medic, mate, &armour))
                continue;
            if (tempents) {
                // Blue for health, green for armour, seen by the medic's team.
                Vector centre = vec_array[m];
                centre.z -= 25.0f;
                // One ring per treated mate, drawn around the medic and not around the mate.
                tempents->BeamRingPoint(team_filter[medic->team == TEAM_T ? TEAM_T : TEAM_CT], 0.0f, centre, 8.0f,
                                        550.0f, beamring_sprite, beamring_sprite, 0, 1, 1.5f, 10.0f, 0, 0.0f, 5,
                                        armour ? 255 : 45, armour ? 10 : 255, 50, 0, 8);
            }
            CRPG_Utils::EmitSound(everybody, 0, "weapons/physcannon/physcannon_charge.wav", 0.2f, mate);
        }
    }
}
