/*
 * Drives the timer queue through a fake game clock and checks which callbacks run, in what order
 * and at what time. The fixture points the engine's globals at a local object, so a test moves
 * time by setting curtime and then calling RunEvents. Callbacks append to a shared log, which the
 * tests compare with the expected runs, along with the queue's own counters. A timer first falls
 * due at the current time plus its interval, and since the clock starts at 1, an interval of 2
 * means a first run at 3.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "havlok_engine.h"
#include "havlok_misc.h"

namespace {

// What the callbacks saw, in order: "name@time".
std::vector<std::string> g_runs;
CGlobalVars g_globals{false};

// The time logged is the clock of the frame, cut to a whole number, not the time the timer was
// due.
void record(const char *name) {
    g_runs.push_back(std::string(name) + "@" + std::to_string((int)g_globals.curtime));
}

void run_a(intptr_t *, int) { record("a"); }
void run_b(intptr_t *, int) { record("b"); }
void run_c(intptr_t *, int) { record("c"); }

class TimerQueue : public ::testing::Test {
  protected:
    void SetUp() override {
        g_runs.clear();
        g_globals = CGlobalVars{false};
        g_globals.curtime = 1.0f;
        s_globals = &g_globals;
        CRPG_Timer::Init();
    }
    void TearDown() override {
        CRPG_Timer::FreeMemory();
        s_globals = nullptr;
    }
    // One server frame at the given game time.
    void FrameAt(float time) {
        g_globals.curtime = time;
        CRPG_Timer::RunEvents();
    }
};

TEST_F(TimerQueue, EmptyQueueStaysEmpty) {
    FrameAt(5.0f);
    EXPECT_EQ(CRPG_Timer::nextrun_tm, 0.0f);
    EXPECT_EQ(CRPG_Timer::ll_count, 0u);
}

// With interval 2 and three repeats the runs fall at 3, 5 and 7. The frames go on to 9 because
// that is where a fourth run would show.
TEST_F(TimerQueue, RepeatThreeRunsOnThreeDueTimesThenEnds) {
    CRPG_Timer::AddTimer(1.0f, 0, run_b, 0); // keeps the queue busy
    CRPG_Timer::AddTimer(2.0f, 3, run_a, 0);
    EXPECT_EQ(CRPG_Timer::ll_count, 2u);
    for (int t = 2; t <= 9; ++t)
        FrameAt((float)t);
    std::vector<std::string> a_runs;
    // The other timer runs in each of these frames, so its entries are filtered out.
    for (const std::string &run : g_runs) {
        if (run[0] == 'a')
            a_runs.push_back(run);
    }
    EXPECT_EQ(a_runs, (std::vector<std::string>{"a@3", "a@5", "a@7"}));
    EXPECT_EQ(CRPG_Timer::ll_count, 1u);
}

// The timer added first is due last, at 4, while the other two are both due at 3. Due time decides
// first, and order of adding only breaks the tie.
TEST_F(TimerQueue, EqualTimesRunInTheOrderAdded) {
    CRPG_Timer::AddTimer(3.0f, 0, run_c, 0);
    CRPG_Timer::AddTimer(2.0f, 0, run_a, 0);
    CRPG_Timer::AddTimer(2.0f, 0, run_b, 0);
    EXPECT_EQ(CRPG_Timer::nextrun_tm, 3.0f);
    FrameAt(2.5f); // nothing due yet
    FrameAt(4.0f);
    EXPECT_EQ(g_runs, (std::vector<std::string>{"a@4", "b@4", "c@4"}));
}

// Deleting the head does not recompute nextrun_tm. The frame at 2 finds nothing to run and only
// then moves it on to 4, or to 0 once the queue is empty.
TEST_F(TimerQueue, DeletedFirstTimerLeavesItsTimeUntilItComes) {
    CRPG_Timer *first = CRPG_Timer::AddTimer(1.0f, 0, run_a, 0);
    CRPG_Timer::AddTimer(3.0f, 0, run_b, 0);
    first->DelTimer();
    EXPECT_EQ(CRPG_Timer::nextrun_tm, 2.0f);
    FrameAt(2.0f);
    EXPECT_TRUE(g_runs.empty());
    EXPECT_EQ(CRPG_Timer::nextrun_tm, 4.0f);

    CRPG_Timer::ll_first->DelTimer();
    FrameAt(4.0f);
    EXPECT_TRUE(g_runs.empty());
    EXPECT_EQ(CRPG_Timer::nextrun_tm, 0.0f);
}

// The next due time is counted from the previous due time, not from the clock. At 5.5 the first
// four frames use up 2, 3, 4 and 5, and the last two run nothing because 6 is still ahead.
TEST_F(TimerQueue, AfterATimeJumpATimerCatchesUpOneRunPerFrame) {
    CRPG_Timer::AddTimer(1.0f, 0, run_a, 0); // due at 2
    g_globals.curtime = 5.5f;
    for (int frame = 0; frame < 6; ++frame)
        CRPG_Timer::RunEvents();
    EXPECT_EQ(g_runs.size(), 4u); // due at 2, 3, 4 and 5
    EXPECT_EQ(CRPG_Timer::nextrun_tm, 6.0f);
}

// An empty queue also shows a nextrun_tm of 0, so that value alone must not be taken to mean there
// is nothing to run.
TEST_F(TimerQueue, TimerDueAtGameTimeZeroStillRuns) {
    g_globals.curtime = 0.0f;
    CRPG_Timer::AddTimer(0.0f, 1, run_a, 0);
    CRPG_Timer::AddTimer(5.0f, 0, run_b, 0); // must not hide the earlier one
    EXPECT_EQ(CRPG_Timer::nextrun_tm, 0.0f);
    FrameAt(0.0f);
    EXPECT_EQ(g_runs, (std::vector<std::string>{"a@0"}));
    EXPECT_EQ(CRPG_Timer::nextrun_tm, 5.0f);
}

// ---- callbacks that change the queue while it runs ----

CRPG_Timer *g_due_victim = nullptr;
CRPG_Timer *g_later_victim = nullptr;
CRPG_Timer *g_self = nullptr;

void delete_victims(intptr_t *, int) {
    record("killer");
    if (g_due_victim)
        g_due_victim->DelTimer();
    if (g_later_victim)
        g_later_victim->DelTimer();
    // This timer repeats, so the pointers are cleared to keep a later run from deleting the same
    // timers again.
    g_due_victim = g_later_victim = nullptr;
}
void delete_self(intptr_t *, int) {
    record("self");
    g_self->DelTimer();
    g_self->DelTimer(); // a second delete must not free it twice
}
void add_timer(intptr_t *, int) {
    record("adder");
    CRPG_Timer::AddTimer(0.0f, 1, run_c, 0); // due now, but runs only from the next frame
}
void free_everything(intptr_t *, int) {
    record("freer");
    CRPG_Timer::FreeMemory();
}

TEST_F(TimerQueue, CallbacksMayDeleteAndAddTimersDuringARun) {
    CRPG_Timer::AddTimer(1.0f, 0, delete_victims, 0);
    g_due_victim = CRPG_Timer::AddTimer(1.0f, 0, run_a, 0); // due in the same frame, after the killer
    g_self = CRPG_Timer::AddTimer(1.0f, 2, delete_self, 0);
    CRPG_Timer::AddTimer(1.0f, 0, add_timer, 0);
    g_later_victim = CRPG_Timer::AddTimer(5.0f, 0, run_b, 0); // not due yet
    FrameAt(2.0f);
    EXPECT_EQ(g_runs, (std::vector<std::string>{"killer@2", "self@2", "adder@2"}));
    EXPECT_EQ(CRPG_Timer::ll_count, 3u); // the killer, the adder and the timer it added

    g_runs.clear();
    FrameAt(2.0f); // the same game time again: only the timer added during the run is due
    EXPECT_EQ(g_runs, (std::vector<std::string>{"c@2"}));
    EXPECT_EQ(CRPG_Timer::ll_count, 2u);
    EXPECT_EQ(CRPG_Timer::nextrun_tm, 3.0f);
}

// The callback frees its own timer while it is running, and the second timer, due in the same
// frame, must not run afterwards.
TEST_F(TimerQueue, CallbackMayFreeTheWholeQueue) {
    CRPG_Timer::AddTimer(1.0f, 0, free_everything, 0);
    CRPG_Timer::AddTimer(1.0f, 0, run_a, 0);
    FrameAt(2.0f);
    EXPECT_EQ(g_runs, (std::vector<std::string>{"freer@2"}));
    EXPECT_EQ(CRPG_Timer::ll_count, 0u);
    EXPECT_EQ(CRPG_Timer::nextrun_tm, 0.0f);
}

// ---- arguments ----

std::vector<intptr_t> g_args;
int g_argc = -1;

void keep_args(intptr_t *args, int argc) {
    g_args.assign(args, args + argc);
    g_argc = argc;
}

TEST_F(TimerQueue, ArgumentsArriveAsMachineWords) {
    struct Target {
        int value;
    } target{7};
    const char *text = "text";
    CRPG_Timer *timer = CRPG_Timer::AddTimer(1.0f, 0, keep_args, 4, &target, text, -5, UINT_MAX);
    ASSERT_NE(timer, nullptr);
    for (float t : {2.0f, 3.0f}) {
        g_args.clear();
        FrameAt(t);
        ASSERT_EQ(g_argc, 4);
        EXPECT_EQ(reinterpret_cast<Target *>(g_args[0])->value, 7);
        EXPECT_EQ(reinterpret_cast<const char *>(g_args[1]), text);
        // Narrowing back to 32 bits makes the check independent of how the value was widened to a
        // machine word.
        EXPECT_EQ((int)g_args[2], -5);
        EXPECT_EQ((unsigned)g_args[3], UINT_MAX);
    }

    g_argc = -1;
    // The four-argument timer is due at 4 as well. It was queued earlier and runs first, so the
    // count left in g_argc is the 0 from this one.
    CRPG_Timer::AddTimer(1.0f, 1, keep_args, 0);
    FrameAt(4.0f);
    EXPECT_EQ(g_argc, 0);
}

// Both too few and too many arguments are refused, as is a null callback, and the queue stays
// empty.
TEST_F(TimerQueue, ACountThatDiffersFromTheArgumentsAddsNothing) {
    EXPECT_EQ(CRPG_Timer::AddTimer(1.0f, 0, keep_args, 2, 1), nullptr);
    EXPECT_EQ(CRPG_Timer::AddTimer(1.0f, 0, keep_args, 0, 1), nullptr);
    EXPECT_EQ(CRPG_Timer::AddTimer(1.0f, 0, nullptr, 0), nullptr);
    EXPECT_EQ(CRPG_Timer::ll_count, 0u);
}

} // namespace
