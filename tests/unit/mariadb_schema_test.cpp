// The network database's tables on a real server: made once by whichever server comes first, the
// matching rule of the first kept for all, an upgrade's new column added to an older schema, and
// match keys that never let two players share one.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "havlok.h"
#include "mariadb_fixture.h"
#include "storage/network_schema.h"

namespace {

using fixture::Rows;
using fixture::Value;

class NetworkSchemaTest : public fixture::MariaDBTest {
  protected:
    void SetUp() override {
        CRPG::init_item_types();
        MariaDBTest::SetUp();
    }
};

TEST_F(NetworkSchemaTest, ServersStartingAtOnceAllSucceedAndTheFirstRuleHolds) {
    // Eight servers on an empty database at the same moment, half of them matching by name.
    bool ok[8] = {}, rule[8] = {};
    std::string errors[8];
    std::vector<std::thread> servers;
    for (int i = 0; i < 8; ++i) {
        servers.emplace_back([&, i] {
            CRPG_MariaDBConnection db(*library);
            if (!db.Connect(server.Settings())) {
                errors[i] = db.Error();
                return;
            }
            ok[i] = CRPG_NetworkSchema::Ensure(db, i % 2 == 0, rule[i], errors[i]);
        });
    }
    for (std::thread &t : servers)
        t.join();
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(ok[i]) << i << ": " << errors[i];
        EXPECT_EQ(rule[i], rule[0]) << "every server uses the one stored rule";
    }
    CRPG_MariaDBConnection db(*library);
    Open(db, server.Settings());
    EXPECT_EQ(Value(db, "SELECT COUNT(*) FROM havlok_meta WHERE name = 'steamid_save'"), "1");
    EXPECT_EQ(Value(db, "SELECT value FROM havlok_meta WHERE name = 'steamid_save'"), rule[0] ? "1" : "0");

    // A later start keeps everything, and the rule.
    bool stored = !rule[0];
    std::string error;
    ASSERT_TRUE(CRPG_NetworkSchema::Ensure(db, !rule[0], stored, error)) << error;
    EXPECT_EQ(stored, rule[0]);
}

TEST_F(NetworkSchemaTest, AnOlderSchemaGetsTheColumnOfANewUpgrade) {
    CRPG_MariaDBConnection db(*library);
    Open(db, server.Settings());
    bool stored = false;
    std::string error;
    ASSERT_TRUE(CRPG_NetworkSchema::Ensure(db, true, stored, error)) << error;
    ASSERT_TRUE(db.Execute("INSERT INTO items (regen, medic) VALUES (3, 2)")) << db.Error();
    // As a release without Medic left it: the column missing, and so in the columns it recorded.
    ASSERT_TRUE(db.Execute("ALTER TABLE items DROP COLUMN medic")) << db.Error();
    ASSERT_TRUE(db.Execute("UPDATE havlok_meta SET value = REPLACE(value, ',medic', '') WHERE name = 'item_columns'"))
        << db.Error();
    ASSERT_TRUE(CRPG_NetworkSchema::Ensure(db, true, stored, error)) << error;
    EXPECT_EQ(Value(db, "SELECT CONCAT(regen, '/', medic) FROM items"), "3/0");
}

