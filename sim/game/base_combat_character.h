// A character that carries weapons and ammunition.
#pragma once

#include "base_animating.h"
#include "inventory.h"

class CCarriedItem;

class CBaseCombatCharacter : public CBaseAnimating {
  public:
    using CBaseAnimating::CBaseAnimating;
    ~CBaseCombatCharacter() override;

    // ---- entry points the plug-in calls by address ----
    // The weapon held in a weapon slot (0 primary, 1 pistol, 2 knife, 3 grenades: the first one
    // received, 4 the bomb), or null.
    CBaseEntity *Weapon_GetSlot(int slot) const;
    // Adds count rounds of the ammunition type and returns how many were added: 0 for a count
    // below 1 or an unknown type. No pick-up sound is played here, suppressed or not.
    int GiveAmmo(int count, int ammo_index, bool suppress_sound);

    CInventory &Inventory() { return m_inventory; }
    const CInventory &Inventory() const { return m_inventory; }

    // The entity standing for a carried item, the same one for as long as the item is carried;
    // null when it is not carried.
    CBaseEntity *CarriedItem(const char *class_name) const;
    // An item entity is being deleted.
    void ForgetCarriedItem(const CCarriedItem *item) const;

  private:
    // Deletes the entities of items no longer carried.
    void DropItemsNotCarried() const;

    CInventory m_inventory;
    // Made when asked for, hence mutable: asking is a const operation.
    mutable CCarriedItem *m_items[CInventory::kMaxItems] = {};
};
