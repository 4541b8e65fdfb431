// Services the engine offers to server plug-ins.
#pragma once

#include "edict.h"

class IServerPluginCallbacks;
class KeyValues;

// The kinds of on-screen dialog a plug-in can show a player.
typedef enum { DIALOG_MSG = 0, DIALOG_MENU, DIALOG_TEXT, DIALOG_ENTRY } DIALOG_TYPE;

#define INTERFACEVERSION_ISERVERPLUGINHELPERS "ISERVERPLUGINHELPERS001"

class IServerPluginHelpers {
  public:
    virtual void CreateMessage(edict_t *, DIALOG_TYPE, KeyValues *, IServerPluginCallbacks *) {}
    // Runs a console command as if the player had typed it.
    virtual void ClientCommand(edict_t *e, const char *command) = 0;
};
