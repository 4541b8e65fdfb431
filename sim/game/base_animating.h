// An entity with a model that can burn.
#pragma once

#include "base_entity.h"

class CBaseAnimating : public CBaseEntity {
  public:
    using CBaseEntity::CBaseEntity;

    // ---- entry point the plug-in calls by address ----
    // Sets the entity on fire for lifetime seconds of game time. A burning entity keeps its fire
    // as it is; with npc_only only a non-player character catches fire, and this game has none.
    // The fire's size and who lit it change nothing here.
    void Ignite(float lifetime, bool npc_only, float size, bool called_by_level_designer);

    // Seconds of fire left; 0 when not burning.
    float GetBurnTime() const;
    void Extinguish() { m_burnTicks = 0; }
    // The fire burns down by the frame.
    void Simulate(float interval) override;

  private:
    long m_burnTicks = 0; // frames of fire left
};
