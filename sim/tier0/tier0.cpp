// The simulated server's tier0: console output and the engine's allocator, shared by the engine,
// the game library and every plug-in, as on a real server.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "dbg.h"
#include "memalloc.h"
#include "tier0_sim.h"

namespace {

Tier0SpewFn g_spew = nullptr;
size_t g_live = 0; // the server runs on one thread

class CountingAlloc : public IMemAlloc {
  public:
    void *Alloc(size_t size) override {
        void *mem = malloc(size ? size : 1);
        if (mem)
            ++g_live;
        return mem;
    }
    void *Realloc(void *mem, size_t size) override {
        if (!mem)
            return Alloc(size);
        return realloc(mem, size ? size : 1);
    }
    void Free(void *mem) override {
        if (mem) {
            --g_live;
            free(mem);
        }
    }
};

CountingAlloc g_alloc;

} // namespace

__attribute__((visibility("default"))) IMemAlloc *g_pMemAlloc = &g_alloc;

__attribute__((visibility("default"))) void Msg(const char *format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (g_spew) {
        g_spew(text);
    } else {
        fputs(text, stdout);
    }
}

extern "C" void Tier0_SetSpewHandler(Tier0SpewFn handler) {
    g_spew = handler;
}

extern "C" size_t Tier0_LiveAllocations() {
    return g_live;
}
