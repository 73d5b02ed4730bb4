#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/agent/PlannerAgent.h"
#include "app/agent/PlannerAgentSetup.h"
#include "app/agent/PlannerWorkspaceSystemPromptBuilder.h"
#include "app/agent/memory/ChatArchiveService.h"
#include "app/agent/tools/PimoMacToolAssembly.h"
#include "app/agent/vendor/LLMConfigurationStore.h"
#include "app/workspace/CloudSyncManager.h"
#include "app/workspace/CoordinatedFileIO.h"
#include "app/workspace/CurrentDocumentTracker.h"
#include "app/workspace/FileIndexer.h"
#include "corvane/base/DetachedTask.h"
#include "corvane/clients/LLMClientFactory.h"
#include "corvane/runtime/ConversationBuffer.h"
#include "platform/NotificationCenter.h"
#include "platform/QtMainThreadExecutor.h"
#include "tests/support/agent/LocalWorkspaceServices.h"
#include "tests/support/base/LogCapture.h"
#include "tests/support/qt/EventPump.h"
#include "tests/support/runtime/FakeLLMClient.h"
#include "tests/support/runtime/FakeTool.h"
#include "tests/support/runtime/StepDrain.h"
#include "tests/support/workspace/WorkspaceHarness.h"

namespace pimo::testing {

// Reads a run's stream to its end while the main thread keeps serving the run's posts.
inline step_drain::Outcome drainPumping(corvane::Stream<corvane::AgentStep> steps) {
    step_drain::Outcome outcome;
    outcome.ended = pumpUntil([&] {
        while (auto step = steps.next(std::chrono::milliseconds(0))) outcome.steps.push_back(std::move(*step));
        return steps.ended();
    });
    outcome.error = steps.error();
    return outcome;
}

// The vendor client the application would make for `provider`, retrying after 0.1 s instead of
// the application's waits of seconds.
inline std::shared_ptr<corvane::LLMClient> quicklyRetryingClient(const corvane::LLMProviderConfig& provider) {
    return corvane::LLMClientFactory::makeClient(
        corvane::LLMProviderConfig(provider.provider(), provider.apiKey(), provider.baseURL(), provider.defaultModel(),
                                   provider.platformProviderId(), provider.platformModelId(),
                                   corvane::LLMRetryConfig(3, 0.1, 0.1), provider.gatewayBearerToken()));
}

// A planner agent and its set-up on in-memory settings and a temporary workspace, with a scripted model client,
// the test's own workspace tools and the real main thread, which the test pumps.
class PlannerHarness : public ::testing::Test {
protected:
    PlannerHarness() { std::filesystem::create_directories(root); }

    ~PlannerHarness() override {
        if (agent.isRunning()) agent.cancel();
        EXPECT_TRUE(step_drain::runsEnded()) << "a run thread outlived the test";
        // The workspace scaffold is written in the background, with this test's file access.
        EXPECT_TRUE(manager.waitUntilIdle(std::chrono::seconds(5)));
        QCoreApplication::processEvents();
        EXPECT_TRUE(archive.waitUntilIdle(std::chrono::seconds(5)));
    }

    // Stores an API key for DeepSeek, so the store counts as configured.
    void storeAPIKey() {
        LLMConfigurationStore::Draft draft;
        draft.provider = LLMVendor::deepseek;
        draft.apiKey = "sk-test-0123456789abcdef";
        ASSERT_TRUE(store.saveDraft(draft));
    }
    corvane::LLMProviderConfig storedProvider() { return LLMConfigurationStore::providerConfig(store.currentDraft()); }

    // Chooses the workspace and, as the session does with every new root, gives it to the archive.
    void selectWorkspace() {
        bool done = false;
        manager.selectFolder(root, [&] { done = true; });
        ASSERT_TRUE(pumpUntil([&] { return done && manager.rootURL().has_value(); }));
        archive.setRootURL(manager.rootURL());
    }

    // With a key, a workspace and the agent configured on them.
    void configureAgent() {
        storeAPIKey();
        selectWorkspace();
        setup.configure(storedProvider(), manager.rootURL());
    }

    // Six stand-in workspace tools, named as the application's chat tools.
    void useSixChatTools() {
        for (const char* name : {"icloud_file", "search", "task_md", "cursor_agent", "copy_file", "task_archive"}) {
            workspaceTools.push_back(std::make_shared<FakeTool>(name));
        }
    }

    std::vector<std::string> agentLog() const { return logs.messages("agent"); }
    std::size_t logCount(const std::string& line) const {
        const auto lines = agentLog();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }

    LogCapture logs;
    LocalWorkspaceServices services;
    TemporaryDirectory& dir = services.dir;
    std::filesystem::path root = dir / "Workspace";
    CoordinatedFileIO& io = services.io;
    platform::DefaultsStore& defaults = services.defaults;
    platform::NotificationCenter& center = services.center;
    LLMConfigurationStore& store = services.store;
    ChatArchiveService archive{io, corvane::SystemClock::shared()};
    RecordingKnowledgeGraph graph;
    CurrentDocumentTracker tracker{center};
    PlannerWorkspaceSystemPromptBuilder promptBuilder{tracker, corvane::SystemClock::shared()};
    platform::QtMainThreadExecutor mainThread;
    CloudSyncManager manager{defaults, io, mainThread, corvane::SystemClock::shared()};
    FileIndexer index{graph, corvane::SystemClock::shared()};
    PimoMacToolAssembly assembly{manager, io, tracker, index, mainThread, corvane::SystemClock::shared()};
    std::shared_ptr<FakeLLMClient> client = std::make_shared<FakeLLMClient>();
    std::vector<corvane::LLMProviderConfig> clientsMade;
    PlannerAgentSetup::Tools workspaceTools;
    bool realTools = false;      // the application's chat tools instead of workspaceTools
    bool vendorClients = false;  // quicklyRetryingClient() of the configured provider instead of client
    PlannerAgentSetup setup{PlannerAgentSetup::Services{
        store,
        archive,
        [this](const corvane::LLMProviderConfig& provider) {
            clientsMade.push_back(provider);
            return vendorClients ? quicklyRetryingClient(provider) : std::shared_ptr<corvane::LLMClient>(client);
        },
        [this](const std::filesystem::path& root) {
            return realTools ? PlannerAgentSetup::assembleChatTools(assembly, manager, root) : workspaceTools;
        },
        [] { return std::string("你是测试用的规划助手。"); },
    }};
    PlannerAgent agent{
        PlannerAgent::Services{setup, manager, archive, mainThread, promptBuilder, corvane::SystemClock::shared()}};
};

}  // namespace pimo::testing
