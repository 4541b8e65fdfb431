// Saves on their way to a real network database: acknowledged once in the spool, applied in their
// order, kept through an outage and a stop, applied once, and never waited for by a frame.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <random>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "havlok.h"
#include "mariadb_fixture.h"
#include "storage/network_pipeline.h"
#include "storage/network_ranks.h"
#include "storage/network_schema.h"
#include "temp_dir.h"
#include "wait_bound.h"

namespace {

using namespace std::chrono_literals;
using fixture::Value;

class NetworkPipelineTest : public fixture::MariaDBTest {
  protected:
    void SetUp() override {
        CRPG::init_item_types();
        for (item_type &item : CRPG::item_types)
            item.maxlevel = 5;
        MariaDBTest::SetUp();
        settings.db = server.Settings();
        settings.db.read_timeout = 2;
        settings.spool_path = spool_dir.path() + "/havlok-spool.db";
        settings.rules = change_rules::Current();
        settings.rules.levels = level_rules{100, 0, 100000, 5};
        settings.host_name = "game1";
        settings.game_dir = "/srv/a/cstrike";
    }
    // Starts a pipeline on these settings, saves gains of 1 credit one after the other until each
    // is applied, and stops it.
    void Play(const network_settings &on, const char *steamid, int saves) {
        CRPG_NetworkPipeline pipeline(Collect());
        pipeline.Start(on);
        int applied = 0;
        for (int i = 0; i < saves; ++i) {
            pipeline.Save(Gain(steamid, 1), nullptr, [&](const std::vector<network_row> &) { ++applied; });
            EXPECT_TRUE(FramesUntil(pipeline, [&] { return applied == i + 1; })) << applied << " of " << saves;
        }
        pipeline.Stop(5s);
    }

    CRPG_NetworkPipeline::Report Collect() {
        return [this](const char *type, const std::string &text) { lines.push_back(std::string(type) + ": " + text); };
    }
    // One save of a player who gained credits since a base of a fresh record.
    static std::vector<spool_save> Gain(const char *steamid, uint32_t credits) {
        spool_save save;
        save.key.name = "Player";
        save.key.steamid = steamid;
        save.key.by_steamid = true;
        save.language = " ";
        save.live.credits = credits;
        save.changes.Credits(credits);
        return {save};
    }
    // The next save of a player who had from credits saved before: it goes on from that save.
    static std::vector<spool_save> Continued(const char *steamid, uint32_t from, uint32_t gain) {
        std::vector<spool_save> saves = Gain(steamid, gain);
        saves[0].base.credits = from;
        saves[0].live.credits = from + gain;
        return saves;
    }
    // Frames until the condition holds; false after the limit.
    static bool FramesUntil(CRPG_NetworkPipeline &pipeline, const std::function<bool()> &done,
                            std::chrono::milliseconds limit = 20s) {
        auto give_up = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > give_up)
                return false;
            pipeline.Frame();
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
    std::string Credits(const char *steamid) {
        CRPG_MariaDBConnection db(*library);
        if (!db.Connect(server.Settings()))
            return "no connection: " + db.Error();
        MariaDBField value = Value(db, "SELECT credits FROM players WHERE steamid = ?", {steamid});
        return value ? *value : "none";
    }
    size_t SpoolPending() {
        CRPG_NetworkSpool spool;
        std::vector<spool_batch> pending;
        EXPECT_TRUE(spool.Open(settings.spool_path) && spool.Pending(pending)) << spool.LastError();
        return pending.size();
    }
    size_t Count(const std::string &start) const {
        size_t n = 0;
        for (const std::string &line : lines)
            n += line.rfind(start, 0) == 0;
        return n;
    }

