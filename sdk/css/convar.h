// Console variables and commands of the css generation. A module creates them as objects and hands
// them to the engine's console (ICvar::RegisterConCommand) itself; a command's arguments come with
// each call as a CCommand, and a variable is reached by the engine through its IConVar face.
#pragma once

#include "platform.h"
#include "utlvector.h"

class ConVar;
class CCommand;
class ConCommand;
class ConCommandBase;
class IConVar;

typedef int CVarDLLIdentifier_t;

#define FCVAR_NONE 0
#define FCVAR_UNREGISTERED (1 << 0) // kept out of the module's list and never handed on
#define FCVAR_SPONLY (1 << 6)
#define FCVAR_NOTIFY (1 << 8)           // changes are announced to the players
#define FCVAR_NEVER_AS_STRING (1 << 12) // the value is never shown as text
#define FCVAR_REPLICATED (1 << 13)
#define FCVAR_CHEAT (1 << 14) // only usable while sv_cheats is on

#define COMMAND_COMPLETION_MAXITEMS 64
#define COMMAND_COMPLETION_ITEM_LENGTH 64

// Called after a change, with the value before it in both forms.
typedef void (*FnChangeCallback_t)(IConVar *var, const char *pOldValue, float flOldValue);
typedef void (*FnCommandCallbackV1_t)(void);
typedef void (*FnCommandCallback_t)(const CCommand &command);
typedef int (*FnCommandCompletionCallback)(
    const char *partial, char commands[COMMAND_COMPLETION_MAXITEMS][COMMAND_COMPLETION_ITEM_LENGTH]);

// What the engine's console sees of a variable, wherever the variable was created.
class IConVar {
  public:
    virtual void SetValue(const char *pValue) = 0;
    virtual void SetValue(float flValue) = 0;
    virtual void SetValue(int nValue) = 0;
    virtual const char *GetName(void) const = 0;
    virtual bool IsFlagSet(int nFlag) const = 0;
};

class IConCommandBaseAccessor {
  public:
    virtual bool RegisterConCommandBase(ConCommandBase *pVar) = 0;
};

class ICommandCallback {
  public:
    virtual void CommandCallback(const CCommand &command) = 0;
};

class ICommandCompletionCallback {
  public:
    virtual int CommandCompletionCallback(const char *pPartial, CUtlVector<CUtlString> &commands) = 0;
};

class ConCommandBase {
    friend class ConVar;
    friend class ConCommand;

  public:
    ConCommandBase(void);
    ConCommandBase(const char *pName, const char *pHelpString = 0, int flags = 0);
    virtual ~ConCommandBase(void);

    virtual bool IsCommand(void) const;
    virtual bool IsFlagSet(int flag) const;
    virtual void AddFlags(int flags);
    virtual const char *GetName(void) const;
    virtual const char *GetHelpText(void) const;

    const ConCommandBase *GetNext(void) const;
    ConCommandBase *GetNext(void);
    void SetNext(ConCommandBase *pBase) { m_pNext = pBase; }

    virtual bool IsRegistered(void) const;
    // The module the object belongs to, as the console numbered it (ICvar::AllocateDLLIdentifier).
    virtual CVarDLLIdentifier_t GetDLLIdentifier() const;

  protected:
    virtual void Create(const char *pName, const char *pHelpString = 0, int flags = 0);
    virtual void Init();

  private:
    ConCommandBase *m_pNext;
    bool m_bRegistered;
    const char *m_pszName;
    const char *m_pszHelpString;
    int m_nFlags;

  protected:
    static ConCommandBase *s_pConCommandBases;
    static IConCommandBaseAccessor *s_pAccessor;
};

// One command line, split into its arguments: argument 0 is the command's name.
class CCommand {
  public:
    CCommand();
    CCommand(int nArgC, const char **ppArgV);

    int ArgC() const { return m_nArgc; }
    const char **ArgV() const { return m_nArgc ? const_cast<const char **>(m_ppArgv) : nullptr; }
    // Everything after argument 0, as typed.
    const char *ArgS() const { return m_nArgv0Size ? m_pArgSBuffer + m_nArgv0Size : ""; }
    const char *GetCommandString() const { return m_nArgc ? m_pArgSBuffer : ""; }
    const char *Arg(int nIndex) const { return nIndex >= 0 && nIndex < m_nArgc ? m_ppArgv[nIndex] : ""; }
    const char *operator[](int nIndex) const { return Arg(nIndex); }
    static int MaxCommandLength() { return COMMAND_MAX_LENGTH - 1; }

  private:
    enum {
        COMMAND_MAX_ARGC = 64,
        COMMAND_MAX_LENGTH = 512,
    };

