// The host's hook manager. A hook is known by its interface object and the callback's slot in that
// interface's virtual table. The engine calls each of the game library's callbacks as an ordinary
// virtual call; a callback made hookable has its slot in the object's virtual table patched to run
// the hooks attached to that object around the original: the pre hooks in the order they were
// added (each starting at MRES_IGNORED), the game's own function unless a hook answered
// MRES_SUPERCEDE, then the post hooks. The caller gets the game's result, or the value of the last
// handler that set MRES_OVERRIDE or more. Calls may nest (a handler can cause another hooked call);
// each call keeps its own status. With a profile, the time the handlers of one call take together
// (not the game's own function) is one sample of the callback's name; a call that reaches no
// handler is not counted.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/call_profile.h"
#include "host_hooks.h"
#include "sourcehook.h"

class HookManager final : public SourceHook::ISourceHook, public HostHooks {
  public:
    HookManager() = default;
    ~HookManager();
    HookManager(const HookManager &) = delete;
    HookManager &operator=(const HookManager &) = delete;

    bool AddHook(SourceHook::Plugin plugin, void *iface, int vtable_index, const char *name,
                 SourceHook::ISHDelegate *handler, bool post) override;
    bool RemoveHook(SourceHook::Plugin plugin, void *iface, int vtable_index, SourceHook::ISHDelegate *handler,
                    bool post) override;
    void SetRes(META_RES res) override;
    META_RES GetStatus() override;

    // Keeps the argument types out of deduction: they come from the callback alone.
    template <class T> struct NonDeduced { typedef T type; };

    // Makes the object's callback hookable until ReleaseCallbacks (or the manager's end); false
    // when its virtual table cannot be written. Other objects of its class call the original.
    template <auto Callback, class I>
    bool Hookable(I *iface);
    // Puts the original of every slot this manager patched back: before their library is closed.
    void ReleaseCallbacks();

    // Removes every hook the plug-in still has; describes each, as "IServerGameDLL::GameFrame (post)".
    std::vector<std::string> RemovePluginHooks(SourceHook::Plugin plugin);

    void *PluginInterface() override { return static_cast<SourceHook::ISourceHook *>(this); }
    // Patches the slots of the callbacks the engine calls.
    bool PrepareGame(IServerGameDLL *gamedll, IServerGameClients *clients) override;
    void ReleaseGame() override { ReleaseCallbacks(); }
    std::vector<std::string> UnloadPlugin(int plugin) override {
        m_paused.erase(plugin);
        return RemovePluginHooks(plugin);
    }
    void PausePlugin(int plugin, bool paused) override {
        if (paused)
            m_paused.insert(plugin);
        else
            m_paused.erase(plugin);
    }
    // Each call is timed here, under the hook's name.
    void SetProfile(CallProfile *profile) override { m_profile = profile; }
    // Our own manager: no version of the published one is claimed.
    void Versions(int &interface_version, int &implementation_version) override {
        interface_version = 0;
        implementation_version = 0;
    }

  private:
    template <auto Callback>
    friend struct HookThunk;

    // One patched slot of a virtual table, shared by every manager that made it hookable.
    struct PatchedSlot {
        void *original;
        int users;
    };
    struct Registration {
        void *iface;
        void **slot;
    };
    static std::map<void **, PatchedSlot> &PatchedSlots();
    // Which manager runs the hooks of an object made hookable.
    static std::map<const void *, HookManager *> &Owners();
    static void **SlotOf(const void *iface, int vtable_index) {
        return *static_cast<void **const *>(iface) + vtable_index;
    }
    bool Patch(void *iface, int vtable_index, void *replacement);

    // Calls `original` on `iface` with the hooks attached to that object and callback.
    template <class I, class R, class... P>
    R Dispatch(I *iface, int vtable_index, R (*original)(I *, P...), typename NonDeduced<P>::type... args);

