// A simulated server with the staged game library and no plug-in, on a root of its own, its
// transcript kept in memory for the test to read.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "engine/server.h"
#include "temp_dir.h"

namespace fixture {

class SimServerTest : public ::testing::Test {
  protected:
    // A tick rate of 0 keeps the server's own.
    explicit SimServerTest(int tickrate = 0) {
        m_out = open_memstream(&m_buffer, &m_size);
        ServerOptions options;
        options.root = m_root.path();
        options.gamelib = std::string(HAVLOK_DEFAULT_ROOT) + "/cstrike/bin/server_i486.so";
        options.plugins = PluginSource::None;
        if (tickrate > 0)
            options.tickrate = tickrate;
        options.transcript = m_out;
        m_server.emplace(options);
    }
    ~SimServerTest() override {
        m_server.reset();
        fclose(m_out);
        free(m_buffer);
    }

    TempDir m_root;
    char *m_buffer = nullptr;
    size_t m_size = 0;
    FILE *m_out = nullptr;
    std::optional<Server> m_server;
};

} // namespace fixture
