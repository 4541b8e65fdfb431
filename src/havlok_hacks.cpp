/*
 * Reaches into the game in two ways: by reading and writing entity fields at offsets found in the
 * send tables, and by calling functions of the game library through addresses found with dlsym.
 * Init turns the property paths held in file variables into the netp offsets, which address() adds
 * to an entity's base for Get and Set. init_lsym_funcs fills the address variables that the
 * wrappers at the end call through, and Initialize_TE_Pointer must follow it, since it reads one
 * of them. File variables must be loaded before Init for changed paths to count.
 */
#include "havlok_hacks.h"

// In this order in the list of file variables.
CRPG_FileVar CBE_DataDescMap_Offset("CBE_DataDescMap_Offset", "123", "offsets/CBE_DataDescMap");
CRPG_FileVar Offset_TE_VFunc("Offset_TE_VFunc", "12", "offsets/te_vfunc");
CRPG_FileVar Offset_TE_Code("Offset_TE_Code", "107", "offsets/te_code");
// The default is itself a path for FindNetProp, class first and member second; the third argument
// only says where filevars.txt may replace it.
CRPG_FileVar NP_m_iHealth("NP_m_iHealth", "CBasePlayer/m_iHealth", "extern_props/NP_m_iHealth");
CRPG_FileVar NP_m_nRenderMode("NP_m_nRenderMode", "CBaseEntity/m_nRenderMode",
                              "extern_props/NP_m_nRenderMode");
CRPG_FileVar NP_m_clrRender("NP_m_clrRender", "CBaseEntity/m_clrRender", "extern_props/NP_m_clrRender");
CRPG_FileVar NP_m_nRenderFX("NP_m_nRenderFX", "CBaseEntity/m_nRenderFX", "extern_props/NP_m_nRenderFX");
CRPG_FileVar NP_m_ArmorValue("NP_m_ArmorValue", "CCSPlayer/m_ArmorValue", "extern_props/NP_m_ArmorValue");
CRPG_FileVar NP_m_fFlags("NP_m_fFlags", "CBasePlayer/m_fFlags", "extern_props/NP_m_fFlags");

#include <cstdlib>
#include <dlfcn.h>

#include "havlok_misc.h"

// Every entry needs an explicit -1, so that address() refuses it until Init has run. An entry left
// out would start at 0, which passes for a valid offset.
int32_t CRPG_ExternProps::netp[NETP_COUNT] = {-1, -1, -1, -1, -1, -1};

void CRPG_ExternProps::Init(IServerGameDLL *gamedll) {
    if (!gamedll) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): gamedll == NULL", "havlok_hacks", __LINE__);
        return;
    }
    // Both arrays follow the order of netprop_pos, because the loop index also selects the netp
    // entry. The members array only supplies names for the error message, so a path changed in
    // filevars.txt is still reported under its usual name.
    static CRPG_FileVar *const paths[NETP_COUNT] = {&NP_m_iHealth,    &NP_m_nRenderMode, &NP_m_clrRender,
                                                    &NP_m_nRenderFX,  &NP_m_ArmorValue,  &NP_m_fFlags};
    static const char *const members[NETP_COUNT] = {"m_iHealth",   "m_nRenderMode", "m_clrRender",
                                                    "m_nRenderFX", "m_ArmorValue",  "m_fFlags"};
    ServerClass *list = gamedll->GetAllServerClasses();
    for (int i = 0; i < NETP_COUNT; ++i) {
        // Overwritten on every call, so a property that is no longer found goes back to -1 rather
        // than keeping an old offset.
        netp[i] = FindNetProp(list, paths[i]->value_text);
        if (netp[i] < 0)
            CRPG_Utils::ConsoleMsg("Unable to find %s network property", "Error", members[i]);
    }
}

// The property named name in table, or null.
static SendProp *find_prop(SendTable *table, const char *name) {
    // A property without a sub-table hands null to the next step of the walk in FindNetProp; this
    // ends the walk as not found.
    if (!table)
        return nullptr;
    for (int i = 0; i < table->GetNumProps(); ++i) {
        SendProp *prop = table->GetProp(i);
        if (prop->GetName() && strcmp(prop->GetName(), name) == 0)
            return prop;
    }
    return nullptr;
}

