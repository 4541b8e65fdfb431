/*
 * Runs a game server as a child process with pipes on its standard streams, so that a test can
 * type console lines and read what comes back. MakeRoot comes before Start, which passes the
 * root's path on, and WriteGameFile fills that root. A reader thread appends finished lines to a
 * list under a mutex and signals a condition variable; Sync and WaitFor sleep on it, and the other
 * readers take a copy under the same mutex. Quit and Kill both reap the process and join the
 * reader before closing the output pipe.
 */
#include "mariadb_game_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace fixture {

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock keeps a wait's length when the system's time is changed. The cast is needed
// because fractional seconds do not convert implicitly to the clock's whole ticks.
Clock::time_point after(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

} // namespace

// The process must end first, or it could still write into the folder being removed. The parent of
// m_root is the mkdtemp folder, so that goes too; without a root nothing is deleted.
GameServer::~GameServer() {
    Kill();
    std::error_code error;
    if (!m_root.empty())
        fs::remove_all(fs::path(m_root).parent_path(), error);
}

// Returns false, so a caller can store the reason and leave in one statement.
bool GameServer::fail(const std::string &text) {
    m_error = text;
    return false;
}

bool GameServer::MakeRoot() {
    char pattern[] = "/tmp/havlok_game_XXXXXX";
    if (!mkdtemp(pattern))
        return fail(std::string("mkdtemp: ") + strerror(errno));
    // Set before the copy, so that the destructor also removes a root copied only in part.
    m_root = std::string(pattern) + "/root";
    std::error_code error;
    fs::copy(HAVLOK_SERVER_TEMPLATE, m_root, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error)
        return fail("cannot copy " + std::string(HAVLOK_SERVER_TEMPLATE) + ": " + error.message());
    return true;
}

bool GameServer::WriteGameFile(const std::string &relative, const std::string &text, mode_t mode) {
    fs::path path = fs::path(GameDir()) / relative;
    std::error_code error;
    // A folder that cannot be made shows up as the failed open below.
    fs::create_directories(path.parent_path(), error);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out)
            return fail("cannot write " + path.string());
    }
    // The stream is closed by now, and chmod sets the exact mode whatever the umask is.
    return chmod(path.c_str(), mode) == 0 || fail("chmod " + path.string());
}

