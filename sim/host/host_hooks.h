// The hook manager as the host and the engine see it, whichever one serves the plug-ins: our own
// (hook_manager.h) or, in the real-platform build, the host's published one (real_sourcehook.h).
// The engine calls each game callback as an ordinary virtual call inside a HookedCall, which lets
// a manager that cannot name the callbacks it runs time them under the engine's name.
#pragma once

#include <string>
#include <vector>

class CallProfile;
class IServerGameDLL;
class IServerGameClients;

class HostHooks {
  public:
    virtual ~HostHooks() = default;

    // What the host's MetaFactory answers for "ISourceHook".
    virtual void *PluginInterface() = 0;
    // Before the engine calls the game's callbacks; false when they cannot be made hookable.
    virtual bool PrepareGame(IServerGameDLL *gamedll, IServerGameClients *clients) = 0;
    // Before the game library is closed.
    virtual void ReleaseGame() = 0;
    // Removes every hook the plug-in still has, as the host does at an unload; describes each one
    // the manager can name ("IServerGameDLL::GameFrame (post)").
    virtual std::vector<std::string> UnloadPlugin(int plugin) = 0;
    // A paused plug-in's hooks stay attached but do not run, as the host pauses them.
    virtual void PausePlugin(int plugin, bool paused) = 0;
    // Null: nothing is timed.
    virtual void SetProfile(CallProfile *profile) = 0;
    // What the host's GetShVersions answers.
    virtual void Versions(int &interface_version, int &implementation_version) = 0;

    // One engine call of a game callback, by the callback's name.
    virtual void BeginCallback() {}
    virtual void EndCallback(const char * /*name*/) {}
};

// Brackets one engine call of a game callback.
class HookedCall {
  public:
    HookedCall(HostHooks &hooks, const char *name) : m_hooks(hooks), m_name(name) { m_hooks.BeginCallback(); }
    ~HookedCall() { m_hooks.EndCallback(m_name); }
    HookedCall(const HookedCall &) = delete;
    HookedCall &operator=(const HookedCall &) = delete;

  private:
    HostHooks &m_hooks;
    const char *m_name;
};

// Makes one engine call of a game callback (`call` runs it), bracketed.
template <class Call>
auto CallHooked(HostHooks &hooks, const char *name, Call call) {
    HookedCall scope(hooks, name);
    return call();
}
