/*
 * Runs a player's life in the game: joining, respawning, damage, death, jumping and being handed
 * items. Health, armour, life state and speed live in the networked property block, while team,
 * score and the pending jump are plain members. Jump only records the request; Simulate turns it
 * into upward velocity before the base classes move the player, and Land drops the vertical speed.
 */
#include "base_player.h"

#include <climits>

#include "entity_factory.h"
#include "game_export.h"
#include "game_rules.h"
#include "game_services.h"
#include "server_classes.h"
#include "strtools.h"

namespace {
// Upward speed a jump gives, in units per second.
const float kJumpImpulse = 268.0f;

// value - amount, kept between 0 and INT_MAX whatever the amount.
int Lowered(int value, int amount) {
    // Worked in 64 bits so that the subtraction cannot overflow: 100 minus 130 gives 0, and 100
    // minus INT_MIN, which is 2147483748, gives INT_MAX.
    long long result = (long long)value - amount;
    if (result < 0)
        return 0;
    return result > INT_MAX ? INT_MAX : (int)result;
}
} // namespace

CBasePlayer::CBasePlayer(edict_t *edict, const char *name)
    : CBaseCombatCharacter("player", edict), m_info(this), m_team(SIMTEAM_NONE), m_frags(0), m_deaths(0),
      m_jumpPending(false) {
    V_snprintf(m_name, sizeof m_name, "%s", name ? name : "");
    SetHealth(kMaxHealth);
    SetArmor(0);
    // Must be written out, because the zeroed property block would read as LIFE_ALIVE.
    Write<unsigned char>(EntityLayout::kLifeState, LIFE_DEAD);
    SetSpeedFactor(1.0f);
}

GAME_EXPORT CBaseEntity *CBasePlayer::GiveNamedItem(const char *item_class, int) {
    if (!item_class)
        return nullptr;
    // Checked before the factory, which knows these classes too and would put the item in the
    // world instead of in his inventory.
    if (CInventory::IsKnownItem(item_class)) {
        if (!IsAlive() || !CGameRules::GiveItem(this, item_class))
            return nullptr;
        return CarriedItem(item_class);
    }
    CBaseEntity *entity = CreateEntityByName(item_class);
    if (!entity)
        return nullptr;
    Vector origin = GetAbsOrigin();
    entity->Teleport(&origin, &GetAbsAngles(), nullptr);
    DispatchSpawn(entity);
    return entity;
}

ServerClass *CBasePlayer::GetServerClass() { return ServerClasses::CSPlayer(); }

CBasePlayer *CBasePlayer::FromEdict(const edict_t *edict) {
    CBaseEntity *entity = CBaseEntity::FromEdict(edict);
    return (entity && entity->IsPlayer()) ? static_cast<CBasePlayer *>(entity) : nullptr;
}

const char *CBasePlayer::GetPlayerName() const {
    ISimEngine *sim = CGameServices::sim;
    const char *name = sim ? sim->GetClientName(GetEdict()) : nullptr;
    return name ? name : m_name;
}

int CBasePlayer::GetUserID() const {
    IVEngineServer *engine = CGameServices::engine;
    return engine ? engine->GetPlayerUserId(GetEdict()) : -1;
}

void CBasePlayer::Respawn() {
    Write<unsigned char>(EntityLayout::kLifeState, LIFE_ALIVE);
    SetHealth(kMaxHealth);
    SetMoveType(MOVETYPE_WALK);
    SetSpeedFactor(1.0f);
    Extinguish();
    m_jumpPending = false;
    SetOnGround(true);
    SetAbsVelocity(Vector(0, 0, 0));
}

void CBasePlayer::TakeDamage(int health, int armor) {
    SetHealth(Lowered(GetHealth(), health));
    SetArmor(Lowered(GetArmor(), armor));
}

void CBasePlayer::Die() {
    SetHealth(0);
    Write<unsigned char>(EntityLayout::kLifeState, LIFE_DEAD);
    // Nothing here touches m_items: entities already made for the items stay until CarriedItem
    // next finds something carried, or at the latest until the player is deleted.
    Inventory().Clear();
    Extinguish();
    m_jumpPending = false;
    ++m_deaths;
}

bool CBasePlayer::Jump() {
    if (GetMoveType() == MOVETYPE_NONE)
        return false;
    m_jumpPending = true;
    return true;
}

void CBasePlayer::Simulate(float interval) {
    // A player made immobile after pressing jump stays where he is.
    if (m_jumpPending && GetMoveType() != MOVETYPE_NONE) {
        Vector velocity = GetAbsVelocity();
        velocity.z += kJumpImpulse;
        SetAbsVelocity(velocity);
        SetOnGround(false);
    }
    // Cleared even when the jump was refused, so that a player who is freed later does not take
    // off from an old request.
    m_jumpPending = false;
    CBaseCombatCharacter::Simulate(interval);
}

void CBasePlayer::Land() {
    m_jumpPending = false;
    SetOnGround(true);
    Vector velocity = GetAbsVelocity();
    // The base Simulate does not reduce velocity, so without this the speed of a jump would go on
    // lifting him.
    velocity.z = 0.0f;
    SetAbsVelocity(velocity);
}
