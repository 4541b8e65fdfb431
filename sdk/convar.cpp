/*
 * Keeps console objects on a linked static list until an accessor takes them, and holds a
 * variable's value as text, float and integer at once. Derived constructors end in Register, which
 * hands the object over or pushes it onto the list; OneTimeInit drains that list and TakeBack puts
 * an object back. Each set goes through the text form of SetValue, which refreshes all three
 * readings before running the callback.
 */
#include "convar.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

ConCommandBase *ConCommandBase::s_pConCommandBases = nullptr;
IConCommandBaseAccessor *ConCommandBase::s_pAccessor = nullptr;

ConCommandBase::ConCommandBase(const char *name, const char *help, int flags)
    : m_pNext(nullptr), m_pszName(name), m_pszHelpString(help), m_nFlags(flags) {}

ConCommandBase::~ConCommandBase() {
    // An object that never reached an accessor must not stay in the waiting list.
    for (ConCommandBase **link = &s_pConCommandBases; *link; link = &(*link)->m_pNext) {
        if (*link == this) {
            *link = m_pNext;
            break;
        }
    }
}

void ConCommandBaseMgr::OneTimeInit(IConCommandBaseAccessor *accessor) {
    ConCommandBase *base = ConCommandBase::s_pConCommandBases;
    // The list is detached and the accessor stored before the first hand-over, so an object
    // created during the loop registers directly.
    ConCommandBase::s_pConCommandBases = nullptr;
    ConCommandBase::s_pAccessor = accessor;
    while (base) {
        // Read before the hand-over, because the accessor may relink the object through SetNext.
        ConCommandBase *next = base->m_pNext;
        base->m_pNext = nullptr;
        if (accessor) {
            accessor->RegisterConCommandBase(base);
        }
        base = next;
    }
}

void ConCommandBaseMgr::Reset() {
    ConCommandBase::s_pAccessor = nullptr;
}

void ConCommandBaseMgr::TakeBack(ConCommandBase *base) {
    if (!base)
        return;
    // Pushing an object that is already waiting would tie the list into a loop.
    for (ConCommandBase *waiting = ConCommandBase::s_pConCommandBases; waiting; waiting = waiting->m_pNext) {
        if (waiting == base)
            return;
    }
    base->m_pNext = ConCommandBase::s_pConCommandBases;
    ConCommandBase::s_pConCommandBases = base;
}

void ConCommandBase::Register() {
    if (s_pAccessor) {
        s_pAccessor->RegisterConCommandBase(this);
    } else {
        m_pNext = s_pConCommandBases;
        s_pConCommandBases = this;
    }
}

// The integer reading is the float reading truncated toward zero, kept within range.
static int float_to_int(float f) {
    if (std::isnan(f))
        return 0;
    // 2147483647.0f rounds to 2147483648, so this stops the first value too large to cast.
    if (f >= 2147483647.0f)
        return 2147483647;
    if (f <= -2147483648.0f)
        return (-2147483647 - 1);
    return (int)f;
}

static char *copy_text(const char *text) {
    size_t len = strlen(text);
    char *copy = new char[len + 1];
    memcpy(copy, text, len + 1);
    return copy;
}

// The default text is kept by pointer, not copied, so it must outlive the variable.
ConVar::ConVar(const char *name, const char *default_value, int flags, const char *help,
               FnChangeCallback callback)
    : ConCommandBase(name, help, flags), m_pszDefaultValue(default_value ? default_value : ""),
      m_pszString(copy_text(m_pszDefaultValue)), m_fValue((float)atof(m_pszDefaultValue)),
      m_nValue(float_to_int(m_fValue)), m_fnChangeCallback(callback) {
    Register();
}

ConVar::~ConVar() {
    delete[] m_pszString;
}

void ConVar::SetValue(const char *value) {
    if (!value) {
        value = "";
    }
    // The old text is freed only after the callback has received it, which also lets a caller pass
    // this variable's own GetString().
    char *old = m_pszString;
    m_pszString = copy_text(value);
    m_fValue = (float)atof(m_pszString);
    m_nValue = float_to_int(m_fValue);
    if (m_fnChangeCallback) {
        m_fnChangeCallback(this, old ? old : "");
    }
    delete[] old;
}

void ConVar::SetValue(float value) {
    char text[64];
    // Six decimals are kept: 0.5 is stored as "0.500000", and 0.0000001 becomes zero.
    snprintf(text, sizeof text, "%f", (double)value);
    SetValue(text);
}

void ConVar::SetValue(int value) {
    char text[32];
    snprintf(text, sizeof text, "%d", value);
    SetValue(text);
}

void ConVar::Revert() {
    SetValue(m_pszDefaultValue);
}

ConCommand::ConCommand(const char *name, FnCommandCallback callback, const char *help, int flags)
    : ConCommandBase(name, help, flags), m_fnCommandCallback(callback) {
    Register();
}

void ConCommand::Dispatch() {
    if (m_fnCommandCallback) {
        m_fnCommandCallback();
    }
}
