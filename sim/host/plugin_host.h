// The plug-in host: loads a plug-in library, hands it the factories, the global variables and the
// hook manager through ISmmAPI, and unloads it again, taking back whatever it left behind so that
// nothing in the engine points into an unloaded library.
#pragma once

#include <string>
#include <vector>

#include "ISmmPlugin.h"
#include "convar.h"
#include "module_image.h"

class CallProfile;
class HostHooks;
class ICvar;

// The plug-in API versions the host accepts: older ones are out of date, newer ones unknown to it.
constexpr int kPluginApiMinimum = 7;

// What the host needs of the server it runs in.
class IPluginEnvironment {
  public:
    // The factories as offered to plug-ins.
    virtual CreateInterfaceFn PluginEngineFactory() = 0;
    virtual CreateInterfaceFn PluginServerFactory() = 0;
    virtual CGlobalVars *Globals() = 0;
    // The engine's console, which plug-ins register their console objects with.
    virtual ICvar *EngineCvar() = 0;
    // Takes a console object out of the engine's console again (the real engine's console has no
    // call for it: a host reaches into the engine's list of objects).
    virtual void UnlinkConCommandBase(ConCommandBase *base) = 0;
    // Takes back the objects of that library still registered with the engine (console objects,
    // event listeners), naming each and its owner on the console.
    virtual void ReclaimObjects(const ModuleImage &module, const std::string &owner) = 0;

  protected:
    ~IPluginEnvironment() {}
};

// The identity answers of a loaded plug-in.
struct PluginIdentity {
    std::string name, version, author, url, description;
};

class PluginHost {
  public:
    // `next_id` is the server's count of plug-in ids, shared by all its plug-ins: the hook manager
    // tells their hooks apart by it.
    PluginHost(IPluginEnvironment &environment, HostHooks &hooks, std::string file, PluginId &next_id);
    ~PluginHost();
    PluginHost(const PluginHost &) = delete;
    PluginHost &operator=(const PluginHost &) = delete;

    bool Loaded() const { return m_plugin != nullptr; }
    // Loads the library afresh and starts the plug-in; `late` while a map is running. A failure is
    // reported on the console, and the library is closed again.
    bool Load(bool late);
    // Stops the plug-in and closes the library. A plug-in may refuse, unless `force` (the server
    // is shutting down).
    bool Unload(bool force);
    // As the host's "meta pause" and "meta unpause": the plug-in is asked, and once it agrees its
    // hooks stop (or start again) running; its console objects and its event listeners stay. False
    // with the host's or the plug-in's reason.
    bool Pause(std::string &error);
    bool Unpause(std::string &error);
    bool Paused() const { return m_paused; }
    PluginId Id() const { return m_id; }
    PluginIdentity Identity();
    // The loaded library's image; empty while none is loaded.
    const ModuleImage &Image() const { return m_image; }
    // Times every call into the plug-in by its method name; null: none.
    void SetProfile(CallProfile *profile) { m_profile = profile; }

  private:
    // Registers straight with the engine, keeping no account.
    class Accessor : public IConCommandBaseAccessor {
      public:
        explicit Accessor(IPluginEnvironment &environment) : m_environment(environment) {}
        bool RegisterConCommandBase(ConCommandBase *base) override;

      private:
        IPluginEnvironment &m_environment;
    };

    class Api : public ISmmAPI {
      public:
        explicit Api(PluginHost &host) : m_host(host), m_accessor(host.m_environment) {}
        void LogMsg(ISmmPlugin *pl, const char *msg, ...) override PRINTF_FORMAT(3, 4);
        CreateInterfaceFn engineFactory(bool syn = true) override;
        CreateInterfaceFn physicsFactory(bool syn = true) override;
        CreateInterfaceFn fileSystemFactory(bool syn = true) override;
        CreateInterfaceFn serverFactory(bool syn = true) override;
        CGlobalVars *pGlobals() override;
        void SetLastMetaReturn(META_RES res) override { m_last_res = res; }
        META_RES GetLastMetaReturn() override { return m_last_res; }
        IConCommandBaseAccessor *GetCvarBaseAccessor() override { return &m_accessor; }
        bool RegisterConCmdBase(ISmmPlugin *plugin, ConCommandBase *pCommand) override;
        void UnregisterConCmdBase(ISmmPlugin *plugin, ConCommandBase *pCommand) override;
        void ConPrint(const char *str) override;
        void ConPrintf(const char *fmt, ...) override PRINTF_FORMAT(2, 3);
        bool RemotePrintingAvailable() override { return true; }
        void GetApiVersions(int &major, int &minor, int &plvers, int &plmin) override;
        void GetShVersions(int &shvers, int &shimpl) override;
        void AddListener(ISmmPlugin *plugin, IMetamodListener *pListener) override;
        void *MetaFactory(const char *iface, int *ret, PluginId *id) override;

      private:
        PluginHost &m_host;
        Accessor m_accessor;
        META_RES m_last_res = MRES_IGNORED;
    };

    // The host's own refusal of a plug-in API version it does not speak; empty when it does.
    static std::string ApiVersionRefusal(int version);
    // Takes the plug-in's console objects registered through the host out of the engine's console.
    void UnregisterConsoleObjects();
    bool SetPaused(bool paused, std::string &error);
    // Takes back what the plug-in left, then closes the library.
    void Close();
    std::string ShortName() const;

    IPluginEnvironment &m_environment;
    HostHooks &m_hooks;
    CallProfile *m_profile = nullptr;
    Api m_api;
    // Registered through RegisterConCmdBase and not unregistered since, in that order.
    std::vector<ConCommandBase *> m_console_objects;
    std::string m_file;
    void *m_library = nullptr;
    ISmmPlugin *m_plugin = nullptr;
    ModuleImage m_image;
    PluginId m_id = 0;
    bool m_paused = false;
    PluginId &m_next_id;
};
