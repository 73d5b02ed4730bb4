#pragma once

#include <functional>
#include <memory>

#include "app/knowledge/KnowledgeGraphIndexer.h"
#include "app/knowledge/KnowledgeGraphStoreManager.h"
#include "corvane/base/Clock.h"
#include "platform/DefaultsStore.h"
#include "platform/MainThreadExecutor.h"
#include "platform/NotificationCenter.h"
#include "platform/SingleShotTimer.h"

namespace pimo {

// The knowledge graph as the application runs it, made once at start-up on the main thread: the
// store manager and the indexer, installed behind the workspace's KnowledgeGraphCoordinator
// entry points, and the "knowledge_graph" tool made known to the tool assembly. Neither the
// workspace nor the agent layer includes this one.
class KnowledgeGraphServices {
public:
    struct Dependencies {
        // Must outlive every tool the assembly builds (the process's clock does).
        const corvane::Clock& clock;
        platform::DefaultsStore& defaults;
        platform::MainThreadExecutor& mainThread;
        platform::SingleShotTimer& retryTimer;
        platform::NotificationCenter& notifications;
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
    KnowledgeGraphStoreManager stores_;
    std::shared_ptr<KnowledgeGraphIndexer> indexer_;
};

}  // namespace pimo
