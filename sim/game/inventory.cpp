/*
 * Stores what a player carries as class names packed from index 0 in the order received, beside
 * one counter per ammunition type. Only the name is kept: slot and ammunition type are looked up
 * in kWeapons whenever a rule needs them. Add enforces one weapon per slot, and RemoveAt closes
 * gaps so that the order survives. Items and ammunition are separate, so losing a weapon leaves
 * its rounds behind. The static functions convert between the names players use, class names and
 * event names.
 */
#include "inventory.h"

#include <climits>
#include <cstring>

#include "strtools.h"

namespace {

// A player holds one weapon per slot, except grenades: one of each kind.
enum WeaponSlot {
    SLOT_NONE = -1, // equipment, and names this game does not know
    SLOT_PRIMARY = 0,
    SLOT_PISTOL = 1,
    SLOT_KNIFE = 2,
    SLOT_GRENADE = 3,
    SLOT_BOMB = 4
};

struct WeaponInfo {
    const char *class_name;
    int slot;
    // An index into m_ammo that several weapons may share: weapon_glock and weapon_elite both use
    // 5 and so draw on one counter.
    int ammo_type;  // -1: none
    int ammo_given; // rounds that come with the weapon
};

// Pistols come with two magazines, grenades are their own ammunition; a primary weapon brings
// only what is loaded in it, so no spare rounds.
const WeaponInfo kWeapons[] = {
    {"weapon_knife", SLOT_KNIFE, -1, 0},       {"weapon_glock", SLOT_PISTOL, 5, 40},
    {"weapon_usp", SLOT_PISTOL, 7, 24},        {"weapon_p228", SLOT_PISTOL, 8, 26},
    {"weapon_deagle", SLOT_PISTOL, 0, 14},     {"weapon_elite", SLOT_PISTOL, 5, 60},
    {"weapon_fiveseven", SLOT_PISTOL, 9, 40},  {"weapon_galil", SLOT_PRIMARY, 2, 0},
    {"weapon_ak47", SLOT_PRIMARY, 1, 0},       {"weapon_scout", SLOT_PRIMARY, 1, 0},
    {"weapon_sg552", SLOT_PRIMARY, 2, 0},      {"weapon_awp", SLOT_PRIMARY, 4, 0},
    {"weapon_g3sg1", SLOT_PRIMARY, 1, 0},      {"weapon_famas", SLOT_PRIMARY, 2, 0},
    {"weapon_m4a1", SLOT_PRIMARY, 2, 0},       {"weapon_aug", SLOT_PRIMARY, 1, 0},
    {"weapon_sg550", SLOT_PRIMARY, 2, 0},      {"weapon_m3", SLOT_PRIMARY, 6, 0},
    {"weapon_xm1014", SLOT_PRIMARY, 6, 0},     {"weapon_mac10", SLOT_PRIMARY, 7, 0},
    {"weapon_tmp", SLOT_PRIMARY, 5, 0},        {"weapon_mp5navy", SLOT_PRIMARY, 5, 0},
    {"weapon_ump45", SLOT_PRIMARY, 7, 0},      {"weapon_p90", SLOT_PRIMARY, 9, 0},
    {"weapon_m249", SLOT_PRIMARY, 3, 0},       {"weapon_hegrenade", SLOT_GRENADE, 10, 1},
    {"weapon_flashbang", SLOT_GRENADE, 11, 1}, {"weapon_smokegrenade", SLOT_GRENADE, 12, 1},
    {"weapon_c4", SLOT_BOMB, -1, 0},
};

const char *const kEquipment[] = {"defuser", "nvgs"};

// Exact, case-sensitive match. Null is an ordinary answer, given for equipment and for unknown
// names, so callers must test it.
const WeaponInfo *FindWeapon(const char *class_name) {
    for (const WeaponInfo &w : kWeapons) {
        if (strcmp(w.class_name, class_name) == 0)
            return &w;
    }
    return nullptr;
}

int SlotOf(const char *class_name) {
    const WeaponInfo *w = FindWeapon(class_name);
    return w ? w->slot : SLOT_NONE;
}

bool StartsWith(const char *text, const char *prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// Equipment by its name without "item_".
bool IsEquipment(const char *name) {
    for (const char *equipment : kEquipment) {
        if (strcmp(name, equipment) == 0)
            return true;
    }
    return false;
}

} // namespace

void CInventory::Clear() {
    memset(m_items, 0, sizeof m_items);
    m_count = 0;
    memset(m_ammo, 0, sizeof m_ammo);
}

// With weapon_glock and its 40 rounds held, receiving weapon_usp removes the glock, appends the
// usp and adds 24 rounds of type 7, while the 40 of type 5 stay. Receiving a second weapon_glock
// instead leaves the list as it is and raises type 5 to 80.
bool CInventory::Add(const char *class_name) {
    const WeaponInfo *weapon = FindWeapon(class_name);
    if (!Has(class_name)) {
        int slot = weapon ? weapon->slot : SLOT_NONE;
        // Looked for before the capacity test, so a swap works even with all 24 places taken:
        // removal makes 23, the new weapon 24 again.
        int held = FindSlot(slot);
        if (held >= 0)
            RemoveAt(held);
        // Returns before the ammunition is added, so a refused item brings no rounds.
        if (m_count == kMaxItems)
            return false;
        V_snprintf(m_items[m_count], kMaxClassName, "%s", class_name);
        ++m_count;
    }
    if (weapon && weapon->ammo_type >= 0)
        AddAmmo(weapon->ammo_type, weapon->ammo_given);
    return true;
}

bool CInventory::Has(const char *class_name) const { return Find(class_name) >= 0; }

bool CInventory::HasSlotOf(const char *class_name) const {
    // FindSlot answers -1 for grenades and equipment, so those count only when that very item is
    // held. For weapon_usp any held pistol is enough.
    return Has(class_name) || FindSlot(SlotOf(class_name)) >= 0;
}

bool CInventory::Remove(const char *class_name) {
    int i = Find(class_name);
    if (i < 0)
        return false;
    RemoveAt(i);
    return true;
}

const char *CInventory::InSlot(int slot) const {
    // The range test also keeps out SLOT_NONE, which would otherwise match held equipment such as
    // item_nvgs.
    int i = (slot >= SLOT_PRIMARY && slot <= SLOT_BOMB) ? FirstInSlot(slot) : -1;
    return i >= 0 ? m_items[i] : nullptr;
}

void CInventory::UseGrenade(const char *class_name) {
    const WeaponInfo *weapon = FindWeapon(class_name);
    // With two flashbangs the count goes from 2 to 1 and the item stays; the next throw makes it 0
    // and the item goes. An item without an ammunition type has nothing to count and is removed at
    // once.
    if (weapon && weapon->ammo_type >= 0 && m_ammo[weapon->ammo_type] > 0)
        --m_ammo[weapon->ammo_type];
    if (!weapon || weapon->ammo_type < 0 || m_ammo[weapon->ammo_type] == 0)
        Remove(class_name);
}

const char *CInventory::ActiveWeapon() const {
    // Runs backwards because the newest item is last, and passes over equipment. Receiving a
    // weapon already held does not move it to the end.
    for (int i = m_count - 1; i >= 0; --i) {
        if (StartsWith(m_items[i], "weapon_"))
            return m_items[i];
    }
    return "";
}

int CInventory::GetAmmo(int type) const { return (type >= 0 && type < AMMO_TYPE_COUNT) ? m_ammo[type] : 0; }

int CInventory::AddAmmo(int type, int count) {
    if (type < 0 || type >= AMMO_TYPE_COUNT)
        return 0;
    // Taking 50 from 30 becomes -30, and that is what the caller gets back. As the total is never
    // negative, neither the negation here nor the subtraction from INT_MAX below can overflow.
    if (count < -m_ammo[type])
        count = -m_ammo[type];
    if (count > INT_MAX - m_ammo[type])
        count = INT_MAX - m_ammo[type];
    m_ammo[type] += count;
    return count;
}

void CInventory::ClassName(const char *item, char *out, int size) {
    if (StartsWith(item, "weapon_") || StartsWith(item, "item_")) {
        V_snprintf(out, size, "%s", item);
        return;
    }
    // Only the names in kEquipment get "item_"; all others, known or not, become weapons.
    V_snprintf(out, size, IsEquipment(item) ? "item_%s" : "weapon_%s", item);
}

// The result points into the argument, or is the argument itself, so it is valid only as long as
// that string.
const char *CInventory::EventName(const char *class_name) {
    if (StartsWith(class_name, "weapon_"))
        return class_name + strlen("weapon_");
    if (StartsWith(class_name, "item_"))
        return class_name + strlen("item_");
    return class_name;
}

// The prefix is required: "item_nvgs" is known, plain "nvgs" is not.
bool CInventory::IsKnownItem(const char *class_name) {
    return FindWeapon(class_name) ||
           (StartsWith(class_name, "item_") && IsEquipment(class_name + strlen("item_")));
}

int CInventory::Find(const char *class_name) const {
    for (int i = 0; i < m_count; ++i) {
        if (strcmp(m_items[i], class_name) == 0)
            return i;
    }
    return -1;
}

int CInventory::FindSlot(int slot) const {
    // Equipment and grenades do not take each other's place.
    if (slot == SLOT_NONE || slot == SLOT_GRENADE)
        return -1;
    return FirstInSlot(slot);
}

int CInventory::FirstInSlot(int slot) const {
    for (int i = 0; i < m_count; ++i) {
        if (SlotOf(m_items[i]) == slot)
            return i;
    }
    return -1;
}

void CInventory::RemoveAt(int i) {
    // The ranges overlap, hence memmove. Index i must be below m_count; for the last item nothing
    // is moved. Later items keep their order, on which ActiveWeapon depends.
    memmove(m_items[i], m_items[i + 1], (size_t)(m_count - i - 1) * kMaxClassName);
    --m_count;
    memset(m_items[m_count], 0, kMaxClassName);
}
