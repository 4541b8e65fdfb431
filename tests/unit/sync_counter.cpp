// The test binary's own fdatasync and fsync: the shared SQLite library calls these instead of the
// C library's, which they count and then call.
#include "sync_counter.h"

#include <atomic>
#include <dlfcn.h>

namespace {

std::atomic<long> g_syncs{0};

template <typename Function> Function NextDefinition(const char *name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

long fixture::SyncsSoFar() { return g_syncs.load(); }

extern "C" int fdatasync(int fd) {
    static const auto next = NextDefinition<int (*)(int)>("fdatasync");
    ++g_syncs;
    return next(fd);
}

extern "C" int fsync(int fd) {
    static const auto next = NextDefinition<int (*)(int)>("fsync");
    ++g_syncs;
    return next(fd);
}
