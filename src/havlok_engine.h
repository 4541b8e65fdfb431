// The engine and host services the plug-in talks to. Load fills these pointers (the optional ones
// may stay null); everything else reads them.
#pragma once

#include "havlok_platform.h"

#include "IEngineSound.h"
#include "ISmmPlugin.h"
#include "edict.h"
#include "eiface.h"
#include "filesystem.h"
#include "icvar.h"
#include "igameevents.h"
#include "interface.h"
#include "iplayerinfo.h"
#include "iserverplugin.h"
#include "sourcehook.h"

// Interfaces the plug-in obtains at load but only holds: it never calls them, so they stay opaque.
class IEngineTrace;                 // "EngineTraceServer003"
class IUniformRandomStream;         // "VEngineRandom001"
class IEffects;                     // "IEffects001"
class IVModelInfo;                  // "VModelInfoServer001"
class ISpatialPartition;            // "SpatialPartition001"
class IVoiceServer;                 // "VoiceServer001"
class IDataCache;                   // "VEngineCache001"
class IStaticPropMgrServer;         // "StaticPropMgrServer002"
class ISoundEmitterSystemBase;      // "VSoundEmitter002"
class IBotManager;                  // "BotManager001"
class INetworkStringTableContainer; // "VEngineServerStringTable001"

// The host.
extern ISmmAPI *g_SMAPI;
extern ISmmPlugin *g_PLAPI;

// Mandatory interfaces: Load fails without any of them.
extern IVEngineServer *s_engine;
extern IFileSystem *s_filesystem;
extern IPlayerInfoManager *s_playerinfomanager;
extern IGameEventManager2 *s_gameeventmanager;
extern IServerPluginHelpers *s_helpers;
extern IEngineTrace *s_enginetrace;
extern IUniformRandomStream *s_randomStr;
extern IServerGameDLL *s_gamedll;
extern IServerGameClients *s_serverclients;
extern IServerGameEnts *s_gameents;
extern IEffects *s_effects;

// Optional interfaces: null when the engine does not offer them.
extern IVModelInfo *s_modelinfo;
extern IEngineSound *s_esounds;
extern ISpatialPartition *s_partition;
extern IVoiceServer *s_voiceserver;
extern IDataCache *s_dataCache;
extern IStaticPropMgrServer *s_staticpropmgr;
extern ISoundEmitterSystemBase *s_soundemitterbase;
extern ICvar *s_cvar;
extern IBotManager *s_botmanager;
extern INetworkStringTableContainer *s_networkstringtable;

// Current game time and the number of player slots.
extern CGlobalVars *s_globals;
