// The host's hook manager, as a plug-in declares and attaches its hooks. A hook attaches a handler
// (an object and one of its member functions) before (pre) or after (post) one virtual callback of
// one interface object; the callback is known by its slot in the interface's virtual table.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

enum META_RES {
    MRES_IGNORED = 0, // the original runs and its result is used
    MRES_HANDLED,     // as ignored, but something was done
    MRES_OVERRIDE,    // the original runs, the handler's return value is used
    MRES_SUPERCEDE    // the original is skipped, the handler's return value is used
};

// The plug-in defines both: the host's hook manager and the plug-in's id from the host.
#define SH_GLOB_SHPTR g_SHPtr
#define SH_GLOB_PLUGPTR g_PLID
#define SH_NOATTRIB

namespace SourceHook {

typedef int Plugin;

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
    // Takes ownership of the handler (released with DeleteThis when the hook is removed). `name`
    // ("IServerGameDLL::GameFrame") is the callback's, for reports; it must outlive the hook.
    virtual bool AddHook(Plugin plug, void *iface, int vtable_index, const char *name, ISHDelegate *handler,
                         bool post) = 0;
    // Removes the hook whose handler IsEqual to the given one; the given one stays the caller's.
    virtual bool RemoveHook(Plugin plug, void *iface, int vtable_index, ISHDelegate *handler, bool post) = 0;
    // The result status of the running handler.
    virtual void SetRes(META_RES res) = 0;
    // The highest status set so far during the current hooked call.
    virtual META_RES GetStatus() = 0;

  protected:
    ~ISourceHook() {}
};

// The slot of a virtual member function in its class's table; -1 for one that is not virtual.
// With this compiler's ABI a pointer to a virtual member holds 1 + the slot's byte offset.
template <class Member>
int VtableIndex(Member member) {
    struct Raw {
        std::ptrdiff_t function;
        std::ptrdiff_t this_adjustment;
    } raw;
    static_assert(sizeof(Member) == sizeof(Raw), "a pointer to member function of this compiler's ABI");
    std::memcpy(&raw, &member, sizeof raw);
    if (!(raw.function & 1))
        return -1;
    return (int)((raw.function - 1) / (std::ptrdiff_t)sizeof(void *));
}

template <class Member>
struct SignatureOf;
template <class C, class R, class... A>
struct SignatureOf<R (C::*)(A...)> {
    typedef R type(A...);
};
template <class C, class R, class... A>
struct SignatureOf<R (C::*)(A...) const> {
    typedef R type(A...);
};

// What a plug-in hands to a declared hook: an object and one of its member functions.
template <class Signature, class T>
struct MemberHandler;
template <class T, class R, class... A>
struct MemberHandler<R(A...), T> {
    T *object;
    R (T::*func)(A...);
};

template <class T, class R, class... A>
MemberHandler<R(A...), T> MakeDelegate(T *object, R (T::*func)(A...)) {
    return MemberHandler<R(A...), T>{object, func};
}

template <class T, class R, class... A>
class CMemberDelegate final : public ISHDelegate {
  public:
    explicit CMemberDelegate(MemberHandler<R(A...), T> handler) : m_handler(handler) {}

    bool IsEqual(ISHDelegate *other) override {
        if (other->TypeTag() != TypeTag())
            return false;
        CMemberDelegate *o = static_cast<CMemberDelegate *>(other);
        return o->m_handler.object == m_handler.object && o->m_handler.func == m_handler.func;
    }
    void DeleteThis() override { delete this; }
    void Call(void **args, void *ret) override { Invoke(args, ret, std::index_sequence_for<A...>()); }
    const void *TypeTag() const override { return reinterpret_cast<const void *>(&Tag); }

  private:
    static void Tag() {}

    template <std::size_t... I>
    void Invoke(void **args, void *ret, std::index_sequence<I...>) {
        T *object = m_handler.object;
        if constexpr (std::is_void<R>::value) {
            (void)ret;
            (object->*m_handler.func)(*static_cast<typename std::remove_reference<A>::type *>(args[I])...);
        } else {
            R value = (object->*m_handler.func)(*static_cast<typename std::remove_reference<A>::type *>(args[I])...);
            if (ret)
                *static_cast<R *>(ret) = value;
        }
        (void)args;
    }

    MemberHandler<R(A...), T> m_handler;
};

