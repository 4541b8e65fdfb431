// When the network or the server fails: no call waits longer than its timeout, a dead session shows
// as lost, and a reconnect once the server is back finds the data it had. And the test servers
// themselves: their own folders and ports, gone without a trace when the test ends.
#include "mariadb_fixture.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>

using fixture::Rows;
using fixture::Seconds;
using fixture::Value;

namespace {

class MariaDBOutage : public fixture::MariaDBTest {};

// A listening socket that never accepts: the kernel completes every connection, and nothing
// ever answers on it.
class SilentListener {
  public:
    SilentListener() {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(addr);
        if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr *>(&addr), size) == 0 && listen(m_fd, 8) == 0 &&
            getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &size) == 0)
            m_port = ntohs(addr.sin_port);
    }
    ~SilentListener() {
        if (m_fd >= 0)
            close(m_fd);
    }
    unsigned Port() const { return m_port; }

  private:
    int m_fd = -1;
    unsigned m_port = 0;
};

// A connect timeout of 1 s, and a read timeout far beyond it: the connect must give up after the
// former (the bound only a wait past the timeout exceeds), as a lost connection.
void ExpectConnectGivesUpWithinOneSecond(CRPG_MariaDBConnection &db, MariaDBSettings settings) {
    settings.connect_timeout = 1;
    settings.read_timeout = settings.write_timeout = 60;
    double started = Seconds();
    EXPECT_FALSE(db.Connect(settings));
    double waited = Seconds() - started;
    EXPECT_GE(waited, 0.9);
    EXPECT_LT(waited, 3.0);
    EXPECT_TRUE(db.Lost()) << db.Error();
}

} // namespace

TEST(MariaDBTimeouts, AListenerThatNeverAnswersEndsTheConnectWithinItsTimeout) {
    std::string error;
    const CRPG_MariaDBLibrary *library = CRPG_MariaDBLibrary::Shared(error);
    ASSERT_NE(library, nullptr) << error;
    SilentListener silent;
    ASSERT_NE(silent.Port(), 0u);

    CRPG_MariaDBConnection db(*library);
    MariaDBSettings settings;
    settings.port = silent.Port();
    settings.database = settings.user = "havlok";
    settings.password = "silent-pw";
    settings.tls = MariaDBTls::Off;
    // The read timeout far beyond: the handshake's wait must be the connect timeout's.
    ExpectConnectGivesUpWithinOneSecond(db, settings);
    EXPECT_FALSE(db.Connected());
    EXPECT_EQ(db.Error().rfind("could not connect to the database havlok at 127.0.0.1:" +
                                   std::to_string(silent.Port()) + " as havlok: ",
                               0),
              0u)
        << db.Error();
}

TEST_F(MariaDBOutage, AStoppedServerEndsAStatementWithinTheReadTimeout) {
    MariaDBSettings settings = server.Settings();
    settings.read_timeout = 2;
    // One connection for each way a statement goes, as each is lost by its timeout.
    struct Case {
        const char *what;
        std::string sql;
        std::vector<MariaDBValue> values;
        std::unique_ptr<CRPG_MariaDBConnection> db;
    };
    Case cases[] = {
        {"as text", "SELECT 41 + 1", {}, nullptr},
        {"prepared before", "SELECT ? + 1", {41}, nullptr},
        {"inside a transaction", "SELECT ? + 1", {41}, nullptr},
    };
    for (Case &c : cases) {
        c.db = std::make_unique<CRPG_MariaDBConnection>(*library);
        ASSERT_NO_FATAL_FAILURE(Open(*c.db, settings));
        EXPECT_EQ(Value(*c.db, c.sql, c.values), "42");
    }
    ASSERT_TRUE(cases[2].db->Begin()) << cases[2].db->Error();

    ASSERT_TRUE(server.Pause()) << server.Error();
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        double started = Seconds();
        EXPECT_FALSE(c.db->Execute(c.sql, c.values));
        double waited = Seconds() - started;
        EXPECT_GE(waited, 1.9);
        EXPECT_LT(waited, 4.0); // a read tried again after its timeout would take two, 4 s
        EXPECT_EQ(c.db->ErrorNumber(), 2013u) << c.db->Error();
        EXPECT_TRUE(c.db->Lost());
        EXPECT_FALSE(c.db->Connected());
    }
    // Connecting to it now waits for the connect timeout only (1 s), not for the read timeout too.
    CRPG_MariaDBConnection late(*library);
    settings.connect_timeout = 1;
    double started = Seconds();
    EXPECT_FALSE(late.Connect(settings));
    EXPECT_LT(Seconds() - started, 3.0);
    EXPECT_TRUE(late.Lost()) << late.Error();

    ASSERT_TRUE(server.Resume()) << server.Error();
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.db->Reconnect()) << c.db->Error();
        EXPECT_EQ(Value(*c.db, c.sql, c.values), "42");
    }
}

