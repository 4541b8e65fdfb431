#include "mariadb_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>

namespace fixture {

namespace {

using Clock = std::chrono::steady_clock;

// What one direction may hold before it stops reading: far above what a delay's worth of test
// traffic needs, and a bound on memory when the far side does not read.
constexpr size_t kMaxQueued = 16u << 20;
constexpr int kConnectTimeoutMs = 5000;

// Read at one instant, written once the delay has passed; no bytes stand for the end of the stream.
struct Chunk {
    Clock::time_point due;
    std::string bytes;
    size_t sent = 0;
};

struct Direction {
    int from = -1;
    int to = -1;
    std::deque<Chunk> queue;
    size_t queued = 0;
    bool read_end = false;  // `from` has closed its side
    bool write_end = false; // and that close has been passed on to `to`
    bool blocked = false;   // `to` takes no more until it polls writable

    bool WantsRead() const { return !read_end && queued < kMaxQueued; }
};

void Wake(int fd) {
    const uint64_t one = 1;
    ssize_t written = write(fd, &one, sizeof(one));
    (void)written; // a counter already set wakes just the same
}

void NoDelay(int fd) {
    // Each chunk leaves when due, not when the peer's acknowledgement lets a small one go.
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

// A connected socket to 127.0.0.1:port, or -1; gives up when `wake` fires.
int ConnectTo(unsigned port, int wake) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0)
        return fd;
    if (errno == EINPROGRESS) {
        pollfd fds[2] = {{fd, POLLOUT, 0}, {wake, POLLIN, 0}};
        int ready;
        do
            ready = poll(fds, 2, kConnectTimeoutMs);
        while (ready < 0 && errno == EINTR);
        int error = 0;
        socklen_t size = sizeof(error);
        if (ready > 0 && !fds[1].revents && fds[0].revents &&
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
            return fd;
    }
    close(fd);
    return -1;
}

// Writes what is due; false when `to` failed.
bool Flush(Direction &d, Clock::time_point now) {
    while (!d.queue.empty() && !d.blocked && d.queue.front().due <= now) {
        Chunk &chunk = d.queue.front();
        if (chunk.bytes.empty()) {
            shutdown(d.to, SHUT_WR);
            d.write_end = true;
            d.queue.pop_front();
            continue;
        }
        ssize_t n =
            send(d.to, chunk.bytes.data() + chunk.sent, chunk.bytes.size() - chunk.sent, MSG_NOSIGNAL);
        if (n > 0) {
            chunk.sent += static_cast<size_t>(n);
            if (chunk.sent == chunk.bytes.size()) {
                d.queued -= chunk.bytes.size();
                d.queue.pop_front();
            }
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            d.blocked = true;
        } else if (!(n < 0 && errno == EINTR)) {
            return false;
        }
    }
    return true;
}

// Reads one chunk; false when `from` failed.
bool Read(Direction &d, std::chrono::milliseconds delay, char *buffer, size_t size) {
    ssize_t n = recv(d.from, buffer, size, 0);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    Chunk chunk;
    chunk.due = Clock::now() + delay;
    if (n == 0) {
        d.read_end = true;
    } else {
        chunk.bytes.assign(buffer, static_cast<size_t>(n));
        d.queued += chunk.bytes.size();
    }
    d.queue.push_back(std::move(chunk));
    return true;
}

} // namespace

TcpRelay::~TcpRelay() { Stop(); }

bool TcpRelay::fail(const std::string &text) {
    m_error = text;
    Stop();
    return false;
}

bool TcpRelay::Start(unsigned target_port, std::chrono::milliseconds delay) {
    if (m_listen >= 0) {
        m_error = "the relay runs already";
        return false;
    }
    m_error.clear();
    m_target = target_port;
    SetDelay(delay);
    // Port 0: the kernel picks a free one, with no window for another program to take it.
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        return fail(std::string("socket: ") + strerror(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(addr);
    if (bind(m_listen, reinterpret_cast<sockaddr *>(&addr), size) != 0 || listen(m_listen, 64) != 0 ||
        getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &size) != 0)
        return fail(std::string("listening on 127.0.0.1: ") + strerror(errno));
    m_port = ntohs(addr.sin_port);
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0)
        return fail(std::string("eventfd: ") + strerror(errno));
    m_acceptor = std::thread(&TcpRelay::accept_loop, this);
    return true;
}

void TcpRelay::Cut() {
    std::list<std::unique_ptr<Connection>> cut;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cut = true;
        cut.swap(m_connections);
    }
    end(cut);
}

