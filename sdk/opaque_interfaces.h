// Interfaces the plug-in obtains at load but only holds: it never calls them, so they stay opaque.
#pragma once

class IEngineTrace;         // "EngineTraceServer003"
class IUniformRandomStream; // "VEngineRandom001"
class IEffects;             // "IEffects001"
class IVModelInfo;          // "VModelInfoServer001"
class ISpatialPartition;    // "SpatialPartition001"
class IVoiceServer;         // "VoiceServer001"
class IDataCache;           // "VEngineCache001"
class IStaticPropMgrServer; // "StaticPropMgrServer002"
class ISoundEmitterSystemBase; // "VSoundEmitter002"
class IBotManager;          // "BotManager001"
class INetworkStringTableContainer; // "VEngineServerStringTable001"
