/*
 * Implements the console objects of a module and their hand-over to the engine. Creating an object
 * fills it in, puts it at the head of a shared static list and, once an accessor is known,
 * registers it at once; OneTimeInit supplies that accessor and registers what was created earlier.
 * Setting a variable goes to its parent, which clamps the number, stores its float and integer
 * readings, then replaces the text and calls the change callback.
 */
#include "convar.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

ConCommandBase *ConCommandBase::s_pConCommandBases = nullptr;
IConCommandBaseAccessor *ConCommandBase::s_pAccessor = nullptr;

static char empty_text[] = "";

// A float's integer reading, truncated toward zero; a value beyond the integer range, or none,
// reads as the lowest integer, as the processor's conversion gives it.
static int truncate_to_int(float value) {
    // The lower bound is the next float below -2147483648, so that value itself still converts.
    // The test is negated because a NaN fails both comparisons and must land here too: casting it,
    // or a number out of range, to int is undefined.
    if (!(value > -2147483904.0f && value < 2147483648.0f))
        return (-2147483647 - 1);
    return (int)value;
}

void ConCommandBaseMgr::OneTimeInit(IConCommandBaseAccessor *pAccessor) {
    // Set before the walk, since Init does nothing without an accessor.
    ConCommandBase::s_pAccessor = pAccessor;
    // The objects not yet handed on are the newest; from the first handed one on, the links are the
    // engine's chain.
    for (ConCommandBase *base = ConCommandBase::s_pConCommandBases; base && !base->m_bRegistered;) {
        ConCommandBase *next = base->m_pNext; // the accessor relinks the object into its chain
        base->Init();
        base = next;
    }
}

ConCommandBase::ConCommandBase(void)
    : m_pNext(nullptr), m_bRegistered(false), m_pszName(nullptr), m_pszHelpString(nullptr), m_nFlags(0) {}

ConCommandBase::ConCommandBase(char const *pName, char const *pHelpString, int flags) {
    ConCommandBase::Create(pName, pHelpString, flags);
}

ConCommandBase::~ConCommandBase(void) {
    // The module's list must not lead to a released object.
    if (s_pConCommandBases == this) {
        // Once registered, m_pNext belongs to the engine's chain and must not become the module's
        // list, so the list is emptied instead.
        s_pConCommandBases = m_bRegistered ? nullptr : m_pNext;
        return;
    }
    if (m_bRegistered)
        return;
    // Only the unregistered front of the list is searched; beyond it the links are the engine's.
    for (ConCommandBase *base = s_pConCommandBases; base && !base->m_bRegistered; base = base->m_pNext) {
        if (base->m_pNext == this) {
            base->m_pNext = m_pNext;
            return;
        }
    }
}

// The name and help pointers are kept, not copied, so the caller's strings must outlive the
// object.
void ConCommandBase::Create(char const *pName, char const *pHelpString, int flags) {
    m_bRegistered = false;
    m_pszName = pName;
    m_pszHelpString = pHelpString ? pHelpString : empty_text;
    m_nFlags = flags;
    if (m_nFlags & FCVAR_UNREGISTERED) {
        m_pNext = nullptr;
    } else {
        m_pNext = s_pConCommandBases;
        s_pConCommandBases = this;
    }
    // Comes last because registering exposes the object to the accessor, which needs its name,
    // flags and link in place. Before OneTimeInit there is no accessor and the object just waits
    // in the list.
    if (s_pAccessor)
        Init();
}

void ConCommandBase::Init() {
    // The registered check keeps an object from being handed over twice, which would relink it
    // while it is already in the engine's chain.
    if (!s_pAccessor || m_bRegistered)
        return;
    s_pAccessor->RegisterConCommandBase(this);
    m_bRegistered = true;
}

bool ConCommandBase::IsCommand(void) const { return true; }

bool ConCommandBase::IsBitSet(int flag) const { return (m_nFlags & flag) != 0; }

void ConCommandBase::AddFlags(int flags) { m_nFlags |= flags; }

char const *ConCommandBase::GetName(void) const { return m_pszName; }

char const *ConCommandBase::GetHelpText(void) const { return m_pszHelpString; }

const ConCommandBase *ConCommandBase::GetNext(void) const { return m_pNext; }

void ConCommandBase::SetNext(ConCommandBase *next) { m_pNext = next; }

bool ConCommandBase::IsRegistered(void) const { return m_bRegistered; }

ConCommandBase const *ConCommandBase::GetCommands(void) { return s_pConCommandBases; }

// ---- commands ----------------------------------------------------------------------------------

