#include "storage/mariadb_connection.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <errmsg.h>
#include <mysqld_error.h>
#include <signal.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "havlok_counts.h"
#include "storage/mariadb_library.h"

namespace {

// Prepared statements kept per connection; past this the cache starts again, so that statements
// made up at run time cannot pile up on the server.
const size_t kMaxStatements = 64;
// What a column's buffer holds before a longer value is fetched on its own.
const unsigned long kFieldBuffer = 256;
// How much of a statement an error text quotes.
const size_t kQuotedSql = 120;

// A write to a connection the server has closed raises SIGPIPE, which would end the whole game
// server; the TLS layer writes with plain write(). Blocked for the call, and one raised inside is
// taken off the thread so that it is never delivered.
class SigpipeGuard {
  public:
    SigpipeGuard() {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old);
        sigset_t pending;
        sigpending(&pending);
        m_was_pending = sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigpipeGuard() {
        if (!m_was_pending) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                const timespec now = {0, 0};
                sigtimedwait(&m_pipe, nullptr, &now);
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    SigpipeGuard(const SigpipeGuard &) = delete;
    SigpipeGuard &operator=(const SigpipeGuard &) = delete;

  private:
    sigset_t m_pipe, m_old;
    bool m_was_pending = false;
};

// Numbers that mean the session is gone (or was never made) for want of the network or the
// server, not for anything the statement did.
bool means_lost(unsigned number) {
    switch (number) {
    case CR_CONNECTION_ERROR:     // the server is not listening
    case CR_CONN_HOST_ERROR:      // not reachable
    case CR_SERVER_GONE_ERROR:    // dropped between statements
    case CR_SERVER_LOST:          // dropped, or a timeout, during one
    case CR_SERVER_LOST_EXTENDED: // the same, during the handshake
    case ER_CONNECTION_KILLED:    // killed on the server
    case ER_SERVER_SHUTDOWN:      // the server is going down
        return true;
    default:
        return false;
    }
}

long long steady_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Marks a round trip in the watch for as long as it waits; how it ended is noted as it ends.
class WaitMark {
  public:
    WaitMark(MariaDBWaitWatch *watch, const bool &lost) : m_watch(watch), m_lost(lost) {
        if (m_watch)
            m_watch->since_ms.store(std::max(1LL, steady_ms()));
    }
    ~WaitMark() {
        if (!m_watch)
            return;
        m_watch->lost.store(m_lost);
        m_watch->since_ms.store(0);
    }
    WaitMark(const WaitMark &) = delete;
    WaitMark &operator=(const WaitMark &) = delete;

