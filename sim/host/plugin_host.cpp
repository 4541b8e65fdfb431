/*
 * Loads one plug-in library, gives it the host's services while it runs, and takes back whatever
 * it left behind. Load opens the library, gets its ISmmPlugin object through CreateInterface,
 * checks the API version and only then runs the plug-in's own Load; m_plugin is set once that has
 * succeeded. The plug-in calls back through Api, which forwards to the environment and the hook
 * manager and records console objects in m_console_objects. A failure after the library is open,
 * like an accepted or forced unload, ends in Close, which cleans up while the library is still
 * mapped.
 */
#include "plugin_host.h"

#include <algorithm>
#include <cstdarg>
#include <dlfcn.h>

#include "dbg.h"
#include "engine/call_profile.h"
#include "host_hooks.h"
#include "icvar.h"

namespace {

// Runs one call into the plug-in, timed under the method's name when profiling.
template <class Call> auto Timed(CallProfile *profile, const char *method, Call call) {
    // Lives until call() has returned, so the sample covers the whole call; returning the
    // expression directly lets void calls through as well.
    ScopedCallTimer timer(profile, method);
    return call();
}

} // namespace

bool PluginHost::Accessor::RegisterConCommandBase(ConCommandBase *base) {
    // The engine's console chains what it is given; a link left from before would cut it.
    base->SetNext(nullptr);
    // An object that came straight here, past RegisterConCmdBase, would be missing from
    // m_console_objects, and UnregisterConsoleObjects would pass it over.
    m_environment.EngineCvar()->RegisterConCommandBase(base);
    return true;
}

void PluginHost::Api::LogMsg(ISmmPlugin *pl, const char *msg, ...) {
    char text[2048];
    va_list args;
    va_start(args, msg);
    // Longer messages are cut to 2047 characters. The result is printed through %s, so a percent
    // sign in it is not read as a format again.
    vsnprintf(text, sizeof text, msg, args);
    va_end(args);
    Msg("[%s] %s\n", pl ? pl->GetLogTag() : "", text);
}

CreateInterfaceFn PluginHost::Api::engineFactory(bool) { return m_host.m_environment.PluginEngineFactory(); }

// The simulated engine has neither physics nor a file system library of its own: its one factory
// answers for them.
CreateInterfaceFn PluginHost::Api::physicsFactory(bool) { return m_host.m_environment.PluginEngineFactory(); }

CreateInterfaceFn PluginHost::Api::fileSystemFactory(bool) { return m_host.m_environment.PluginEngineFactory(); }

CreateInterfaceFn PluginHost::Api::serverFactory(bool) { return m_host.m_environment.PluginServerFactory(); }

CGlobalVars *PluginHost::Api::pGlobals() { return m_host.m_environment.Globals(); }

bool PluginHost::Api::RegisterConCmdBase(ISmmPlugin *, ConCommandBase *pCommand) {
    if (!pCommand)
        return false;
    m_host.m_console_objects.push_back(pCommand);
    return m_accessor.RegisterConCommandBase(pCommand);
}

void PluginHost::Api::UnregisterConCmdBase(ISmmPlugin *, ConCommandBase *pCommand) {
    if (!pCommand)
        return;
    std::vector<ConCommandBase *> &objects = m_host.m_console_objects;
    // Takes out every copy of the pointer: an object registered twice leaves no entry behind for
    // Close to unlink after the plug-in may have destroyed it.
    objects.erase(std::remove(objects.begin(), objects.end(), pCommand), objects.end());
    m_host.m_environment.UnlinkConCommandBase(pCommand);
}

void PluginHost::Api::ConPrint(const char *str) { Msg("%s", str ? str : ""); }

void PluginHost::Api::ConPrintf(const char *fmt, ...) {
    char text[4096];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    Msg("%s", text);
}