static int no_completion(char const *, char[COMMAND_COMPLETION_MAXITEMS][COMMAND_COMPLETION_ITEM_LENGTH]) {
    return 0;
}

ConCommand::ConCommand(void)
    : m_fnCommandCallback(nullptr), m_fnCompletionCallback(no_completion), m_bHasCompletionCallback(false) {}

ConCommand::ConCommand(char const *pName, FnCommandCallback callback, char const *pHelpString, int flags,
                       FnCommandCompletionCallback completionFunc) {
    // The base part was built by its default constructor, which registers nothing. Creation runs
    // from this body, when the object already has its own virtual operations, so an accessor
    // called from here meets a ConCommand and not a bare base.
    ConCommand::Create(pName, callback, pHelpString, flags, completionFunc);
}

ConCommand::~ConCommand(void) {}

void ConCommand::Create(char const *pName, FnCommandCallback callback, char const *pHelpString, int flags,
                        FnCommandCompletionCallback completionFunc) {
    m_fnCommandCallback = callback;
    m_fnCompletionCallback = completionFunc ? completionFunc : no_completion;
    m_bHasCompletionCallback = completionFunc != nullptr;
    // May register the command at once, so the callbacks are stored first.
    BaseClass::Create(pName, pHelpString, flags);
}

bool ConCommand::IsCommand(void) const { return true; }

int ConCommand::AutoCompleteSuggest(
    char const *partial, char commands[COMMAND_COMPLETION_MAXITEMS][COMMAND_COMPLETION_ITEM_LENGTH]) {
    return m_fnCompletionCallback ? m_fnCompletionCallback(partial, commands) : 0;
}

bool ConCommand::CanAutoComplete(void) { return m_bHasCompletionCallback; }

void ConCommand::Dispatch(void) {
    if (m_fnCommandCallback)
        m_fnCommandCallback();
}

// ---- variables ---------------------------------------------------------------------------------

ConVar::ConVar(char const *pName, char const *pDefaultValue, int flags) {
    ConVar::Create(pName, pDefaultValue, flags);
}

ConVar::ConVar(char const *pName, char const *pDefaultValue, int flags, char const *pHelpString) {
    ConVar::Create(pName, pDefaultValue, flags, pHelpString);
}

ConVar::ConVar(char const *pName, char const *pDefaultValue, int flags, char const *pHelpString, bool bMin,
               float fMin, bool bMax, float fMax) {
    ConVar::Create(pName, pDefaultValue, flags, pHelpString, bMin, fMin, bMax, fMax);
}

ConVar::ConVar(char const *pName, char const *pDefaultValue, int flags, char const *pHelpString,
               FnChangeCallback callback) {
    ConVar::Create(pName, pDefaultValue, flags, pHelpString, false, 0.0f, false, 0.0f, callback);
}

ConVar::ConVar(char const *pName, char const *pDefaultValue, int flags, char const *pHelpString, bool bMin,
               float fMin, bool bMax, float fMax, FnChangeCallback callback) {
    ConVar::Create(pName, pDefaultValue, flags, pHelpString, bMin, fMin, bMax, fMax, callback);
}

ConVar::~ConVar(void) {
    delete[] m_pszString;
    m_pszString = nullptr;
}

void ConVar::Create(char const *pName, char const *pDefaultValue, int flags, char const *pHelpString,
                    bool bMin, float fMin, bool bMax, float fMax, FnChangeCallback callback) {
    m_pParent = this;
    // The default is kept by pointer and must outlive the variable. The current text gets its own
    // buffer below, because sets overwrite it while Revert still needs the default.
    m_pszDefaultValue = pDefaultValue ? pDefaultValue : empty_text;
    // Counts the terminating zero: "100" gives 4.
    m_StringLength = (int)strlen(m_pszDefaultValue) + 1;
    m_pszString = new char[m_StringLength];
    memcpy(m_pszString, m_pszDefaultValue, (size_t)m_StringLength);
    m_bHasMin = bMin;
    m_fMinVal = fMin;
    m_bHasMax = bMax;
    m_fMaxVal = fMax;
    m_fnChangeCallback = callback;
    m_fValue = (float)atof(m_pszString);
    m_nValue = truncate_to_int(m_fValue);
    // Must stay last: it may hand the variable to the engine, which can then read its value and
    // bounds.
    BaseClass::Create(pName, pHelpString, flags);
}

void ConVar::Init() { BaseClass::Init(); }

bool ConVar::IsBitSet(int flag) const { return (m_pParent->m_nFlags & flag) != 0; }

char const *ConVar::GetHelpText(void) const { return m_pParent->m_pszHelpString; }

