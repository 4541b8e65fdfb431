// The plug-in's console variables and commands in the engine's console: registered at load,
// withdrawn again at unload, before any of them is released.
#pragma once

#include <vector>

#include "convar.h"
#include "interface.h"

// Hands console objects to the engine's console, marked as a plug-in's, and remembers each so
// that all of them can be withdrawn again.
class CPluginConVarAccessor : public IConCommandBaseAccessor {
  public:
    bool RegisterConCommandBase(ConCommandBase *cmd) override;
    // Withdraws every object from the engine's console, newest first; each waits in this module's
    // list again, so that a later InitCVars registers it afresh.
    void WithdrawAll();

  private:
    std::vector<ConCommandBase *> registered;
};

extern CPluginConVarAccessor g_ConVarAccessor;

// The plug-in's version, for server browsers and administrators; no setting record.
extern ConVar havlok_version;

// Registers every console object created so far, and every later one at its creation. Without the
// engine's console interface nothing is registered.
void InitCVars(CreateInterfaceFn engine_factory);

// At unload: the engine's console lets go of every object registered, and no later object is
// registered until the next InitCVars.
void WithdrawCVars();