bool GameServer::Start(const std::vector<std::string> &arguments) {
    // A server that ended makes a write to its input fail, not end the test.
    signal(SIGPIPE, SIG_IGN);
    int input[2], output[2];
    // Close-on-exec keeps the test's pipe ends out of the server. If the server inherited the
    // write end of its own input, it would not see end of file when the test closes its end.
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
        return fail(std::string("pipe: ") + strerror(errno));
    std::vector<std::string> words = {HAVLOK_SERVER_BINARY, "--root", m_root};
    words.insert(words.end(), arguments.begin(), arguments.end());
    pid_t pid = fork();
    if (pid < 0)
        return fail(std::string("fork: ") + strerror(errno));
    if (pid == 0) {
        // dup2 leaves close-on-exec off on the copies, so just these three descriptors survive
        // execv. Both output streams share one pipe and keep their order.
        dup2(input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        dup2(output[1], STDERR_FILENO);
        std::vector<char *> argv;
        for (std::string &word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv failed. _exit skips the exit handlers and buffers copied from
        // the test process.
        _exit(127);
    }
    close(input[0]);
    // While the parent held this write end, the reader would never see end of file.
    close(output[1]);
    m_pid = pid;
    m_input = input[1];
    m_output = output[0];
    m_closed = false;
    m_reader = std::thread([this] { read_output(); });
    return true;
}

void GameServer::read_output() {
    std::string partial;
    char buffer[4096];
    for (;;) {
        ssize_t got = read(m_output, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // A chunk can end inside a line: "ab\ncd" gives the line "ab" and keeps "cd" for the next
        // read.
        partial.append(buffer, (size_t)got);
        size_t end;
        std::lock_guard<std::mutex> hold(m_lock);
        while ((end = partial.find('\n')) != std::string::npos) {
            m_lines.push_back(partial.substr(0, end));
            partial.erase(0, end + 1);
        }
        m_grew.notify_all();
    }
    std::lock_guard<std::mutex> hold(m_lock);
    // A last line without a newline counts too. Setting m_closed and signalling lets waiting calls
    // end before their limit.
    if (!partial.empty())
        m_lines.push_back(partial);
    m_closed = true;
    m_grew.notify_all();
}

bool GameServer::Send(const std::string &line) {
    if (m_input < 0)
        return fail("not started");
    std::string text = line + "\n";
    const char *at = text.data();
    size_t left = text.size();
    // A pipe may take less than was offered, so the rest is sent in further rounds.
    while (left > 0) {
        ssize_t wrote = write(m_input, at, left);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return fail("the server's input is closed");
        at += wrote;
        left -= (size_t)wrote;
    }
    return true;
}

bool GameServer::Sync(double limit_seconds) {
    std::string mark = "SYNC-MARK-" + std::to_string(++m_marks);
    // Counted before the send, so the answer cannot land ahead of where the search starts.
    size_t from = Lines().size();
    if (!Send("echo " + mark))
        return false;
    // The echo of the line itself is "> echo ..."; the command's own output is "[console] MARK".
    auto deadline = after(limit_seconds);
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        for (size_t i = from; i < m_lines.size(); ++i) {
            // The whole line is compared, so mark 1 is not found in mark 10. Testing m_closed
            // after the scan still finds a mark printed just before the end.
            if (m_lines[i] == "[console] " + mark)
                return true;
        }
        if (m_closed)
            return fail("the server ended before " + mark);
        if (m_grew.wait_until(hold, deadline) == std::cv_status::timeout)
            return fail("no " + mark + " within the time");
    }
}

// Lines already collected are searched before any wait. The returned index plus one can serve as
// the next `from`.
long GameServer::WaitFor(const std::string &text, double limit_seconds, size_t from) {
    auto deadline = after(limit_seconds);
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        for (size_t i = from; i < m_lines.size(); ++i) {
            if (m_lines[i].find(text) != std::string::npos)
                return (long)i;
        }
        if (m_closed || m_grew.wait_until(hold, deadline) == std::cv_status::timeout) {
            m_error = "no line with \"" + text + "\"";
            return -1;
        }
    }
}

int GameServer::Quit(double limit_seconds) {
    if (m_pid <= 0)
        return -1;
    // The result is ignored: if the server has already ended, the loop below still collects its
    // status.
    Send("quit");
    close(m_input);
    m_input = -1;
    auto deadline = after(limit_seconds);
    int status = 0;
    for (;;) {
        // WNOHANG returns at once, which lets the loop keep to its limit.
        pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid)
            break;
        if (Clock::now() > deadline) {
            Kill();
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Cleared so that a later Kill cannot signal a process that was given the same number.
    m_pid = -1;
    if (m_reader.joinable())
        m_reader.join();
    close(m_output);
    m_output = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each part checks its own member, so a second call, or one after Quit, does nothing.
void GameServer::Kill() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    if (m_input >= 0) {
        close(m_input);
        m_input = -1;
    }
    if (m_reader.joinable())
        m_reader.join();
    if (m_output >= 0) {
        close(m_output);
        m_output = -1;
    }
}

std::vector<std::string> GameServer::Lines() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_lines;
}

std::vector<std::string> GameServer::LinesWith(const std::string &text) const {
    std::vector<std::string> found;
    for (const std::string &line : Lines()) {
        if (line.find(text) != std::string::npos)
            found.push_back(line);
    }
    return found;
}

std::string GameServer::Output() const {
    std::string all;
    for (const std::string &line : Lines())
        all += line + "\n";
    return all;
}

} // namespace fixture
