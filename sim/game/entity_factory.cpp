/*
 * Makes entities from class names and reports creation and spawning to the transcript.
 * CreateEntityByName lets Construct choose the type; the entity takes part in the map only after
 * DispatchSpawn, so a caller can place it in between.
 */
#include "entity_factory.h"

#include <cstring>

#include "base_entity.h"
#include "game_export.h"
#include "game_services.h"
#include "inventory.h"
#include "player_modifiers.h"
#include "text_builder.h"

namespace {

void Report(const char *what, const CBaseEntity &entity) {
    ISimEngine *sim = CGameServices::sim;
    // Only the report is skipped without the engine interface; the entity is still created or
    // spawned.
    if (!sim)
        return;
    char line[128];
    CTextBuilder text(line, sizeof line);
    text.Appendf("[entity] %s ", what);
    text.AppendEscaped(entity.GetClassName());
    if (entity.GetEdict())
        text.Appendf(" index=%d", entity.EntityIndex());
    sim->Transcript(line);
}

CBaseEntity *Construct(const char *class_name) {
    if (strcmp(class_name, CMovementSpeedMod::kClassName) == 0)
        return new CMovementSpeedMod();
    if (strcmp(class_name, CStripWeapons::kClassName) == 0)
        return new CStripWeapons();
    // A sprite, or a weapon or item lying in the world (nobody picks it up here).
    if (strcmp(class_name, "env_sprite") == 0 || CInventory::IsKnownItem(class_name)) {
        // The constructor gives no failure result when the engine has run out of edicts, so the
        // edict is checked afterwards and an entity without one is deleted.
        CBaseEntity *entity = new CBaseEntity(class_name, true);
        if (entity->GetEdict())
            return entity;
        delete entity; // no edict left
    }
    return nullptr;
}

} // namespace

CBaseEntity *CreateEntityByName(const char *class_name) {
    CBaseEntity *entity = class_name ? Construct(class_name) : nullptr;
    if (entity)
        Report("created", *entity);
    return entity;
}

GAME_EXPORT int DispatchSpawn(CBaseEntity *entity) {
    if (!entity)
        return -1;
    entity->Spawn();
    Report("spawned", *entity);
    return 0;
}
