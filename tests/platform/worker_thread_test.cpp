#include "WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace gta3 {
namespace {

// Jobs that take a while, so that Wait() and the destructor have something to
// wait for.
void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }

TEST(WorkerThread, RunsJobsInTheOrderPostedAndWaitSeesThemAllDone) {
    TWorkerThread worker;
    std::vector<int> order;  // touched by the worker only until Wait()
    for (int i = 0; i < 50; ++i)
        worker.Post([&order, i] {
            if (i % 10 == 0) Pause();
            order.push_back(i);
        });
    worker.Wait();
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
    // It goes on taking jobs after a wait.
    worker.Post([&order] { order.push_back(50); });
    worker.Wait();
    EXPECT_EQ(order.size(), 51u);
}

TEST(WorkerThread, TheDestructorRunsEveryPostedJobFirst) {
    std::atomic<int> done = 0;
    {
        TWorkerThread worker;
        for (int i = 0; i < 5; ++i)
            worker.Post([&done] {
                Pause();
                ++done;
            });
    }
    EXPECT_EQ(done, 5);
}

TEST(WorkerThread, AJobsErrorReachesTheCallerAtWaitAndLaterJobsStillRun) {
    TWorkerThread worker;
    bool after = false;
    worker.Post([] { throw std::runtime_error("first"); });
    worker.Post([] { throw std::runtime_error("second"); });
    worker.Post([&after] { after = true; });
    try {
        worker.Wait();
        FAIL() << "Wait() returned without the job's error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "first");
    }
    EXPECT_TRUE(after);
    EXPECT_NO_THROW(worker.Wait());  // told once
}

}  // namespace
}  // namespace gta3
