#include "cvar_registry.h"

#include <strings.h>

#include "host/module_image.h"
#include "transcript.h"

static ConCommandBase *next_of(ConCommandBase *base) { return const_cast<ConCommandBase *>(base->GetNext()); }

CvarRegistry::CvarRegistry(Transcript &transcript) : m_transcript(transcript), m_accessor(*this) {}

void CvarRegistry::RegisterConCommandBase(ConCommandBase *base) {
    if (!base)
        return;
    const char *name = base->GetName();
    if (!name || !*name) {
        m_transcript.ConsolePrintf("Console: refused to register an object without a name\n");
        return;
    }
    ConCommandBase *last = nullptr;
    for (ConCommandBase *cur = m_first; cur; cur = next_of(cur)) {
        if (cur == base)
            return;
        if (strcasecmp(cur->GetName(), name) == 0) {
            m_transcript.ConsolePrintf("Console: \"%s\" is already registered; the new one is ignored\n",
                                       name);
            return;
        }
        last = cur;
    }
    base->SetNext(nullptr);
    if (last)
        last->SetNext(base);
    else
        m_first = base;
}

ConVar *CvarRegistry::FindVar(const char *name) {
    ConCommandBase *base = FindCommandBase(name);
    return base && !base->IsCommand() ? static_cast<ConVar *>(base) : nullptr;
}

ConCommandBase *CvarRegistry::FindCommandBase(const char *name) {
    if (!name)
        return nullptr;
    for (ConCommandBase *cur = m_first; cur; cur = next_of(cur)) {
        if (strcasecmp(cur->GetName(), name) == 0)
            return cur;
    }
    return nullptr;
}

// Unlinks `cur`, which follows `prev` (null: the first).
void CvarRegistry::UnlinkAfter(ConCommandBase *prev, ConCommandBase *cur) {
    if (prev)
        prev->SetNext(next_of(cur));
    else
        m_first = next_of(cur);
    cur->SetNext(nullptr);
}

void CvarRegistry::Unlink(ConCommandBase *base) {
    for (ConCommandBase *prev = nullptr, *cur = m_first; cur; prev = cur, cur = next_of(cur)) {
        if (cur == base) {
            UnlinkAfter(prev, cur);
            return;
        }
    }
}

void CvarRegistry::ReclaimModule(const ModuleImage &module, const std::string &owner) {
    ConCommandBase *prev = nullptr;
    for (ConCommandBase *cur = m_first; cur;) {
        ConCommandBase *next = next_of(cur);
        if (!module.Contains(ModuleImage::VirtualTableOf(cur))) {
            prev = cur;
        } else {
            m_transcript.ConsolePrintf("%s left the console %s \"%s\" registered; withdrawn\n", owner.c_str(),
                                       cur->IsCommand() ? "command" : "variable", cur->GetName());
            UnlinkAfter(prev, cur);
        }
        cur = next;
    }
}
