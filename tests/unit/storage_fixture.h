// Player records on a real database: a fresh game directory per test (the working directory is its
// server root), the catalogue set up, the settings the storage reads at their defaults, and the
// connection of the core opened on cfg/havlok/havlok.db.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <map>
#include <sqlite3.h>
#include <string>
#include <vector>

#include "filesystem.h"
#include "fixture_engine.h"
#include "havlok.h"
#include "havlok_commands.h"
#include "havlok_console.h"
#include "havlok_database.h"
#include "havlok_textdb.h"
#include "storage/sqlite_storage.h"
#include "temp_dir.h"

namespace fixture {

class DiskFiles : public CBaseAppSystem<IFileSystem> {
  public:
    void CreateDirHierarchy(const char *path, const char *) override {
        std::error_code error;
        std::filesystem::create_directories(path, error);
    }
    bool FileExists(const char *file_name, const char *) override {
        std::error_code error;
        return std::filesystem::exists(file_name, error);
    }
};

// One row of a query made through an outside connection, column name to text ("NULL" for null).
using Row = std::map<std::string, std::string>;

// What a stored player made by FillStored holds.
struct StoredValues {
    long level = 1, exp = 0, credits = 0;
    long long lastseen = 0;
    int regen = 0;
};

class StorageFixture : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        server.game_dir = (std::filesystem::path(temp.path()) / "cstrike").string();
        s_filesystem = &files;
        old_cwd = std::filesystem::current_path();
        std::filesystem::current_path(temp.path());
        CRPG_GlobalSettings::enable = true;
        CRPG_GlobalSettings::save_data = true;
        CRPG_GlobalSettings::bot_enable = true;
        CRPG_GlobalSettings::steamid_save = true;
        CRPG_GlobalSettings::credits_start = 0;
        CRPG_GlobalSettings::default_lang[0] = '\0';
        CRPG_GlobalSettings::sale_percent = 0.75f;
        CRPG_GlobalSettings::credits_inc = 0; // sale prices as they are, not rounded to a level's credits
        // Prices of Regeneration's defaults, 5 levels everywhere, and upgrade operations that agree
        // unless a test says otherwise.
        UseSimpleCatalogue();
    }

    void TearDown() override {
        CRPG_GlobalSettings::exp_start = 0;
        CRPG_GlobalSettings::exp_inc = 0;
        CRPG_GlobalSettings::exp_max = 0;
        CRPG_GlobalSettings::credits_inc = 0;
        CRPG::ShutDown();
        EngineFixture::TearDown(); // releases the player table
        CRPG_TextDB::ShutDown();
        CRPG_GlobalSettings::enable = false;
        CRPG_GlobalSettings::save_data = false;
        CRPG_GlobalSettings::bot_enable = false;
        CRPG_GlobalSettings::steamid_save = false;
        CRPG_GlobalSettings::player_expire = 0;
        CRPG_GlobalSettings::sale_percent = 0.0f;
        std::filesystem::current_path(old_cwd);
        s_filesystem = nullptr;
    }

    // 100 experience a level, 5 credits a level-up (cleared again at the end of the test).
    static void UseHundredExperienceALevel() {
        CRPG_GlobalSettings::exp_start = 100;
        CRPG_GlobalSettings::exp_inc = 0;
        CRPG_GlobalSettings::exp_max = 100000;
        CRPG_GlobalSettings::credits_inc = 5;
    }

    // "level/exp/credits/regen" of each row of a SteamID, by key.
    std::string Stored(const std::string &steamid) const {
        std::string text;
        for (const Row &row : Sql("SELECT level, exp, credits, regen FROM players JOIN items USING (items_id) "
                                  "WHERE steamid = '" + steamid + "' ORDER BY player_id"))
            text += (text.empty() ? "" : " ") + row.at("level") + "/" + row.at("exp") + "/" + row.at("credits") +
                    "/" + row.at("regen");
        return text;
    }

    // Map activation as far as the records need it: the languages and an empty player table.
    void StartMap() {
        CRPG_TextDB::Init();
        MakePlayerTable();
    }

    // Whether "HAVLOK <text>" went to the server console (administrator messages are echo commands).
    bool Echoed(const std::string &text) const {
        for (const std::string &command : server.commands) {
            if (command == "echo \"HAVLOK " + text + "\"\n")
                return true;
        }
        return false;
    }

    bool EchoedStart(const std::string &start) const {
        for (const std::string &command : server.commands) {
            if (command.rfind("echo \"HAVLOK " + start, 0) == 0)
                return true;
        }
        return false;
    }

    std::string DatabaseFile() const { return server.game_dir + "/cfg/havlok/havlok.db"; }

    // Runs one statement on a connection of its own, as an administrator's tool would.
    std::vector<Row> Sql(const std::string &statement) const {
        std::vector<Row> rows;
        sqlite3 *db = nullptr;
        if (sqlite3_open(DatabaseFile().c_str(), &db) != SQLITE_OK) {
            ADD_FAILURE() << "cannot open " << DatabaseFile();
            sqlite3_close(db);
            return rows;
        }
        char *error = nullptr;
        auto collect = [](void *out, int cols, char **values, char **names) {
            Row row;
            for (int c = 0; c < cols; ++c)
                row[names[c]] = values[c] ? values[c] : "NULL";
            static_cast<std::vector<Row> *>(out)->push_back(row);
            return 0;
        };
        if (sqlite3_exec(db, statement.c_str(), collect, &rows, &error) != SQLITE_OK)
            ADD_FAILURE() << statement << ": " << (error ? error : "?");
        sqlite3_free(error);
        sqlite3_close(db);
        return rows;
    }

    // Players 1 to n stored through a connection of the test's own, in one transaction: player n is
    // "Stored n" with the SteamID STEAM_0:0:n and the upgrade row n.
    void FillStored(int n, const std::function<StoredValues(int)> &values) const {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(DatabaseFile().c_str(), &db), SQLITE_OK);
        sqlite3_stmt *items = nullptr, *players = nullptr;
        ASSERT_EQ(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO items (items_id, regen) VALUES (?1, ?2)", -1, &items, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_prepare_v2(db,
                                     "INSERT INTO players (player_id, name, steamid, level, exp, credits, lastseen, "
                                     "items_id) VALUES (?1, 'Stored ' || ?1, 'STEAM_0:0:' || ?1, ?2, ?3, ?4, ?5, ?1)",
                                     -1, &players, nullptr),
                  SQLITE_OK);
        for (int i = 1; i <= n; ++i) {
            StoredValues v = values(i);
            sqlite3_bind_int(items, 1, i);
            sqlite3_bind_int(items, 2, v.regen);
            sqlite3_bind_int(players, 1, i);
            sqlite3_bind_int64(players, 2, v.level);
            sqlite3_bind_int64(players, 3, v.exp);
            sqlite3_bind_int64(players, 4, v.credits);
            sqlite3_bind_int64(players, 5, v.lastseen);
            ASSERT_EQ(sqlite3_step(items), SQLITE_DONE);
            ASSERT_EQ(sqlite3_step(players), SQLITE_DONE);
            sqlite3_reset(items);
            sqlite3_reset(players);
        }
        sqlite3_finalize(items);
        sqlite3_finalize(players);
        ASSERT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    // An administrator's console command, words separated by blanks, through the dispatcher.
    void Command(const std::string &line) {
        std::istringstream words(line);
        server.command_args.clear();
        for (std::string word; words >> word;)
            server.command_args.push_back(word);
        CRPG_Commands::ExecCmd();
        server.command_args.clear();
    }

    // What another program wrote reaches the ranking at the next map start, as here.
    void SeeOutsideChanges() {
        if (auto *storage = dynamic_cast<CRPG_SQLiteStorage *>(CRPG::storage))
            storage->RefreshRank();
    }
    // The storage's sliced work, a frame at a time until none is left; the frames it took.
    int RunStorageFrames(int limit = 1000000) {
        int frames = 0;
        while (CRPG::storage && CRPG::storage->Busy() && frames < limit) {
            CRPG::storage->Frame();
            ++frames;
        }
        return frames;
    }

    // Connects a client and makes his record as ClientActive does.
    CRPG_Player *Join(const char *name, const char *steamid, bool bot = false) {
        int index = server.Connect(name, steamid, next_userid++, bot);
        return CRPG_Player::AddPlayer(&server.edicts[index]);
    }
    void Leave(CRPG_Player *player) {
        int index = player->index;
        player->DelPlayer();
        server.Disconnect(index);
    }

    TempDir temp;
    DiskFiles files;
    std::filesystem::path old_cwd;
    int next_userid = 100;
};

} // namespace fixture
