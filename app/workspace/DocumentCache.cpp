#include "app/workspace/DocumentCache.h"

#include <cmath>

namespace pimo {

DocumentCache::Shard& DocumentCache::shardOf(std::string_view key) const {
    return shards_[std::hash<std::string_view>{}(key) % shards_.size()];
}

bool DocumentCache::Stored::isCurrentAt(double modificationTime) const {
    return std::fabs(this->modificationTime - modificationTime) < kModificationTimeTolerance;
}

DocumentCache::Stored DocumentCache::stored(const std::filesystem::path& file) const {
    const Shard& shard = shardOf(file.native());
    std::lock_guard guard(shard.mutex);
    const auto it = shard.entries.find(file.native());
    if (it == shard.entries.end()) return {};
    return {it->document, it->modificationTime};
}

SharedDocument DocumentCache::document(const std::filesystem::path& file, double modificationTime) const {
    Stored found = stored(file);
    return found.document && found.isCurrentAt(modificationTime) ? std::move(found.document) : nullptr;
}

void DocumentCache::store(SharedDocument document, double modificationTime) {
    Shard& shard = shardOf(document->id.native());
    std::lock_guard guard(shard.mutex);
    const auto [entry, added] = shard.entries.insert(Entry{document, modificationTime});
    if (added) return;
    entry->document = std::move(document);
    entry->modificationTime = modificationTime;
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