  private:
    MariaDBWaitWatch *m_watch;
    const bool &m_lost;
};

std::atomic<bool> lookups_hang{false};

// A host name resolved within the connect timeout: the client library's own lookup has no limit,
// and a resolver that does not answer would hold the network thread (and an unload behind it).
// The lookup runs on the C library's own thread; one that is given up on keeps its request here,
// where the library can still write into it, until it ends.
bool resolve_within(const std::string &host, unsigned seconds, std::string &address, std::string &error) {
    struct lookup {
        std::string name;
        addrinfo hints{};
        gaicb request{};
    };
    // A request given up on is freed once it has ended, and never while the C library may still
    // write into it: one still running at an unload is left to it.
    static std::mutex given_up_lock;
    static std::vector<lookup *> given_up;
    {
        std::lock_guard<std::mutex> hold(given_up_lock);
        given_up.erase(std::remove_if(given_up.begin(), given_up.end(),
                                      [](lookup *l) {
                                          if (gai_error(&l->request) == EAI_INPROGRESS)
                                              return false;
                                          if (l->request.ar_result)
                                              freeaddrinfo(l->request.ar_result);
                                          delete l;
                                          return true;
                                      }),
                       given_up.end());
    }
    auto wanted = std::make_unique<lookup>();
    wanted->name = host;
    wanted->hints.ai_family = AF_UNSPEC;
    wanted->hints.ai_socktype = SOCK_STREAM;
    wanted->request.ar_name = wanted->name.c_str();
    wanted->request.ar_request = &wanted->hints;
    const timespec limit = {(time_t)seconds, 0};
    int status = EAI_INPROGRESS;
    if (lookups_hang.load()) {
        nanosleep(&limit, nullptr);
    } else {
#if defined(__SANITIZE_THREAD__)
        // ThreadSanitizer cannot follow the C library's own lookup thread (any getaddrinfo_a crashes
        // under it): its build looks up in place, without the limit, which the other builds test.
        status = getaddrinfo(wanted->request.ar_name, nullptr, &wanted->hints, &wanted->request.ar_result);
#else
        gaicb *list[] = {&wanted->request};
        status = getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr);
        if (status == 0) {
            const gaicb *waiting[] = {&wanted->request};
            gai_suspend(waiting, 1, &limit);
            status = gai_error(&wanted->request);
        }
#endif
    }
    if (status == EAI_INPROGRESS) {
        error = "the host name " + host + " could not be resolved within " + std::to_string(seconds) + " s";
        if (!lookups_hang.load() && gai_cancel(&wanted->request) != EAI_CANCELED) {
            std::lock_guard<std::mutex> hold(given_up_lock);
            given_up.push_back(wanted.release());
        }
        return false;
    }
    if (status != 0) {
        error = "the host name " + host + " could not be resolved (" + gai_strerror(status) + ")";
        return false;
    }
    // IPv4 first, as the server most often listens there (a "localhost" that names ::1 as well).
    addrinfo *found = wanted->request.ar_result;
    for (addrinfo *a = found; a; a = a->ai_next) {
        if (a->ai_family == AF_INET) {
            found = a;
            break;
        }
    }
    char text[INET6_ADDRSTRLEN] = "";
    const void *bytes = found->ai_family == AF_INET6
                            ? (const void *)&((sockaddr_in6 *)found->ai_addr)->sin6_addr
                            : (const void *)&((sockaddr_in *)found->ai_addr)->sin_addr;
    bool ok = inet_ntop(found->ai_family, bytes, text, sizeof text) != nullptr;
    freeaddrinfo(wanted->request.ar_result);
    if (!ok) {
        error = "the host name " + host + " resolved to an address that cannot be written";
        return false;
    }
    address = text;
    return true;
}

// An address, or a socket path: nothing to look up.
bool needs_lookup(const std::string &host) {
    unsigned char bytes[sizeof(in6_addr)];
    return !host.empty() && host[0] != '/' && inet_pton(AF_INET, host.c_str(), bytes) != 1 &&
           inet_pton(AF_INET6, host.c_str(), bytes) != 1;
}

std::string quoted(const std::string &sql) {
    if (sql.size() <= kQuotedSql)
        return sql;
    return sql.substr(0, kQuotedSql) + "...";
}

void wipe(std::string &secret) {
    // Not optimised away: the memory is read by the clear that follows.
    volatile char *bytes = secret.empty() ? nullptr : &secret[0];
    for (size_t i = 0; i < secret.size(); ++i)
        bytes[i] = 0;
    secret.clear();
}

} // namespace

void MariaDBHangLookupsForTests(bool hang) { lookups_hang.store(hang); }

CRPG_MariaDBConnection::CRPG_MariaDBConnection(const CRPG_MariaDBLibrary &library) : m_library(library) {}

CRPG_MariaDBConnection::~CRPG_MariaDBConnection() {
    Close();
    forget_settings();
}

void CRPG_MariaDBConnection::forget_settings() {
    wipe(m_settings.password);
    m_have_settings = false;
}

bool CRPG_MariaDBConnection::fail(unsigned number, const std::string &text, bool lost) {
    m_errno = number;
    m_error = text;
    // A server may quote what it was sent; whatever it quotes, the password does not come back out.
    const std::string &password = m_settings.password;
    if (!password.empty())
        for (size_t at = m_error.find(password); at != std::string::npos; at = m_error.find(password, at + 3))
            m_error.replace(at, password.size(), "***");
    m_lost = lost;
    if (lost)
        Close();
    return false;
}

void CRPG_MariaDBConnection::succeed() {
    m_errno = 0;
    m_error.clear();
    m_lost = false;
}

