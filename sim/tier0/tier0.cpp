// The simulated server's tier0: console output and the engine's allocator, shared by the engine,
// the game library and every plug-in, as on a real server.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>

#include "dbg.h"
#include "memalloc.h"

namespace {

// The C library's heap, with none of the debug heap's checks: those calls answer as a heap that
// finds nothing wrong.
class HeapAlloc : public IMemAlloc {
  public:
    // A request for 0 bytes takes 1, so null means only that memory ran out. The fail handler is
    // told the size as asked (0, not 1), and each nonzero answer earns another try; the loop ends
    // with a block, without a handler, or when the handler answers 0.
    void *Alloc(size_t size) override {
        void *mem = malloc(size ? size : 1);
        while (!mem && m_failHandler && m_failHandler(size))
            mem = malloc(size ? size : 1);
        return mem;
    }
    // Size 0 becomes 1 because the C library's realloc may free the block for 0 and return null,
    // which a caller would read as a failure that left the old block valid.
    void *Realloc(void *mem, size_t size) override { return realloc(mem, size ? size : 1); }
    void Free(void *mem) override { free(mem); }
    void *Expand_NoLongerSupported(void *, size_t) override { return nullptr; }

    // The file and line are dropped and the plain overload does the work, so a block from either
    // form can be freed or resized through the other.
    void *Alloc(size_t size, const char *, int) override { return Alloc(size); }
    void *Realloc(void *mem, size_t size, const char *, int) override { return Realloc(mem, size); }
    void Free(void *mem, const char *, int) override { Free(mem); }
    void *Expand_NoLongerSupported(void *, size_t, const char *, int) override { return nullptr; }

    // The usable size, which can be larger than the size asked for.
    size_t GetSize(void *mem) override { return mem ? malloc_usable_size(mem) : 0; }

    void PushAllocDbgInfo(const char *, int) override {}
    void PopAllocDbgInfo() override {}

    long CrtSetBreakAlloc(long) override { return 0; }
    int CrtSetReportMode(int, int) override { return 0; }
    // Here 1 means valid, whatever the pointer.
    int CrtIsValidHeapPointer(const void *) override { return 1; }
    int CrtIsValidPointer(const void *, unsigned int, int) override { return 1; }
    int CrtCheckMemory(void) override { return 1; }
    int CrtSetDbgFlag(int) override { return 0; }
    void CrtMemCheckpoint(_CrtMemState *) override {}
    void DumpStats() override {}
    void *CrtSetReportFile(int, void *) override { return nullptr; }
    void *CrtSetReportHook(void *) override { return nullptr; }
    int CrtDbgReport(int, const char *, int, const char *, const char *) override { return 0; }
    int heapchk() override { return 0; }
    bool IsDebugHeap() override { return false; }

    // Both outputs are written, so a caller never reads them unset.
    void GetActualDbgInfo(const char *&file, int &line) override {
        file = nullptr;
        line = 0;
    }
    void RegisterAllocation(const char *, int, int, int, unsigned) override {}
    void RegisterDeallocation(const char *, int, int, int, unsigned) override {}

    int GetVersion() override { return MEMALLOC_VERSION; }
    void CompactHeap() override {}

    // Hands back the handler it replaces so that a caller can restore it; null ends the retries in
    // Alloc.
    MemAllocFailHandler_t SetAllocFailHandler(MemAllocFailHandler_t handler) override {
        MemAllocFailHandler_t previous = m_failHandler;
        m_failHandler = handler;
        return previous;
    }

  private:
    MemAllocFailHandler_t m_failHandler = nullptr;
};

HeapAlloc g_alloc;

// fputs adds no newline: the text carries its own.
SpewRetval_t standard_output(SpewType_t, char const *text) {
    fputs(text, stdout);
    return SPEW_CONTINUE;
}

SpewOutputFunc_t g_spew = standard_output;

} // namespace

__attribute__((visibility("default"))) IMemAlloc *g_pMemAlloc = &g_alloc;

// Text beyond 4095 characters is cut, the last byte of the buffer being the terminator.
__attribute__((visibility("default"))) void Msg(const char *format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_spew(SPEW_MESSAGE, text);
}

// Null restores the standard output, so g_spew is never null and Msg can call it unchecked.
__attribute__((visibility("default"))) void SpewOutputFunc(SpewOutputFunc_t func) {
    g_spew = func ? func : standard_output;
}

__attribute__((visibility("default"))) SpewOutputFunc_t GetSpewOutputFunc(void) { return g_spew; }
