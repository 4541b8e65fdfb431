// Console variables and commands. A module creates them as objects; each joins the module's own
// list at its creation and is handed to the accessor once there is one. The engine's console then
// chains them through their m_pNext and reaches them through the virtual operations below, so a
// set always runs the owning module's code.
#pragma once

#include "platform.h"

class ConVar;
class ConCommand;
class ConCommandBase;

#define FCVAR_NONE 0
#define FCVAR_UNREGISTERED (1 << 0) // kept out of the module's list and never handed on
#define FCVAR_SPONLY (1 << 6)
#define FCVAR_NOTIFY (1 << 8)           // changes are announced to the players
#define FCVAR_NEVER_AS_STRING (1 << 12) // the value is never shown as text
#define FCVAR_REPLICATED (1 << 13)
#define FCVAR_CHEAT (1 << 14)  // only usable while sv_cheats is on
#define FCVAR_PLUGIN (1 << 18) // created by a plug-in

#define COMMAND_COMPLETION_MAXITEMS 64
#define COMMAND_COMPLETION_ITEM_LENGTH 64

// Called after a set that reached the text: every set by text, a numeric set only on a change.
typedef void (*FnChangeCallback)(ConVar *var, char const *pOldString);
// Console commands read their arguments from the engine (Cmd_Argc, Cmd_Argv, Cmd_Args).
typedef void (*FnCommandCallback)(void);
typedef int (*FnCommandCompletionCallback)(
    char const *partial, char commands[COMMAND_COMPLETION_MAXITEMS][COMMAND_COMPLETION_ITEM_LENGTH]);

class IConCommandBaseAccessor {
  public:
    virtual bool RegisterConCommandBase(ConCommandBase *pVar) = 0;
};

class ConCommandBaseMgr {
  public:
    // Hands every object of this module not yet handed on to the accessor, and every later one at
    // its creation.
    static void OneTimeInit(IConCommandBaseAccessor *pAccessor);
};

class ConCommandBase {
    friend class ConCommandBaseMgr;
    friend class ConVar;
    friend class ConCommand;

  public:
    ConCommandBase(void);
    ConCommandBase(char const *pName, char const *pHelpString = 0, int flags = 0);
    virtual ~ConCommandBase(void);

    virtual bool IsCommand(void) const;
    virtual bool IsBitSet(int flag) const;
    virtual void AddFlags(int flags);
    virtual char const *GetName(void) const;
    virtual char const *GetHelpText(void) const;

    const ConCommandBase *GetNext(void) const;
    void SetNext(ConCommandBase *next);

    // Whether the object was handed to an accessor.
    virtual bool IsRegistered(void) const;

    // This module's objects, newest first, linked through m_pNext until an engine's console
    // takes them into its own chain.
    static ConCommandBase const *GetCommands(void);

  protected:
    virtual void Create(char const *pName, char const *pHelpString = 0, int flags = 0);
    // Hands the object to the accessor, once.
    virtual void Init();

    ConCommandBase *m_pNext;

  private:
    bool m_bRegistered;
    char const *m_pszName;
    char const *m_pszHelpString;
    int m_nFlags;

  protected:
    static ConCommandBase *s_pConCommandBases;
    static IConCommandBaseAccessor *s_pAccessor;
};

class ConCommand : public ConCommandBase {
  public:
    typedef ConCommandBase BaseClass;

    ConCommand(void);
    ConCommand(char const *pName, FnCommandCallback callback, char const *pHelpString = 0, int flags = 0,
               FnCommandCompletionCallback completionFunc = 0);
    virtual ~ConCommand(void);

    virtual bool IsCommand(void) const;
    virtual int
    AutoCompleteSuggest(char const *partial,
                        char commands[COMMAND_COMPLETION_MAXITEMS][COMMAND_COMPLETION_ITEM_LENGTH]);
    virtual bool CanAutoComplete(void);
    virtual void Dispatch(void);

  private:
    virtual void Create(char const *pName, FnCommandCallback callback, char const *pHelpString = 0,
                        int flags = 0, FnCommandCompletionCallback completionFunc = 0);

    FnCommandCallback m_fnCommandCallback;
    FnCommandCompletionCallback m_fnCompletionCallback;
    bool m_bHasCompletionCallback;
};

class ConVar : public ConCommandBase {
  public:
    typedef ConCommandBase BaseClass;

    ConVar(char const *pName, char const *pDefaultValue, int flags = 0);
    ConVar(char const *pName, char const *pDefaultValue, int flags, char const *pHelpString);
    ConVar(char const *pName, char const *pDefaultValue, int flags, char const *pHelpString, bool bMin,
           float fMin, bool bMax, float fMax);
    ConVar(char const *pName, char const *pDefaultValue, int flags, char const *pHelpString,
           FnChangeCallback callback);
    ConVar(char const *pName, char const *pDefaultValue, int flags, char const *pHelpString, bool bMin,
           float fMin, bool bMax, float fMax, FnChangeCallback callback);
    virtual ~ConVar(void);

    virtual bool IsBitSet(int flag) const;
    virtual char const *GetHelpText(void) const;
    virtual bool IsRegistered(void) const;
    virtual char const *GetName(void) const;
    virtual void AddFlags(int flags);
    virtual bool IsCommand(void) const;

    float GetFloat(void) const { return m_pParent->m_fValue; }
    int GetInt(void) const { return m_pParent->m_nValue; }
    bool GetBool() const { return !!GetInt(); }
    char const *GetString(void) const {
        if (m_nFlags & FCVAR_NEVER_AS_STRING)
            return "FCVAR_NEVER_AS_STRING";
        return m_pParent->m_pszString ? m_pParent->m_pszString : "";
    }

    virtual void SetValue(char const *value);
    virtual void SetValue(float value);
    virtual void SetValue(int value);

    void Revert(void);
    bool GetMin(float &minVal) const;
    bool GetMax(float &maxVal) const;
    char const *GetDefault(void) const;

  private:
    virtual void InternalSetValue(char const *value);
    virtual void InternalSetFloatValue(float fNewValue);
    virtual void InternalSetIntValue(int nValue);
    // Keeps a value within the bounds; true when it had to move it.
    virtual bool ClampValue(float &value);
    virtual void ChangeStringValue(char const *tempVal);
    virtual void Create(char const *pName, char const *pDefaultValue, int flags = 0,
                        char const *pHelpString = 0, bool bMin = false, float fMin = 0.0, bool bMax = false,
                        float fMax = false, FnChangeCallback callback = 0);
    virtual void Init();

    // The variable of this name first created; every copy reads and sets that one's value.
    ConVar *m_pParent;
    char const *m_pszDefaultValue;
    char *m_pszString;
    int m_StringLength; // of the buffer m_pszString
    float m_fValue;
    int m_nValue;
    bool m_bHasMin;
    float m_fMinVal;
    bool m_bHasMax;
    float m_fMaxVal;
    FnChangeCallback m_fnChangeCallback;
};
