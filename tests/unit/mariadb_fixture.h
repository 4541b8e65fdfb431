// Tests of the network database's lowest layer: the process's client library and a real server of
// the test's own.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "havlok.h"
#include "mariadb_server.h"
#include "storage/mariadb_connection.h"
#include "storage/mariadb_library.h"
#include "storage/network_schema.h"

namespace fixture {

// Sanitizers make every call several times slower: the timing limits hold in the plain builds, and
// in the sanitizer builds only the limit that a wait for the database would still exceed.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

inline double Seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The rows of a statement that must succeed.
inline std::vector<std::vector<MariaDBField>> Rows(CRPG_MariaDBConnection &db, const std::string &sql,
                                                   const std::vector<MariaDBValue> &values = {}) {
    MariaDBResult result;
    EXPECT_TRUE(db.Execute(sql, values, &result)) << db.Error();
    return result.rows;
}

// The single value of a statement that must succeed and give one.
inline MariaDBField Value(CRPG_MariaDBConnection &db, const std::string &sql,
                          const std::vector<MariaDBValue> &values = {}) {
    std::vector<std::vector<MariaDBField>> rows = Rows(db, sql, values);
    if (rows.size() != 1 || rows[0].size() != 1) {
        ADD_FAILURE() << "not one value from: " << sql;
        return std::nullopt;
    }
    return rows[0][0];
}

class MariaDBTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        library = CRPG_MariaDBLibrary::Shared(error);
        ASSERT_NE(library, nullptr) << error;
        ASSERT_TRUE(server.Start(ServerTls())) << server.Error();
    }
    virtual MariaDBServerTls ServerTls() const { return {}; }

    // A connection to the test server that must succeed.
    void Open(CRPG_MariaDBConnection &db, const MariaDBSettings &settings) {
        ASSERT_TRUE(db.Connect(settings)) << db.Error();
    }

    const CRPG_MariaDBLibrary *library = nullptr;
    MariaDBServer server;
};

// A test server holding the network's tables, and a connection to it as the test user.
class NetworkTablesTest : public MariaDBTest {
  protected:
    void SetUp() override {
        CRPG::init_item_types();
        SetUpItems();
        MariaDBTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        db = std::make_unique<CRPG_MariaDBConnection>(*library);
        Open(*db, server.Settings());
        bool rule = true;
        std::string error;
        ASSERT_TRUE(CRPG_NetworkSchema::Ensure(*db, true, rule, error)) << error;
    }
    // The catalogue's settings a test needs, before the server starts.
    virtual void SetUpItems() {}

    // Every row of both tables as text, to show that nothing changed.
    std::string Everything() {
        std::string text;
        for (const char *sql : {"SELECT * FROM players ORDER BY player_id", "SELECT * FROM items ORDER BY items_id"})
            for (const auto &row : Rows(*db, sql)) {
                for (const auto &field : row)
                    text += (field ? *field : "NULL") + "|";
                text += "\n";
            }
        return text;
    }

    std::unique_ptr<CRPG_MariaDBConnection> db;
};

} // namespace fixture
