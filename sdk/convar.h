// Console variables and commands. A module creates them as objects; they wait in the module's own
// list until an accessor hands them to the engine's console, which then reaches them through the
// virtual operations below (so a set always runs the owning module's code).
#pragma once

#include "platform.h"

class ConVar;
class ConCommandBase;

#define FCVAR_NONE 0
#define FCVAR_SPONLY 0x40
#define FCVAR_NOTIFY 0x100       // changes are announced to the players
#define FCVAR_NEVER_AS_STRING 0x1000 // the value is never shown as text
#define FCVAR_REPLICATED 0x2000
#define FCVAR_CHEAT 0x4000       // only usable while sv_cheats is on
#define FCVAR_PLUGIN 0x40000     // created by a plug-in

// Called after every set, also a set to the text the variable already has.
typedef void (*FnChangeCallback)(ConVar *var, const char *old_value);
// Console commands read their arguments from the engine (Cmd_Argc, Cmd_Argv, Cmd_Args).
typedef void (*FnCommandCallback)(void);

class IConCommandBaseAccessor {
  public:
    virtual bool RegisterConCommandBase(ConCommandBase *base) = 0;

  protected:
    ~IConCommandBaseAccessor() {}
};

class ConCommandBase {
  public:
    ConCommandBase(const char *name, const char *help, int flags);
    virtual ~ConCommandBase();

    virtual bool IsCommand() const = 0;
    virtual bool IsBitSet(int flag) const { return (m_nFlags & flag) != 0; }
    virtual void AddFlags(int flags) { m_nFlags |= flags; }
    virtual void RemoveFlags(int flags) { m_nFlags &= ~flags; }
    virtual int GetFlags() const { return m_nFlags; }
    virtual const char *GetName() const { return m_pszName; }
    virtual const char *GetHelpText() const { return m_pszHelpString ? m_pszHelpString : ""; }

    ConCommandBase *GetNext() const { return m_pNext; }
    void SetNext(ConCommandBase *next) { m_pNext = next; }

  protected:
    // Called at the end of each derived constructor, once the object's virtual operations work:
    // hands the object to the accessor, or keeps it waiting when there is none yet.
    void Register();

  private:
    friend class ConCommandBaseMgr;

    ConCommandBase *m_pNext;
    const char *m_pszName;
    const char *m_pszHelpString;
    int m_nFlags;

    // This module's console objects not yet handed to an accessor, newest first.
    static ConCommandBase *s_pConCommandBases;
    static IConCommandBaseAccessor *s_pAccessor;
};

class ConCommandBaseMgr {
  public:
    // Hands every waiting console object to the accessor, and every later one at its creation.
    static void OneTimeInit(IConCommandBaseAccessor *accessor);
    // Forgets the accessor (at unload); objects created afterwards wait in the list again.
    static void Reset();
    // An object withdrawn from the engine waits in the list again, for the next OneTimeInit.
    static void TakeBack(ConCommandBase *base);
    // The waiting objects of this module, newest first.
    static ConCommandBase *GetWaitingList() { return ConCommandBase::s_pConCommandBases; }
};

class ConVar : public ConCommandBase {
  public:
    ConVar(const char *name, const char *default_value, int flags = 0, const char *help = nullptr,
           FnChangeCallback callback = nullptr);
    ~ConVar() override;

    bool IsCommand() const override { return false; }

    virtual void SetValue(const char *value);
    virtual void SetValue(float value);
    virtual void SetValue(int value);
    virtual void Revert();

    float GetFloat() const { return m_fValue; }
    int GetInt() const { return m_nValue; }
    bool GetBool() const { return m_nValue != 0; }
    const char *GetString() const { return m_pszString ? m_pszString : ""; }
    const char *GetDefault() const { return m_pszDefaultValue ? m_pszDefaultValue : ""; }
    // Whether a set calls back into the variable's owner (the engine times that call).
    bool HasChangeCallback() const { return m_fnChangeCallback != nullptr; }

  private:
    const char *m_pszDefaultValue;
    char *m_pszString;
    float m_fValue;
    int m_nValue;
    FnChangeCallback m_fnChangeCallback;
};

class ConCommand : public ConCommandBase {
  public:
    ConCommand(const char *name, FnCommandCallback callback, const char *help = nullptr, int flags = 0);

    bool IsCommand() const override { return true; }
    virtual void Dispatch();

  private:
    FnCommandCallback m_fnCommandCallback;
};
