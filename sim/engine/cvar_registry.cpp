/*
 * Maps names to console objects it does not own. Registration reads the object once and stores its
 * kind and virtual table address beside the pointer. ReclaimModule works from those stored values
 * alone, while the look-ups hand out the pointer and FindVar also calls the object, so they need
 * it to be alive.
 */
#include "cvar_registry.h"

#include <strings.h>

#include "host/module_image.h"
#include "transcript.h"

bool CvarRegistry::NoCaseLess::operator()(const std::string &a, const std::string &b) const {
    // Names that differ only in case are neither less nor greater, so the map treats them as one
    // key.
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

CvarRegistry::CvarRegistry(Transcript &transcript) : m_transcript(transcript), m_accessor(*this) {}

void CvarRegistry::RegisterConCommandBase(ConCommandBase *base) {
    if (!base)
        return;
    const char *name = base->GetName();
    if (!name || !*name) {
        m_transcript.ConsolePrintf("Console: refused to register an object without a name\n");
        return;
    }
    auto found = m_bases.find(name);
    if (found != m_bases.end()) {
        // Registering the same object twice is silently accepted; under a taken name, the first
        // object stays.
        if (found->second.base != base)
            m_transcript.ConsolePrintf("Console: \"%s\" is already registered; the new one is ignored\n",
                                       name);
        return;
    }
    m_bases.emplace(name, Entry{base, base->IsCommand(), ModuleImage::VirtualTableOf(base)});
}

void CvarRegistry::UnregisterConCommandBase(ConCommandBase *base) {
    for (auto it = m_bases.begin(); it != m_bases.end(); ++it) {
        // Matched by address, not by name: an object that was ignored as a duplicate must not
        // remove the one that holds its name.
        if (it->second.base == base) {
            m_bases.erase(it);
            return;
        }
    }
}

ConVar *CvarRegistry::FindVar(const char *name) {
    ConCommandBase *base = FindCommandBase(name);
    // The cast is valid only for a variable, so a command's name gives null here.
    return base && !base->IsCommand() ? static_cast<ConVar *>(base) : nullptr;
}

ConCommandBase *CvarRegistry::FindCommandBase(const char *name) {
    if (!name)
        return nullptr;
    auto found = m_bases.find(name);
    return found == m_bases.end() ? nullptr : found->second.base;
}

void CvarRegistry::ReclaimModule(const ModuleImage &module, const std::string &owner) {
    for (auto it = m_bases.begin(); it != m_bases.end();) {
        // Compares the stored address and leaves base alone, since the object may be gone with its
        // module.
        if (!module.Contains(it->second.vtable)) {
            ++it;
            continue;
        }
        m_transcript.ConsolePrintf("%s left the console %s \"%s\" registered; withdrawn\n", owner.c_str(),
                                   it->second.is_command ? "command" : "variable", it->first.c_str());
        it = m_bases.erase(it);
    }
}
