// The network backend's worker thread: jobs run off the game thread in their order, their results
// come back only when the game thread takes them, and the unload waits for queued jobs only so long.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "storage/network_worker.h"
#include "wait_bound.h"

namespace {

using namespace std::chrono_literals;

// Takes finished jobs until n done calls have come back, as frames would; false after 5 s.
bool TakeUntil(CRPG_NetworkWorker &worker, size_t n, size_t &taken) {
    auto give_up = std::chrono::steady_clock::now() + 5s;
    while (taken < n && std::chrono::steady_clock::now() < give_up) {
        taken += worker.TakeFinished();
        std::this_thread::sleep_for(1ms);
    }
    return taken == n;
}

TEST(NetworkWorker, JobsRunOffTheGameThreadInOrderAndComeBackOnlyWhenTaken) {
    CRPG_NetworkWorker worker;
    worker.Start();
    const std::thread::id game = std::this_thread::get_id();
    std::vector<int> ran;       // written by the worker only
    std::vector<int> returned;  // written by the game thread only
    std::atomic<bool> off_game_thread{true}, done_on_game_thread{true};
    for (int i = 0; i < 200; ++i) {
        worker.Post(
            [&, i] {
                if (std::this_thread::get_id() == game)
                    off_game_thread = false;
                ran.push_back(i);
            },
            [&, i] {
                if (std::this_thread::get_id() != game)
                    done_on_game_thread = false;
                returned.push_back(i);
            });
    }
    // Nothing comes back by itself: the worker only queues what it finished.
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(returned.empty());
    size_t taken = 0;
    ASSERT_TRUE(TakeUntil(worker, 200, taken));
    EXPECT_EQ(worker.Outstanding(), 0u);
    EXPECT_EQ(worker.Stop(1s), 0u);
    std::vector<int> expected;
    for (int i = 0; i < 200; ++i)
        expected.push_back(i);
    EXPECT_EQ(ran, expected);
    EXPECT_EQ(returned, expected);
    EXPECT_TRUE(off_game_thread);
    EXPECT_TRUE(done_on_game_thread);
}

// Posting is what a frame does while the worker is busy: it must not wait for the job.
TEST(NetworkWorker, PostingAndTakingNeverWaitForARunningJob) {
    CRPG_NetworkWorker worker;
    worker.Start();
    std::atomic<bool> release{false}, running{false};
    worker.Post([&] {
        running = true;
        auto give_up = std::chrono::steady_clock::now() + 5s;
        while (!release && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(1ms);
    });
    while (!running)
        std::this_thread::sleep_for(1ms);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i) {
        worker.Post([] {});
        worker.TakeFinished();
    }
    auto spent = std::chrono::steady_clock::now() - start;
    // A post or a take that waited for the running job would wait its 5 s.
    EXPECT_LT(spent, fixture::kWaitBound) << "a frame waited for the worker";
    EXPECT_EQ(worker.Outstanding(), 1001u);
    release = true;
    size_t taken = 0;
    EXPECT_TRUE(TakeUntil(worker, 1001, taken));
    worker.Stop(1s);
}

TEST(NetworkWorker, TheUnloadRunsQueuedJobsWithinItsLimitAndDropsTheRest) {
    CRPG_NetworkWorker worker;
    worker.Start();
    std::atomic<int> ran{0};
    int done = 0;
    for (int i = 0; i < 100; ++i)
        worker.Post(
            [&] {
                std::this_thread::sleep_for(20ms);
                ++ran;
            },
            [&] { ++done; });
    auto start = std::chrono::steady_clock::now();
    size_t dropped = worker.Stop(10ms);
    auto spent = std::chrono::steady_clock::now() - start;
    // The limit and the one job running when it passed take 30 ms; a stop that ran the queue out
    // would wait for all of it, 2 s.
    EXPECT_LT(spent, fixture::kWaitBound);
    EXPECT_GT(dropped, 90u);
    EXPECT_EQ((size_t)ran + dropped, 100u) << "every job ran or was dropped, none twice";
    EXPECT_EQ(done, ran.load()) << "the done calls of the jobs that ran were made at the stop";
    EXPECT_FALSE(worker.Running());
    EXPECT_EQ(worker.Outstanding(), 0u);
}

TEST(NetworkWorker, WithTimeEnoughEveryQueuedJobRunsAndADoneCallMayPostTheNext) {
    CRPG_NetworkWorker worker;
    worker.Start();
    int chain = 0;
    std::function<void()> next = [&] {
        if (++chain < 5)
            worker.Post([] {}, next);
    };
    worker.Post([] {}, next);
    size_t taken = 0;
    ASSERT_TRUE(TakeUntil(worker, 5, taken));
    EXPECT_EQ(chain, 5);
    for (int i = 0; i < 20; ++i)
        worker.Post([] { std::this_thread::sleep_for(1ms); });
    EXPECT_EQ(worker.Stop(10s), 0u);
}

} // namespace
