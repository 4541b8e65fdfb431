// Entities made by class name, as a map, a plug-in or the "give" command asks for them, and their
// spawning. Both show in the transcript: "[entity] created CLASS[ index=N]" and
// "[entity] spawned CLASS[ index=N]" (the index only for an entity with an edict).
#pragma once

class CBaseEntity;

// A new entity of a class this game has, not spawned; null for an unknown class or when the
// engine has no edict left for it.
CBaseEntity *CreateEntityByName(const char *class_name);

// Spawns the entity; 0 on success, -1 without an entity.
int DispatchSpawn(CBaseEntity *entity);
