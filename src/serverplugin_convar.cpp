/*
 * Keeps a list of console objects that outlasts a load, with a flag for whether the host's console
 * holds each one. InitCVars stores the host, collects newly created objects and registers the
 * remembered ones. WithdrawCVars takes them back but keeps the list for the next load.
 */
#include "serverplugin_convar.h"

#include <algorithm>

#include "havlok_platform.h"

#include "ISmmPlugin.h"
#include "serverplugin_havlok.h"

CPluginConVarAccessor g_ConVarAccessor;

ConVar havlok_version("havlok_version", HAVLOK_VERSION, FCVAR_SPONLY | FCVAR_NOTIFY | FCVAR_REPLICATED,
                      "HAVLOK plugin version");

// The host the objects were registered through: the same one takes them back, and takes back at
// unload whatever is still registered through it.
static ISmmAPI *console_host = nullptr;
static ISmmPlugin *console_plugin = nullptr;

bool RegisterConsoleObject(ConCommandBase *base) {
    return console_host && console_host->RegisterConCmdBase(console_plugin, base);
}

void WithdrawConsoleObject(ConCommandBase *base) {
    if (console_host)
        console_host->UnregisterConCmdBase(console_plugin, base);
}

bool CPluginConVarAccessor::RegisterConCommandBase(ConCommandBase *cmd) {
    if (!cmd)
        return false;
    cmd->AddFlags(FCVAR_PLUGIN);
    // Stored before registering, so an object that is refused, or arrives without a host, can
    // still be tried again by RegisterAll.
    handed.push_back(Handed{cmd, false});
    handed.back().in_console = RegisterConsoleObject(cmd);
    return handed.back().in_console;
}

void CPluginConVarAccessor::RegisterAll() {
    for (Handed &entry : handed) {
        if (!entry.in_console)
            entry.in_console = RegisterConsoleObject(entry.base);
    }
}

void CPluginConVarAccessor::WithdrawAll() {
    for (auto it = handed.rbegin(); it != handed.rend(); ++it) {
        if (it->in_console)
            WithdrawConsoleObject(it->base);
        // With the flag cleared, RegisterAll registers the object again at the next load.
        it->in_console = false;
    }
}

void CPluginConVarAccessor::Forget(ConCommandBase *cmd) {
    auto found = std::find_if(handed.begin(), handed.end(), [cmd](const Handed &h) { return h.base == cmd; });
    if (found == handed.end())
        return;
    if (found->in_console)
        WithdrawConsoleObject(cmd);
    // Erased even if not in the console, or RegisterAll would later use a released object.
    handed.erase(found);
}

void InitCVars(ISmmAPI *host, ISmmPlugin *plugin) {
    console_host = host;
    console_plugin = plugin;
    if (!console_host)
        return;
    // Objects handed over once stay handed: those of an earlier load are registered again here.
    ConCommandBaseMgr::OneTimeInit(&g_ConVarAccessor);
    g_ConVarAccessor.RegisterAll();
}

void WithdrawCVars() {
    // Must run while the host is still set: without one, the flags would be cleared but nothing
    // unregistered.
    g_ConVarAccessor.WithdrawAll();
    console_host = nullptr;
    console_plugin = nullptr;
}
