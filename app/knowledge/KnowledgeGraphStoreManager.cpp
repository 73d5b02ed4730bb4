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
    if (rootKey_ == key) return store_;
    auto store = std::make_shared<KnowledgeGraphStore>(*root, clock_);
    store->verifyIntegrity();
    store_ = std::move(store);
    rootKey_ = std::move(key);
    return store_;
}

}  // namespace pimo
