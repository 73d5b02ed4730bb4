#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

#include "app/knowledge/KnowledgeGraphEnrichmentPhase.h"
#include "app/knowledge/KnowledgeGraphLog.h"
#include "app/knowledge/KnowledgeGraphStoreManager.h"
#include "app/workspace/KnowledgeGraphCoordinator.h"
#include "corvane/base/Clock.h"
#include "platform/DefaultsStore.h"
#include "platform/MainThreadExecutor.h"
#include "platform/NotificationCenter.h"
#include "platform/SerialQueue.h"
#include "platform/SingleShotTimer.h"

namespace pimo {

// Keeps the knowledge graph of the current workspace in step with its documents: every document
// list the file index hands over becomes a local index run (the topology pass, then the concept
// step of each document) on a worker thread of its own. Runs never overlap, and an unforced run
// waits 120 s after the last completed one. A request that arrives while a run is going, or
// inside that window, is kept (only the latest) and run when the run or the window ends, so the
// full list that follows a first, partial one at start-up is never lost.
//
// Lives on the main thread: its entry points are called there and its reports are made there. The
// worker only posts back to the main thread and never waits for it.
class KnowledgeGraphIndexer final : public KnowledgeGraphCoordinator {
public:
    static constexpr double kMinimumIntervalSeconds = 120.0;
    static constexpr const char* kLastRunKey = "pimo.kg.lastLocalIndexRun";

    struct Services {
        KnowledgeGraphStoreManager& stores;
        // Holds the end of the last completed run under kLastRunKey.
        platform::DefaultsStore& defaults;
        const corvane::Clock& clock;
        platform::MainThreadExecutor& mainThread;
        // A main-thread timer for the request kept at the end of the waiting window.
        platform::SingleShotTimer& retryTimer;
        platform::NotificationCenter& notifications;
        // Whether the planner agent has an LLM client; asked on the main thread.
        std::function<bool()> llmClientConfigured;
    };

    explicit KnowledgeGraphIndexer(Services services);
    // Stops a running pass before its next concept step and waits for the worker.
    ~KnowledgeGraphIndexer() override;

    // Main thread. Without a root nothing happens.
    void scheduleIndexing(Documents documents, std::optional<std::filesystem::path> root, bool force) override;
    // Main thread. Without a root the cached database of the previous workspace is released.
    void workspaceRootChanged(std::optional<std::filesystem::path> root) override;

    // Main thread.
    bool isRunningLocal() const { return runningPasses_ > 0; }

private:
    struct Request {
        Documents documents;
        std::filesystem::path root;
        bool force = false;
    };
    struct Outcome;

    void scheduleLocalIndex(Request request);
    std::optional<double> secondsSinceLastRun() const;
    void keepForLater(Request request, std::optional<double> waitSeconds);
    void start(Request request);
    Outcome runLocalIndex(const Request& request, std::stop_token stop);
    Outcome completeRun(const Request& request, std::stop_token stop);
    void finish(const Outcome& outcome);
    void postProgress(int pending, bool running, KnowledgeGraphEnrichmentPhase phase,
                      std::optional<std::string> message = std::nullopt);

    Services services_;
    // Passes started and not finished: one, or two while a forced one waits behind the pass it
    // cancelled.
    int runningPasses_ = 0;
    std::optional<Request> kept_;
    // Roots whose database was refused for a link on the way and said so; used on the worker only.
    std::set<std::filesystem::path> linkRefusedRoots_;
    std::stop_source stop_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    platform::SerialQueue worker_{"kg-indexer"};  // last: its thread uses everything above
};

}  // namespace pimo
