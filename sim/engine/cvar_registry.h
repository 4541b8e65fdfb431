// The engine's registry of console variables and commands, by name ignoring case, as the real
// console finds them. Objects stay their owner's; the registry only points at them, and remembers
// from their registration on what it needs to take back the objects of an unloaded module, whose
// memory may be gone by then.
#pragma once

#include <map>
#include <string>

#include "convar.h"
#include "icvar.h"

class ModuleImage;
class Transcript;

class CvarRegistry : public ICvar {
  public:
    explicit CvarRegistry(Transcript &transcript);
    CvarRegistry(const CvarRegistry &) = delete;
    CvarRegistry &operator=(const CvarRegistry &) = delete;

    void RegisterConCommandBase(ConCommandBase *base) override;
    void UnregisterConCommandBase(ConCommandBase *base) override;
    ConVar *FindVar(const char *name) override;
    ConCommandBase *FindCommandBase(const char *name) override;

    // Withdraws the objects of that module still registered, naming each and its owner on the
    // console. The objects themselves are not touched.
    void ReclaimModule(const ModuleImage &module, const std::string &owner);
    // Hands a module's console objects to this registry.
    IConCommandBaseAccessor *Accessor() { return &m_accessor; }

  private:
    struct NoCaseLess {
        bool operator()(const std::string &a, const std::string &b) const;
    };
    class RegistryAccessor : public IConCommandBaseAccessor {
      public:
        explicit RegistryAccessor(CvarRegistry &registry) : m_registry(registry) {}
        bool RegisterConCommandBase(ConCommandBase *base) override {
            m_registry.RegisterConCommandBase(base);
            return true;
        }

      private:
        CvarRegistry &m_registry;
    };

    struct Entry {
        ConCommandBase *base;
        bool is_command;
        const void *vtable; // in the code of the module that owns the object
    };

    Transcript &m_transcript;
    RegistryAccessor m_accessor;
    std::map<std::string, Entry, NoCaseLess> m_bases; // by the name as registered
};
