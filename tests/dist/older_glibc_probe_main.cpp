// Loads the probe library named on the command line as the server loads the plug-in, and reports
// what failed in it.
#include <cstdio>
#include <dlfcn.h>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PROBE.so\n", argv[0]);
        return 2;
    }
    void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    auto *probe =
        library ? reinterpret_cast<const char *(*)()>(dlsym(library, "older_glibc_probe")) : nullptr;
    if (!probe) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    const char *failures = probe();
    std::fputs(failures, stdout);
    return *failures ? 1 : 0;
}
