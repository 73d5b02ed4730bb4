#include "app/knowledge/KnowledgeGraphLocalTopology.h"

#include <unordered_map>

#include "app/knowledge/KnowledgeGraphLinkResolver.h"
#include "app/knowledge/KnowledgeGraphLinkTargets.h"
#include "corvane/base/Text.h"

namespace pimo {

namespace {

constexpr const char* kRootKey = "folder:";

// Relative path of a selected document → its keyword's key.
using DocumentKeys = std::unordered_map<std::string, std::string>;

void addDocument(const KnowledgeGraphPassDocument& entry, KnowledgeGraphLocalLayer& layer,
                 KnowledgeGraphLocalTopology::FolderCache& folders, DocumentKeys& keys) {
    const auto& path = entry.relativePath;
    const auto& title = entry.document->title;
    layer.addDocument(path, title, entry.signature);
    const std::string key = "doc:" + corvane::text::lowercased(path);
    layer.addKeyword(key, title, KGKeywordKind::document, path);
    keys[path] = key;
    layer.addDirectoryLink(path, key);
    const std::string folder = KnowledgeGraphLocalTopology::ensureFolderChain(path, layer, folders);
    layer.relate(key, folder, KGRelationType::partOf, "目录归属");
}

void addReferences(const KnowledgeGraphPassDocument& entry, KnowledgeGraphLinkResolver& resolver,
                   const DocumentKeys& keys, KnowledgeGraphLocalLayer& layer) {
    const auto source = keys.find(entry.relativePath);
    if (source == keys.end()) return;
    std::unordered_set<std::string> linked;
    for (const auto& target : knowledge_graph_links::extractLinkTargets(entry.document->body)) {
        const auto resolved = resolver.resolveLinkTarget(target, *entry.document);
        if (!resolved || *resolved == entry.relativePath) continue;
        const auto destination = keys.find(*resolved);
        if (destination == keys.end() || !linked.insert(*resolved).second) continue;
        if (source->second != destination->second) {
            layer.relate(source->second, destination->second, KGRelationType::references, target);
        }
    }
}

}  // namespace

std::string KnowledgeGraphLocalTopology::ensureFolderChain(const std::string& relativePath,
                                                           KnowledgeGraphLocalLayer& layer, FolderCache& cache) {
    const auto slash = relativePath.rfind('/');
    std::string parent = kRootKey;
    if (slash == std::string::npos) return parent;
    std::string sofar;
    for (const auto& piece : std::filesystem::path(relativePath.substr(0, slash))) {
        const std::string name = piece.string();
        if (name.empty() || name == "/") continue;
        sofar += sofar.empty() ? name : "/" + name;
        std::string key = kRootKey + corvane::text::lowercased(sofar);
        if (cache.insert(key).second) {
            layer.addKeyword(key, name, KGKeywordKind::folder, sofar);
            layer.relate(key, parent, KGRelationType::partOf, "子目录");
        }
        parent = std::move(key);
    }
    return parent;
}

KnowledgeGraphLocalLayer KnowledgeGraphLocalTopology::localLayer(
    const std::vector<KnowledgeGraphPassDocument>& documents, const std::filesystem::path& root) {
    KnowledgeGraphLocalLayer layer;
    layer.addKeyword(kRootKey, "工作区", KGKeywordKind::folder, "/");
    FolderCache folders{kRootKey};
    DocumentKeys keys;
    for (const auto& entry : documents) addDocument(entry, layer, folders, keys);
    KnowledgeGraphLinkResolver resolver(documents, root);
    for (const auto& entry : documents) addReferences(entry, resolver, keys, layer);
    return layer;
}

void KnowledgeGraphLocalTopology::build(const std::vector<KnowledgeGraphPassDocument>& documents,
                                        const std::filesystem::path& root, KnowledgeGraphStore& store) {
    if (documents.empty()) return;
    store.replaceLocalLayer(localLayer(documents, root));
}

}  // namespace pimo
