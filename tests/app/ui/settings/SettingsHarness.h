#pragma once

#include <gtest/gtest.h>

#include <QWidget>
#include <any>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/agent/memory/ChatArchiveService.h"
#include "app/agent/vendor/LLMConfigurationStore.h"
#include "app/automation/handoff/HandoffFolderScheduler.h"
#include "app/automation/handoff/HandoffRunJournal.h"
#include "app/automation/schedule/SchedulerService.h"
#include "app/ui/settings/MacSettingsView.h"
#include "app/workspace/CloudSyncManager.h"
#include "corvane/base/DetachedTask.h"
#include "platform/Data.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationCenter.h"
#include "platform/WakeMonitor.h"
#include "tests/support/agent/RecordingVendorStore.h"
#include "tests/support/automation/FakeAutomationAgent.h"
#include "tests/support/automation/RecordingHandoffExecutor.h"
#include "tests/support/base/LogCapture.h"
#include "tests/support/platform/InMemorySecretStore.h"
#include "tests/support/session/SessionServices.h"
#include "tests/support/ui/FakeWorkFolderPicker.h"
#include "tests/support/workspace/WorkspaceHarness.h"

namespace pimo::testing {

// Whether `widget` is not hidden, shown or not its window.
inline bool shown(const QWidget& widget) { return !widget.isHidden(); }

// Everything the settings window reads and edits: the vendor store; a workspace manager, tree
// engine and index, the timed-task scheduler and the handoff scan, all on the test's own main
// thread, with an agent whose runs the test ends; the session over them, with a planner of its own;
// a fake chooser and a count of the planner's configurations. The migrations of older vendor
// settings count as done.
struct SettingsHarness : RecordingVendorStore {
    SettingsHarness() {
        defaults.set("Pimo.LLMLegacyLLMMigratedV1", true);
        defaults.set("Pimo.LLMGroupedStorageMigratedV2", true);
    }
    // Runs still open end first, then what they and an adopted folder's scaffold left running.
    ~SettingsHarness() {
        while (agent.finishRun({})) {
        }
        EXPECT_TRUE(corvane::waitForDetachedTasks(std::chrono::seconds(10)));
        workspace.main.runPending();
        EXPECT_TRUE(cloudManager.waitUntilIdle(std::chrono::seconds(10)));
    }

    // Stores the timed tasks the scheduler loads when the window opens.
    void storeTasks(const std::vector<ScheduledTask>& tasks) {
        const auto encoded = encodeScheduledTasks(tasks);
        ASSERT_TRUE(encoded);
        defaults.set(SchedulerService::kStorageKey, platform::dataOf(*encoded));
    }
    std::vector<ScheduledTask> storedTasks() const {
        const auto data = defaults.dataValue(SchedulerService::kStorageKey);
        if (!data) return {};
        auto decoded = decodeScheduledTasks(platform::bytesOf(*data));
        return decoded ? decoded.value() : std::vector<ScheduledTask>{};
    }

    // Makes the schedulers and the window, and shows it.
    MacSettingsView& openWindow() {
        scheduler.emplace(defaults, agent, workspace.main, workspace.clock, wake);
        handoffScheduler.emplace(defaults, journal, agent, workspace.io, executor, workspace.main, workspace.clock,
                                 wake);
        session.emplace(SessionServices::Below{defaults, store, center, workspace.io, workspace.main, workspace.clock,
                                               cloudManager, workspace.engine, workspace.indexer, workspace.graph,
                                               archive, *scheduler, *handoffScheduler, wake});
        window = std::make_unique<MacSettingsView>(MacSettingsView::Services{
            session->session, cloudManager, store, *scheduler, &*handoffScheduler, *folderPicker});
        window->present();
        return *window;
    }

    // Stores an API key, so that the session configures the planner.
    void storeAPIKey() {
        LLMConfigurationStore::Draft draft;
        draft.apiKey = "sk-test-0123456789abcdef";
        ASSERT_TRUE(store.saveDraft(draft));
    }
    // How often the planner was configured.
    int configurations() const {
        int count = 0;
        for (const auto& record : log.records())
            count += record.message.rfind("[PlannerAgent] configure: provider=", 0) == 0;
        return count;
    }

    // Runs the test's main thread until `condition` holds.
    bool runUntil(const std::function<bool()>& condition) {
        return workspace.main.runUntil(condition, std::chrono::seconds(10));
    }

    WorkspaceHarness workspace;
    CloudSyncManager cloudManager{defaults, workspace.io, workspace.main, workspace.clock};
    FakeWorkFolderPicker picker;
    WorkFolderPicker* folderPicker = &picker;  // the chooser the window asks: the fake, unless a test sets another
    ::LogCapture log;
    ChatArchiveService archive{workspace.io, workspace.clock};
    FakeAutomationAgent agent;
    platform::WakeMonitor wake;
    RecordingHandoffExecutor executor;
    std::optional<SchedulerService> scheduler;
    HandoffRunJournal journal;
    std::optional<HandoffFolderScheduler> handoffScheduler;
    std::optional<SessionServices> session;
    std::unique_ptr<MacSettingsView> window;
};

}  // namespace pimo::testing