bool CRPG_MariaDBConnection::fail_connect(const std::string &where) {
    const MariaDBFunctions &api = m_library.Api();
    unsigned number = api.mysql_errno(m_mysql);
    std::string text = where + ": " + api.mysql_error(m_mysql) + " (error " + std::to_string(number) + ")";
    // The library's words for a certificate that names another host say nothing of the host.
    if (number == CR_SSL_CONNECTION_ERROR && m_settings.tls == MariaDBTls::Required)
        text +=
            "; with TLS required the server must offer TLS with a certificate signed by a CA " +
            (m_settings.tls_ca.empty() ? std::string("of the system's store") : "in " + m_settings.tls_ca) +
            " that names the host " + m_settings.host;
    return fail(number, text, means_lost(number));
}

// A TLS error on a session that was set up means its channel broke: the server died under it.
bool CRPG_MariaDBConnection::fail_session(unsigned number, const char *text, const std::string &sql) {
    return fail(number, std::string(text) + " (error " + std::to_string(number) + ") in: " + quoted(sql),
                means_lost(number) || number == CR_SSL_CONNECTION_ERROR);
}

bool CRPG_MariaDBConnection::fail_connection(const std::string &sql) {
    const MariaDBFunctions &api = m_library.Api();
    return fail_session(api.mysql_errno(m_mysql), api.mysql_error(m_mysql), sql);
}

bool CRPG_MariaDBConnection::fail_statement(st_mysql_stmt *statement, const std::string &sql) {
    const MariaDBFunctions &api = m_library.Api();
    return fail_session(api.mysql_stmt_errno(statement), api.mysql_stmt_error(statement), sql);
}

bool CRPG_MariaDBConnection::Connect(const MariaDBSettings &settings) {
    Close();
    if (&settings != &m_settings) {
        forget_settings();
        m_settings = settings;
    }
    m_have_settings = true;
    if (!m_library.Loaded())
        return fail(0, m_library.Error(), false);
    const MariaDBFunctions &api = m_library.Api();
    const MariaDBSettings &s = m_settings;
    const std::string where = "could not connect to the database " + s.database + " at " + s.host + ":" +
                              std::to_string(s.port) + " as " + s.user;

    SigpipeGuard guard;
    // A handle that failed to connect is closed: Connected() means a session.
    auto refused = [this](bool) {
        Close();
        return false;
    };
    m_mysql = api.mysql_init(nullptr);
    if (!m_mysql)
        return fail(CR_OUT_OF_MEMORY, where + ": out of memory", false);

    unsigned connect_timeout = std::max(1u, s.connect_timeout);
    unsigned read_timeout = std::max(1u, s.read_timeout);
    unsigned write_timeout = std::max(1u, s.write_timeout);
    unsigned protocol = MYSQL_PROTOCOL_TCP;
    unsigned local_infile = 0; // a server must not be able to ask for our files
    my_bool no = 0, yes = 1;
    struct Option {
        mysql_option option;
        const void *value;
        const char *name;
    };
    std::vector<Option> options = {
        {MYSQL_OPT_CONNECT_TIMEOUT, &connect_timeout, "a connect timeout"},
        {MYSQL_OPT_READ_TIMEOUT, &read_timeout, "a read timeout"},
        {MYSQL_OPT_WRITE_TIMEOUT, &write_timeout, "a write timeout"},
        {MYSQL_OPT_PROTOCOL, &protocol, "TCP"},
        {MYSQL_OPT_LOCAL_INFILE, &local_infile, "no local files"},
        // A silent reconnect would lose a transaction and the prepared statements unnoticed.
        {MYSQL_OPT_RECONNECT, &no, "no reconnect"},
        {MYSQL_SET_CHARSET_NAME, "utf8mb4", "utf8mb4"},
    };
    if (s.tls == MariaDBTls::Required) {
        options.push_back({MYSQL_OPT_SSL_ENFORCE, &yes, "TLS"});
        options.push_back({MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &yes, "verifying the certificate"});
        options.push_back({MARIADB_OPT_TLS_VERSION, "TLSv1.2,TLSv1.3", "TLS 1.2 or newer"});
        if (!s.tls_ca.empty())
            options.push_back({MYSQL_OPT_SSL_CA, s.tls_ca.c_str(), "a CA file"});
    }
    // An option the library ignored could leave a session without a timeout or unverified.
    for (const Option &option : options)
        if (api.mysql_options(m_mysql, option.option, option.value) != 0)
            return refused(
                fail(0, where + ": the client library does not take the setting for " + option.name, false));
    // With TLS the certificate must name the host given, so the library is given the name (and
    // finds it again at once where the lookup just answered); otherwise the address found.
    std::string host = s.host;
    if (needs_lookup(host)) {
        std::string address, why;
        if (!resolve_within(host, connect_timeout, address, why))
            return refused(fail(CR_UNKNOWN_HOST, where + ": " + why, true));
        if (s.tls != MariaDBTls::Required)
            host = address;
    }
    // Matched rows, not changed rows: a save that changes nothing still finds its row.
    if (!api.mysql_real_connect(m_mysql, host.c_str(), s.user.c_str(), s.password.c_str(),
                                s.database.c_str(), s.port, nullptr, CLIENT_FOUND_ROWS))
        return refused(fail_connect(where));
    if (s.tls == MariaDBTls::Required && !api.mysql_get_ssl_cipher(m_mysql))
        return refused(fail(0, where + ": the session is not encrypted, though TLS is required", false));
    // Whatever the server's default: single statements commit, transactions are asked for.
    if (api.mysql_autocommit(m_mysql, 1))
        return refused(fail_connect(where));
    // A wait for a row another server holds ends as that statement's error, before the read
    // timeout would take the whole connection down.
    const std::string lock_wait =
        "SET SESSION innodb_lock_wait_timeout = " + std::to_string(std::max(1u, read_timeout / 2));
    if (api.mysql_real_query(m_mysql, lock_wait.c_str(), lock_wait.size()))
        return refused(fail_connect(where));
    {
        std::lock_guard<std::mutex> hold(m_socket_lock);
        m_socket = (int)api.mysql_get_socket(m_mysql);
    }
    succeed();
    return true;
}

