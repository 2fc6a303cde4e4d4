// The process's worker threads and the job groups that run on them.
#include "platform/workers.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

namespace kv {

namespace {

// The threads and the groups that have jobs for them. A group is queued once a job; a
// worker that finds its group's jobs already taken (by Wait) goes on to the next.
class TWorkerPool {
public:
    void Post(const std::shared_ptr<TJobGroup::TState>& Group)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(Group);
        if (queue_.size() > size_t(idle_) && threads_ < WorkerThreadLimit()) {
            try {
                std::thread([this] { Run(); }).detach();  // lives as long as the process
                ++threads_;
                ++idle_;
            } catch (const std::system_error&) {
                // No thread now: the jobs run on the threads there are, or in Wait.
            }
        }
        wake_.notify_one();
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !queue_.empty(); });
            std::shared_ptr<TJobGroup::TState> group = std::move(queue_.front());
            queue_.pop_front();
            --idle_;
            lock.unlock();
            {
                std::unique_lock<std::mutex> g(group->Mutex);
                group->RunOne(g);
            }
            group.reset();
            lock.lock();
            ++idle_;
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<TJobGroup::TState>> queue_;
    int threads_ = 0;
    int idle_ = 0;
};

TWorkerPool& Pool()
{
    static TWorkerPool* pool = new TWorkerPool;  // never destroyed: its threads outlive main
    return *pool;
}

}  // namespace

int WorkerThreadLimit()
{
    static const int limit = std::clamp(int(std::thread::hardware_concurrency()) - 1, 0, 8);
    return limit;
}

bool TJobGroup::TState::RunOne(std::unique_lock<std::mutex>& Lock)
{
    if (Pending.empty())
        return false;
    std::function<void()> job = std::move(Pending.front());
    Pending.pop_front();
    ++Running;
    Lock.unlock();
    std::exception_ptr error;
    try {
        job();
    } catch (...) {
        error = std::current_exception();
    }
    job = nullptr;
    Lock.lock();
    if (error && !Error)
        Error = error;
    if (--Running == 0 && Pending.empty())
        Idle.notify_all();
    return true;
}

TJobGroup::TJobGroup(bool UseWorkers) : useWorkers_(UseWorkers && WorkerThreadLimit() > 0) {}

TJobGroup::~TJobGroup()
{
    std::unique_lock<std::mutex> lock(state_->Mutex);
    state_->Pending.clear();
    state_->Idle.wait(lock, [this] { return state_->Running == 0; });
}

void TJobGroup::Add(std::function<void()> Job)
{
    {
        std::lock_guard<std::mutex> lock(state_->Mutex);
        state_->Pending.push_back(std::move(Job));
    }
    if (useWorkers_)
        Pool().Post(state_);
}

void TJobGroup::Wait()
{
    std::unique_lock<std::mutex> lock(state_->Mutex);
    while (state_->RunOne(lock)) {
    }
    state_->Idle.wait(lock, [this] { return state_->Running == 0; });
    if (std::exception_ptr error = std::exchange(state_->Error, nullptr))
        std::rethrow_exception(error);
}

}  // namespace kv