// The first release kept names as UTF-8 text: the first server of this one to connect has the
// tables keep bytes and says so; a schema of a later release is left alone and refused.
TEST_F(NetworkSchemaTest, TextColumnsOfTheFirstReleaseBecomeBytesAndALaterSchemaIsRefused) {
    CRPG_MariaDBConnection db(*library);
    Open(db, server.Settings());
    bool stored = false;
    std::string error, notice;
    ASSERT_TRUE(CRPG_NetworkSchema::Ensure(db, true, stored, error, &notice)) << error;
    EXPECT_EQ(notice, "") << "a new schema is made as it is meant to be";
    ASSERT_TRUE(db.Execute("ALTER TABLE players MODIFY name VARCHAR(255) NOT NULL DEFAULT ' ', MODIFY steamid "
                           "VARCHAR(64) NOT NULL DEFAULT '0'"))
        << db.Error();
    ASSERT_TRUE(db.Execute("UPDATE havlok_meta SET value = '1' WHERE name = 'schema_version'")) << db.Error();
    ASSERT_TRUE(db.Execute("INSERT INTO players (name, steamid, match_key) VALUES ('Alice', 'STEAM_0:0:1', 'k')"))
        << db.Error();

    ASSERT_TRUE(CRPG_NetworkSchema::Ensure(db, true, stored, error, &notice)) << error;
    EXPECT_NE(notice.find("keep names and SteamIDs as bytes (schema version 2), in "), std::string::npos) << notice;
    EXPECT_EQ(Value(db, "SELECT GROUP_CONCAT(DATA_TYPE ORDER BY COLUMN_NAME) FROM information_schema.COLUMNS WHERE "
                        "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'players' AND COLUMN_NAME IN ('name', 'steamid')"),
              "varbinary,varbinary");
    EXPECT_EQ(Value(db, "SELECT name FROM players"), "Alice");
    ASSERT_TRUE(db.Execute("UPDATE players SET name = ?", {"\xc3"})) << db.Error();
    ASSERT_TRUE(CRPG_NetworkSchema::Ensure(db, true, stored, error, &notice)) << error;
    EXPECT_EQ(notice, "") << "upgraded once";

    ASSERT_TRUE(db.Execute("UPDATE havlok_meta SET value = '3' WHERE name = 'schema_version'")) << db.Error();
    EXPECT_FALSE(CRPG_NetworkSchema::Ensure(db, true, stored, error, &notice));
    EXPECT_EQ(error, "the network database's tables are of a later release (schema version 3, this server knows 2); "
                     "saves wait in the spool until this server is upgraded");
    EXPECT_EQ(Value(db, "SELECT value FROM havlok_meta WHERE name = 'schema_version'"), "3");
}

TEST_F(NetworkSchemaTest, APlayerIsStoredOnceByHisMatchKey) {
    CRPG_MariaDBConnection db(*library);
    Open(db, server.Settings());
    bool stored = false;
    std::string error;
    ASSERT_TRUE(CRPG_NetworkSchema::Ensure(db, true, stored, error)) << error;
    const std::string key = CRPG_NetworkSchema::MatchKey(true, "Alice", "STEAM_0:0:1");
    const char *insert = "INSERT INTO players (name, steamid, match_key) VALUES (?, ?, ?)";
    ASSERT_TRUE(db.Execute(insert, {"Alice", "STEAM_0:0:1", key})) << db.Error();
    EXPECT_FALSE(db.Execute(insert, {"Alice renamed", "STEAM_0:0:1", key})) << "a second row of one player";
    EXPECT_EQ(db.ErrorNumber(), 1062u) << db.Error();
    EXPECT_FALSE(db.Lost());
}

TEST(NetworkMatchKey, KeysAreTheEmbeddedFilesMatchingAndNeverCollide) {
    struct Case {
        bool steamid_save;
        const char *name, *steamid, *same_as_name, *same_as_steamid;
        bool same;
    };
    const Case cases[] = {
        // By SteamID a renamed player is the same player.
        {true, "Alice", "STEAM_0:0:1", "Bob", "STEAM_0:0:1", true},
        // Not so when the network matches by name and SteamID, or the SteamID is no real one.
        {false, "Alice", "STEAM_0:0:1", "Bob", "STEAM_0:0:1", false},
        {true, "Alice", "BOT", "Bob", "BOT", false},
        {true, "Alice", "STEAM_ID_LAN", "Alice", "STEAM_ID_LAN", true},
        // A name that ends like a SteamID starts, and the other way round.
        {false, "AliceSTEAM", "_0:0:1", "Alice", "STEAM_0:0:1", false},
        {false, "", "n:5:AliceSTEAM_0:0:1", "Alice", "STEAM_0:0:1", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CRPG_NetworkSchema::MatchKey(c.steamid_save, c.name, c.steamid) ==
                      CRPG_NetworkSchema::MatchKey(c.steamid_save, c.same_as_name, c.same_as_steamid),
                  c.same)
            << c.name << " / " << c.steamid;
    }
}

} // namespace
