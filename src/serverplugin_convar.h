// The plug-in's console variables and commands in the engine's console: registered at load,
// withdrawn again at unload, before any of them is released.
#pragma once

#include <vector>

#include "havlok_platform.h"

#include "convar.h"
#include "interface.h"

class ISmmAPI;
class ISmmPlugin;

// Hands console objects to the engine's console, marked as a plug-in's, and remembers each so
// that all of them can be withdrawn again and handed on afresh at the next load.
class CPluginConVarAccessor : public IConCommandBaseAccessor {
  public:
    bool RegisterConCommandBase(ConCommandBase *cmd) override;
    // Registers every remembered object the engine's console does not hold.
    void RegisterAll();
    // The engine's console lets go of every object, newest first; all stay remembered.
    void WithdrawAll();
    // The object is no longer handed on (before it is released).
    void Forget(ConCommandBase *cmd);

  private:
    struct Handed {
        ConCommandBase *base;
        bool in_console;
    };
    std::vector<Handed> handed;
};

extern CPluginConVarAccessor g_ConVarAccessor;

// The plug-in's version, for server browsers and administrators; no setting record.
extern ConVar havlok_version;

// Registers every console object created so far, and every later one at its creation, through the
// host as the plug-in's. Without a host nothing is registered.
void InitCVars(ISmmAPI *host, ISmmPlugin *plugin);

// At unload: the engine's console lets go of every object registered, and no later object is
// registered until the next InitCVars.
void WithdrawCVars();

// The one way an object enters or leaves the engine's console.
bool RegisterConsoleObject(ConCommandBase *base);
void WithdrawConsoleObject(ConCommandBase *base);