    fixture::TempDir spool_dir;
    network_settings settings;
    std::vector<std::string> lines;
};

TEST_F(NetworkPipelineTest, SavesAreAcknowledgedAppliedInTheirOrderAndMarkedDone) {
    CRPG_NetworkPipeline pipeline(Collect());
    pipeline.Start(settings);
    int acknowledged = 0;
    std::vector<std::string> applied;
    for (int i = 1; i <= 5; ++i) {
        pipeline.Save(
            Gain("STEAM_0:0:1", 10), [&](bool ok) { acknowledged += ok; },
            [&, i](const std::vector<network_row> &rows) {
                // Pairs the save's number with the credits its row then had. Had the second save
                // been applied first, the list would begin "2=10" instead of "1=10".
                applied.push_back(std::to_string(i) + "=" + std::to_string(rows.at(0).values.credits));
            });
    }
    ASSERT_TRUE(FramesUntil(pipeline, [&] { return applied.size() == 5; })) << pipeline.Waiting();
    EXPECT_EQ(acknowledged, 5);
    EXPECT_EQ(applied, (std::vector<std::string>{"1=10", "2=20", "3=30", "4=40", "5=50"}));
    EXPECT_EQ(Credits("STEAM_0:0:1"), "50");
    pipeline.Stop(5s);
    EXPECT_EQ(SpoolPending(), 0u);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(lines.empty()) << lines.front();
}

// A save the spool could not write is not acknowledged and never reaches the network on its own:
// its changes go out once, inside the caller's next save.
TEST_F(NetworkPipelineTest, ASaveTheSpoolCouldNotWriteIsRefusedAndGoesOutOnceWithTheNextSave) {
    CRPG_NetworkPipeline pipeline(Collect());
    pipeline.Start(settings);
    std::vector<std::string> told;
    int applied = 0;
    auto save = [&](std::vector<spool_save> saves) {
        pipeline.Save(
            std::move(saves), [&](bool ok) { told.push_back(ok ? "kept" : "refused"); },
            [&](const std::vector<network_row> &) { ++applied; });
    };
    save(Gain("STEAM_0:0:9", 5));
    ASSERT_TRUE(FramesUntil(pipeline, [&] { return applied == 1; }));

    CRPG_NetworkSpool::failing_appends_for_tests = 1;
    save(Continued("STEAM_0:0:9", 5, 20));
    ASSERT_TRUE(FramesUntil(pipeline, [&] { return told.size() == 2; }));
    EXPECT_EQ(told.back(), "refused");
    EXPECT_EQ(CRPG_NetworkSpool::failing_appends_for_tests, 0);
    EXPECT_EQ(
        Count("Error: Saves could not be written to " + settings.spool_path + " (database or disk is full"),
        1u);
    // The refused 20 go in front of the 3 gained since, counted from the base the refused save had.
    save(Continued("STEAM_0:0:9", 5, 23));
    ASSERT_TRUE(FramesUntil(pipeline, [&] { return applied == 2 && pipeline.Waiting() == 0; }));
    EXPECT_EQ(told.back(), "kept");
    // Time for a batch that should not exist to arrive.
    FramesUntil(pipeline, [] { return false; }, 300ms);
    EXPECT_EQ(applied, 2);
    EXPECT_EQ(Credits("STEAM_0:0:9"), "28");
    pipeline.Stop(5s);
    EXPECT_EQ(SpoolPending(), 0u);
}

TEST_F(NetworkPipelineTest, AnOutageKeepsTheSavesInTheSpoolUntilTheDatabaseIsBack) {
    CRPG_NetworkPipeline pipeline(Collect());
    pipeline.Start(settings);
    server.Kill();
    int acknowledged = 0;
    for (int i = 0; i < 3; ++i)
        pipeline.Save(Gain("STEAM_0:0:2", 7), [&](bool ok) { acknowledged += ok; });
    ASSERT_TRUE(FramesUntil(pipeline, [&] { return pipeline.Outage(); }));
    FramesUntil(pipeline, [] { return false; }, 1500ms); // retries while it is out
    EXPECT_EQ(acknowledged, 3) << "in the spool while the database is out";
    EXPECT_EQ(Count("Warning: The network database cannot be reached"), 1u) << "said once";
    EXPECT_EQ(pipeline.Waiting(), 1u) << "the saves of one frame are one batch";

    ASSERT_TRUE(server.Restart()) << server.Error();
    ASSERT_TRUE(FramesUntil(pipeline, [&] { return pipeline.Waiting() == 0; }, 40s));
    EXPECT_FALSE(pipeline.Outage());
    EXPECT_EQ(Count("Notice: The network database is reached again"), 1u);
    EXPECT_EQ(Credits("STEAM_0:0:2"), "21");
}

TEST_F(NetworkPipelineTest, BatchesLeftAtAStopGoFirstAtTheNextStartAndCountOnce) {
    {
        CRPG_NetworkPipeline first(Collect());
        first.Start(settings);
        server.Kill();
        first.Save(Gain("STEAM_0:0:3", 5));
        ASSERT_TRUE(FramesUntil(first, [&] { return first.Waiting() == 1; }));
        first.Save(Gain("STEAM_0:0:3", 6));
        ASSERT_TRUE(FramesUntil(first, [&] { return first.Waiting() == 2; }));
        first.Stop(0ms);
    }
    ASSERT_EQ(SpoolPending(), 2u);
    ASSERT_TRUE(server.Restart()) << server.Error();

    // The first batch reached the database, but its answer never came back: it is still pending.
    {
        CRPG_NetworkSpool spool;
        std::vector<spool_batch> pending;
        ASSERT_TRUE(spool.Open(settings.spool_path) && spool.Pending(pending)) << spool.LastError();
        CRPG_MariaDBConnection db(*library);
        Open(db, server.Settings());
        bool rule = true;
        std::string error;
        ASSERT_TRUE(CRPG_NetworkSchema::Ensure(db, true, rule, error)) << error;
        std::vector<network_row> rows;
        ASSERT_EQ(CRPG_NetworkBatches::Apply(db, pending.at(0), rule, settings.rules, settings.fresh, (long long)time(nullptr), rows, error),
                  BatchOutcome::Applied)
            << error;
    }

    CRPG_NetworkPipeline second(Collect());
    second.Start(settings);
    int applied = 0;
    second.Save(Gain("STEAM_0:0:3", 100), nullptr, [&](const std::vector<network_row> &) { ++applied; });
    ASSERT_TRUE(FramesUntil(second, [&] { return applied == 1; }));
    EXPECT_EQ(second.Waiting(), 0u) << "the batches left went first";
    EXPECT_EQ(Credits("STEAM_0:0:3"), "111") << "each of the three counted once";
    second.Stop(5s);
    EXPECT_EQ(SpoolPending(), 0u);
}

TEST_F(NetworkPipelineTest, NoFrameWaitsForADatabaseThatHoldsItsAnswer) {
    CRPG_NetworkPipeline pipeline(Collect());
    pipeline.Start(settings);
    ASSERT_TRUE(server.Pause());
    auto longest = 0us;
    auto give_up = std::chrono::steady_clock::now() + 3s;
    int acknowledged = 0, posted = 0;
    for (int frame = 0; std::chrono::steady_clock::now() < give_up; ++frame) {
        auto start = std::chrono::steady_clock::now();
        if (frame % 10 == 0) {
            pipeline.Save(Gain("STEAM_0:0:4", 1), [&](bool ok) { acknowledged += ok; });
            ++posted;
        }
        pipeline.Frame();
        longest = std::max(longest, std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - start));
        std::this_thread::sleep_for(1ms);
    }
    // A frame that waited for the paused server would take its read timeout, 2 s. How long a frame
    // takes meanwhile is BM_NetworkGameThread/frame_while_database_silent's figure.
    EXPECT_LT(longest, fixture::kWaitBound) << "a frame waited";
    EXPECT_GT(acknowledged, 20) << "saves are acknowledged from the spool while the database says nothing";
    ASSERT_TRUE(server.Resume());
    ASSERT_TRUE(FramesUntil(pipeline, [&] { return acknowledged == posted && pipeline.Waiting() == 0; }, 60s));
    EXPECT_EQ(Credits("STEAM_0:0:4"), std::to_string(posted));
    pipeline.Stop(5s);
}

