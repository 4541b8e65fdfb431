// The engine's registry of console variables and commands, by name ignoring case, as the real
// console finds them. Objects stay their owner's; the registry only points at them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "convar.h"
#include "icvar.h"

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

    // Every registered object, by name.
    std::vector<ConCommandBase *> All() const;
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

    Transcript &m_transcript;
    RegistryAccessor m_accessor;
    std::map<std::string, ConCommandBase *, NoCaseLess> m_bases;
};
