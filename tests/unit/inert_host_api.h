// The host's API for a plug-in driven by a test or a benchmark rather than the host: what the
// plug-in needs (its factories, the globals, the hook manager) is the deriving class's to give;
// every other call does nothing.
#pragma once

#include "ISmmPlugin.h"

class InertHostApi : public ISmmAPI {
  public:
    void LogMsg(ISmmPlugin *, const char *, ...) override {}
    CreateInterfaceFn physicsFactory(bool) override { return nullptr; }
    CreateInterfaceFn fileSystemFactory(bool) override { return nullptr; }
    void SetLastMetaReturn(META_RES) override {}
    META_RES GetLastMetaReturn() override { return MRES_IGNORED; }
    IConCommandBaseAccessor *GetCvarBaseAccessor() override { return nullptr; }
    bool RegisterConCmdBase(ISmmPlugin *, ConCommandBase *) override { return false; }
    void UnregisterConCmdBase(ISmmPlugin *, ConCommandBase *) override {}
    void ConPrint(const char *) override {}
    void ConPrintf(const char *, ...) override {}
    bool RemotePrintingAvailable() override { return false; }
    void GetApiVersions(int &, int &, int &, int &) override {}
    void GetShVersions(int &, int &) override {}
    void AddListener(ISmmPlugin *, IMetamodListener *) override {}

  protected:
    ~InertHostApi() {}
};
