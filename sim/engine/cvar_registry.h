// The engine's registry of console variables and commands, found by name ignoring case, as the
// real console finds them. Objects stay their owner's: the registry chains them through their own
// m_pNext, its first object first and every later one after the last, so that every object but the
// engine's first has one before it to be unlinked from.
#pragma once

#include <string>

#include "convar.h"
#include "icvar.h"

class ModuleImage;
class Transcript;

class CvarRegistry : public CBaseAppSystem<ICvar> {
  public:
    explicit CvarRegistry(Transcript &transcript);
    CvarRegistry(const CvarRegistry &) = delete;
    CvarRegistry &operator=(const CvarRegistry &) = delete;

    void RegisterConCommandBase(ConCommandBase *base) override;
    ConVar *FindVar(const char *name) override;
    ConCommandBase *GetCommands(void) override { return m_first; }

    ConCommandBase *FindCommandBase(const char *name);
    // Takes the object out of the chain, the first one too.
    void Unlink(ConCommandBase *base);
    // Withdraws the objects of that module still registered, naming each and its owner on the
    // console. The module is still loaded: its objects are read, not released.
    void ReclaimModule(const ModuleImage &module, const std::string &owner);
    // Hands a module's console objects to this registry.
    IConCommandBaseAccessor *Accessor() { return &m_accessor; }

  private:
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

    void UnlinkAfter(ConCommandBase *prev, ConCommandBase *cur);

    Transcript &m_transcript;
    RegistryAccessor m_accessor;
    ConCommandBase *m_first = nullptr;
};