bool ConVar::IsRegistered(void) const { return m_pParent->m_bRegistered; }

char const *ConVar::GetName(void) const { return m_pParent->m_pszName; }

void ConVar::AddFlags(int flags) { m_pParent->m_nFlags |= flags; }

bool ConVar::IsCommand(void) const { return false; }

// The Internal functions work on the fields of the object they run on, so the three setters call
// them on the parent; its bounds, flags and callback are the ones that apply.
void ConVar::SetValue(char const *value) { m_pParent->InternalSetValue(value); }

void ConVar::SetValue(float value) { m_pParent->InternalSetFloatValue(value); }

void ConVar::SetValue(int value) { m_pParent->InternalSetIntValue(value); }

// Goes through the set by text, so the default is clamped like other input and the callback can
// run.
void ConVar::Revert(void) { m_pParent->SetValue(m_pParent->m_pszDefaultValue); }

// The bound is written even when it is not in force; only the result tells whether it applies.
bool ConVar::GetMin(float &minVal) const {
    minVal = m_pParent->m_fMinVal;
    return m_pParent->m_bHasMin;
}

bool ConVar::GetMax(float &maxVal) const {
    maxVal = m_pParent->m_fMaxVal;
    return m_pParent->m_bHasMax;
}

char const *ConVar::GetDefault(void) const { return m_pParent->m_pszDefaultValue; }

// Both bounds are themselves allowed values. The lower one is tested first, and a NaN passes
// through unchanged because its comparisons are false.
bool ConVar::ClampValue(float &value) {
    if (m_bHasMin && value < m_fMinVal) {
        value = m_fMinVal;
        return true;
    }
    if (m_bHasMax && value > m_fMaxVal) {
        value = m_fMaxVal;
        return true;
    }
    return false;
}

void ConVar::InternalSetValue(char const *value) {
    if (!value)
        value = "";
    float number = (float)atof(value);
    // A clamped value is kept as its number's text.
    char clamped[32];
    // With a maximum of 10, "25" is stored as "10.000000". Unclamped text is kept as typed, so
    // "0.50" stays "0.50" beside the number 0.5.
    if (ClampValue(number)) {
        snprintf(clamped, sizeof clamped, "%f", (double)number);
        value = clamped;
    }
    m_fValue = number;
    m_nValue = truncate_to_int(m_fValue);
    // With this flag the text stays as it was and the callback is not called, since it is reached
    // only through ChangeStringValue.
    if (!(m_nFlags & FCVAR_NEVER_AS_STRING))
        ChangeStringValue(value);
}

void ConVar::InternalSetFloatValue(float fNewValue) {
    if (fNewValue == m_fValue)
        return;
    ClampValue(fNewValue);
    m_fValue = fNewValue;
    m_nValue = truncate_to_int(m_fValue);
    if (!(m_nFlags & FCVAR_NEVER_AS_STRING)) {
        char text[32];
        snprintf(text, sizeof text, "%f", (double)m_fValue);
        ChangeStringValue(text);
    }
}

void ConVar::InternalSetIntValue(int nValue) {
    if (nValue == m_nValue)
        return;
    float number = (float)nValue;
    // The integer is recomputed only after clamping: with a maximum of 3.7, setting 10 stores 3.7,
    // 3 and the text "3". Otherwise the given integer is kept, as a float cannot hold each one
    // exactly; 16777217 becomes 16777216 in m_fValue but stays whole in m_nValue.
    if (ClampValue(number))
        nValue = truncate_to_int(number);
    m_fValue = number;
    m_nValue = nValue;
    if (!(m_nFlags & FCVAR_NEVER_AS_STRING)) {
        char text[32];
        snprintf(text, sizeof text, "%d", m_nValue);
        ChangeStringValue(text);
    }
}

// Runs after the callers have stored the new numbers, so the callback sees number and text already
// changed. The old text is copied first because the buffer is about to be overwritten or released,
// and that copy lasts only until the callback returns.
void ConVar::ChangeStringValue(char const *tempVal) {
    // The callback is told the text the set replaced.
    std::vector<char> old(m_pszString, m_pszString + m_StringLength);
    int length = (int)strlen(tempVal) + 1;
    // The buffer grows but does not shrink: after "100", the text "5" uses two of its four bytes
    // and m_StringLength remains 4.
    if (length > m_StringLength) {
        delete[] m_pszString;
        m_pszString = new char[length];
        m_StringLength = length;
    }
    memcpy(m_pszString, tempVal, (size_t)length);
    if (m_fnChangeCallback)
        m_fnChangeCallback(this, old.data());
}