// For "CBasePlayer/m_iHealth" the copy becomes two strings and components is 2: the first picks
// the server class, the second is looked up in that class's table. The search does not enter
// sub-tables by itself, so a member inside one needs the sub-table's property name as a component
// in between. A path without a slash names no member and gives -1.
int32_t CRPG_ExternProps::FindNetProp(ServerClass *list, const char *path) {
    if (!path)
        return -1;
    // The path cut at every "/" into its components, each ended by a NUL.
    size_t length = strlen(path);
    char *name = static_cast<char *>(malloc(length + 1));
    if (!name) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): name == NULL", "havlok_hacks", __LINE__);
        return -1;
    }
    memcpy(name, path, length + 1);
    int components = 1;
    // The NUL written over a slash does not end the loop, since c moves on before the next test.
    for (char *c = name; *c; ++c) {
        if (*c == '/') {
            *c = '\0';
            ++components;
        }
    }

    int32_t offset = -1;
    // A class that matches by name but lacks the member does not end the search; later classes in
    // the list are still tried.
    for (ServerClass *sc = list; sc && offset < 0; sc = sc->m_pNext) {
        if (!sc->GetName() || strcmp(sc->GetName(), name) != 0 || components < 2)
            continue;
        // Down the sub-tables, one component at a time.
        SendTable *table = sc->m_pTable;
        const char *component = name + strlen(name) + 1;
        for (int left = components - 1; left > 0; --left) {
            SendProp *prop = find_prop(table, component);
            if (!prop)
                break;
            // Only the last component yields the offset, and it is that property's own: offsets of
            // sub-tables passed on the way are not added.
            if (left == 1) {
                CRPG_Utils::DebugMsg("Found network property: %s", path);
                offset = prop->GetOffset();
                break;
            }
            table = prop->GetDataTable();
            component += strlen(component) + 1;
        }
    }
    free(name);
    return offset;
}

void CRPG_ExternProps::DumpNetProps(FILE *file, ServerClass *list) {
    for (ServerClass *sc = list; sc; sc = sc->m_pNext) {
        fprintf(file, "Class Table: %s\n", sc->GetName() ? sc->GetName() : "");
        print_sendtable(file, sc->m_pTable, 0);
    }
}

// Recurses only through properties named "baseclass"; other sub-tables appear as a plain member
// line. The inherited table is printed before the "baseclass" member line itself. The depth is
// also the indentation, one space per level, while the heading counts from 1.
void CRPG_ExternProps::print_sendtable(FILE *file, SendTable *table, int depth) {
    if (!table)
        return;
    fprintf(file, "%*sSub-Class Table (%d Deep): %s\n", depth, "", depth + 1, table->GetName() ? table->GetName() : "");
    for (int i = 0; i < table->GetNumProps(); ++i) {
        SendProp *prop = table->GetProp(i);
        const char *member = prop->GetName() ? prop->GetName() : "";
        if (strcmp(member, "baseclass") == 0)
            print_sendtable(file, prop->GetDataTable(), depth + 1);
        fprintf(file, "%*s- Member: %s\n", depth, "", member);
    }
}

unsigned char *CRPG_ExternProps::address(int index, netprop_pos pos) {
    // The range tests must come before netp[pos] is read. A negative entry means not found and
    // would otherwise point in front of the entity.
    if (pos < 0 || pos >= NETP_COUNT || netp[pos] < 0 || !s_engine)
        return nullptr;
    edict_t *e = s_engine->PEntityOfEntIndex(index);
    if (!CRPG_Utils::IsValidEdict(e) || !e->GetUnknown())
        return nullptr;
    // The result points into the live entity, so it is for immediate use, as in Get and Set, and
    // not for keeping.
    CBaseEntity *entity = e->GetUnknown()->GetBaseEntity();
    return entity ? reinterpret_cast<unsigned char *>(entity) + netp[pos] : nullptr;
}

// ---- the game library's functions ------------------------------------------------------------

void *CBaseAnimating_Ignite_Addr = nullptr;
void *CBaseEntity_Teleport_Addr = nullptr;
void *CBaseCombatCharacter_Weapon_GetSlot_Addr = nullptr;
void *CBaseCombatCharacter_GiveAmmo_Addr = nullptr;
void *CBaseEntity_SetMoveType_Addr = nullptr;
void *CBasePlayer_GiveNamedItem_Addr = nullptr;
void *CBaseEntity_CreateNoSpawn_Addr = nullptr;
void *DispatchSpawn_Addr = nullptr;
void *CBaseEntity_SetParent_Addr = nullptr;
// Unlike the addresses above, this one is of a variable, so it takes one more dereference to reach
// the object.
void *TE_Pointer_Linux = nullptr;
ITempEntsSystem *tempents = nullptr;

