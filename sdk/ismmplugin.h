// The plug-in host's side: what a plug-in implements and what the host offers it.
#pragma once

#include <cstddef>

#include "edict.h"
#include "interface.h"

typedef int PluginId;

#define PLAPI_VERSION 9
#define MMIFACE_SOURCEHOOK "ISourceHook"

class ISmmAPI {
  public:
    // The engine's and the game library's interface factories; the synchronised form is the one
    // a plug-in keeps for the rest of its life.
    virtual CreateInterfaceFn engineFactory(bool synchronized = true) = 0;
    virtual CreateInterfaceFn serverFactory(bool synchronized = true) = 0;
    virtual CGlobalVars *pGlobals() = 0;
    // The host's own interfaces, by name ("ISourceHook").
    virtual void *MetaFactory(const char *name, int *return_code, PluginId *id) = 0;

  protected:
    ~ISmmAPI() {}
};

class ISmmPlugin {
  public:
    virtual int GetApiVersion() { return PLAPI_VERSION; }
    virtual ~ISmmPlugin() {}
    virtual bool Load(PluginId id, ISmmAPI *ismm, char *error, size_t maxlen, bool late) = 0;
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
