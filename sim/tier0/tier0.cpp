// The simulated server's tier0: console output and the engine's allocator, shared by the engine,
// the game library and every plug-in, as on a real server.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "dbg.h"
#include "memalloc.h"

namespace {

class HeapAlloc : public IMemAlloc {
  public:
    void *Alloc(size_t size) override { return malloc(size ? size : 1); }
    void *Realloc(void *mem, size_t size) override { return realloc(mem, size ? size : 1); }
    void Free(void *mem) override { free(mem); }
};

HeapAlloc g_alloc;

SpewRetval_t standard_output(SpewType_t, char const *text) {
    fputs(text, stdout);
    return SPEW_CONTINUE;
}

SpewOutputFunc_t g_spew = standard_output;

} // namespace

__attribute__((visibility("default"))) IMemAlloc *g_pMemAlloc = &g_alloc;

__attribute__((visibility("default"))) void Msg(const char *format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_spew(SPEW_MESSAGE, text);
}

__attribute__((visibility("default"))) void SpewOutputFunc(SpewOutputFunc_t func) {
    g_spew = func ? func : standard_output;
}

__attribute__((visibility("default"))) SpewOutputFunc_t GetSpewOutputFunc(void) { return g_spew; }
