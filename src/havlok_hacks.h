// Access to the engine's and the game's internals that no interface offers. What it depends on
// (property names, code offsets) comes from file variables, so a new game build needs a changed
// filevars.txt rather than a new plug-in.
#pragma once

#include "havlok_fvars.h"

// Code offsets, kept for other builds of the game; this one finds its way without them.
extern CRPG_FileVar CBE_DataDescMap_Offset;
extern CRPG_FileVar Offset_TE_VFunc;
extern CRPG_FileVar Offset_TE_Code;

// Networked properties, each "ServerClass/member".
extern CRPG_FileVar NP_m_iHealth;
extern CRPG_FileVar NP_m_nRenderMode;
extern CRPG_FileVar NP_m_clrRender;
extern CRPG_FileVar NP_m_nRenderFX;
extern CRPG_FileVar NP_m_ArmorValue;
extern CRPG_FileVar NP_m_fFlags;
