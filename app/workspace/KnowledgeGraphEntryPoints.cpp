#include "app/workspace/KnowledgeGraphEntryPoints.h"

namespace pimo {

void KnowledgeGraphEntryPoints::scheduleIndexing(Documents documents, std::optional<std::filesystem::path> root,
                                                 bool force) {
    if (auto target = installed()) target->scheduleIndexing(std::move(documents), std::move(root), force);
}

void KnowledgeGraphEntryPoints::workspaceRootChanged(std::optional<std::filesystem::path> root) {
    if (auto target = installed()) target->workspaceRootChanged(std::move(root));
}

void KnowledgeGraphEntryPoints::install(std::shared_ptr<KnowledgeGraphCoordinator> coordinator) {
    std::lock_guard guard(mutex_);
    installed_ = std::move(coordinator);
}

std::shared_ptr<KnowledgeGraphCoordinator> KnowledgeGraphEntryPoints::installed() const {
    std::lock_guard guard(mutex_);
    return installed_;
}

}  // namespace pimo
