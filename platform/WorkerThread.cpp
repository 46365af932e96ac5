/*
 * Passes jobs to one lazily started thread through a queue under a mutex. Post wakes the worker,
 * which runs each job unlocked and signals once nothing is queued or running; Wait and the
 * destructor sleep until then.
 */
#include "WorkerThread.h"

#include <system_error>
#include <utility>

namespace gta3 {

TWorkerThread::~TWorkerThread() {
    if (!thread_.joinable()) return;
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return jobs_.empty() && !running_; });
        ending_ = true;
    }
    posted_.notify_one();
    thread_.join();
}

void TWorkerThread::Post(std::function<void()> job) {
    if (!thread_.joinable()) {
        try {
            // A failed start leaves thread_ not joinable, so the next Post tries again.
            thread_ = std::thread(&TWorkerThread::Work, this);
        } catch (const std::system_error&) {
            try {
                job();
            } catch (...) {
                if (!error_) error_ = std::current_exception();
            }
            return;
        }
    }
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    posted_.notify_one();
}

void TWorkerThread::Wait() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return jobs_.empty() && !running_; });
    // The exchange clears the error, so a later Wait does not raise it again.
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

void TWorkerThread::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        posted_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        // Set under the lock that emptied the queue, so a waiter cannot take this job for
        // finished.
        running_ = true;
        lock.unlock();
        try {
            job();
        } catch (...) {
            lock.lock();
            if (!error_) error_ = std::current_exception();
            lock.unlock();
        }
        job = nullptr;  // what it holds goes before the caller is told
        lock.lock();
        running_ = false;
        if (jobs_.empty()) idle_.notify_all();
    }
}

}  // namespace gta3
