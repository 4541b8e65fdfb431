// Game servers sharing one network database, each a real havlok-server process with the plug-in
// on its own root: progress made on one is there on the other, a player moving between them at
// once keeps what he earned on both, and neither the database nor the game server dying loses a
// save that was acknowledged.
#include "mariadb_fixture.h"
#include "mariadb_game_server.h"
#include "mariadb_certificates.h"
#include "mariadb_relay.h"
#include "wait_bound.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using fixture::GameServer;
using fixture::Rows;
using fixture::Value;

namespace {

const char kSteamId[] = "STEAM_0:1:1001";

class MariaDBServers : public fixture::MariaDBTest {
  protected:
    void SetUp() override {
        fixture::MariaDBTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        admin_db = std::make_unique<CRPG_MariaDBConnection>(*library);
        test_db = std::make_unique<CRPG_MariaDBConnection>(*library);
        Open(*admin_db, server.AdminSettings());
        Open(*test_db, server.Settings());
    }

    // database.txt naming the test server (no TLS: it is on 127.0.0.1), readable by its owner only.
    static std::string DatabaseFile(unsigned port, const std::string &extra = "",
                                    const std::string &host = "127.0.0.1") {
        return "\"Database\"\n{\n\t\"driver\"\t\"mysql\"\n\t\"host\"\t\"" + host + "\"\n\t\"port\"\t\"" +
               std::to_string(port) + "\"\n\t\"database\"\t\"havlok\"\n\t\"user\"\t\"havlok_net\"\n" +
               "\t\"password\"\t\"net-pw-5\"\n" + extra + "}\n";
    }

    // A game server on a fresh root, with the network database chosen, running a map.
    void StartGame(GameServer &game, unsigned port, const std::vector<std::string> &arguments = {},
                   const std::string &database_file = "") {
        static bool user_made = false;
        if (!user_made) {
            // A password the KeyValues file can hold as it is.
            Rows(admin(), "CREATE USER IF NOT EXISTS 'havlok_net'@'%' IDENTIFIED BY 'net-pw-5'");
            Rows(admin(), "GRANT ALL ON havlok.* TO 'havlok_net'@'%'");
        }
        if (game.Root().empty()) {
            ASSERT_TRUE(game.MakeRoot()) << game.Error();
        }
        ASSERT_TRUE(game.WriteGameFile("cfg/havlok/database.txt",
                                       database_file.empty() ? DatabaseFile(port) : database_file))
            << game.Error();
        ASSERT_TRUE(game.Start(arguments)) << game.Error();
        ASSERT_TRUE(game.Send("map de_dust2"));
        ASSERT_TRUE(game.Sync()) << game.Error() << game.Output();
    }

    // A game server on the test database with Alice (kSteamId) connected and his row asked for.
    void StartWithAlice(GameServer &game) {
        StartGame(game, server.Port());
        if (HasFatalFailure())
            return;
        game.Send(std::string("connect Alice ") + kSteamId);
        game.Send("realtime 0.5");
    }

    // The stored values of the player, "level exp credits regen", or "none".
    std::string Stored(const char *steamid = kSteamId) {
        // Before the first game server has made both tables (one after the other), nobody is stored.
        if (Value(db(), "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
                        "TABLE_NAME IN ('players', 'items')") != "2")
            return "none";
        auto rows = Rows(db(),
                         "SELECT p.level, p.exp, p.credits, COALESCE(i.regen, 0) FROM players p LEFT JOIN items i ON "
                         "i.items_id = p.items_id WHERE p.steamid = ?",
                         {steamid});
        if (rows.empty())
            return "none";
        std::string text;
        for (const auto &row : rows) {
            if (!text.empty())
                text += " | ";
            text += row[0].value_or("NULL") + " " + row[1].value_or("NULL") + " " + row[2].value_or("NULL") + " " +
                    row[3].value_or("NULL");
        }
        return text;
    }

    // Frames in real time on the game servers (as a real server runs them all along) until the
    // stored values are these; what they were last.
    std::string WaitStored(std::vector<GameServer *> games, const std::string &wanted, double seconds = 20,
                           const char *steamid = kSteamId) {
        std::string now;
        for (double waited = 0; waited < seconds; waited += 0.5) {
            now = Stored(steamid);
            if (now == wanted)
                return now;
            for (GameServer *game : games)
                game->Send("realtime 0.5");
            for (GameServer *game : games)
                game->Sync();
        }
        return now;
    }

