#include "app/workspace/DocumentCache.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace pimo {

DocumentCache::Shard& DocumentCache::shardOf(std::string_view key) const {
    return shards_[std::hash<std::string_view>{}(key) % shards_.size()];
}

bool DocumentCache::isSettled(double changed, double lookedAt) { return changed < lookedAt - kSettlingSeconds; }

bool DocumentCache::Stored::isCurrentAt(double modificationTime) const {
    return settled && std::fabs(this->modificationTime - modificationTime) < kModificationTimeTolerance;
}

std::shared_ptr<const DocumentCache::Folder> DocumentCache::folder(const std::string& folder) const {
    const Shard& shard = shardOf(folder);
    std::lock_guard guard(shard.mutex);
    const auto it = shard.folders.find(folder);
    return it == shard.folders.end() ? nullptr : it->second;
}

void DocumentCache::store(const std::string& folder, std::shared_ptr<const Folder> record) {
    Shard& shard = shardOf(folder);
    std::shared_ptr<const Folder> replaced;  // let go of outside the lock
    std::lock_guard guard(shard.mutex);
    auto& stored = shard.folders[folder];
    replaced = std::exchange(stored, std::move(record));
}

std::size_t DocumentCache::count() const {
    std::size_t count = 0;
    for (const Shard& shard : shards_) {
        std::lock_guard guard(shard.mutex);
        for (const auto& [path, folder] : shard.folders) {
            count += static_cast<std::size_t>(std::count_if(folder->documents.begin(), folder->documents.end(),
                                                            [](const Stored& stored) { return stored.document; }));
        }
    }
    return count;
}

}  // namespace pimo
