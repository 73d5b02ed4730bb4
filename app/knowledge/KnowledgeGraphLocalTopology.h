#pragma once

#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/knowledge/KnowledgeGraphLocalLayer.h"
#include "app/knowledge/KnowledgeGraphPassDocument.h"
#include "app/knowledge/KnowledgeGraphStore.h"

namespace pimo {

// The structural layer of the graph: a keyword for the workspace root, for every folder that holds
// a document and for every document; each document linked to its own keyword; documents and
// folders tied into a tree with part-of relations; and links between documents as references.
class KnowledgeGraphLocalTopology {
public:
    // Folder keys ("folder:" + lower-cased relative path) already in the layer.
    using FolderCache = std::unordered_set<std::string>;

    // Brings the local layer up to that of `documents` (already selected) in one transaction, so a
    // reader sees the old layer or the new one, never half of it. Rows that are already as wanted
    // are not written again: a pass over an unchanged workspace writes nothing. No documents:
    // nothing changes. Throws the store's errors; nothing of the pass is kept then.
    static void build(const std::vector<KnowledgeGraphPassDocument>& documents, const std::filesystem::path& root,
                      KnowledgeGraphStore& store);

    // The layer the documents make, as `build` writes it.
    static KnowledgeGraphLocalLayer localLayer(const std::vector<KnowledgeGraphPassDocument>& documents,
                                               const std::filesystem::path& root);

    // The key of the folder that holds the document at `relativePath`, with a keyword (and its
    // part-of relation to its parent) added for every folder of the chain not in `cache` yet.
    static std::string ensureFolderChain(const std::string& relativePath, KnowledgeGraphLocalLayer& layer,
                                         FolderCache& cache);
};

}  // namespace pimo
