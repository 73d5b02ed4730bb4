#pragma once

#include <memory>
#include <mutex>

#include "app/workspace/KnowledgeGraphCoordinator.h"

namespace pimo {

// The knowledge graph's entry points that the file index and the planner agent are built with,
// before the graph exists: each call goes to the coordinator installed when it arrives, and does
// nothing while none is. Safe to use from any thread.
class KnowledgeGraphEntryPoints final : public KnowledgeGraphCoordinator {
public:
    void scheduleIndexing(Documents documents, std::optional<std::filesystem::path> root, bool force) override;
    void workspaceRootChanged(std::optional<std::filesystem::path> root) override;

    // Installs the graph's coordinator (nothing: uninstalls it).
    void install(std::shared_ptr<KnowledgeGraphCoordinator> coordinator);

private:
    std::shared_ptr<KnowledgeGraphCoordinator> installed() const;

    mutable std::mutex mutex_;
    std::shared_ptr<KnowledgeGraphCoordinator> installed_;
};

}  // namespace pimo