TEST_F(NetworkPipelineTest, ACopiedServerRootTakesANewIdInsteadOfLosingItsSaves) {
    Play(settings, "STEAM_0:0:5", 2);
    // The root is copied to a second server, whose spool then holds the first one's id.
    network_settings copy = settings;
    // The same id arriving from another folder is what gives the copy away.
    copy.game_dir = "/srv/b/cstrike";
    copy.spool_path = spool_dir.path() + "/copied-spool.db";
    // Play has stopped its pipeline, so the file is at rest when it is copied, with batches 1 and
    // 2 behind it.
    std::filesystem::copy_file(settings.spool_path, copy.spool_path);
    Play(copy, "STEAM_0:0:5", 1);
    EXPECT_EQ(Count("Warning: This server's id cannot be used: it is registered to game1:/srv/a/cstrike"), 1u);
    // Both go on with their own ids: batch 3 of each counts.
    Play(settings, "STEAM_0:0:5", 1);
    Play(copy, "STEAM_0:0:5", 1);
    // 2 + 1 + 1 + 1 over the four runs. A save dropped because its number was already known under
    // the shared id would leave less.
    EXPECT_EQ(Credits("STEAM_0:0:5"), "5");
    EXPECT_EQ(Count("Warning: This server's id"), 1u) << "only the copy changed its id, once";
}

