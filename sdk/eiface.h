// The engine's server interface and the game library's server and client callbacks. Every slot up
// to the last one used is declared in the engine's order; those that nothing here calls have a body,
// so that an implementation need not provide them.
#pragma once

#include "edict.h"
#include "engine_generation.h"
#include "interface.h"
#include "mathlib.h"

// Declares the boundary between engine and game library as abstract classes: IVEngineServer holds
// the calls the engine offers, the other three those the game library offers. Calls are made by
// position in the virtual table, so the order of slots is binding, and the generation switch adds,
// drops or alters some of them. Players and other entities cross the boundary as edict_t pointers,
// which IServerGameEnts converts to and from the game's own CBaseEntity.
class bf_read;
class bf_write;
class CCheckTransmitInfo;
class CCommand;
class CPlayerState;
class INetChannelInfo;
class IRecipientFilter;
class ServerClass;
struct con_nprint_s;
struct datamap_t;
struct typedescription_t;
template <int NUM_BITS> class CBitVec;

// The fixed underlying type lets the enum be passed by value although its enumerators are not
// listed.
enum soundlevel_t : int;

// As a template argument this is part of a parameter's type below; an override using another width
// would not match.
#define ABSOLUTE_PLAYER_LIMIT 255

#if HAVLOK_ENGINE_CSS
// The version strings and the slot layout hang on the same switch and must stay together: a
// pointer fetched under one generation's name but called through the other's layout would land in
// the wrong slots.
#define INTERFACEVERSION_VENGINESERVER "VEngineServer023"
#define INTERFACEVERSION_SERVERGAMEDLL "ServerGameDLL010"
#define INTERFACEVERSION_SERVERGAMECLIENTS "ServerGameClients004"
#else
#define INTERFACEVERSION_VENGINESERVER "VEngineServer021"
#define INTERFACEVERSION_SERVERGAMEDLL "ServerGameDLL006"
#define INTERFACEVERSION_SERVERGAMECLIENTS "ServerGameClients003"
#endif
#define INTERFACEVERSION_SERVERGAMEENTS "ServerGameEnts001"