    std::unique_ptr<CRPG_MariaDBConnection> admin_db, test_db;
    // Made in SetUp, once the client library is there.
    CRPG_MariaDBConnection &admin() { return *admin_db; }
    CRPG_MariaDBConnection &db() { return *test_db; }
};

TEST_F(MariaDBServers, ProgressOnOneIsOnTheOtherAndAPlayerMovingAtOnceLosesNothing) {
    GameServer a, b;
    StartGame(a, server.Port());
    StartGame(b, server.Port());
    ASSERT_FALSE(HasFatalFailure());

    // Two levels, credits and an upgrade on the first server.
    a.Send(std::string("connect Alice ") + kSteamId);
    a.Send("realtime 0.5");
    a.Send("rpg_addlvl Alice 2");
    a.Send("rpg_addcredits Alice 100");
    a.Send("rpg_buyupgrade Alice regen");
    ASSERT_TRUE(a.Sync());
    // He leaves it and joins the second at once, before the first one's save can have arrived;
    // there he gets a level and credits too.
    a.Send("disconnect Alice");
    a.Send("realtime 2");
    b.Send(std::string("connect Alice ") + kSteamId);
    b.Send("rpg_addlvl Alice 1");
    b.Send("rpg_addcredits Alice 7");
    b.Send("realtime 1");
    b.Send("disconnect Alice");
    ASSERT_TRUE(a.Sync());
    ASSERT_TRUE(b.Sync());
    // 1 + 2 + 1 levels with their 5 credits each; 100 + 7 credits less the level of Regeneration
    // bought (its price, 5).
    EXPECT_EQ(WaitStored({&a, &b}, "4 0 117 1"), "4 0 117 1") << a.Output() << b.Output();

    // Back on the first server he has all of it.
    a.Send(std::string("connect Alice ") + kSteamId);
    a.Send("realtime 1");
    a.Send("rpg_player Alice");
    ASSERT_TRUE(a.Sync());
    EXPECT_FALSE(a.LinesWith("Level: 4, Experience: 0/").empty()) << a.Output();
    EXPECT_FALSE(a.LinesWith("Credits: 117,").empty()) << a.Output();
    EXPECT_FALSE(a.LinesWith("Regeneration Level 1").empty()) << a.Output();
    EXPECT_EQ(Value(db(), "SELECT COUNT(*) FROM players"), "1");
    EXPECT_EQ(a.Quit(), 0) << a.Output();
    EXPECT_EQ(b.Quit(), 0) << b.Output();
    EXPECT_TRUE(a.LinesWith("Error").empty()) << a.Output();
    EXPECT_TRUE(b.LinesWith("Error").empty()) << b.Output();
}

TEST_F(MariaDBServers, TheDatabaseDyingMidMapAndTheGameServerKilledDuringTheOutageLoseNothing) {
    GameServer game;
    StartWithAlice(game);
    ASSERT_FALSE(HasFatalFailure());
    game.Send("rpg_addcredits Alice 11");
    game.Send("rpg_db_write");
    ASSERT_TRUE(game.Sync());
    EXPECT_EQ(WaitStored({&game}, "1 0 11 0"), "1 0 11 0") << game.Output();

    server.Kill();
    game.Send("rpg_addcredits Alice 5");
    game.Send("rpg_addlvl Alice 1");
    size_t before = game.Lines().size();
    game.Send("rpg_db_write");
    game.Send("realtime 1");
    // Acknowledged once it is in the spool, with the database gone.
    ASSERT_GE(game.WaitFor("rpg_db_write: All player data is kept in the spool: the network database cannot be "
                           "reached (",
                           30, before),
              0)
        << game.Output();
    game.Send("realtime 1");
    ASSERT_TRUE(game.Sync());
    EXPECT_EQ(game.LinesWith("The network database cannot be reached").size(), 1u) << game.Output();
    game.Kill();

    ASSERT_TRUE(server.Restart()) << server.Error();
    // The same root again: what its spool holds goes out at the start.
    ASSERT_TRUE(game.Start()) << game.Error();
    game.Send("map de_dust2");
    ASSERT_TRUE(game.Sync());
    db().Close();
    ASSERT_TRUE(db().Connect(server.Settings())) << db().Error();
    // 11 + 5 credits and the level's 5.
    EXPECT_EQ(WaitStored({&game}, "2 0 21 0"), "2 0 21 0") << game.Output();
    EXPECT_EQ(game.Quit(), 0) << game.Output();
}

} // namespace

namespace {

// "[profile] NAME calls=N max_us=M p99_us=P total_us=T": NAME and M.
bool ProfileLine(const std::string &line, std::string &name, long &max_us) {
    const std::string head = "[profile] ";
    if (line.compare(0, head.size(), head) != 0)
        return false;
    size_t name_end = line.find(" calls=");
    size_t max_at = line.find(" max_us=");
    if (name_end == std::string::npos || max_at == std::string::npos)
        return false;
    name = line.substr(head.size(), name_end - head.size());
    max_us = std::stol(line.substr(max_at + 8));
    return true;
}

// Each player's level, experience and credits as rpg_player lists them.
template <typename Name> std::vector<std::string> Progress(GameServer &game, int players, Name name) {
    size_t from = game.Lines().size();
    for (int n = 0; n < players; ++n)
        game.Send("rpg_player " + name(n));
    game.Sync(120);
    std::vector<std::string> lines = game.Lines(), progress;
    for (size_t i = from; i < lines.size(); ++i) {
        size_t at = lines[i].find("Stats: Level: ");
        if (at != std::string::npos)
            progress.push_back(lines[i].substr(at, lines[i].find(", Rank") - at));
    }
    return progress;
}

// The database 150 ms away each way while 20 players play, save and ask; then 600 ms away for a map
// change and the ranks asked after it, so that a call that waited for a round trip there (1.2 s)
// would cross the bound of 1 s. How long the calls take is a figure of make bench
// (BM_NetworkGameThread/frame_with_database_150ms_away); the profile lines are in the log.
TEST_F(MariaDBServers, NoCallIntoThePluginWaitsForADatabaseFarAway) {
    fixture::TcpRelay relay;
    ASSERT_TRUE(relay.Start(server.Port(), std::chrono::milliseconds(150))) << relay.Error();
    GameServer game;
    StartGame(game, relay.Port(), {"--profile"});
    ASSERT_FALSE(HasFatalFailure());

    const int kPlayers = 20;
    auto name = [](int n) { return "P" + std::to_string(100 + n); };
    for (int n = 0; n < kPlayers; ++n) {
        game.Send("connect " + name(n) + " STEAM_0:1:" + std::to_string(5000 + n));
        game.Send("team " + name(n) + (n % 2 ? " CT" : " T"));
    }
    game.Send("round_start");
    for (int n = 0; n < kPlayers; ++n)
        game.Send("spawn " + name(n));
    game.Send("realtime 1");
    for (int n = 0; n + 1 < kPlayers; n += 2) {
        game.Send("kill " + name(n) + " " + name(n + 1) + " ak47 headshot");
        game.Send("rpg_addcredits " + name(n) + " 40");
        game.Send("say " + name(n) + " rpgrank");
        game.Send("say " + name(n + 1) + " rpgtop10");
        game.Send("rpg_player " + name(n));
    }
    game.Send("rpg_db_write");
    game.Send("round_end 2 1");
    game.Send("realtime 2");
    ASSERT_TRUE(game.Sync(120)) << game.Error();
    const std::vector<std::string> before = Progress(game, kPlayers, name);
    // Every rank asked so far answered before the database moves away: the connection is made and
    // the schema checked at 150 ms.
    const size_t kFirstAnswers = (size_t)(kPlayers / 2) * kPlayers;
    for (int waited = 0; waited < 60 && game.LinesWith(" ranked ").size() < kFirstAnswers; ++waited) {
        game.Send("realtime 1");
        ASSERT_TRUE(game.Sync(120)) << game.Error();
    }
    ASSERT_GE(game.LinesWith(" ranked ").size(), kFirstAnswers) << game.Output();
    relay.SetDelay(std::chrono::milliseconds(600));
    game.Send("map de_aztec");
    game.Send("realtime 2");
    size_t ranked_before = game.LinesWith(" ranked ").size();
    const int kAsking = 2;
    for (int n = 0; n < kAsking; ++n)
        game.Send("say " + name(n) + " rpgrank");
    // Every answer takes its round trips of 1.2 s, one after the other: the game plays on meanwhile.
    // A rank line goes to everybody. (An answer for a record of the map before is dropped.)
    const size_t kAnswers = ranked_before + (size_t)kAsking * kPlayers;
    for (int waited = 0; waited < 60 && game.LinesWith(" ranked ").size() < kAnswers; ++waited) {
        game.Send("realtime 1");
        ASSERT_TRUE(game.Sync(120)) << game.Error();
    }
    // After the map change everybody has what he had before it.
    EXPECT_EQ(Progress(game, kPlayers, name), before);
    relay.SetDelay(std::chrono::milliseconds(0)); // the unload is not profiled: no need to wait there
    EXPECT_EQ(game.Quit(120), 0) << game.Output();

    long profiled = 0;
    for (const std::string &line : game.Lines()) {
        std::string call;
        long max_us = 0;
        if (!ProfileLine(line, call, max_us))
            continue;
        ++profiled;
        std::cout << line << "\n"; // the figures, for the log
        if (call != "Load" && call != "Unload") {
            EXPECT_LT(max_us,
                      std::chrono::duration_cast<std::chrono::microseconds>(fixture::kWaitBound).count())
                << line;
        }
    }
    EXPECT_GT(profiled, 10) << game.Output();
    // Everything was answered meanwhile: the ranks in the chat, every player stored.
    EXPECT_GE(game.LinesWith(" ranked ").size(), kAnswers) << game.Output();
    EXPECT_EQ(Value(db(), "SELECT COUNT(*) FROM players"), std::to_string(kPlayers));
    EXPECT_TRUE(game.LinesWith("Error").empty()) << game.Output();
}

} // namespace

