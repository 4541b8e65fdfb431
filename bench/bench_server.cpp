/*
 * Sets up a private server root, starts the simulated server there and loads the linked-in plug-in
 * into it. The constructor returns at the first failed check with m_loaded still false, and the
 * destructor tests how far it got, so a partly built object is also taken down. The working
 * directory belongs to the whole process, so relative paths resolve inside the temporary root
 * until destruction.
 */
#include "bench_server.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "serverplugin_havlok.h"

namespace fs = std::filesystem;

void *BenchServer::LinkedHost::MetaFactory(const char *name, int *return_code, PluginId *) {
    // Only the hook manager is offered; another name yields null and IFACE_FAILED. The name itself
    // must not be null.
    void *iface = std::string(name) == MMIFACE_SOURCEHOOK ? &m_server.hooks() : nullptr;
    if (return_code)
        *return_code = iface ? IFACE_OK : IFACE_FAILED;
    return iface;
}

// The copy reaches the disk here: otherwise the plug-in's first checkpoint, which syncs the file,
// would pay for writing all of it.
static bool CopyDatabase(const std::string &from, const std::string &to) {
    std::error_code error;
    // Without an overwrite option this fails if the target exists, so the template must not
    // contain a database there.
    if (!fs::copy_file(from, to, error))
        return false;
    int fd = open(to.c_str(), O_RDONLY);
    bool synced = fd >= 0 && fsync(fd) == 0;
    if (fd >= 0)
        close(fd);
    return synced;
}

BenchServer::BenchServer(int maxplayers, const std::string &database) {
    m_null = fopen("/dev/null", "w");
    char pattern[] = "/tmp/havlok_bench_XXXXXX";
    if (!m_null || !mkdtemp(pattern)) {
        fprintf(stderr, "no temporary server root\n");
        return;
    }
    m_root = pattern;
    std::error_code error;
    fs::copy(HAVLOK_SERVER_TEMPLATE, m_root, fs::copy_options::recursive, error);
    if (!database.empty() && !CopyDatabase(database, DatabaseFile())) {
        fprintf(stderr, "the database %s was not copied\n", database.c_str());
        return;
    }
    // Changed only after both copies, so relative source paths still resolve against the original
    // directory.
    m_old_cwd = fs::current_path(error).string();
    fs::current_path(m_root, error);

    ServerOptions options;
    options.root = m_root;
    options.plugins = PluginSource::None; // the plug-in is linked in, not loaded from a file
    options.maxplayers = maxplayers;
    options.transcript = m_null;
    m_server.emplace(options);
    std::string why;
    if (!m_server->Start(why)) {
        fprintf(stderr, "the simulated server did not start: %s\n", why.c_str());
        return;
    }
    m_host.emplace(*m_server);
    ISmmPlugin *plugin = static_cast<ISmmPlugin *>(CreateInterface("ISmmPlugin", nullptr));
    char load_error[256] = "";
    m_loaded = plugin && plugin->Load(1, &*m_host, load_error, sizeof load_error, false);
    if (!m_loaded)
        fprintf(stderr, "the plug-in did not load: %s\n", load_error);
}

BenchServer::~BenchServer() {
    if (m_loaded) {
        m_server->EndMap();
        char error[256] = "";
        g_HAVLOKPlugin.Unload(error, sizeof error);
    }
    // The host holds a reference to the server, so it goes first; the transcript stream closes
    // after both.
    m_host.reset();
    m_server.reset();
    if (m_null)
        fclose(m_null);
    std::error_code error;
    if (!m_old_cwd.empty())
        fs::current_path(m_old_cwd, error);
    if (!m_root.empty())
        fs::remove_all(m_root, error);
}