// There is no virtual destructor, so an object must not be deleted through this type; adding one
// would also shift the slots.
class IVEngineServer {
  public:
    virtual void ChangeLevel(const char *, const char *) {}
    virtual int IsMapValid(const char *) { return 0; }
    virtual bool IsDedicatedServer() = 0;
    virtual int IsInEditMode() { return 0; }
    virtual int PrecacheModel(const char *name, bool preload = false) = 0;
    virtual int PrecacheSentenceFile(const char *, bool = false) { return 0; }
    virtual int PrecacheDecal(const char *, bool = false) { return 0; }
    virtual int PrecacheGeneric(const char *, bool = false) { return 0; }
    virtual bool IsModelPrecached(const char *name) const = 0;
    virtual bool IsDecalPrecached(const char *) const { return false; }
    virtual bool IsGenericPrecached(const char *) const { return false; }
    virtual int GetClusterForOrigin(const Vector &) { return 0; }
    virtual int GetPVSForCluster(int, int, unsigned char *) { return 0; }
    virtual bool CheckOriginInPVS(const Vector &, const unsigned char *, int) { return false; }
    virtual bool CheckBoxInPVS(const Vector &, const Vector &, const unsigned char *, int) { return false; }
    // User id of a connected player's edict; negative for anything else.
    virtual int GetPlayerUserId(const edict_t *e) = 0;
    virtual const char *GetPlayerNetworkIDString(const edict_t *e) = 0;
    virtual int GetEntityCount() { return 0; }
    // The reverse of PEntityOfEntIndex. Index 0 is the world, and 1 to maxClients are the players.
    virtual int IndexOfEdict(const edict_t *e) = 0;
    // Null, or an edict carrying FL_EDICT_FREE, for an index without an entity.
    virtual edict_t *PEntityOfEntIndex(int index) = 0;
    virtual INetChannelInfo *GetPlayerNetInfo(int) { return nullptr; }
    // With -1 the engine picks a free slot itself.
    virtual edict_t *CreateEdict(int force_index = -1) = 0;
    virtual void RemoveEdict(edict_t *e) = 0;
    virtual void *PvAllocEntPrivateData(long) { return nullptr; }
    virtual void FreeEntPrivateData(void *) {}
    virtual void *SaveAllocMemory(size_t, size_t) { return nullptr; }
    virtual void SaveFreeMemory(void *) {}
    virtual void EmitAmbientSound(int, const Vector &, const char *, float, soundlevel_t, int, int,
                                  float = 0.0f) {}
    virtual void FadeClientVolume(const edict_t *, float, float, float, float) {}
    virtual int SentenceGroupPick(int, char *, int) { return 0; }
    virtual int SentenceGroupPickSequential(int, char *, int, int, int) { return 0; }
    // Answers -1 for "not found", since 0 could be taken for a real index.
    virtual int SentenceIndexFromName(const char *) { return -1; }
    virtual const char *SentenceNameFromIndex(int) { return nullptr; }
    virtual int SentenceGroupIndexFromName(const char *) { return -1; }
    virtual const char *SentenceGroupNameFromIndex(int) { return nullptr; }
    virtual float SentenceLength(int) { return 0.0f; }
    // Runs the text (ending in a newline) on the server console once the current command has finished.
    virtual void ServerCommand(const char *text) = 0;
    // Runs the text queued by ServerCommand now instead of at the usual moment.
    virtual void ServerExecute() = 0;
    // Takes a printf-style format: text of unknown content belongs in an argument to "%s", or a
    // per cent sign in it would be read as a conversion.
    virtual void ClientCommand(edict_t *, const char *, ...) {}
    virtual void LightStyle(int, const char *) {}
    virtual void StaticDecal(const Vector &, int, int, int, bool) {}
    virtual void Message_DetermineMulticastRecipients(bool, const Vector &,
                                                      CBitVec<ABSOLUTE_PLAYER_LIMIT> &) {}
    virtual bf_write *EntityMessageBegin(int, ServerClass *, bool) { return nullptr; }
    // The returned buffer belongs to the engine. Write the message's fields to it in the order the
    // client reads them, then call MessageEnd before beginning another message.
    virtual bf_write *UserMessageBegin(IRecipientFilter *filter, int msg_type) = 0;
    virtual void MessageEnd() = 0;
    // Takes finished text, not a format, so a line break has to be part of it.
    virtual void ClientPrintf(edict_t *e, const char *text) = 0;
    virtual void Con_NPrintf(int, const char *, ...) {}
    virtual void Con_NXPrintf(const con_nprint_s *, const char *, ...) {}
#if !HAVLOK_ENGINE_CSS
    // The console command being handled: all arguments, count including the name, argument i (0 the name).
    // The css generation hands each command its CCommand instead.
    virtual const char *Cmd_Args() = 0;
    // For the line "kick 7 bye" this is 3: Cmd_Argv(0) is "kick", Cmd_Argv(2) is "bye" and
    // Cmd_Args() is "7 bye".
    virtual int Cmd_Argc() = 0;
    // Points into the engine's own storage, which the next command overwrites; copy what has to
    // last.
    virtual char *Cmd_Argv(int i) = 0;
#endif
    // From here on the css slots lie three places earlier, as the three calls above do not exist
    // there.
    virtual void SetView(const edict_t *, const edict_t *) {}
    virtual float Time() { return 0.0f; }
    virtual void CrosshairAngle(const edict_t *, float, float) {}
    // Absolute path of the game directory, without a trailing separator.
    virtual void GetGameDir(char *buffer, int length) = 0;
};