// Also once the network has forgotten the ids of the batches it applied.
TEST_F(NetworkPipelineTest, ASpoolRestoredFromABackupTakesANewIdInsteadOfLosingItsSaves) {
    CRPG_MariaDBConnection db(*library);
    Open(db, server.Settings());
    for (bool forgotten : {false, true}) {
        SCOPED_TRACE(forgotten ? "the batches' ids forgotten" : "the batches' ids kept");
        const char *steamid = forgotten ? "STEAM_0:0:7" : "STEAM_0:0:6";
        settings.spool_path = spool_dir.path() + "/spool-" + steamid + ".db";
        settings.game_dir = std::string("/srv/") + steamid + "/cstrike";
        lines.clear();
        Play(settings, steamid, 1);
        const std::string backup = spool_dir.path() + "/backup-" + steamid + ".db";
        std::filesystem::copy_file(settings.spool_path, backup);
        Play(settings, steamid, 2);
        std::string error;
        if (forgotten) {
            ASSERT_GT(CRPG_NetworkRanks::ForgetAppliedBefore(db, (long long)time(nullptr) + 10, error), 0) << error;
        }
        std::filesystem::copy_file(backup, settings.spool_path, std::filesystem::copy_options::overwrite_existing);
        // Its next batch would carry a number the network has applied already.
        Play(settings, steamid, 1);
        EXPECT_EQ(Count("Warning: This server's id cannot be used: the network has seen its batch 3"), 1u);
        EXPECT_EQ(Credits(steamid), "4");
    }
}

TEST_F(NetworkPipelineTest, APlayersRowComesFromTheNetworkOrDuringAnOutageFromTheLastOneSeenHere) {
    CRPG_NetworkPipeline pipeline(Collect());
    pipeline.Start(settings);
    int applied = 0;
    pipeline.Save(Gain("STEAM_0:0:7", 42), nullptr, [&](const std::vector<network_row> &) { ++applied; });
    ASSERT_TRUE(FramesUntil(pipeline, [&] { return applied == 1; }));
    // Another server changes him meanwhile: the network's row is what a lookup finds.
    {
        CRPG_MariaDBConnection db(*library);
        Open(db, server.Settings());
        // Written past the pipeline, so 42 is still what this server saved last, and only a real
        // query can answer 50.
        ASSERT_TRUE(db.Execute("UPDATE players SET credits = 50 WHERE steamid = 'STEAM_0:0:7'")) << db.Error();
    }
    spool_player_key key{"Player", "STEAM_0:0:7", true};
    std::vector<std::string> answers;
    // Folds the result, the credits and the source into one string, such as "found/50/network", so
    // a single comparison covers all three.
    auto remember = [&](StoredLookup found, const network_row &row, bool from_spool) {
        answers.push_back(std::string(found == StoredLookup::Found ? "found" : found == StoredLookup::Missing ? "missing" : "failed") +
                          "/" + std::to_string(row.values.credits) + (from_spool ? "/spool" : "/network"));
    };
    pipeline.Lookup(key, remember);
    pipeline.Lookup(spool_player_key{"Nobody", "STEAM_0:1:99", true}, remember);
    ASSERT_TRUE(FramesUntil(pipeline, [&] { return answers.size() == 2; }));
    EXPECT_EQ(answers, (std::vector<std::string>{"found/50/network", "missing/0/network"}));

    server.Kill();
    answers.clear();
    pipeline.Lookup(key, remember);
    pipeline.Lookup(spool_player_key{"Nobody", "STEAM_0:1:99", true}, remember);
    ASSERT_TRUE(FramesUntil(pipeline, [&] { return answers.size() == 2; }));
    // 50 and not 42: the row found by the earlier lookup replaced the one from this server's own
    // save as the last one seen.
    EXPECT_EQ(answers, (std::vector<std::string>{"found/50/spool", "missing/0/spool"}));
    EXPECT_TRUE(pipeline.Outage());
    EXPECT_EQ(Count("Warning: The network database cannot be reached"), 1u);

    // Other work in turn with the batches, answered later.
    ASSERT_TRUE(server.Restart()) << server.Error();
    std::string count;
    bool answered = false;
    auto ask = [&] {
        // The first function does the work on the pipeline's connection and returns false with a
        // text on failure; the second receives the outcome. A failed try leaves answered false, so
        // the loop below asks again.
        pipeline.Ask(
            [&count](CRPG_MariaDBConnection &db, std::string &error) {
                MariaDBResult result;
                if (!db.Execute("SELECT COUNT(*) FROM players", {}, &result)) {
                    error = db.Error();
                    return false;
                }
                count = result.rows.at(0).at(0).value_or("");
                return true;
            },
            [&](bool ok, const std::string &) { answered = ok; });
    };
    // Within the pause after the outage a question may be answered from no connection: asked again.
    for (int tries = 0; tries < 200 && !answered; ++tries) {
        ask();
        // The condition runs a frame of its own and then gives false through the comma operator,
        // so each try lasts its full 100 ms before answered is looked at.
        FramesUntil(pipeline, [&] { return pipeline.Frame(), false; }, 100ms);
    }
    EXPECT_TRUE(answered);
    // One row, the saved player's: looking up "Nobody" twice created none.
    EXPECT_EQ(count, "1");
    EXPECT_FALSE(pipeline.Outage());
    EXPECT_EQ(Count("Notice: The network database is reached again"), 1u);
    pipeline.Stop(5s);
}

} // namespace

