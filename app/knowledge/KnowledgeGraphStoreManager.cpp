#include "app/knowledge/KnowledgeGraphStoreManager.h"

#include "platform/Path.h"

namespace pimo {

std::shared_ptr<KnowledgeGraphStore> KnowledgeGraphStoreManager::storeForRoot(
    const std::optional<std::filesystem::path>& root) {
    std::lock_guard guard(mutex_);
    if (!root) {
        store_.reset();
        rootKey_.reset();
        return nullptr;
    }
    std::string key = platform::standardizedPath(*root).string();
    // A cached store whose file was set aside or replaced since (by the tool's connection, or by
    // hand) would go on writing to the old file.
    if (rootKey_ == key && store_->opensTheWorkspaceFile()) return store_;
    store_ = std::make_shared<KnowledgeGraphStore>(*root, clock_);
    rootKey_ = std::move(key);
    return store_;
}

}  // namespace pimo
