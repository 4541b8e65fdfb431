// The one thread of the network backend. It owns the connection to the network database and runs,
// in the order given, the jobs the game thread hands it; what a job found comes back to the game
// thread, which takes the finished jobs at the start of a frame. The game thread never waits for a
// job: handing one over and taking the finished ones only hold the queue's lock for a moment.
// The embedded SQLite mode has no such thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class CRPG_NetworkWorker {
  public:
    // run is called on the worker; done, if any, on the game thread once run has returned.
    using Run = std::function<void()>;
    using Done = std::function<void()>;

    CRPG_NetworkWorker() = default;
    // Stops as Stop does with no time left for queued jobs.
    ~CRPG_NetworkWorker();
    CRPG_NetworkWorker(const CRPG_NetworkWorker &) = delete;
    CRPG_NetworkWorker &operator=(const CRPG_NetworkWorker &) = delete;

    void Start();
    bool Running() const { return m_thread.joinable(); }

    // Game thread. Jobs run one after the other in the order they were posted.
    void Post(Run run, Done done = nullptr);
    // Game thread: the done calls of the jobs finished since the last call, in their order; how
    // many ran.
    size_t TakeFinished();
    // Jobs posted and not yet taken back, the one running included.
    size_t Outstanding() const;

    // Game thread, at the unload: queued jobs still run until the limit has passed, then the rest
    // are dropped (the caller keeps what they stood for elsewhere, the spool); the job running
    // then ends by itself (every statement has a timeout) and the thread is joined. The done calls
    // of finished jobs are made. Returns the number of jobs dropped.
    size_t Stop(std::chrono::milliseconds limit);

  private:
    struct Job {
        Run run;
        Done done;
    };
    void loop();

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;    // posted, not started
    std::deque<Done> m_finished; // done calls waiting for the game thread
    size_t m_running = 0;       // 1 while a job runs
    bool m_stopping = false;
    std::chrono::steady_clock::time_point m_deadline{};
    std::thread m_thread;
};
