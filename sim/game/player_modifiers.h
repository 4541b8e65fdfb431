// Entities that change the player who fires an input at them ("ent_fire CLASS INPUT VALUE" run by
// that player). They exist only inside the game: no edict.
#pragma once

#include "base_entity.h"

// "ModifySpeed F": the player's speed factor becomes F.
class CMovementSpeedMod : public CBaseEntity {
  public:
    static constexpr const char *kClassName = "player_speedmod";
    CMovementSpeedMod() : CBaseEntity(kClassName, false) {}
    bool AcceptInput(const char *input, CBaseEntity *activator, const char *value) override;
};

// "Strip": the player carries nothing any more, ammunition included.
class CStripWeapons : public CBaseEntity {
  public:
    static constexpr const char *kClassName = "player_weaponstrip";
    CStripWeapons() : CBaseEntity(kClassName, false) {}
    bool AcceptInput(const char *input, CBaseEntity *activator, const char *value) override;
};
