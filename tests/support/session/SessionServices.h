/*
 * Builds the application's agent-side services for a test, over the workspace and automation
 * services the test owns and passes in as `Below`. Members are built in declaration order, and
 * each one takes references to members above it. The tracker feeds the prompt builder. The
 * scripted client feeds the planner setup, which the planner, the memory coordinator and the
 * session all use. The widget feed sits between the session and a widget host that ignores
 * reloads. `session` comes last, so it is built after everything it refers to and destroyed before
 * any of it.
 */
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/agent/PlannerAgent.h"
#include "app/agent/PlannerAgentSetup.h"
#include "app/agent/PlannerWorkspaceSystemPromptBuilder.h"
#include "app/agent/memory/ChatArchiveService.h"
#include "app/agent/memory/PersonalMemoryCoordinator.h"
#include "app/agent/vendor/LLMConfigurationStore.h"
#include "app/automation/handoff/HandoffFolderScheduler.h"
#include "app/automation/schedule/SchedulerService.h"
#include "app/session/WorkspaceSession.h"
#include "app/workspace/CloudSyncManager.h"
#include "app/workspace/CoordinatedFileIO.h"
#include "app/workspace/CurrentDocumentTracker.h"
#include "app/workspace/FileIndexer.h"
#include "app/workspace/FileSystemEngine.h"
#include "app/workspace/KnowledgeGraphCoordinator.h"
#include "app/workspace/TodayPlanWidgetSnapshotFeed.h"
#include "corvane/base/Clock.h"
#include "platform/DefaultsStore.h"
#include "platform/MainThreadExecutor.h"
#include "platform/NotificationCenter.h"
#include "platform/WakeMonitor.h"
#include "platform/WidgetCenter.h"
#include "tests/support/platform/ManualSingleShotTimer.h"
#include "tests/support/runtime/FakeLLMClient.h"

namespace pimo::testing {

// A widget host that asks for nothing.
class SilentWidgetCenter final : public platform::WidgetCenter {
public:
    // Every reload request is dropped, so the feed can publish without a widget host to reach.
    void reloadTimelines(std::string_view) override {}
};

// The session over the test's own workspace and automation services, with the agent's services the
// application builds between them: a planner with a scripted model client and no workspace tools,
// memory consolidation, and a widget feed with no shared folder to write to.
struct SessionServices {
    // What the test builds itself; all of it must outlive these services.
    struct Below {
        platform::DefaultsStore& defaults;
        LLMConfigurationStore& store;
        platform::NotificationCenter& center;
        CoordinatedFileIO& io;
        platform::MainThreadExecutor& main;
        const corvane::Clock& clock;
        CloudSyncManager& cloudManager;
        FileSystemEngine& engine;
        FileIndexer& indexer;
        KnowledgeGraphCoordinator& graph;
        ChatArchiveService& archive;
        SchedulerService& scheduler;
        HandoffFolderScheduler& handoff;
        platform::WakeMonitor& wake;
    };

    // Copying `below` copies only references, so they stay bound to the test's own objects.
    explicit SessionServices(Below below) : below(below) {}

    // Declared first because every initializer below reads it, and members are initialized in
    // declaration order.
    Below below;
    CurrentDocumentTracker tracker{below.center};
    PlannerWorkspaceSystemPromptBuilder promptBuilder{tracker, below.clock};
    // Built before `plannerSetup`, whose client factory returns this same pointer for any provider
    // configuration, so the test scripts one client for every run.
    std::shared_ptr<FakeLLMClient> client = std::make_shared<FakeLLMClient>();
    // Besides the store and archive, the setup gets an empty tool set for any workspace path and a
    // fixed Chinese system prompt.
    PlannerAgentSetup plannerSetup{PlannerAgentSetup::Services{
        below.store,
        below.archive,
        [this](const corvane::LLMProviderConfig&) { return std::shared_ptr<corvane::LLMClient>(client); },
        [](const std::filesystem::path&) { return PlannerAgentSetup::Tools{}; },
        [] { return std::string("你是测试用的规划助手。"); },
    }};
    // Takes `plannerSetup` and `promptBuilder`, both declared above it.
    PlannerAgent planner{PlannerAgent::Services{plannerSetup, below.cloudManager, below.archive, below.main,
                                                promptBuilder, below.clock}};
    // The client is fetched from `plannerSetup` each time the lambda runs, not captured once, so
    // memory work uses whatever client the setup currently holds.
    PersonalMemoryCoordinator memory{below.io, below.defaults, below.store, [this] { return plannerSetup.llmClient(); },
                                     below.clock};
    SilentWidgetCenter widgets;
    // The root is read from the cloud manager on each call, so a folder chosen later is seen. The
    // shared-folder lambda always returns an empty path, and the feed takes ownership of its
    // timer.
    TodayPlanWidgetSnapshotFeed feed{below.indexer,
                                     [this] { return below.cloudManager.rootURL(); },
                                     widgets,
                                     std::make_unique<platform::ManualSingleShotTimer>(),
                                     [] { return std::optional<std::filesystem::path>(); },
                                     below.main,
                                     below.clock};
    // Declared last so that every service it references already exists when it is built, and is
    // still alive when it is destroyed.
    WorkspaceSession session{{below.cloudManager, below.engine, below.indexer, below.graph, feed, below.store,
                              below.archive, plannerSetup, memory, below.scheduler, below.handoff, below.wake,
                              below.main, below.center}};
};

}  // namespace pimo::testing
