/*
 * Runs posted jobs on one thread and hands their done calls back to the thread that posted them.
 * Post queues a job and wakes loop, which runs it and moves its done call to a second queue that
 * TakeFinished empties. One mutex guards both queues, the running count and the stop state.
 */
#include "storage/network_worker.h"

#include <utility>

CRPG_NetworkWorker::~CRPG_NetworkWorker() { Stop(std::chrono::milliseconds(0)); }

void CRPG_NetworkWorker::Start() {
    // Assigning to a std::thread that is still joinable would terminate the program.
    if (m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Stop leaves this set, so without the reset a restarted loop would end as soon as its
        // queue was empty.
        m_stopping = false;
    }
    m_thread = std::thread(&CRPG_NetworkWorker::loop, this);
}

void CRPG_NetworkWorker::Post(Run run, Done done) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_queue.push_back(Job{std::move(run), std::move(done)});
    }
    m_wake.notify_one();
}

size_t CRPG_NetworkWorker::TakeFinished() {
    std::deque<Done> finished;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        finished.swap(m_finished);
    }
    // Outside the lock: a done call may post the next job.
    for (Done &done : finished) {
        if (done)
            done();
    }
    return finished.size();
}

size_t CRPG_NetworkWorker::Outstanding() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_queue.size() + m_running + m_finished.size();
}

size_t CRPG_NetworkWorker::Stop(std::chrono::milliseconds limit) {
    if (!m_thread.joinable())
        return 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
        m_deadline = std::chrono::steady_clock::now() + limit;
    }
    m_wake.notify_one();
    m_thread.join();
    size_t dropped;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        dropped = m_queue.size();
        m_queue.clear();
    }
    TakeFinished();
    return dropped;
}

void CRPG_NetworkWorker::loop() {
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        m_wake.wait(guard, [this] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty() || (m_stopping && std::chrono::steady_clock::now() >= m_deadline))
            return; // stopping: nothing left, or no time left for what is
        Job job = std::move(m_queue.front());
        m_queue.pop_front();
        // Set under the same lock as the pop, so Outstanding counts the job at every moment.
        m_running = 1;
        guard.unlock();
        job.run();
        guard.lock();
        m_running = 0;
        m_finished.push_back(std::move(job.done));
    }
}
