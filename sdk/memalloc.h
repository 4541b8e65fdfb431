// The engine's memory allocator, provided by the server's tier0 library.
#pragma once

#include "engine_generation.h"
#include "platform.h"

struct _CrtMemState;

#define MEMALLOC_VERSION 1

// Called when an allocation fails, with the size asked for; a non-zero answer means "try again".
typedef size_t (*MemAllocFailHandler_t)(size_t);

// Every slot is declared: whatever stands in g_pMemAlloc is called by the server's libraries as
// well as ours, in any of them.
class IMemAlloc {
  public:
    virtual void *Alloc(size_t size) = 0;
    virtual void *Realloc(void *mem, size_t size) = 0;
    virtual void Free(void *mem) = 0;
    virtual void *Expand_NoLongerSupported(void *mem, size_t size) = 0;

    // The same, for debug builds that say where each block is taken.
    virtual void *Alloc(size_t size, const char *file, int line) = 0;
    virtual void *Realloc(void *mem, size_t size, const char *file, int line) = 0;
    virtual void Free(void *mem, const char *file, int line) = 0;
    virtual void *Expand_NoLongerSupported(void *mem, size_t size, const char *file, int line) = 0;

    virtual size_t GetSize(void *mem) = 0;

    virtual void PushAllocDbgInfo(const char *file, int line) = 0;
    virtual void PopAllocDbgInfo() = 0;

    // The debug heap of the compiler the engine was first written with.
    virtual long CrtSetBreakAlloc(long newBreakAlloc) = 0;
    virtual int CrtSetReportMode(int reportType, int reportMode) = 0;
    virtual int CrtIsValidHeapPointer(const void *mem) = 0;
    virtual int CrtIsValidPointer(const void *mem, unsigned int size, int access) = 0;
    virtual int CrtCheckMemory(void) = 0;
    virtual int CrtSetDbgFlag(int newFlag) = 0;
    virtual void CrtMemCheckpoint(_CrtMemState *state) = 0;

    virtual void DumpStats() = 0;
#if HAVLOK_ENGINE_CSS
    virtual void DumpStatsFileBase(const char *file_base) = 0;
#endif

    virtual void *CrtSetReportFile(int reportType, void *file) = 0;
    virtual void *CrtSetReportHook(void *newHook) = 0;
    virtual int CrtDbgReport(int reportType, const char *file, int line, const char *module,
                             const char *message) = 0;

    virtual int heapchk() = 0;

    virtual bool IsDebugHeap() = 0;

    virtual void GetActualDbgInfo(const char *&file, int &line) = 0;
    virtual void RegisterAllocation(const char *file, int line, int logicalSize, int actualSize,
                                    unsigned time) = 0;
    virtual void RegisterDeallocation(const char *file, int line, int logicalSize, int actualSize,
                                      unsigned time) = 0;

    virtual int GetVersion() = 0;

    virtual void CompactHeap() = 0;

    virtual MemAllocFailHandler_t SetAllocFailHandler(MemAllocFailHandler_t handler) = 0;
#if HAVLOK_ENGINE_CSS
    virtual void DumpBlockStats(void *) = 0;
    virtual size_t MemoryAllocFailed() = 0;
    virtual uint32_t GetDebugInfoSize() = 0;
    virtual void SaveDebugInfo(void *debug_info) = 0;
    virtual void RestoreDebugInfo(const void *debug_info) = 0;
    virtual void InitDebugInfo(void *debug_info, const char *root_file_name, int line) = 0;
    virtual void GlobalMemoryStatus(size_t *used_memory, size_t *free_memory) = 0;
#endif

  protected:
    ~IMemAlloc() {}
};

extern "C" IMemAlloc *g_pMemAlloc;
