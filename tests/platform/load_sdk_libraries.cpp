// Loads the SDK's tier0 and vstdlib the way the server does, then a module linked against them by
// bare name, and runs it: load_sdk_libraries TIER0 VSTDLIB MODULE. The server finds the libraries
// its modules name through the library path, as this test's environment sets it.
#include <dlfcn.h>

#include <cstdio>

namespace {

void *open_library(const char *path) {
    void *handle = dlopen(path, RTLD_NOW | RTLD_GLOBAL);
    if (handle == nullptr)
        std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
    return handle;
}

bool has_symbol(void *handle, const char *library, const char *name) {
    if (dlsym(handle, name) != nullptr)
        return true;
    std::fprintf(stderr, "%s has no %s\n", library, name);
    return false;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s TIER0 VSTDLIB MODULE\n", argv[0]);
        return 2;
    }
    void *tier0 = open_library(argv[1]);
    void *vstdlib = tier0 ? open_library(argv[2]) : nullptr;
    if (vstdlib == nullptr || !has_symbol(tier0, argv[1], "Msg") || !has_symbol(tier0, argv[1], "g_pMemAlloc") ||
        !has_symbol(vstdlib, argv[2], "CreateInterface"))
        return 1;
    void *module = open_library(argv[3]);
    if (module == nullptr)
        return 1;
    auto smoke = reinterpret_cast<int (*)()>(dlsym(module, "havlok_platform_smoke"));
    if (smoke == nullptr) {
        std::fprintf(stderr, "%s has no havlok_platform_smoke\n", argv[3]);
        return 1;
    }
    int failed = smoke();
    if (failed != 0) {
        const char *libraries[] = {"", "tier1", "mathlib", "tier0", "vstdlib"};
        std::fprintf(stderr, "the module's call into %s failed\n", failed < 5 ? libraries[failed] : "?");
        return 1;
    }
    std::printf("tier0, vstdlib and a module linked against them loaded and ran\n");
    return 0;
}
