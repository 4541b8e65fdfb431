// TLS to the network database: with "required" the server must show a certificate of a trusted CA
// for the very host connected to, and the session is encrypted; anything less is refused with the
// reason. A server dying under a TLS session does not take the process with it.
#include "mariadb_fixture.h"

#include <signal.h>
#include <stdlib.h>

#include <fstream>

#include "mariadb_certificates.h"
#include "temp_dir.h"

using fixture::Rows;
using fixture::Value;

namespace {

// OpenSSL's words for a chain that ends at a CA nobody trusts.
const char *const kUntrusted = "TLS/SSL error: self-signed certificate in certificate chain (error 2026)";

// The process's trusted store for OpenSSL, for the length of one test.
using fixture::TestCertificates;

class TrustedStore {
  public:
    explicit TrustedStore(const std::string &file) {
        const char *old = getenv("SSL_CERT_FILE");
        m_had = old != nullptr;
        if (old)
            m_old = old;
        setenv("SSL_CERT_FILE", file.c_str(), 1);
    }
    ~TrustedStore() {
        if (m_had)
            setenv("SSL_CERT_FILE", m_old.c_str(), 1);
        else
            unsetenv("SSL_CERT_FILE");
    }

  private:
    bool m_had = false;
    std::string m_old;
};

class MariaDBTlsSession : public fixture::MariaDBTest {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(certificates.Make(error)) << error;
        fixture::MariaDBTest::SetUp();
    }
    fixture::MariaDBServerTls ServerTls() const override {
        return {certificates.Path("server-cert.pem"), certificates.Path("server-key.pem"),
                certificates.Path("ca.pem")};
    }
    MariaDBSettings Required(const std::string &host, const std::string &ca) const {
        MariaDBSettings settings = server.Settings();
        settings.host = host;
        settings.tls = MariaDBTls::Required;
        settings.tls_ca = ca;
        return settings;
    }
    // Refused for want of trust, for the reason the library gives, followed by what TLS required
    // asks for; the connection closed, and not to retry.
    void ExpectRefused(CRPG_MariaDBConnection &db, const MariaDBSettings &settings,
                       const std::string &reason) {
        EXPECT_FALSE(db.Connect(settings));
        EXPECT_FALSE(db.Connected());
        EXPECT_FALSE(db.Lost());
        EXPECT_EQ(db.ErrorNumber(), 2026u) << db.Error();
        const std::string where = "could not connect to the database havlok at " + settings.host + ":" +
                                  std::to_string(server.Port()) + " as havlok: ";
        const std::string trusted =
            settings.tls_ca.empty() ? "of the system's store" : "in " + settings.tls_ca;
        EXPECT_EQ(db.Error(), where + reason +
                                  "; with TLS required the server must offer TLS with a certificate "
                                  "signed by a CA " +
                                  trusted + " that names the host " + settings.host);
        EXPECT_EQ(db.Error().find(fixture::MariaDBServer::kPassword), std::string::npos) << db.Error();
    }

    TestCertificates certificates;
};

// The encryption the client reports is the one the server sees on the session.
void ExpectEncrypted(CRPG_MariaDBConnection &db) {
    ASSERT_NE(db.Cipher(), nullptr);
    EXPECT_NE(std::string(db.Cipher()), "");
    EXPECT_EQ(Rows(db, "SHOW SESSION STATUS LIKE 'Ssl_cipher'"),
              (std::vector<std::vector<MariaDBField>>{{"Ssl_cipher", db.Cipher()}}));
    MariaDBField version = Rows(db, "SHOW SESSION STATUS LIKE 'Ssl_version'").at(0).at(1);
    EXPECT_TRUE(version == "TLSv1.2" || version == "TLSv1.3") << version.value_or("NULL");
}

} // namespace