namespace {

class MariaDBServersTls : public MariaDBServers {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(certificates.Make(error)) << error;
        MariaDBServers::SetUp();
    }
    fixture::MariaDBServerTls ServerTls() const override {
        return {certificates.Path("server-cert.pem"), certificates.Path("server-key.pem"),
                certificates.Path("ca.pem")};
    }
    fixture::TestCertificates certificates;
};

std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(MariaDBServersTls, ThePluginConnectsOnlyToTheTrustedCertificateOfTheHost) {
    struct Case {
        const char *what;
        const char *host;
        const char *ca; // its file as cfg/havlok/db-ca.pem
        const char *refusal; // empty: connects
    } cases[] = {
        {"the CA that signed it, for the address it names", "127.0.0.1", "ca.pem", ""},
        {"a CA that did not sign it", "127.0.0.1", "other.pem", "self-signed certificate in certificate chain"},
        {"a name the certificate does not give", "localhost", "ca.pem", "that names the host localhost"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GameServer game;
        std::string file = DatabaseFile(server.Port(), "\t\"tls\"\t\"required\"\n\t\"ca\"\t\"cfg/havlok/db-ca.pem\"\n",
                                        c.host);
        ASSERT_TRUE(game.MakeRoot()) << game.Error();
        ASSERT_TRUE(game.WriteGameFile("cfg/havlok/db-ca.pem", ReadAll(certificates.Path(c.ca)), 0644));
        StartGame(game, server.Port(), {}, file);
        ASSERT_FALSE(HasFatalFailure());
        game.Send(std::string("connect Alice ") + kSteamId);
        game.Send("realtime 1");
        game.Send("rpg_addcredits Alice 3");
        game.Send("rpg_db_write");
        game.Send("realtime 1");
        ASSERT_TRUE(game.Sync());
        std::vector<std::string> outage = game.LinesWith("The network database cannot be reached");
        if (!*c.refusal) {
            EXPECT_EQ(WaitStored({&game}, "1 0 3 0"), "1 0 3 0") << game.Output();
            EXPECT_TRUE(outage.empty()) << game.Output();
        } else {
            ASSERT_EQ(outage.size(), 1u) << game.Output();
            EXPECT_NE(outage[0].find(c.refusal), std::string::npos) << outage[0];
            EXPECT_EQ(outage[0].find("net-pw-5"), std::string::npos) << outage[0];
        }
        EXPECT_EQ(game.Quit(), 0) << game.Output();
        Rows(db(), "DELETE FROM players");
    }
}

} // namespace

