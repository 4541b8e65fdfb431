// Services the engine offers to server plug-ins.
#pragma once

#include "edict.h"

#define INTERFACEVERSION_ISERVERPLUGINHELPERS "ISERVERPLUGINHELPERS001"

class IServerPluginHelpers {
  public:
    // Runs a console command as if the player had typed it.
    virtual void ClientCommand(edict_t *e, const char *command) = 0;

  protected:
    ~IServerPluginHelpers() {}
};
