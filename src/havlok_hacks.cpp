#include "havlok_hacks.h"

// In this order in the list of file variables.
CRPG_FileVar CBE_DataDescMap_Offset("CBE_DataDescMap_Offset", "123", "offsets/CBE_DataDescMap");
CRPG_FileVar Offset_TE_VFunc("Offset_TE_VFunc", "12", "offsets/te_vfunc");
CRPG_FileVar Offset_TE_Code("Offset_TE_Code", "107", "offsets/te_code");
CRPG_FileVar NP_m_iHealth("NP_m_iHealth", "CBasePlayer/m_iHealth", "extern_props/NP_m_iHealth");
CRPG_FileVar NP_m_nRenderMode("NP_m_nRenderMode", "CBaseEntity/m_nRenderMode",
                              "extern_props/NP_m_nRenderMode");
CRPG_FileVar NP_m_clrRender("NP_m_clrRender", "CBaseEntity/m_clrRender", "extern_props/NP_m_clrRender");
CRPG_FileVar NP_m_nRenderFX("NP_m_nRenderFX", "CBaseEntity/m_nRenderFX", "extern_props/NP_m_nRenderFX");
CRPG_FileVar NP_m_ArmorValue("NP_m_ArmorValue", "CCSPlayer/m_ArmorValue", "extern_props/NP_m_ArmorValue");
CRPG_FileVar NP_m_fFlags("NP_m_fFlags", "CBasePlayer/m_fFlags", "extern_props/NP_m_fFlags");

#include <cstdlib>

#include "havlok_misc.h"

int32_t CRPG_ExternProps::netp[NETP_COUNT] = {-1, -1, -1, -1, -1, -1};

void CRPG_ExternProps::Init(IServerGameDLL *gamedll) {
    if (!gamedll) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): gamedll == NULL", "havlok_hacks", __LINE__);
        return;
    }
    static CRPG_FileVar *const paths[NETP_COUNT] = {&NP_m_iHealth,    &NP_m_nRenderMode, &NP_m_clrRender,
                                                    &NP_m_nRenderFX,  &NP_m_ArmorValue,  &NP_m_fFlags};
    static const char *const members[NETP_COUNT] = {"m_iHealth",   "m_nRenderMode", "m_clrRender",
                                                    "m_nRenderFX", "m_ArmorValue",  "m_fFlags"};
    ServerClass *list = gamedll->GetAllServerClasses();
    for (int i = 0; i < NETP_COUNT; ++i) {
        netp[i] = FindNetProp(list, paths[i]->value_text);
        if (netp[i] < 0)
            CRPG_Utils::ConsoleMsg("Unable to find %s network property", "Error", members[i]);
    }
}

// The property named name in table, or null.
static SendProp *find_prop(SendTable *table, const char *name) {
    if (!table)
        return nullptr;
    for (int i = 0; i < table->GetNumProps(); ++i) {
        SendProp *prop = table->GetProp(i);
        if (prop->GetName() && strcmp(prop->GetName(), name) == 0)
            return prop;
    }
    return nullptr;
}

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
    for (char *c = name; *c; ++c) {
        if (*c == '/') {
            *c = '\0';
            ++components;
        }
    }

    int32_t offset = -1;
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
    if (pos < 0 || pos >= NETP_COUNT || netp[pos] < 0 || !s_engine)
        return nullptr;
    edict_t *e = s_engine->PEntityOfEntIndex(index);
    if (!CRPG_Utils::IsValidEdict(e) || !e->GetUnknown())
        return nullptr;
    CBaseEntity *entity = e->GetUnknown()->GetBaseEntity();
    return entity ? reinterpret_cast<unsigned char *>(entity) + netp[pos] : nullptr;
}
