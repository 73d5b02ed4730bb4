/*
 * Turns the session's triggers into calls on the services it was given. The constructor subscribes
 * to the manager's root changes and to settings saves. followRootChanges adds a second root
 * subscription from the first panel showing on. Work that must wait a main-loop turn goes through
 * postToMain, which drops the task once lifetime_ has died with the session. wasReady_ holds the
 * last reported readiness, so readinessChanged fires only when isReady flips.
 */
#include "app/session/WorkspaceSession.h"

#include "app/agent/PlannerAgentSetup.h"
#include "app/agent/memory/ChatArchiveService.h"
#include "app/agent/memory/PersonalMemoryCoordinator.h"
#include "app/agent/vendor/LLMConfigurationStore.h"
#include "app/automation/handoff/HandoffFolderScheduler.h"
#include "app/automation/schedule/SchedulerService.h"
#include "app/workspace/CloudSyncManager.h"
#include "app/workspace/FileIndexer.h"
#include "app/workspace/FileSystemEngine.h"
#include "app/workspace/KnowledgeGraphCoordinator.h"
#include "app/workspace/NotificationNames.h"
#include "app/workspace/TodayPlanWidgetSnapshotFeed.h"
#include "corvane/base/Logger.h"
#include "platform/MainThreadExecutor.h"
#include "platform/NotificationCenter.h"
#include "platform/WakeMonitor.h"

namespace pimo {

namespace {

const corvane::Logger& startupLog() {
    // Allocated once and never deleted, so the logger still exists for a call made during static
    // destruction.
    static const auto* logger = new corvane::Logger("com.kestrow.pimo", "startup");
    return *logger;
}

}  // namespace

WorkspaceSession::WorkspaceSession(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    connect(&services_.cloudManager, &CloudSyncManager::rootURLChanged, this, &WorkspaceSession::handleRootChange);
    // Handled a main-loop turn later, after the save that announced the change has returned. A
    // notification without a provider configuration changes nothing.
    settingsSaved_ = services_.notifications.addObserver(
        std::string(notification_names::llmConfigDidChange),
        [this](const platform::Notification& notification) {
            // The pointer form of any_cast yields null when the notification carries no object or
            // one of another type, so such a notification is ignored.
            if (const auto* provider = std::any_cast<corvane::LLMProviderConfig>(&notification.object))
                applyConfiguration(*provider);
        },
        &services_.main);
}

WorkspaceSession::~WorkspaceSession() = default;

const std::optional<std::filesystem::path>& WorkspaceSession::root() const { return services_.cloudManager.rootURL(); }

// MARK: triggers

void WorkspaceSession::startUp(std::function<void()> done) {
    services_.wakeMonitor.startListening();
    startupLog().info("[Startup] 1 restore the workspace root");
    // The callback runs once the restore has finished. root() is read inside it, not before,
    // because the restore may set or clear the root.
    services_.cloudManager.restoreFromBookmark([this, done = std::move(done)] {
        if (const auto root = this->root()) {
            startupLog().info("[Startup] 2 load the workspace tree and rebuild the file index");
            services_.fileEngine.setRootURL(*root);
            services_.fileIndexer.rebuild(services_.fileEngine, *root);
        }
        startupLog().info("[Startup] 3 configure from the stored settings");
        configureFromStoredSettings();
        services_.scheduler.startTimer();
        startupLog().info("[Startup] 4 start the today-plan snapshot feed");
        services_.snapshotFeed.start();
        if (const auto root = this->root()) {
            startupLog().info("[Startup] 5 hand the root to the chat archive and schedule memory consolidation");
            services_.archive.setRootURL(root);
            services_.memory.scheduleConsolidation(root);
        }
        // done may be empty, which is the default argument.
        if (done) done();
    });
}

void WorkspaceSession::chooseFolder(const std::filesystem::path& folder) {
    pickedFolder_ = folder;
    // The weak pointer expires when the session is destroyed, so a selection that finishes after
    // that returns without touching members.
    services_.cloudManager.selectFolder(folder, [this, folder, alive = std::weak_ptr<int>(lifetime_)] {
        if (alive.expired()) return;
        // Only the pick that is still pending is cleared; if a newer pick of another folder has
        // begun, its mark is kept.
        if (pickedFolder_ == folder) pickedFolder_.reset();
        // Adopted only when the manager took this folder; a refused folder leaves another root in
        // place, and nothing is adopted here.
        if (root() == folder) adoptRoot(folder);
    });
}

void WorkspaceSession::panelShown() {
    followRootChanges();
    configureFromStoredSettings();
    services_.cloudManager.restoreFromBookmark();
}

void WorkspaceSession::settingsShown() { configureFromStoredSettings(); }

// MARK: roots

void WorkspaceSession::adoptRoot(const std::filesystem::path& root) {
    services_.fileEngine.setRootURL(root);
    services_.fileIndexer.rebuild(services_.fileEngine, root);
    configureFromStoredSettings();
}

// From the chat panel's first showing on, every new root is adopted, whoever set it.
void WorkspaceSession::followRootChanges() {
    // The flag limits this to one connection, however often the panel is shown.
    if (followsRootChanges_) return;
    followsRootChanges_ = true;
    connect(&services_.cloudManager, &CloudSyncManager::rootURLChanged, this, [this] {
        // A folder being picked is adopted when its pick ends, once.
        if (const auto root = this->root(); root && root != pickedFolder_) adoptRoot(*root);
    });
}

void WorkspaceSession::handleRootChange() {
    services_.knowledgeGraph.workspaceRootChanged(root());
    services_.archive.setRootURL(root());
    services_.scheduler.workspaceChanged();
    Q_EMIT rootChanged();
    updateReadiness();
    // The root is captured now for followRoot, while the signal gets the root current when the
    // task runs, which differs if the root changed again meanwhile.
    postToMain([this, changed = root()] {
        if (services_.agentSetup.followRoot(changed)) Q_EMIT chatWorkspaceChanged(root());
    });
}

// MARK: configuration

void WorkspaceSession::configureFromStoredSettings() {
    // The store's own isConfigured decides here, not the session's.
    if (!services_.settings.isConfigured()) return;
    applyConfiguration(LLMConfigurationStore::providerConfig(services_.settings.currentDraft()));
}

void WorkspaceSession::applyConfiguration(const corvane::LLMProviderConfig& provider) {
    services_.agentSetup.configure(provider, root());
    // Posted rather than emitted, so the chat is handed the root after the current call chain has
    // returned.
    postToMain([this] { Q_EMIT chatWorkspaceChanged(root()); });
    services_.handoffScheduler.configure(services_.cloudManager);
    setProvider(provider);
}

void WorkspaceSession::postToMain(std::function<void()> task) {
    services_.main.post([alive = std::weak_ptr<int>(lifetime_), task = std::move(task)] {
        if (!alive.expired()) task();
    });
}

void WorkspaceSession::setProvider(const corvane::LLMProviderConfig& provider) {
    provider_ = provider;
    updateReadiness();
}

void WorkspaceSession::updateReadiness() {
    // Comparing with the last reported state keeps repeated configurations and unchanged roots
    // from emitting.
    if (wasReady_ == isReady()) return;
    wasReady_ = isReady();
    Q_EMIT readinessChanged();
}

}  // namespace pimo
