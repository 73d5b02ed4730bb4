#pragma once

#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "corvane/runtime/LLMProviderConfig.h"

namespace pimo::platform {
class MainThreadExecutor;
class WakeMonitor;
}  // namespace pimo::platform

namespace pimo {

class ChatArchiveService;
class CloudSyncManager;
class FileIndexer;
class FileSystemEngine;
class HandoffFolderScheduler;
class KnowledgeGraphCoordinator;
class LLMConfigurationStore;
class PersonalMemoryCoordinator;
class PlannerAgentSetup;
class SchedulerService;
class TodayPlanWidgetSnapshotFeed;

// The application session: the one owner of what a launch, a folder chosen or refused, a settings
// save, a showing of the chat panel or of the settings window, and a root gained or lost set in
// motion in the services below the screens. The screens and the chat panel's view model report
// these triggers here and ask the session for the root and for readiness; none of them configures
// a service itself.
//
// What each trigger does, in order:
// - start-up: listen for wakes, restore the root; with a root, point the tree engine at it and
//   rebuild the file index; configure from the stored settings and start the timed tasks' checks;
//   start the today-plan snapshot feed; with a root, give it to the chat archive and schedule
//   memory consolidation. Each step is logged ("com.kestrow.pimo" / "startup").
//   The timed tasks' checks start here, right after the configuration, and not when the scheduler
//   is made: a task that is overdue at launch then runs against a configured agent instead of
//   failing as not configured.
// - a folder chosen: the workspace manager adopts it; when it did, the folder is adopted (below).
//   A folder the manager refuses stops there: the manager clears its root and says why.
// - a root adopted: point the tree engine at it, rebuild the file index from the tree as loaded so
//   far (the new root's, never the previous one's), configure from the stored settings.
// - settings saved (the store's announcement, a main-loop turn later): the agent is configured with
//   the announced provider, then configured again with it together with the handoff scheduler.
// - the chat panel shown: from its first showing on, every new root is adopted as well; configure
//   from the stored settings, then restore the root again.
// - the settings window shown: configure from the stored settings.
// - every root change, a lost root included: the knowledge graph hears of it, with or without a
//   stored API key; then rootChanged; a main-loop turn later the agent follows the new root, and
//   when it rebuilt for it the chat is handed the root (chatWorkspaceChanged).
// - every root the workspace manager adopts (announced from a task of its own): the chat archive
//   gets it, with or without a stored API key.
// Configuring from the stored settings does nothing without a stored API key; with one it
// configures the agent and the handoff scheduler and marks the session configured. After every
// configuration of the agent the chat is handed the root a main-loop turn later. The stored
// settings are read through the configuration store, whose cache asks the keyring once per change.
//
// Main thread only: every trigger is called there and every signal is emitted there.
class WorkspaceSession final : public QObject {
    Q_OBJECT

public:
    struct Services {
        CloudSyncManager& cloudManager;
        FileSystemEngine& fileEngine;
        FileIndexer& fileIndexer;
        KnowledgeGraphCoordinator& knowledgeGraph;
        TodayPlanWidgetSnapshotFeed& snapshotFeed;
        LLMConfigurationStore& settings;
        ChatArchiveService& archive;
        // The agent's set-up: configuring the agent and following a new root (above) act on it.
        PlannerAgentSetup& agentSetup;
        PersonalMemoryCoordinator& memory;
        SchedulerService& scheduler;
        HandoffFolderScheduler& handoffScheduler;
        platform::WakeMonitor& wakeMonitor;
        platform::MainThreadExecutor& main;
    };

    // Every service must outlive the session.
    explicit WorkspaceSession(Services services, QObject* parent = nullptr);
    ~WorkspaceSession() override;

    // The launch (see the class comment); `done` runs after its last step.
    void startUp(std::function<void()> done = {});
    // A folder the user picked.
    void chooseFolder(const std::filesystem::path& folder);
    void panelShown();
    void settingsShown();

    // The workspace root, as the workspace manager holds it.
    const std::optional<std::filesystem::path>& root() const;
    // The provider the session last configured the agent with; nothing before the first time.
    const std::optional<corvane::LLMProviderConfig>& provider() const { return provider_; }
    // Configured from stored settings with an API key at least once; never false again.
    bool isConfigured() const { return provider_.has_value(); }
    // Configured and with a root: the chat can be used.
    bool isReady() const { return isConfigured() && root().has_value(); }

Q_SIGNALS:
    void rootChanged();
    void readinessChanged();
    // The chat is to show the conversation of `root`'s workspace.
    void chatWorkspaceChanged(const std::optional<std::filesystem::path>& root);

private:
    void adoptRoot(const std::filesystem::path& root);
    void configureFromStoredSettings();
    void applyConfiguration(const corvane::LLMProviderConfig& provider);
    void configureAgent(const corvane::LLMProviderConfig& provider);
    // Runs `task` on the main thread later, unless the session is gone by then.
    void postToMain(std::function<void()> task);
    void followRootChanges();
    void handleRootChange();
    void setProvider(const corvane::LLMProviderConfig& provider);
    void updateReadiness();

    Services services_;
    std::optional<corvane::LLMProviderConfig> provider_;
    bool followsRootChanges_ = false;
    bool wasReady_ = false;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace pimo