namespace {

// The first server fixes the matching rule; one set otherwise says so once and follows it.
TEST_F(NetworkPipelineTest, TheNetworksMatchingRuleWinsAndADifferentOneIsSaidOnce) {
    // This run creates the tables, and with them the network's rule of matching by SteamID.
    Play(settings, "STEAM_0:0:8", 1);
    network_settings by_name = settings;
    by_name.steamid_save = false;
    CRPG_NetworkPipeline pipeline(Collect());
    pipeline.Start(by_name);
    // No frame has run yet, so the pipeline still reports its own setting. After the first applied
    // save it must report the network's instead.
    EXPECT_FALSE(pipeline.SteamidSave());
    int applied = 0;
    pipeline.Save(Gain("STEAM_0:0:8", 1), nullptr, [&](const std::vector<network_row> &) { ++applied; });
    ASSERT_TRUE(FramesUntil(pipeline, [&] { return applied == 1; }));
    EXPECT_TRUE(pipeline.SteamidSave());
    // The report must come once, although the pipeline goes on working under a rule other than its
    // own.
    EXPECT_EQ(Count("Warning: havlok_steamid_save is 0 here, but the network database was made matching players "
                    "by SteamID"),
              1u);
    // Matched by SteamID alone: the same row, both gains on it.
    EXPECT_EQ(Credits("STEAM_0:0:8"), "2");
    pipeline.Stop(5s);
}

// During an outage a player who comes back finds what he saved here, not what the network had.
TEST_F(NetworkPipelineTest, DuringAnOutageTheLastRowIsTheLastSaveHandedOver) {
    CRPG_NetworkPipeline pipeline(Collect());
    pipeline.Start(settings);
    server.Kill();
    bool in_spool = false;
    pipeline.Save(Gain("STEAM_0:0:9", 30), [&](bool ok) { in_spool = ok; });
    ASSERT_TRUE(FramesUntil(pipeline, [&] { return in_spool; }));
    std::string answer;
    auto look_up = [&] {
        answer.clear();
        pipeline.Lookup(spool_player_key{"Player", "STEAM_0:0:9", true},
                        [&](StoredLookup found, const network_row &row, bool from_spool) {
                            answer = std::string(found == StoredLookup::Found ? "found/" : "other/") +
                                     std::to_string(row.values.credits) + (from_spool ? "/spool" : "/network");
                        });
        return FramesUntil(pipeline, [&] { return !answer.empty(); }, 30s);
    };
    ASSERT_TRUE(look_up());
    EXPECT_EQ(answer, "found/30/spool");
    // Handed over in the same frame as the lookup, as at a map change: the lookup finds it all the same.
    pipeline.Save(Gain("STEAM_0:0:9", 45));
    ASSERT_TRUE(look_up());
    EXPECT_EQ(answer, "found/45/spool");
    pipeline.Stop(1s);
}

// A save the database refuses is set aside, named once and kept in the spool; an ordinary
// player's save after it goes in at once, and the one set aside goes in at the next start.
TEST_F(NetworkPipelineTest, ARefusedSaveIsSetAsideAndTheNextStartTriesItAgain) {
    CRPG_MariaDBConnection db(*library);
    Open(db, server.Settings());
    bool rule = true;
    std::string error;
    ASSERT_TRUE(CRPG_NetworkSchema::Ensure(db, true, rule, error)) << error;
    ASSERT_TRUE(db.Execute("CREATE TRIGGER refuse BEFORE INSERT ON players FOR EACH ROW IF NEW.steamid = "
                           "'STEAM_0:0:66' THEN SIGNAL SQLSTATE '22001' SET MYSQL_ERRNO = 1406, MESSAGE_TEXT = "
                           "'refused by the test'; END IF"))
        << db.Error();
    auto refused_credits = [&] {
        auto rows = fixture::Rows(db, "SELECT credits FROM players WHERE steamid = 'STEAM_0:0:66'");
        return rows.empty() ? std::string("none") : rows[0][0].value_or("NULL");
    };
    {
        CRPG_NetworkPipeline pipeline(Collect());
        pipeline.Start(settings);
        int applied = 0;
        auto count = [&](const std::vector<network_row> &) { ++applied; };
        pipeline.Save(Gain("STEAM_0:0:66", 10), nullptr, count);
        pipeline.Save(Gain("STEAM_0:0:67", 20), nullptr, count);
        ASSERT_TRUE(FramesUntil(pipeline, [&] { return applied == 2; })) << (lines.empty() ? "" : lines.back());
        pipeline.Save(Gain("STEAM_0:0:68", 30), nullptr, count);
        ASSERT_TRUE(FramesUntil(pipeline, [&] { return applied == 3; }));
        EXPECT_EQ(Credits("STEAM_0:0:67"), "20");
        EXPECT_EQ(Credits("STEAM_0:0:68"), "30");
        EXPECT_EQ(refused_credits(), "none");
        const std::vector<storage_set_aside> aside = pipeline.SetAside();
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(aside[0].player, "Player");
        EXPECT_NE(aside[0].reason.find("refused by the test"), std::string::npos) << aside[0].reason;
        EXPECT_GT(aside[0].since, 0);
        EXPECT_EQ(Count("Error: The network database refused the save of Player ("), 1u);
        EXPECT_EQ(Count("Error"), 1u) << lines.front();
        pipeline.Stop(5s);
    }
    EXPECT_EQ(SpoolPending(), 1u);
    ASSERT_TRUE(db.Execute("DROP TRIGGER refuse")) << db.Error();
    lines.clear();
    {
        CRPG_NetworkPipeline pipeline(Collect());
        pipeline.Start(settings);
        ASSERT_TRUE(FramesUntil(pipeline, [&] { return refused_credits() == "10"; }));
        EXPECT_TRUE(pipeline.SetAside().empty());
        pipeline.Stop(5s);
    }
    EXPECT_EQ(SpoolPending(), 0u);
    ASSERT_EQ(lines.size(), 1u) << lines.front();
    EXPECT_EQ(lines[0], "Notice: The 1 batches of saves the last run left in the spool have reached the network database");
}

// Players leaving at once: their saves reach the spool and the network together, in one
// transaction rather than one each.
TEST_F(NetworkPipelineTest, SavesHandedOverTogetherGoInOneTransaction) {
    CRPG_MariaDBConnection db(*library);
    Open(db, server.Settings());
    CRPG_NetworkPipeline pipeline(Collect());
    pipeline.Start(settings);
    // The connection and the schema first, so that only the saves' work is counted.
    bool asked = false;
    pipeline.Ask([](CRPG_MariaDBConnection &, std::string &) { return true; }, [&](bool, const std::string &) {
        asked = true;
    });
    ASSERT_TRUE(FramesUntil(pipeline, [&] { return asked; }));
    auto commits = [&] { return std::stol(Value(db, "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME = "
                                         "'COM_COMMIT'")
                                       .value_or("0")); };
    const long before = commits();
    int applied = 0;
    for (int i = 0; i < 200; ++i)
        pipeline.Save(Gain(("STEAM_0:1:" + std::to_string(i)).c_str(), 1), nullptr,
                      [&](const std::vector<network_row> &rows) { applied += (int)rows.size(); });
    ASSERT_TRUE(FramesUntil(pipeline, [&] { return applied == 200; })) << applied;
    EXPECT_LE(commits() - before, 2) << "a transaction per save is back";
    EXPECT_EQ(Credits("STEAM_0:1:199"), "1");
    pipeline.Stop(5s);
    EXPECT_EQ(SpoolPending(), 0u);
}

// The port of a server that is out, held by the test (bound, not listening: a connection is
// refused), so that another test's server started meanwhile cannot take it and the saves.
class PortHeld {
  public:
    explicit PortHeld(unsigned port) : m_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        int on = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons((uint16_t)port);
        m_bound = m_fd >= 0 && bind(m_fd, (const sockaddr *)&addr, sizeof addr) == 0;
    }
    ~PortHeld() { Release(); }
    PortHeld(const PortHeld &) = delete;
    PortHeld &operator=(const PortHeld &) = delete;
    bool Bound() const { return m_bound; }
    void Release() {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }

  private:
    int m_fd;
    bool m_bound = false;
};

// Through an outage each player's saves wait as one behind the batch on its way, the spool removed
// meanwhile is written anew from them, and once the database is back every player's row holds
// exactly what he earned, each caller answered with the row his save went into.
TEST_F(NetworkPipelineTest, SavesWaitingThroughAnOutageAreFoldedPerPlayerAndCountOnce) {
    CRPG_NetworkPipeline pipeline(Collect());
    pipeline.Start(settings);
    server.Kill();
    PortHeld port(settings.db.port);
    ASSERT_TRUE(port.Bound());
    const char *ids[] = {"STEAM_0:0:41", "STEAM_0:0:42", "STEAM_0:0:43"};
    uint32_t total[3] = {};
    struct answer {
        int player;
        bool got = false;
        std::vector<network_row> rows;
    };
    std::deque<answer> answers; // their places stay
    int acknowledged = 0;
    auto save = [&](int p, uint32_t gain) {
        answers.push_back(answer{p, false, {}});
        answer &asked = answers.back();
        pipeline.Save(
            Continued(ids[p], total[p], gain), [&](bool ok) { acknowledged += ok; },
            [&asked](const std::vector<network_row> &rows) {
                asked.got = true;
                asked.rows = rows;
            });
        total[p] += gain;
    };
    for (int p = 0; p < 3; ++p)
        save(p, 1);
    ASSERT_TRUE(FramesUntil(pipeline, [&] { return pipeline.Outage(); }));
    for (int round = 0; round < 20; ++round) {
        if (round == 10) {
            for (const char *suffix : {"", "-wal", "-shm"})
                std::filesystem::remove(settings.spool_path + suffix);
        }
        for (int p = 0; p < 3; ++p) {
            save(p, (uint32_t)(round + 2 + p));
            pipeline.Frame();
        }
        FramesUntil(pipeline, [] { return false; }, 60ms); // the batch on its way is retried meanwhile
    }
    ASSERT_TRUE(FramesUntil(pipeline, [&] { return acknowledged == 63; })) << acknowledged;
    FramesUntil(pipeline, [] { return false; }, 300ms); // the last folds written
    EXPECT_EQ(pipeline.Waiting(), 2u) << "the batch on its way, and one save per player behind it";
    EXPECT_EQ(Count("Warning: The spool " + settings.spool_path + " was removed or cut short"), 1u)
        << ::testing::PrintToString(lines);

    port.Release();
    ASSERT_TRUE(server.Restart()) << server.Error();
    ASSERT_TRUE(FramesUntil(pipeline, [&] { return pipeline.Waiting() == 0; }, 40s));
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(Credits(ids[p]), std::to_string(total[p])) << ids[p];
    for (size_t n = 0; n < answers.size(); ++n) {
        SCOPED_TRACE("save " + std::to_string(n));
        ASSERT_TRUE(answers[n].got);
        ASSERT_EQ(answers[n].rows.size(), 1u);
        // The first saves went out alone; every later one became one with its player's newest.
        EXPECT_EQ(answers[n].rows[0].values.credits, n < 3 ? 1u : total[answers[n].player]);
    }
    pipeline.Stop(5s);
    EXPECT_EQ(SpoolPending(), 0u) << "a batch folded in is still in the spool";
}