template <class Callback, class T, class R, class... A>
bool AddMemberHook(ISourceHook *manager, Plugin plug, void *iface, Callback callback, const char *name,
                   MemberHandler<R(A...), T> handler, bool post) {
    return manager->AddHook(plug, iface, VtableIndex(callback), name, new CMemberDelegate<T, R, A...>(handler),
                            post);
}

template <class Callback, class T, class R, class... A>
bool RemoveMemberHook(ISourceHook *manager, Plugin plug, void *iface, Callback callback,
                      MemberHandler<R(A...), T> handler, bool post) {
    CMemberDelegate<T, R, A...> probe(handler);
    return manager->RemoveHook(plug, iface, VtableIndex(callback), &probe, post);
}

template <class Out, class In>
inline Out implicit_cast(In input) {
    return input;
}

} // namespace SourceHook

extern SourceHook::ISourceHook *SH_GLOB_SHPTR;
extern SourceHook::Plugin SH_GLOB_PLUGPTR;

// The attach and detach functions of one callback, for handlers of exactly its signature. Declared
// once per callback at namespace scope; overloads of one name are told apart by their signatures.
#define SHINT_DECL_HOOK(ifacetype, ifacefunc, callback)                                                      \
    template <class T>                                                                                       \
    bool SourceHookAdd_##ifacetype##_##ifacefunc(                                                            \
        void *iface, bool post,                                                                              \
        ::SourceHook::MemberHandler<::SourceHook::SignatureOf<decltype(callback)>::type, T> handler) {       \
        return ::SourceHook::AddMemberHook(SH_GLOB_SHPTR, SH_GLOB_PLUGPTR, iface, callback,                  \
                                           #ifacetype "::" #ifacefunc, handler, post);                       \
    }                                                                                                        \
    template <class T>                                                                                       \
    bool SourceHookRemove_##ifacetype##_##ifacefunc(                                                         \
        void *iface, bool post,                                                                              \
        ::SourceHook::MemberHandler<::SourceHook::SignatureOf<decltype(callback)>::type, T> handler) {       \
        return ::SourceHook::RemoveMemberHook(SH_GLOB_SHPTR, SH_GLOB_PLUGPTR, iface, callback, handler, post); \
    }

#define SH_DECL_HOOK0(ifacetype, ifacefunc, attr, overload, rettype)                                         \
    SHINT_DECL_HOOK(ifacetype, ifacefunc, (static_cast<rettype (ifacetype::*)() attr>(&ifacetype::ifacefunc)))
#define SH_DECL_HOOK0_void(ifacetype, ifacefunc, attr, overload)                                             \
    SHINT_DECL_HOOK(ifacetype, ifacefunc, (static_cast<void (ifacetype::*)() attr>(&ifacetype::ifacefunc)))
#define SH_DECL_HOOK1(ifacetype, ifacefunc, attr, overload, rettype, p1)                                     \
    SHINT_DECL_HOOK(ifacetype, ifacefunc, (static_cast<rettype (ifacetype::*)(p1) attr>(&ifacetype::ifacefunc)))
#define SH_DECL_HOOK1_void(ifacetype, ifacefunc, attr, overload, p1)                                         \
    SHINT_DECL_HOOK(ifacetype, ifacefunc, (static_cast<void (ifacetype::*)(p1) attr>(&ifacetype::ifacefunc)))
#define SH_DECL_HOOK2(ifacetype, ifacefunc, attr, overload, rettype, p1, p2)                                 \
    SHINT_DECL_HOOK(ifacetype, ifacefunc,                                                                    \
                    (static_cast<rettype (ifacetype::*)(p1, p2) attr>(&ifacetype::ifacefunc)))
#define SH_DECL_HOOK2_void(ifacetype, ifacefunc, attr, overload, p1, p2)                                     \
    SHINT_DECL_HOOK(ifacetype, ifacefunc, (static_cast<void (ifacetype::*)(p1, p2) attr>(&ifacetype::ifacefunc)))
#define SH_DECL_HOOK3(ifacetype, ifacefunc, attr, overload, rettype, p1, p2, p3)                             \
    SHINT_DECL_HOOK(ifacetype, ifacefunc,                                                                    \
                    (static_cast<rettype (ifacetype::*)(p1, p2, p3) attr>(&ifacetype::ifacefunc)))
