// The shipped plug-in runs on servers whose C library is older than the one it is built with. The
// linker binds each call to the newest version of a function, and the static C++ runtime, SQLite and
// the unwinder call functions that glibc 2.32 to 2.36 gave new versions or added. The release links
// with --wrap for every function defined below (cmake/plugin_module.cmake reads them from this
// file), so that calls from any of its objects come here, and go on to a version glibc 2.31 has:
// the same function under its older version, or the older call that does the same work. 32-bit x86
// only: the versions named are that architecture's.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <netdb.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#if !defined(__i386__)
#error "the versions below are those of 32-bit x86"
#endif

// OLDER(name, "GLIBC_x") makes older_name a reference to name at that version.
#define OLDER(name, version) __asm__(".symver older_" #name "," #name "@" version)

extern "C" {

// Moved into libc from libdl (2.34), libpthread (2.32, 2.34) and libanl (2.34), which still define
// them under their old versions; the plug-in names those libraries, so that an older loader finds
// them there. Same functions, only the version differs.
void *older_dlopen(const char *, int);
OLDER(dlopen, "GLIBC_2.1");
void *older_dlsym(void *, const char *);
OLDER(dlsym, "GLIBC_2.0");
int older_dlclose(void *);
OLDER(dlclose, "GLIBC_2.0");
char *older_dlerror();
OLDER(dlerror, "GLIBC_2.0");

void *__wrap_dlopen(const char *file, int mode) { return older_dlopen(file, mode); }
void *__wrap_dlsym(void *handle, const char *name) { return older_dlsym(handle, name); }
int __wrap_dlclose(void *handle) { return older_dlclose(handle); }
char *__wrap_dlerror() { return older_dlerror(); }

int older_pthread_create(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
OLDER(pthread_create, "GLIBC_2.1");
int older_pthread_detach(pthread_t);
OLDER(pthread_detach, "GLIBC_2.0");
int older_pthread_join(pthread_t, void **);
OLDER(pthread_join, "GLIBC_2.0");
int older_pthread_once(pthread_once_t *, void (*)());
OLDER(pthread_once, "GLIBC_2.0");
int older_pthread_key_create(pthread_key_t *, void (*)(void *));
OLDER(pthread_key_create, "GLIBC_2.0");
int older___pthread_key_create(pthread_key_t *, void (*)(void *));
OLDER(__pthread_key_create, "GLIBC_2.0");
int older_pthread_key_delete(pthread_key_t);
OLDER(pthread_key_delete, "GLIBC_2.0");
void *older_pthread_getspecific(pthread_key_t);
OLDER(pthread_getspecific, "GLIBC_2.0");
int older_pthread_setspecific(pthread_key_t, const void *);
OLDER(pthread_setspecific, "GLIBC_2.0");
int older_pthread_mutex_trylock(pthread_mutex_t *);
OLDER(pthread_mutex_trylock, "GLIBC_2.0");
int older_pthread_mutexattr_init(pthread_mutexattr_t *);
OLDER(pthread_mutexattr_init, "GLIBC_2.0");
int older_pthread_mutexattr_destroy(pthread_mutexattr_t *);
OLDER(pthread_mutexattr_destroy, "GLIBC_2.0");
int older_pthread_mutexattr_settype(pthread_mutexattr_t *, int);
OLDER(pthread_mutexattr_settype, "GLIBC_2.1");
int older_pthread_sigmask(int, const sigset_t *, sigset_t *);
OLDER(pthread_sigmask, "GLIBC_2.0");

int __wrap_pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*start)(void *),
                          void *argument) {
    return older_pthread_create(thread, attributes, start, argument);
}
int __wrap_pthread_detach(pthread_t thread) { return older_pthread_detach(thread); }
int __wrap_pthread_join(pthread_t thread, void **result) { return older_pthread_join(thread, result); }
int __wrap_pthread_once(pthread_once_t *once, void (*run)()) { return older_pthread_once(once, run); }
int __wrap_pthread_key_create(pthread_key_t *key, void (*destroy)(void *)) {
    return older_pthread_key_create(key, destroy);
}
// The C++ runtime takes the presence of this one as the sign that threads are available.
int __wrap___pthread_key_create(pthread_key_t *key, void (*destroy)(void *)) {
    return older___pthread_key_create(key, destroy);
}
int __wrap_pthread_key_delete(pthread_key_t key) { return older_pthread_key_delete(key); }
void *__wrap_pthread_getspecific(pthread_key_t key) { return older_pthread_getspecific(key); }
int __wrap_pthread_setspecific(pthread_key_t key, const void *value) {
    return older_pthread_setspecific(key, value);
}
int __wrap_pthread_mutex_trylock(pthread_mutex_t *mutex) { return older_pthread_mutex_trylock(mutex); }
int __wrap_pthread_mutexattr_init(pthread_mutexattr_t *attributes) {
    return older_pthread_mutexattr_init(attributes);
}
int __wrap_pthread_mutexattr_destroy(pthread_mutexattr_t *attributes) {
    return older_pthread_mutexattr_destroy(attributes);
}
int __wrap_pthread_mutexattr_settype(pthread_mutexattr_t *attributes, int type) {
    return older_pthread_mutexattr_settype(attributes, type);
}
int __wrap_pthread_sigmask(int how, const sigset_t *set, sigset_t *old) {
    return older_pthread_sigmask(how, set, old);
}

