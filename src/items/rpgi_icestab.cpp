/*
 * Freezes a player hit hard by an enemy's knife, turns him blue, then lets him go and fades him
 * back to white. One list record per player carries both the release time and the fade step:
 * PlayerDamage starts or restarts it, and GameFrame advances it and removes it when both are done.
 * LimitDamage looks in the same list, so the damage limit also holds while a released player is
 * still fading. An attacker with a record of his own, even a fading one, cannot freeze anyone.
 */
#include "rpgi_icestab.h"

#include <cstdlib>

#include "havlok.h"
#include "havlok_console.h"
#include "havlok_hacks.h"
#include "havlok_misc.h"

namespace {

const char *const freeze_sounds[] = {"physics/glass/glass_impact_bullet1.wav", "physics/glass/glass_impact_bullet2.wav",
                                     "physics/glass/glass_impact_bullet3.wav"};
const char *const shield_sounds[] = {"physics/glass/glass_sheet_impact_hard1.wav",
                                     "physics/glass/glass_sheet_impact_hard2.wav",
                                     "physics/glass/glass_sheet_impact_hard3.wav"};

// The colour is read before it is written so that its alpha stays as it was.
void set_tint(int index, uint8_t red, uint8_t green, uint8_t blue) {
    CRPG_ExternProps::Set<uint8_t>(index, NETP_RENDERMODE, 1);
    color32 color = CRPG_ExternProps::Get<color32>(index, NETP_CLRRENDER);
    color.r = red;
    color.g = green;
    color.b = blue;
    CRPG_ExternProps::Set<color32>(index, NETP_CLRRENDER, color);
}

// Null when the index is out of range, the player record is gone or it has no entity; GameFrame
// then drops the freeze record.
CBaseEntity *entity_of(int index) {
    CRPG_Player *player = CRPG_Utils::IsValidIndex(index) ? CRPG_Player::IndextoHandle(index) : nullptr;
    return player ? player->cbp() : nullptr;
}

} // namespace

void CRPGI_IceStab::remove() {
    ll_del();
    delete this;
}

void CRPGI_IceStab::Init() {
    while (ll_first)
        ll_first->remove();
}

// Players still in the game walk again and lose the blue before their record goes. Their player
// records may be gone already (the map's end releases them first), so the engine is asked.
void CRPGI_IceStab::ShutDown() {
    while (CRPGI_IceStab *record = ll_first) {
        edict_t *e = CRPG_Utils::IsValidIndex(record->index) ? s_engine->PEntityOfEntIndex(record->index) : nullptr;
        // The condition is the whole of "e && e->GetUnknown()", so GetBaseEntity is called only
        // when both are there.
        if (CBaseEntity *entity = e && e->GetUnknown() ? e->GetUnknown()->GetBaseEntity() : nullptr) {
            CBaseEntity_SetMoveType(entity, MOVETYPE_WALK, MOVECOLLIDE_DEFAULT);
            set_tint(record->index, 255, 255, 255);
        }
        record->remove();
    }
}

bool CRPGI_IceStab::BuyItem(CRPG_Player *) { return true; }

bool CRPGI_IceStab::SellItem(CRPG_Player *) { return true; }

CRPGI_IceStab *CRPGI_IceStab::IndextoIceStab(int index) {
    for (CRPGI_IceStab *record = ll_first; record; record = record->ll_next) {
        if (record->index == index)
            return record;
    }
    return nullptr;
}

void CRPGI_IceStab::LimitDamage(CRPG_Player *victim, int *dmg_health, const char *weapon) {
    uint32_t limit = CRPG_GlobalSettings::icestab_lmtdmg;
    // A limit of 0 switches the protection off, and knife hits are exempt from it.
    if (!ll_first || limit == 0 || !victim || !dmg_health || CRPG_Utils::istrcmp(weapon, "knife"))
        return;
    for (CRPGI_IceStab *record = ll_first; record; record = record->ll_next) {
        if (record->index != victim->index)
            continue;
        // The game has taken the full damage already: what lies above the limit is given back.
        int32_t health = CRPG_ExternProps::Get<int32_t>(victim->index, NETP_HEALTH);
        int damage = *dmg_health;
        // With a limit of 10, a hit of 60 that left 40 health is cut to 10, and health becomes 40
        // + 60 - 10 = 90. The caller sees the lowered damage through the pointer. A hit within the
        // limit leaves health unchanged but still plays the sound.
        if ((uint32_t)damage > limit)
            *dmg_health = (int)limit;
        CRPG_ExternProps::Set<int32_t>(victim->index, NETP_HEALTH, health + damage - *dmg_health);
        CRPG_Utils::EmitSound(0, shield_sounds[rand() % 3], 1.0f, victim);
    }
}

void CRPGI_IceStab::PlayerDamage(CRPG_Player *attacker, CRPG_Player *victim, int dmg_health, int dmg_armor) {
    // Health and armour damage together must reach 50: 35 + 15 freezes, 35 + 14 does not. The sum
    // is made in a wider type so that it cannot overflow.
    if ((long long)dmg_health + dmg_armor <= 49)
        return;
    uint32_t level = attacker->items[ITEM_ICESTAB].level;
    if (!CRPGI::IsEnabled(ITEM_ICESTAB) || level == 0 || !CRPGI::BotAllowed(attacker) || attacker->team == victim->team)
        return;
    // A frozen hand freezes nobody.
    if (IndextoIceStab(attacker->index))
        return;
    CRPGI_IceStab *record = IndextoIceStab(victim->index);
    // A victim who is already frozen or fading keeps his one record, which is restarted below.
    if (!record) {
        record = new CRPGI_IceStab;
        record->index = victim->index;
        record->ll_add();
    }
    // One second per level from this hit: level 3 at time 50 lets go at 53. The fade starts again
    // from blue with it.
    record->unfreeze_tm = s_globals->curtime + (float)level;
    record->fade_cnt = 0;
    if (CBaseEntity *entity = victim->cbp())
        CBaseEntity_SetMoveType(entity, MOVETYPE_NONE, MOVECOLLIDE_DEFAULT);
    CRPG_Utils::EmitSound(0, freeze_sounds[rand() % 3], 1.0f, victim);
    set_tint(victim->index, 0, 0, 255);
}

void CRPGI_IceStab::GameFrame() {
    float now = s_globals->curtime;
    for (CRPGI_IceStab *record = ll_first, *next; record; record = next) {
        next = record->ll_next;
        CBaseEntity *entity = entity_of(record->index);
        if (!entity) {
            record->remove();
            continue;
        }
        // Zero marks the release as done, so the walking move type is set back only once per
        // freeze.
        if (record->unfreeze_tm > 0.0f && now > record->unfreeze_tm) {
            CBaseEntity_SetMoveType(entity, MOVETYPE_WALK, MOVECOLLIDE_DEFAULT);
            record->unfreeze_tm = 0.0f;
        }
        // The fade counts frames, not seconds, and runs during the freeze too. At 100 frames a
        // second its 255 steps take about 2.5 seconds, longer than a level 1 freeze and shorter
        // than a level 5 one.
        if (record->fade_cnt <= 254) {
            ++record->fade_cnt;
            set_tint(record->index, (uint8_t)record->fade_cnt, (uint8_t)record->fade_cnt, 255);
        }
        // Both must be finished: removing the record sooner would leave the player stuck or
        // tinted.
        if (record->unfreeze_tm == 0.0f && record->fade_cnt >= 255)
            record->remove();
    }
}
