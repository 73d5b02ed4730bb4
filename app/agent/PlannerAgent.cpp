#include "app/agent/PlannerAgent.h"

#include "app/agent/AgentLLMUserFacingError.h"
#include "app/agent/PlannerAgentError.h"
#include "app/agent/PlannerAgentSetup.h"
#include "app/agent/PlannerTaskTexts.h"
#include "app/agent/PlannerWorkspaceSystemPromptBuilder.h"
#include "app/agent/TimerTaskAutoApproveToolWrapper.h"
#include "app/agent/TimerTaskSummary.h"
#include "app/agent/memory/ChatArchiveService.h"
#include "app/workspace/CloudSyncManager.h"
#include "corvane/base/DetachedTask.h"
#include "corvane/base/Logger.h"
#include "corvane/base/StreamDelivery.h"
#include "corvane/runtime/AgentContext.h"
#include "corvane/runtime/AgentError.h"
#include "corvane/runtime/AgentRunner.h"
#include "corvane/runtime/ConversationBuffer.h"
#include "corvane/runtime/CorvaneLogger.h"
#include "corvane/skills/UnattendedTool.h"
#include "platform/MainThreadExecutor.h"

namespace pimo {
namespace {

const corvane::Logger& log() {
    static const auto* logger = new corvane::Logger("com.kestrow.pimo", "agent");
    return *logger;
}

// The error as the user should read it: one of the explained causes, else unchanged.
corvane::Error userFacing(const corvane::Error& error) {
    if (auto explained = AgentLLMUserFacingError::classify(error)) return explained->asError();
    return error;
}

const char* kindLabel(PlannerAgent::RunKind kind) { return kind == PlannerAgent::RunKind::chat ? "chat" : "ephemeral"; }

corvane::AgentStep userFacing(corvane::AgentStep step) {
    if (const auto* failed = step.as<corvane::AgentStep::Failed>())
        return corvane::AgentStep::failed(userFacing(failed->error));
    return step;
}

}  // namespace

// One run of `run`, from the call until its stream ends.
struct PlannerAgent::RunBody {
    std::string task;
    RunKind kind = RunKind::chat;
    std::optional<std::filesystem::path> root;  // noted when the run was asked for
    std::shared_ptr<corvane::AgentContext> context;
    corvane::StreamProducer<corvane::AgentStep> producer;
    std::uint64_t generation = 0;
    std::shared_ptr<corvane::ConversationBuffer> memory;  // set when the body begins
};

PlannerAgent::PlannerAgent(Services services, QObject* parent) : QObject(parent), services_(std::move(services)) {}

PlannerAgent::~PlannerAgent() = default;

corvane::LLMConfig PlannerAgent::storedLLMConfig() const { return services_.setup.storedLLMConfig(); }

void PlannerAgent::postToMain(std::function<void()> task) {
    services_.main.post([alive = std::weak_ptr<int>(lifetime_), task = std::move(task)] {
        if (!alive.expired()) task();
    });
}

// MARK: chat and ephemeral runs

corvane::Stream<corvane::AgentStep> PlannerAgent::run(std::string task, RunKind kind) {
    const Root& root = services_.cloudManager.rootURL();
    PlannerAgentSetup& setup = services_.setup;
    setup.syncConfigurationFromStoreIfNeeded(root);
    if (!setup.llmClient() || !setup.runner()) return notConfiguredRun("not configured");
    if (kind == RunKind::chat && !setup.chatSessionMemory()) return notConfiguredRun("chat session memory missing");
    const auto model = storedLLMConfig().model;
    log().info(std::string("[PlannerAgent] run start: session=") + kindLabel(kind) +
               " tools=" + std::to_string(setup.allTools().size()) + " rootURL=" + (root ? "ready" : "nil") +
               " model=" + model.value_or("?") + " endpoint=" + setup.configuredEndpointHost().value_or("?") +
               " task=" + corvane::CorvaneLogger::privateTask(log(), task));

    auto context = std::make_shared<corvane::AgentContext>();
    currentContext_ = context;
    const std::uint64_t generation = ++generation_;
    setRunning(true);
    clearSteps();
    setPendingConfirmation(std::nullopt);
    context->confirmationGate().addObserver([this, main = &services_.main, alive = std::weak_ptr<int>(lifetime_),
                                             generation, asking = std::weak_ptr<corvane::AgentContext>(context)](
                                                const std::optional<corvane::ConfirmationGate::Request>& request) {
        main->post([this, alive, generation, request, asking] {
            if (alive.expired() || generation != generation_) return;
            auto run = asking.lock();
            setPendingConfirmation(run ? request : std::nullopt, request ? run : nullptr);
        });
    });

    auto [producer, stream] = corvane::makeStream<corvane::AgentStep>();
    auto body = std::make_shared<RunBody>(RunBody{std::move(task), kind, root, context, producer, generation, nullptr});
    postToMain([this, body] { startBody(body); });
    return stream;
}

corvane::Stream<corvane::AgentStep> PlannerAgent::notConfiguredRun(std::string_view reason) const {
    log().error("[PlannerAgent] run failed: " + std::string(reason));
    auto [producer, stream] = corvane::makeStream<corvane::AgentStep>();
    producer.yield(corvane::AgentStep::failed(PlannerAgentError::notConfigured()));
    producer.finish();
    return stream;
}

void PlannerAgent::startBody(std::shared_ptr<RunBody> body) {
    // Runs share the chat memory and the published state: one body at a time, in call order.
    if (bodyActive_) {
        waitingBodies_.push_back(std::move(body));
        return;
    }
    beginBody(body);
}

void PlannerAgent::beginBody(const std::shared_ptr<RunBody>& body) {
    bodyActive_ = true;
    const PlannerAgentSetup& setup = services_.setup;
    auto runner = setup.runner();
    if (!runner) {
        body->producer.yield(corvane::AgentStep::failed(PlannerAgentError::notConfigured()));
        finishBody(body, std::nullopt);
        return;
    }
    body->memory = body->kind == RunKind::ephemeral
                       ? std::make_shared<corvane::ConversationBuffer>(PlannerAgentSetup::kChatMemoryMessages)
                       : setup.chatSessionMemory();
    if (!body->memory) {
        endBody(body, PlannerAgentError::notConfigured());
        return;
    }
    // The workspace prompt reads the workspace's files: it is built on the run's own thread, before
    // the first request. The steps come back here, each once, without a thread of their own.
    auto steps = runner->runPersistent(
        PlannerTaskTexts::taskText(body->task, body->kind == RunKind::chat, services_.clock.now()),
        [memory = body->memory, builder = &services_.promptBuilder, basePrompt = setup.bundleBasePrompt(),
         root = body->root]() -> std::shared_ptr<corvane::AgentMemory> {
            memory->replaceSystemPrompt(builder->build(basePrompt, root));
            return memory;
        },
        PlannerAgentSetup::chatConfig(storedLLMConfig()), body->context);
    corvane::deliverStream(
        corvane::mapStream(std::move(steps), [](corvane::AgentStep step) { return userFacing(std::move(step)); }),
        lifetime_,
        corvane::StreamConsumer<corvane::AgentStep, corvane::Error>{
            std::bind_front(&platform::MainThreadExecutor::post, &services_.main),
            [this, body](corvane::AgentStep step) {
                publishStep(*body, step);
                body->producer.yield(std::move(step));
            },
            [this, body](std::optional<corvane::Error> error) { endBody(body, std::move(error)); }});
}

void PlannerAgent::publishStep(const RunBody& body, const corvane::AgentStep& step) {
    if (body.kind != RunKind::chat || !isCurrent(body)) return;
    steps_.push_back(step);
    Q_EMIT stepsChanged();
}

void PlannerAgent::endBody(const std::shared_ptr<RunBody>& body, std::optional<corvane::Error> error) {
    if (error) {
        error = userFacing(*error);
        log().error("[PlannerAgent] run error: " + error->description());
        finishBody(body, error);
        return;
    }
    // Only the newest run may cut the chat memory back: an older one ending after a cancel would
    // replace what the newer run has added.
    if (body->kind == RunKind::chat && isCurrent(*body) && body->memory == services_.setup.chatSessionMemory()) {
        body->memory->replaceHistory(services_.archive.applyRetention(body->memory->messages(), services_.clock.now()));
    }
    log().info(std::string("[PlannerAgent] run completed session=") + kindLabel(body->kind));
    finishBody(body, std::nullopt);
}

void PlannerAgent::finishBody(const std::shared_ptr<RunBody>& body, const std::optional<corvane::Error>& error) {
    if (isCurrent(*body)) {
        setRunning(false);
        currentContext_ = nullptr;
    }
    error ? body->producer.finish(*error) : body->producer.finish();
    bodyActive_ = false;
    if (waitingBodies_.empty()) return;
    auto next = std::move(waitingBodies_.front());
    waitingBodies_.pop_front();
    beginBody(next);
}

bool PlannerAgent::isCurrent(const RunBody& body) const { return body.generation == generation_; }

void PlannerAgent::cancel() {
    log().info("[PlannerAgent] cancel");
    if (currentContext_) {
        currentContext_->cancel();
        setPendingConfirmation(std::nullopt);
    }
    setRunning(false);
}

void PlannerAgent::cancelAllRuns() {
    allRunsCancelled_ = true;
    cancel();
    for (const auto& started : timerTaskContexts_) {
        if (const auto context = started.lock()) context->cancel();
    }
    timerTaskContexts_.clear();
}

void PlannerAgent::resetChatSession() {
    if (const auto& memory = services_.setup.chatSessionMemory()) memory->clearHistory();
    clearSteps();
    log().info("[PlannerAgent] chat session reset");
}

// MARK: timer tasks

void PlannerAgent::runTimerTask(TimerTaskRequest request, std::function<void(TimerTaskResult)> completion) {
    std::string names;
    for (const auto& tool : request.tools) names += (names.empty() ? "" : ",") + tool->name();
    log().info("[PlannerAgent] timer task start: maxSteps=" + std::to_string(request.maxSteps) +
               " autoApprove=" + (request.autoApprove ? "true" : "false") + " tools=[" + names + "]");
    runOnFreshRunner(std::move(request), [completion = std::move(completion)](TimerTaskResult result) {
        if (result.failed) {
            log().error("[PlannerAgent] timer task failed");
        } else {
            log().info("[PlannerAgent] timer task completed");
        }
        completion(std::move(result));
    });
}

void PlannerAgent::runOnFreshRunner(TimerTaskRequest request, std::function<void(TimerTaskResult)> completion) {
    // A run asked for while the quit winds down (a handoff file that had been read by then) would
    // ask the model after the quit, on a thread that outlives the services: it ends as stopped.
    if (allRunsCancelled_) {
        const corvane::Error stopped = corvane::AgentError::cancelled();
        services_.main.post([completion = std::move(completion), stopped] {
            completion({AgentLLMUserFacingError::userFacingMessage(stopped), true, true});
        });
        return;
    }
    const auto& client = services_.setup.llmClient();
    if (!client) {
        log().error("[PlannerAgent] ephemeral task: not configured");
        services_.main.post([completion = std::move(completion)] { completion({"", true}); });
        return;
    }
    // Nobody watches a timer task's confirmations: approved in advance, or declined at once.
    PlannerAgentSetup::Tools runTools;
    for (auto& tool : request.tools) {
        if (request.autoApprove) {
            runTools.push_back(std::make_shared<TimerTaskAutoApproveToolWrapper>(std::move(tool)));
        } else {
            runTools.push_back(std::make_shared<corvane::UnattendedTool>(std::move(tool)));
        }
    }
    auto config = PlannerAgentSetup::plannerConfig(std::move(request.systemPrompt), request.maxSteps,
                                                   static_cast<double>(request.timeoutMinutes) * 60, storedLLMConfig());
    auto runner = std::make_shared<corvane::AgentRunner>(client, std::move(runTools), config);
    auto context = std::make_shared<corvane::AgentContext>();
    std::erase_if(timerTaskContexts_, [](const auto& started) { return started.expired(); });
    timerTaskContexts_.push_back(context);
    corvane::spawnDetached("timer-task", [runner, config, context, task = std::move(request.task),
                                          main = &services_.main, completion = std::move(completion)]() mutable {
        auto result = TimerTaskSummary::collect(runner->run(std::move(task), config, std::move(context)));
        main->post([completion = std::move(completion), result = std::move(result)] { completion(result); });
    });
}

// MARK: published state

void PlannerAgent::setRunning(bool running) {
    if (isRunning_ == running) return;
    isRunning_ = running;
    Q_EMIT isRunningChanged();
}

void PlannerAgent::clearSteps() {
    steps_ = {};
    Q_EMIT stepsChanged();
}

void PlannerAgent::setPendingConfirmation(std::optional<corvane::ConfirmationGate::Request> request,
                                          std::shared_ptr<corvane::AgentContext> run) {
    if (pendingConfirmation_ == request && pendingConfirmationRun_ == run) return;
    pendingConfirmation_ = std::move(request);
    pendingConfirmationRun_ = std::move(run);
    Q_EMIT pendingConfirmationChanged();
}

}  // namespace pimo