// The engine calls DLLInit once, then LevelInit, ServerActivate, many GameFrame calls and
// LevelShutdown for each map, and DLLShutdown at the end.
class IServerGameDLL {
  public:
    // The factories look interfaces up by version string. globals is the engine's live object, so
    // a kept pointer sees curtime and tickcount advance.
    virtual bool DLLInit(CreateInterfaceFn engine_factory, CreateInterfaceFn physics_factory,
                         CreateInterfaceFn filesystem_factory, CGlobalVars *globals) = 0;
#if HAVLOK_ENGINE_CSS
    // Pushes every later slot back by one: counting from 0, LevelInit is slot 2 without it and
    // slot 3 with it.
    virtual bool ReplayInit(CreateInterfaceFn) { return true; }
#endif
    virtual bool GameInit() { return true; }
    virtual bool LevelInit(const char *map_name, const char *map_entities, const char *old_level,
                           const char *landmark_name, bool load_game, bool background) = 0;
    // edict_list is the start of an array of edict_count slots, so entity i is edict_list + i.
    virtual void ServerActivate(edict_t *edict_list, int edict_count, int client_max) = 0;
    // simulating is false while the game is paused; frames still arrive then.
    virtual void GameFrame(bool simulating) = 0;
    virtual void PreClientUpdate(bool) {}
    virtual void LevelShutdown() = 0;
    virtual void GameShutdown() {}
    virtual void DLLShutdown() = 0;
    // 0.015 seconds per tick is about 66.7 ticks a second, so 2 seconds take about 133 ticks.
    virtual float GetTickInterval() const { return 0.015f; }
    // Head of a linked list of classes, each leading to its SendTable; a search for a property's
    // offset can start here.
    virtual ServerClass *GetAllServerClasses() = 0;
    virtual const char *GetGameDescription() = 0;
    virtual void CreateNetworkStringTables() {}
    virtual CSaveRestoreData *SaveInit(int) { return nullptr; }
    virtual void SaveWriteFields(CSaveRestoreData *, const char *, void *, datamap_t *, typedescription_t *,
                                 int) {}
    virtual void SaveReadFields(CSaveRestoreData *, const char *, void *, datamap_t *, typedescription_t *,
                                int) {}
    virtual void SaveGlobalState(CSaveRestoreData *) {}
    virtual void RestoreGlobalState(CSaveRestoreData *) {}
    virtual void PreSave(CSaveRestoreData *) {}
    virtual void Save(CSaveRestoreData *) {}
#if HAVLOK_ENGINE_CSS
    // One slot with differing parameters: an override written for the other generation's signature
    // would hide it instead of replacing it.
    virtual void GetSaveComment(char *, int, float, float, bool = false) {}
#else
    virtual void GetSaveComment(char *, int) {}
#endif
    virtual void WriteSaveHeaders(CSaveRestoreData *) {}
    virtual void ReadRestoreHeaders(CSaveRestoreData *) {}
    virtual void Restore(CSaveRestoreData *, bool) {}
    virtual bool IsRestoring() { return false; }
    virtual int CreateEntityTransitionList(CSaveRestoreData *, int) { return 0; }
    virtual void BuildAdjacentMapList() {}
    // Name of the user message with that id; false for an unknown id.
    virtual bool GetUserMessageInfo(int msg_type, char *name, int max_name_length, int &size) = 0;
};

// A player normally passes through ClientConnect, ClientPutInServer and ClientActive, and leaves
// through ClientDisconnect.
class IServerGameClients {
  public:
    virtual void GetPlayerLimits(int &, int &, int &) const {}
    // Returning false refuses the player, who is shown the text written to reject; that text must
    // fit max_reject_length with its terminator.
    virtual bool ClientConnect(edict_t *e, const char *name, const char *address, char *reject,
                               int max_reject_length) = 0;
    virtual void ClientActive(edict_t *e, bool load_game) = 0;
    // Can also come for a player who connected but never became active, so clean-up must not rely
    // on the later steps having run.
    virtual void ClientDisconnect(edict_t *e) = 0;
    virtual void ClientPutInServer(edict_t *e, const char *player_name) = 0;
#if HAVLOK_ENGINE_CSS
    virtual void ClientCommand(edict_t *e, const CCommand &args) = 0;
#else
    // The command's words come from the engine's Cmd_Argc / Cmd_Argv.
    virtual void ClientCommand(edict_t *e) = 0;
#endif
    // Comes ahead of the command it applies to. The index counts from 0: player entity 5 arrives
    // as 4 and the server console as -1, so adding 1 gives the entity index, or 0 for the console.
    virtual void SetCommandClient(int index) = 0;
    virtual void ClientSettingsChanged(edict_t *e) = 0;
    virtual void ClientSetupVisibility(edict_t *, edict_t *, unsigned char *, int) {}
    virtual float ProcessUsercmds(edict_t *, bf_read *, int, int, int, bool, bool) { return 0.0f; }
#if HAVLOK_ENGINE_CSS
    // The same slot under two names: the engine goes by position, but an override has to use its
    // own generation's spelling.
    virtual void PostClientMessagesSent_DEPRECIATED() {}
#else
    virtual void PostClientMessagesSent() {}
#endif
    virtual CPlayerState *GetPlayerState(edict_t *) { return nullptr; }
    // Where the player's view is: the eyes, above the origin.
    virtual void ClientEarPosition(edict_t *e, Vector *ear_origin) = 0;
};

class IServerGameEnts {
  public:
    // The destructor takes up room at the head of the table, so it must stay declared, and first,
    // for the calls below to hit their slots.
    virtual ~IServerGameEnts() {}
    virtual void SetDebugEdictBase(edict_t *) {}
    virtual void MarkEntitiesAsTouching(edict_t *, edict_t *) {}
    virtual void FreeContainingEntity(edict_t *) {}
    // Gives the handle that the engine's calls take for an opaque entity pointer. The result can
    // be null, since not every entity has an edict.
    virtual edict_t *BaseEntityToEdict(CBaseEntity *entity) = 0;
    virtual CBaseEntity *EdictToBaseEntity(edict_t *e) = 0;
};