TEST_F(MariaDBOutage, AKilledServerIsALostConnectionAndAReconnectFindsItsData) {
    CRPG_MariaDBConnection db(*library);
    MariaDBSettings settings = server.Settings();
    settings.connect_timeout = 2;
    ASSERT_NO_FATAL_FAILURE(Open(db, settings));
    ASSERT_TRUE(db.Execute("CREATE TABLE t (id INT PRIMARY KEY, name TEXT) ENGINE=InnoDB")) << db.Error();
    ASSERT_TRUE(db.Execute("INSERT INTO t VALUES (?, ?)", {1, "committed"})) << db.Error();
    ASSERT_TRUE(db.Begin()) << db.Error();
    ASSERT_TRUE(db.Execute("INSERT INTO t VALUES (?, ?)", {2, "in flight"})) << db.Error();

    const unsigned port = server.Port();
    server.Kill();
    EXPECT_FALSE(db.Execute("SELECT name FROM t WHERE id = ?", {1}));
    EXPECT_TRUE(db.Lost()) << db.Error();
    EXPECT_FALSE(db.Connected());
    const unsigned gone = db.ErrorNumber();
    EXPECT_TRUE(gone == 2006 || gone == 2013) << db.Error();
    // Each call after that fails at once until a reconnect works.
    EXPECT_FALSE(db.Commit());
    EXPECT_TRUE(db.Lost());
    // Refused at once: a reconnect that waited for the connect timeout would take 2 s.
    double started = Seconds();
    EXPECT_FALSE(db.Reconnect());
    EXPECT_LT(Seconds() - started, 1.0);
    EXPECT_TRUE(db.Lost()) << db.Error();
    EXPECT_EQ(db.ErrorNumber(), 2002u) << db.Error();

    ASSERT_TRUE(server.Restart()) << server.Error();
    EXPECT_EQ(server.Port(), port);
    ASSERT_TRUE(db.Reconnect()) << db.Error();
    EXPECT_FALSE(db.Lost());
    // What was committed survived the kill; the transaction it cut off did not. The statement
    // prepared on the old session is prepared again on the new one.
    EXPECT_EQ(Rows(db, "SELECT name FROM t WHERE id >= ? ORDER BY id", {0}),
              (std::vector<std::vector<MariaDBField>>{{"committed"}}));
    EXPECT_EQ(Value(db, "SELECT name FROM t WHERE id = ?", {1}), "committed");
}

TEST(MariaDBServer, ServersRunSideBySideAndLeaveNothingBehind) {
    pid_t pids[2];
    std::string folders[2];
    {
        fixture::MariaDBServer first, second;
        ASSERT_TRUE(first.Start()) << first.Error();
        ASSERT_TRUE(second.Start()) << second.Error();
        std::cout << "server start: " << first.StartSeconds() << " s and " << second.StartSeconds() << " s\n";
        EXPECT_NE(first.Port(), second.Port());
        EXPECT_NE(first.Folder(), second.Folder());
        EXPECT_LT(first.StartSeconds(), 30.0);

        std::string error;
        const CRPG_MariaDBLibrary *library = CRPG_MariaDBLibrary::Shared(error);
        ASSERT_NE(library, nullptr) << error;
        // Each has its own data.
        CRPG_MariaDBConnection a(*library), b(*library);
        ASSERT_TRUE(a.Connect(first.Settings())) << a.Error();
        ASSERT_TRUE(b.Connect(second.Settings())) << b.Error();
        ASSERT_TRUE(a.Execute("CREATE TABLE only_first (id INT)")) << a.Error();
        EXPECT_EQ(
            Value(b, "SELECT COUNT(*) FROM information_schema.tables WHERE table_name = ?", {"only_first"}),
            "0");

        // A clean stop and a start on the same data and port.
        a.Close();
        ASSERT_TRUE(first.Stop()) << first.Error();
        EXPECT_FALSE(first.Running());
        ASSERT_TRUE(first.Restart()) << first.Error();
        std::cout << "server restart: " << first.StartSeconds() << " s\n";
        ASSERT_TRUE(a.Connect(first.Settings())) << a.Error();
        EXPECT_EQ(Value(a, "SELECT COUNT(*) FROM only_first"), "0");

        pids[0] = first.Pid();
        pids[1] = second.Pid();
        folders[0] = first.Folder();
        folders[1] = second.Folder();
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(kill(pids[i], 0), 0) << "server " << pids[i] << " still runs";
        EXPECT_FALSE(std::filesystem::exists(folders[i])) << folders[i];
    }
}

namespace {

struct HungLookups {
    HungLookups() { MariaDBHangLookupsForTests(true); }
    ~HungLookups() { MariaDBHangLookupsForTests(false); }
};

} // namespace

// A host name is looked up within the connect timeout: one whose lookup never answers ends the
// connect as a lost connection (an outage, tried again); one that answers is connected to.
TEST_F(MariaDBOutage, AHostNameIsResolvedWithinTheConnectTimeout) {
    MariaDBSettings settings = server.Settings();
    settings.host = "localhost";
    CRPG_MariaDBConnection db(*library);
    ASSERT_NO_FATAL_FAILURE(Open(db, settings));
    EXPECT_EQ(Value(db, "SELECT 41 + 1"), "42");

    HungLookups hung;
    settings.host = "db.havlok.test";
    ExpectConnectGivesUpWithinOneSecond(db, settings);
    EXPECT_NE(db.Error().find("the host name db.havlok.test could not be resolved within 1 s"), std::string::npos)
        << db.Error();
}
