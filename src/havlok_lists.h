// Intrusive lists and per-player slot tables. The element types derive from these templates, so
// the link fields are the first fields of every element and no list cell is ever allocated.
// The lists never free an element: their owners do.
#pragma once

#include <cstdint>

#include "havlok_engine.h"

class CRPG_Utils;

// The list algorithms, shared by both list kinds: they differ only in where the head, tail and
// count live. T has the fields ll_next and ll_prev.
namespace havlok_list {

template <class T> void append(T *&first, T *&last, uint32_t &count, T *e) {
    e->ll_next = nullptr;
    if (!first) {
        e->ll_prev = nullptr;
        first = e;
    } else {
        e->ll_prev = last;
        last->ll_next = e;
    }
    last = e;
    ++count;
}

// Leaves the element's own links as they were.
template <class T> void unlink(T *&first, T *&last, uint32_t &count, T *e) {
    if (!e->ll_next && e->ll_prev) {
        last = e->ll_prev;
        e->ll_prev->ll_next = nullptr;
    } else if (!e->ll_next && !e->ll_prev) {
        first = nullptr;
        last = nullptr;
    } else if (e->ll_next && e->ll_prev) {
        e->ll_prev->ll_next = e->ll_next;
        e->ll_next->ll_prev = e->ll_prev;
    } else {
        first = e->ll_next;
        e->ll_next->ll_prev = nullptr;
    }
    --count;
}

// A null target moves the element to the front.
template <class T> void move_after(T *&first, T *&last, T *e, T *target) {
    if (e == target)
        return;

    if (e->ll_prev)
        e->ll_prev->ll_next = e->ll_next;
    else
        first = e->ll_next;
    if (e->ll_next)
        e->ll_next->ll_prev = e->ll_prev;
    else
        last = e->ll_prev;

    if (target) {
        e->ll_prev = target;
        e->ll_next = target->ll_next;
        if (target->ll_next)
            target->ll_next->ll_prev = e;
        else
            last = e;
        target->ll_next = e;
    } else {
        e->ll_prev = nullptr;
        e->ll_next = first;
        if (first)
            first->ll_prev = e;
        else
            last = e;
        first = e;
    }
}

// Bubble passes, one per element; an element moves only when it must come strictly before its
// predecessor, so equal elements keep their order.
template <class T> void sort(T *&first, T *&last, uint32_t count, bool (*precedes)(T *a, T *b)) {
    if (!precedes)
        return;
    for (uint32_t pass = 0; pass < count; ++pass) {
        T *e = first ? first->ll_next : nullptr;
        while (e) {
            T *next = e->ll_next;
            T *pred = e->ll_prev;
            if (precedes(e, pred))
                move_after(first, last, e, pred->ll_prev);
            e = next;
        }
    }
}

} // namespace havlok_list

// One list per element type: head, tail and count are static members of the type.
template <class T> class CRPG_StaticLinkedList {
  public:
    T *ll_next = nullptr;
    T *ll_prev = nullptr;

    static T *ll_first;
    static T *ll_last;
    static uint32_t ll_count;

    static void ll_init() {
        ll_first = nullptr;
        ll_last = nullptr;
        ll_count = 0;
    }
    void ll_add() { havlok_list::append(ll_first, ll_last, ll_count, self()); }
    void ll_del() { havlok_list::unlink(ll_first, ll_last, ll_count, self()); }
    void ll_move_after(T *target) { havlok_list::move_after(ll_first, ll_last, self(), target); }
    static void ll_sort(bool (*precedes)(T *a, T *b)) {
        havlok_list::sort(ll_first, ll_last, ll_count, precedes);
    }

  private:
    T *self() { return static_cast<T *>(this); }
};

template <class T> T *CRPG_StaticLinkedList<T>::ll_first = nullptr;
template <class T> T *CRPG_StaticLinkedList<T>::ll_last = nullptr;
template <class T> uint32_t CRPG_StaticLinkedList<T>::ll_count = 0;

