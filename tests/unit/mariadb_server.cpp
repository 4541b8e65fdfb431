#include "mariadb_server.h"

#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace fixture {

namespace {

const char *const kInstallHint = "run `make deps`, which installs the package mariadb-server";
// Bounds for a loaded machine with two cores; a start here takes well under a second.
const double kInstallLimit = 120, kReadyLimit = 60, kStopLimit = 30;

// Small InnoDB files: a test's data is tiny, and small files are made quickly.
const char *const kInnoDB[] = {"--innodb-buffer-pool-size=16M", "--innodb-log-file-size=8M",
                               "--innodb-data-file-path=ibdata1:12M:autoextend"};

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string find_program(const char *name) {
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    // The server lives in sbin, which an ordinary user's PATH lacks.
    path += ":/usr/sbin:/usr/local/sbin:/usr/bin:/sbin";
    std::stringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (dir.empty())
            continue;
        std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

// A text as an SQL string literal.
std::string literal(const std::string &text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\')
            out += c;
        out += c;
    }
    return out + "'";
}

} // namespace

// Another process may take it before the server binds it: the first start then tries another.
unsigned FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(addr);
    unsigned port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&addr), size) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &size) == 0)
        port = ntohs(addr.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

namespace {

// Whether a server greets on the Unix socket. Only our server makes that file, and it makes it
// after its TCP port is bound, so a greeting there means that port is ours as well.
bool greets(const std::string &socket_path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, socket_path.c_str(), sizeof(addr.sun_path) - 1);
    bool greeted = false;
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0) {
        timeval wait = {1, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
        unsigned char packet[8];
        // The handshake packet: a 3-byte length, a sequence number, then protocol version 10.
        greeted = recv(fd, packet, sizeof(packet), MSG_WAITALL) == sizeof(packet) && packet[4] == 10;
    }
    close(fd);
    return greeted;
}

// Starts the program with its output appended to the file, as the given user when switch_user.
// It is killed when the thread that started it ends.
pid_t spawn(const std::vector<std::string> &args, const std::string &output, bool switch_user, uid_t uid,
            gid_t gid) {
    std::vector<char *> argv;
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const long max_fd = std::min(sysconf(_SC_OPEN_MAX), 65536L);
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    // The child: only calls that are safe after a fork.
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    int in = open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0)
        _exit(126);
    // Sockets and files of the test stay with the test.
    if (close_range(3, ~0U, 0) != 0)
        for (long fd = 3; fd < max_fd; ++fd)
            close(static_cast<int>(fd));
    if (switch_user && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
        _exit(126);
    // After the change of user, which would clear it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(125);
    execv(argv[0], argv.data());
    _exit(127);
}

// Waits for the process to end; its exit status, or -1 when it was still running at the limit.
int wait_exit(pid_t pid, double limit_seconds) {
    const double until = now() + limit_seconds;
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (done < 0)
            return 255;
        if (now() > until)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string read_tail(const std::string &file, size_t bytes) {
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.size() > bytes ? text.substr(text.size() - bytes) : text;
}

} // namespace

MariaDBServer::~MariaDBServer() {
    Kill();
    if (!m_folder.empty()) {
        std::error_code error;
        std::filesystem::remove_all(m_folder, error);
    }
}

bool MariaDBServer::fail(const std::string &text) {
    m_error = text;
    return false;
}

std::string MariaDBServer::log_tail() const { return read_tail(m_folder + "/error.log", 2000); }

MariaDBSettings MariaDBServer::Settings() const {
    MariaDBSettings settings;
    settings.host = "127.0.0.1";
    settings.port = m_port;
    settings.database = kDatabase;
    settings.user = kUser;
    settings.password = kPassword;
    settings.tls = MariaDBTls::Off;
    return settings;
}

MariaDBSettings MariaDBServer::AdminSettings() const {
    MariaDBSettings settings = Settings();
    settings.user = kAdminUser;
    settings.password = kAdminPassword;
    return settings;
}

bool MariaDBServer::Start(const MariaDBServerTls &tls) {
    if (!m_folder.empty())
        return fail("this server was started already; Restart starts it again");
    const double started = now();
    m_server_binary = find_program("mariadbd");
    if (m_server_binary.empty())
        return fail(std::string("mariadbd is not installed: ") + kInstallHint);

    char pattern[] = "/tmp/havlok_mariadb_XXXXXX";
    if (!mkdtemp(pattern))
        return fail(std::string("mkdtemp failed: ") + strerror(errno));
    m_folder = pattern;

    // The server refuses to run as root; it runs as the owner of the files it keeps.
    if (geteuid() == 0) {
        passwd *mysql = getpwnam("mysql");
        if (!mysql)
            return fail(std::string("there is no user mysql to run the server as: ") + kInstallHint);
        m_switch_user = true;
        m_uid = mysql->pw_uid;
        m_gid = mysql->pw_gid;
    }
    auto own = [this](const std::string &path) {
        return !m_switch_user || chown(path.c_str(), m_uid, m_gid) == 0;
    };
    if (!own(m_folder))
        return fail("could not hand " + m_folder + " to the user mysql: " + strerror(errno));

    if (!tls.cert.empty()) {
        // Copied to where the server's user can read them.
        const char *names[3] = {"server-cert.pem", "server-key.pem", "ca.pem"};
        const std::string *sources[3] = {&tls.cert, &tls.key, &tls.ca};
        const char *options[3] = {"--ssl-cert=", "--ssl-key=", "--ssl-ca="};
        for (int i = 0; i < 3; ++i) {
            std::string target = m_folder + "/" + names[i];
            std::error_code error;
            if (!std::filesystem::copy_file(*sources[i], target, error) || !own(target))
                return fail("could not copy " + *sources[i] + " for the server: " + error.message());
            m_tls_args[i] = options[i] + target;
        }
    }

    std::ofstream init(m_folder + "/init.sql");
    init << "CREATE DATABASE IF NOT EXISTS " << kDatabase << " CHARACTER SET utf8mb4 COLLATE utf8mb4_bin;\n"
         << "CREATE USER IF NOT EXISTS " << literal(kUser) << "@'127.0.0.1' IDENTIFIED BY "
         << literal(kPassword) << ";\n"
         << "GRANT ALL PRIVILEGES ON " << kDatabase << ".* TO " << literal(kUser) << "@'127.0.0.1';\n"
         << "CREATE USER IF NOT EXISTS " << literal(kAdminUser) << "@'127.0.0.1' IDENTIFIED BY "
         << literal(kAdminPassword) << ";\n"
         << "GRANT ALL PRIVILEGES ON *.* TO " << literal(kAdminUser) << "@'127.0.0.1' WITH GRANT OPTION;\n";
    init.close();
    if (!init || !own(m_folder + "/init.sql"))
        return fail("could not write " + m_folder + "/init.sql");

    if (!make_data())
        return false;
    // Another process may take the free port before the server binds it: then another one.
    for (int attempt = 0;; ++attempt) {
        m_port = FreePort();
        if (m_port == 0)
            return fail("no free port on 127.0.0.1");
        if (launch(true))
            break;
        bool port_taken = log_tail().find("Address already in use") != std::string::npos;
        if (!port_taken || attempt == 4)
            return false;
    }
    m_start_seconds = now() - started;
    return true;
}

bool MariaDBServer::make_data() {
    const std::string installer = find_program("mariadb-install-db");
    if (installer.empty())
        return fail(std::string("mariadb-install-db is not installed: ") + kInstallHint);
    // Its own temporary folder too: a server starting up clears the temporary tables it finds
    // there, those of a server being made beside it included.
    std::vector<std::string> args = {installer,
                                     "--no-defaults",
                                     "--datadir=" + m_folder + "/data",
                                     "--tmpdir=" + m_folder,
                                     "--auth-root-authentication-method=socket",
                                     "--skip-test-db",
                                     "--skip-name-resolve"};
    args.insert(args.end(), std::begin(kInnoDB), std::end(kInnoDB));
    const std::string log = m_folder + "/install.log";
    pid_t pid = spawn(args, log, m_switch_user, m_uid, m_gid);
    if (pid < 0)
        return fail(std::string("fork failed: ") + strerror(errno));
    int status = wait_exit(pid, kInstallLimit);
    if (status == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (status != 0)
        return fail("mariadb-install-db failed (status " + std::to_string(status) + "):\n" +
                    read_tail(log, 2000));
    return true;
}

bool MariaDBServer::launch(bool first) {
    std::vector<std::string> args = {
        m_server_binary, "--no-defaults", "--datadir=" + m_folder + "/data",
        "--socket=" + m_folder + "/mysqld.sock", "--pid-file=" + m_folder + "/mysqld.pid",
        "--log-error=" + m_folder + "/error.log", "--tmpdir=" + m_folder, "--bind-address=127.0.0.1",
        "--port=" + std::to_string(m_port), "--skip-name-resolve", "--skip-log-bin",
        // A commit is in the operating system's hands, so it
        // survives a kill of the server, without a flush each time.
        "--innodb-flush-log-at-trx-commit=2"};
    args.insert(args.end(), std::begin(kInnoDB), std::end(kInnoDB));
    for (const std::string &arg : m_tls_args)
        if (!arg.empty())
            args.push_back(arg);
    if (first)
        args.push_back("--init-file=" + m_folder + "/init.sql");
    else
        args.push_back("--port-open-timeout=10"); // the old sockets may linger a moment
    m_pid = spawn(args, m_folder + "/server.out", m_switch_user, m_uid, m_gid);
    if (m_pid < 0) {
        m_pid = -1;
        return fail(std::string("fork failed: ") + strerror(errno));
    }
    m_paused = false;
    return wait_ready(kReadyLimit);
}

bool MariaDBServer::wait_ready(double limit_seconds) {
    const double until = now() + limit_seconds;
    const std::string socket_path = m_folder + "/mysqld.sock";
    while (!greets(socket_path)) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return fail("mariadbd ended before it took connections (status " + std::to_string(status) +
                        "):\n" + log_tail());
        }
        if (now() > until) {
            Kill();
            return fail("mariadbd took no connections within " + std::to_string(int(limit_seconds)) +
                        " seconds:\n" + log_tail());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool MariaDBServer::Restart() {
    if (m_folder.empty())
        return fail("Restart needs a server that was started");
    if (m_pid > 0)
        return fail("the server is still running");
    const double started = now();
    if (!launch(false))
        return false;
    m_start_seconds = now() - started;
    return true;
}

bool MariaDBServer::Stop() {
    if (m_pid <= 0)
        return true;
    if (m_paused)
        Resume();
    kill(m_pid, SIGTERM);
    int status = wait_exit(m_pid, kStopLimit);
    if (status == -1) {
        Kill();
        return fail("mariadbd did not stop within " + std::to_string(int(kStopLimit)) + " seconds; killed");
    }
    m_pid = -1;
    return status == 0 || fail("mariadbd stopped with status " + std::to_string(status) + ":\n" + log_tail());
}

void MariaDBServer::Kill() {
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    m_paused = false;
}

bool MariaDBServer::Pause() {
    if (m_pid <= 0 || kill(m_pid, SIGSTOP) != 0)
        return fail("no server to pause");
    int status = 0;
    if (waitpid(m_pid, &status, WUNTRACED) != m_pid || !WIFSTOPPED(status))
        return fail("mariadbd did not stop");
    m_paused = true;
    return true;
}

bool MariaDBServer::Resume() {
    if (m_pid <= 0 || kill(m_pid, SIGCONT) != 0)
        return fail("no server to resume");
    m_paused = false;
    return true;
}

} // namespace fixture
