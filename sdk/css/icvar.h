// The engine's console of the css generation: a module registers and unregisters its objects one by
// one, or all of its own at once by the identifier the console gave it.
#pragma once

#include "IAppSystem.h"
#include "convar.h"

#define CVAR_INTERFACE_VERSION "VEngineCvar004"

class Color;
class IConsoleDisplayFunc;
class ICvarQuery;

class ICvar : public IAppSystem {
  public:
    virtual CVarDLLIdentifier_t AllocateDLLIdentifier() = 0;
    virtual void RegisterConCommand(ConCommandBase *pCommandBase) = 0;
    virtual void UnregisterConCommand(ConCommandBase *pCommandBase) = 0;
    virtual void UnregisterConCommands(CVarDLLIdentifier_t id) = 0;
    virtual const char *GetCommandLineValue(const char *pVariableName) = 0;
    virtual ConCommandBase *FindCommandBase(const char *name) = 0;
    virtual const ConCommandBase *FindCommandBase(const char *name) const = 0;
    virtual ConVar *FindVar(const char *var_name) = 0;
    virtual const ConVar *FindVar(const char *var_name) const = 0;
    virtual ConCommand *FindCommand(const char *name) = 0;
    virtual const ConCommand *FindCommand(const char *name) const = 0;
    virtual ConCommandBase *GetCommands(void) = 0;
    virtual const ConCommandBase *GetCommands(void) const = 0;
    virtual void InstallGlobalChangeCallback(FnChangeCallback_t callback) = 0;
    virtual void RemoveGlobalChangeCallback(FnChangeCallback_t callback) = 0;
    virtual void CallGlobalChangeCallbacks(ConVar *var, const char *pOldString, float flOldValue) = 0;
    virtual void InstallConsoleDisplayFunc(IConsoleDisplayFunc *pDisplayFunc) = 0;
    virtual void RemoveConsoleDisplayFunc(IConsoleDisplayFunc *pDisplayFunc) = 0;
    virtual void ConsoleColorPrintf(const Color &clr, const char *pFormat, ...) const = 0;
    virtual void ConsolePrintf(const char *pFormat, ...) const = 0;
    virtual void ConsoleDPrintf(const char *pFormat, ...) const = 0;
    virtual void RevertFlaggedConVars(int nFlag) = 0;
    virtual void InstallCVarQuery(ICvarQuery *pQuery) = 0;
};

// The console ConVar_Register hands this module's objects to; the module sets it.
DLL_EXPORT ICvar *g_pCVar;
