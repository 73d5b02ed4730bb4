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
#include "corvane/runtime/AgentConfig.h"
#include "corvane/runtime/AgentStep.h"
#include "corvane/runtime/ConfirmationGate.h"
#include "corvane/runtime/ErrorStream.h"
#include "corvane/runtime/LLMConfig.h"
#include "corvane/runtime/LLMProviderConfig.h"

namespace corvane {
class AgentContext;
class AgentRunner;
class ConversationBuffer;
class LLMClient;
class Tool;
}  // namespace corvane
namespace pimo::platform {
class MainThreadExecutor;
}  // namespace pimo::platform

namespace pimo {

class ChatArchiveService;
class CloudSyncManager;
class KnowledgeGraphCoordinator;
class LLMConfigurationStore;
class PimoMacToolAssembly;
class PlannerWorkspaceSystemPromptBuilder;

// The planner: turns a provider configuration and the workspace root into a ready agent (a model
// client, the chat tools, a runner, the chat memory and the base prompt), keeps it in step with the
// root it is told of (the session tells it of each change), and runs the chat's messages, the
// scheduler's ephemeral runs and the timer tasks on it.
//
// Lives on the main thread, where every operation is called and every published value changes.
// A run's steps reach it here, posted as they come, without a thread that relays them; nothing
// here ever waits for a run. Each run is tagged with a generation: after a cancel, the old run winds down without
// touching the state, steps or memory of a newer run, and a new chat run starts only after the
// previous run has ended. Log lines go to "com.kestrow.pimo" / "agent".
class PlannerAgent final : public QObject {
    Q_OBJECT

public:
    using Tools = std::vector<std::shared_ptr<corvane::Tool>>;
    using Root = std::optional<std::filesystem::path>;

    // A chat run continues the chat memory and publishes its steps; an ephemeral run (a scheduled
    // task's) has a fresh memory of its own and publishes none. Both set the running flag.
    enum class RunKind { chat, ephemeral };

    // What the agent is built from.
    struct Services {
        // The workspace manager whose root the runs read and the workspace tools work in.
        CloudSyncManager& cloudManager;
        LLMConfigurationStore& store;
        ChatArchiveService& archive;
        KnowledgeGraphCoordinator& knowledgeGraph;
        platform::MainThreadExecutor& main;
        const PlannerWorkspaceSystemPromptBuilder& promptBuilder;
        const corvane::Clock& clock;
        std::function<std::shared_ptr<corvane::LLMClient>(const corvane::LLMProviderConfig&)> makeClient;
        // The chat tool set for a workspace root.
        std::function<Tools(CloudSyncManager&, const std::filesystem::path& root)> makeWorkspaceTools;
        std::function<std::string()> loadBasePrompt;
    };

    static constexpr std::int64_t kChatMaxSteps = 30;
    static constexpr double kChatToolTimeoutSeconds = 120;
    static constexpr std::int64_t kChatMemoryMessages = 300;
    static constexpr std::int64_t kMaxValidationRetries = 2;
    static constexpr int kCursorTimeoutMinutes = 120;

    explicit PlannerAgent(Services services, QObject* parent = nullptr);
    ~PlannerAgent() override;

    // The application's agent, as its services installed it.
    static PlannerAgent& shared();

    // Published state.
    bool isRunning() const { return isRunning_; }
    const std::vector<corvane::AgentStep>& steps() const { return steps_; }
    const std::optional<corvane::ConfirmationGate::Request>& pendingConfirmation() const {
        return pendingConfirmation_;
    }
    // The run whose gate asked the pending question, while one is pending: the answer goes to that
    // gate, whichever run is current by the time the user answers.
    const std::shared_ptr<corvane::AgentContext>& pendingConfirmationRun() const { return pendingConfirmationRun_; }

    const std::shared_ptr<corvane::LLMClient>& llmClient() const { return llmClient_; }
    const Tools& allTools() const { return allTools_; }
    const std::shared_ptr<corvane::AgentContext>& currentContext() const { return currentContext_; }
    const std::string& bundleBasePrompt() const { return bundleBasePrompt_; }
    const std::shared_ptr<corvane::ConversationBuffer>& chatSessionMemory() const { return chatSessionMemory_; }
    const std::shared_ptr<corvane::AgentRunner>& runner() const { return runner_; }