// The host's interface numbers: major 1 (breaking changes), minor 5 (additions), and the plug-in
// API versions it accepts.
void PluginHost::Api::GetApiVersions(int &major, int &minor, int &plvers, int &plmin) {
    major = 1;
    minor = 5;
    plvers = PLAPI_VERSION;
    plmin = kPluginApiMinimum;
}

void PluginHost::Api::GetShVersions(int &shvers, int &shimpl) { m_host.m_hooks.Versions(shvers, shimpl); }

// The simulated host sends none of the host's events (plug-in loads, level changes, factory
// queries): a listener is accepted and never called.
void PluginHost::Api::AddListener(ISmmPlugin *, IMetamodListener *) {}

void *PluginHost::Api::MetaFactory(const char *iface, int *ret, PluginId *id) {
    void *found = nullptr;
    // The name must match exactly, case included; a null or different name yields null and
    // IFACE_FAILED.
    if (iface && std::string(iface) == MMIFACE_SOURCEHOOK)
        found = m_host.m_hooks.PluginInterface();
    if (ret)
        *ret = found ? IFACE_OK : IFACE_FAILED;
    if (id)
        *id = 0; // no plug-in stands in for the host's own interfaces
    return found;
}

PluginHost::PluginHost(IPluginEnvironment &environment, HostHooks &hooks, std::string file,
                       PluginId &next_id)
    : m_environment(environment), m_hooks(hooks), m_api(*this), m_file(std::move(file)),
      m_next_id(next_id) {}

// Forced, so a plug-in that refuses to unload cannot outlive its host object.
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
    // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL
    // keeps one plug-in's symbols from resolving those of libraries opened later.
    m_library = dlopen(m_file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_library) {
        const char *why = dlerror();
        Msg("Plug-in %s could not be opened: %s\n", ShortName().c_str(), why ? why : "unknown error");
        return false;
    }
    m_image = ModuleImage();
    void *symbol = dlsym(m_library, "CreateInterface");
    CreateInterfaceFn create = reinterpret_cast<CreateInterfaceFn>(symbol);
    if (!create) {
        Msg("Plug-in %s exports no CreateInterface\n", ShortName().c_str());
        Close();
        return false;
    }
    // CreateInterface lies inside the library, so its address identifies the image. It is found
    // before any object is requested, so that every later failure lets Close reclaim what the
    // library left.
    m_image = ModuleImage::Containing(symbol);
    int return_code = IFACE_FAILED;
    ISmmPlugin *plugin = static_cast<ISmmPlugin *>(create("ISmmPlugin", &return_code));
    if (!plugin) {
        Msg("Plug-in %s offers no ISmmPlugin interface\n", ShortName().c_str());
        Close();
        return false;
    }
    int version = Timed(m_profile, "GetApiVersion", [&] { return plugin->GetApiVersion(); });
    std::string refusal = ApiVersionRefusal(version);
    if (!refusal.empty()) {
        Msg("Plug-in %s failed to load: %s\n", ShortName().c_str(), refusal.c_str());
        Close();
        return false;
    }
    // Taken only after the version check. If the counter stands at 3, this plug-in gets 3 and the
    // counter moves to 4, even when its Load then fails.
    m_id = m_next_id++;
    char error[256] = "";
    if (!Timed(m_profile, "Load", [&] { return plugin->Load(m_id, &m_api, error, sizeof error, late); })) {
        // The plug-in may have filled the buffer without ending the text.
        error[sizeof error - 1] = '\0';
        if (error[0])
            Msg("Plug-in %s failed to load: %s\n", ShortName().c_str(), error);
        else
            Msg("Plug-in %s failed to load\n", ShortName().c_str());
        Close();
        return false;
    }
    m_plugin = plugin;
    // Sent right after this plug-in's own Load, not once after a whole batch.
    Timed(m_profile, "AllPluginsLoaded", [&] { m_plugin->AllPluginsLoaded(); });
    return true;
}