// One list per owner: every element points at its owner's head, tail and count.
// assign_pointers must come before any other operation on an element.
template <class T> class CRPG_DynamicLinkedList {
  public:
    T **ll_pfirst = nullptr;
    T **ll_plast = nullptr;
    uint32_t *ll_pcount = nullptr;
    T *ll_next = nullptr;
    T *ll_prev = nullptr;

    void assign_pointers(T **first, T **last, uint32_t *count) {
        ll_pfirst = first;
        ll_plast = last;
        ll_pcount = count;
    }
    void ll_init() {
        *ll_pfirst = nullptr;
        *ll_plast = nullptr;
        *ll_pcount = 0;
    }
    void ll_add() { havlok_list::append(*ll_pfirst, *ll_plast, *ll_pcount, self()); }
    // Appends another element to this element's list and binds it to that list, so that its own
    // later operations work on the list it is in.
    void ll_add(T *element) {
        element->assign_pointers(ll_pfirst, ll_plast, ll_pcount);
        element->ll_add();
    }
    void ll_del() { havlok_list::unlink(*ll_pfirst, *ll_plast, *ll_pcount, self()); }
    void ll_move_after(T *target) { havlok_list::move_after(*ll_pfirst, *ll_plast, self(), target); }
    void ll_sort(bool (*precedes)(T *a, T *b)) {
        havlok_list::sort(*ll_pfirst, *ll_plast, *ll_pcount, precedes);
    }

  private:
    T *self() { return static_cast<T *>(this); }
};

// One record per player slot: player index i lives in nodes[i - 1]. The owner allocates the table
// at map activation as new T *[maxClients]() and releases it with free_nodes.
// Utils is only a parameter so that CRPG_Utils (whose header includes this one) is looked up where
// a table is used; every table uses the default.
template <class T, class Utils = CRPG_Utils> class CRPG_PlayerClass {
  public:
    int32_t index = 0;
    int32_t userid = -1;

    static T **nodes;

    // The record of a player who became active; null for an edict without a user id, and for an
    // index outside the table.
    static T *new_node(edict_t *e) {
        if (!e || !nodes)
            return nullptr;
        int id = s_engine->GetPlayerUserId(e);
        if (id < 0)
            return nullptr;
        int slot = s_engine->IndexOfEdict(e);
        if (!slot_in_table(slot))
            return nullptr;

        T *record = new T;
        record->index = slot;
        record->userid = id;
        if (T *old = nodes[slot - 1]) {
            Utils::DebugMsg("Warning: Deleted an old node for a new node at index: %d", slot);
            delete old;
        }
        nodes[slot - 1] = record;
        return record;
    }

    static bool del_node(T *record) {
        if (!record)
            return false;
        if (nodes && slot_in_table(record->index) && nodes[record->index - 1] == record)
            nodes[record->index - 1] = nullptr;
        delete record;
        return true;
    }

    static void free_nodes(unsigned count) {
        if (!nodes) {
            Utils::DebugMsg("Warning: Attempt to free memory that was already freed.");
            return;
        }
        for (unsigned i = count; i-- > 0;)
            delete nodes[i];
        delete[] nodes;
        nodes = nullptr;
    }

    static T *EdicttoHandle(edict_t *e) {
        if (!Utils::IsValidEdict(e))
            return nullptr;
        int slot = s_engine->IndexOfEdict(e);
        if (!nodes || !slot_in_table(slot))
            return nullptr;
        return nodes[slot - 1];
    }

    static T *IndextoHandle(int slot) {
        if (!Utils::IsValidIndex(slot) || !nodes || !slot_in_table(slot))
            return nullptr;
        return nodes[slot - 1];
    }

    // Asked afresh on every call: the engine's answers change as the player plays.
    edict_t *e() const { return s_engine->PEntityOfEntIndex(index); }
    IPlayerInfo *info() const {
        edict_t *edict = e();
        return edict ? s_playerinfomanager->GetPlayerInfo(edict) : nullptr;
    }
    const char *name() const {
        IPlayerInfo *i = info();
        return i ? i->GetName() : nullptr;
    }
    const char *steamid() const {
        IPlayerInfo *i = info();
        return i ? i->GetNetworkIDString() : nullptr;
    }
    bool isfake() const {
        IPlayerInfo *i = info();
        return i ? i->IsFakeClient() : false;
    }
    CBaseEntity *cbp() const {
        edict_t *edict = e();
        if (!Utils::IsValidEdict(edict) || !edict->GetUnknown())
            return nullptr;
        return edict->GetUnknown()->GetBaseEntity();
    }

  private:
    static bool slot_in_table(int slot) { return s_globals && slot >= 1 && slot <= s_globals->maxClients; }
};

template <class T, class Utils> T **CRPG_PlayerClass<T, Utils>::nodes = nullptr;

// Every user of a slot table needs CRPG_Utils complete.
#include "havlok_misc.h"
