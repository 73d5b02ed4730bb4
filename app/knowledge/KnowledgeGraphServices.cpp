#include "app/knowledge/KnowledgeGraphServices.h"

#include "app/agent/PimoMacToolAssembly.h"
#include "app/knowledge/KnowledgeGraphTool.h"

namespace pimo {

KnowledgeGraphServices::KnowledgeGraphServices(Dependencies dependencies)
    : stores_(dependencies.clock),
      indexer_(std::make_shared<KnowledgeGraphIndexer>(KnowledgeGraphIndexer::Services{
          stores_, dependencies.defaults, dependencies.clock, dependencies.mainThread, dependencies.retryTimer,
          dependencies.notifications, std::move(dependencies.llmClientConfigured)})) {
    KnowledgeGraphCoordinator::install(indexer_);
    PimoMacToolAssembly::installFactory(KnowledgeGraphTool::kName,
                                        [&clock = dependencies.clock](const PimoMacToolAssemblyContext& context) {
                                            return std::make_shared<KnowledgeGraphTool>(context.workspaceRoot, clock);
                                        });
}

KnowledgeGraphServices::~KnowledgeGraphServices() { KnowledgeGraphCoordinator::install(nullptr); }

}  // namespace pimo
