// The game functions a plug-in looks up by their mangled names are exported, marked where they are
// defined; everything else in the library keeps its symbols to itself.
#pragma once

#define GAME_EXPORT __attribute__((visibility("default")))

// A build of the game without CBaseEntity::SetParent in its symbol table, for the plug-in's handling
// of a missing entry point.
#ifdef HAVLOK_GAME_WITHOUT_SETPARENT
#define GAME_EXPORT_SETPARENT
#else
#define GAME_EXPORT_SETPARENT GAME_EXPORT
#endif
