// The engine's server interface and the game library's server and client callbacks.
#pragma once

#include "edict.h"
#include "interface.h"
#include "mathlib.h"

class bf_write;
class IRecipientFilter;
class ServerClass;

#define INTERFACEVERSION_VENGINESERVER "VEngineServer021"
#define INTERFACEVERSION_SERVERGAMEDLL "ServerGameDLL006"
#define INTERFACEVERSION_SERVERGAMECLIENTS "ServerGameClients003"
#define INTERFACEVERSION_SERVERGAMEENTS "ServerGameEnts001"

class IVEngineServer {
  public:
    virtual int PrecacheModel(const char *name, bool preload = false) = 0;
    virtual bool IsModelPrecached(const char *name) const = 0;
    // User id of a connected player's edict; negative for anything else.
    virtual int GetPlayerUserId(const edict_t *e) = 0;
    virtual const char *GetPlayerNetworkIDString(const edict_t *e) = 0;
    virtual int IndexOfEdict(const edict_t *e) = 0;
    // Null, or an edict carrying FL_EDICT_FREE, for an index without an entity.
    virtual edict_t *PEntityOfEntIndex(int index) = 0;
    virtual edict_t *CreateEdict(int force_index = -1) = 0;
    virtual void RemoveEdict(edict_t *e) = 0;
    // Runs the text (ending in a newline) on the server console once the current command has finished.
    virtual void ServerCommand(const char *text) = 0;
    virtual void ServerExecute() = 0;
    virtual bf_write *UserMessageBegin(IRecipientFilter *filter, int msg_type) = 0;
    virtual void MessageEnd() = 0;
    // The console command being handled: count including the name, argument i (0 the name), all arguments.
    virtual int Cmd_Argc() = 0;
    virtual const char *Cmd_Argv(int i) = 0;
    virtual const char *Cmd_Args() = 0;
    // Absolute path of the game directory, without a trailing separator.
    virtual void GetGameDir(char *buffer, int length) = 0;
    virtual void ClientPrintf(edict_t *e, const char *text) = 0;
    virtual bool IsDedicatedServer() = 0;

  protected:
    ~IVEngineServer() {}
};

class IServerGameDLL {
  public:
    virtual bool DLLInit(CreateInterfaceFn engine_factory, CreateInterfaceFn physics_factory,
                         CreateInterfaceFn filesystem_factory, CGlobalVars *globals) = 0;
    virtual void DLLShutdown() = 0;
    virtual bool LevelInit(const char *map_name, const char *map_entities, const char *old_level,
                           const char *landmark_name, bool load_game, bool background) = 0;
    virtual void ServerActivate(edict_t *edict_list, int edict_count, int client_max) = 0;
    virtual void GameFrame(bool simulating) = 0;
    virtual void LevelShutdown() = 0;
    virtual ServerClass *GetAllServerClasses() = 0;
    virtual const char *GetGameDescription() = 0;
    // Name of the user message with that id; false for an unknown id.
    virtual bool GetUserMessageInfo(int msg_type, char *name, int max_name_length, int &size) = 0;

  protected:
    ~IServerGameDLL() {}
};

class IServerGameClients {
  public:
    virtual bool ClientConnect(edict_t *e, const char *name, const char *address, char *reject,
                               int max_reject_length) = 0;
    virtual void ClientActive(edict_t *e, bool load_game) = 0;
    virtual void ClientDisconnect(edict_t *e) = 0;
    virtual void ClientPutInServer(edict_t *e, const char *player_name) = 0;
    // The command's words come from the engine's Cmd_Argc / Cmd_Argv.
    virtual void ClientCommand(edict_t *e) = 0;
    virtual void SetCommandClient(int index) = 0;
    virtual void ClientSettingsChanged(edict_t *e) = 0;
    // Where the player's view is: the eyes, above the origin.
    virtual void ClientEarPosition(edict_t *e, Vector *ear_origin) = 0;

  protected:
    ~IServerGameClients() {}
};

class IServerGameEnts {
  public:
    virtual CBaseEntity *EdictToBaseEntity(edict_t *e) = 0;
    virtual edict_t *BaseEntityToEdict(CBaseEntity *entity) = 0;

  protected:
    ~IServerGameEnts() {}
};
