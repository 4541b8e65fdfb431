// The script's `realtime SECONDS`: the frames of `wait` against the wall clock, each at its due
// time, as on a real server where work handed to other threads comes back frames later.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/script_commands.h"
#include "engine/frame_schedule.h"
#include "sim_server_fixture.h"
#include "wait_bound.h"

namespace {

using Clock = std::chrono::steady_clock;

double Between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

class RealTimeFrames : public fixture::SimServerTest {
  protected:
    static constexpr int kTickRate = 66;
    static constexpr double kInterval = 1.0 / kTickRate;

    // Times each frame as the game sees it; one frame may be made to overrun.
    struct Watcher {
        RealTimeFrames *test;
        void GameFrame(bool) {
            test->m_starts.push_back(Clock::now());
            if ((long)test->m_starts.size() == test->m_slow_frame) {
                std::this_thread::sleep_for(test->m_slow_for);
                test->m_slow_end = Clock::now();
            }
            test->m_server->hooks().SetRes(MRES_IGNORED);
        }
    };

    RealTimeFrames() : SimServerTest(kTickRate) {}
    ~RealTimeFrames() override { m_runner.reset(); }

    void SetUp() override {
        std::string why;
        ASSERT_TRUE(m_server->Start(why)) << why;
        m_server->StartMap("de_dust2");
        m_runner.emplace(*m_server, false);
        void *gamedll = m_server->PluginServerFactory()(INTERFACEVERSION_SERVERGAMEDLL, nullptr);
        ASSERT_NE(gamedll, nullptr);
        ASSERT_TRUE(SourceHook::AddMemberHook(&m_server->hooks(), 1, gamedll, &IServerGameDLL::GameFrame,
                                              "IServerGameDLL::GameFrame",
                                              SourceHook::MakeDelegate(&m_watcher, &Watcher::GameFrame), false));
    }

    // Runs one script line; the frames it ran and the wall time it took.
    bool Run(const std::string &line, long &frames, double &seconds) {
        const int before = m_server->Globals()->tickcount;
        m_starts.clear();
        m_called = Clock::now();
        const bool ok = m_runner->RunLine(1, line);
        seconds = Between(m_called, Clock::now());
        frames = m_server->Globals()->tickcount - before;
        return ok;
    }

    std::string Transcript() {
        fflush(m_out);
        return std::string(m_buffer, m_size);
    }

    std::optional<ScriptRunner> m_runner;
    Watcher m_watcher{this};
    std::vector<Clock::time_point> m_starts;
    Clock::time_point m_called;
    long m_slow_frame = 0; // 1-based; 0 for none
    std::chrono::milliseconds m_slow_for{0};
    Clock::time_point m_slow_end;
};

TEST_F(RealTimeFrames, RunsTheTicksOfTheSecondsAtTheirDueTimes) {
    long frames = 0;
    double seconds = 0;
    ASSERT_TRUE(Run("realtime 0.5", frames, seconds)) << Transcript();
    EXPECT_EQ(frames, 33); // ceil(66 * 0.5), as `wait 0.5`
    EXPECT_GE(seconds, 0.45);
    // Only frames that each waited for much more than their tick would take this long.
    EXPECT_LE(seconds, 10.0);
    // Not a burst and a sleep: frame N starts no earlier than N ticks after the call.
    ASSERT_EQ((long)m_starts.size(), frames);
    for (size_t i = 0; i < m_starts.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        EXPECT_GE(Between(m_called, m_starts[i]), (double)(i + 1) * kInterval - 1e-6);
    }
    // Nor a sleep and a burst: they are spread over the ticks.
    EXPECT_GE(Between(m_starts.front(), m_starts.back()), 0.9 * (double)(frames - 1) * kInterval);

    // `wait` still runs its frames as fast as it can: waiting for their ticks would take 10 s.
    ASSERT_TRUE(Run("wait 10", frames, seconds));
    EXPECT_EQ(frames, 660);
    EXPECT_LT(seconds, fixture::kWaitBound.count());
}

TEST_F(RealTimeFrames, AFrameThatOverranIsFollowedAtOnceAndThenAtTheTickRate) {
    m_slow_frame = 5;
    // Over six ticks, and ending some 11 ms before the next tick of the old schedule would be due.
    m_slow_for = std::chrono::milliseconds(95);
    long frames = 0;
    double seconds = 0;
    ASSERT_TRUE(Run("realtime 0.3", frames, seconds)) << Transcript();
    ASSERT_EQ(frames, 20);
    ASSERT_EQ((long)m_starts.size(), frames);

    // The missed ticks are not made up: the rest keep the tick from the frame after the slow one
    // (which starts at once: FrameSchedule's test shows it without the wall clock).
    for (size_t i = 6; i < m_starts.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        EXPECT_GE(Between(m_starts[5], m_starts[i]), (double)(i - 5) * kInterval - 1e-3);
    }
    EXPECT_GE(seconds, 19 * kInterval + 0.095);
}

TEST_F(RealTimeFrames, TakesTheArgumentsOfWait) {
    struct Case {
        const char *line;
        bool ok;
        const char *error; // what the transcript says when it fails
    } cases[] = {
        {"realtime 0", true, ""},
        {"realtime ten", false,
         "[error] line 1: realtime: \"ten\" is not a number of seconds from 0 to 100000000 frames' worth"},
        {"realtime -0.5", false,
         "[error] line 1: realtime: \"-0.5\" is not a number of seconds from 0 to 100000000 frames' worth"},
        {"realtime 1e400", false,
         "[error] line 1: realtime: \"1e400\" is not a number of seconds from 0 to 100000000 frames' worth"},
        // 100000001 frames at 66 a second
        {"realtime 1515152", false,
         "[error] line 1: realtime: \"1515152\" is not a number of seconds from 0 to 100000000 frames' "
         "worth"},
        {"realtime", false, "[error] line 1: usage: realtime SECONDS"},
        {"realtime 1 2", false, "[error] line 1: usage: realtime SECONDS"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const size_t printed = Transcript().size();
        long frames = -1;
        double seconds = 0;
        EXPECT_EQ(Run(c.line, frames, seconds), c.ok);
        EXPECT_EQ(frames, 0);
        // A refused line runs none of the seconds it names.
        EXPECT_LT(seconds, fixture::kWaitBound.count());
        const std::string said = Transcript().substr(printed);
        EXPECT_EQ(said, c.ok ? std::string() : std::string(c.error) + "\n");
    }
}

// The schedule alone, on made-up times: frames a tick apart; one asked for after its due time
// starts at once and the next is a tick after it; none is made up.
TEST(FrameSchedule, FramesKeepTheTickAndALateOneStartsAtOnceWithoutMakingUp) {
    using Clock = FrameSchedule::Clock;
    using std::chrono::milliseconds;
    const Clock::time_point t0{};
    FrameSchedule schedule(t0, 100); // 10 ms a tick
    EXPECT_EQ(schedule.Next(t0), t0 + milliseconds(10));
    EXPECT_EQ(schedule.Next(t0 + milliseconds(10)), t0 + milliseconds(20));
    // The frame due at 30 ms is asked for at 95 ms, after the one before overran.
    EXPECT_EQ(schedule.Next(t0 + milliseconds(95)), t0 + milliseconds(95));
    EXPECT_EQ(schedule.Next(t0 + milliseconds(96)), t0 + milliseconds(105));
    EXPECT_EQ(schedule.Next(t0 + milliseconds(105)), t0 + milliseconds(115));
    // Asked for early, a frame still waits for its own tick.
    EXPECT_EQ(schedule.Next(t0 + milliseconds(100)), t0 + milliseconds(125));
}

} // namespace
