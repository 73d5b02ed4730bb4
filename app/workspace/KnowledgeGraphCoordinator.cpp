#include "app/workspace/KnowledgeGraphCoordinator.h"

#include <mutex>

namespace pimo {

namespace {

// Forwards to whatever coordinator is installed when a call arrives.
class InstalledKnowledgeGraph final : public KnowledgeGraphCoordinator {
public:
    void scheduleIndexing(Documents documents, std::optional<std::filesystem::path> root, bool force) override {
        if (auto target = installed()) target->scheduleIndexing(std::move(documents), std::move(root), force);
    }
    void workspaceRootChanged(std::optional<std::filesystem::path> root) override {
        if (auto target = installed()) target->workspaceRootChanged(std::move(root));
    }

    void install(std::shared_ptr<KnowledgeGraphCoordinator> coordinator) {
        std::lock_guard guard(mutex_);
        installed_ = std::move(coordinator);
    }

private:
    std::shared_ptr<KnowledgeGraphCoordinator> installed() const {
        std::lock_guard guard(mutex_);
        return installed_;
    }

    mutable std::mutex mutex_;
    std::shared_ptr<KnowledgeGraphCoordinator> installed_;
};

InstalledKnowledgeGraph& entryPoints() {
    static auto* graph = new InstalledKnowledgeGraph();
    return *graph;
}

}  // namespace

KnowledgeGraphCoordinator& KnowledgeGraphCoordinator::shared() { return entryPoints(); }

void KnowledgeGraphCoordinator::install(std::shared_ptr<KnowledgeGraphCoordinator> coordinator) {
    entryPoints().install(std::move(coordinator));
}

}  // namespace pimo