namespace {

TEST_F(MariaDBServers, AServersOwnFileMovesOntoTheNetworkAndTheAdministratorsCommandsRunThere) {
    // A server that kept its players alone: Alice at level 5, Bob at level 2 with Regeneration.
    GameServer alone;
    ASSERT_TRUE(alone.MakeRoot()) << alone.Error();
    ASSERT_TRUE(alone.Start()) << alone.Error();
    for (const char *line : {"map de_dust2", "connect Alice STEAM_0:1:1001", "rpg_addlvl Alice 4",
                             "connect Bob STEAM_0:1:2002", "rpg_addlvl Bob 1", "rpg_giveupgrade Bob regen",
                             "disconnect Alice", "disconnect Bob"})
        alone.Send(line);
    ASSERT_EQ(alone.Quit(), 0) << alone.Output();

    // The network knows Alice already, at level 7.
    GameServer other;
    StartGame(other, server.Port());
    ASSERT_FALSE(HasFatalFailure());
    for (const char *line : {"connect Alice STEAM_0:1:1001", "realtime 0.5", "rpg_addlvl Alice 6", "disconnect Alice"})
        other.Send(line);
    EXPECT_EQ(WaitStored({&other}, "7 0 30 0"), "7 0 30 0") << other.Output();

    // A player who never passed level 1 and was not seen for a week: the maid's pruning takes him.
    Rows(db(), "INSERT INTO players (name, steamid, level, lastseen, match_key) VALUES ('Gone', 'STEAM_0:1:3003', 1, "
               "UNIX_TIMESTAMP() - 7 * 86400, 's:STEAM_0:1:3003')");

    // The same server joins the network, as its maid, and copies its file in; a second copy
    // changes nothing.
    ASSERT_TRUE(alone.WriteGameFile("cfg/havlok/database.txt", DatabaseFile(server.Port(), "\t\"maid\"\t\"1\"\n")));
    ASSERT_TRUE(alone.Start()) << alone.Error();
    alone.Send("map de_dust2");
    alone.Send("rpg_db_copy_to_network");
    alone.Send("realtime 2");
    ASSERT_TRUE(alone.Sync());
    const std::string copied = "rpg_db_copy_to_network: " + alone.GameDir() + "/cfg/havlok/havlok.db copied: ";
    EXPECT_EQ(alone.LinesWith(copied + "2 players read, 1 new on the network, 0 replaced by more progress, 1 kept "
                                       "with more progress there")
                  .size(),
              1u)
        << alone.Output();
    EXPECT_EQ(Stored(), "7 0 30 0");
    EXPECT_EQ(Stored("STEAM_0:1:2002"), "2 0 5 1");
    EXPECT_EQ(Stored("STEAM_0:1:3003"), "none") << "pruned at the map start";
    alone.Send("rpg_db_copy_to_network");
    alone.Send("realtime 2");
    ASSERT_TRUE(alone.Sync());
    EXPECT_EQ(alone.LinesWith(copied + "2 players read, 0 new on the network, 0 replaced by more progress, 2 kept "
                                       "with more progress there")
                  .size(),
              1u)
        << alone.Output();

    // The sale and the deletion run on the network database, with the lines of the embedded file.
    alone.Send("rpg_db_mass_sell regen");
    alone.Send("realtime 2");
    ASSERT_TRUE(alone.Sync());
    EXPECT_EQ(alone.LinesWith("rpg_db_mass_sell: All (1) players in the database with Upgrade 'Regeneration' have "
                              "been refunded their credits")
                  .size(),
              1u)
        << alone.Output();
    EXPECT_EQ(Stored("STEAM_0:1:2002"), "2 0 10 0");
    alone.Send("rpg_db_delplayer STEAM_0:1:2002");
    alone.Send("rpg_db_delplayer Nobody");
    alone.Send("realtime 2");
    ASSERT_TRUE(alone.Sync());
    EXPECT_EQ(alone.LinesWith("rpg_db_delplayer: Player 'Bob' has been deleted from the database").size(), 1u)
        << alone.Output();
    EXPECT_EQ(alone.LinesWith("rpg_db_delplayer: Unable to find the specified player in the database").size(), 1u)
        << alone.Output();
    EXPECT_EQ(Stored("STEAM_0:1:2002"), "none");
    EXPECT_EQ(alone.Quit(), 0) << alone.Output();
    EXPECT_EQ(other.Quit(), 0) << other.Output();
}

} // namespace

namespace {

// "Credits: N," of an rpg_player listing after the line counted `from`; -1 without one.
long ListedCredits(const GameServer &game, size_t from) {
    std::vector<std::string> lines = game.Lines();
    for (size_t i = from; i < lines.size(); ++i) {
        size_t at = lines[i].find("Credits: ");
        if (at != std::string::npos && lines[i].find("Stats: Level:") != std::string::npos)
            return std::stol(lines[i].substr(at + 9));
    }
    return -1;
}

// The one case the rule cannot make whole: the same credits spent on two servers while one of them
// could not reach the database. The credits stay at 0 and the administrator is told who.
TEST_F(MariaDBServers, CreditsSpentTwiceDuringAnOutageStayAtZeroAndThePlayerIsNamed) {
    fixture::TcpRelay relay;
    ASSERT_TRUE(relay.Start(server.Port(), std::chrono::milliseconds(0))) << relay.Error();
    GameServer a, b;
    StartGame(a, relay.Port());
    StartGame(b, server.Port());
    ASSERT_FALSE(HasFatalFailure());
    b.Send(std::string("connect Alice ") + kSteamId);
    b.Send("rpg_setcredits Alice 100");
    b.Send("disconnect Alice");
    EXPECT_EQ(WaitStored({&b}, "1 0 100 0"), "1 0 100 0") << b.Output();

    for (GameServer *game : {&a, &b}) {
        game->Send(std::string("connect Alice ") + kSteamId);
        game->Send("realtime 1");
    }
    ASSERT_TRUE(a.Sync());
    ASSERT_TRUE(b.Sync());
    relay.Cut();
    // Different upgrades: levels the other server bought too would be cut at the maximum, and their
    // credits given back.
    std::vector<long> spent;
    for (GameServer *game : {&a, &b}) {
        for (int n = 0; n < 6; ++n)
            game->Send(game == &a ? "rpg_buyupgrade Alice hbonus" : "rpg_buyupgrade Alice regen");
        size_t from = game->Lines().size();
        game->Send("rpg_player Alice");
        game->Send("disconnect Alice");
        ASSERT_TRUE(game->Sync());
        spent.push_back(100 - ListedCredits(*game, from));
    }
    ASSERT_GT(spent[0] + spent[1], 100) << "the two servers together must spend more than there was";
    b.Send("realtime 1");
    ASSERT_TRUE(b.Sync());

    relay.Restore();
    size_t before = a.Lines().size();
    for (int waited = 0; waited < 40 && a.LinesWith("spent the same credits").empty(); ++waited) {
        a.Send("realtime 1");
        ASSERT_TRUE(a.Sync());
    }
    EXPECT_GE(a.WaitFor("Warning: Alice spent the same credits on two servers", 1, before), 0) << a.Output();
    EXPECT_EQ(Value(db(), "SELECT credits FROM players WHERE steamid = ?", {kSteamId}), "0");
    EXPECT_EQ(a.Quit(), 0) << a.Output();
    EXPECT_EQ(b.Quit(), 0) << b.Output();
}

} // namespace

