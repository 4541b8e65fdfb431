// The engine's console: the registry of console variables and commands.
#pragma once

class ConCommandBase;
class ConVar;

#define VENGINE_CVAR_INTERFACE_VERSION "VEngineCvar003"

class ICvar {
  public:
    virtual void RegisterConCommandBase(ConCommandBase *base) = 0;
    // Withdraws a console object before its owner releases it.
    virtual void UnregisterConCommandBase(ConCommandBase *base) = 0;
    virtual ConVar *FindVar(const char *name) = 0;
    virtual ConCommandBase *FindCommandBase(const char *name) = 0;

  protected:
    ~ICvar() {}
};
