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

    // The calls that take or give back a block, whichever form they come in, are counted.
    void *Alloc(size_t size) override;
    void *Realloc(void *mem, size_t size) override;
    void Free(void *mem) override;
    void *Alloc(size_t size, const char *file, int line) override;
    void *Realloc(void *mem, size_t size, const char *file, int line) override;
    void Free(void *mem, const char *file, int line) override;

    // The rest go to the allocator behind, unchanged.
    void *Expand_NoLongerSupported(void *mem, size_t size) override {
        return m_inner->Expand_NoLongerSupported(mem, size);
    }
    void *Expand_NoLongerSupported(void *mem, size_t size, const char *file, int line) override {
        return m_inner->Expand_NoLongerSupported(mem, size, file, line);
    }
    size_t GetSize(void *mem) override { return m_inner->GetSize(mem); }
    void PushAllocDbgInfo(const char *file, int line) override { m_inner->PushAllocDbgInfo(file, line); }
    void PopAllocDbgInfo() override { m_inner->PopAllocDbgInfo(); }
    long CrtSetBreakAlloc(long newBreakAlloc) override { return m_inner->CrtSetBreakAlloc(newBreakAlloc); }
    int CrtSetReportMode(int reportType, int reportMode) override {
        return m_inner->CrtSetReportMode(reportType, reportMode);
    }
    int CrtIsValidHeapPointer(const void *mem) override { return m_inner->CrtIsValidHeapPointer(mem); }
    int CrtIsValidPointer(const void *mem, unsigned int size, int access) override {
        return m_inner->CrtIsValidPointer(mem, size, access);
    }
    int CrtCheckMemory(void) override { return m_inner->CrtCheckMemory(); }
    int CrtSetDbgFlag(int newFlag) override { return m_inner->CrtSetDbgFlag(newFlag); }
    void CrtMemCheckpoint(_CrtMemState *state) override { m_inner->CrtMemCheckpoint(state); }
    void DumpStats() override { m_inner->DumpStats(); }
    void *CrtSetReportFile(int reportType, void *file) override {
        return m_inner->CrtSetReportFile(reportType, file);
    }
    void *CrtSetReportHook(void *newHook) override { return m_inner->CrtSetReportHook(newHook); }
    int CrtDbgReport(int reportType, const char *file, int line, const char *module,
                     const char *message) override {
        return m_inner->CrtDbgReport(reportType, file, line, module, message);
    }
    int heapchk() override { return m_inner->heapchk(); }
    bool IsDebugHeap() override { return m_inner->IsDebugHeap(); }
    void GetActualDbgInfo(const char *&file, int &line) override { m_inner->GetActualDbgInfo(file, line); }
    void RegisterAllocation(const char *file, int line, int logicalSize, int actualSize,
                            unsigned time) override {
        m_inner->RegisterAllocation(file, line, logicalSize, actualSize, time);
    }
    void RegisterDeallocation(const char *file, int line, int logicalSize, int actualSize,
                              unsigned time) override {
        m_inner->RegisterDeallocation(file, line, logicalSize, actualSize, time);
    }
    int GetVersion() override { return m_inner->GetVersion(); }
    void CompactHeap() override { m_inner->CompactHeap(); }
    MemAllocFailHandler_t SetAllocFailHandler(MemAllocFailHandler_t handler) override {
        return m_inner->SetAllocFailHandler(handler);
    }

  private:
    explicit AllocationCounter(IMemAlloc *inner) : m_inner(inner) {}

    IMemAlloc *m_inner;
    long m_live = 0; // the server runs on one thread
};