namespace {

// A server whose maximum levels are lower than the others' caps a player there, refunding the
// levels above it, and leaves him his levels on the network.
TEST_F(MariaDBServers, ALowerMaximumOnOneServerCapsThePlayerThereOnly) {
    GameServer high, low;
    StartGame(high, server.Port());
    StartGame(low, server.Port());
    ASSERT_FALSE(HasFatalFailure());
    high.Send(std::string("connect Alice ") + kSteamId);
    high.Send("realtime 0.5");
    for (int n = 0; n < 4; ++n)
        high.Send("rpg_giveupgrade Alice regen");
    high.Send("disconnect Alice");
    EXPECT_EQ(WaitStored({&high}, "1 0 0 4"), "1 0 0 4") << high.Output();

    low.Send("havlok_regen_maxlevel 2");
    low.Send(std::string("connect Alice ") + kSteamId);
    low.Send("realtime 1");
    size_t from = low.Lines().size();
    low.Send("rpg_player Alice");
    low.Send("rpg_addcredits Alice 1");
    low.Send("disconnect Alice");
    low.Send("realtime 1");
    ASSERT_TRUE(low.Sync());
    std::vector<std::string> lines = low.Lines();
    std::string listing;
    for (size_t i = from; i < lines.size(); ++i)
        listing += lines[i] + "\n";
    // Levels 3 and 4 refunded at their prices here.
    long refund = ListedCredits(low, from);
    EXPECT_GT(refund, 0) << listing;
    EXPECT_NE(listing.find("Regeneration Level 2"), std::string::npos) << listing;
    // The network keeps his four levels; the credit given here reaches it, the refund does not.
    EXPECT_EQ(WaitStored({&low}, "1 0 1 4"), "1 0 1 4") << low.Output();
    EXPECT_EQ(high.Quit(), 0);
    EXPECT_EQ(low.Quit(), 0);
}

// A sale on the network: the connected player's row takes it through his own save at once and
// the walk leaves it alone, so that a level he buys back afterwards is his and his refund is
// counted once. With saving off the command only counts, beside a sale that is not refused, and a
// sale stopped before its first slice has walked none of the way.
TEST_F(MariaDBServers, ASaleReachesAConnectedPlayersRowOnceAndACountHoldsUpNoSale) {
    GameServer game;
    StartWithAlice(game);
    ASSERT_FALSE(HasFatalFailure());
    game.Send("rpg_giveupgrade Alice regen");
    game.Send("rpg_giveupgrade Alice regen");
    game.Send("rpg_db_write");
    ASSERT_EQ(WaitStored({&game}, "1 0 0 2"), "1 0 0 2") << game.Output();

    game.Send("rpg_db_mass_sell regen");
    game.Send("havlok_save_data 0");
    EXPECT_EQ(WaitStored({&game}, "1 0 20 0"), "1 0 20 0") << "before his next save" << game.Output();
    game.Send("havlok_save_data 1");
    game.Send("rpg_buyupgrade Alice regen");
    game.Send("rpg_db_write");
    EXPECT_EQ(WaitStored({&game}, "1 0 15 1"), "1 0 15 1") << game.Output();

    size_t from = game.Lines().size();
    game.Send("havlok_save_data 0");
    game.Send("rpg_db_mass_sell regen");
    ASSERT_TRUE(game.Sync());
    EXPECT_GE(game.WaitFor("rpg_db_mass_sell: Notice: havlok_save_data is set to '0', command had no effect", 1,
                           from),
              0)
        << "at once" << game.Output();
    game.Send("realtime 2");
    ASSERT_TRUE(game.Sync());
    EXPECT_GE(game.WaitFor("rpg_db_mass_sell: All (1) players in the database with Upgrade 'Regeneration' have "
                           "been refunded their credits",
                           1, from),
              0)
        << game.Output();
    EXPECT_EQ(Stored(), "1 0 15 1") << "nothing written";

    game.Send("rpg_db_mass_sell regen");
    game.Send("havlok_save_data 1");
    game.Send("rpg_db_mass_sell vamp");
    game.Send("rpg_db_mass_sell hbonus");
    ASSERT_TRUE(game.Sync());
    EXPECT_EQ(game.LinesWith("rpg_db_mass_sell: rpg_db_mass_sell of the Upgrade 'Vampire' is still running (0% "
                             "walked)")
                  .size(),
              1u)
        << game.Output();
    EXPECT_EQ(game.Quit(), 0) << game.Output();
    std::vector<std::string> stopped = game.LinesWith("rpg_db_mass_sell: Stopped by the unload");
    ASSERT_EQ(stopped.size(), 1u) << "the sale's line only" << game.Output();
    EXPECT_NE(stopped[0].find("after 0% of the stored players (0 sold so far)"), std::string::npos) << stopped[0];
}

} // namespace

