// The delaying relay that the network backend's tests put between a connection and its server:
// every chunk held for the delay in both directions, chunks in flight together rather than one
// at a time, bytes passed on unchanged, and Cut, Restore and Stop closing what they should.
#include "mariadb_fixture.h"
#include "mariadb_relay.h"
#include "wait_bound.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

using fixture::Seconds;
using fixture::TcpRelay;

namespace {

constexpr std::chrono::milliseconds kDelay(150);
constexpr double kDelaySeconds = 0.150;
// Beyond the delay, what only a wait could add (a chunk held for more data, or behind others).
const double kWaitBoundSeconds = std::chrono::duration<double>(fixture::kWaitBound).count();
// For the cut and the stop: a chunk held this long, so that waiting for it crosses the bound.
constexpr std::chrono::milliseconds kLongDelay(1200);

// Sends back whatever it reads, a thread for each connection.
class EchoServer {
  public:
    EchoServer() {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        m_wake = eventfd(0, EFD_CLOEXEC);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(addr);
        if (m_listen >= 0 && m_wake >= 0 && bind(m_listen, reinterpret_cast<sockaddr *>(&addr), size) == 0 &&
            listen(m_listen, 16) == 0 &&
            getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &size) == 0) {
            m_port = ntohs(addr.sin_port);
            m_acceptor = std::thread(&EchoServer::accept_loop, this);
        }
    }
    ~EchoServer() {
        if (m_acceptor.joinable()) {
            const uint64_t one = 1;
            EXPECT_EQ(write(m_wake, &one, sizeof(one)), (ssize_t)sizeof(one));
            m_acceptor.join();
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (int fd : m_open)
                shutdown(fd, SHUT_RDWR);
        }
        for (std::thread &t : m_threads)
            t.join();
        close(m_listen);
        close(m_wake);
    }
    unsigned Port() const { return m_port; }
    size_t Open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_open.size();
    }
    // Waits a little for the count of open connections to come to `count`.
    bool OpenBecomes(size_t count) {
        for (int i = 0; i < 200 && Open() != count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return Open() == count;
    }

  private:
    void accept_loop() {
        for (;;) {
            pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 || fds[1].revents)
                return;
            int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open.insert(fd);
            m_threads.emplace_back(&EchoServer::echo, this, fd);
        }
    }
    void echo(int fd) {
        char buffer[65536];
        ssize_t n;
        while ((n = recv(fd, buffer, sizeof(buffer), 0)) > 0) {
            for (ssize_t sent = 0, k; sent < n; sent += k) {
                if ((k = send(fd, buffer + sent, n - sent, MSG_NOSIGNAL)) <= 0)
                    break;
            }
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open.erase(fd);
        close(fd);
    }

    int m_listen = -1;
    int m_wake = -1;
    unsigned m_port = 0;
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::set<int> m_open;               // under m_mutex
    std::vector<std::thread> m_threads; // under m_mutex, until the acceptor is joined
};

