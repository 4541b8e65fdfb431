// A real database server for tests: Debian's mariadbd in a fresh folder under /tmp with its own data,
// socket and pid file, listening on a free port of 127.0.0.1, with a database and a user made for
// the tests. It can be stopped, killed, paused and started again on the same data and port, for
// outage tests. Free of GoogleTest, so that a test program of any kind can start one.
//
// Run as root, the server runs as the user mysql (which owns its folder); otherwise as the user
// running the tests. It dies with the thread that started it, so a test killed halfway leaves no
// server behind.
#pragma once

#include <sys/types.h>

#include <string>

#include "storage/mariadb_connection.h"

namespace fixture {

// Certificate, key and CA files (PEM) for the server's TLS; all empty for none.
struct MariaDBServerTls {
    std::string cert, key, ca;
};

// A port of 127.0.0.1 that nothing listens on at the moment of asking.
unsigned FreePort();

class MariaDBServer {
  public:
    static constexpr const char *kDatabase = "havlok";
    static constexpr const char *kUser = "havlok";
    // Quotes and a backslash, so that logging in is tested with them too.
    static constexpr const char *kPassword = "pw'Hv\\k9-\"x";
    // May do anything on the server.
    static constexpr const char *kAdminUser = "havlok_admin";
    static constexpr const char *kAdminPassword = "admin-pw-7q";

    MariaDBServer() = default;
    // Kills the server and removes its folder.
    ~MariaDBServer();
    MariaDBServer(const MariaDBServer &) = delete;
    MariaDBServer &operator=(const MariaDBServer &) = delete;

    // Makes the folder and the data, starts the server and waits until it takes connections;
    // false with the reason in Error() (mariadbd not installed: "run `make deps`").
    bool Start(const MariaDBServerTls &tls = {});
    // After Kill or Stop: the same data, port and settings.
    bool Restart();
    // A clean shutdown (bounded; killed if it takes too long).
    bool Stop();
    // SIGKILL, as a crash of the machine's database would look from outside.
    void Kill();
    // SIGSTOP and SIGCONT: a server that holds its connections and answers nothing.
    bool Pause();
    bool Resume();

    bool Running() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    unsigned Port() const { return m_port; }
    const std::string &Folder() const { return m_folder; }
    // Seconds the last Start or Restart took until connections were taken.
    double StartSeconds() const { return m_start_seconds; }
    const std::string &Error() const { return m_error; }

    // Connection settings of the test user (TLS off) and of the administrator.
    MariaDBSettings Settings() const;
    MariaDBSettings AdminSettings() const;

  private:
    bool fail(const std::string &text);
    bool make_data();
    bool launch(bool first);
    bool wait_ready(double limit_seconds);
    std::string log_tail() const;

    std::string m_folder;
    std::string m_server_binary;
    std::string m_tls_args[3];
    unsigned m_port = 0;
    pid_t m_pid = -1;
    bool m_paused = false;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    bool m_switch_user = false;
    double m_start_seconds = 0;
    std::string m_error;
};

} // namespace fixture
