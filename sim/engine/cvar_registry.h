// The engine's registry of console variables and commands, found by name ignoring case, as the
// real console finds them. Objects stay their owner's: the registry chains them through their own
// m_pNext, its first object first and every later one after the last, so that every object but the
// engine's first has one before it to be unlinked from. Given the server's console library (the
// SDK's vstdlib), the objects are registered with that one and found through it instead, in the
// chain it keeps (the last registered first); the registry walks and unlinks from that chain.
#pragma once

#include <string>

#include "convar.h"
#include "icvar.h"

class ModuleImage;
class Transcript;

class CvarRegistry : public CBaseAppSystem<ICvar> {
  public:
    // `head` is where the console library keeps the first object of its chain.
    explicit CvarRegistry(Transcript &transcript, ICvar *console = nullptr, ConCommandBase **head = nullptr);
    CvarRegistry(const CvarRegistry &) = delete;
    CvarRegistry &operator=(const CvarRegistry &) = delete;

    void RegisterConCommandBase(ConCommandBase *base) override;
    ConVar *FindVar(const char *name) override;
    ConCommandBase *GetCommands(void) override { return m_console ? m_console->GetCommands() : m_first; }
    // What the engine hands out as its console: the console library's, or this one.
    ICvar *Interface() { return m_console ? m_console : this; }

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
    ICvar *m_console = nullptr; // the console library's; null: this registry keeps the chain
    ConCommandBase *m_first = nullptr;
    ConCommandBase **m_head = &m_first; // where the chain's first object is written
};
