// Counts the blocks taken from the engine's allocator and not yet given back. It stands in
// g_pMemAlloc in front of the allocator that was there, which does the work.
#pragma once

#include "memalloc.h"

class AllocationCounter : public IMemAlloc {
  public:
    // The counter in g_pMemAlloc, put there at the first call.
    static AllocationCounter &Installed();

    // Blocks taken and not given back since the counter was installed.
    long Live() const { return m_live; }

    void *Alloc(size_t size) override;
    void *Realloc(void *mem, size_t size) override;
    void Free(void *mem) override;

  private:
    explicit AllocationCounter(IMemAlloc *inner) : m_inner(inner) {}

    IMemAlloc *m_inner;
    long m_live = 0; // the server runs on one thread
};
