#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/knowledge/KnowledgeGraphStore.h"
#include "corvane/base/Clock.h"

namespace pimo {

// Keeps the store of the current workspace root open between index runs. Stores are shared: a
// run holds its own reference, so dropping or replacing the cached store never closes a database
// under a running pass. Safe to use from any thread.
class KnowledgeGraphStoreManager {
public:
    // `clock` is handed to the stores it opens and must outlive them.
    explicit KnowledgeGraphStoreManager(const corvane::Clock& clock) : clock_(clock) {}

    // The store of `root` (roots are compared in standardised form): the cached one while its
    // database file is still the workspace's, or a newly opened one that replaces it. Without a
    // root the cache is dropped and nothing returned. A store that fails to open throws what
    // KnowledgeGraphStore throws and leaves the cache as it was.
    std::shared_ptr<KnowledgeGraphStore> storeForRoot(const std::optional<std::filesystem::path>& root);

private:
    const corvane::Clock& clock_;
    std::mutex mutex_;
    std::shared_ptr<KnowledgeGraphStore> store_;
    std::optional<std::string> rootKey_;
};

}  // namespace pimo
