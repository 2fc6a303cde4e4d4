// A critical section: a lock that the thread holding it may enter again.
#pragma once

#include <mutex>

namespace kv {

class TCriticalSection {
public:
    void Enter() { mutex_.lock(); }
    void Leave() { mutex_.unlock(); }
    bool TryEnter() { return mutex_.try_lock(); }

    // Holds the section for the life of the guard.
    class TLock {
    public:
        explicit TLock(TCriticalSection& Section) : section_(Section) { section_.Enter(); }
        ~TLock() { section_.Leave(); }
        TLock(const TLock&) = delete;
        TLock& operator=(const TLock&) = delete;

    private:
        TCriticalSection& section_;
    };

private:
    std::recursive_mutex mutex_;
};

}  // namespace kv
