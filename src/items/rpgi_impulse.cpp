/*
 * Gives a player shot by an enemy while on the ground 0.8 seconds of extra speed with a red trail.
 * PlayerDamage adds a list record, sets the speed through FrostPistol's commands and hangs an
 * invisible sprite on the player for the trail to follow; GameFrame ends the burst on time and
 * Cancel ends it early. The sprite outlives the burst: inv_entindex keeps its entity index per
 * player, so that a later burst can use it again. Init allocates that array and RoundStart marks
 * each entry as empty.
 */
#include "rpgi_impulse.h"

#include "MRecipientFilter.h"
#include "havlok.h"
#include "havlok_hacks.h"
#include "havlok_misc.h"
#include "rpgi_fpistol.h"
#include "serverplugin_havlok.h"

int32_t *CRPGI_Impulse::inv_entindex = nullptr;

static const float kBurstSeconds = 0.8f;

static int client_count() { return s_globals ? s_globals->maxClients : 0; }

void CRPGI_Impulse::remove() {
    ll_del();
    delete this;
}

void CRPGI_Impulse::Init() {
    while (ll_first)
        ll_first->remove();
    // A repeated Init is allowed: the old array goes first, and deleting null does nothing. The
    // new array holds no defined values until RoundStart fills it with -1.
    delete[] inv_entindex;
    inv_entindex = new int32_t[client_count()];
    RoundStart();
}

// Players still in the game run at normal speed again before their burst's record goes; their
// player records may be gone already (the map's end releases them first).
void CRPGI_Impulse::ShutDown() {
    // The bursts end before the array is freed, because expire() finds the carrier through it.
    while (CRPGI_Impulse *burst = ll_first) {
        if (CRPG_Utils::IsValidIndex(burst->index))
            burst->expire();
        burst->remove();
    }
    delete[] inv_entindex;
    inv_entindex = nullptr;
}

void CRPGI_Impulse::RoundStart() {
    for (int i = 0; inv_entindex && i < client_count(); ++i)
        inv_entindex[i] = -1;
}

bool CRPGI_Impulse::BuyItem(CRPG_Player *) { return true; }

bool CRPGI_Impulse::SellItem(CRPG_Player *) { return true; }

CRPGI_Impulse *CRPGI_Impulse::IndextoImpulse(int index) {
    for (CRPGI_Impulse *burst = ll_first; burst; burst = burst->ll_next) {
        if (burst->index == index)
            return burst;
    }
    return nullptr;
}

// The carrier entity of this record's player, while its entity index still holds an entity.
CBaseEntity *CRPGI_Impulse::carrier() const {
    // Player indexes start at 1 and the array at 0, so player 1 uses entry 0. An index outside 1
    // to maxClients has no entry.
    if (!inv_entindex || index < 1 || index > client_count() || inv_entindex[index - 1] == -1)
        return nullptr;
    edict_t *e = s_engine->PEntityOfEntIndex(inv_entindex[index - 1]);
    if (!e || e->IsFree() || !e->GetUnknown())
        return nullptr;
    return e->GetUnknown()->GetBaseEntity();
}

CBaseEntity *CRPGI_Impulse::new_inv_entity(const Vector &origin) {
    if (!inv_entindex || index < 1 || index > client_count())
        return nullptr;
    // Cleared first, so that each failure below leaves -1 and not the index of an earlier carrier.
    inv_entindex[index - 1] = -1;
    CBaseEntity *entity = CBaseEntity_CreateNoSpawn("env_sprite", origin, QAngle(0, 0, 0), nullptr);
    if (!entity)
        return nullptr;
    // Render mode 10 is drawn nowhere: only the trail is seen.
    if (CRPG_ExternProps::netp[NETP_RENDERMODE] >= 0)
        reinterpret_cast<unsigned char *>(entity)[CRPG_ExternProps::netp[NETP_RENDERMODE]] = 10;
    if (DispatchSpawn(entity) != 0 || !s_gameents)
        return nullptr;
    edict_t *e = s_gameents->BaseEntityToEdict(entity);
    if (!e)
        return nullptr;
    // Stored only after the spawn has succeeded, so carrier() does not find a half-made entity.
    inv_entindex[index - 1] = s_engine->IndexOfEdict(e);
    return entity;
}

