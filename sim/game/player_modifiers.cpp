/*
 * Applies an input to the player who activated it. The result tells only whether the input name
 * was known: it is true even when the activator is null or no player and nothing changed.
 */
#include "player_modifiers.h"

#include <cstdlib>
#include <cstring>

#include "base_player.h"

namespace {

CBasePlayer *AsPlayer(CBaseEntity *entity) {
    return (entity && entity->IsPlayer()) ? static_cast<CBasePlayer *>(entity) : nullptr;
}

} // namespace

bool CMovementSpeedMod::AcceptInput(const char *input, CBaseEntity *activator, const char *value) {
    if (strcmp(input, "ModifySpeed") != 0)
        return false;
    // strtod gives 0 for text that is not a number, so a missing value sets the factor to 0.
    if (CBasePlayer *player = AsPlayer(activator))
        player->SetSpeedFactor((float)strtod(value ? value : "", nullptr));
    return true;
}

bool CStripWeapons::AcceptInput(const char *input, CBaseEntity *activator, const char *) {
    if (strcmp(input, "Strip") != 0)
        return false;
    if (CBasePlayer *player = AsPlayer(activator))
        player->Inventory().Clear();
    return true;
}
