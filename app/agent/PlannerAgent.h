#pragma once

#include <QObject>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/agent/TimerTaskRequest.h"
#include "app/agent/TimerTaskResult.h"
#include "corvane/base/Clock.h"
#include "corvane/runtime/AgentStep.h"
#include "corvane/runtime/ConfirmationGate.h"
#include "corvane/runtime/ErrorStream.h"
#include "corvane/runtime/LLMConfig.h"

namespace corvane {
class AgentContext;
}  // namespace corvane
namespace pimo::platform {
class MainThreadExecutor;
}  // namespace pimo::platform

namespace pimo {

class ChatArchiveService;
class CloudSyncManager;
class PlannerAgentSetup;
class PlannerWorkspaceSystemPromptBuilder;

// The planner's runs: the chat's messages, the scheduler's ephemeral runs and the timer tasks, on
// the client, runner and chat memory of its set-up (which the session configures and keeps in step
// with the root).
//
// Lives on the main thread, where every operation is called and every published value changes.
// A run's steps reach it here, posted as they come, without a thread that relays them; nothing
// here ever waits for a run. Each run is tagged with a generation: after a cancel, the old run winds
// down without touching the state, steps or memory of a newer run, and a new chat run starts only
// after the previous run has ended. Log lines go to "com.kestrow.pimo" / "agent".
class PlannerAgent final : public QObject {
    Q_OBJECT

public:
    using Root = std::optional<std::filesystem::path>;

    // A chat run continues the chat memory and publishes its steps; an ephemeral run (a scheduled
    // task's) has a fresh memory of its own and publishes none. Both set the running flag and empty
    // the published steps when they start.
    enum class RunKind { chat, ephemeral };

    // What the runs are made of; every service must outlive the agent.
    struct Services {
        PlannerAgentSetup& setup;
        // The workspace manager whose root the runs read.
        const CloudSyncManager& cloudManager;
        ChatArchiveService& archive;
        platform::MainThreadExecutor& main;
        const PlannerWorkspaceSystemPromptBuilder& promptBuilder;
        const corvane::Clock& clock;
    };

    explicit PlannerAgent(Services services, QObject* parent = nullptr);
    ~PlannerAgent() override;

    // Published state.
    bool isRunning() const { return isRunning_; }
    // The steps of the current chat run, in order; emptied when any run starts.
    const std::vector<corvane::AgentStep>& steps() const { return steps_; }
    const std::optional<corvane::ConfirmationGate::Request>& pendingConfirmation() const {
        return pendingConfirmation_;
    }
    // The run whose gate asked the pending question, while one is pending: the answer goes to that
    // gate, whichever run is current by the time the user answers.
    const std::shared_ptr<corvane::AgentContext>& pendingConfirmationRun() const { return pendingConfirmationRun_; }

    const std::shared_ptr<corvane::AgentContext>& currentContext() const { return currentContext_; }
    // The client, tools, runner and chat memory the runs use.
    const PlannerAgentSetup& setup() const { return services_.setup; }

    // A run of one task of the given kind, once the set-up is in line with the stored settings;
    // returns the stream of its steps at once.
    corvane::Stream<corvane::AgentStep> run(std::string task, RunKind kind);
    // Stops the running run: declines its confirmations and clears the running flag at once.
    void cancel();
    // For the quit: stops the running run as cancel() does, and every timer task that is going, so
    // that none of them asks the model anything more (a tool's result that comes in afterwards is
    // never sent on); a timer task asked for afterwards ends at once as stopped.
    void cancelAllRuns();
    // Empties the chat memory's history (its system prompt stays) and the published steps.
    void resetChatSession();

    // A timer task, the handoff run's background run (timed tasks use runEphemeral, a run of kind
    // ephemeral): runs the request on a fresh runner, leaving the chat's state alone, and logs its
    // start and end; `completion` gets the result on the main thread.
    void runTimerTask(TimerTaskRequest request, std::function<void(TimerTaskResult)> completion);

Q_SIGNALS:
    void isRunningChanged();
    void stepsChanged();
    void pendingConfirmationChanged();

private:
    struct RunBody;

    // The set-up's, as stored now.
    corvane::LLMConfig storedLLMConfig() const;

    // Runs `task` on the main thread later, unless this agent is gone by then.
    void postToMain(std::function<void()> task);

    // The work of runTimerTask, without its log lines.
    void runOnFreshRunner(TimerTaskRequest request, std::function<void(TimerTaskResult)> completion);

    corvane::Stream<corvane::AgentStep> notConfiguredRun(std::string_view reason) const;
    void startBody(std::shared_ptr<RunBody> body);
    void beginBody(const std::shared_ptr<RunBody>& body);
    void publishStep(const RunBody& body, const corvane::AgentStep& step);
    void endBody(const std::shared_ptr<RunBody>& body, std::optional<corvane::Error> error);
    void finishBody(const std::shared_ptr<RunBody>& body, const std::optional<corvane::Error>& error);
    bool isCurrent(const RunBody& body) const;

    void setRunning(bool running);
    void clearSteps();
    void setPendingConfirmation(std::optional<corvane::ConfirmationGate::Request> request,
                                std::shared_ptr<corvane::AgentContext> run = nullptr);

    Services services_;
    bool isRunning_ = false;
    std::vector<corvane::AgentStep> steps_;
    std::optional<corvane::ConfirmationGate::Request> pendingConfirmation_;
    std::shared_ptr<corvane::AgentContext> pendingConfirmationRun_;
    std::shared_ptr<corvane::AgentContext> currentContext_;
    std::vector<std::weak_ptr<corvane::AgentContext>> timerTaskContexts_;  // of the timer tasks started

    bool allRunsCancelled_ = false;  // by the quit
    std::uint64_t generation_ = 0;   // of the newest run
    bool bodyActive_ = false;        // a run's body has started and not yet ended
    std::deque<std::shared_ptr<RunBody>> waitingBodies_;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace pimo
