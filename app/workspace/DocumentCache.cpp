#include "app/workspace/DocumentCache.h"

#include <cmath>

namespace pimo {

DocumentCache::Shard& DocumentCache::shardOf(const std::string& key) const {
    return shards_[std::hash<std::string>{}(key) % shards_.size()];
}

SharedDocument DocumentCache::document(const std::filesystem::path& file, double modificationTime) const {
    const Shard& shard = shardOf(file.native());
    std::lock_guard guard(shard.mutex);
    const auto it = shard.entries.find(file.native());
    if (it == shard.entries.end()) return nullptr;
    if (!(std::fabs(it->second.modificationTime - modificationTime) < kModificationTimeTolerance)) return nullptr;
    return it->second.document;
}

void DocumentCache::store(const std::filesystem::path& file, SharedDocument document, double modificationTime) {
    Shard& shard = shardOf(file.native());
    std::lock_guard guard(shard.mutex);
    shard.entries.insert_or_assign(file.native(), Entry{std::move(document), modificationTime});
}

std::size_t DocumentCache::count() const {
    std::size_t count = 0;
    for (const Shard& shard : shards_) {
        std::lock_guard guard(shard.mutex);
        count += shard.entries.size();
    }
    return count;
}

}  // namespace pimo
