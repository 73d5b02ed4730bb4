#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>

namespace corvane {

// Asks stop sources to stop once their time is up, all from one thread of its own kept in order of
// the deadlines, so that timed calls start no thread each. Destroying the timer ends its thread;
// every handle must be gone by then.
//
// A deadline asks its source to stop on the timer's thread without the timer's lock held, so the
// source's stop callbacks may arm and disarm deadlines of their own and take locks that an arming
// thread holds. Disarming waits while that deadline's stop request runs on the timer's thread, so a
// stop request never happens after its handle went away; a stop callback may disarm its own
// deadline without waiting for itself.
class DeadlineTimer {
    using SteadyClock = std::chrono::steady_clock;

public:
    // One armed deadline, disarmed when it goes away. Must not outlive its timer.
    class Armed {
    public:
        ~Armed();
        Armed(const Armed&) = delete;
        Armed& operator=(const Armed&) = delete;

        // Whether the deadline passed, and the source was asked to stop, while armed.
        bool fired() const;

    private:
        friend class DeadlineTimer;
        Armed(DeadlineTimer& timer, std::chrono::nanoseconds after, std::stop_source source);

        DeadlineTimer& timer_;
        std::stop_source source_;
        std::multimap<SteadyClock::time_point, Armed*>::iterator queued_;  // valid while queued
        bool isQueued_ = false;
        bool fired_ = false;
    };

    DeadlineTimer();
    ~DeadlineTimer();
    DeadlineTimer(const DeadlineTimer&) = delete;
    DeadlineTimer& operator=(const DeadlineTimer&) = delete;

    // The process's own timer, started on first use and never destroyed, so that a run still
    // winding down while the process exits may arm deadlines.
    static DeadlineTimer& shared();

    // Requests a stop on `source` once `after` has passed (never, when that lies beyond the clock's
    // range), unless the returned handle goes away first.
    Armed arm(std::chrono::nanoseconds after, std::stop_source source);

private:
    void enqueue(Armed& armed, SteadyClock::time_point deadline);
    void disarm(Armed& armed);
    void run();
    void fire(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable changed_;    // an earlier deadline, or the end of the timer
    std::condition_variable fireEnded_;  // a stop request that ran on the timer's thread returned
    std::multimap<SteadyClock::time_point, Armed*> queue_;
    // What the timer's thread waits for: an arming earlier than this wakes it, a later one need not.
    SteadyClock::time_point waitingUntil_ = SteadyClock::time_point::min();
    Armed* firing_ = nullptr;  // whose stop request runs now, on the timer's thread
    bool ending_ = false;
    std::thread thread_;  // last: it starts once the members above exist
};

}  // namespace corvane
