#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/runtime/AgentConfig.h"
#include "corvane/runtime/LLMConfig.h"
#include "corvane/runtime/LLMProviderConfig.h"

namespace corvane {
class AgentRunner;
class ConversationBuffer;
class LLMClient;
class Tool;
}  // namespace corvane

namespace pimo {

class ChatArchiveService;
class CloudSyncManager;
class LLMConfigurationStore;
class PimoMacToolAssembly;

// The planner's set-up: from a provider configuration and a workspace root, the model client, the
// chat tools, the runner, the chat memory and the base prompt the planner's runs use. The session
// configures it and tells it of each new root; the runs read it, and may bring it in line with the
// stored settings before they start. It hands the root to no one: the session gives every new root
// to the chat archive and the knowledge graph itself, once.
//
// Main thread only. Log lines go to "com.kestrow.pimo" / "agent".
class PlannerAgentSetup {
public:
    using Tools = std::vector<std::shared_ptr<corvane::Tool>>;
    using Root = std::optional<std::filesystem::path>;

    // What the set-up is built from; every service must outlive it.
    struct Services {
        LLMConfigurationStore& store;
        // Receives what the chat memory evicts.
        ChatArchiveService& archive;
        std::function<std::shared_ptr<corvane::LLMClient>(const corvane::LLMProviderConfig&)> makeClient;
        // The chat tool set for a workspace root.
        std::function<Tools(const std::filesystem::path& root)> makeWorkspaceTools;
        std::function<std::string()> loadBasePrompt;
    };

    static constexpr std::int64_t kChatMaxSteps = 30;
    static constexpr double kChatToolTimeoutSeconds = 120;
    static constexpr std::int64_t kChatMemoryMessages = 300;
    static constexpr std::int64_t kMaxValidationRetries = 2;
    static constexpr int kCursorTimeoutMinutes = 120;

    explicit PlannerAgentSetup(Services services);
    PlannerAgentSetup(const PlannerAgentSetup&) = delete;
    PlannerAgentSetup& operator=(const PlannerAgentSetup&) = delete;
    ~PlannerAgentSetup();

    const std::shared_ptr<corvane::LLMClient>& llmClient() const { return llmClient_; }
    const Tools& allTools() const { return allTools_; }
    const std::string& bundleBasePrompt() const { return bundleBasePrompt_; }
    const std::shared_ptr<corvane::ConversationBuffer>& chatSessionMemory() const { return chatSessionMemory_; }
    const std::shared_ptr<corvane::AgentRunner>& runner() const { return runner_; }
    // The host of the configured provider's endpoint; nothing before the first configuration or
    // when its base URL has no host.
    std::optional<std::string> configuredEndpointHost() const;

    // Brings client, runner, memory and base prompt in line with the provider and the root: nothing
    // when all are unchanged, only the runner when only the inference settings changed, else
    // everything. From the first configuration on, the set-up follows the roots it is told of.
    void configure(const corvane::LLMProviderConfig& provider, const Root& root);
    // Configures again from the stored settings when they name another connection than the
    // configured one; nothing without a stored API key.
    void syncConfigurationFromStoreIfNeeded(const Root& root);
    // A new workspace root: after syncing with the stored settings, the tool set and the runner are
    // rebuilt for it; client, memory and base prompt stay. Nothing
    // before the first configuration, when the root's workspace is the configured one, or without
    // a client. True when the set-up was rebuilt, so that the chat panel is to show the root's
    // conversation.
    bool followRoot(const Root& root);
    // The chat tool set the application gives its agent: the tool registry's chat tools from the
    // tool assembly, cursor-agent calls limited to 120 minutes.
    static Tools assembleChatTools(const PimoMacToolAssembly& assembly, CloudSyncManager& cloudManager,
                                   const std::filesystem::path& root);

    // The inference settings as stored now.
    corvane::LLMConfig storedLLMConfig() const;
    // A planner run's configuration: the tool-simulation guard with its retries around the rest.
    static corvane::AgentConfig plannerConfig(std::string systemPrompt, std::int64_t maxSteps,
                                              double toolTimeoutSeconds, corvane::LLMConfig llmConfig);
    // A chat run's: no system prompt yet, the chat's step and tool-time limits.
    static corvane::AgentConfig chatConfig(corvane::LLMConfig llmConfig);

private:
    void fullRebuild(const corvane::LLMProviderConfig& provider, const Root& root, const std::string& workspaceKey,
                     const corvane::LLMConfig& stored);
    void rebuildRunner(std::shared_ptr<corvane::LLMClient> client, const Root& root,
                       std::optional<corvane::LLMConfig> llmConfig);
    // Empty without a workspace root.
    Tools makeChatTools(const Root& root) const;

    Services services_;
    std::shared_ptr<corvane::LLMClient> llmClient_;
    Tools allTools_;
    std::string bundleBasePrompt_;
    std::shared_ptr<corvane::ConversationBuffer> chatSessionMemory_;
    std::shared_ptr<corvane::AgentRunner> runner_;
    std::optional<corvane::LLMProviderConfig> lastConfiguredProvider_;
    std::optional<corvane::LLMConfig> lastConfiguredLLMConfig_;
    std::optional<std::string> lastConfiguredWorkspaceKey_;
    bool followsRoot_ = false;  // configured once
};

}  // namespace pimo
