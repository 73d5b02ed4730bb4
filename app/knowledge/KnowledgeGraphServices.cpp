/*
 * Creates the graph's services in member order, so the retry timer and store manager exist before
 * the indexer is given references to them.
 */
#include "app/knowledge/KnowledgeGraphServices.h"

#include "app/knowledge/KnowledgeGraphTool.h"

namespace pimo {

KnowledgeGraphServices::KnowledgeGraphServices(Dependencies dependencies)
    : entryPoints_(dependencies.entryPoints),
      retryTimer_(std::move(dependencies.retryTimer)),
      stores_(dependencies.clock),
      indexer_(std::make_shared<KnowledgeGraphIndexer>(KnowledgeGraphIndexer::Services{
          stores_, dependencies.defaults, dependencies.clock, dependencies.mainThread, *retryTimer_,
          dependencies.notifications, std::move(dependencies.llmClientConfigured)})) {
    entryPoints_.install(indexer_);
    dependencies.toolAssembly.install(KnowledgeGraphTool::registration(dependencies.clock));
}

// Runs before any member is destroyed, so the entry points drop the indexer while the store
// manager and timer it refers to still exist.
KnowledgeGraphServices::~KnowledgeGraphServices() { entryPoints_.install(nullptr); }

}  // namespace pimo
