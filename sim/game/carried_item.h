// A weapon or item a character carries, as an entity: the game's answer when asked for "the
// weapon in slot N" or for the item it has just handed out. It exists only inside the game (no
// edict) and belongs to its carrier, who deletes it once the item is no longer carried.
#pragma once

#include "base_entity.h"

class CBaseCombatCharacter;

class CCarriedItem : public CBaseEntity {
  public:
    CCarriedItem(const char *class_name, const CBaseCombatCharacter *carrier)
        : CBaseEntity(class_name, false), m_carrier(carrier) {}
    // Also deleted with the map's entities: then the carrier forgets it.
    ~CCarriedItem() override;

    const CBaseCombatCharacter *Carrier() const { return m_carrier; }
    bool SurvivesRound() const override { return true; }

  private:
    const CBaseCombatCharacter *m_carrier;
};
