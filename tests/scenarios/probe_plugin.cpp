// probe_mm.so: a second plug-in for the host's scenarios, so that two plug-ins can be loaded side
// by side. It says on the console when it is loaded and unloaded, and nothing else.
#include <cstring>

#include "dbg.h"
#include "ismmplugin.h"

namespace {

class ProbePlugin : public ISmmPlugin {
  public:
    bool Load(PluginId id, ISmmAPI *, char *, size_t, bool late) override {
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
