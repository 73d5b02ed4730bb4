#include "corvane/runtime/AgentRunner.h"

#include <cstdio>

#include "corvane/base/Clock.h"
#include "corvane/base/DetachedTask.h"
#include "corvane/base/Text.h"
#include "corvane/runtime/AgentContext.h"
#include "corvane/runtime/ConversationBuffer.h"
#include "corvane/runtime/CorvaneLogger.h"
#include "corvane/runtime/ErrorException.h"
#include "corvane/runtime/ReActLoop.h"
#include "corvane/runtime/SessionStore.h"

namespace corvane {
namespace {

constexpr std::int64_t kOwnMemoryMessages = 40;
constexpr std::size_t kLoggedAnswerLength = 2000;

const Logger& log() { return CorvaneLogger::runner(); }

std::shared_ptr<AgentContext> orNewContext(std::shared_ptr<AgentContext> context) {
    return context ? std::move(context) : std::make_shared<AgentContext>();
}

void logCompletion(const AgentResult& result) {
    char elapsed[64];
    std::snprintf(elapsed, sizeof elapsed, "%.2f", result.elapsedSeconds);
    log().info(
        "[Corvane] run completed: answer=" + CorvaneLogger::privateText(log(), result.answer, kLoggedAnswerLength) +
        " steps=" + std::to_string(result.steps.size()) + " elapsed=" + elapsed + "s");
}

// Clears the memory and puts the system prompt in, unless it is blank.
void prepareOwnMemory(AgentMemory& memory, const std::string& systemPrompt) {
    memory.clear();
    if (text::trimWhitespaceAndNewlines(systemPrompt).empty()) return;
    memory.add(LLMMessage::system(systemPrompt, SystemClock::shared().now()));
}

// Passes the loop's steps on unchanged and ends the run's stream as the loop's ended.
void driveLoop(AgentLoop& loop, std::string task, std::shared_ptr<LLMClient> llmClient,
               std::shared_ptr<ToolRegistry> toolRegistry, std::shared_ptr<AgentMemory> memory, AgentConfig config,
               std::shared_ptr<AgentContext> context, const StreamProducer<AgentStep>& steps) {
    auto loopSteps = loop.run(std::move(task), std::move(llmClient), std::move(toolRegistry), std::move(memory),
                              std::move(config), std::move(context));
    while (auto step = loopSteps.next()) {
        if (const auto* completed = step->as<AgentStep::Completed>()) logCompletion(completed->result);
        steps.yield(std::move(*step));
    }
    if (auto error = loopSteps.error()) {
        log().error("[Corvane] run failed: " + CorvaneLogger::safeErrorDescription(*error));
        steps.finish(std::move(*error));
    } else {
        steps.finish();
    }
}

}  // namespace

AgentRunner::AgentRunner(std::shared_ptr<LLMClient> llmClient, std::vector<std::shared_ptr<Tool>> tools,
                         AgentConfig config, std::shared_ptr<AgentMemory> memory, std::shared_ptr<AgentLoop> loop,
                         std::shared_ptr<SessionStore> sessionStore)
    : llmClient_(std::move(llmClient)),
      toolRegistry_(std::make_shared<ToolRegistry>()),
      memory_(memory ? std::move(memory) : std::make_shared<ConversationBuffer>(kOwnMemoryMessages)),
      loop_(loop ? std::move(loop) : std::make_shared<ReActLoop>(SystemClock::shared())),
      config_(std::move(config)),
      sessionStore_(std::move(sessionStore)) {
    toolRegistry_->registerTools(tools);
}

Stream<AgentStep> AgentRunner::run(std::string task, std::optional<AgentConfig> agentConfig,
                                   std::shared_ptr<AgentContext> context) {
    log().info("[Corvane] run start: task=" + CorvaneLogger::privateTask(log(), task));
    auto config = agentConfig.value_or(config_);
    auto systemPrompt = config.systemPrompt;
    return start(std::move(task), std::move(config), orNewContext(std::move(context)),
                 [memory = memory_, systemPrompt] {
                     prepareOwnMemory(*memory, systemPrompt);
                     return memory;
                 });
}

Stream<AgentStep> AgentRunner::runPersistent(std::string task, std::shared_ptr<AgentMemory> persistentMemory,
                                             std::optional<AgentConfig> agentConfig,
                                             std::shared_ptr<AgentContext> context) {
    return runPersistent(
        std::move(task), [memory = std::move(persistentMemory)] { return memory; }, std::move(agentConfig),
        std::move(context));
}

Stream<AgentStep> AgentRunner::runPersistent(std::string task,
                                             std::function<std::shared_ptr<AgentMemory>()> prepareMemory,
                                             std::optional<AgentConfig> agentConfig,
                                             std::shared_ptr<AgentContext> context) {
    log().info("[Corvane] run (persistent) start: task=" + CorvaneLogger::privateTask(log(), task));
    return start(std::move(task), agentConfig.value_or(config_), orNewContext(std::move(context)),
                 std::move(prepareMemory));
}

Stream<AgentStep> AgentRunner::runSession(std::string task, std::string sessionId,
                                          std::optional<AgentConfig> agentConfig,
                                          std::shared_ptr<AgentContext> context) {
    log().info("[Corvane] run (session) start: sessionId=" + sessionId +
               " task=" + CorvaneLogger::privateTask(log(), task));
    if (!sessionStore_) return run(std::move(task), std::move(agentConfig), std::move(context));
    auto config = agentConfig.value_or(config_);
    auto systemPrompt = config.systemPrompt;
    return start(std::move(task), std::move(config), orNewContext(std::move(context)),
                 [store = sessionStore_, sessionId = std::move(sessionId), systemPrompt] {
                     return store->session(sessionId, systemPrompt).memory;
                 });
}

void AgentRunner::evictSessionFromMemory(const std::string& sessionId) {
    if (sessionStore_) sessionStore_->evictFromMemory(sessionId);
}

AgentResult AgentRunner::runToCompletion(std::string task, std::shared_ptr<AgentContext> context) {
    auto steps = run(std::move(task), std::nullopt, orNewContext(std::move(context)));
    std::optional<AgentResult> result;
    while (auto step = steps.next()) {
        if (auto* completed = step->as<AgentStep::Completed>()) result = std::move(completed->result);
    }
    if (auto error = steps.error()) throw ErrorException(std::move(*error));
    if (!result) throw ErrorException(AgentError::invalidResponse("未收到完成信号"));
    return std::move(*result);
}

void AgentRunner::registerTool(std::shared_ptr<Tool> tool) { toolRegistry_->registerTools({std::move(tool)}); }

Stream<AgentStep> AgentRunner::start(std::string task, AgentConfig config, std::shared_ptr<AgentContext> context,
                                     std::function<std::shared_ptr<AgentMemory>()> memoryForRun) {
    auto [producer, steps] = makeRunStream<AgentStep>(context->cancellationToken());
    spawnDetached("corvane-run", [task = std::move(task), config = std::move(config), context = std::move(context),
                                  memoryForRun = std::move(memoryForRun), producer = std::move(producer),
                                  llmClient = llmClient_, toolRegistry = toolRegistry_, loop = loop_]() mutable {
        driveLoop(*loop, std::move(task), std::move(llmClient), std::move(toolRegistry), memoryForRun(),
                  std::move(config), std::move(context), producer);
    });
    return steps;
}

}  // namespace corvane
