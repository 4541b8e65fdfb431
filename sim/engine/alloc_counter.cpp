/*
 * Counts live blocks from in front of the allocator found in g_pMemAlloc, which does the real
 * work. The shared count moves only when a block really appears or goes.
 */
#include "alloc_counter.h"

AllocationCounter &AllocationCounter::Installed() {
    // The first call must come when g_pMemAlloc already holds the real allocator, because that
    // value is kept as the one behind.
    static AllocationCounter *counter = nullptr;
    if (!counter) {
        counter = new AllocationCounter(g_pMemAlloc); // never released: modules free into it until exit
        g_pMemAlloc = counter;
    }
    return *counter;
}

void *AllocationCounter::Alloc(size_t size) {
    void *mem = m_inner->Alloc(size);
    if (mem)
        ++m_live;
    return mem;
}

void *AllocationCounter::Alloc(size_t size, const char *file, int line) {
    void *mem = m_inner->Alloc(size, file, line);
    if (mem)
        ++m_live;
    return mem;
}

void *AllocationCounter::Realloc(void *mem, size_t size) {
    // Without an old block this is a new allocation, so Alloc counts it.
    if (!mem)
        return Alloc(size);
    return m_inner->Realloc(mem, size);
}

void *AllocationCounter::Realloc(void *mem, size_t size, const char *file, int line) {
    if (!mem)
        return Alloc(size, file, line);
    return m_inner->Realloc(mem, size, file, line);
}

void AllocationCounter::Free(void *mem) {
    if (!mem)
        return;
    --m_live;
    m_inner->Free(mem);
}

void AllocationCounter::Free(void *mem, const char *file, int line) {
    if (!mem)
        return;
    --m_live;
    m_inner->Free(mem, file, line);
}
