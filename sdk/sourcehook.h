// The host's hook manager. A hook attaches a handler (an object and one of its member functions)
// before (pre) or after (post) one callback of one interface object. The server calls the hooked
// callbacks through the manager: pre hooks, the original unless a pre hook superseded it, post hooks.
#pragma once

#include <type_traits>
#include <utility>

#include "ismmplugin.h"

enum META_RES {
    MRES_IGNORED = 0, // the original runs and its result is used
    MRES_HANDLED,     // as ignored, but something was done
    MRES_OVERRIDE,    // the original runs, the handler's return value is used
    MRES_SUPERCEDE    // the original is skipped, the handler's return value is used
};

namespace SourceHook {

// The callbacks of the game library a hook can attach to.
enum HookedFunc {
    Hook_LevelInit,
    Hook_ServerActivate,
    Hook_GameFrame,
    Hook_LevelShutdown,
    Hook_ClientConnect,
    Hook_ClientActive,
    Hook_ClientPutInServer,
    Hook_SetCommandClient,
    Hook_ClientSettingsChanged,
    Hook_ClientDisconnect,
    Hook_ClientCommand,
    Hook_Count
};

// A handler as the manager sees it. The arguments arrive as an array of pointers to the values;
// ret points at storage for the return value (null for void callbacks).
class ISHDelegate {
  public:
    virtual bool IsEqual(ISHDelegate *other) = 0;
    virtual void DeleteThis() = 0;
    virtual void Call(void **args, void *ret) = 0;
    virtual const void *TypeTag() const = 0;

  protected:
    ~ISHDelegate() {}
};

class ISourceHook {
  public:
    // Takes ownership of the handler (released with DeleteThis when the hook is removed).
    virtual bool AddHook(PluginId plugin, void *iface, HookedFunc func, ISHDelegate *handler, bool post) = 0;
    // Removes the hook whose handler IsEqual to the given one; the given one stays the caller's.
    virtual bool RemoveHook(PluginId plugin, void *iface, HookedFunc func, ISHDelegate *handler, bool post) = 0;
    // The result status of the running handler.
    virtual void SetRes(META_RES res) = 0;
    // The highest status set so far during the current hooked call.
    virtual META_RES GetStatus() = 0;

  protected:
    ~ISourceHook() {}
};

template <class F>
struct MemberSignature;
template <class C, class R, class... A>
struct MemberSignature<R (C::*)(A...)> {
    typedef R Return;
    typedef R Plain(A...);
};

template <class T, class R, class... A>
class CMemberDelegate final : public ISHDelegate {
  public:
    typedef R (T::*Handler)(A...);

    CMemberDelegate(T *object, Handler handler) : m_object(object), m_handler(handler) {}

    bool IsEqual(ISHDelegate *other) override {
        if (other->TypeTag() != TypeTag())
            return false;
        CMemberDelegate *o = static_cast<CMemberDelegate *>(other);
        return o->m_object == m_object && o->m_handler == m_handler;
    }
    void DeleteThis() override { delete this; }
    void Call(void **args, void *ret) override { Invoke(args, ret, std::index_sequence_for<A...>()); }
    const void *TypeTag() const override { return reinterpret_cast<const void *>(&Tag); }

  private:
    static void Tag() {}

    template <std::size_t... I>
    void Invoke(void **args, void *ret, std::index_sequence<I...>) {
        if constexpr (std::is_void<R>::value) {
            (void)ret;
            (m_object->*m_handler)(*static_cast<typename std::remove_reference<A>::type *>(args[I])...);
        } else {
            R value = (m_object->*m_handler)(*static_cast<typename std::remove_reference<A>::type *>(args[I])...);
            if (ret)
                *static_cast<R *>(ret) = value;
        }
        (void)args;
    }

    T *m_object;
    Handler m_handler;
};

template <class IfaceFn, class T, class R, class... A>
CMemberDelegate<T, R, A...> *MakeDelegate(T *object, R (T::*handler)(A...)) {
    static_assert(std::is_same<typename MemberSignature<IfaceFn>::Plain, R(A...)>::value,
                  "the handler's signature must equal the hooked callback's");
    return new CMemberDelegate<T, R, A...>(object, handler);
}

template <class IfaceFn, class T, class R, class... A>
bool AddMemberHook(ISourceHook *manager, PluginId plugin, void *iface, HookedFunc func, T *object,
                   R (T::*handler)(A...), bool post) {
    return manager->AddHook(plugin, iface, func, MakeDelegate<IfaceFn>(object, handler), post);
}

template <class IfaceFn, class T, class R, class... A>
bool RemoveMemberHook(ISourceHook *manager, PluginId plugin, void *iface, HookedFunc func, T *object,
                      R (T::*handler)(A...), bool post) {
    CMemberDelegate<T, R, A...> *probe = MakeDelegate<IfaceFn>(object, handler);
    bool removed = manager->RemoveHook(plugin, iface, func, probe, post);
    probe->DeleteThis();
    return removed;
}

} // namespace SourceHook

// The plug-in defines these two (its hook manager and its id from the host).
extern SourceHook::ISourceHook *g_SHPtr;
extern PluginId g_PLID;

#define SH_ADD_HOOK_MEMFUNC(ifacetype, ifacefunc, ifaceptr, handler, handlerfunc, post)                     \
    SourceHook::AddMemberHook<decltype(&ifacetype::ifacefunc)>(g_SHPtr, g_PLID, (ifaceptr),                  \
                                                               SourceHook::Hook_##ifacefunc, (handler),     \
                                                               (handlerfunc), (post))
#define SH_REMOVE_HOOK_MEMFUNC(ifacetype, ifacefunc, ifaceptr, handler, handlerfunc, post)                  \
    SourceHook::RemoveMemberHook<decltype(&ifacetype::ifacefunc)>(g_SHPtr, g_PLID, (ifaceptr),               \
                                                                  SourceHook::Hook_##ifacefunc, (handler),  \
                                                                  (handlerfunc), (post))

#define SET_META_RESULT(result) g_SHPtr->SetRes(result)
#define RETURN_META(result)                                                                                  \
    do {                                                                                                     \
        g_SHPtr->SetRes(result);                                                                             \
        return;                                                                                              \
    } while (0)
#define RETURN_META_VALUE(result, value)                                                                     \
    do {                                                                                                     \
        g_SHPtr->SetRes(result);                                                                             \
        return (value);                                                                                      \
    } while (0)