int older_getaddrinfo_a(int, gaicb **, int, sigevent *);
OLDER(getaddrinfo_a, "GLIBC_2.2.3");
int older_gai_suspend(const gaicb *const *, int, const timespec *);
OLDER(gai_suspend, "GLIBC_2.2.3");
int older_gai_error(gaicb *);
OLDER(gai_error, "GLIBC_2.2.3");
int older_gai_cancel(gaicb *);
OLDER(gai_cancel, "GLIBC_2.2.3");

int __wrap_getaddrinfo_a(int mode, gaicb **list, int count, sigevent *notify) {
    return older_getaddrinfo_a(mode, list, count, notify);
}
int __wrap_gai_suspend(const gaicb *const *list, int count, const timespec *limit) {
    return older_gai_suspend(list, count, limit);
}
int __wrap_gai_error(gaicb *request) { return older_gai_error(request); }
int __wrap_gai_cancel(gaicb *request) { return older_gai_cancel(request); }

// stat and its kin became functions of their own in 2.33; before, the headers turned each into a call
// of the versioned __xstat family with the layout number, 3 on this architecture, which is what
// these do.
constexpr int STAT_LAYOUT = 3;
int older___xstat(int, const char *, struct stat *);
OLDER(__xstat, "GLIBC_2.0");
int older___lxstat(int, const char *, struct stat *);
OLDER(__lxstat, "GLIBC_2.0");
int older___xstat64(int, const char *, struct stat64 *);
OLDER(__xstat64, "GLIBC_2.2");
int older___lxstat64(int, const char *, struct stat64 *);
OLDER(__lxstat64, "GLIBC_2.2");
int older___fxstat64(int, int, struct stat64 *);
OLDER(__fxstat64, "GLIBC_2.2");

int __wrap_stat(const char *path, struct stat *status) { return older___xstat(STAT_LAYOUT, path, status); }
int __wrap_lstat(const char *path, struct stat *status) { return older___lxstat(STAT_LAYOUT, path, status); }
int __wrap_stat64(const char *path, struct stat64 *status) {
    return older___xstat64(STAT_LAYOUT, path, status);
}
int __wrap_lstat64(const char *path, struct stat64 *status) {
    return older___lxstat64(STAT_LAYOUT, path, status);
}
int __wrap_fstat64(int file, struct stat64 *status) { return older___fxstat64(STAT_LAYOUT, file, status); }

