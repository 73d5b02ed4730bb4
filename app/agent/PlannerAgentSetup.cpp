#include "app/agent/PlannerAgentSetup.h"

#include <cxxabi.h>
#include <QUrl>

#include <cstdlib>
#include <typeinfo>

#include "app/agent/ChatArchiveService.h"
#include "app/agent/ChatRetention.h"
#include "app/agent/LLMConfigurationStore.h"
#include "app/agent/PimoMacToolAssembly.h"
#include "app/agent/PimoToolRegistry.h"
#include "app/agent/PimoToolSimulationSanitizer.h"
#include "app/agent/PimoToolSimulationValidator.h"
#include "corvane/base/Logger.h"
#include "corvane/runtime/AgentRunner.h"
#include "corvane/runtime/ConversationBuffer.h"

namespace pimo {
namespace {

const corvane::Logger& setupLog() {
    static const auto* logger = new corvane::Logger("com.kestrow.pimo", "agent");
    return *logger;
}

// The host of a URL; nothing when the text is no URL or has no host.
std::optional<std::string> hostOf(const std::string& url) {
    const QUrl parsed(QString::fromStdString(url));
    const QString host = parsed.host();
    if (!parsed.isValid() || host.isEmpty()) return std::nullopt;
    return host.toStdString();
}

std::string unqualifiedTypeName(const corvane::LLMClient& client) {
    const char* mangled = typeid(client).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    const auto colons = name.rfind("::");
    return colons == std::string::npos ? name : name.substr(colons + 2);
}

}  // namespace

PlannerAgentSetup::PlannerAgentSetup(Services services) : services_(std::move(services)) {}

PlannerAgentSetup::~PlannerAgentSetup() = default;

std::optional<std::string> PlannerAgentSetup::configuredEndpointHost() const {
    if (!lastConfiguredProvider_) return std::nullopt;
    return hostOf(lastConfiguredProvider_->baseURL());
}

corvane::LLMConfig PlannerAgentSetup::storedLLMConfig() const {
    return LLMConfigurationStore::llmConfig(services_.store.currentDraft());
}

corvane::AgentConfig PlannerAgentSetup::plannerConfig(std::string systemPrompt, std::int64_t maxSteps,
                                                      double toolTimeoutSeconds, corvane::LLMConfig llmConfig) {
    return corvane::AgentConfig(std::move(systemPrompt), maxSteps, toolTimeoutSeconds, std::move(llmConfig),
                                std::make_shared<PimoToolSimulationValidator>(), kMaxValidationRetries,
                                std::make_shared<PimoToolSimulationSanitizer>());
}

corvane::AgentConfig PlannerAgentSetup::chatConfig(corvane::LLMConfig llmConfig) {
    return plannerConfig("", kChatMaxSteps, kChatToolTimeoutSeconds, std::move(llmConfig));
}

void PlannerAgentSetup::configure(const corvane::LLMProviderConfig& provider, const Root& root) {
    setupLog().info("[PlannerAgent] configure: provider=" + std::string(corvane::llmProviderText(provider.provider())) +
                    " endpoint=" + hostOf(provider.baseURL()).value_or(provider.baseURL()));
    const std::string key = ChatRetention::workspaceKey(root);
    const corvane::LLMConfig stored = storedLLMConfig();
    const bool sameConnection = lastConfiguredProvider_ && lastConfiguredProvider_->isEquivalent(provider);
    const bool sameInference = lastConfiguredLLMConfig_ == stored;
    const bool sameWorkspace = lastConfiguredWorkspaceKey_ == key;
    if (sameWorkspace && sameConnection && sameInference && llmClient_ && runner_) {
        setupLog().info("[PlannerAgent] configure: skip rebuild (unchanged)");
    } else if (sameWorkspace && sameConnection && !sameInference &&
               lastConfiguredProvider_->provider() == provider.provider() && llmClient_) {
        setupLog().info("[PlannerAgent] configure: rebuild runner (LLM inference settings changed)");
        lastConfiguredLLMConfig_ = stored;
        rebuildRunner(llmClient_, root, stored);
    } else {
        fullRebuild(provider, root, key, stored);
    }
    followsRoot_ = true;
}

void PlannerAgentSetup::fullRebuild(const corvane::LLMProviderConfig& provider, const Root& root,
                                    const std::string& workspaceKey, const corvane::LLMConfig& stored) {
    llmClient_ = services_.makeClient(provider);
    bundleBasePrompt_ = services_.loadBasePrompt();
    ChatArchiveService& archive = services_.archive;
    chatSessionMemory_ =
        std::make_shared<corvane::ConversationBuffer>(kChatMemoryMessages, std::vector<corvane::LLMMessage>{},
                                                      [&archive](const std::vector<corvane::LLMMessage>& evicted) {
                                                          archive.archive(evicted, ChatArchiveReason::buffer);
                                                      });
    rebuildRunner(llmClient_, root, stored);
    lastConfiguredProvider_ = provider;
    lastConfiguredLLMConfig_ = stored;
    lastConfiguredWorkspaceKey_ = workspaceKey;
    setupLog().info("[PlannerAgent] configure done: tools=" + std::to_string(allTools_.size()) +
                    " client=" + unqualifiedTypeName(*llmClient_));
}

void PlannerAgentSetup::rebuildRunner(std::shared_ptr<corvane::LLMClient> client, const Root& root,
                                      std::optional<corvane::LLMConfig> llmConfig) {
    corvane::LLMConfig config = llmConfig ? *llmConfig : storedLLMConfig();
    allTools_ = makeChatTools(root);
    runner_ = std::make_shared<corvane::AgentRunner>(std::move(client), allTools_, chatConfig(std::move(config)));
}

PlannerAgentSetup::Tools PlannerAgentSetup::makeChatTools(const Root& root) const {
    if (!root) return {};
    return services_.makeWorkspaceTools(*root);
}

PlannerAgentSetup::Tools PlannerAgentSetup::assembleChatTools(const PimoMacToolAssembly& assembly,
                                                              CloudSyncManager& cloudManager,
                                                              const std::filesystem::path& root) {
    return assembly.makeTools(PimoToolRegistry::names(ToolRun::chat), {&cloudManager, root, kCursorTimeoutMinutes},
                              "context=mac_planner");
}

void PlannerAgentSetup::syncConfigurationFromStoreIfNeeded(const Root& root) {
    if (!services_.store.isConfigured()) return;
    const auto provider = LLMConfigurationStore::providerConfig(services_.store.currentDraft());
    if (lastConfiguredProvider_ && lastConfiguredProvider_->isEquivalent(provider)) return;
    setupLog().info("[PlannerAgent] syncConfigurationFromStoreIfNeeded: refreshing stale LLM client → " +
                    std::string(corvane::llmProviderText(provider.provider())));
    configure(provider, root);
}

bool PlannerAgentSetup::followRoot(const Root& root) {
    if (!followsRoot_) return false;
    const std::string key = ChatRetention::workspaceKey(root);
    if (lastConfiguredWorkspaceKey_ == key) return false;
    setupLog().info("[PlannerAgent] rootURL changed → rebuild: old=" + lastConfiguredWorkspaceKey_.value_or("nil") +
                    " new=" + key);
    syncConfigurationFromStoreIfNeeded(root);
    if (!llmClient_) return false;
    rebuildRunner(llmClient_, root, lastConfiguredLLMConfig_);
    lastConfiguredWorkspaceKey_ = key;
    setupLog().info("[PlannerAgent] rebuilt: tools=" + std::to_string(allTools_.size()));
    return true;
}

}  // namespace pimo
