#pragma once

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/runtime/ConfirmationGate.h"

// Records, in one ordered list, what a gate's observers are told ("show:<tool>" or "none") and
// what each requester gets back ("answer:<tool>=true"). Requests run on their own threads; every
// wait is bounded, and on teardown any request still waiting is withdrawn, so a bug fails the test
// instead of hanging it.
class GateHarness {
public:
    static constexpr auto kBound = std::chrono::seconds(5);

    ~GateHarness() {
        stop_.request_stop();
        for (auto& f : answers_) f.wait();
    }

    corvane::ConfirmationGate::Observer observer() {
        return [this](const std::optional<corvane::ConfirmationGate::Request>& r) {
            record(r ? "show:" + r->toolName : "none");
        };
    }

    // Starts a request for `tool` on its own thread; returns its index for answer().
    size_t ask(corvane::ConfirmationGate& gate, const std::string& tool, std::stop_token stop = {}) {
        auto token = stop.stop_possible() ? stop : stop_.get_token();
        answers_.push_back(std::async(std::launch::async, [this, &gate, tool, token] {
                               bool approved = gate.request(tool, "message " + tool, "title", "confirm", true, token);
                               record("answer:" + tool + "=" + (approved ? "true" : "false"));
                               return approved;
                           }).share());
        return answers_.size() - 1;
    }

    // The answer of request `index`, or nothing when it did not come in time.
    std::optional<bool> answer(size_t index) {
        if (answers_[index].wait_for(kBound) != std::future_status::ready) return std::nullopt;
        return answers_[index].get();
    }

    bool waitForEvents(size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kBound, [&] { return events_.size() >= count; });
    }

    static bool waitUntilQueued(const corvane::ConfirmationGate& gate, size_t count) {
        auto deadline = std::chrono::steady_clock::now() + kBound;
        while (gate.waitingCount() < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // The tool of the request the gate shows, or nothing when it shows none.
    static std::optional<std::string> pendingTool(const corvane::ConfirmationGate& gate) {
        const auto pending = gate.pending();
        return pending ? std::optional(pending->toolName) : std::nullopt;
    }

    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

    void record(std::string event) {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(event));
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
    std::stop_source stop_;
    std::vector<std::shared_future<bool>> answers_;
};
