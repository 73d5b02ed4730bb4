#pragma once

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <functional>

#include "app/agent/memory/ChatArchiveService.h"
#include "app/automation/handoff/HandoffFolderScheduler.h"
#include "app/automation/handoff/HandoffRunJournal.h"
#include "app/automation/schedule/SchedulerService.h"
#include "app/session/WorkspaceSession.h"
#include "app/workspace/CloudSyncManager.h"
#include "app/workspace/DocumentCache.h"
#include "app/workspace/FileIndexer.h"
#include "app/workspace/FileSystemEngine.h"
#include "corvane/base/Clock.h"
#include "platform/QtMainThreadExecutor.h"
#include "platform/WakeMonitor.h"
#include "tests/support/agent/LocalWorkspaceServices.h"
#include "tests/support/automation/FakeAutomationAgent.h"
#include "tests/support/automation/RecordingHandoffExecutor.h"
#include "tests/support/session/SessionServices.h"
#include "tests/support/workspace/WorkspaceHarness.h"

namespace pimo::testing {

// The whole application below the screens on an in-memory keyring and defaults, a temporary folder
// and the real Qt main thread, which the test pumps: a workspace manager, tree engine and index
// (reporting to a recording knowledge graph), the chat archive, the timed tasks and the handoff scans
// on a fake automation agent and a recording handoff run, and the session's services over them.
struct SessionWorld : LocalWorkspaceServices {
    // The handoff scans find no configured agent, so none starts a thread that would outlive the
    // test's services.
    SessionWorld() { automation.configured = false; }

    // Runs the main thread while `waiting` holds, at most for `bound`.
    static void pumpWhile(const std::function<bool()>& waiting, std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (waiting() && std::chrono::steady_clock::now() < deadline) QCoreApplication::processEvents();
    }

    // Stores an API key and chooses `folder` as the workspace, as a person sets the chat up.
    void setUpChat(const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        LLMConfigurationStore::Draft draft;
        draft.apiKey = "sk-test-0123456789abcdef";
        (void)store.saveDraft(draft);
        bool chosen = false;
        cloudManager.selectFolder(folder, [&] { chosen = true; });
        pumpWhile([&] { return !chosen; }, std::chrono::seconds(10));
    }

    platform::QtMainThreadExecutor main;
    const corvane::Clock& clock = corvane::SystemClock::shared();
    CloudSyncManager cloudManager{defaults, io, main, clock};
    RecordingKnowledgeGraph graph;
    DocumentCache cache;
    FileIndexer indexer{graph, clock};
    FileSystemEngine engine{indexer, io, cache, main};
    ChatArchiveService archive{io, clock};
    platform::WakeMonitor wake;
    FakeAutomationAgent automation;
    SchedulerService scheduler{defaults, automation, main, clock, wake};
    RecordingHandoffExecutor handoffRuns;
    HandoffRunJournal handoffJournal;
    HandoffFolderScheduler handoff{defaults, handoffJournal, automation, io, handoffRuns, main, clock, wake};
    SessionServices services{{defaults, store, center, io, main, clock, cloudManager, engine, indexer, graph, archive,
                              scheduler, handoff, wake}};
    WorkspaceSession& session = services.session;
};

}  // namespace pimo::testing