    struct Hook {
        SourceHook::Plugin plugin;
        void *iface;
        int vtable_index;
        std::string name; // "IServerGameDLL::GameFrame"
        bool post;
        SourceHook::ISHDelegate *handler; // null once removed
    };
    struct CallFrame {
        const std::string *name = nullptr; // of the first hook that ran (kept only when profiling)
        META_RES status = MRES_IGNORED;  // highest so far
        META_RES current = MRES_IGNORED; // of the running handler
        bool handled = false;            // a handler ran (kept only when profiling)
        CallProfile::Duration handler_time{};
    };
    class CallScope {
      public:
        explicit CallScope(HookManager &hooks) : m_hooks(hooks) { m_hooks.m_frames.emplace_back(); }
        ~CallScope() { m_hooks.EndCall(); }

      private:
        HookManager &m_hooks;
    };

    // The hooks of one object's callback, in the order they were added. A hook removed while the
    // list is walked keeps its entry, with no handler.
    std::vector<std::shared_ptr<Hook>> Matching(void *iface, int vtable_index, bool post) const;
    // Runs one handler; true when it answered MRES_OVERRIDE or more.
    bool RunHandler(Hook &hook, void **args, void *ret);
    // Takes the handler off the hook; it is released at once, or at the end of the outermost
    // hooked call when a call is running (the handler may be the one running).
    void Release(Hook &hook);
    void ReleaseRemoved();
    void EndCall();

    CallProfile *m_profile = nullptr;
    std::vector<std::shared_ptr<Hook>> m_hooks;
    std::vector<CallFrame> m_frames;
    std::vector<SourceHook::ISHDelegate *> m_removed;
    std::vector<Registration> m_registrations;
    std::set<SourceHook::Plugin> m_paused;
};

// What a hookable callback's slot holds: entered as the callback itself (this compiler's ABI passes
// the object first, as to a plain function), it runs the object's hooks, or the original when the
// object was not made hookable.
template <auto Callback>
struct HookThunk;
template <class I, class R, class... P, R (I::*Callback)(P...)>
struct HookThunk<Callback> {
    typedef R (*Original)(I *, P...);
    static R Enter(I *self, P... args) {
        const int index = SourceHook::VtableIndex(Callback);
        Original original = reinterpret_cast<Original>(
            HookManager::PatchedSlots().at(HookManager::SlotOf(self, index)).original);
        auto owner = HookManager::Owners().find(self);
        if (owner == HookManager::Owners().end())
            return original(self, args...);
        return owner->second->Dispatch(self, index, original, args...);
    }
};

template <auto Callback, class I>
bool HookManager::Hookable(I *iface) {
    return Patch(iface, SourceHook::VtableIndex(Callback), reinterpret_cast<void *>(&HookThunk<Callback>::Enter));
}

template <class I, class R, class... P>
R HookManager::Dispatch(I *iface, int vtable_index, R (*original)(I *, P...),
                        typename NonDeduced<P>::type... args) {
    void *argv[] = {static_cast<void *>(&args)..., nullptr};
    CallScope scope(*this);
    typedef typename std::conditional<std::is_void<R>::value, char, R>::type Value;
    Value handler_value{};
    Value override_value{};
    auto run_hooks = [&](bool post) {
        for (const std::shared_ptr<Hook> &hook : Matching(iface, vtable_index, post)) {
            if (RunHandler(*hook, argv, std::is_void<R>::value ? nullptr : &handler_value))
                override_value = handler_value;
        }
    };
    run_hooks(false);
    if constexpr (std::is_void<R>::value) {
        if (m_frames.back().status != MRES_SUPERCEDE)
            original(iface, args...);
        run_hooks(true);
    } else {
        Value original_value{};
        if (m_frames.back().status != MRES_SUPERCEDE)
            original_value = original(iface, args...);
        run_hooks(true);
        return m_frames.back().status >= MRES_OVERRIDE ? override_value : original_value;
    }
}