TEST_F(MariaDBTlsSession, RequiredConnectsOnlyToTheTrustedCertificateOfTheHost) {
    CRPG_MariaDBConnection db(*library);
    ASSERT_TRUE(db.Connect(Required("127.0.0.1", certificates.Path("ca.pem")))) << db.Error();
    ASSERT_NO_FATAL_FAILURE(ExpectEncrypted(db));
    ASSERT_TRUE(db.Execute("CREATE TABLE t (name TEXT)")) << db.Error();
    ASSERT_TRUE(db.Execute("INSERT INTO t VALUES (?)", {"über TLS"})) << db.Error();
    EXPECT_EQ(Value(db, "SELECT name FROM t"), "über TLS");

    struct Case {
        const char *what;
        std::string host, ca, reason;
    } cases[] = {
        {"a CA that did not sign it", "127.0.0.1", certificates.Path("other.pem"), kUntrusted},
        {"a name the certificate does not give", "localhost", certificates.Path("ca.pem"),
         "TLS/SSL error: Validation of SSL server certificate failed (error 2026)"},
        {"the system's store, which lacks the test CA", "127.0.0.1", "", kUntrusted},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CRPG_MariaDBConnection refused(*library);
        ExpectRefused(refused, Required(c.host, c.ca), c.reason);
    }
}

TEST_F(MariaDBTlsSession, WithoutACaFileTheSystemsStoreDecides) {
    {
        TrustedStore store(certificates.Path("ca.pem"));
        CRPG_MariaDBConnection db(*library);
        ASSERT_TRUE(db.Connect(Required("127.0.0.1", ""))) << db.Error();
        ExpectEncrypted(db);
    }
    TrustedStore store(certificates.Path("other.pem"));
    CRPG_MariaDBConnection db(*library);
    ExpectRefused(db, Required("127.0.0.1", ""), kUntrusted);
}

TEST_F(MariaDBTlsSession, AServerDyingUnderASessionDoesNotTakeTheProcessAlong) {
    // The default action, as in a game server: a SIGPIPE that got through would end this test.
    struct sigaction old_action, default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &default_action, &old_action);

    CRPG_MariaDBConnection db(*library);
    ASSERT_TRUE(db.Connect(Required("127.0.0.1", certificates.Path("ca.pem")))) << db.Error();
    ASSERT_TRUE(db.Execute("CREATE TABLE t (id INT)")) << db.Error();
    server.Kill();
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(db.Execute("INSERT INTO t VALUES (?)", {i}));
        EXPECT_TRUE(db.Lost()) << db.Error();
        EXPECT_FALSE(db.Reconnect());
    }
    sigaction(SIGPIPE, &old_action, nullptr);
}

TEST(MariaDBTlsRequired, AServerWithoutTlsIsRefused) {
    std::string error;
    const CRPG_MariaDBLibrary *library = CRPG_MariaDBLibrary::Shared(error);
    ASSERT_NE(library, nullptr) << error;
    fixture::MariaDBServer plain;
    ASSERT_TRUE(plain.Start()) << plain.Error();
    MariaDBSettings settings = plain.Settings();
    settings.tls = MariaDBTls::Required;

    CRPG_MariaDBConnection db(*library);
    EXPECT_FALSE(db.Connect(settings));
    EXPECT_FALSE(db.Connected());
    EXPECT_EQ(db.ErrorNumber(), 2026u) << db.Error();
    EXPECT_EQ(db.Error(),
              "could not connect to the database havlok at 127.0.0.1:" + std::to_string(plain.Port()) +
                  " as havlok: TLS/SSL error: SSL is required, but the server does not support it "
                  "(error 2026); with TLS required the server must offer TLS with a certificate "
                  "signed by a CA of the system's store that names the host 127.0.0.1");
    // Off is what such a server takes.
    settings.tls = MariaDBTls::Off;
    ASSERT_TRUE(db.Connect(settings)) << db.Error();
    EXPECT_EQ(db.Cipher(), nullptr);
}