    int m_nArgc;
    int m_nArgv0Size;
    char m_pArgSBuffer[COMMAND_MAX_LENGTH];
    char m_pArgvBuffer[COMMAND_MAX_LENGTH];
    const char *m_ppArgv[COMMAND_MAX_ARGC];
};

class ConCommand : public ConCommandBase {
  public:
    typedef ConCommandBase BaseClass;

    ConCommand(const char *pName, FnCommandCallbackV1_t callback, const char *pHelpString = 0, int flags = 0,
               FnCommandCompletionCallback completionFunc = 0);
    ConCommand(const char *pName, FnCommandCallback_t callback, const char *pHelpString = 0, int flags = 0,
               FnCommandCompletionCallback completionFunc = 0);
    ConCommand(const char *pName, ICommandCallback *pCallback, const char *pHelpString = 0, int flags = 0,
               ICommandCompletionCallback *pCommandCompletionCallback = 0);
    virtual ~ConCommand(void);

    virtual bool IsCommand(void) const;
    virtual int AutoCompleteSuggest(const char *partial, CUtlVector<CUtlString> &commands);
    virtual bool CanAutoComplete(void);
    virtual void Dispatch(const CCommand &command);

  private:
    // Which of the callbacks is set, the bits below say.
    union {
        FnCommandCallbackV1_t m_fnCommandCallbackV1;
        FnCommandCallback_t m_fnCommandCallback;
        ICommandCallback *m_pCommandCallback;
    };
    union {
        FnCommandCompletionCallback m_fnCompletionCallback;
        ICommandCompletionCallback *m_pCommandCompletionCallback;
    };
    bool m_bHasCompletionCallback : 1;
    bool m_bUsingNewCommandCallback : 1;
    bool m_bUsingCommandCallbackInterface : 1;
};

class ConVar : public ConCommandBase, public IConVar {
  public:
    typedef ConCommandBase BaseClass;

    ConVar(const char *pName, const char *pDefaultValue, int flags = 0);
    ConVar(const char *pName, const char *pDefaultValue, int flags, const char *pHelpString);
    ConVar(const char *pName, const char *pDefaultValue, int flags, const char *pHelpString, bool bMin,
           float fMin, bool bMax, float fMax);
    ConVar(const char *pName, const char *pDefaultValue, int flags, const char *pHelpString,
           FnChangeCallback_t callback);
    ConVar(const char *pName, const char *pDefaultValue, int flags, const char *pHelpString, bool bMin,
           float fMin, bool bMax, float fMax, FnChangeCallback_t callback);
    virtual ~ConVar(void);

    virtual bool IsFlagSet(int flag) const;
    virtual const char *GetHelpText(void) const;
    virtual bool IsRegistered(void) const;
    virtual const char *GetName(void) const;
    virtual void AddFlags(int flags);
    virtual bool IsCommand(void) const;

    float GetFloat(void) const { return m_pParent->m_fValue; }
    int GetInt(void) const { return m_pParent->m_nValue; }
    bool GetBool() const { return !!GetInt(); }
    const char *GetString(void) const {
        if (m_nFlags & FCVAR_NEVER_AS_STRING)
            return "FCVAR_NEVER_AS_STRING";
        return m_pParent->m_pszString ? m_pParent->m_pszString : "";
    }

    virtual void SetValue(const char *value);
    virtual void SetValue(float value);
    virtual void SetValue(int value);

    void Revert(void);
    bool GetMin(float &minVal) const;
    bool GetMax(float &maxVal) const;
    const char *GetDefault(void) const;

  private:
    virtual void InternalSetValue(const char *value);
    virtual void InternalSetFloatValue(float fNewValue);
    virtual void InternalSetIntValue(int nValue);
    // Keeps a value within the bounds; true when it had to move it.
    virtual bool ClampValue(float &value);
    virtual void ChangeStringValue(const char *tempVal, float flOldValue);
    virtual void Create(const char *pName, const char *pDefaultValue, int flags = 0,
                        const char *pHelpString = 0, bool bMin = false, float fMin = 0.0, bool bMax = false,
                        float fMax = false, FnChangeCallback_t callback = 0);
    virtual void Init();

    // The variable of this name first created; every copy reads and sets that one's value.
    ConVar *m_pParent;
    const char *m_pszDefaultValue;
    char *m_pszString;
    int m_StringLength; // of the buffer m_pszString
    float m_fValue;
    int m_nValue;
    bool m_bHasMin;
    float m_fMinVal;
    bool m_bHasMax;
    float m_fMaxVal;
    FnChangeCallback_t m_fnChangeCallback;
};

// Hands every object of this module to the engine's console (g_pCVar), under one identifier that
// ICvar::UnregisterConCommands takes them all out by.
void ConVar_Register(int nCVarFlag = 0, IConCommandBaseAccessor *pAccessor = nullptr);
void ConVar_Unregister();
