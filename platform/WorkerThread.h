// A second thread for work that may run beside the caller's: the patch run
// hashes each replacement there while it expands the next one.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace gta3 {

// Runs posted jobs one after the other, in the order posted, on a thread of
// its own started by the first Post. Where no thread can be started, Post
// runs the job at once. A job that throws ends quietly; Wait() raises its
// error (the first one) to the caller.
//
// The caller keeps whatever a job reads or writes alive and untouched until
// Wait() has returned after the job was posted; the destructor waits too, so
// a worker declared after that data is gone before it.
class TWorkerThread {
public:
    TWorkerThread() = default;
    TWorkerThread(const TWorkerThread&) = delete;
    TWorkerThread& operator=(const TWorkerThread&) = delete;
    ~TWorkerThread();

    void Post(std::function<void()> job);
    // Returns once every job posted before has run.
    void Wait();

private:
    void Work();

    std::mutex mutex_;
    std::condition_variable posted_;  // a job waits, or the worker is to end
    std::condition_variable idle_;    // no job waits or runs
    std::deque<std::function<void()>> jobs_;
    bool running_ = false;  // the worker runs a job
    bool ending_ = false;
    std::exception_ptr error_;
    std::thread thread_;
};

}  // namespace gta3
