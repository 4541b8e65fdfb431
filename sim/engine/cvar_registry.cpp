/*
 * Registers, finds and withdraws console objects on a singly linked chain. Registration goes to
 * the console library if there is one; otherwise nameless and duplicate objects are refused and
 * the rest appended. Removal edits either chain directly: Unlink and ReclaimModule walk it
 * remembering the previous object, and UnlinkAfter closes the gap.
 */
#include "cvar_registry.h"

#include <strings.h>

#include "host/module_image.h"
#include "transcript.h"

static ConCommandBase *next_of(ConCommandBase *base) { return const_cast<ConCommandBase *>(base->GetNext()); }

// A caller that gives a console must give head too, because removing the first object writes
// through it. Without a console, head is ignored.
CvarRegistry::CvarRegistry(Transcript &transcript, ICvar *console, ConCommandBase **head)
    : m_transcript(transcript), m_accessor(*this), m_console(console), m_head(console ? head : &m_first) {}

void CvarRegistry::RegisterConCommandBase(ConCommandBase *base) {
    if (!base)
        return;
    if (m_console) {
        // As the host hands objects on: the library's console takes an object that links to
        // another as registered already.
        base->SetNext(nullptr);
        m_console->RegisterConCommandBase(base);
        return;
    }
    const char *name = base->GetName();
    if (!name || !*name) {
        m_transcript.ConsolePrintf("Console: refused to register an object without a name\n");
        return;
    }
    ConCommandBase *last = nullptr;
    for (ConCommandBase *cur = GetCommands(); cur; cur = next_of(cur)) {
        // Has to come before the link is cleared below, which would cut off everything behind an
        // object already in the chain.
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
        *m_head = base;
}

ConVar *CvarRegistry::FindVar(const char *name) {
    if (m_console)
        return m_console->FindVar(name);
    ConCommandBase *base = FindCommandBase(name);
    // The cast holds only for variables, so a command of that name gives null.
    return base && !base->IsCommand() ? static_cast<ConVar *>(base) : nullptr;
}

ConCommandBase *CvarRegistry::FindCommandBase(const char *name) {
    if (!name)
        return nullptr;
    for (ConCommandBase *cur = GetCommands(); cur; cur = next_of(cur)) {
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
        *m_head = next_of(cur);
    cur->SetNext(nullptr);
}

void CvarRegistry::Unlink(ConCommandBase *base) {
    for (ConCommandBase *prev = nullptr, *cur = GetCommands(); cur; prev = cur, cur = next_of(cur)) {
        if (cur == base) {
            UnlinkAfter(prev, cur);
            return;
        }
    }
}

void CvarRegistry::ReclaimModule(const ModuleImage &module, const std::string &owner) {
    ConCommandBase *prev = nullptr;
    for (ConCommandBase *cur = GetCommands(); cur;) {
        // Read ahead because UnlinkAfter clears the link, which would end the walk at the first
        // withdrawal.
        ConCommandBase *next = next_of(cur);
        // Ownership is judged by where the object's virtual table lies, so objects the module made
        // on the heap are found too.
        if (!module.Contains(ModuleImage::VirtualTableOf(cur))) {
            prev = cur;
        } else {
            m_transcript.ConsolePrintf("%s left the console %s \"%s\" registered; withdrawn\n", owner.c_str(),
                                       cur->IsCommand() ? "command" : "variable", cur->GetName());
            // prev stays put here: with x and y withdrawn from A, x, y, B, both are unlinked after
            // A, leaving A, B.
            UnlinkAfter(prev, cur);
        }
        cur = next;
    }
}