void CRPG_MariaDBConnection::Interrupt() {
    std::lock_guard<std::mutex> hold(m_socket_lock);
    if (m_socket >= 0)
        shutdown(m_socket, SHUT_RDWR);
}

bool CRPG_MariaDBConnection::Reconnect() {
    if (!m_have_settings)
        return fail(0, "no database to reconnect to: Connect was never called", false);
    return Connect(m_settings);
}

void CRPG_MariaDBConnection::close_statements() {
    const MariaDBFunctions &api = m_library.Api();
    for (auto &entry : m_statements)
        api.mysql_stmt_close(entry.second);
    m_statements.clear();
}

void CRPG_MariaDBConnection::Close() {
    if (!m_mysql)
        return;
    SigpipeGuard guard;
    close_statements();
    // Not shut down from elsewhere once the number may be another file's.
    std::lock_guard<std::mutex> hold(m_socket_lock);
    m_socket = -1;
    m_library.Api().mysql_close(m_mysql);
    m_mysql = nullptr;
}

st_mysql_stmt *CRPG_MariaDBConnection::prepared(const std::string &sql) {
    auto found = m_statements.find(sql);
    if (found != m_statements.end())
        return found->second;
    const MariaDBFunctions &api = m_library.Api();
    if (m_statements.size() >= kMaxStatements)
        close_statements();
    MYSQL_STMT *statement = api.mysql_stmt_init(m_mysql);
    if (!statement) {
        fail_connection(sql);
        return nullptr;
    }
    if (api.mysql_stmt_prepare(statement, sql.data(), sql.size())) {
        fail_statement(statement, sql);
        api.mysql_stmt_close(statement);
        return nullptr;
    }
    m_statements.emplace(sql, statement);
    return statement;
}

bool CRPG_MariaDBConnection::Execute(const std::string &sql, const std::vector<MariaDBValue> &values,
                                     MariaDBResult *result) {
    if (!m_mysql)
        return fail(CR_SERVER_GONE_ERROR, "not connected to the database", true);
    if (result)
        *result = MariaDBResult();
    SigpipeGuard guard;
    WaitMark mark(m_watch, m_lost);
    bool done = values.empty() ? execute_text(sql, result) : execute_prepared(sql, values, result);
    if (done)
        succeed();
    return done;
}