void *find_sym_addr(void *library, const char *log_name, const char *symbol) {
    if (!library)
        return nullptr;
    // Clears any earlier error, so that the text fetched after a failed dlsym belongs to this
    // lookup.
    dlerror();
    void *address = dlsym(library, symbol);
    if (address) {
        CRPG_Utils::DebugMsg("Found symbol function: %s, address: %X", log_name, (unsigned)(uintptr_t)address);
        return address;
    }
    const char *why = dlerror();
    CRPG_Utils::ConsoleMsg("dlsym() failed for function \"%s\" with error: \"%s\", HAVLOK may not function properly.",
                           "Error", log_name, why ? why : "not found");
    return nullptr;
}

// Uses s_engine unchecked, so the engine interface must be set before the call. If dlopen fails,
// the address variables keep what they held, which is null on a first call.
void init_lsym_funcs() {
    char game_dir[512] = "";
    s_engine->GetGameDir(game_dir, (int)sizeof game_dir);
    char path[600];
    CRPG_Utils::snprintf(path, sizeof path, "%s/bin/server_i486.so", game_dir);
    void *library = dlopen(path, RTLD_NOW);
    if (!library) {
        const char *why = dlerror();
        CRPG_Utils::ConsoleMsg("dlopen() failed with error: \"%s\", HAVLOK will not function properly.", "Error",
                               why ? why : "unknown");
        return;
    }
    // The symbols are mangled names, which encode the parameter types: "Efbfb" at the end of the
    // first stands for float, bool, float, bool. A game build that changes a parameter list
    // exports another name, and the lookup fails instead of giving a function with different
    // arguments. The last row is a variable and has a plain name.
    static const struct {
        void **address;
        const char *log_name, *symbol;
    } lookups[] = {
        {&CBaseAnimating_Ignite_Addr, "CBaseAnimating::Ignite", "_ZN14CBaseAnimating6IgniteEfbfb"},
        {&CBaseEntity_Teleport_Addr, "CBaseEntity::Teleport", "_ZN11CBaseEntity8TeleportEPK6VectorPK6QAngleS2_"},
        {&CBaseCombatCharacter_Weapon_GetSlot_Addr, "CBaseCombatCharacter::Weapon_GetSlot",
         "_ZNK20CBaseCombatCharacter14Weapon_GetSlotEi"},
        {&CBaseCombatCharacter_GiveAmmo_Addr, "CBaseCombatCharacter::GiveAmmo", "_ZN20CBaseCombatCharacter8GiveAmmoEiib"},
        {&CBaseEntity_SetMoveType_Addr, "CBaseEntity::SetMoveType",
         "_ZN11CBaseEntity11SetMoveTypeE10MoveType_t13MoveCollide_t"},
        {&CBasePlayer_GiveNamedItem_Addr, "CBasePlayer::GiveNamedItem", "_ZN11CBasePlayer13GiveNamedItemEPKci"},
        {&CBaseEntity_CreateNoSpawn_Addr, "CBaseEntity::CreateNoSpawn",
         "_ZN11CBaseEntity13CreateNoSpawnEPKcRK6VectorRK6QAnglePS_"},
        {&DispatchSpawn_Addr, "DispatchSpawn", "_Z13DispatchSpawnP11CBaseEntity"},
        {&CBaseEntity_SetParent_Addr, "CBaseEntity::SetParent", "_ZN11CBaseEntity9SetParentEPS_i"},
        {&TE_Pointer_Linux, "TempEnts Pointer", "te"},
    };
    // A failed lookup stores null in its own variable and the rest go on, so one missing symbol
    // disables one wrapper only.
    for (const auto &lookup : lookups)
        *lookup.address = find_sym_addr(library, lookup.log_name, lookup.symbol);
    // The game library stays loaded in the server; this only drops our reference to it.
    dlclose(library);
}

// Reads the game's pointer once, at the time of the call; a later change of that variable does not
// reach tempents until this runs again.
void Initialize_TE_Pointer(IEffects *) {
    tempents = TE_Pointer_Linux ? *static_cast<ITempEntsSystem **>(TE_Pointer_Linux) : nullptr;
}

// Calls the game function at address as a function of type F; the member functions take their
// object as the first argument.
template <class F> static F *game_function(void *address) { return reinterpret_cast<F *>(address); }

// A macro rather than a function, so that __LINE__ and the printed variable name are those of the
// wrapper that uses it.
#define MISSING(addr) CRPG_Utils::DebugMsg("Warning (%s:%d): %s == NULL", "havlok_hacks", __LINE__, #addr)

