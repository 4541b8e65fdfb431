/*
 * Puts console objects into the engine's console and takes them out again. InitCVars fetches the
 * interface and starts registration, which reaches RegisterConCommandBase one object at a time.
 * WithdrawCVars undoes it from the list recorded there.
 */
#include "serverplugin_convar.h"

#include "icvar.h"
#include "serverplugin_havlok.h"

CPluginConVarAccessor g_ConVarAccessor;

ConVar havlok_version("havlok_version", HAVLOK_VERSION, FCVAR_SPONLY | FCVAR_NOTIFY | FCVAR_REPLICATED,
                      "HAVLOK plugin version");

// The console the objects were registered with: the same one takes them back.
static ICvar *engine_cvar = nullptr;

bool CPluginConVarAccessor::RegisterConCommandBase(ConCommandBase *cmd) {
    if (!cmd || !engine_cvar)
        return false;
    cmd->AddFlags(FCVAR_PLUGIN);
    cmd->SetNext(nullptr);
    engine_cvar->RegisterConCommandBase(cmd);
    registered.push_back(cmd);
    return true;
}

void CPluginConVarAccessor::WithdrawAll() {
    for (auto it = registered.rbegin(); it != registered.rend(); ++it) {
        if (engine_cvar)
            engine_cvar->UnregisterConCommandBase(*it);
        ConCommandBaseMgr::TakeBack(*it);
    }
    // Nothing of the list outlives the unload.
    std::vector<ConCommandBase *>().swap(registered);
}

void InitCVars(CreateInterfaceFn engine_factory) {
    engine_cvar = engine_factory
                      ? static_cast<ICvar *>(engine_factory(VENGINE_CVAR_INTERFACE_VERSION, nullptr))
                      : nullptr;
    // OneTimeInit registers the existing objects through the accessor, which refuses them while
    // engine_cvar is null.
    if (engine_cvar)
        ConCommandBaseMgr::OneTimeInit(&g_ConVarAccessor);
}

void WithdrawCVars() {
    // Reset comes first so that nothing joins the list while it is emptied; WithdrawAll still
    // needs engine_cvar, so that is cleared last.
    ConCommandBaseMgr::Reset();
    g_ConVarAccessor.WithdrawAll();
    engine_cvar = nullptr;
}
