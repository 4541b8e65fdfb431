// The host's side of the plug-in interface, for a plug-in linked into a benchmark and hosted by the
// simulated server's own engine, game library and hook manager.
#pragma once

#include <string>

#include "engine/server.h"
#include "ismmplugin.h"

class LinkedHost : public ISmmAPI {
  public:
    explicit LinkedHost(Server &server) : m_server(server) {}
    CreateInterfaceFn engineFactory(bool) override { return m_server.PluginEngineFactory(); }
    CreateInterfaceFn serverFactory(bool) override { return m_server.PluginServerFactory(); }
    CGlobalVars *pGlobals() override { return m_server.Globals(); }
    void *MetaFactory(const char *name, int *return_code, PluginId *) override {
        void *iface = std::string(name) == MMIFACE_SOURCEHOOK ? &m_server.hooks() : nullptr;
        if (return_code)
            *return_code = iface ? IFACE_OK : IFACE_FAILED;
        return iface;
    }

  private:
    Server &m_server;
};