namespace {

// The lines from index `from` on that hold the text.
size_t CountFrom(const GameServer &game, const std::string &text, size_t from = 0) {
    std::vector<std::string> lines = game.Lines();
    size_t count = 0;
    for (size_t i = from; i < lines.size(); ++i)
        count += lines[i].find(text) != std::string::npos;
    return count;
}

TEST_F(MariaDBServers, TheAdministratorIsToldWhereTheSavesAreThroughAnOutageAndAnUnload) {
    GameServer game;
    StartWithAlice(game);
    ASSERT_FALSE(HasFatalFailure());
    game.Send("rpg_addcredits Alice 11");
    game.Send("rpg_db_write");
    game.Send("realtime 1");
    ASSERT_GE(game.WaitFor("rpg_db_write: All player data has been saved to the database"), 0) << game.Output();
    EXPECT_EQ(WaitStored({&game}, "1 0 11 0"), "1 0 11 0") << game.Output();
    size_t before = game.Lines().size();
    game.Send("rpg_db_status");
    ASSERT_TRUE(game.Sync());
    const std::string status = "HAVLOK rpg_db_status: ";
    const std::string place = status + "Players are kept in the network database havlok at 127.0.0.1:" +
                              std::to_string(server.Port()) + " as havlok_net";
    for (const std::string &line : {place, status + "Reachable: yes since ", status + "Spool " + game.GameDir() +
                                                                                 "/cfg/havlok/havlok-spool.db: no saves waiting",
                                    status + "Players are matched by " +
                                        (Value(db(), "SELECT value FROM havlok_meta WHERE name = 'steamid_save'") == "1"
                                             ? "SteamID"
                                             : "name and SteamID"),
                                    status + "Saves set aside: none",
                                    status + "Running: nothing", status + "Last error: none"})
        EXPECT_EQ(CountFrom(game, line, before), 1u) << line << "\n" << game.Output();

    server.Kill();
    game.Send("rpg_addcredits Alice 5");
    before = game.Lines().size();
    game.Send("rpg_db_write");
    game.Send("realtime 1");
    ASSERT_GE(game.WaitFor("rpg_db_write: All player data is kept in the spool: the network database cannot be "
                           "reached (",
                           30, before),
              0)
        << game.Output();
    game.Send("rpg_db_status");
    ASSERT_TRUE(game.Sync());
    EXPECT_EQ(CountFrom(game, "All player data has been saved", before), 0u) << game.Output();
    EXPECT_EQ(CountFrom(game, "Last error: none", before), 0u) << game.Output();
    for (const std::string &line : {status + "Reachable: no since ", status + "Spool " + game.GameDir() +
                                                                         "/cfg/havlok/havlok-spool.db: 1 batches of saves waiting, the oldest for ",
                                    status + "Last error: "})
        EXPECT_EQ(CountFrom(game, line, before), 1u) << line << "\n" << game.Output();

    // The unload says what waits (the write's batch and the map end's), and its own deadline is no
    // outage of the database's.
    before = game.Lines().size();
    EXPECT_EQ(game.Quit(), 0) << game.Output();
    EXPECT_EQ(CountFrom(game, "Notice: 2 batches of saves wait in " + game.GameDir() +
                                  "/cfg/havlok/havlok-spool.db: they go out to the network database at the next start",
                        before),
              1u)
        << game.Output();
    EXPECT_EQ(CountFrom(game, "The network database cannot be reached"), 1u) << game.Output();
    EXPECT_EQ(CountFrom(game, "net-pw-5"), 0u) << game.Output();

    ASSERT_TRUE(server.Restart()) << server.Error();
    ASSERT_TRUE(game.Start()) << game.Error();
    game.Send("map de_dust2");
    ASSERT_TRUE(game.Sync());
    db().Close();
    ASSERT_TRUE(db().Connect(server.Settings())) << db().Error();
    EXPECT_EQ(WaitStored({&game}, "1 0 16 0"), "1 0 16 0") << game.Output();
    EXPECT_EQ(CountFrom(game, "Notice: The 2 batches of saves the last run left in the spool have reached the network "
                              "database"),
              1u)
        << game.Output();
    EXPECT_EQ(game.Quit(), 0) << game.Output();
}

// A login refused or a database missing is the settings' fault: an Error naming it and what to
// change, not an outage; the saves wait in the spool and go out once the settings are mended.
TEST_F(MariaDBServers, ARefusedLoginOrAMissingDatabaseIsAnErrorNamingWhatToFix) {
    struct Case {
        const char *from, *to; // in database.txt
        const char *cause, *fix;
        const char *mend, *undo; // on the database server: after the first the saves arrive
    } cases[] = {
        {"net-pw-5", "wrong-pw-6", "Access denied", "correct 'user' and 'password' in cfg/havlok/database.txt",
         "ALTER USER 'havlok_net'@'%' IDENTIFIED BY 'wrong-pw-6'",
         "ALTER USER 'havlok_net'@'%' IDENTIFIED BY 'net-pw-5'"},
        {"\"havlok\"", "\"havlok_nodb\"", "Unknown database", "create it there (CREATE DATABASE havlok_nodb)",
         "CREATE DATABASE havlok_nodb", "DROP DATABASE havlok_nodb"},
    };
    // Rights on every database: a missing one is then unknown, not forbidden.
    Rows(admin(), "CREATE USER IF NOT EXISTS 'havlok_net'@'%' IDENTIFIED BY 'net-pw-5'");
    Rows(admin(), "GRANT ALL ON *.* TO 'havlok_net'@'%'");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cause);
        GameServer game;
        std::string file = DatabaseFile(server.Port());
        file.replace(file.find(c.from), strlen(c.from), c.to);
        StartGame(game, server.Port(), {}, file);
        ASSERT_FALSE(HasFatalFailure());
        game.Send(std::string("connect Alice ") + kSteamId);
        game.Send("realtime 1");
        game.Send("rpg_addcredits Alice 9");
        game.Send("rpg_db_write");
        game.Send("realtime 1");
        long kept = game.WaitFor("rpg_db_write: All player data is kept in the spool: the network database cannot be "
                                 "reached (");
        ASSERT_GE(kept, 0) << game.Output();
        EXPECT_NE(game.Lines()[(size_t)kept].find(c.cause), std::string::npos) << game.Lines()[(size_t)kept];
        game.Send("realtime 1");
        ASSERT_TRUE(game.Sync());
        std::vector<std::string> errors = game.LinesWith("HAVLOK Error: The network database refused this server (");
        ASSERT_EQ(errors.size(), 1u) << game.Output();
        EXPECT_NE(errors[0].find(c.cause), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(c.fix), std::string::npos) << errors[0];
        EXPECT_EQ(CountFrom(game, "Warning: The network database cannot be reached"), 0u) << game.Output();

        Rows(admin(), c.mend);
        std::string stored;
        for (int waited = 0; waited < 80 && stored != "1"; ++waited) {
            game.Send("realtime 0.5");
            game.Sync();
            std::string database = strcmp(c.to, "\"havlok_nodb\"") == 0 ? "havlok_nodb" : "havlok";
            if (Value(admin(), "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND "
                               "TABLE_NAME = 'players'",
                      {database}) == "1")
                stored = Value(admin(), "SELECT COUNT(*) FROM " + database + ".players WHERE credits = 9").value_or("");
        }
        EXPECT_EQ(stored, "1") << game.Output();
        EXPECT_EQ(game.Quit(), 0) << game.Output();
        Rows(admin(), c.undo);
    }
}

// A database that holds its connections and answers nothing: said once after 6 s without an
// answer, long before the connection gives up at 10 s, and its answer said when it comes.
TEST_F(MariaDBServers, ADatabaseThatStopsAnsweringIsSaidAfterSixSecondsAndSoIsItsAnswer) {
    GameServer game;
    StartWithAlice(game);
    ASSERT_FALSE(HasFatalFailure());
    game.Send("rpg_addcredits Alice 2");
    game.Send("rpg_db_write");
    game.Send("realtime 1");
    EXPECT_EQ(WaitStored({&game}, "1 0 2 0"), "1 0 2 0") << game.Output();

    ASSERT_TRUE(server.Pause()) << server.Error();
    game.Send("rpg_addcredits Alice 3");
    game.Send("rpg_db_write");
    game.Send("realtime 1");
    const std::string silent = "Warning: The network database has not answered for 6 s (the connection gives up "
                               "after 10 s)";
    double paused = fixture::Seconds();
    long warned = -1;
    while (warned < 0 && fixture::Seconds() - paused < 9) {
        game.Send("realtime 0.25");
        game.Sync();
        warned = game.WaitFor(silent, 0.01);
    }
    double after = fixture::Seconds() - paused;
    ASSERT_GE(warned, 0) << game.Output();
    EXPECT_GE(after, 5.9);
    EXPECT_EQ(CountFrom(game, "answers again"), 0u) << game.Output();
    ASSERT_TRUE(server.Resume()) << server.Error();
    game.Send("realtime 1");
    ASSERT_TRUE(game.Sync());
    EXPECT_EQ(WaitStored({&game}, "1 0 5 0"), "1 0 5 0") << game.Output();
    EXPECT_EQ(CountFrom(game, silent), 1u) << game.Output();
    EXPECT_EQ(CountFrom(game, "Notice: The network database answers again, after "), 1u) << game.Output();
    EXPECT_EQ(CountFrom(game, "cannot be reached"), 0u) << game.Output();
    EXPECT_EQ(game.Quit(), 0) << game.Output();
}

} // namespace

