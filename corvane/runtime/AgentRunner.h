#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/runtime/AgentConfig.h"
#include "corvane/runtime/AgentLoop.h"
#include "corvane/runtime/AgentMemory.h"
#include "corvane/runtime/AgentResult.h"
#include "corvane/runtime/AgentStep.h"
#include "corvane/runtime/ErrorStream.h"
#include "corvane/runtime/LLMClient.h"
#include "corvane/runtime/Tool.h"
#include "corvane/runtime/ToolRegistry.h"

namespace corvane {

class AgentContext;
class SessionStore;

// The entry point through which an application runs an agent: one model client, the runner's own
// tool registry and memory, a loop and a default configuration.
//
// Each run returns its stream of steps at once and works on a thread of its own; the stream ends
// normally after the completed step, or with the run's error after the failed step. A run is
// stopped through its context (AgentContext::cancel), never by dropping the stream. The stream
// holds at most runStreamCapacity steps: a run waits while its reader is that far behind, and
// goes on when the reader drops the stream or the run is cancelled. Runs on one memory must not
// overlap: they would write into it in interleaved order.
class AgentRunner {
public:
    // Tools are registered in list order; a later tool replaces an earlier one of the same name.
    // Without a memory the runner keeps a ConversationBuffer of 40 messages; without a loop it
    // uses a ReActLoop. The session store, when given, keeps the conversations of session runs.
    AgentRunner(std::shared_ptr<LLMClient> llmClient, std::vector<std::shared_ptr<Tool>> tools, AgentConfig config,
                std::shared_ptr<AgentMemory> memory = nullptr, std::shared_ptr<AgentLoop> loop = nullptr,
                std::shared_ptr<SessionStore> sessionStore = nullptr);
    AgentRunner(const AgentRunner&) = delete;
    AgentRunner& operator=(const AgentRunner&) = delete;

    // A run on the runner's own memory, which is cleared first and then given the configuration's
    // system prompt (unless that is blank). Without a configuration the runner's applies, without
    // a context a fresh one; the configuration is copied now.
    Stream<AgentStep> run(std::string task, std::optional<AgentConfig> agentConfig = std::nullopt,
                          std::shared_ptr<AgentContext> context = nullptr);
    // A run that continues the caller's memory as it is: the caller keeps its system prompt and
    // history up to date.
    Stream<AgentStep> runPersistent(std::string task, std::shared_ptr<AgentMemory> persistentMemory,
                                    std::optional<AgentConfig> agentConfig = std::nullopt,
                                    std::shared_ptr<AgentContext> context = nullptr);
    // Like runPersistent, on the memory that `prepareMemory` returns, called first on the run's own
    // thread: for a caller whose update of the memory takes work (a system prompt read from files)
    // that should not wait on its own thread.
    Stream<AgentStep> runPersistent(std::string task, std::function<std::shared_ptr<AgentMemory>()> prepareMemory,
                                    std::optional<AgentConfig> agentConfig = std::nullopt,
                                    std::shared_ptr<AgentContext> context = nullptr);
    // A run that continues the conversation of the session `sessionId` in the session store, which
    // creates the session (with the configuration's system prompt) when it holds none. Without a
    // session store it is a run on the runner's own memory, which is cleared first.
    Stream<AgentStep> runSession(std::string task, std::string sessionId,
                                 std::optional<AgentConfig> agentConfig = std::nullopt,
                                 std::shared_ptr<AgentContext> context = nullptr);
    // Drops the session from the session store, its stored messages kept; nothing without a store.
    void evictSessionFromMemory(const std::string& sessionId);
    // A run on the runner's own memory with the runner's configuration, waited for: the result of
    // its completed step. Throws ErrorException with the run's error, or with
    // AgentError::invalidResponse("未收到完成信号") when the run ended without completing.
    AgentResult runToCompletion(std::string task, std::shared_ptr<AgentContext> context = nullptr);

    // Adds a tool, replacing one of the same name; later runs offer it.
    void registerTool(std::shared_ptr<Tool> tool);

    const std::shared_ptr<LLMClient>& llmClient() const { return llmClient_; }
    const std::shared_ptr<ToolRegistry>& toolRegistry() const { return toolRegistry_; }
    const std::shared_ptr<AgentMemory>& memory() const { return memory_; }
    const std::shared_ptr<AgentLoop>& loop() const { return loop_; }
    const AgentConfig& config() const { return config_; }
    const std::shared_ptr<SessionStore>& sessionStore() const { return sessionStore_; }

private:
    // Starts the run's thread: `memoryForRun` gives the run's memory there, ready for the loop,
    // whose steps are then passed on unchanged.
    Stream<AgentStep> start(std::string task, AgentConfig config, std::shared_ptr<AgentContext> context,
                            std::function<std::shared_ptr<AgentMemory>()> memoryForRun);

    const std::shared_ptr<LLMClient> llmClient_;
    const std::shared_ptr<ToolRegistry> toolRegistry_;
    const std::shared_ptr<AgentMemory> memory_;
    const std::shared_ptr<AgentLoop> loop_;
    const AgentConfig config_;
    const std::shared_ptr<SessionStore> sessionStore_;
};

}  // namespace corvane
