#pragma once

#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "corvane/runtime/LLMProviderConfig.h"

#include "platform/Subscription.h"

namespace pimo::platform {
class MainThreadExecutor;
class NotificationCenter;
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
// What each trigger does, in order. Each hands the root on and configures each service once; the
// one repeat is marked.
// - start-up: listen for wakes, restore the root; with a root, point the tree engine at it and
//   rebuild the file index; configure from the stored settings and start the timed tasks' checks;
//   start the today-plan snapshot feed; with a root, give it to the chat archive and schedule
//   memory consolidation. Each step is logged ("com.kestrow.pimo" / "startup").
//   The timed tasks' checks start here, right after the configuration, and not when the scheduler
//   is made: a task that is overdue at launch then runs against a configured agent instead of
//   failing as not configured. The chat's first activation, a turn later, lets that run go on.
//   Repeat: a restore that changes the root has already given it to the chat archive (below); the
//   last step gives it again, because a restore that finds the root unchanged gives it nothing.
// - a folder chosen: the workspace manager adopts it; when it did, the folder is adopted (below),
//   once, also when the chat panel follows the roots. A folder the manager refuses stops there:
//   the manager clears its root and says why, and the lost root is handled as every root change.
// - a root adopted: point the tree engine at it, rebuild the file index from the tree as loaded so
//   far (the new root's, never the previous one's), configure from the stored settings.
// - settings saved (the store's llmConfigDidChange on the notification centre, a main-loop turn
//   later): the agent and the handoff scheduler are configured with the announced provider.
// - the chat panel shown: from its first showing on, every new root is adopted as well; configure
//   from the stored settings, then restore the root again (which changes nothing when the root is
//   the same).
// - the settings window shown: configure from the stored settings.
// - every root change, a lost root included: the knowledge graph and the chat archive get the new
//   root, with or without a stored API key, and a timed run going now is taken back should the
//   switch stop it; then rootChanged; a main-loop turn later the agent follows the new root, and
//   when it rebuilt for it the chat is handed the root (chatWorkspaceChanged).
// Configuring from the stored settings does nothing without a stored API key; with one it
// configures the agent and the handoff scheduler and marks the session configured. After every
// configuration of the agent the chat is handed the root a main-loop turn later; the chat does
// nothing for the workspace it shows already. The stored settings are read through the
// configuration store, whose cache asks the keyring once per change.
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
        // Where the configuration store announces its saves.
        platform::NotificationCenter& notifications;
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
    // Runs `task` on the main thread later, unless the session is gone by then.
    void postToMain(std::function<void()> task);
    void followRootChanges();
    void handleRootChange();
    void setProvider(const corvane::LLMProviderConfig& provider);
    void updateReadiness();

    Services services_;
    std::optional<corvane::LLMProviderConfig> provider_;
    std::optional<std::filesystem::path> pickedFolder_;  // a folder being picked, until its pick ends
    bool followsRootChanges_ = false;
    bool wasReady_ = false;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
    platform::Subscription settingsSaved_;
};

}  // namespace pimo
