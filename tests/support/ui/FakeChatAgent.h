#pragma once

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/chat/ChatAgent.h"
#include "corvane/runtime/AgentContext.h"
#include "corvane/runtime/ConversationBuffer.h"

namespace pimo::testing {

// A chat agent whose runs the test plays: each runChat starts a run (the running flag goes up, the
// published steps empty and the task is recorded) whose steps the test yields (each published and
// streamed) and whose end it chooses. Questions come from real gates of contexts the test makes, so
// an answer shows on the gate it reached. Everything is called on the main thread.
class FakeChatAgent final : public ChatAgent {
    Q_OBJECT

public:
    FakeChatAgent();
    ~FakeChatAgent() override;

    bool isRunning() const override { return running_; }
    const std::vector<corvane::AgentStep>& steps() const override { return steps_; }
    std::optional<PendingConfirmation> pendingConfirmation() const override { return pending_; }
    std::shared_ptr<corvane::ConversationBuffer> chatSessionMemory() const override { return memory; }

    corvane::Stream<corvane::AgentStep> runChat(std::string task) override;
    void cancel() override;
    // Counts the resets and empties the published steps, as the planner does.
    void resetChatSession() override;

    // The current run: publishes the step and hands it to the reader.
    void yield(corvane::AgentStep step);
    // A timed task's run: the running flag goes up and the published steps empty; no steps follow.
    void startTimedRun();
    // Ends the current run normally, or with `error`, and lowers the running flag.
    void finish(std::optional<corvane::Error> error = std::nullopt);
    // Ends every run still open, as a run that failed.
    void finishAll();
    void setRunning(bool running);

    // A tool call of `run` asks the user, as the agent publishes it: returns the requester's
    // answer to come. The pending question clears when the gate answers.
    std::shared_future<bool> ask(const std::shared_ptr<corvane::AgentContext>& run, std::string title,
                                 std::string message, std::string confirmLabel, bool isDestructive);

    std::vector<std::string> tasks;
    int cancels = 0;
    int resets = 0;
    std::shared_ptr<corvane::ConversationBuffer> memory = std::make_shared<corvane::ConversationBuffer>(300);

private:
    void setPending(std::optional<PendingConfirmation> pending);
    void clearSteps();

    bool running_ = false;
    std::vector<corvane::AgentStep> steps_;
    std::optional<PendingConfirmation> pending_;
    std::vector<corvane::StreamProducer<corvane::AgentStep>> openRuns_;
    std::vector<std::shared_future<bool>> questions_;
    std::stop_source questionsEnd_;
};

}  // namespace pimo::testing
