#include "hook_manager.h"

#include <algorithm>

using SourceHook::ISHDelegate;

namespace {

// The callback's own name, as the profile counts it: "GameFrame" of "IServerGameDLL::GameFrame".
const char *MethodName(const std::string &name) {
    size_t colons = name.rfind("::");
    return name.c_str() + (colons == std::string::npos ? 0 : colons + 2);
}

} // namespace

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

bool HookManager::AddHook(SourceHook::Plugin plugin, void *iface, int vtable_index, const char *name,
                          ISHDelegate *handler, bool post) {
    if (!handler)
        return false;
    if (!iface || vtable_index < 0) {
        handler->DeleteThis(); // ours to release, even when refused
        return false;
    }
    m_hooks.push_back(std::make_shared<Hook>(Hook{plugin, iface, vtable_index, name ? name : "", post, handler}));
    return true;
}

bool HookManager::RemoveHook(SourceHook::Plugin plugin, void *iface, int vtable_index, ISHDelegate *handler,
                             bool post) {
    if (!handler)
        return false;
    for (auto it = m_hooks.begin(); it != m_hooks.end(); ++it) {
        Hook &hook = **it;
        if (hook.plugin == plugin && hook.iface == iface && hook.vtable_index == vtable_index && hook.post == post &&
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

std::vector<std::shared_ptr<HookManager::Hook>> HookManager::Matching(void *iface, int vtable_index,
                                                                      bool post) const {
    std::vector<std::shared_ptr<Hook>> found;
    for (const std::shared_ptr<Hook> &hook : m_hooks) {
        if (hook->iface == iface && hook->vtable_index == vtable_index && hook->post == post)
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
        if (!frame.handled)
            frame.name = &hook.name;
        frame.handled = true;
        frame.handler_time += spent;
    }
    if (frame.current > frame.status)
        frame.status = frame.current;
    return frame.current >= MRES_OVERRIDE;
}

void HookManager::EndCall() {
    const CallFrame &frame = m_frames.back();
    if (m_profile && frame.handled)
        m_profile->Record(MethodName(*frame.name), frame.handler_time);
    m_frames.pop_back();
    if (m_frames.empty())
        ReleaseRemoved();
}

std::vector<std::string> HookManager::RemovePluginHooks(SourceHook::Plugin plugin) {
    std::vector<std::string> removed;
    for (auto it = m_hooks.begin(); it != m_hooks.end();) {
        Hook &hook = **it;
        if (hook.plugin != plugin) {
            ++it;
            continue;
        }
        removed.push_back(hook.name + (hook.post ? " (post)" : " (pre)"));
        Release(hook);
        it = m_hooks.erase(it);
    }
    return removed;
}
