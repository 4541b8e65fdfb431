// The plug-in host: loads a plug-in library, hands it the factories, the global variables and the
// hook manager through ISmmAPI, and unloads it again, taking back whatever it left behind so that
// nothing in the engine points into an unloaded library.
#pragma once

#include <string>

#include "ismmplugin.h"
#include "module_image.h"

class CallProfile;
class HookManager;

// What the host needs of the server it runs in.
class IPluginEnvironment {
  public:
    // The factories as offered to plug-ins.
    virtual CreateInterfaceFn PluginEngineFactory() = 0;
    virtual CreateInterfaceFn PluginServerFactory() = 0;
    virtual CGlobalVars *Globals() = 0;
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
    PluginHost(IPluginEnvironment &environment, HookManager &hooks, std::string file, PluginId &next_id);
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
    PluginIdentity Identity();
    // The loaded library's image; empty while none is loaded.
    const ModuleImage &Image() const { return m_image; }
    // Times every call into the plug-in by its method name; null: none.
    void SetProfile(CallProfile *profile) { m_profile = profile; }

  private:
    class Api : public ISmmAPI {
      public:
        Api(IPluginEnvironment &environment, HookManager &hooks)
            : m_environment(environment), m_hooks(hooks) {}
        CreateInterfaceFn engineFactory(bool synchronized = true) override;
        CreateInterfaceFn serverFactory(bool synchronized = true) override;
        CGlobalVars *pGlobals() override;
        void *MetaFactory(const char *name, int *return_code, PluginId *id) override;

      private:
        IPluginEnvironment &m_environment;
        HookManager &m_hooks;
    };

    // Takes back what the plug-in left, then closes the library.
    void Close();
    std::string ShortName() const;

    IPluginEnvironment &m_environment;
    HookManager &m_hooks;
    CallProfile *m_profile = nullptr;
    Api m_api;
    std::string m_file;
    void *m_library = nullptr;
    ISmmPlugin *m_plugin = nullptr;
    ModuleImage m_image;
    PluginId m_id = 0;
    PluginId &m_next_id;
};
