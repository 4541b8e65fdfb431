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
