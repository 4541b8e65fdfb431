/*
 * Turns a client's give and ent_fire commands into calls on the player or on the entities of the
 * named class. Missing input or value words are passed on as empty strings.
 */
#include "cheat_commands.h"

#include <cstring>

#include "base_player.h"

namespace {

void FireInput(CBasePlayer *player, const char *class_name, const char *input, const char *value) {
    // Next is read after AcceptInput returns, so an input must not delete the entity it is fired
    // at.
    for (CBaseEntity *entity = CBaseEntity::First(); entity; entity = entity->Next()) {
        if (strcmp(entity->GetClassName(), class_name) == 0)
            entity->AcceptInput(input, player, value);
    }
}

} // namespace

bool CCheatCommands::IsCheatCommand(const char *name) {
    return name && (strcmp(name, "give") == 0 || strcmp(name, "ent_fire") == 0);
}

void CCheatCommands::Run(CBasePlayer *player, int argc, const char *const *argv) {
    if (!player || argc < 2)
        return;
    if (strcmp(argv[0], "give") == 0)
        player->GiveNamedItem(argv[1], 0);
    else if (strcmp(argv[0], "ent_fire") == 0)
        FireInput(player, argv[1], argc > 2 ? argv[2] : "", argc > 3 ? argv[3] : "");
}
