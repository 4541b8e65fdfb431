#include "serverplugin_convar.h"

#include <algorithm>

#include "icvar.h"
#include "serverplugin_havlok.h"

CPluginConVarAccessor g_ConVarAccessor;

ConVar havlok_version("havlok_version", HAVLOK_VERSION, FCVAR_SPONLY | FCVAR_NOTIFY | FCVAR_REPLICATED,
                      "HAVLOK plugin version");

// The console the objects were registered with: the same one takes them back.
static ICvar *engine_cvar = nullptr;

bool RegisterConsoleObject(ConCommandBase *base) {
    if (!engine_cvar)
        return false;
    engine_cvar->RegisterConCommandBase(base);
    return true;
}

void WithdrawConsoleObject(ConCommandBase *base) {
    if (!engine_cvar)
        return;
    // The console's interface has no withdrawal: the object is unlinked from the console's chain.
    // The chain's first object is the engine's own, there before any plug-in's.
    ConCommandBase *prev = engine_cvar->GetCommands();
    while (prev) {
        ConCommandBase *cur = const_cast<ConCommandBase *>(prev->GetNext());
        if (cur == base) {
            prev->SetNext(const_cast<ConCommandBase *>(base->GetNext()));
            base->SetNext(nullptr);
            return;
        }
        prev = cur;
    }
}

bool CPluginConVarAccessor::RegisterConCommandBase(ConCommandBase *cmd) {
    if (!cmd)
        return false;
    cmd->AddFlags(FCVAR_PLUGIN);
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
        it->in_console = false;
    }
}

void CPluginConVarAccessor::Forget(ConCommandBase *cmd) {
    auto found = std::find_if(handed.begin(), handed.end(), [cmd](const Handed &h) { return h.base == cmd; });
    if (found == handed.end())
        return;
    if (found->in_console)
        WithdrawConsoleObject(cmd);
    handed.erase(found);
}

void InitCVars(CreateInterfaceFn engine_factory) {
    engine_cvar = engine_factory
                      ? static_cast<ICvar *>(engine_factory(VENGINE_CVAR_INTERFACE_VERSION, nullptr))
                      : nullptr;
    if (!engine_cvar)
        return;
    // Objects handed over once stay handed: those of an earlier load are registered again here.
    ConCommandBaseMgr::OneTimeInit(&g_ConVarAccessor);
    g_ConVarAccessor.RegisterAll();
}

void WithdrawCVars() {
    g_ConVarAccessor.WithdrawAll();
    engine_cvar = nullptr;
}
