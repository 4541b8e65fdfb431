// probe_mm.so: a second plug-in for the host's scenarios, so that two plug-ins can be loaded side
// by side. It says on the console when it is loaded and unloaded. Built with PROBE_API_VERSION it
// answers that plug-in API version; with PROBE_REGISTERS_COMMAND it registers the console command
// "probe_command" through the host at load and leaves it to the host at unload.
#include <cstring>

#include "ISmmPlugin.h"
#include "convar.h"
#include "dbg.h"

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
    bool Load(PluginId id, ISmmAPI *ismm, char *, size_t, bool late) override {
#if PROBE_REGISTERS_COMMAND
        ismm->RegisterConCmdBase(this, &g_probe_command);
#else
        (void)ismm;
#endif
        Msg("Probe plug-in loaded (id %d, late %d)\n", id, late ? 1 : 0);
        return true;
    }
    bool Unload(char *, size_t) override {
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
};

ProbePlugin g_probe;

} // namespace

DLL_EXPORT __attribute__((visibility("default"))) void *CreateInterface(const char *name, int *return_code) {
    bool known = name && strcmp(name, "ISmmPlugin") == 0;
    if (return_code)
        *return_code = known ? IFACE_OK : IFACE_FAILED;
    return known ? static_cast<ISmmPlugin *>(&g_probe) : nullptr;
}
