/*
 * Records the folders a pass's link resolution listed and later checks them against the disk.
 * folderIndex dedupes by path, so each folder keeps the index and identity of its first mention,
 * and unchangedFolders answers in that same order.
 */
#include "app/knowledge/KnowledgeGraphLinkRecord.h"

#include <system_error>

namespace pimo {

std::size_t KnowledgeGraphLinkRecord::folderIndex(const std::string& path,
                                                  const std::optional<KnowledgeGraphItemIdentity>& identity) {
    // A later call with a different identity keeps the first one.
    const auto [found, added] = folderIndices_.try_emplace(path, folders_.size());
    if (added) folders_.push_back({path, identity});
    return found->second;
}

std::vector<bool> KnowledgeGraphLinkRecord::unchangedFolders(const corvane::ConfinedRoot& root) const {
    std::vector<bool> unchanged;
    unchanged.reserve(folders_.size());
    for (const auto& folder : folders_) {
        std::optional<struct stat> status;
        try {
            status = root.status(folder.path);
        } catch (const std::system_error&) {
            // Not there as it was.
        }
        // An untrusted identity or a failed status counts as changed, so documents depending on
        // that folder are resolved again.
        unchanged.push_back(folder.identity && status && KnowledgeGraphItemIdentity::of(*status) == *folder.identity);
    }
    return unchanged;
}

}  // namespace pimo
