/*
 * Holds the engine interfaces as static pointers that the rest of the game reads directly. They
 * are null before Connect and after Disconnect, so users such as COutgoingEvent test them first.
 */
#include "game_services.h"

IVEngineServer *CGameServices::engine = nullptr;
IGameEventManager2 *CGameServices::events = nullptr;
ISimEngine *CGameServices::sim = nullptr;
ICvar *CGameServices::cvar = nullptr;
CGlobalVars *CGameServices::globals = nullptr;

bool CGameServices::Connect(CreateInterfaceFn engine_factory, CGlobalVars *vars) {
    if (!engine_factory)
        return false;
    engine = static_cast<IVEngineServer *>(engine_factory(INTERFACEVERSION_VENGINESERVER, nullptr));
    events = static_cast<IGameEventManager2 *>(engine_factory(INTERFACEVERSION_GAMEEVENTSMANAGER2, nullptr));
    sim = static_cast<ISimEngine *>(engine_factory(SIMENGINE_INTERFACE_VERSION, nullptr));
    cvar = static_cast<ICvar *>(engine_factory(VENGINE_CVAR_INTERFACE_VERSION, nullptr));
    globals = vars;
    // The test comes after all five are stored, so a false result can leave some of them set;
    // Disconnect clears them.
    return engine && events && sim && cvar && globals;
}

void CGameServices::Disconnect() {
    engine = nullptr;
    events = nullptr;
    sim = nullptr;
    cvar = nullptr;
    globals = nullptr;
}