bool CRPG_MariaDBConnection::execute_text(const std::string &sql, MariaDBResult *result) {
    const MariaDBFunctions &api = m_library.Api();
    if (api.mysql_real_query(m_mysql, sql.data(), sql.size()))
        return fail_connection(sql);
    if (api.mysql_field_count(m_mysql) > 0) {
        MYSQL_RES *rows = api.mysql_store_result(m_mysql);
        if (!rows)
            return fail_connection(sql);
        if (result) {
            unsigned count = api.mysql_num_fields(rows);
            MYSQL_FIELD *fields = api.mysql_fetch_fields(rows);
            for (unsigned i = 0; i < count; ++i)
                result->columns.emplace_back(fields[i].name, fields[i].name_length);
            while (MYSQL_ROW row = api.mysql_fetch_row(rows)) {
                unsigned long *lengths = api.mysql_fetch_lengths(rows);
                std::vector<MariaDBField> &out = result->rows.emplace_back();
                for (unsigned i = 0; i < count; ++i)
                    out.push_back(row[i] ? MariaDBField(std::string(row[i], lengths[i])) : std::nullopt);
            }
        }
        api.mysql_free_result(rows);
    }
    if (result) {
        result->affected_rows = api.mysql_affected_rows(m_mysql);
        result->insert_id = api.mysql_insert_id(m_mysql);
    }
    return true;
}

bool CRPG_MariaDBConnection::execute_prepared(const std::string &sql, const std::vector<MariaDBValue> &values,
                                              MariaDBResult *result) {
    const MariaDBFunctions &api = m_library.Api();
    MYSQL_STMT *statement = prepared(sql);
    if (!statement)
        return false;
    unsigned long wanted = api.mysql_stmt_param_count(statement);
    if (wanted != values.size())
        return fail(0,
                    "the statement wants " + std::to_string(wanted) + " values and got " +
                        std::to_string(values.size()) + ", in: " + quoted(sql),
                    false);

    std::vector<MYSQL_BIND> params(values.size());
    std::vector<unsigned long> lengths(values.size());
    memset(params.data(), 0, params.size() * sizeof(MYSQL_BIND));
    for (size_t i = 0; i < values.size(); ++i) {
        const MariaDBValue &value = values[i];
        MYSQL_BIND &param = params[i];
        switch (value.kind) {
        case MariaDBValue::Kind::Null:
            param.buffer_type = MYSQL_TYPE_NULL;
            break;
        case MariaDBValue::Kind::Integer:
            param.buffer_type = MYSQL_TYPE_LONGLONG;
            param.buffer = const_cast<long long *>(&value.integer);
            param.is_unsigned = value.is_unsigned;
            break;
        case MariaDBValue::Kind::Text:
            param.buffer_type = MYSQL_TYPE_STRING;
            param.buffer = const_cast<char *>(value.text.data());
            param.buffer_length = lengths[i] = value.text.size();
            param.length = &lengths[i];
            break;
        }
    }
    if (api.mysql_stmt_bind_param(statement, params.data()) || api.mysql_stmt_execute(statement))
        return fail_statement(statement, sql);

    if (MYSQL_RES *meta = api.mysql_stmt_result_metadata(statement)) {
        // Buffered here, so that the server is done with the statement whatever the caller does.
        bool stored = api.mysql_stmt_store_result(statement) == 0;
        unsigned count = api.mysql_num_fields(meta);
        std::vector<MYSQL_BIND> columns(count);
        std::vector<unsigned long> sizes(count);
        std::vector<my_bool> nulls(count), truncated(count);
        std::vector<char> buffers(count * kFieldBuffer);
        memset(columns.data(), 0, columns.size() * sizeof(MYSQL_BIND));
        for (unsigned i = 0; i < count; ++i) {
            columns[i].buffer_type = MYSQL_TYPE_STRING;
            columns[i].buffer = &buffers[i * kFieldBuffer];
            columns[i].buffer_length = kFieldBuffer;
            columns[i].length = &sizes[i];
            columns[i].is_null = &nulls[i];
            columns[i].error = &truncated[i];
        }
        bool fetched = stored && api.mysql_stmt_bind_result(statement, columns.data()) == 0;
        if (fetched && result) {
            MYSQL_FIELD *fields = api.mysql_fetch_fields(meta);
            for (unsigned i = 0; i < count; ++i)
                result->columns.emplace_back(fields[i].name, fields[i].name_length);
        }
        while (fetched) {
            int status = api.mysql_stmt_fetch(statement);
            if (status == MYSQL_NO_DATA)
                break;
            if (status != 0 && status != MYSQL_DATA_TRUNCATED) {
                fetched = false;
                break;
            }
            if (!result)
                continue;
            std::vector<MariaDBField> &out = result->rows.emplace_back();
            for (unsigned i = 0; i < count && fetched; ++i) {
                if (nulls[i]) {
                    out.emplace_back(std::nullopt);
                } else if (sizes[i] <= kFieldBuffer) {
                    out.emplace_back(std::string(&buffers[i * kFieldBuffer], sizes[i]));
                } else {
                    // Longer than the buffer: fetched again whole.
                    std::string whole(sizes[i], '\0');
                    unsigned long size = 0;
                    MYSQL_BIND column;
                    memset(&column, 0, sizeof(column));
                    column.buffer_type = MYSQL_TYPE_STRING;
                    column.buffer = &whole[0];
                    column.buffer_length = whole.size();
                    column.length = &size;
                    fetched = api.mysql_stmt_fetch_column(statement, &column, i, 0) == 0;
                    whole.resize(std::min<unsigned long>(size, whole.size()));
                    out.emplace_back(std::move(whole));
                }
            }
        }
        api.mysql_free_result(meta);
        if (!fetched) {
            bool failed = fail_statement(statement, sql);
            if (m_mysql)
                api.mysql_stmt_free_result(statement);
            return failed;
        }
        api.mysql_stmt_free_result(statement);
    } else if (api.mysql_stmt_errno(statement)) {
        return fail_statement(statement, sql);
    }
    if (result) {
        result->affected_rows = api.mysql_stmt_affected_rows(statement);
        result->insert_id = api.mysql_stmt_insert_id(statement);
    }
    return true;
}

