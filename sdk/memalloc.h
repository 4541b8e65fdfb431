// The engine's memory allocator, provided by the server's tier0 library.
#pragma once

#include "platform.h"

class IMemAlloc {
  public:
    virtual void *Alloc(size_t size) = 0;
    virtual void *Realloc(void *mem, size_t size) = 0;
    virtual void Free(void *mem) = 0;

  protected:
    ~IMemAlloc() {}
};

extern "C" IMemAlloc *g_pMemAlloc;
