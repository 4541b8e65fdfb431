/*
 * Replaces entries in the virtual tables of interface objects and keeps the plug-in handlers
 * registered for them. Patch swaps a slot and saves the original pointer in a map that all
 * managers share, while AddHook only records a handler. For a hooked call, Matching picks the
 * handlers, RunHandler merges each result into the newest entry of m_frames, and EndCall closes
 * that entry. Handlers removed while a frame is open wait in m_removed.
 */
#include "hook_manager.h"

#include <algorithm>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

#include "eiface.h"

using SourceHook::ISHDelegate;

namespace {

// The callback's own name, as the profile counts it: "GameFrame" of "IServerGameDLL::GameFrame".
const char *MethodName(const std::string &name) {
    // For "IServerGameDLL::GameFrame" rfind gives 14, so the result points at byte 16 of the
    // string's own storage and is valid only as long as that is.
    size_t colons = name.rfind("::");
    return name.c_str() + (colons == std::string::npos ? 0 : colons + 2);
}

} // namespace

HookManager::~HookManager() {
    ReleaseCallbacks();
    for (const std::shared_ptr<Hook> &hook : m_hooks)
        Release(*hook);
    ReleaseRemoved();
}

// The handler may be the one running now, so it is deleted at once only when no call is open. The
// null handler makes RunHandler skip the hook in lists Matching has already returned.
void HookManager::Release(Hook &hook) {
    if (!hook.handler)
        return;
    m_removed.push_back(hook.handler);
    hook.handler = nullptr;
    if (m_frames.empty())
        ReleaseRemoved();
}

void HookManager::ReleaseRemoved() {
    // Swapped out first, because DeleteThis may run code that removes further hooks, which would
    // change m_removed during the loop.
    std::vector<ISHDelegate *> removed;
    removed.swap(m_removed);
    for (ISHDelegate *handler : removed)
        handler->DeleteThis();
}

std::map<void **, HookManager::PatchedSlot> &HookManager::PatchedSlots() {
    static std::map<void **, PatchedSlot> slots;
    return slots;
}

std::map<const void *, HookManager *> &HookManager::Owners() {
    static std::map<const void *, HookManager *> owners;
    return owners;
}

bool HookManager::Patch(void *iface, int vtable_index, void *replacement) {
    if (!iface || vtable_index < 0)
        return false;
    void **slot = SlotOf(iface, vtable_index);
    for (const Registration &registration : m_registrations) {
        if (registration.iface == iface && registration.slot == slot)
            return true;
    }
    std::map<void **, PatchedSlot> &patched = PatchedSlots();
    auto found = patched.find(slot);
    // Objects of one class share its virtual table, so a second object can arrive at a slot
    // already patched. It only raises users to 2: saving *slot again would record the replacement
    // as the original.
    if (found != patched.end()) {
        ++found->second.users;
    } else {
        // Virtual tables are read-only once the library is relocated. The page stays writable:
        // what else it holds may be written by its library (without RELRO it is writable anyway).
        const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
        // mprotect needs a page-aligned start: with 4096-byte pages a slot at 0x5a38 gives 0x5000.
        void *start = reinterpret_cast<void *>((uintptr_t)slot & ~(page - 1));
        if (mprotect(start, page, PROT_READ | PROT_WRITE) != 0)
            return false;
        patched[slot] = PatchedSlot{*slot, 1};
        *slot = replacement;
    }
    Owners()[iface] = this;
    m_registrations.push_back(Registration{iface, slot});
    return true;
}

void HookManager::ReleaseCallbacks() {
    std::map<void **, PatchedSlot> &patched = PatchedSlots();
    for (const Registration &registration : m_registrations) {
        auto found = patched.find(registration.slot);
        // With users at 2 the first release leaves the replacement in place for the other
        // registration; the second reaches 0 and restores the original.
        if (found != patched.end() && --found->second.users == 0) {
            *registration.slot = found->second.original;
            patched.erase(found);
        }
        auto owner = Owners().find(registration.iface);
        // Another manager that patched the same object later has taken over this entry, which then
        // stays.
        if (owner != Owners().end() && owner->second == this)
            Owners().erase(owner);
    }
    m_registrations.clear();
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
            // Released before the erase, which may destroy the Hook being referred to. Only the
            // first match goes, so a handler added twice needs two removals.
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
    // status is the strongest result of the handlers already finished, current that of the running
    // one: after an MRES_OVERRIDE, a handler still at MRES_IGNORED gets MRES_OVERRIDE.
    return std::max(m_frames.back().status, m_frames.back().current);
}

std::vector<std::shared_ptr<HookManager::Hook>> HookManager::Matching(void *iface, int vtable_index,
                                                                      bool post) const {
    std::vector<std::shared_ptr<Hook>> found;
    for (const std::shared_ptr<Hook> &hook : m_hooks) {
        if (hook->iface == iface && hook->vtable_index == vtable_index && hook->post == post &&
            !m_paused.count(hook->plugin))
            found.push_back(hook);
    }
    return found;
}

bool HookManager::RunHandler(Hook &hook, void **args, void *ret) {
    if (!hook.handler)
        return false;
    // Needs an open frame. The reset keeps the previous handler's result from counting as this
    // one's.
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
    // Popped only after Record, which reads the frame by reference. Ending a nested call leaves
    // the outer frame open, so handlers removed meanwhile are not yet deleted.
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

bool HookManager::PrepareGame(IServerGameDLL *gamedll, IServerGameClients *clients) {
    return Hookable<&IServerGameDLL::LevelInit>(gamedll) && Hookable<&IServerGameDLL::ServerActivate>(gamedll) &&
           Hookable<&IServerGameDLL::GameFrame>(gamedll) && Hookable<&IServerGameDLL::LevelShutdown>(gamedll) &&
           Hookable<&IServerGameClients::ClientConnect>(clients) &&
           Hookable<&IServerGameClients::ClientActive>(clients) &&
           Hookable<&IServerGameClients::ClientPutInServer>(clients) &&
           Hookable<&IServerGameClients::SetCommandClient>(clients) &&
           Hookable<&IServerGameClients::ClientSettingsChanged>(clients) &&
           Hookable<&IServerGameClients::ClientDisconnect>(clients) &&
           Hookable<&IServerGameClients::ClientCommand>(clients);
}