// The C++ runtime skips atomic operations while this says the process has one thread. A server
// always has several, so the C library would say 0 there too; 0 only ever costs the atomics.
char __wrap___libc_single_threaded = 0;

// arc4random (2.36) for the C++ runtime's random_device: the kernel's random numbers, from
// getrandom (2.25) or, on a kernel without it, /dev/urandom, as glibc's own does; like it, the
// process ends when neither gives any.
uint32_t __wrap_arc4random() {
    uint32_t value;
    auto *bytes = reinterpret_cast<unsigned char *>(&value);
    size_t got = 0;
    while (got < sizeof value) {
        ssize_t count = getrandom(bytes + got, sizeof value - got, 0);
        if (count > 0) {
            got += count;
        } else if (count < 0 && errno == ENOSYS) {
            break;
        } else if (count < 0 && errno != EINTR) {
            abort();
        }
    }
    if (got < sizeof value) {
        int device = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
        while (device >= 0 && got < sizeof value) {
            ssize_t count = read(device, bytes + got, sizeof value - got);
            if (count > 0) {
                got += count;
            } else if (count == 0 || errno != EINTR) {
                break;
            }
        }
        if (device >= 0) {
            close(device);
        }
        if (got < sizeof value) {
            abort();
        }
    }
    return value;
}
}

// _dl_find_object (2.35) is how this compiler's unwinder finds the frame tables of the code a thrown
// exception passes through; without it no exception could be caught. The same answer from
// dl_iterate_phdr, as unwinders did before it: the loaded object whose segments hold the address,
// its frame table header and, as the base of data-relative pointers on this architecture, its
// global offset table (the loader has already relocated the dynamic section's entry). The unwinder
// reads no other field; the link map is left empty.
namespace {
struct ObjectSearch {
    uintptr_t address;
    dl_find_object *result;
};

int look_in_object(dl_phdr_info *object, size_t, void *data) {
    auto *search = static_cast<ObjectSearch *>(data);
    const ElfW(Phdr) *frames = nullptr;
    const ElfW(Phdr) *dynamic = nullptr;
    uintptr_t start = UINTPTR_MAX;
    uintptr_t end = 0;
    bool holds = false;
    for (ElfW(Half) i = 0; i < object->dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = object->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD) {
            uintptr_t from = object->dlpi_addr + segment.p_vaddr;
            uintptr_t to = from + segment.p_memsz;
            holds = holds || (search->address >= from && search->address < to);
            start = from < start ? from : start;
            end = to > end ? to : end;
        } else if (segment.p_type == PT_GNU_EH_FRAME) {
            frames = &segment;
        } else if (segment.p_type == PT_DYNAMIC) {
            dynamic = &segment;
        }
    }
    if (!holds) {
        return 0;
    }
    dl_find_object &result = *search->result;
    result.dlfo_flags = 0;
    result.dlfo_map_start = reinterpret_cast<void *>(start);
    result.dlfo_map_end = reinterpret_cast<void *>(end);
    result.dlfo_link_map = nullptr;
    result.dlfo_eh_frame = frames ? reinterpret_cast<void *>(object->dlpi_addr + frames->p_vaddr) : nullptr;
    result.dlfo_eh_dbase = nullptr;
    if (dynamic) {
        for (auto *entry = reinterpret_cast<const ElfW(Dyn) *>(object->dlpi_addr + dynamic->p_vaddr);
             entry->d_tag != DT_NULL; ++entry) {
            if (entry->d_tag == DT_PLTGOT) {
                result.dlfo_eh_dbase = reinterpret_cast<void *>(entry->d_un.d_ptr);
                break;
            }
        }
    }
    return 1;
}
} // namespace

extern "C" int __wrap__dl_find_object(void *address, dl_find_object *result) {
    ObjectSearch search{reinterpret_cast<uintptr_t>(address), result};
    return dl_iterate_phdr(look_in_object, &search) ? 0 : -1;
}
