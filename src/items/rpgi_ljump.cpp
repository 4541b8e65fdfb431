/*
 * Lengthens jumps by raising the horizontal velocity once, just after takeoff. PlayerJump records
 * the velocity at the jump event, and CheckAll compares it with the current one each frame, boosts
 * the owner and drops the record. PlayerFootStep drops the record of a player who steps before a
 * takeoff was seen.
 */
#include "rpgi_ljump.h"

#include "havlok.h"
#include "havlok_hacks.h"
#include "havlok_misc.h"

void CRPGI_LJump::Init() {
    while (ll_first)
        ll_first->remove();
}

// Nothing on the players needs undoing, so emptying the list is enough.
void CRPGI_LJump::ShutDown() { Init(); }

bool CRPGI_LJump::BuyItem(CRPG_Player *) { return true; }

bool CRPGI_LJump::SellItem(CRPG_Player *) { return true; }

void CRPGI_LJump::remove() {
    ll_del();
    delete this;
}

void CRPGI_LJump::PlayerJump(CRPG_Player *player) {
    if (!player) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): player == NULL", "items/rpgi_ljump", __LINE__);
        return;
    }
    // Every jump is followed, whatever the level: the level is read when the jumper takes off.
    CBaseEntity *entity = player->cbp();
    if (!entity)
        return;
    Vector velocity = ReadEntityVector(entity, ENTITY_VELOCITY_OFFSET);
    CRPGI_LJump *jump = new CRPGI_LJump;
    jump->index = player->index;
    jump->userid = player->userid;
    jump->jump_vel[0] = velocity.x;
    jump->jump_vel[1] = velocity.y;
    jump->jump_vel[2] = velocity.z;
    jump->ll_add();
}

void CRPGI_LJump::PlayerFootStep(int userid) {
    for (CRPGI_LJump *jump = ll_first; jump; jump = jump->ll_next) {
        if (jump->userid == userid) {
            jump->remove();
            // Leaving at once matters: the record is freed, and the loop would read its link.
            return;
        }
    }
}

void CRPGI_LJump::CheckAll() {
    for (CRPGI_LJump *jump = ll_first, *next; jump; jump = next) {
        next = jump->ll_next;
        CRPG_Player *player = CRPG_Utils::IsValidIndex(jump->index) ? CRPG_Player::IndextoHandle(jump->index) : nullptr;
        CBaseEntity *entity = player ? player->cbp() : nullptr;
        if (!entity) {
            jump->remove();
            continue;
        }
        Vector velocity = ReadEntityVector(entity, ENTITY_VELOCITY_OFFSET);
        // Not rising faster yet, so the record waits for a later frame.
        if (!(velocity.z > jump->jump_vel[2]))
            continue;
        uint32_t level = player->items[ITEM_LJUMP].level;
        if (CRPGI::IsEnabled(ITEM_LJUMP) && level > 0 && CRPGI::BotAllowed(player)) {
            // Level 5 gives a factor of 2: a velocity of (200, 100, 300) becomes (400, 200, 300).
            // The upward part stays, so the jump gets longer but not higher.
            float factor = (float)(level * 0.2 + 1.0);
            Vector boosted(velocity.x * factor, velocity.y * factor, velocity.z);
            CBaseEntity_Teleport(entity, nullptr, nullptr, &boosted);
        }
        // Goes even when no boost was due, so one jump is handled once.
        jump->remove();
    }
}
