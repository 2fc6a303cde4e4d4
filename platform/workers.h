// Short jobs run on the process's worker threads: a few threads, started when first needed
// and kept for the life of the process, shared by every job group.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace kv {

// The most worker threads the process starts (one less than the processors, at most 8).
int WorkerThreadLimit();

// A set of jobs that one thread hands out and waits for. Workers take the group's jobs as
// they come; Wait runs the ones not yet begun on the calling thread, then waits for the
// rest. A group made without workers runs every job in Wait, in the order of Add, as does
// a process that cannot start a thread. A job that throws makes Wait rethrow the first such
// exception once every job has ended.
class TJobGroup {
public:
    explicit TJobGroup(bool UseWorkers = true);
    ~TJobGroup();  // waits for the jobs begun; the rest are dropped
    TJobGroup(const TJobGroup&) = delete;
    TJobGroup& operator=(const TJobGroup&) = delete;

    void Add(std::function<void()> Job);
    void Wait();

    struct TState {
        std::mutex Mutex;
        std::condition_variable Idle;
        std::deque<std::function<void()>> Pending;
        int Running = 0;
        std::exception_ptr Error;
        // Takes the next job and runs it; false when none was left.
        bool RunOne(std::unique_lock<std::mutex>& Lock);
    };

private:
    std::shared_ptr<TState> state_ = std::make_shared<TState>();
    bool useWorkers_;
};

}  // namespace kv
