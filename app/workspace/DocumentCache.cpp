#include "app/workspace/DocumentCache.h"

#include <cmath>

namespace pimo {

DocumentCache& DocumentCache::shared() {
    static auto* cache = new DocumentCache();
    return *cache;
}

std::optional<PlannerDocument> DocumentCache::document(const std::filesystem::path& file,
                                                       double modificationTime) const {
    std::lock_guard guard(mutex_);
    const auto it = entries_.find(file.native());
    if (it == entries_.end()) return std::nullopt;
    if (!(std::fabs(it->second.modificationTime - modificationTime) < kModificationTimeTolerance)) return std::nullopt;
    return it->second.document;
}

void DocumentCache::store(const std::filesystem::path& file, PlannerDocument document, double modificationTime) {
    std::lock_guard guard(mutex_);
    entries_.insert_or_assign(file.native(), Entry{std::move(document), modificationTime});
}

std::size_t DocumentCache::count() const {
    std::lock_guard guard(mutex_);
    return entries_.size();
}

}  // namespace pimo
