#include "storage/mariadb_library.h"

#include <dlfcn.h>

#include <memory>
#include <mutex>

namespace {

const char *const kPackageHint = "(install the package libmariadb3, libmariadb3:i386 for a 32-bit server)";

std::string dl_error() {
    const char *text = dlerror();
    return text ? text : "unknown error";
}

} // namespace

CRPG_MariaDBLibrary::CRPG_MariaDBLibrary(const char *file) {
    // Symbols stay local: the server process may carry other copies of what the library links.
    void *handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        m_error = std::string(file) + " could not be loaded " + kPackageHint + ": " + dl_error();
        return;
    }
    dlerror(); // a stale error would be taken for a missing function's
    const char *missing = nullptr;
#define HAVLOK_MARIADB_LOOKUP(name)                                                                          \
    if (!missing) {                                                                                          \
        m_api.name = reinterpret_cast<decltype(m_api.name)>(dlsym(handle, #name));                           \
        if (!m_api.name)                                                                                     \
            missing = #name;                                                                                 \
    }
    HAVLOK_MARIADB_FUNCTIONS(HAVLOK_MARIADB_LOOKUP)
#undef HAVLOK_MARIADB_LOOKUP
    if (missing) {
        m_error = std::string(file) + " is not the client library the network database needs: it has no " +
                  missing + " " + kPackageHint + ": " + dl_error();
        m_api = MariaDBFunctions();
        dlclose(handle);
        return;
    }
    // Not thread-safe in the library itself, and mysql_init would otherwise do it unguarded on
    // whichever thread connects first.
    static std::mutex init_lock;
    int status;
    {
        std::lock_guard<std::mutex> hold(init_lock);
        status = m_api.mysql_server_init(0, nullptr, nullptr);
    }
    if (status != 0) {
        m_error = std::string(file) + " could not be initialised (mysql_library_init returned " +
                  std::to_string(status) + ")";
        m_api = MariaDBFunctions();
        return;
    }
    m_loaded = true;
}

const CRPG_MariaDBLibrary *CRPG_MariaDBLibrary::Shared(std::string &error) {
    static std::mutex lock;
    // Kept while the plug-in is loaded (its threads end before the unload does); released with
    // the plug-in's other statics, not left behind when its library is closed.
    static std::unique_ptr<CRPG_MariaDBLibrary> library;
    std::lock_guard<std::mutex> hold(lock);
    if (!library) {
        auto attempt = std::make_unique<CRPG_MariaDBLibrary>(kFileName);
        if (!attempt->Loaded()) {
            error = attempt->Error();
            return nullptr;
        }
        library = std::move(attempt);
    }
    error.clear();
    return library.get();
}

void CRPG_MariaDBLibrary::ThreadStart() const {
    if (m_loaded)
        m_api.mysql_thread_init();
}

void CRPG_MariaDBLibrary::ThreadEnd() const {
    if (m_loaded)
        m_api.mysql_thread_end();
}
