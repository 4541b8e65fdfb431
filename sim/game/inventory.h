// What a player carries: weapons and equipment by class name in the order received, and the
// ammunition count of each ammunition type.
#pragma once

// Ammunition type indices:
//   0 .50 AE (deagle)               1 7.62 mm (ak47, scout, aug, g3sg1)
//   2 5.56 mm (galil, famas, m4a1, sg552, sg550)                3 5.56 mm box (m249)
//   4 .338 Magnum (awp)             5 9 mm (glock, elite, mp5navy, tmp)
//   6 buckshot (m3, xm1014)         7 .45 ACP (usp, mac10, ump45)
//   8 .357 SIG (p228)               9 5.7 mm (fiveseven, p90)
//  10 HE grenades                  11 flashbangs                 12 smoke grenades
//  13, 14 used by no weapon of this game (they still count ammunition given to them)
#define AMMO_TYPE_COUNT 15

class CInventory {
  public:
    static const int kMaxItems = 24;
    static const int kMaxClassName = 32;

    CInventory() { Clear(); }

    // Drops everything, ammunition included.
    void Clear();

    // Receives the item: a weapon takes the place of one held in the same slot (a second rifle
    // replaces the first), a grenade or pistol received adds its ammunition. False when the
    // inventory is full and the item was not taken.
    bool Add(const char *class_name);
    bool Has(const char *class_name) const;
    // Whether something that takes the same weapon slot as class_name is held (itself included).
    bool HasSlotOf(const char *class_name) const;
    // The first held item of a weapon slot (0 primary, 1 pistol, 2 knife, 3 grenades, 4 the
    // bomb), or null.
    const char *InSlot(int slot) const;
    bool Remove(const char *class_name);
    // A thrown grenade: one less of its ammunition; the grenade leaves the inventory with the last.
    void UseGrenade(const char *class_name);

    int Count() const { return m_count; }
    const char *Item(int i) const { return m_items[i]; }
    // The most recently received weapon, or "" without one.
    const char *ActiveWeapon() const;

    // 0 for an index out of range.
    int GetAmmo(int type) const;
    // Adds count, keeping the total between 0 and INT_MAX; returns the change, 0 for an unknown type.
    int AddAmmo(int type, int count);

    // The class name of an item as a player names it: "ak47" is "weapon_ak47", "defuser" is
    // "item_defuser", a name with either prefix stays as it is.
    static void ClassName(const char *item, char *out, int size);
    // The item's name in game events: the class name without its "weapon_" or "item_" prefix.
    static const char *EventName(const char *class_name);
    // Whether the class name is one of this game's weapons or items ("weapon_ak47", "item_nvgs").
    static bool IsKnownItem(const char *class_name);

  private:
    int Find(const char *class_name) const;
    // The held weapon in a slot that holds only one, or -1.
    int FindSlot(int slot) const;
    // The first held item of the slot, or -1.
    int FirstInSlot(int slot) const;
    void RemoveAt(int i);

    char m_items[kMaxItems][kMaxClassName];
    int m_count;
    int m_ammo[AMMO_TYPE_COUNT];
};