void CBaseAnimating_Ignite(CBaseAnimating *entity, float lifetime, bool npc_only, float size,
                           bool called_by_level_designer) {
    if (!CBaseAnimating_Ignite_Addr) {
        MISSING(CBaseAnimating_Ignite_Addr);
        return;
    }
    // The cast is unchecked: the types and their order must match the game's function, here the
    // "fbfb" of its symbol. The compiler cannot notice a mismatch.
    game_function<void(CBaseAnimating *, float, bool, float, bool)>(CBaseAnimating_Ignite_Addr)(
        entity, lifetime, npc_only, size, called_by_level_designer);
}

void CBaseEntity_Teleport(CBaseEntity *entity, const Vector *origin, const QAngle *angles, const Vector *velocity) {
    if (!CBaseEntity_Teleport_Addr) {
        MISSING(CBaseEntity_Teleport_Addr);
        return;
    }
    game_function<void(CBaseEntity *, const Vector *, const QAngle *, const Vector *)>(CBaseEntity_Teleport_Addr)(
        entity, origin, angles, velocity);
}

CBaseEntity *CBaseCombatCharacter_Weapon_GetSlot(CBaseCombatCharacter *character, int slot) {
    if (!CBaseCombatCharacter_Weapon_GetSlot_Addr) {
        MISSING(CBaseCombatCharacter_Weapon_GetSlot_Addr);
        return nullptr;
    }
    // Mangled names of ordinary functions carry no return type, so a successful lookup says
    // nothing about the one declared here; it has to be kept right by hand.
    return game_function<CBaseEntity *(CBaseCombatCharacter *, int)>(CBaseCombatCharacter_Weapon_GetSlot_Addr)(
        character, slot);
}

int CBaseCombatCharacter_GiveAmmo(CBaseCombatCharacter *character, int count, int ammo_index, bool suppress_sound) {
    if (!CBaseCombatCharacter_GiveAmmo_Addr) {
        MISSING(CBaseCombatCharacter_GiveAmmo_Addr);
        return 0;
    }
    // The count goes before the ammo index. Both are int, so swapping them would compile and still
    // match the symbol.
    return game_function<int(CBaseCombatCharacter *, int, int, bool)>(CBaseCombatCharacter_GiveAmmo_Addr)(
        character, count, ammo_index, suppress_sound);
}

void CBaseEntity_SetMoveType(CBaseEntity *entity, MoveType_t move_type, MoveCollide_t move_collide) {
    if (!CBaseEntity_SetMoveType_Addr) {
        MISSING(CBaseEntity_SetMoveType_Addr);
        return;
    }
    game_function<void(CBaseEntity *, MoveType_t, MoveCollide_t)>(CBaseEntity_SetMoveType_Addr)(entity, move_type,
                                                                                                move_collide);
}

CBaseEntity *CBasePlayer_GiveNamedItem(CBasePlayer *player, const char *item_class, int subtype) {
    if (!CBasePlayer_GiveNamedItem_Addr) {
        MISSING(CBasePlayer_GiveNamedItem_Addr);
        return nullptr;
    }
    return game_function<CBaseEntity *(CBasePlayer *, const char *, int)>(CBasePlayer_GiveNamedItem_Addr)(
        player, item_class, subtype);
}

CBaseEntity *CBaseEntity_CreateNoSpawn(const char *class_name, const Vector &origin, const QAngle &angles,
                                       CBaseEntity *owner) {
    if (!CBaseEntity_CreateNoSpawn_Addr) {
        MISSING(CBaseEntity_CreateNoSpawn_Addr);
        return nullptr;
    }
    // No object comes first here, unlike in the member function wrappers: the class name is the
    // first argument. The two references travel as addresses, so origin and angles must stay alive
    // during the call.
    return game_function<CBaseEntity *(const char *, const Vector &, const QAngle &, CBaseEntity *)>(
        CBaseEntity_CreateNoSpawn_Addr)(class_name, origin, angles, owner);
}

// This wrapper has the same name and parameters as the game's function, hence the same mangled
// symbol. The lookup goes through the game library's handle, which yields the game's function; a
// global lookup could find this one and make it call itself. A missing address gives -1, where
// GiveAmmo's wrapper gives 0.
int DispatchSpawn(CBaseEntity *entity) {
    if (!DispatchSpawn_Addr) {
        MISSING(DispatchSpawn_Addr);
        return -1;
    }
    return game_function<int(CBaseEntity *)>(DispatchSpawn_Addr)(entity);
}

void CBaseEntity_SetParent(CBaseEntity *entity, CBaseEntity *parent, int attachment) {
    if (!CBaseEntity_SetParent_Addr) {
        MISSING(CBaseEntity_SetParent_Addr);
        return;
    }
    game_function<void(CBaseEntity *, CBaseEntity *, int)>(CBaseEntity_SetParent_Addr)(entity, parent, attachment);
}
