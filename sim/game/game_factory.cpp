// The game library's interface factory, the one symbol it exports.
#include <cstring>

#include "game_interfaces.h"

namespace {

// The plug-in only holds these two; the effects it draws go through the temporary-entity system.
class CEffects {};
class CBotManager {};
CEffects g_Effects;
CBotManager g_BotManager;

void *FindInterface(const char *name) {
    if (strcmp(name, INTERFACEVERSION_SERVERGAMEDLL) == 0)
        return GetServerGameDLL();
    if (strcmp(name, INTERFACEVERSION_SERVERGAMECLIENTS) == 0)
        return GetServerGameClients();
    if (strcmp(name, INTERFACEVERSION_SERVERGAMEENTS) == 0)
        return GetServerGameEnts();
    if (strcmp(name, INTERFACEVERSION_PLAYERINFOMANAGER) == 0)
        return GetPlayerInfoManager();
    if (strcmp(name, "IEffects001") == 0)
        return &g_Effects;
    if (strcmp(name, "BotManager001") == 0)
        return &g_BotManager;
    if (strcmp(name, SIMGAME_INTERFACE_VERSION) == 0)
        return GetSimGame();
    return nullptr;
}

} // namespace

DLL_EXPORT __attribute__((visibility("default"))) void *CreateInterface(const char *name, int *return_code) {
    void *found = name ? FindInterface(name) : nullptr;
    if (return_code)
        *return_code = found ? IFACE_OK : IFACE_FAILED;
    return found;
}