bool PluginHost::Unload(bool force) {
    if (!Loaded())
        return false;
    char error[256] = "";
    // The plug-in's Unload stands before the test of force so that it runs even in a forced
    // unload; with the operands swapped, && would skip it.
    if (!Timed(m_profile, "Unload", [&] { return m_plugin->Unload(error, sizeof error); }) && !force) {
        error[sizeof error - 1] = '\0';
        Msg("Plug-in %s refused to unload%s%s\n", ShortName().c_str(), error[0] ? ": " : "", error);
        return false;
    }
    m_plugin = nullptr;
    Close();
    return true;
}

bool PluginHost::Pause(std::string &error) {
    return SetPaused(true, error);
}

bool PluginHost::Unpause(std::string &error) {
    return SetPaused(false, error);
}

// Asking for the state already held is refused without calling the plug-in. When the plug-in
// itself refuses, its text goes to error, possibly empty, and nothing changes.
bool PluginHost::SetPaused(bool paused, std::string &error) {
    if (!Loaded() || m_paused == paused) {
        error = paused ? "Plugin cannot be paused" : "Plugin cannot be unpaused";
        return false;
    }
    char text[256] = "";
    const char *method = paused ? "Pause" : "Unpause";
    bool agreed = Timed(m_profile, method, [&] {
        return paused ? m_plugin->Pause(text, sizeof text) : m_plugin->Unpause(text, sizeof text);
    });
    if (!agreed) {
        text[sizeof text - 1] = '\0';
        error = text;
        return false;
    }
    // Switched only after the plug-in agreed: its hooks are still active while its Pause runs, and
    // still held back while its Unpause runs.
    m_hooks.PausePlugin(m_id, paused);
    m_paused = paused;
    return true;
}

// Empty means accepted. Both bounds are inclusive: with a minimum of 11, version 11 passes and 10
// is refused.
std::string PluginHost::ApiVersionRefusal(int version) {
    char text[128] = "";
    if (version < kPluginApiMinimum)
        snprintf(text, sizeof text, "Plugin API %d is out of date with required minimum (%d)", version,
                 kPluginApiMinimum);
    else if (version > PLAPI_VERSION)
        snprintf(text, sizeof text, "Plugin API %d is newer than internal version (%d)", version, PLAPI_VERSION);
    return text;
}

void PluginHost::UnregisterConsoleObjects() {
    std::vector<ConCommandBase *> objects;
    // The list is emptied first, so an unregistration arriving during the loop cannot alter the
    // vector being walked.
    objects.swap(m_console_objects);
    for (ConCommandBase *base : objects)
        m_environment.UnlinkConCommandBase(base);
}

// Order matters: hook handlers, console objects and other leftovers may have their code or data in
// the library, so they are detached before dlclose. m_id is reset only afterwards, because
// UnloadPlugin needs it.
void PluginHost::Close() {
    for (const std::string &hook : m_hooks.UnloadPlugin(m_id))
        Msg("Plug-in %s left its hook on %s in place; removed\n", ShortName().c_str(), hook.c_str());
    // As the real host does, quietly: these are the host's to take back.
    UnregisterConsoleObjects();
    if (!m_image.Empty())
        m_environment.ReclaimObjects(m_image, "Plug-in " + ShortName());
    if (m_library && dlclose(m_library) != 0) {
        const char *why = dlerror();
        Msg("Plug-in %s could not be closed: %s\n", ShortName().c_str(), why ? why : "unknown error");
    }
    // Dropped even when dlclose failed, so a later Load starts afresh.
    m_library = nullptr;
    m_image = ModuleImage();
    m_id = 0;
    // Without this, a plug-in unloaded while paused would, once loaded again, have its next Pause
    // refused.
    m_paused = false;
}

PluginIdentity PluginHost::Identity() {
    PluginIdentity identity;
    if (!m_plugin)
        return identity;
    auto text = [this](const char *method, const char *(ISmmPlugin::*query)()) {
        // A null answer becomes an empty string, and the text is copied, so the identity stays
        // valid after the library is closed.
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