void TcpRelay::Restore() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cut = false;
}

void TcpRelay::Stop() {
    if (m_acceptor.joinable()) {
        Wake(m_wake);
        m_acceptor.join();
    }
    std::list<std::unique_ptr<Connection>> all;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        all.swap(m_connections);
        m_cut = false;
    }
    end(all);
    if (m_listen >= 0)
        close(m_listen);
    if (m_wake >= 0)
        close(m_wake);
    m_listen = m_wake = -1;
    m_port = 0;
}

void TcpRelay::end(std::list<std::unique_ptr<Connection>> &connections) {
    // All woken first, so that they close together rather than one after another.
    for (const std::unique_ptr<Connection> &c : connections)
        Wake(c->wake);
    for (const std::unique_ptr<Connection> &c : connections) {
        c->thread.join();
        close(c->wake);
    }
    connections.clear();
}

void TcpRelay::accept_loop() {
    for (;;) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // A connection reset before it was taken is no fault of the relay's; anything else
            // (out of descriptors) would keep the socket readable and this loop spinning.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED)
                continue;
            return;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            if ((*it)->done.load()) {
                (*it)->thread.join();
                close((*it)->wake);
                it = m_connections.erase(it);
            } else {
                ++it;
            }
        }
        int wake = m_cut ? -1 : eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0) {
            close(fd);
            continue;
        }
        m_connections.push_back(std::make_unique<Connection>());
        Connection *c = m_connections.back().get();
        c->client = fd;
        c->wake = wake;
        c->thread = std::thread(&TcpRelay::relay, this, c);
    }
}

void TcpRelay::relay(Connection *c) {
    const int client = c->client;
    const int upstream = ConnectTo(m_target, c->wake);
    if (upstream >= 0) {
        NoDelay(client);
        NoDelay(upstream);
        Direction directions[2];
        directions[0].from = directions[1].to = client;
        directions[0].to = directions[1].from = upstream;
        static constexpr size_t kBuffer = 64 * 1024;
        std::unique_ptr<char[]> buffer(new char[kBuffer]);
        bool ok = true;
        while (ok && !(directions[0].write_end && directions[1].write_end)) {
            const Clock::time_point now = Clock::now();
            for (Direction &d : directions)
                ok = Flush(d, now) && ok;
            if (!ok || (directions[0].write_end && directions[1].write_end))
                break;

            // Socket i is read by direction i and written by the other one.
            pollfd fds[3] = {{c->wake, POLLIN, 0}, {-1, 0, 0}, {-1, 0, 0}};
            for (int i = 0; i < 2; ++i) {
                short events = 0;
                if (directions[i].WantsRead())
                    events |= POLLIN;
                if (directions[1 - i].blocked)
                    events |= POLLOUT;
                // A socket with nothing asked of it stays out: a hang-up there would wake
                // every poll while the other direction drains.
                fds[1 + i].fd = events ? directions[i].from : -1;
                fds[1 + i].events = events;
            }
            int timeout = -1;
            for (const Direction &d : directions) {
                if (d.blocked || d.queue.empty())
                    continue;
                // Rounded up: a poll that ended early would only come round again at once.
                auto wait = std::chrono::ceil<std::chrono::milliseconds>(d.queue.front().due - now);
                int ms = static_cast<int>(std::max<long long>(wait.count(), 0));
                timeout = timeout < 0 ? ms : std::min(timeout, ms);
            }
            if (poll(fds, 3, timeout) < 0) {
                ok = errno == EINTR;
                continue;
            }
            if (fds[0].revents)
                break; // cut or stopped
            for (int i = 0; i < 2; ++i) {
                const short revents = fds[1 + i].revents;
                if (!revents)
                    continue;
                // An error or hang-up shows in the next read or write of that socket.
                if (revents & (POLLOUT | POLLERR | POLLHUP))
                    directions[1 - i].blocked = false;
                if ((revents & (POLLIN | POLLERR | POLLHUP)) && directions[i].WantsRead())
                    ok = Read(directions[i], std::chrono::milliseconds(m_delay_ms.load()), buffer.get(),
                              kBuffer) &&
                         ok;
            }
        }
        close(upstream);
    }
    close(client);
    c->done.store(true);
}

} // namespace fixture
