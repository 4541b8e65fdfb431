// The engine's console: the registry of console variables and commands, chained through the
// objects' own m_pNext.
#pragma once

#include "IAppSystem.h"
#include "convar.h"

#define VENGINE_CVAR_INTERFACE_VERSION "VEngineCvar003"

class ICvar : public IAppSystem {
  public:
    virtual void RegisterConCommandBase(ConCommandBase *variable) = 0;
    // The value of a "+name value" on the server's command line: none, unless a console offers it.
    virtual char const *GetCommandLineValue(char const *) { return nullptr; }
    virtual ConVar *FindVar(const char *var_name) = 0;
    virtual const ConVar *FindVar(const char *var_name) const {
        return const_cast<ICvar *>(this)->FindVar(var_name);
    }
    // The head of the chain: the way to walk, and to unlink from, the registered objects.
    virtual ConCommandBase *GetCommands(void) = 0;
};
