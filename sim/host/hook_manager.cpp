/*
 * Keeps the list of hooks and runs their handlers for the Call template. Each running call has a
 * frame on m_frames, and SetRes and GetStatus work on the innermost one. A handler may add or
 * remove hooks while it runs, so a walk uses a copy of the matching entries, and removed handlers
 * wait in m_removed until the last frame is gone. The manager owns each handler given to AddHook
 * and ends it with DeleteThis.
 */
#include "hook_manager.h"

#include <algorithm>

using SourceHook::HookedFunc;
using SourceHook::ISHDelegate;

namespace {

struct CallbackName {
    const char *iface;
    const char *method;
};

// Indexed by HookedFunc, so the rows must stay in the order of that enum.
const CallbackName kCallbackNames[SourceHook::Hook_Count] = {
    {"IServerGameDLL", "LevelInit"},
    {"IServerGameDLL", "ServerActivate"},
    {"IServerGameDLL", "GameFrame"},
    {"IServerGameDLL", "LevelShutdown"},
    {"IServerGameClients", "ClientConnect"},
    {"IServerGameClients", "ClientActive"},
    {"IServerGameClients", "ClientPutInServer"},
    {"IServerGameClients", "SetCommandClient"},
    {"IServerGameClients", "ClientSettingsChanged"},
    {"IServerGameClients", "ClientDisconnect"},
    {"IServerGameClients", "ClientCommand"},
};

bool KnownCallback(HookedFunc func) { return (int)func >= 0 && (int)func < (int)SourceHook::Hook_Count; }

} // namespace

// The last call picks up handlers that Release only queued because a frame was still open.
HookManager::~HookManager() {
    for (const std::shared_ptr<Hook> &hook : m_hooks)
        Release(*hook);
    ReleaseRemoved();
}

void HookManager::Release(Hook &hook) {
    if (!hook.handler)
        return;
    // Clearing the pointer tells RunHandler to skip this hook in lists already copied, and makes a
    // second Release do nothing.
    m_removed.push_back(hook.handler);
    hook.handler = nullptr;
    if (m_frames.empty())
        ReleaseRemoved();
}

void HookManager::ReleaseRemoved() {
    std::vector<ISHDelegate *> removed;
    // The list is emptied before any handler is deleted, so a DeleteThis that leads to another
    // removal adds to a fresh list and not to the one being walked.
    removed.swap(m_removed);
    for (ISHDelegate *handler : removed)
        handler->DeleteThis();
}

bool HookManager::AddHook(PluginId plugin, void *iface, HookedFunc func, ISHDelegate *handler, bool post) {
    if (!handler)
        return false;
    if (!iface || (int)func < 0 || (int)func >= (int)SourceHook::Hook_Count) {
        handler->DeleteThis(); // ours to release, even when refused
        return false;
    }
    // A hook added by a running handler is not in the list now being walked. One added as a post
    // hook during the pre hooks does run in the same call, since the post list is collected later.
    m_hooks.push_back(std::make_shared<Hook>(Hook{plugin, iface, func, post, handler}));
    return true;
}

// Handlers are compared with IsEqual, not by address, so the caller may pass a separate but equal
// one; it stays the caller's. Only the first match goes: a hook added twice must be removed twice.
bool HookManager::RemoveHook(PluginId plugin, void *iface, HookedFunc func, ISHDelegate *handler, bool post) {
    if (!handler)
        return false;
    for (auto it = m_hooks.begin(); it != m_hooks.end(); ++it) {
        Hook &hook = **it;
        if (hook.plugin == plugin && hook.iface == iface && hook.func == func && hook.post == post &&
            hook.handler && hook.handler->IsEqual(handler)) {
            // Must come before the erase, which may destroy the Hook that this reference points
            // to.
            Release(hook);
            m_hooks.erase(it);
            return true;
        }
    }
    return false;
}

void HookManager::SetRes(META_RES res) {
    if (!m_frames.empty())
        m_frames.back().current = res;
}

META_RES HookManager::GetStatus() {
    if (m_frames.empty())
        return MRES_IGNORED;
    // The running handler's answer joins status only after it returns, so both are compared: after
    // an earlier MRES_OVERRIDE, a handler still at MRES_IGNORED sees MRES_OVERRIDE.
    return std::max(m_frames.back().status, m_frames.back().current);
}

std::vector<std::shared_ptr<HookManager::Hook>> HookManager::Matching(void *iface, HookedFunc func,
                                                                      bool post) const {
    // The shared pointers keep each Hook alive even if it is erased from m_hooks during the walk.
    std::vector<std::shared_ptr<Hook>> found;
    for (const std::shared_ptr<Hook> &hook : m_hooks) {
        if (hook->iface == iface && hook->func == func && hook->post == post)
            found.push_back(hook);
    }
    return found;
}

bool HookManager::RunHandler(Hook &hook, void **args, void *ret) {
    if (!hook.handler)
        return false;
    m_frames.back().current = MRES_IGNORED;
    CallProfile::Duration spent{};
    {
        ScopedStopwatch watch(m_profile ? &spent : nullptr);
        hook.handler->Call(args, ret);
    }
    // Taken afresh: a nested call may have moved the frames.
    CallFrame &frame = m_frames.back();
    if (m_profile) {
        frame.handled = true;
        frame.handler_time += spent;
    }
    if (frame.current > frame.status)
        frame.status = frame.current;
    // Judged by this handler's own answer, not the call's highest status. If one handler
    // supersedes and a later one overrides, the later value is returned and the game's function is
    // still skipped.
    return frame.current >= MRES_OVERRIDE;
}

void HookManager::EndCall() {
    const CallFrame &frame = m_frames.back();
    if (m_profile && frame.handled)
        m_profile->Record(MethodName(frame.func), frame.handler_time);
    // The frame is popped first, so that an empty stack marks the end of the outermost call. The
    // profile has to be fed before this, as frame refers to the popped entry.
    m_frames.pop_back();
    if (m_frames.empty())
        ReleaseRemoved();
}

std::vector<std::string> HookManager::RemovePluginHooks(PluginId plugin) {
    std::vector<std::string> removed;
    for (auto it = m_hooks.begin(); it != m_hooks.end();) {
        Hook &hook = **it;
        if (hook.plugin != plugin) {
            ++it;
            continue;
        }
        // The description is made while the entry still exists; the erase below may destroy it.
        removed.push_back(FuncName(hook.func) + (hook.post ? " (post)" : " (pre)"));
        Release(hook);
        it = m_hooks.erase(it);
    }
    return removed;
}

std::string HookManager::FuncName(HookedFunc func) {
    if (!KnownCallback(func))
        return "unknown callback";
    return std::string(kCallbackNames[func].iface) + "::" + kCallbackNames[func].method;
}

const char *HookManager::MethodName(HookedFunc func) {
    return KnownCallback(func) ? kCallbackNames[func].method : "unknown callback";
}
