/*
 * Clears the carrier's pointer to an item entity being deleted.
 */
#include "carried_item.h"

#include "base_combat_character.h"

CCarriedItem::~CCarriedItem() { m_carrier->ForgetCarriedItem(this); }
