#include "real_sourcehook.h"

#include <sourcehook_impl.h>

#include "engine/call_profile.h"

namespace {

// The manager names none of the callbacks it runs, but the hook loop of each hooked call begins and
// ends through its interface: the time of those loops within one engine call is one sample under
// the engine's name for the callback. A loop includes the game's own function, which the manager
// calls from inside it.
class TimedSourceHook : public SourceHook::CSourceHookImpl {
  public:
    void HookLoopBegin(SourceHook::IIface *iface) override {
        if (!m_calls.empty()) {
            m_calls.back().hooked = true;
            m_loop_starts.push_back(CallProfile::Clock::now());
        }
        CSourceHookImpl::HookLoopBegin(iface);
    }
    void HookLoopEnd() override {
        CSourceHookImpl::HookLoopEnd();
        if (!m_calls.empty() && !m_loop_starts.empty()) {
            m_calls.back().spent += CallProfile::Clock::now() - m_loop_starts.back();
            m_loop_starts.pop_back();
        }
    }

    void BeginCall() { m_calls.emplace_back(); }
    void EndCall(CallProfile *profile, const char *name) {
        if (profile && m_calls.back().hooked)
            profile->Record(name, m_calls.back().spent);
        m_calls.pop_back();
    }

  private:
    struct Call {
        bool hooked = false;
        CallProfile::Duration spent{};
    };
    std::vector<Call> m_calls;
    std::vector<CallProfile::Clock::time_point> m_loop_starts;
};

class RealSourceHook final : public HostHooks {
  public:
    ~RealSourceHook() override { m_manager.CompleteShutdown(); }

    void *PluginInterface() override { return static_cast<SourceHook::ISourceHook *>(&m_manager); }
    bool PrepareGame(IServerGameDLL *, IServerGameClients *) override { return true; }
    // Every plug-in is unloaded before the game, and its hooks with it.
    void ReleaseGame() override {}
    // As the published host does at an unload: quietly, naming none.
    std::vector<std::string> UnloadPlugin(int plugin) override {
        m_manager.UnloadPlugin(plugin);
        return {};
    }
    void PausePlugin(int plugin, bool paused) override {
        if (paused)
            m_manager.PausePlugin(plugin);
        else
            m_manager.UnpausePlugin(plugin);
    }
    void SetProfile(CallProfile *profile) override { m_profile = profile; }
    void Versions(int &interface_version, int &implementation_version) override {
        interface_version = m_manager.GetIfaceVersion();
        implementation_version = m_manager.GetImplVersion();
    }
    void BeginCallback() override { m_manager.BeginCall(); }
    void EndCallback(const char *name) override { m_manager.EndCall(m_profile, name); }

  private:
    TimedSourceHook m_manager;
    CallProfile *m_profile = nullptr;
};

} // namespace

std::unique_ptr<HostHooks> MakeRealSourceHook() { return std::make_unique<RealSourceHook>(); }