void CRPGI_Impulse::PlayerDamage(CRPG_Player *attacker, CRPG_Player *victim, const char *) {
    if (!attacker || !victim) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): (attacker == NULL) || (victim == NULL)", "items/rpgi_impulse", __LINE__);
        return;
    }
    uint32_t level = victim->items[ITEM_IMPULSE].level;
    // A running FrostPistol slow wins: no burst starts until its record is gone.
    if (!CRPGI::IsEnabled(ITEM_IMPULSE) || level == 0 || CRPGI_FPistol::IndextoFPistol(victim->index))
        return;
    if (!(CRPG_ExternProps::Get<uint32_t>(victim->index, NETP_FLAGS) & 1u)) // in the air
        return;
    // A running burst is neither extended nor stacked by further hits.
    if (attacker->team == victim->team || !CRPGI::BotAllowed(victim) || IndextoImpulse(victim->index))
        return;

    CRPGI_Impulse *burst = new CRPGI_Impulse;
    burst->index = victim->index;
    burst->ll_add();
    CRPGI_FPistol::GiveSpeedMod(victim->index);
    // Each level adds a fifth of normal speed: level 3 gives 1.6.
    CRPGI_FPistol::SetSpeed(victim->index, 1.0 + 0.2 * level);
    // Set before the trail is built, so a burst that gets no carrier still ends on time.
    burst->expire_tm = s_globals->curtime + kBurstSeconds;

    Vector position;
    if (s_serverclients)
        s_serverclients->ClientEarPosition(victim->e(), &position);
    position.z -= 40.0f;
    CBaseEntity *carrier = burst->carrier();
    if (!carrier)
        carrier = burst->new_inv_entity(position);
    if (!carrier) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): invisible == NULL", "items/rpgi_impulse", __LINE__);
        return;
    }
    // A carrier used again may still hang on the player, since Cancel leaves it attached. It is
    // detached, moved to the new world position and only then attached to the victim.
    CBaseEntity_SetParent(carrier, nullptr, -1);
    CBaseEntity_Teleport(carrier, &position, nullptr, nullptr);
    CBaseEntity_SetParent(carrier, victim->cbp(), -1);
    if (tempents) {
        MRecipientFilter everybody;
        everybody.AddAllPlayers();
        // The trail follows the carrier's entity index, and its life is as long as the burst.
        tempents->BeamFollow(everybody, 0.0f, inv_entindex[burst->index - 1], redtrail_sprite, redtrail_sprite,
                             kBurstSeconds, 10.0f, 4.0f, 2.0f, 255, 0, 0, 255);
    }
}

// The speed is reset first, so a missing carrier costs no more than a debug message.
void CRPGI_Impulse::expire() {
    CRPGI_FPistol::ResetSpeed(index);
    if (CBaseEntity *entity = carrier())
        CBaseEntity_SetParent(entity, nullptr, -1);
    else
        CRPG_Utils::DebugMsg("Warning (%s:%d): invisible == NULL", "items/rpgi_impulse", __LINE__);
}

// A running burst always ends, also while Impulse is switched off: only new bursts need it on.
void CRPGI_Impulse::GameFrame() {
    for (CRPGI_Impulse *burst = ll_first, *next; burst; burst = next) {
        next = burst->ll_next;
        if (!(burst->expire_tm < s_globals->curtime))
            continue;
        // For a player who has left, the record goes without any command or detaching.
        if (CRPG_Utils::IsValidIndex(burst->index) && CRPG_Player::IndextoHandle(burst->index))
            burst->expire();
        burst->remove();
    }
}

void CRPGI_Impulse::Cancel() {
    CRPG_ExternProps::Set<uint8_t>(index, NETP_RENDERMODE, 1);
    color32 color = CRPG_ExternProps::Get<color32>(index, NETP_CLRRENDER);
    color.r = color.g = color.b = 255;
    CRPG_ExternProps::Set<color32>(index, NETP_CLRRENDER, color);
    // Has to come last, as it frees this object; the caller's pointer is dead afterwards.
    remove();
}
