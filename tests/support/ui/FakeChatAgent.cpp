/*
 * Lets a test play the chat agent. `runChat` opens a stream and pushes its producer onto
 * `openRuns_`. `yield` publishes a step to `steps_` and streams it to the newest run, and `finish`
 * pops and closes that run. `ask` starts a thread that blocks in a real confirmation gate, waits
 * up to five seconds for the request to appear and publishes it as pending. The destructor cancels
 * open runs, then stops and waits for the question threads.
 */
#include "tests/support/ui/FakeChatAgent.h"

#include <chrono>
#include <thread>

namespace pimo::testing {

FakeChatAgent::FakeChatAgent() = default;

// Runs are closed before questions are stopped, and stop is requested before waiting so that gate
// requests holding the token can end.
FakeChatAgent::~FakeChatAgent() {
    finishAll();
    questionsEnd_.request_stop();
    for (auto& question : questions_) question.wait();
}

corvane::Stream<corvane::AgentStep> FakeChatAgent::runChat(std::string task) {
    tasks.push_back(std::move(task));
    auto [producer, stream] = corvane::makeStream<corvane::AgentStep>();
    openRuns_.push_back(std::move(producer));
    setRunning(true);
    clearSteps();
    return stream;
}

void FakeChatAgent::cancel() {
    ++cancels;
    setPending(std::nullopt);
    setRunning(false);
}

void FakeChatAgent::resetChatSession() {
    ++resets;
    clearSteps();
}

// Needs an open run, because the step goes to the newest producer.
void FakeChatAgent::yield(corvane::AgentStep step) {
    steps_.push_back(step);
    Q_EMIT stepsChanged();
    openRuns_.back().yield(std::move(step));
}

void FakeChatAgent::startTimedRun() {
    setRunning(true);
    clearSteps();
}

// Runs close newest first, and the running flag drops even if older runs stay open.
void FakeChatAgent::finish(std::optional<corvane::Error> error) {
    auto run = std::move(openRuns_.back());
    openRuns_.pop_back();
    error ? run.finish(*error) : run.finish();
    setRunning(false);
}

void FakeChatAgent::finishAll() {
    while (!openRuns_.empty()) finish(corvane::AgentError::cancelled());
}

// Signals only on a real change, so a second `setRunning(true)` emits nothing.
void FakeChatAgent::setRunning(bool running) {
    if (running_ == running) return;
    running_ = running;
    Q_EMIT isRunningChanged();
}

void FakeChatAgent::clearSteps() {
    steps_ = {};
    Q_EMIT stepsChanged();
}

// Unlike `setRunning`, this always emits, even when the value is unchanged.
void FakeChatAgent::setPending(std::optional<PendingConfirmation> pending) {
    pending_ = std::move(pending);
    Q_EMIT pendingConfirmationChanged();
}

std::shared_future<bool> FakeChatAgent::ask(const std::shared_ptr<corvane::AgentContext>& run, std::string title,
                                            std::string message, std::string confirmLabel, bool isDestructive) {
    corvane::ConfirmationGate& gate = run->confirmationGate();
    // Clears the published question once the gate reports no request.
    gate.addObserver([this](const std::optional<corvane::ConfirmationGate::Request>& request) {
        if (!request) setPending(std::nullopt);
    });
    // The gate's `request` blocks until answered, so it runs on its own thread with this agent's
    // stop token.
    auto answer = std::async(std::launch::async, [&gate, title, message, confirmLabel, isDestructive,
                                                  stop = questionsEnd_.get_token()] {
                      return gate.request("icloud_file", message, title, confirmLabel, isDestructive, stop);
                  }).share();
    questions_.push_back(answer);
    // Polls every millisecond. If the request never shows within five seconds, nothing is
    // published, but the answer's future is still returned.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!gate.pending() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (const auto request = gate.pending()) setPending(PendingConfirmation{*request, run});
    return answer;
}

}  // namespace pimo::testing
