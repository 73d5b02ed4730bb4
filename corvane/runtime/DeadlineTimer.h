#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>

namespace corvane {

// Asks stop sources to stop once their time is up, all from one thread of its own, so that many
// timed calls do not need a timer thread each. Destroying the timer ends its thread; deadlines
// still armed then never fire.
class DeadlineTimer {
    struct Entry {
        std::chrono::steady_clock::time_point deadline;
        std::stop_source source;
        bool fired = false;
    };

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
        Armed(DeadlineTimer& timer, std::list<Entry>::iterator entry) : timer_(timer), entry_(entry) {}

        DeadlineTimer& timer_;
        std::list<Entry>::iterator entry_;
    };

    DeadlineTimer();
    ~DeadlineTimer();
    DeadlineTimer(const DeadlineTimer&) = delete;
    DeadlineTimer& operator=(const DeadlineTimer&) = delete;

    // Requests a stop on `source` once `after` has passed (never, when that lies beyond the clock's
    // range), unless the returned handle goes away first.
    Armed arm(std::chrono::nanoseconds after, std::stop_source source);

private:
    void run(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::list<Entry> entries_;
    std::uint64_t armings_ = 0;  // counts arm() calls, so the thread notices an earlier deadline
    std::jthread thread_;        // last: it starts once the members above exist
};

}  // namespace corvane
