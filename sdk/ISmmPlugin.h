// The plug-in host's side: what a plug-in implements and what the host offers it.
#pragma once

#include <cstddef>

#include "edict.h"
#include "interface.h"
#include "sourcehook.h"

class ConCommandBase;
class IConCommandBaseAccessor;
class IMetamodListener;
class ISmmPlugin;

typedef int PluginId;

// The newest plug-in API the host speaks; a plug-in answers its own in GetApiVersion.
#define PLAPI_VERSION 10
#define PLAPI_NAME "ISmmPlugin"
#define MMIFACE_SOURCEHOOK "ISourceHook"

class ISmmAPI {
  public:
    // Into the server's log, tagged with the plug-in's log tag; the line end is added.
    virtual void LogMsg(ISmmPlugin *pl, const char *msg, ...) = 0;
    // The factories of the engine, its physics, its file system and the game library; the
    // synthetic one (syn) is the one a plug-in keeps for the rest of its life.
    virtual CreateInterfaceFn engineFactory(bool syn = true) = 0;
    virtual CreateInterfaceFn physicsFactory(bool syn = true) = 0;
    virtual CreateInterfaceFn fileSystemFactory(bool syn = true) = 0;
    virtual CreateInterfaceFn serverFactory(bool syn = true) = 0;
    virtual CGlobalVars *pGlobals() = 0;
    virtual void SetLastMetaReturn(META_RES res) = 0;
    virtual META_RES GetLastMetaReturn() = 0;
    // Registers console objects with the engine without the host keeping track of them.
    virtual IConCommandBaseAccessor *GetCvarBaseAccessor() = 0;
    // Registers a console object and keeps it on the plug-in's account: whatever is still
    // registered when the plug-in is unloaded, the host takes out of the engine's console.
    virtual bool RegisterConCmdBase(ISmmPlugin *plugin, ConCommandBase *pCommand) = 0;
    virtual void UnregisterConCmdBase(ISmmPlugin *plugin, ConCommandBase *pCommand) = 0;
    // To the server console, as given (no line end is added).
    virtual void ConPrint(const char *str) = 0;
    virtual void ConPrintf(const char *fmt, ...) = 0;
    virtual bool RemotePrintingAvailable() = 0;
    virtual void GetApiVersions(int &major, int &minor, int &plvers, int &plmin) = 0;
    virtual void GetShVersions(int &shvers, int &shimpl) = 0;
    virtual void AddListener(ISmmPlugin *plugin, IMetamodListener *pListener) = 0;
    // The host's own interfaces, by name (MMIFACE_SOURCEHOOK).
    virtual void *MetaFactory(const char *iface, int *ret, PluginId *id) = 0;

  protected:
    ~ISmmAPI() {}
};

class ISmmPlugin {
  public:
    virtual int GetApiVersion() { return PLAPI_VERSION; }
    virtual ~ISmmPlugin() {}
    virtual bool Load(PluginId id, ISmmAPI *ismm, char *error, size_t maxlength, bool late) = 0;
    virtual bool QueryRunning(char *, size_t) { return true; }
    virtual bool Unload(char *error, size_t maxlen) = 0;
    virtual bool Pause(char *error, size_t maxlen) = 0;
    virtual bool Unpause(char *error, size_t maxlen) = 0;
    virtual const char *GetAuthor() = 0;
    virtual const char *GetName() = 0;
    virtual const char *GetDescription() = 0;
    virtual const char *GetURL() = 0;
    virtual const char *GetLicense() = 0;
    virtual const char *GetVersion() = 0;
    virtual const char *GetDate() = 0;
    virtual const char *GetLogTag() = 0;
    virtual void AllPluginsLoaded() = 0;
};