bool CRPG_MariaDBConnection::Begin() { return Execute("START TRANSACTION"); }

bool CRPG_MariaDBConnection::Commit() {
    if (!m_mysql)
        return fail(CR_SERVER_GONE_ERROR, "not connected to the database", true);
    SigpipeGuard guard;
    WaitMark mark(m_watch, m_lost);
    if (m_library.Api().mysql_commit(m_mysql))
        return fail_connection("COMMIT");
    succeed();
    return true;
}

bool CRPG_MariaDBConnection::Rollback() {
    if (!m_mysql)
        return fail(CR_SERVER_GONE_ERROR, "not connected to the database", true);
    SigpipeGuard guard;
    WaitMark mark(m_watch, m_lost);
    if (m_library.Api().mysql_rollback(m_mysql))
        return fail_connection("ROLLBACK");
    succeed();
    return true;
}

bool CRPG_MariaDBConnection::Ping() {
    if (!m_mysql)
        return fail(CR_SERVER_GONE_ERROR, "not connected to the database", true);
    SigpipeGuard guard;
    WaitMark mark(m_watch, m_lost);
    if (m_library.Api().mysql_ping(m_mysql))
        return fail_connection("ping");
    succeed();
    return true;
}

const char *CRPG_MariaDBConnection::Cipher() const {
    return m_mysql ? m_library.Api().mysql_get_ssl_cipher(m_mysql) : nullptr;
}

bool CRPG_MariaDBConnection::Refused() const {
    switch (m_errno) {
    case ER_ACCESS_DENIED_ERROR:             // user or password
    case ER_ACCESS_DENIED_NO_PASSWORD_ERROR: // the same, without a password
    case ER_HOST_NOT_PRIVILEGED:             // the user may not log in from this host
    case ER_DBACCESS_DENIED_ERROR:           // the user may not use the database
    case ER_BAD_DB_ERROR:                    // the database does not exist
        return true;
    default:
        return false;
    }
}

uint32_t StoredCount(const MariaDBField &field) {
    long long n = field ? std::strtoll(field->c_str(), nullptr, 10) : 0;
    return n < 0 ? 0 : held_count((unsigned long long)n);
}
