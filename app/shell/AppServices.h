#pragma once

#include <functional>

#include "app/agent/PlannerAgent.h"
#include "app/agent/PlannerAgentSetup.h"
#include "app/agent/PlannerWorkspaceSystemPromptBuilder.h"
#include "app/agent/memory/ChatArchiveService.h"
#include "app/agent/memory/PersonalMemoryCoordinator.h"
#include "app/agent/tools/PimoMacToolAssembly.h"
#include "app/agent/vendor/LLMConfigurationStore.h"
#include "app/automation/PlannerAgentAutomation.h"
#include "app/automation/cursoragent/CursorAgent.h"
#include "app/automation/cursoragent/CursorAgentRunner.h"
#include "app/automation/cursoragent/CursorAgentTranscripts.h"
#include "app/automation/handoff/HandoffFolderScheduler.h"
#include "app/automation/handoff/HandoffRunExecutor.h"
#include "app/automation/handoff/HandoffRunJournal.h"
#include "app/automation/handoff/HandoffSettings.h"
#include "app/automation/schedule/SchedulerService.h"
#include "app/knowledge/KnowledgeGraphServices.h"
#include "app/session/WorkspaceSession.h"
#include "app/ui/chat/MenuBarViewModel.h"
#include "app/ui/chat/PlannerChatAgent.h"
#include "app/workspace/CloudSyncManager.h"
#include "app/workspace/CoordinatedFileIO.h"
#include "app/workspace/CurrentDocumentTracker.h"
#include "app/workspace/DocumentCache.h"
#include "app/workspace/FileIndexer.h"
#include "app/workspace/FileSystemEngine.h"
#include "app/workspace/KnowledgeGraphEntryPoints.h"
#include "app/workspace/TodayPlanWidgetSnapshotFeed.h"
#include "corvane/base/Clock.h"
#include "platform/DefaultsStore.h"
#include "platform/FileCoordinator.h"
#include "platform/LocalCloudStatusProvider.h"
#include "platform/LocalSocketWidgetCenter.h"
#include "platform/NotificationCenter.h"
#include "platform/QtMainThreadExecutor.h"
#include "platform/SecretStore.h"
#include "platform/WakeMonitor.h"

namespace pimo {

// The application's object graph: every long-lived service, built once, in start-up order, each
// given its collaborators through its constructor. The application entry owns the one instance,
// on the main thread, for the life of the process; tests build their own with test doubles.
//
// The order is the order of the members below: the platform's services (settings file, keyring,
// notifications, main thread, file access, wakes), then the workspace's (the root's manager, the
// file index and the tree engine, the widget feed), then the agent's (settings, chat archive, tools,
// the planner's set-up and its runs, memory consolidation), then the automation's (the timed tasks, cursor-agent, the
// handoff runs and their scheduler), then the knowledge graph, then the session that sets them in
// motion, then the menu bar's (the chat panel's view model). A service comes after everything it is
// built from; a new one joins as a member at the place of its layer, with an accessor.
//
// Installation: nothing is installed anywhere; every service reaches the others it needs through
// its constructor. The knowledge graph and the tools of later layers join through
// knowledgeGraph().install and toolAssembly().install (the knowledge graph's services do
// both for their layer).
//
// Wiring beyond the constructors: the automation's tools are installed in the tool assembly in the order a run lists
// them to the model ("cursor_agent" on the graph's cursor-agent); the handoff runs are the handoff scheduler's
// executor, and the session configures the scheduler (which starts its scans) every time it configures the agent from
// the stored settings.
class AppServices {
public:
    // `secrets` (the desktop keyring in the application) must outlive the graph. The settings
    // file is DefaultsStore::standardFilePath() as the environment names it now.
    explicit AppServices(platform::SecretStore& secrets);
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    // The start-up sequence of a launch, on the main thread: the session's (WorkspaceSession::startUp).
    // Only the restore is waited for; `done` runs after the last step. Nothing is reported to the
    // user: each service deals with its own failures.
    void startUp(std::function<void()> done = {});
    // For the quit, once the event loop has ended: stops every agent run first (the chat's, a timed
    // task's, each handoff file's), so that none asks the model anything more, not even with the
    // result of a tool whose process the quit ends, and none that it stops records an outcome (a
    // timed task is taken back and a handoff file left unrecorded, so both run again at the next
    // start), while a run that ended by itself keeps its record; stops the memory consolidation's
    // request if it still waits for the model, so that its days stay pending and no slow model
    // holds the quit; then ends every cursor-agent run that is going and waits until none of its
    // processes is left (bounded by the runs' grace periods); then waits for the background
    // threads to end (bounded) and runs what they handed to the main thread, so that nothing left
    // for it refers to a service that is gone.
    void endAllRuns();