namespace {

// A player who takes the slot another just left gets his own row from the network, whether he
// joins in the frame of the leave or in the next one, while the leaver's save is still on its way.
TEST_F(MariaDBServers, APlayerTakingASlotJustLeftGetsHisRow) {
    const char kStored[] = "STEAM_0:0:100777";
    GameServer other, game;
    StartGame(other, server.Port());
    StartGame(game, server.Port());
    ASSERT_FALSE(HasFatalFailure());
    other.Send(std::string("connect P777 ") + kStored);
    other.Send("realtime 0.5");
    other.Send("rpg_addlvl P777 27");
    other.Send("disconnect P777");
    ASSERT_TRUE(other.Sync());
    ASSERT_EQ(WaitStored({&other}, "28 0 135 0", 20, kStored), "28 0 135 0") << other.Output();

    for (const char *between : {"", "frames 1"}) {
        SCOPED_TRACE(std::string("between the leave and the join: ") + (*between ? between : "nothing"));
        game.Send("connect Bobby STEAM_0:0:780");
        game.Send("realtime 2");
        game.Send("disconnect Bobby");
        if (*between)
            game.Send(between);
        game.Send(std::string("connect P777 ") + kStored);
        game.Send("realtime 4");
        size_t from = game.Lines().size();
        game.Send("rpg_player P777");
        game.Send("disconnect P777");
        ASSERT_TRUE(game.Sync());
        EXPECT_GE(game.WaitFor("Level: 28, Experience: 0/", 1, from), 0) << game.Output();
        EXPECT_EQ(ListedCredits(game, from), 135) << game.Output();
    }
    EXPECT_EQ(WaitStored({&game}, "28 0 135 0", 20, kStored), "28 0 135 0") << game.Output();
    EXPECT_EQ(other.Quit(), 0);
    EXPECT_EQ(game.Quit(), 0);
}

} // namespace

namespace {

// The matching rule of a network is the setting of the server that made it, as its server.cfg set
// it; a server set otherwise says so and follows the network, so a player who renames is found (or
// not) alike on every server.
TEST_F(MariaDBServers, ARenameMeetsTheRuleOfTheServerThatMadeTheNetwork) {
    for (int made_with : {0, 1}) {
        SCOPED_TRACE("havlok_steamid_save " + std::to_string(made_with) + " on the first server");
        Rows(admin(), "DROP DATABASE IF EXISTS havlok");
        Rows(admin(), "CREATE DATABASE havlok");
        GameServer maker, other;
        for (GameServer *game : {&maker, &other}) {
            int setting = game == &maker ? made_with : 1 - made_with;
            ASSERT_TRUE(game->MakeRoot()) << game->Error();
            ASSERT_TRUE(game->WriteGameFile("cfg/server.cfg", "exec havlok.cfg\n"));
            ASSERT_TRUE(game->WriteGameFile("cfg/havlok.cfg", "havlok_steamid_save " + std::to_string(setting) + "\n"));
        }
        StartGame(maker, server.Port());
        ASSERT_FALSE(HasFatalFailure());
        maker.Send(std::string("connect Alice ") + kSteamId);
        maker.Send("realtime 0.5");
        maker.Send("rpg_addlvl Alice 2");
        maker.Send("disconnect Alice");
        ASSERT_EQ(WaitStored({&maker}, "3 0 10 0"), "3 0 10 0") << maker.Output();
        EXPECT_EQ(Value(db(), "SELECT value FROM havlok_meta WHERE name = 'steamid_save'"), std::to_string(made_with));

        StartGame(other, server.Port());
        ASSERT_FALSE(HasFatalFailure());
        const std::string kept = made_with ? "Level: 3, Experience: 0/" : "Level: 1, Experience: 0/";
        for (GameServer *game : {&other, &maker}) {
            game->Send(std::string("connect Alicia ") + kSteamId);
            game->Send("realtime 1");
            size_t from = game->Lines().size();
            game->Send("rpg_player Alicia");
            game->Send("disconnect Alicia");
            ASSERT_TRUE(game->Sync());
            EXPECT_GE(game->WaitFor(kept, 1, from), 0) << game->Output();
        }
        std::string differs = "havlok_steamid_save is " + std::to_string(1 - made_with) + " here, but the network";
        EXPECT_EQ(other.LinesWith(differs).size(), 1u) << other.Output();
        EXPECT_TRUE(maker.LinesWith("but the network database was made").empty()) << maker.Output();
        EXPECT_EQ(maker.Quit(), 0);
        EXPECT_EQ(other.Quit(), 0);
    }
}

// Loaded into a running map, whose configuration has run already: the rule is taken at the load,
// so the network is asked at once, not only after the next map change.
TEST_F(MariaDBServers, LoadedIntoARunningMapThePluginAsksTheNetworkAtOnce) {
    GameServer game;
    StartWithAlice(game);
    ASSERT_FALSE(HasFatalFailure());
    game.Send("rpg_addlvl Alice 2");
    game.Send("disconnect Alice");
    ASSERT_EQ(WaitStored({&game}, "3 0 10 0"), "3 0 10 0") << game.Output();
    game.Send("unload");
    game.Send("load");
    size_t from = game.Lines().size();
    game.Send(std::string("rpg_db_delplayer ") + kSteamId);
    game.Send("realtime 1");
    ASSERT_TRUE(game.Sync());
    EXPECT_GE(game.WaitFor("Player 'Alice' has been deleted from the database", 1, from), 0) << game.Output();
    EXPECT_EQ(game.Quit(), 0);
}

} // namespace