#define SH_DECL_HOOK3_void(ifacetype, ifacefunc, attr, overload, p1, p2, p3)                                 \
    SHINT_DECL_HOOK(ifacetype, ifacefunc,                                                                    \
                    (static_cast<void (ifacetype::*)(p1, p2, p3) attr>(&ifacetype::ifacefunc)))
#define SH_DECL_HOOK4(ifacetype, ifacefunc, attr, overload, rettype, p1, p2, p3, p4)                         \
    SHINT_DECL_HOOK(ifacetype, ifacefunc,                                                                    \
                    (static_cast<rettype (ifacetype::*)(p1, p2, p3, p4) attr>(&ifacetype::ifacefunc)))
#define SH_DECL_HOOK4_void(ifacetype, ifacefunc, attr, overload, p1, p2, p3, p4)                             \
    SHINT_DECL_HOOK(ifacetype, ifacefunc,                                                                    \
                    (static_cast<void (ifacetype::*)(p1, p2, p3, p4) attr>(&ifacetype::ifacefunc)))
#define SH_DECL_HOOK5(ifacetype, ifacefunc, attr, overload, rettype, p1, p2, p3, p4, p5)                     \
    SHINT_DECL_HOOK(ifacetype, ifacefunc,                                                                    \
                    (static_cast<rettype (ifacetype::*)(p1, p2, p3, p4, p5) attr>(&ifacetype::ifacefunc)))
#define SH_DECL_HOOK5_void(ifacetype, ifacefunc, attr, overload, p1, p2, p3, p4, p5)                         \
    SHINT_DECL_HOOK(ifacetype, ifacefunc,                                                                    \
                    (static_cast<void (ifacetype::*)(p1, p2, p3, p4, p5) attr>(&ifacetype::ifacefunc)))
#define SH_DECL_HOOK6(ifacetype, ifacefunc, attr, overload, rettype, p1, p2, p3, p4, p5, p6)                 \
    SHINT_DECL_HOOK(ifacetype, ifacefunc,                                                                    \
                    (static_cast<rettype (ifacetype::*)(p1, p2, p3, p4, p5, p6) attr>(&ifacetype::ifacefunc)))
#define SH_DECL_HOOK6_void(ifacetype, ifacefunc, attr, overload, p1, p2, p3, p4, p5, p6)                     \
    SHINT_DECL_HOOK(ifacetype, ifacefunc,                                                                    \
                    (static_cast<void (ifacetype::*)(p1, p2, p3, p4, p5, p6) attr>(&ifacetype::ifacefunc)))

#define SH_ADD_HOOK(ifacetype, ifacefunc, ifaceptr, handler, post)                                           \
    SourceHookAdd_##ifacetype##_##ifacefunc((void *)SourceHook::implicit_cast<ifacetype *>(ifaceptr), (post), \
                                            handler)
#define SH_REMOVE_HOOK(ifacetype, ifacefunc, ifaceptr, handler, post)                                        \
    SourceHookRemove_##ifacetype##_##ifacefunc((void *)SourceHook::implicit_cast<ifacetype *>(ifaceptr),     \
                                               (post), handler)
#define SH_ADD_HOOK_MEMFUNC(ifacetype, ifacefunc, ifaceptr, handler_inst, handler_func, post)                \
    SH_ADD_HOOK(ifacetype, ifacefunc, ifaceptr, SourceHook::MakeDelegate(handler_inst, handler_func), post)
#define SH_REMOVE_HOOK_MEMFUNC(ifacetype, ifacefunc, ifaceptr, handler_inst, handler_func, post)             \
    SH_REMOVE_HOOK(ifacetype, ifacefunc, ifaceptr, SourceHook::MakeDelegate(handler_inst, handler_func), post)

#define META_RESULT_STATUS SH_GLOB_SHPTR->GetStatus()
#define SET_META_RESULT(result) SH_GLOB_SHPTR->SetRes(result)
#define RETURN_META(result)                                                                                  \
    do {                                                                                                     \
        SET_META_RESULT(result);                                                                             \
        return;                                                                                              \
    } while (0)
#define RETURN_META_VALUE(result, value)                                                                     \
    do {                                                                                                     \
        SET_META_RESULT(result);                                                                             \
        return (value);                                                                                      \
    } while (0)
