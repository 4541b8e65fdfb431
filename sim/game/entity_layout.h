// Where an entity object keeps its networked properties: byte offsets from the object's start,
// the same in the 32- and 64-bit builds. The send tables publish these numbers and the plug-in
// reads and writes the object at them, so they are part of the game's binary interface.
#pragma once

namespace EntityLayout {

// The first bytes hold the interface vtable pointers (two words); properties start after them.
constexpr int kFirstProperty = 16;

// Entity
constexpr int kRenderMode = 96;   // 8-bit
constexpr int kRenderFX = 97;     // 8-bit
constexpr int kMoveType = 98;     // 8-bit, the engine's move type number
constexpr int kRenderColor = 100; // 4 bytes: red, green, blue, alpha
constexpr int kFlags = 240;       // 32-bit, bit 0: on the ground
constexpr int kOrigin = 680;      // Vector, the absolute origin
constexpr int kVelocity = 692;    // Vector

// Player
constexpr int kHealth = 244;      // signed 32-bit
constexpr int kLifeState = 248;   // 8-bit
constexpr int kArmor = 720;       // signed 32-bit
constexpr int kSpeedFactor = 724; // float, 1 is normal speed

// Everything above fits below this offset.
constexpr int kEnd = 768;

} // namespace EntityLayout

// m_fFlags bits
#define FL_ONGROUND (1 << 0)

// m_lifeState values
#define LIFE_ALIVE 0
#define LIFE_DEAD 2
