#pragma once

#include <functional>
#include <memory>

#include "app/agent/tools/PimoMacToolAssembly.h"
#include "app/knowledge/KnowledgeGraphIndexer.h"
#include "app/knowledge/KnowledgeGraphStoreManager.h"
#include "app/workspace/KnowledgeGraphEntryPoints.h"
#include "corvane/base/Clock.h"
#include "platform/DefaultsStore.h"
#include "platform/MainThreadExecutor.h"
#include "platform/NotificationCenter.h"
#include "platform/SingleShotTimer.h"

namespace pimo {

// The knowledge graph as the application runs it, made once at start-up on the main thread: the
// store manager and the indexer, installed behind the workspace's knowledge-graph entry points,
// and the "knowledge_graph" tool made known to the tool assembly. Neither the workspace nor the
// agent layer includes this one.
class KnowledgeGraphServices {
public:
    struct Dependencies {
        KnowledgeGraphEntryPoints& entryPoints;
        PimoMacToolAssembly& toolAssembly;
        // Must outlive the tool assembly's tools.
        const corvane::Clock& clock;
        platform::DefaultsStore& defaults;
        platform::MainThreadExecutor& mainThread;
        platform::NotificationCenter& notifications;
        // A main-thread timer for the index request kept until the waiting window ends.
        std::unique_ptr<platform::SingleShotTimer> retryTimer;
        // Whether the planner agent has an LLM client; asked on the main thread.
        std::function<bool()> llmClientConfigured;
    };

    explicit KnowledgeGraphServices(Dependencies dependencies);
    // Uninstalls the indexer: the entry points do nothing again.
    ~KnowledgeGraphServices();
    KnowledgeGraphServices(const KnowledgeGraphServices&) = delete;
    KnowledgeGraphServices& operator=(const KnowledgeGraphServices&) = delete;

    KnowledgeGraphIndexer& indexer() { return *indexer_; }

private:
    KnowledgeGraphEntryPoints& entryPoints_;
    std::unique_ptr<platform::SingleShotTimer> retryTimer_;
    KnowledgeGraphStoreManager stores_;
    std::shared_ptr<KnowledgeGraphIndexer> indexer_;
};

}  // namespace pimo
