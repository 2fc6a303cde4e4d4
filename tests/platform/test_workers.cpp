// Job groups: every job runs once, Wait returns when all have ended, the first exception is
// raised after the rest have run, and a group without workers runs its jobs in order in Wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/workers.h"

namespace kv {
namespace {

TEST(JobGroup, RunsEveryJobOnceBeforeWaitReturns)
{
    for (bool workers : {false, true}) {
        SCOPED_TRACE(workers ? "with workers" : "without");
        std::vector<std::atomic<int>> runs(200);
        std::atomic<int> busy{0};
        TJobGroup group(workers);
        for (auto& r : runs)
            group.Add([&r, &busy] {
                ++busy;
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                ++r;
                --busy;
            });
        group.Wait();
        EXPECT_EQ(busy.load(), 0);
        for (auto& r : runs)
            EXPECT_EQ(r.load(), 1);
        // A group is used again after Wait.
        std::atomic<int> again{0};
        group.Add([&again] { ++again; });
        group.Wait();
        EXPECT_EQ(again.load(), 1);
    }
}

TEST(JobGroup, WorkersRunJobsSideBySide)
{
    if (WorkerThreadLimit() < 2)
        GTEST_SKIP() << "fewer than two worker threads here";
    // Two jobs that each wait for the other can only end when two threads run them.
    std::atomic<int> arrived{0};
    TJobGroup group;
    std::set<std::thread::id> threads;
    std::mutex m;
    for (int i = 0; i < 2; ++i)
        group.Add([&] {
            ++arrived;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (arrived.load() < 2 && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            std::lock_guard<std::mutex> lock(m);
            threads.insert(std::this_thread::get_id());
        });
    group.Wait();
    EXPECT_EQ(threads.size(), 2u);
}

TEST(JobGroup, WithoutWorkersJobsRunInOrderOnTheWaitingThread)
{
    std::vector<int> order;
    std::vector<std::thread::id> ids;
    TJobGroup group(false);
    for (int i = 0; i < 5; ++i)
        group.Add([&order, &ids, i] {
            order.push_back(i);
            ids.push_back(std::this_thread::get_id());
        });
    EXPECT_TRUE(order.empty());
    group.Wait();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    for (auto id : ids)
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(JobGroup, TheFirstExceptionIsRaisedAfterEveryJobHasRun)
{
    for (bool workers : {false, true}) {
        SCOPED_TRACE(workers ? "with workers" : "without");
        std::atomic<int> ran{0};
        TJobGroup group(workers);
        group.Add([] { throw std::runtime_error("first"); });
        for (int i = 0; i < 20; ++i)
            group.Add([&ran] { ++ran; });
        try {
            group.Wait();
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "first");
        }
        EXPECT_EQ(ran.load(), 20);
        // The error is raised once.
        group.Wait();
    }
}

}  // namespace
}  // namespace kv
