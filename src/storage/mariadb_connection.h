// One connection to the network database, used from the one thread that owns it (the network
// backend's worker): it may wait for the network, but never longer than its timeouts. Values reach
// the server only as parameters of prepared statements, never as SQL text. Texts are utf8mb4.
// Single statements commit on their own; Begin starts a transaction that Commit or Rollback ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

class CRPG_MariaDBLibrary;
struct st_mysql;
struct st_mysql_stmt;

enum class MariaDBTls {
    Off,
    // The server's certificate must lead to a trusted CA (the file named, else the system's store)
    // and name the host connected to; no session goes unencrypted.
    Required,
};

struct MariaDBSettings {
    std::string host = "127.0.0.1"; // always reached over TCP, "localhost" too
    unsigned port = 3306;
    std::string database;
    std::string user;
    std::string password; // in no text this connection produces
    MariaDBTls tls = MariaDBTls::Required;
    std::string tls_ca; // PEM file of the trusted CAs; empty for the system's store
    // Seconds; each wait for the network ends after one of these (at least 1).
    unsigned connect_timeout = 5;
    unsigned read_timeout = 10;
    unsigned write_timeout = 10;
};

// A value for one placeholder (?) of a statement: NULL, an integer or a text (any bytes, NULs too).
struct MariaDBValue {
    enum class Kind { Null, Integer, Text };
    Kind kind = Kind::Null;
    long long integer = 0;
    bool is_unsigned = false;
    std::string text;

    MariaDBValue() = default;
    template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    MariaDBValue(T value)
        : kind(Kind::Integer), integer(static_cast<long long>(value)), is_unsigned(std::is_unsigned_v<T>) {}
    MariaDBValue(std::string value) : kind(Kind::Text), text(std::move(value)) {}
    MariaDBValue(const char *value) : kind(Kind::Text), text(value) {}
};

// A column's value as text (as the server writes it), or nullopt for NULL.
using MariaDBField = std::optional<std::string>;

// A stored level, experience or credits: negative and NULL read as 0, values beyond the highest
// count (a row edited by hand) as the highest count, which is what the next save writes back.
uint32_t StoredCount(const MariaDBField &field);

struct MariaDBResult {
    std::vector<std::string> columns;
    std::vector<std::vector<MariaDBField>> rows;
    // Rows an UPDATE matched (changed or not), rows inserted or deleted.
    unsigned long long affected_rows = 0;
    unsigned long long insert_id = 0;
};

// What another thread may see of the statement the connection waits on: since when (steady clock,
// milliseconds; 0 while none is waiting), and whether the last one ended with the connection lost.
struct MariaDBWaitWatch {
    std::atomic<long long> since_ms{0};
    std::atomic<bool> lost{false};
};

// For tests: every host name lookup from now on hangs, as with a resolver that never answers.
void MariaDBHangLookupsForTests(bool hang);

class CRPG_MariaDBConnection {
  public:
    explicit CRPG_MariaDBConnection(const CRPG_MariaDBLibrary &library);
    ~CRPG_MariaDBConnection();
    CRPG_MariaDBConnection(const CRPG_MariaDBConnection &) = delete;
    CRPG_MariaDBConnection &operator=(const CRPG_MariaDBConnection &) = delete;

    // Closes any open session first. The settings are kept for Reconnect.
    bool Connect(const MariaDBSettings &settings);
    // With the settings of the last Connect, after the connection was lost.
    bool Reconnect();
    void Close();
    bool Connected() const { return m_mysql != nullptr; }

    // Runs one statement, its placeholders bound to the values in order; rows and counts go to
    // result when given. Without values it goes as plain text (for statements that cannot be
    // prepared); with values it is prepared once per connection and kept.
    bool Execute(const std::string &sql, const std::vector<MariaDBValue> &values = {},
                 MariaDBResult *result = nullptr);
    bool Begin();
    bool Commit();
    bool Rollback();
    // Whether the server still answers (an idle connection may have been dropped).
    bool Ping();
    // From any thread: the statement waiting on the network now fails at once (the session's
    // socket is shut down), as it would when the network is lost. For an unload that cannot wait.
    void Interrupt();

    // Each round trip of a statement is marked in watch from now on (null: none).
    void Watch(MariaDBWaitWatch *watch) { m_watch = watch; }

    // The TLS cipher of the session; null when it is not encrypted or not open.
    const char *Cipher() const;

    // ---- the last failure; each call that succeeds clears it ----
    const std::string &Error() const { return m_error; }
    // The client library's or the server's error number; 0 for a fault of the caller's (a count of
    // values that does not match) or an unencrypted session where TLS is required.
    unsigned ErrorNumber() const { return m_errno; }
    // The connection is gone or could not be made for want of the network or the server: it is
    // closed, and Reconnect (after a pause that grows) is the way on. A statement's own failure
    // (a syntax error, a duplicate key, a lock wait) leaves it open and this false.
    bool Lost() const { return m_lost; }
    // The server answered and refused the login or the database named: a fault of the settings,
    // which no wait mends.
    bool Refused() const;

  private:
    bool fail(unsigned number, const std::string &text, bool lost);
    bool fail_connect(const std::string &where);
    bool fail_session(unsigned number, const char *text, const std::string &sql);
    bool fail_connection(const std::string &sql);
    bool fail_statement(st_mysql_stmt *statement, const std::string &sql);
    void succeed();
    st_mysql_stmt *prepared(const std::string &sql);
    bool execute_text(const std::string &sql, MariaDBResult *result);
    bool execute_prepared(const std::string &sql, const std::vector<MariaDBValue> &values,
                          MariaDBResult *result);
    void close_statements();
    void forget_settings();

    const CRPG_MariaDBLibrary &m_library;
    st_mysql *m_mysql = nullptr;
    // The session's socket while there is one, for Interrupt from another thread.
    std::mutex m_socket_lock;
    int m_socket = -1;
    std::unordered_map<std::string, st_mysql_stmt *> m_statements;
    MariaDBSettings m_settings;
    bool m_have_settings = false;
    std::string m_error;
    unsigned m_errno = 0;
    bool m_lost = false;
    MariaDBWaitWatch *m_watch = nullptr;
};
