// The simulated server every benchmark runs on: a server root of its own under /tmp (a copy of the
// staged root without its database or log, made the working directory as havlok-server does), the
// engine and game library started on it, and the plug-in linked into the benchmark, loaded through
// its real entry point and hosted by the server's own hook manager. Nothing is written to the
// transcript's reader: it goes to /dev/null. A database file given is copied into place before the
// plug-in loads, so the plug-in opens it as it opens a server's stored players.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "engine/server.h"
#include "inert_host_api.h"

class BenchServer {
  public:
    explicit BenchServer(int maxplayers = 32, const std::string &database = "");
    ~BenchServer();
    BenchServer(const BenchServer &) = delete;
    BenchServer &operator=(const BenchServer &) = delete;

    // The server runs and the plug-in loaded.
    bool Loaded() const { return m_loaded; }
    Server &server() { return *m_server; }
    const std::string &root() const { return m_root; }
    std::string DatabaseFile() const { return m_root + "/cstrike/cfg/havlok/havlok.db"; }

  private:
    // The host's side of the plug-in interface for the linked-in plug-in.
    class LinkedHost : public InertHostApi {
      public:
        explicit LinkedHost(Server &server) : m_server(server) {}
        CreateInterfaceFn engineFactory(bool) override { return m_server.PluginEngineFactory(); }
        CreateInterfaceFn serverFactory(bool) override { return m_server.PluginServerFactory(); }
        CGlobalVars *pGlobals() override { return m_server.Globals(); }
        void *MetaFactory(const char *name, int *return_code, PluginId *) override;
        // The console objects enter and leave the server's console as through its host.
        bool RegisterConCmdBase(ISmmPlugin *, ConCommandBase *base) override {
            m_server.EngineCvar()->RegisterConCommandBase(base);
            return true;
        }
        void UnregisterConCmdBase(ISmmPlugin *, ConCommandBase *base) override {
            m_server.UnlinkConCommandBase(base);
        }

      private:
        Server &m_server;
    };

    FILE *m_null = nullptr;
    std::string m_root, m_old_cwd;
    std::optional<Server> m_server;
    std::optional<LinkedHost> m_host;
    bool m_loaded = false;
};