// A kill of the server at any moment, with folds running or written, during an outage or while
// batches go out, loses no save that was acknowledged and applies none twice.
TEST_F(NetworkPipelineTest, AKillWhileSavesAreFoldedLosesNothingAndCountsNothingTwice) {
    struct Report {
        int32_t player;
        uint32_t total;
        int32_t acknowledged;
    };
    const unsigned seed = (unsigned)std::chrono::steady_clock::now().time_since_epoch().count();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    for (int round = 0; round < 16; ++round) {
        const bool outage = round < 3;
        SCOPED_TRACE("round " + std::to_string(round) + (outage ? " in an outage" : ""));
        const std::string ids[] = {"STEAM_0:1:5" + std::to_string(round) + "0",
                                   "STEAM_0:1:5" + std::to_string(round) + "1"};
        std::unique_ptr<PortHeld> port;
        if (outage) {
            server.Kill();
            port = std::make_unique<PortHeld>(settings.db.port);
            ASSERT_TRUE(port->Bound());
        }
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            CRPG_NetworkPipeline pipeline([](const char *, const std::string &) {});
            pipeline.Start(settings);
            uint32_t total[2] = {};
            for (int n = 0;; ++n) {
                const int p = n % 2;
                const uint32_t gain = (uint32_t)(n % 5 + 1);
                Report handed{p, total[p] + gain, 0};
                if (write(fds[1], &handed, sizeof handed) != (ssize_t)sizeof handed)
                    _exit(4);
                pipeline.Save(Continued(ids[p].c_str(), total[p], gain), [fd = fds[1], handed](bool ok) {
                    Report acked = handed;
                    acked.acknowledged = 1;
                    if (ok && write(fd, &acked, sizeof acked) != (ssize_t)sizeof acked)
                        _exit(4);
                });
                total[p] += gain;
                pipeline.Frame();
                usleep(1000);
            }
        }
        close(fds[1]);
        usleep(outage ? std::uniform_int_distribution<unsigned>(200000, 1500000)(random)
                      : std::uniform_int_distribution<unsigned>(100000, 400000)(random));
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child failed by itself: " << status;
        // Per player the totals handed over, and the highest acknowledged.
        std::set<uint32_t> handed[2] = {{0}, {0}};
        uint32_t acknowledged[2] = {};
        Report report;
        while (read(fds[0], &report, sizeof report) == (ssize_t)sizeof report) {
            if (report.acknowledged)
                acknowledged[report.player] = std::max(acknowledged[report.player], report.total);
            else
                handed[report.player].insert(report.total);
        }
        close(fds[0]);
        EXPECT_GT(acknowledged[0], 0u) << "the child never got as far as a save";

        if (outage) {
            port.reset();
            ASSERT_TRUE(server.Restart()) << server.Error();
        }
        {
            CRPG_NetworkPipeline pipeline(Collect());
            pipeline.Start(settings);
            pipeline.Stop(20s); // what the spool holds goes out first
        }
        EXPECT_EQ(SpoolPending(), 0u);
        for (int p = 0; p < 2; ++p) {
            SCOPED_TRACE(ids[p]);
            std::string stored = Credits(ids[p].c_str());
            uint32_t credits = stored == "none" ? 0 : (uint32_t)std::stoul(stored);
            EXPECT_GE(credits, acknowledged[p]) << "an acknowledged save lost";
            EXPECT_TRUE(handed[p].count(credits)) << credits << " is no total he ever had: a save counted twice";
        }
    }
}

} // namespace
