#include "hook_manager.h"

#include <algorithm>

using SourceHook::HookedFunc;
using SourceHook::ISHDelegate;

HookManager::~HookManager() {
    for (const std::shared_ptr<Hook> &hook : m_hooks)
        Release(*hook);
    ReleaseRemoved();
}

void HookManager::Release(Hook &hook) {
    if (!hook.handler)
        return;
    m_removed.push_back(hook.handler);
    hook.handler = nullptr;
    if (m_frames.empty())
        ReleaseRemoved();
}

void HookManager::ReleaseRemoved() {
    std::vector<ISHDelegate *> removed;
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
    m_hooks.push_back(std::make_shared<Hook>(Hook{plugin, iface, func, post, handler}));
    return true;
}

bool HookManager::RemoveHook(PluginId plugin, void *iface, HookedFunc func, ISHDelegate *handler, bool post) {
    if (!handler)
        return false;
    for (auto it = m_hooks.begin(); it != m_hooks.end(); ++it) {
        Hook &hook = **it;
        if (hook.plugin == plugin && hook.iface == iface && hook.func == func && hook.post == post &&
            hook.handler && hook.handler->IsEqual(handler)) {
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
    return std::max(m_frames.back().status, m_frames.back().current);
}

std::vector<std::shared_ptr<HookManager::Hook>> HookManager::Matching(void *iface, HookedFunc func,
                                                                      bool post) const {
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
    hook.handler->Call(args, ret);
    CallFrame &frame = m_frames.back();
    if (frame.current > frame.status)
        frame.status = frame.current;
    return frame.current >= MRES_OVERRIDE;
}

std::vector<std::string> HookManager::RemovePluginHooks(PluginId plugin) {
    std::vector<std::string> removed;
    for (auto it = m_hooks.begin(); it != m_hooks.end();) {
        Hook &hook = **it;
        if (hook.plugin != plugin) {
            ++it;
            continue;
        }
        removed.push_back(FuncName(hook.func) + (hook.post ? " (post)" : " (pre)"));
        Release(hook);
        it = m_hooks.erase(it);
    }
    return removed;
}

std::string HookManager::FuncName(HookedFunc func) {
    static const char *const names[SourceHook::Hook_Count] = {
        "IServerGameDLL::LevelInit",
        "IServerGameDLL::ServerActivate",
        "IServerGameDLL::GameFrame",
        "IServerGameDLL::LevelShutdown",
        "IServerGameClients::ClientConnect",
        "IServerGameClients::ClientActive",
        "IServerGameClients::ClientPutInServer",
        "IServerGameClients::SetCommandClient",
        "IServerGameClients::ClientSettingsChanged",
        "IServerGameClients::ClientDisconnect",
        "IServerGameClients::ClientCommand",
    };
    if ((int)func < 0 || (int)func >= (int)SourceHook::Hook_Count)
        return "unknown callback";
    return names[func];
}
