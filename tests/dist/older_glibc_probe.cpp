// A library linked as the release is (static C++ runtime and unwinder, its C library calls passed to
// older versions): each kind of call that goes through that layer still does its work. Loaded by
// older_glibc_probe_main.cpp, which prints what it returns.
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <pthread.h>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
// Gathers one line per failed check, so an empty string means that all of them held. It has static
// storage because the probe hands out a pointer into it.
std::string failures;

// A failed check is only noted and the caller carries on, so one run can report several failures.
// Code after a check must still cope with its condition being false.
void check(bool holds, const std::string &what) {
    if (!holds) {
        failures += what + "\n";
    }
}

// Called with 5 it recurses through 4, 3, 2 and 1 to 0, where it throws, so the unwinder has to
// pass the waiting callers to reach the handler.
[[gnu::noinline]] int throw_from(int depth) {
    if (depth == 0) {
        throw std::runtime_error("thrown five frames down");
    }
    return throw_from(depth - 1) + 1;
}

void check_exceptions() {
    try {
        throw_from(5);
        check(false, "no exception arrived");
    } catch (const std::runtime_error &error) {
        check(std::string(error.what()) == "thrown five frames down", "another exception arrived");
    }
}

void check_threads() {
    // The lambda holds its own reference, so the count returns to 1 only if the copies made for
    // the thread are destroyed by the time join returns.
    auto shared = std::make_shared<int>(0);
    std::thread([shared] { *shared = 1; }).join();
    check(*shared == 1 && shared.use_count() == 1, "a thread did not run, or kept its reference");
    std::once_flag once;
    for (int i = 0; i < 2; ++i) {
        // The thread above left 1 here; the first pass makes it 2 and the second must skip the
        // call, so 3 would mean it ran twice.
        std::call_once(once, [&] { ++*shared; });
    }
    check(*shared == 2, "call_once ran other than once");
    thread_local std::string per_thread = "main";
    std::thread([] { per_thread = "other"; }).join();
    check(per_thread == "main", "a thread-local value leaked between threads");

    pthread_mutexattr_t attributes;
    pthread_mutex_t mutex;
    check(pthread_mutexattr_init(&attributes) == 0 &&
              pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
              pthread_mutex_init(&mutex, &attributes) == 0 && pthread_mutexattr_destroy(&attributes) == 0,
          "a recursive mutex could not be made");
    // The second trylock by the same thread succeeds only on a recursive mutex; another type would
    // return an error here instead of hanging the probe. Each success needs its own unlock before
    // the destroy.
    check(pthread_mutex_trylock(&mutex) == 0 && pthread_mutex_trylock(&mutex) == 0,
          "a recursive mutex refused");
    pthread_mutex_unlock(&mutex);
    pthread_mutex_unlock(&mutex);
    pthread_mutex_destroy(&mutex);

    sigset_t mask;
    // With a null new set nothing gets blocked; the call only reads the current mask.
    check(pthread_sigmask(SIG_BLOCK, nullptr, &mask) == 0, "pthread_sigmask failed");
}

void check_file_status() {
    // A writable array, since mkstemp replaces the six X characters in place with the name it
    // chose.
    char path[] = "/tmp/older_glibc_probe_XXXXXX";
    int file = mkstemp(path);
    check(file >= 0 && write(file, "12345", 5) == 5, "no temporary file");
    std::string link = std::string(path) + ".link";
    check(symlink(path, link.c_str()) == 0, "no symbolic link");
    struct stat status {};
    struct stat64 status64 {};
    // stat follows the link to the five-byte file, while lstat must report the link itself.
    check(stat(link.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 5, "stat");
    check(lstat(link.c_str(), &status) == 0 && S_ISLNK(status.st_mode), "lstat");
    check(stat64(link.c_str(), &status64) == 0 && S_ISREG(status64.st_mode) && status64.st_size == 5,
          "stat64");
    check(lstat64(link.c_str(), &status64) == 0 && S_ISLNK(status64.st_mode), "lstat64");
    check(fstat64(file, &status64) == 0 && status64.st_size == 5, "fstat64");
    check(stat64("/no/such/file", &status64) == -1 && errno == ENOENT, "stat64 of a missing file");
    unlink(link.c_str());
    unlink(path);
    close(file);
}

void check_loading() {
    void *library = dlopen("libm.so.6", RTLD_NOW);
    check(library != nullptr, "dlopen of libm failed");
    if (library) {
        auto *cosine = reinterpret_cast<double (*)(double)>(dlsym(library, "cos"));
        check(cosine && cosine(0.0) == 1.0, "dlsym gave no working cos");
        // dlerror is asked straight after the failed lookup, since a later dl call could replace
        // its message.
        check(dlsym(library, "no_such_function") == nullptr && dlerror() != nullptr, "dlerror said nothing");
        check(dlclose(library) == 0, "dlclose failed");
    }
}

void check_name_lookup() {
    gaicb request{};
    request.ar_name = "localhost";
    gaicb *list[] = {&request};
    check(getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) == 0, "getaddrinfo_a failed");
    const gaicb *waiting[] = {&request};
    // gai_suspend can return early, for instance on a signal, so gai_error decides when the lookup
    // is over. The request lives on this stack frame and must outlast the lookup.
    while (gai_error(&request) == EAI_INPROGRESS) {
        gai_suspend(waiting, 1, nullptr);
    }
    check(gai_error(&request) == 0 && request.ar_result != nullptr, "localhost was not found");
    check(gai_cancel(&request) == EAI_ALLDONE, "gai_cancel of a finished lookup");
    freeaddrinfo(request.ar_result);
}

void check_random_numbers() {
    std::random_device device;
    unsigned first = device();
    bool varied = false;
    for (int i = 0; i < 8 && !varied; ++i) {
        // Two draws can be equal by chance, so up to eight rounds are tried, ending at the first
        // difference.
        varied = device() != first || arc4random() != arc4random();
    }
    check(varied, "the random numbers do not vary");
}
} // namespace

extern "C" __attribute__((visibility("default"))) const char *older_glibc_probe() {
    failures.clear();
    check_exceptions();
    check_threads();
    check_file_status();
    check_loading();
    check_name_lookup();
    check_random_numbers();
    // The pointer stays valid only until the next call changes the string or the library is
    // unloaded.
    return failures.c_str();
}
