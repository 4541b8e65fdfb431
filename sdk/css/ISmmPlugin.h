// The plug-in host's side in the css generation's host: what a plug-in implements and what the host
// offers it, in the host's namespace (which every plug-in takes in whole).
#pragma once

#include <cstdarg>
#include <cstddef>

#include "edict.h"
#include "interface.h"
#include "sourcehook.h"

class ConCommandBase;
class IServerPluginCallbacks;

// The plug-in API this header speaks; the host refuses a plug-in below METAMOD_FAIL_API_V2.
#define METAMOD_PLAPI_VERSION 16
#define METAMOD_PLAPI_NAME "ISmmPlugin"
#define METAMOD_FAIL_API_V2 14
#define MMIFACE_SOURCEHOOK "ISourceHook"

// What ISmmAPI::GetSourceEngineBuild answers for the two generations HAVLOK knows.
#define SOURCE_ENGINE_EPISODEONE 2
#define SOURCE_ENGINE_CSS 13

enum { META_IFACE_OK = 0, META_IFACE_FAILED };

namespace SourceMM {

class ISmmPlugin;
class IMetamodListener;

typedef int PluginId;

class ISmmAPI {
  public:
    // Into the server's log, tagged with the plug-in's log tag; the line end is added.
    virtual void LogMsg(ISmmPlugin *pl, const char *msg, ...) = 0;
    // The synthetic factory (syn) is the one a plug-in keeps for the rest of its life.
    virtual CreateInterfaceFn GetEngineFactory(bool syn = true) = 0;
    virtual CreateInterfaceFn GetPhysicsFactory(bool syn = true) = 0;
    virtual CreateInterfaceFn GetFileSystemFactory(bool syn = true) = 0;
    virtual CreateInterfaceFn GetServerFactory(bool syn = true) = 0;
    virtual CGlobalVars *GetCGlobals() = 0;
    // Registers a console object on the plug-in's account: whatever is still registered when the
    // plug-in is unloaded, the host takes out of the engine's console.
    virtual bool RegisterConCommandBase(ISmmPlugin *plugin, ConCommandBase *pCommand) = 0;
    virtual void UnregisterConCommandBase(ISmmPlugin *plugin, ConCommandBase *pCommand) = 0;
    // To the server console, as given (no line end is added).
    virtual void ConPrint(const char *str) = 0;
    virtual void ConPrintf(const char *fmt, ...) = 0;
    virtual void GetApiVersions(int &major, int &minor, int &plvers, int &plmin) = 0;
    virtual void GetShVersions(int &shvers, int &shimpl) = 0;
    virtual void AddListener(ISmmPlugin *plugin, IMetamodListener *pListener) = 0;
    // The host's own interfaces, by name (MMIFACE_SOURCEHOOK).
    virtual void *MetaFactory(const char *iface, int *ret, PluginId *id) = 0;
    virtual int FormatIface(char iface[], size_t maxlength) = 0;
    virtual void *InterfaceSearch(CreateInterfaceFn fn, const char *iface, int max, int *ret) = 0;
    virtual const char *GetBaseDir() = 0;
    virtual size_t PathFormat(char *buffer, size_t len, const char *fmt, ...) = 0;
    virtual void ClientConPrintf(edict_t *client, const char *fmt, ...) = 0;
    virtual void *VInterfaceMatch(CreateInterfaceFn fn, const char *iface, int min = -1) = 0;
    virtual void EnableVSPListener() = 0;
    virtual int GetGameDLLVersion() = 0;
    virtual int GetUserMessageCount() = 0;
    virtual int FindUserMessage(const char *name, int *size = nullptr) = 0;
    virtual const char *GetUserMessage(int index, int *size = nullptr) = 0;
    virtual int GetVSPVersion() = 0;
    // One of the SOURCE_ENGINE_* numbers: which engine generation the server is.
    virtual int GetSourceEngineBuild() = 0;
    virtual IServerPluginCallbacks *GetVSPInfo(int *pVersion) = 0;
    virtual size_t Format(char *buffer, size_t maxlength, const char *format, ...) = 0;
    virtual size_t FormatArgs(char *buffer, size_t maxlength, const char *format, va_list ap) = 0;
};

class ISmmPlugin {
  public:
    virtual int GetApiVersion() { return METAMOD_PLAPI_VERSION; }
    virtual ~ISmmPlugin() {}
    virtual bool Load(PluginId id, ISmmAPI *ismm, char *error, size_t maxlength, bool late) = 0;
    virtual void AllPluginsLoaded() {}
    virtual bool QueryRunning(char *, size_t) { return true; }
    virtual bool Unload(char *, size_t) { return true; }
    virtual bool Pause(char *, size_t) { return true; }
    virtual bool Unpause(char *, size_t) { return true; }
    virtual const char *GetAuthor() = 0;
    virtual const char *GetName() = 0;
    virtual const char *GetDescription() = 0;
    virtual const char *GetURL() = 0;
    virtual const char *GetLicense() = 0;
    virtual const char *GetVersion() = 0;
    virtual const char *GetDate() = 0;
    virtual const char *GetLogTag() = 0;
};

} // namespace SourceMM

using namespace SourceMM;
