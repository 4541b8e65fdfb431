/*
 * Takes a plug-in library through its life: opening, version check, start, identity queries and
 * unloading. Load gets the ISmmPlugin object from the library's CreateInterface, gives it a new id
 * and the Api object, and sets m_plugin only once the plug-in has accepted. A failure after the
 * library is open ends in Close, as does a successful unload; Close takes back hooks and
 * registered objects before dlclose, while their code is still mapped. Calls to ISmmPlugin methods
 * go through Timed.
 */
#include "plugin_host.h"

#include <dlfcn.h>

#include "dbg.h"
#include "engine/call_profile.h"
#include "hook_manager.h"

namespace {

// Runs one call into the plug-in, timed under the method's name when profiling.
template <class Call> auto Timed(CallProfile *profile, const char *method, Call call) {
    // The timer object lives until the function returns and so covers the whole call; calls that
    // return void pass through the same return statement.
    ScopedCallTimer timer(profile, method);
    return call();
}

} // namespace

CreateInterfaceFn PluginHost::Api::engineFactory(bool) { return m_environment.PluginEngineFactory(); }

CreateInterfaceFn PluginHost::Api::serverFactory(bool) { return m_environment.PluginServerFactory(); }

CGlobalVars *PluginHost::Api::pGlobals() { return m_environment.Globals(); }

void *PluginHost::Api::MetaFactory(const char *name, int *return_code, PluginId *) {
    void *iface = nullptr;
    // The cast to the interface comes before the conversion to void *, because the plug-in can
    // only cast the pointer back to that interface type; the address of the whole manager might
    // differ.
    if (name && std::string(name) == MMIFACE_SOURCEHOOK)
        iface = static_cast<SourceHook::ISourceHook *>(&m_hooks);
    if (return_code)
        *return_code = iface ? IFACE_OK : IFACE_FAILED;
    return iface;
}

PluginHost::PluginHost(IPluginEnvironment &environment, HookManager &hooks, std::string file,
                       PluginId &next_id)
    : m_environment(environment), m_hooks(hooks), m_api(environment, hooks), m_file(std::move(file)),
      m_next_id(next_id) {}

PluginHost::~PluginHost() {
    if (Loaded())
        Unload(true);
}

std::string PluginHost::ShortName() const {
    size_t slash = m_file.rfind('/');
    return slash == std::string::npos ? m_file : m_file.substr(slash + 1);
}

bool PluginHost::Load(bool late) {
    if (Loaded())
        return true;
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call, and RTLD_LOCAL
    // keeps the plug-in's symbols out of the lookups of other libraries.
    m_library = dlopen(m_file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_library) {
        const char *why = dlerror();
        Msg("Plug-in %s could not be opened: %s\n", ShortName().c_str(), why ? why : "unknown error");
        return false;
    }
    // Stays empty until an address inside the library is known, so a Close before that reclaims no
    // objects.
    m_image = ModuleImage();
    void *symbol = dlsym(m_library, "CreateInterface");
    CreateInterfaceFn create = reinterpret_cast<CreateInterfaceFn>(symbol);
    if (!create) {
        Msg("Plug-in %s exports no CreateInterface\n", ShortName().c_str());
        Close();
        return false;
    }
    m_image = ModuleImage::Containing(symbol);
    int return_code = IFACE_FAILED;
    ISmmPlugin *plugin = static_cast<ISmmPlugin *>(create("ISmmPlugin", &return_code));
    if (!plugin) {
        Msg("Plug-in %s offers no ISmmPlugin interface\n", ShortName().c_str());
        Close();
        return false;
    }
    int version = Timed(m_profile, "GetApiVersion", [&] { return plugin->GetApiVersion(); });
    // Compared before Load, so a plug-in built for another API version is not started with this
    // ISmmAPI.
    if (version != PLAPI_VERSION) {
        Msg("Plug-in %s speaks host API version %d, this host %d\n", ShortName().c_str(), version,
            PLAPI_VERSION);
        Close();
        return false;
    }
    // A load that fails has used up its id too, and the next attempt gets another.
    m_id = m_next_id++;
    char error[256] = "";
    if (!Timed(m_profile, "Load", [&] { return plugin->Load(m_id, &m_api, error, sizeof error, late); })) {
        // The plug-in filled this buffer, so the last byte is set to end the string whatever was
        // written.
        error[sizeof error - 1] = '\0';
        if (error[0])
            Msg("Plug-in %s failed to load: %s\n", ShortName().c_str(), error);
        else
            Msg("Plug-in %s failed to load\n", ShortName().c_str());
        Close();
        return false;
    }
    m_plugin = plugin;
    Timed(m_profile, "AllPluginsLoaded", [&] { m_plugin->AllPluginsLoaded(); });
    return true;
}

bool PluginHost::Unload(bool force) {
    if (!Loaded())
        return false;
    char error[256] = "";
    // The plug-in is asked even when forced; then only its refusal is ignored.
    if (!Timed(m_profile, "Unload", [&] { return m_plugin->Unload(error, sizeof error); }) && !force) {
        error[sizeof error - 1] = '\0';
        Msg("Plug-in %s refused to unload%s%s\n", ShortName().c_str(), error[0] ? ": " : "", error);
        return false;
    }
    m_plugin = nullptr;
    Close();
    return true;
}

void PluginHost::Close() {
    for (const std::string &hook : m_hooks.RemovePluginHooks(m_id))
        Msg("Plug-in %s left its hook on %s in place; removed\n", ShortName().c_str(), hook.c_str());
    if (!m_image.Empty())
        m_environment.ReclaimObjects(m_image, "Plug-in " + ShortName());
    if (m_library && dlclose(m_library) != 0) {
        const char *why = dlerror();
        Msg("Plug-in %s could not be closed: %s\n", ShortName().c_str(), why ? why : "unknown error");
    }
    // Reset even if dlclose failed, so that a later Load starts from a clean state.
    m_library = nullptr;
    m_image = ModuleImage();
    m_id = 0;
}

PluginIdentity PluginHost::Identity() {
    PluginIdentity identity;
    if (!m_plugin)
        return identity;
    // Copies the answer into a string, so the identity stays usable after the library is closed.
    auto text = [this](const char *method, const char *(ISmmPlugin::*query)()) {
        const char *value = Timed(m_profile, method, [&] { return (m_plugin->*query)(); });
        return std::string(value ? value : "");
    };
    identity.name = text("GetName", &ISmmPlugin::GetName);
    identity.version = text("GetVersion", &ISmmPlugin::GetVersion);
    identity.author = text("GetAuthor", &ISmmPlugin::GetAuthor);
    identity.url = text("GetURL", &ISmmPlugin::GetURL);
    identity.description = text("GetDescription", &ISmmPlugin::GetDescription);
    return identity;
}
