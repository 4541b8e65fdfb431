// probe_mm.so: a second plug-in for the host's scenarios, so that two plug-ins can be loaded side
// by side. It says on the console when it is loaded and unloaded. Built with PROBE_API_VERSION it
// answers that plug-in API version; with PROBE_REGISTERS_COMMAND it registers the console command
// "probe_command" through the host at load and leaves it to the host at unload. With PROBE_HOOKS it
// hooks the game's ClientConnect (turning "Mallory" away) and ClientPutInServer (saying so), through
// the host's hook manager, and takes both off at unload; it is then built against the hook macros of
// the manager the server uses.
#include <cstdio>
#include <cstring>

#include "ISmmPlugin.h"
#include "convar.h"
#include "dbg.h"
#include "eiface.h"

#if PROBE_HOOKS
SourceHook::ISourceHook *g_SHPtr = nullptr;
SourceHook::Plugin g_PLID = 0;

SH_DECL_HOOK5(IServerGameClients, ClientConnect, SH_NOATTRIB, 0, bool, edict_t *, const char *, const char *, char *,
              int);
SH_DECL_HOOK2_void(IServerGameClients, ClientPutInServer, SH_NOATTRIB, 0, edict_t *, const char *);
#endif

namespace {

#if PROBE_REGISTERS_COMMAND
void probe_command() { Msg("Probe command ran\n"); }
ConCommand g_probe_command("probe_command", probe_command, "the probe's command");
#endif

class ProbePlugin : public ISmmPlugin {
  public:
#ifdef PROBE_API_VERSION
    int GetApiVersion() override { return PROBE_API_VERSION; }
#endif
    bool Load(PluginId id, ISmmAPI *ismm, char *error, size_t maxlength, bool late) override {
#if PROBE_REGISTERS_COMMAND
        ismm->RegisterConCmdBase(this, &g_probe_command);
#elif PROBE_HOOKS
        g_SHPtr = static_cast<SourceHook::ISourceHook *>(ismm->MetaFactory(MMIFACE_SOURCEHOOK, nullptr, nullptr));
        g_PLID = id;
        m_clients = static_cast<IServerGameClients *>(
            ismm->serverFactory()(INTERFACEVERSION_SERVERGAMECLIENTS, nullptr));
        if (!g_SHPtr || !m_clients) {
            snprintf(error, maxlength, "no hook manager or no game clients interface");
            return false;
        }
        SH_ADD_HOOK_MEMFUNC(IServerGameClients, ClientConnect, m_clients, this, &ProbePlugin::OnClientConnect, false);
        SH_ADD_HOOK_MEMFUNC(IServerGameClients, ClientPutInServer, m_clients, this, &ProbePlugin::OnPutInServer,
                            true);
#else
        (void)ismm;
#endif
        (void)error;
        (void)maxlength;
        Msg("Probe plug-in loaded (id %d, late %d)\n", id, late ? 1 : 0);
        return true;
    }
    bool Unload(char *, size_t) override {
#if PROBE_HOOKS
        SH_REMOVE_HOOK_MEMFUNC(IServerGameClients, ClientConnect, m_clients, this, &ProbePlugin::OnClientConnect,
                               false);
        SH_REMOVE_HOOK_MEMFUNC(IServerGameClients, ClientPutInServer, m_clients, this, &ProbePlugin::OnPutInServer,
                               true);
#endif
        Msg("Probe plug-in unloaded\n");
        return true;
    }
    bool Pause(char *, size_t) override { return true; }
    bool Unpause(char *, size_t) override { return true; }
    const char *GetAuthor() override { return "HAVLOK tests"; }
    const char *GetName() override { return "Probe"; }
    const char *GetDescription() override { return "a second plug-in for the host's tests"; }
    const char *GetURL() override { return "none"; }
    const char *GetLicense() override { return "none"; }
    const char *GetVersion() override { return "1"; }
    const char *GetDate() override { return "none"; }
    const char *GetLogTag() override { return "PROBE"; }
    void AllPluginsLoaded() override {}

#if PROBE_HOOKS
  private:
    bool OnClientConnect(edict_t *, const char *name, const char *, char *reject, int maxrejectlen) {
        if (strcmp(name, "Mallory") == 0) {
            snprintf(reject, (size_t)maxrejectlen, "the probe turns Mallory away");
            RETURN_META_VALUE(MRES_SUPERCEDE, false);
        }
        RETURN_META_VALUE(MRES_IGNORED, true);
    }
    void OnPutInServer(edict_t *, const char *name) {
        Msg("Probe saw %s put in server\n", name);
        RETURN_META(MRES_IGNORED);
    }

    IServerGameClients *m_clients = nullptr;
#endif
};

ProbePlugin g_probe;

} // namespace

DLL_EXPORT __attribute__((visibility("default"))) void *CreateInterface(const char *name, int *return_code) {
    bool known = name && strcmp(name, "ISmmPlugin") == 0;
    if (return_code)
        *return_code = known ? IFACE_OK : IFACE_FAILED;
    return known ? static_cast<ISmmPlugin *>(&g_probe) : nullptr;
}
