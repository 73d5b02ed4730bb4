#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/knowledge/KnowledgeGraphPassDocument.h"
#include "app/knowledge/KnowledgeGraphStore.h"

namespace pimo {

// The structural layer of the graph, rebuilt from scratch on every run: a keyword for the
// workspace root, for every folder that holds a document and for every document; each document
// linked to its own keyword; documents and folders tied into a tree with part-of relations; and
// links between documents as references.
class KnowledgeGraphLocalTopology {
public:
    struct PathMaps {
        // Standardised absolute path of a document → its workspace-relative path.
        std::unordered_map<std::string, std::string> relByPath;
        // Lower-cased file name → the relative paths that end in it, in document order.
        std::unordered_map<std::string, std::vector<std::string>> relsByName;
    };
    // Normalised folder key ("folder:" + lower-cased relative path) → keyword id.
    using FolderCache = std::unordered_map<std::string, std::int64_t>;

    // Replaces the local layer with that of `documents` (already selected) in one transaction, so
    // a reader sees the old layer or the new one, never half of it. No documents: nothing changes.
    // Throws the store's errors; nothing of the pass is kept then.
    static void build(const std::vector<KnowledgeGraphPassDocument>& documents, const std::filesystem::path& root,
                      KnowledgeGraphStore& store);

    static PathMaps documentPathMaps(const std::vector<KnowledgeGraphPassDocument>& documents);

    // The relative path of the selected document a link target leads to: the file the target
    // names next to the linking document or below the root (also with ".md" added), else the one
    // document with that file name anywhere. Nothing for a target that leads out of the workspace,
    // to a file that is no selected document (a picture), or to an ambiguous name.
    static std::optional<std::string> resolveLinkTarget(const std::string& target, const PlannerDocument& linking,
                                                        const std::filesystem::path& root, const PathMaps& maps);

    // The keyword of the folder that holds the document at `relativePath`, made (with its part-of
    // relation to its parent) for every folder of the chain not in `cache` yet.
    static std::int64_t ensureFolderChain(const std::string& relativePath, KnowledgeGraphStore& store,
                                          FolderCache& cache, std::int64_t rootKeywordId);
};

}  // namespace pimo
