/*
 * Pairs the inventory, which knows items by class name, with entities made only on request. Slot
 * lookups and item requests both end in CarriedItem, which reuses or creates an entry in m_items;
 * an entity being deleted clears its own entry through ForgetCarriedItem.
 */
#include "base_combat_character.h"

#include <cstring>

#include "carried_item.h"
#include "game_export.h"

CBaseCombatCharacter::~CBaseCombatCharacter() {
    for (CCarriedItem *item : m_items)
        delete item; // forgets itself
}

GAME_EXPORT CBaseEntity *CBaseCombatCharacter::Weapon_GetSlot(int slot) const {
    const char *held = m_inventory.InSlot(slot);
    return held ? CarriedItem(held) : nullptr;
}

GAME_EXPORT int CBaseCombatCharacter::GiveAmmo(int count, int ammo_index, bool) {
    if (count < 1)
        return 0;
    return m_inventory.AddAmmo(ammo_index, count);
}

CBaseEntity *CBaseCombatCharacter::CarriedItem(const char *class_name) const {
    if (!class_name || !m_inventory.Has(class_name))
        return nullptr;
    // Frees the places of lost items first; otherwise they could fill the table and leave no place
    // for a newly carried item.
    DropItemsNotCarried();
    CCarriedItem **free_place = nullptr;
    for (CCarriedItem *&item : m_items) {
        if (item && strcmp(item->GetClassName(), class_name) == 0)
            return item;
        if (!item && !free_place)
            free_place = &item;
    }
    // Each remaining entity stands for another carried item, so a place is left.
    if (!free_place)
        return nullptr;
    *free_place = new CCarriedItem(class_name, this);
    return *free_place;
}

void CBaseCombatCharacter::ForgetCarriedItem(const CCarriedItem *item) const {
    for (CCarriedItem *&known : m_items) {
        if (known == item)
            known = nullptr;
    }
}

void CBaseCombatCharacter::DropItemsNotCarried() const {
    // The loop works on a copy of each pointer, because the item's destructor nulls the table
    // entry while the delete is running.
    for (CCarriedItem *item : m_items) {
        if (item && !m_inventory.Has(item->GetClassName()))
            delete item; // forgets itself
    }
}