    const corvane::Clock& clock() const { return clock_; }
    platform::DefaultsStore& defaults() { return defaults_; }
    platform::NotificationCenter& notifications() { return notifications_; }
    platform::MainThreadExecutor& mainThread() { return mainThread_; }
    CoordinatedFileIO& fileIO() { return fileIO_; }
    CurrentDocumentTracker& documents() { return documents_; }
    KnowledgeGraphEntryPoints& knowledgeGraph() { return knowledgeGraph_; }
    CloudSyncManager& cloudManager() { return cloudManager_; }
    FileIndexer& fileIndexer() { return fileIndexer_; }
    FileSystemEngine& fileEngine() { return fileEngine_; }
    TodayPlanWidgetSnapshotFeed& snapshotFeed() { return snapshotFeed_; }
    LLMConfigurationStore& llmSettings() { return llmSettings_; }
    ChatArchiveService& chatArchive() { return chatArchive_; }
    const PlannerWorkspaceSystemPromptBuilder& promptBuilder() const { return promptBuilder_; }
    PimoMacToolAssembly& toolAssembly() { return toolAssembly_; }
    PlannerAgentSetup& plannerSetup() { return plannerSetup_; }
    PlannerAgent& plannerAgent() { return plannerAgent_; }
    PersonalMemoryCoordinator& memoryCoordinator() { return memoryCoordinator_; }
    const std::shared_ptr<CursorAgent>& cursorAgent() const { return cursorAgent_; }
    platform::WakeMonitor& wakeMonitor() { return wakeMonitor_; }
    SchedulerService& scheduler() { return scheduler_; }
    KnowledgeGraphServices& knowledgeGraphServices() { return knowledgeGraphServices_; }
    HandoffFolderScheduler& handoffScheduler() { return handoffScheduler_; }
    WorkspaceSession& session() { return session_; }
    MenuBarViewModel& menuBarViewModel() { return menuBarViewModel_; }

private:
    // Platform.
    const corvane::Clock& clock_;
    platform::DefaultsStore defaults_;
    platform::NotificationCenter notifications_;
    platform::QtMainThreadExecutor mainThread_;
    platform::LocalCloudStatusProvider cloudStatus_;
    platform::FileCoordinator fileCoordinator_;
    platform::LocalSocketWidgetCenter widgets_;
    platform::WakeMonitor wakeMonitor_;

    // Workspace.
    CoordinatedFileIO fileIO_;
    CurrentDocumentTracker documents_;
    DocumentCache documentCache_;
    KnowledgeGraphEntryPoints knowledgeGraph_;
    CloudSyncManager cloudManager_;
    FileIndexer fileIndexer_;
    FileSystemEngine fileEngine_;
    TodayPlanWidgetSnapshotFeed snapshotFeed_;

    // Agent.
    LLMConfigurationStore llmSettings_;
    ChatArchiveService chatArchive_;
    PlannerWorkspaceSystemPromptBuilder promptBuilder_;
    PimoMacToolAssembly toolAssembly_;
    PlannerAgentSetup plannerSetup_;
    PlannerAgent plannerAgent_;
    PersonalMemoryCoordinator memoryCoordinator_;

    // Automation.
    PlannerAgentAutomation plannerAutomation_{plannerAgent_};
    SchedulerService scheduler_;
    CursorAgentRunner cursorAgentRunner_;
    CursorAgentTranscripts cursorAgentTranscripts_;
    std::shared_ptr<CursorAgent> cursorAgent_;
    HandoffSettings handoffSettings_;
    HandoffRunExecutor handoffRunExecutor_;
    HandoffRunJournal handoffJournal_;
    HandoffFolderScheduler handoffScheduler_;

    // Knowledge graph.
    KnowledgeGraphServices knowledgeGraphServices_;

    // Session.
    WorkspaceSession session_;

    // Menu bar.
    PlannerChatAgent chatAgent_;
    MenuBarViewModel menuBarViewModel_;
};

}  // namespace pimo
