// A TCP relay on 127.0.0.1 that holds every chunk for a fixed delay in both directions, as a far
// database server would look from the game server: each connection it accepts goes on to
// 127.0.0.1:target. Chunks are stamped when read and written when due, so the delay adds latency
// and takes no throughput. Cut drops every relayed connection at once, as a lost network does, and
// refuses new ones until Restore. Free of GoogleTest, like the database server of the tests.
#pragma once

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace fixture {

class TcpRelay {
  public:
    TcpRelay() = default;
    // Stop.
    ~TcpRelay();
    TcpRelay(const TcpRelay &) = delete;
    TcpRelay &operator=(const TcpRelay &) = delete;

    // Listens on a free port of 127.0.0.1; false with the reason in Error().
    bool Start(unsigned target_port, std::chrono::milliseconds delay);
    unsigned Port() const { return m_port; }
    // The delay of every chunk read from now on, on every connection.
    void SetDelay(std::chrono::milliseconds delay) { m_delay_ms = delay.count(); }
    // Closes every relayed connection (both of its sockets) before returning; until Restore, a
    // new connection is closed as soon as it is accepted.
    void Cut();
    void Restore();
    // Closes every connection and the listening socket; joins every thread. Start may follow.
    void Stop();
    const std::string &Error() const { return m_error; }

  private:
    struct Connection {
        int client = -1;
        int wake = -1; // an eventfd: Cut and Stop end the connection through it
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void accept_loop();
    void relay(Connection *connection);
    // Wakes the connections and joins them; the caller has taken them out of the list.
    static void end(std::list<std::unique_ptr<Connection>> &connections);
    bool fail(const std::string &text);

    unsigned m_target = 0;
    std::atomic<std::chrono::milliseconds::rep> m_delay_ms{0}; // read by the connections' threads
    int m_listen = -1;
    int m_wake = -1; // an eventfd: Stop ends the accepting thread through it
    unsigned m_port = 0;
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::list<std::unique_ptr<Connection>> m_connections; // under m_mutex
    bool m_cut = false;                                   // under m_mutex
    std::string m_error;
};

} // namespace fixture
