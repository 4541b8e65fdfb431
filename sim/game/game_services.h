// The engine's interfaces the game library works with, taken from the engine factory at DLLInit.
#pragma once

#include "eiface.h"
#include "icvar.h"
#include "igameevents.h"
#include "simgame.h"

class CGameServices {
  public:
    // Takes every interface from the factory; false when one the game cannot run without is missing.
    static bool Connect(CreateInterfaceFn engine_factory, CGlobalVars *globals);
    static void Disconnect();

    static IVEngineServer *engine;
    static IGameEventManager2 *events;
    static ISimEngine *sim;
    static ICvar *cvar; // sv_cheats is read through it
    static CGlobalVars *globals;
};
