/*
 * Runs local index passes. On the main thread, each request is filtered by whether a pass is
 * running and by how long ago the last one was stamped. The request that passes runs on the serial
 * worker, which posts its Outcome back to finish. finish reports the result and resubmits the kept
 * request. runningPasses_ and kept_ are touched only on the main thread; start raises the count
 * and finish lowers it. The alive_ weak pointer drops callbacks that arrive after destruction.
 */
#include "app/knowledge/KnowledgeGraphIndexer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/knowledge/KnowledgeGraphConceptLayer.h"
#include "app/knowledge/KnowledgeGraphEnrichmentProgress.h"
#include "app/knowledge/KnowledgeGraphFolderError.h"
#include "app/knowledge/KnowledgeGraphLocalTopology.h"
#include "app/knowledge/KnowledgeGraphNotificationNames.h"
#include "app/knowledge/KnowledgeGraphPassDocument.h"
#include "platform/Path.h"

namespace pimo {

// The summary is filled only for completed and countsFailed; every other kind carries an empty
// one.
struct KnowledgeGraphIndexer::Outcome {
    // `countsFailed`: the graph was written and stamped, but counting what it holds failed.
    enum class Kind { completed, countsFailed, noStore, failed, cancelled };
    Kind kind = Kind::failed;
    KnowledgeGraphLocalIndexSummary summary;
};

namespace {

// Not derived from std::exception, so only its own handler in runLocalIndex catches it and turns
// it into a cancelled outcome.
struct Cancelled {};

}  // namespace

KnowledgeGraphIndexer::KnowledgeGraphIndexer(Services services) : services_(std::move(services)) {}

// The running concept step sees the stop, and the timer can no longer deliver the kept request.
// Being the last member, worker_ is destroyed before everything its thread uses.
KnowledgeGraphIndexer::~KnowledgeGraphIndexer() {
    stop_.request_stop();
    services_.retryTimer.stop();
}

void KnowledgeGraphIndexer::scheduleIndexing(Documents documents, std::optional<std::filesystem::path> root,
                                             bool force) {
    if (!root) return;
    scheduleLocalIndex({std::move(documents), std::move(*root), force});
}

void KnowledgeGraphIndexer::workspaceRootChanged(std::optional<std::filesystem::path> root) {
    // A new root needs nothing here: the next run asks storeForRoot with its own root.
    if (!root) services_.stores.storeForRoot(std::nullopt);
}

void KnowledgeGraphIndexer::scheduleLocalIndex(Request request) {
    // An unforced request during a pass is kept without a timer; finish hands it on.
    if (isRunningLocal() && !request.force) {
        keepForLater(std::move(request), std::nullopt);
        return;
    }
    // start then replaces stop_ with a fresh source, so the old pass keeps its stopped token while
    // the new one runs beside it and runningPasses_ reaches two.
    if (isRunningLocal()) stop_.request_stop();  // a forced request cancels the run under way
    const auto elapsed = secondsSinceLastRun();
    // A last stamp 100 s ago gives 100 < 120, so the request is kept with a 20 s wait. With no
    // stamp yet, or a forced request, the pass starts at once.
    if (!request.force && elapsed && *elapsed < kMinimumIntervalSeconds) {
        knowledge_graph_log::localIndexSkipped(static_cast<int>(kMinimumIntervalSeconds));
        keepForLater(std::move(request), kMinimumIntervalSeconds - *elapsed);
        return;
    }
    start(std::move(request));
}

std::optional<double> KnowledgeGraphIndexer::secondsSinceLastRun() const {
    const auto last = services_.defaults.dateValue(kLastRunKey);
    if (!last) return std::nullopt;
    return services_.clock.now().secondsSince(*last);
}

void KnowledgeGraphIndexer::keepForLater(Request request, std::optional<double> waitSeconds) {
    kept_ = std::move(request);
    if (!waitSeconds) return;  // a running pass hands it on when it ends
    // A stamp in the future still counts as recent; wait at most one window for it.
    const double wait = std::clamp(*waitSeconds, 0.0, kMinimumIntervalSeconds);
    const auto interval = std::chrono::milliseconds(static_cast<long long>(std::ceil(wait * 1000)));
    services_.retryTimer.start(interval, [this, alive = std::weak_ptr<bool>(alive_)] {
        // It does nothing once the indexer is gone, the request was already taken, or a pass is
        // running (finish will hand it on). Otherwise it goes back through scheduleLocalIndex, so
        // the window is checked again.
        if (alive.expired() || !kept_ || isRunningLocal()) return;
        auto request = std::move(*kept_);
        kept_.reset();
        scheduleLocalIndex(std::move(request));
    });
}

void KnowledgeGraphIndexer::start(Request request) {
    // Counted before queuing, so a request arriving before the worker starts already sees a
    // running pass.
    ++runningPasses_;
    kept_.reset();
    services_.retryTimer.stop();
    stop_ = std::stop_source();
    postProgress(0, true, KnowledgeGraphEnrichmentPhase::localTopology, "正在构建拓扑图谱…");
    worker_.async([this, request = std::move(request), stop = stop_.get_token()] {
        const Outcome outcome = runLocalIndex(request, stop);
        // finish always runs on the main thread, and only while the indexer is alive.
        services_.mainThread.post([this, outcome, alive = std::weak_ptr<bool>(alive_)] {
            if (!alive.expired()) finish(outcome);
        });
    });
}

KnowledgeGraphIndexer::Outcome KnowledgeGraphIndexer::runLocalIndex(const Request& request, std::stop_token stop) {
    try {
        return completeRun(request, stop);
    } catch (const Cancelled&) {
        knowledge_graph_log::localIndexCancelled();
        return {Outcome::Kind::cancelled, {}};
    } catch (const KnowledgeGraphFolderError& error) {
        // Every run meets the same link until someone removes it: said once per workspace.
        if (!error.isLinkRefused() || linkRefusedRoots_.insert(platform::standardizedPath(request.root)).second) {
            knowledge_graph_log::localIndexFailed(error.what());
        }
        return {Outcome::Kind::failed, {}};
    } catch (const std::exception& error) {
        knowledge_graph_log::localIndexFailed(error.what());
        return {Outcome::Kind::failed, {}};
    }
}

KnowledgeGraphIndexer::Outcome KnowledgeGraphIndexer::completeRun(const Request& request, std::stop_token stop) {
    // The run holds its own reference: a root change that drops the cached store meanwhile does
    // not close the database under it.
    const auto store = services_.stores.storeForRoot(request.root);
    if (!store) {
        knowledge_graph_log::subgraphEmpty(0, "索引时工作区 Store 不可用");
        return {Outcome::Kind::noStore, {}};
    }
    // Gets the store's record of files from earlier passes along with the new list.
    const auto documents =
        KnowledgeGraphPassDocument::prepare(*request.documents, request.root, store->passRecord().files);
    KnowledgeGraphLocalTopology::build(documents, request.root, *store);
    // On cancellation the topology built just before stays written, but the rebuild mark and the
    // time stamp are not set.
    if (!KnowledgeGraphConceptLayer::refreshConcepts(documents, *store, stop)) throw Cancelled{};
    // A list without documents (the tree not loaded yet) neither ends a rebuild nor starts the
    // waiting window, so the real list that follows is indexed at once and the tool says the graph
    // is being rebuilt until then.
    if (!documents.empty()) {
        store->markRebuilt();
        services_.defaults.set(kLastRunKey, services_.clock.now());
    }
    KnowledgeGraphLocalIndexSummary summary;
    summary.documents = static_cast<int>(documents.size());
    summary.pending = static_cast<int>(KnowledgeGraphConceptLayer::pendingConceptDocuments(documents, *store).size());
    // A failure here leaves the written graph in place; only the counts are missing.
    try {
        summary.keywords = static_cast<int>(store->keywordCount());
        summary.relations = static_cast<int>(store->relationCount());
        summary.databaseDocuments = static_cast<int>(store->documentCount());
    } catch (const std::exception& error) {
        knowledge_graph_log::localIndexFailed(error.what());
        return {Outcome::Kind::countsFailed, summary};
    }
    return {Outcome::Kind::completed, summary};
}

void KnowledgeGraphIndexer::finish(const Outcome& outcome) {
    switch (outcome.kind) {
        case Outcome::Kind::completed:
        case Outcome::Kind::countsFailed: {
            services_.notifications.post({std::string(notification_names::pimoKnowledgeGraphDidUpdate), {}, {}});
            auto summary = outcome.summary;
            // Asked here, on the main thread, rather than on the worker.
            summary.llmDisabled = !services_.llmClientConfigured();
            postProgress(summary.pending, false, KnowledgeGraphEnrichmentPhase::documentBatch);
            // The graph is written either way; only the summary line needs the counts.
            if (outcome.kind == Outcome::Kind::completed) {
                knowledge_graph_log::localIndexFinished(summary);
            } else {
                // After the documentBatch report with the pending count, a second report resets
                // the phase to localTopology with nothing pending.
                postProgress(0, false, KnowledgeGraphEnrichmentPhase::localTopology);
            }
            break;
        }
        case Outcome::Kind::failed:
        case Outcome::Kind::cancelled: postProgress(0, false, KnowledgeGraphEnrichmentPhase::localTopology); break;
        case Outcome::Kind::noStore: break;
    }
    // The kept request goes through scheduleLocalIndex again. A pass that just stamped the time
    // therefore makes an unforced kept request wait the full 120 s. If a forced pass is still
    // running, the request is simply kept again.
    --runningPasses_;
    if (kept_) {
        auto request = std::move(*kept_);
        kept_.reset();
        scheduleLocalIndex(std::move(request));
    }
}

void KnowledgeGraphIndexer::postProgress(int pending, bool running, KnowledgeGraphEnrichmentPhase phase,
                                         std::optional<std::string> message) {
    // appliedRelations is never set by these reports.
    services_.notifications.post(
        KnowledgeGraphEnrichmentProgress{pending, running, phase, std::move(message), {}}.notification());
}

}  // namespace pimo