// A client connection to 127.0.0.1:port; each read waits at most 3 s.
int Dial(unsigned port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    timeval wait = {3, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    return fd;
}

bool SendAll(int fd, const std::string &bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Exactly `size` bytes, or what came before the end, an error or the read timeout.
std::string Receive(int fd, size_t size) {
    std::string bytes(size, '\0');
    size_t got = 0;
    while (got < size) {
        ssize_t n = recv(fd, &bytes[got], size - got, 0);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

// Whether the connection was closed from the far side: the end of the stream or a reset, not
// the read timeout.
bool ClosedByPeer(int fd) {
    char byte;
    ssize_t n = recv(fd, &byte, 1, 0);
    return n == 0 || (n < 0 && (errno == ECONNRESET || errno == EPIPE));
}

size_t OpenDescriptors() {
    size_t count = 0;
    if (DIR *dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++count;
        closedir(dir);
    }
    return count;
}

class MariaDBRelay : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(echo.Port(), 0u);
        ASSERT_TRUE(relay.Start(echo.Port(), kDelay)) << relay.Error();
        ASSERT_NE(relay.Port(), 0u);
    }

    EchoServer echo;
    TcpRelay relay;
};

} // namespace

TEST_F(MariaDBRelay, EveryRoundTripTakesTheDelayBothWays) {
    int fd = Dial(relay.Port());
    ASSERT_GE(fd, 0);
    // Each one, not only the first: the delay is per chunk, not a slow start.
    for (const char *message : {"ping", "a longer second message", "3"}) {
        SCOPED_TRACE(message);
        const double sent = Seconds();
        ASSERT_TRUE(SendAll(fd, message));
        EXPECT_EQ(Receive(fd, strlen(message)), message);
        const double took = Seconds() - sent;
        EXPECT_GE(took, 2 * kDelaySeconds);
        // A relay that held a chunk until more came would hold it for good.
        EXPECT_LT(took, 2 * kDelaySeconds + kWaitBoundSeconds);
    }
    close(fd);
}

// Writes 20 ms apart, over more than two delays, are in flight together: each comes back two
// delays after it left. A relay that held one chunk at a time would keep those that came in
// meanwhile waiting for it, up to a delay more on each way.
TEST_F(MariaDBRelay, WritesInFlightTogetherEachKeepTheirOwnDelay) {
    int fd = Dial(relay.Port());
    ASSERT_GE(fd, 0);
    constexpr int kWrites = 20;
    constexpr size_t kSize = 8;
    std::vector<double> sent(kWrites, 0), back(kWrites, 0);
    std::thread writer([&] {
        for (int i = 0; i < kWrites; ++i) {
            char message[kSize + 1];
            snprintf(message, sizeof(message), "msg%05d", i);
            sent[i] = Seconds();
            if (!SendAll(fd, std::string(message, kSize)))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    std::string received;
    int arrived = 0;
    while (arrived < kWrites) {
        char buffer[256];
        ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        received.append(buffer, static_cast<size_t>(n));
        const double now = Seconds();
        for (; arrived < kWrites && received.size() >= (arrived + 1) * kSize; ++arrived)
            back[arrived] = now;
    }
    writer.join();
    close(fd);
    ASSERT_EQ(arrived, kWrites);
    for (int i = 0; i < kWrites; ++i) {
        SCOPED_TRACE("write " + std::to_string(i));
        char message[kSize + 1];
        snprintf(message, sizeof(message), "msg%05d", i);
        EXPECT_EQ(received.substr(i * kSize, kSize), message);
        EXPECT_GE(back[i] - sent[i], 2 * kDelaySeconds);
        // Held one chunk at a time, the last writes would come back seconds late.
        EXPECT_LT(back[i] - sent[i], 2 * kDelaySeconds + kWaitBoundSeconds);
    }
}

// Megabytes through both directions arrive unchanged in about the round trip: the delay holds
// no throughput back.
TEST_F(MariaDBRelay, ABulkTransferTakesTheDelayNotAChunkPerDelay) {
    std::string data(4u << 20, '\0');
    std::mt19937 random(7);
    for (char &c : data)
        c = static_cast<char>(random());
    int fd = Dial(relay.Port());
    ASSERT_GE(fd, 0);
    const double started = Seconds();
    bool sent = false;
    std::thread writer([&] { sent = SendAll(fd, data); });
    const std::string back = Receive(fd, data.size());
    const double took = Seconds() - started;
    writer.join();
    close(fd);
    EXPECT_TRUE(sent);
    ASSERT_EQ(back.size(), data.size());
    EXPECT_TRUE(back == data);
    EXPECT_GE(took, 2 * kDelaySeconds);
    // A delay per 64 KiB chunk would take 64 delays each way, 19 s.
    EXPECT_LT(took, 2 * kDelaySeconds + 3.0);
}

TEST_F(MariaDBRelay, CutClosesEveryConnectionAndRestoreLetsNewOnesThrough) {
    relay.Stop();
    const size_t descriptors = OpenDescriptors();
    ASSERT_TRUE(relay.Start(echo.Port(), kLongDelay)) << relay.Error();

    int first = Dial(relay.Port()), second = Dial(relay.Port());
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    for (int fd : {first, second})
        ASSERT_TRUE(SendAll(fd, "hello"));
    for (int fd : {first, second})
        EXPECT_EQ(Receive(fd, 5), "hello");
    ASSERT_EQ(echo.Open(), 2u);
    // With a chunk still held, too: it is dropped, not delivered late. A cut that waited for it
    // would take the long delay.
    ASSERT_TRUE(SendAll(first, "held"));
    const double cut_at = Seconds();
    relay.Cut();
    EXPECT_LT(Seconds() - cut_at, kWaitBoundSeconds);
    EXPECT_TRUE(ClosedByPeer(first));
    EXPECT_TRUE(ClosedByPeer(second));
    EXPECT_TRUE(echo.OpenBecomes(0)) << echo.Open();
    close(first);
    close(second);

    // Until Restore, a new connection gets nowhere.
    int refused = Dial(relay.Port());
    if (refused >= 0) {
        SendAll(refused, "anyone?");
        EXPECT_TRUE(ClosedByPeer(refused));
        close(refused);
    }
    EXPECT_EQ(echo.Open(), 0u);

    relay.Restore();
    int again = Dial(relay.Port());
    ASSERT_GE(again, 0);
    ASSERT_TRUE(SendAll(again, "back"));
    EXPECT_EQ(Receive(again, 4), "back");

    // Stop ends a live connection at once, its held chunk too, and leaves no descriptor open.
    ASSERT_TRUE(SendAll(again, "held"));
    const double stop_at = Seconds();
    relay.Stop();
    EXPECT_LT(Seconds() - stop_at, kWaitBoundSeconds);
    EXPECT_TRUE(ClosedByPeer(again));
    close(again);
    EXPECT_TRUE(echo.OpenBecomes(0)) << echo.Open();
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

namespace {

class MariaDBRelayServer : public fixture::MariaDBTest {};

} // namespace

// A real connection through the relay: a statement waits for the delay both ways, a cut shows as
// a lost connection, and after Restore it reconnects.
TEST_F(MariaDBRelayServer, AQueryWaitsForTheDelayAndACutLosesTheConnection) {
    TcpRelay relay;
    ASSERT_TRUE(relay.Start(server.Port(), kDelay)) << relay.Error();
    MariaDBSettings settings = server.Settings();
    settings.port = relay.Port();
    CRPG_MariaDBConnection db(*library);
    Open(db, settings);

    const double started = Seconds();
    EXPECT_EQ(fixture::Value(db, "SELECT 41 + 1"), MariaDBField("42"));
    const double took = Seconds() - started;
    EXPECT_GE(took, 2 * kDelaySeconds);
    EXPECT_LT(took, 2 * kDelaySeconds + 1.5);

    relay.Cut();
    const double cut_at = Seconds();
    EXPECT_FALSE(db.Execute("SELECT 1"));
    EXPECT_TRUE(db.Lost()) << db.Error();
    EXPECT_LT(Seconds() - cut_at, (double)settings.read_timeout);
    EXPECT_FALSE(db.Reconnect());

    relay.Restore();
    ASSERT_TRUE(db.Reconnect()) << db.Error();
    EXPECT_EQ(fixture::Value(db, "SELECT 7"), MariaDBField("7"));
}
