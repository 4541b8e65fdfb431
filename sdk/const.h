// How an entity moves and collides: the engine's numbers, passed by value to the game's
// SetMoveType. Only the values the plug-in uses have names.
#pragma once

enum MoveType_t : int {
    MOVETYPE_NONE = 0, // does not move at all
    MOVETYPE_WALK = 2  // a player walking
};

enum MoveCollide_t : int { MOVECOLLIDE_DEFAULT = 0 };
