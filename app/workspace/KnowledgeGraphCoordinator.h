#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "app/workspace/DocumentList.h"

namespace pimo {

// The knowledge graph's entry points as the rest of the application calls them. The graph lives in
// a later layer, which implements them; the application's services reach it through
// KnowledgeGraphEntryPoints. Both calls return at once and report nothing.
class KnowledgeGraphCoordinator {
public:
    using Documents = std::shared_ptr<const DocumentList>;

    virtual ~KnowledgeGraphCoordinator() = default;

    // Hands the workspace's documents (with their bodies) to the graph, which schedules a local
    // indexing pass in its own task; its own throttle decides whether the pass runs, unless `force`.
    // Without a root nothing happens. The file index calls this after every rebuild.
    virtual void scheduleIndexing(Documents documents, std::optional<std::filesystem::path> root, bool force) = 0;
    // The workspace root changed (or went away).
    virtual void workspaceRootChanged(std::optional<std::filesystem::path> root) = 0;
};

}  // namespace pimo