    // Brings client, runner, memory and base prompt in line with the provider and the root: nothing
    // when all are unchanged, only the runner when only the inference settings changed, else
    // everything. From the first configuration on, the agent follows the roots it is told of.
    void configure(const corvane::LLMProviderConfig& provider, const Root& root);
    void rebuildRunner(std::shared_ptr<corvane::LLMClient> client, const Root& root,
                       std::optional<corvane::LLMConfig> llmConfig);
    // Configures again from the stored settings when they name another connection than the
    // configured one; nothing without a stored API key.
    void syncConfigurationFromStoreIfNeeded(const Root& root);
    // A new workspace root: after syncing with the stored settings, the tool set and the runner are
    // rebuilt for it and the chat archive gets it; client, memory and base prompt stay. Nothing
    // before the first configuration, when the root's workspace is the configured one, or without
    // a client. True when the agent was rebuilt, so that the chat panel is to show the root's
    // conversation.
    bool followRoot(const Root& root);
    // Empty without a workspace root.
    Tools makeChatTools(const Root& root) const;
    // The chat tool set the application gives its agent: the tool registry's chat tools from the
    // tool assembly, cursor-agent calls limited to 120 minutes.
    static Tools assembleChatTools(const PimoMacToolAssembly& assembly, CloudSyncManager& cloudManager,
                                   const std::filesystem::path& root);

    // A run of one task of the given kind; returns the stream of its steps at once.
    corvane::Stream<corvane::AgentStep> run(std::string task, RunKind kind);
    // Stops the running run: declines its confirmations and clears the running flag at once.
    void cancel();
    // Empties the chat memory's history (its system prompt stays) and the published steps.
    void resetChatSession();

    // Runs the request on a fresh runner, leaving the chat's state alone, and logs its start and
    // end; `completion` gets the result on the main thread.
    void runTimerTask(TimerTaskRequest request, std::function<void(TimerTaskResult)> completion);

Q_SIGNALS:
    void isRunningChanged();
    void stepsChanged();
    void pendingConfirmationChanged();

private:
    struct RunBody;

    corvane::LLMConfig storedLLMConfig() const;
    static corvane::AgentConfig plannerConfig(std::string systemPrompt, std::int64_t maxSteps,
                                              double toolTimeoutSeconds, corvane::LLMConfig llmConfig);

    void fullRebuild(const corvane::LLMProviderConfig& provider, const Root& root, const std::string& workspaceKey,
                     const corvane::LLMConfig& stored);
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
    void setSteps(std::vector<corvane::AgentStep> steps);
    void setPendingConfirmation(std::optional<corvane::ConfirmationGate::Request> request,
                                std::shared_ptr<corvane::AgentContext> run = nullptr);

    Services services_;
    bool isRunning_ = false;
    std::vector<corvane::AgentStep> steps_;
    std::optional<corvane::ConfirmationGate::Request> pendingConfirmation_;
    std::shared_ptr<corvane::AgentContext> pendingConfirmationRun_;
    std::shared_ptr<corvane::LLMClient> llmClient_;
    Tools allTools_;
    std::shared_ptr<corvane::AgentContext> currentContext_;
    std::string bundleBasePrompt_;
    std::shared_ptr<corvane::ConversationBuffer> chatSessionMemory_;
    std::shared_ptr<corvane::AgentRunner> runner_;
    std::optional<corvane::LLMProviderConfig> lastConfiguredProvider_;
    std::optional<corvane::LLMConfig> lastConfiguredLLMConfig_;
    std::optional<std::string> lastConfiguredWorkspaceKey_;
    bool followsRoot_ = false;  // configured once

    std::uint64_t generation_ = 0;  // of the newest run
    bool bodyActive_ = false;       // a run's body has started and not yet ended
    std::deque<std::shared_ptr<RunBody>> waitingBodies_;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace pimo