namespace {

// The spool's folder on a 1 MiB file system of its own, which the test fills and frees; mounting
// it needs root.
class SpoolDisk {
  public:
    ~SpoolDisk() {
        if (!m_folder.empty())
            umount2(m_folder.c_str(), MNT_DETACH);
    }
    // Mounted over the game's cfg/havlok, with what the folder held copied onto it.
    bool Mount(const std::string &folder) {
        std::error_code error;
        std::string saved = folder + ".before";
        std::filesystem::rename(folder, saved, error);
        std::filesystem::create_directories(folder, error);
        if (error || mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") != 0)
            return false;
        m_folder = folder;
        std::filesystem::copy(saved, folder, std::filesystem::copy_options::recursive, error);
        return !error;
    }
    void Fill() {
        std::ofstream out(m_folder + "/filler", std::ios::binary);
        std::string block(4096, '\0');
        while (out.write(block.data(), (std::streamsize)block.size()) && out.flush()) {
        }
    }
    void Free() { std::filesystem::remove(m_folder + "/filler"); }

  private:
    std::string m_folder;
};

// With the spool's disk full a save fails, and what it held outlives the map change and the
// player's departure: it reaches the network once a save of it can be made.
TEST_F(MariaDBServers, ChangesTheSpoolCouldNotTakeOutliveTheMapChangeAndTheDeparture) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting the small file system needs root";
    const char kBob[] = "STEAM_0:1:1002";
    GameServer game;
    ASSERT_TRUE(game.MakeRoot()) << game.Error();
    SpoolDisk disk;
    if (!disk.Mount(game.GameDir() + "/cfg/havlok"))
        GTEST_SKIP() << "no file system can be mounted here";
    StartGame(game, server.Port());
    ASSERT_FALSE(HasFatalFailure());
    game.Send(std::string("connect Alice ") + kSteamId);
    game.Send(std::string("connect Bob ") + kBob);
    game.Send("realtime 0.5");
    game.Send("rpg_addcredits Alice 3");
    game.Send("rpg_db_write");
    ASSERT_EQ(WaitStored({&game}, "1 0 3 0"), "1 0 3 0") << game.Output();

    disk.Fill();
    size_t from = game.Lines().size();
    game.Send("rpg_addcredits Alice 20");
    game.Send("rpg_db_write");
    game.Send("rpg_addcredits Bob 4");
    game.Send("disconnect Bob");
    game.Send("realtime 1");
    game.Send("map de_dust2");
    game.Send("realtime 1");
    ASSERT_TRUE(game.Sync());
    EXPECT_GE(game.WaitFor("Saves could not be written to", 1, from), 0) << game.Output();

    disk.Free();
    game.Send(std::string("connect Bob ") + kBob);
    game.Send("realtime 1");
    game.Send("rpg_db_write");
    ASSERT_TRUE(game.Sync());
    EXPECT_EQ(WaitStored({&game}, "1 0 23 0"), "1 0 23 0") << game.Output();
    EXPECT_EQ(WaitStored({&game}, "1 0 4 0", 20, kBob), "1 0 4 0") << game.Output();
    EXPECT_EQ(game.Quit(), 0) << game.Output();
}

} // namespace

namespace {

// Names the database could refuse or misread go in byte for byte in one batch with the others, and
// a save the database does refuse (forced by a trigger) is named, shown by the status command and
// holds up nobody: a player who saves after it is stored at once.
TEST_F(MariaDBServers, AwkwardNamesAreStoredAsTheyCameAndARefusedSaveHoldsUpNobody) {
    GameServer game;
    StartGame(game, server.Port());
    ASSERT_FALSE(HasFatalFailure());
    // The tables, made by the game server once it reaches the database.
    game.Send("connect Ann STEAM_0:0:60");
    game.Send("disconnect Ann");
    ASSERT_EQ(WaitStored({&game}, "1 0 0 0", 20, "STEAM_0:0:60"), "1 0 0 0") << game.Output();
    ASSERT_TRUE(db().Execute("CREATE TRIGGER refuse BEFORE INSERT ON players FOR EACH ROW IF NEW.steamid = "
                             "'STEAM_0:0:66' THEN SIGNAL SQLSTATE '22001' SET MYSQL_ERRNO = 1406, MESSAGE_TEXT = "
                             "'refused by the test'; END IF"))
        << db().Error();
    const std::string forty(40, 'n');
    struct Case {
        std::string script_name, stored_name, steamid;
    } cases[] = {
        {"\"\\xc3\"", "\xc3", "STEAM_0:0:61"},
        {"\"O'Brien\"", "O'Brien", "STEAM_0:0:62"},
        {"\"'; DROP TABLE players; --\"", "'; DROP TABLE players; --", "STEAM_0:0:63"},
        {"\"%s%n%x\"", "%s%n%x", "STEAM_0:0:64"},
        {forty, forty.substr(0, 31), "STEAM_0:0:65"}, // the engine hands over 31 bytes of a name
        {"Mallory", "Mallory", "STEAM_0:0:66"},
    };
    for (const Case &c : cases)
        game.Send("connect " + c.script_name + " " + c.steamid);
    game.Send("realtime 0.5");
    for (const Case &c : cases)
        game.Send("rpg_addcredits " + c.steamid + " 5");
    for (const Case &c : cases)
        game.Send("disconnect " + c.script_name);
    game.Send("realtime 1");
    for (const Case &c : cases) {
        if (c.steamid == "STEAM_0:0:66")
            continue;
        SCOPED_TRACE(c.steamid);
        EXPECT_EQ(WaitStored({&game}, "1 0 5 0", 20, c.steamid.c_str()), "1 0 5 0") << game.Output();
        EXPECT_EQ(Value(db(), "SELECT HEX(name) FROM players WHERE steamid = ?", {c.steamid}),
                  Value(db(), "SELECT HEX(?)", {c.stored_name}));
    }
    EXPECT_EQ(Stored("STEAM_0:0:66"), "none");
    EXPECT_EQ(game.LinesWith("Error: The network database refused the save of Mallory (").size(), 1u)
        << game.Output();

    game.Send("connect Bob STEAM_0:0:67");
    game.Send("realtime 0.5");
    game.Send("rpg_addcredits Bob 7");
    game.Send("disconnect Bob");
    EXPECT_EQ(WaitStored({&game}, "1 0 7 0", 20, "STEAM_0:0:67"), "1 0 7 0") << game.Output();
    size_t from = game.Lines().size();
    game.Send("rpg_db_status");
    ASSERT_TRUE(game.Sync());
    EXPECT_GE(game.WaitFor("HAVLOK rpg_db_status: Save set aside: Mallory (", 1, from), 0) << game.Output();
    EXPECT_EQ(game.Quit(), 0);
    ASSERT_TRUE(db().Execute("DROP TRIGGER refuse")) << db().Error();
}

} // namespace
