// The network database's client library, loaded at run time and only when the network backend is
// used: a server without it still loads the plug-in, and the embedded SQLite backend never asks for
// it. The headers give the types and constants; the functions are looked up in the library.
#pragma once

#include <mysql.h>

#include <string>

// Every function of the client library the backend calls: values go to the server through prepared
// statements only, so no escaping function is taken.
#define HAVLOK_MARIADB_FUNCTIONS(X)                                                                          \
    X(mysql_server_init)                                                                                     \
    X(mysql_thread_init)                                                                                     \
    X(mysql_thread_end)                                                                                      \
    X(mysql_init)                                                                                            \
    X(mysql_options)                                                                                         \
    X(mysql_real_connect)                                                                                    \
    X(mysql_close)                                                                                           \
    X(mysql_ping)                                                                                            \
    X(mysql_get_ssl_cipher)                                                                                  \
    X(mysql_get_socket)                                                                                      \
    X(mysql_errno)                                                                                           \
    X(mysql_error)                                                                                           \
    X(mysql_autocommit)                                                                                      \
    X(mysql_commit)                                                                                          \
    X(mysql_rollback)                                                                                        \
    X(mysql_real_query)                                                                                      \
    X(mysql_field_count)                                                                                     \
    X(mysql_store_result)                                                                                    \
    X(mysql_num_fields)                                                                                      \
    X(mysql_fetch_fields)                                                                                    \
    X(mysql_fetch_row)                                                                                       \
    X(mysql_fetch_lengths)                                                                                   \
    X(mysql_free_result)                                                                                     \
    X(mysql_affected_rows)                                                                                   \
    X(mysql_insert_id)                                                                                       \
    X(mysql_stmt_init)                                                                                       \
    X(mysql_stmt_prepare)                                                                                    \
    X(mysql_stmt_param_count)                                                                                \
    X(mysql_stmt_bind_param)                                                                                 \
    X(mysql_stmt_execute)                                                                                    \
    X(mysql_stmt_result_metadata)                                                                            \
    X(mysql_stmt_bind_result)                                                                                \
    X(mysql_stmt_store_result)                                                                               \
    X(mysql_stmt_fetch)                                                                                      \
    X(mysql_stmt_fetch_column)                                                                               \
    X(mysql_stmt_free_result)                                                                                \
    X(mysql_stmt_affected_rows)                                                                              \
    X(mysql_stmt_insert_id)                                                                                  \
    X(mysql_stmt_errno)                                                                                      \
    X(mysql_stmt_error)                                                                                      \
    X(mysql_stmt_close)

struct MariaDBFunctions {
#define HAVLOK_MARIADB_POINTER(name) decltype(&::name) name = nullptr;
    HAVLOK_MARIADB_FUNCTIONS(HAVLOK_MARIADB_POINTER)
#undef HAVLOK_MARIADB_POINTER
};

class CRPG_MariaDBLibrary {
  public:
    // The soname of the client library in Debian's libmariadb3 (and libmariadb3:i386).
    static constexpr const char *kFileName = "libmariadb.so.3";

    // The process's library, loaded by the first call that finds it; null when it cannot be
    // loaded, with the reason in error. Safe from any thread. A failed load is tried again at the
    // next call, so that installing the package on a running server is enough.
    static const CRPG_MariaDBLibrary *Shared(std::string &error);

    // Loads the file now and initialises the library. Once loaded it stays loaded for the life of
    // the process, even after this object is gone: it keeps state of its own (its TLS library's
    // among it) that an unload would leave dangling.
    explicit CRPG_MariaDBLibrary(const char *file);
    ~CRPG_MariaDBLibrary() = default;
    CRPG_MariaDBLibrary(const CRPG_MariaDBLibrary &) = delete;
    CRPG_MariaDBLibrary &operator=(const CRPG_MariaDBLibrary &) = delete;

    bool Loaded() const { return m_loaded; }
    // Why it is not loaded; empty when it is.
    const std::string &Error() const { return m_error; }
    const MariaDBFunctions &Api() const { return m_api; }

    // The thread that owns connections calls these when it starts and before it ends.
    void ThreadStart() const;
    void ThreadEnd() const;

  private:
    MariaDBFunctions m_api;
    bool m_loaded = false;
    std::string m_error;
};
