#include "app/knowledge/KnowledgeGraphLocalTopology.h"

#include <set>
#include <tuple>
#include <unordered_set>

#include "app/knowledge/KnowledgeGraphLinkTargets.h"
#include "app/workspace/PlanMarkdown.h"
#include "corvane/base/StandardizedPath.h"
#include "corvane/base/Text.h"
#include "platform/FileStatus.h"
#include "platform/Path.h"

namespace pimo {

namespace {

using DocumentKeywords = std::unordered_map<std::string, std::int64_t>;

constexpr double kDocumentLinkWeight = 3.0;

std::string lastComponent(const std::string& relativePath) {
    const auto slash = relativePath.rfind('/');
    return slash == std::string::npos ? relativePath : relativePath.substr(slash + 1);
}

void upsertLocalRelation(KnowledgeGraphStore& store, std::int64_t from, std::int64_t to, KGRelationType type,
                         std::string note) {
    store.upsertRelation(from, to, type, KGRelationSource::local, 1.0, std::move(note));
}

// The relations of documents that a pass has written. The pass starts from a cleared local layer
// in its own transaction, so a relation it has not written yet does not exist: it is inserted
// without looking for it first, and only a repeat (two paths that differ in letter case share a
// keyword) goes through the upsert.
class DocumentRelations {
public:
    explicit DocumentRelations(KnowledgeGraphStore& store) : store_(store) {}

    void relate(std::int64_t from, std::int64_t to, KGRelationType type, std::string note) {
        if (written_.emplace(from, to, type).second) {
            store_.insertRelation(from, to, type, KGRelationSource::local, 1.0, std::move(note));
        } else {
            upsertLocalRelation(store_, from, to, type, std::move(note));
        }
    }

private:
    KnowledgeGraphStore& store_;
    std::set<std::tuple<std::int64_t, std::int64_t, KGRelationType>> written_;
};

// Whether files are there, each path looked up on disk once while one link target is resolved
// (the resolver and the check of its answer ask about the same paths).
class FileProbe {
public:
    bool exists(const std::filesystem::path& path) {
        for (const auto& [asked, there] : answers_) {
            if (asked == path.native()) return there;
        }
        const bool there = platform::fileExists(path);
        answers_.emplace_back(path.native(), there);
        return there;
    }

private:
    // A handful of paths per target: a list is quicker to search than to hash.
    std::vector<std::pair<std::string, bool>> answers_;
};

// The path the link resolver gives for `text`, when something is there. A listed document is
// taken as there: the file index found it on disk moments ago, and the pass has just read it.
std::optional<std::string> existingTarget(const std::string& text, const PlannerDocument& linking,
                                          const std::filesystem::path& root,
                                          const KnowledgeGraphLocalTopology::PathMaps& maps, FileProbe& probe,
                                          bool& leadsOutside) {
    const auto resolved = PlanMarkdown::resolvePlanLink(
        text, linking.id, root, [&probe](const std::filesystem::path& path) { return probe.exists(path); });
    if (!resolved) {
        leadsOutside = true;
        return std::nullopt;
    }
    std::string path = corvane::standardizedPath(resolved->native());
    if (!maps.relByPath.count(path) && !probe.exists(path)) return std::nullopt;
    return path;
}

std::optional<std::string> lookUp(const KnowledgeGraphLocalTopology::PathMaps& maps, const std::string& path) {
    const auto found = maps.relByPath.find(path);
    if (found == maps.relByPath.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> uniqueByName(const KnowledgeGraphLocalTopology::PathMaps& maps, const std::string& name) {
    const auto found = maps.relsByName.find(name);
    if (found == maps.relsByName.end() || found->second.size() != 1) return std::nullopt;
    return found->second.front();
}

// The one document whose file name (with or without ".md") is the candidate's base name.
std::optional<std::string> resolveByFileName(const std::vector<std::string>& candidates,
                                             const KnowledgeGraphLocalTopology::PathMaps& maps) {
    for (const auto& candidate : candidates) {
        const std::string name = corvane::text::lowercased(std::filesystem::path(candidate).stem().string());
        if (name.empty()) continue;
        if (auto path = uniqueByName(maps, name + ".md")) return path;
        if (auto path = uniqueByName(maps, name)) return path;
    }
    return std::nullopt;
}

void addDocument(const KnowledgeGraphPassDocument& entry, KnowledgeGraphStore& store,
                 KnowledgeGraphLocalTopology::FolderCache& folders, std::int64_t rootId, DocumentKeywords& keywords,
                 DocumentRelations& relations) {
    const auto& path = entry.relativePath;
    const auto& title = entry.document->title;
    store.upsertDocument(path, title, entry.signature);
    const auto keywordId =
        store.upsertKeyword(title, KGKeywordKind::document, path, "doc:" + corvane::text::lowercased(path), {});
    keywords[path] = keywordId;
    store.linkDocumentKeyword(path, keywordId, KGKeywordSource::directory, kDocumentLinkWeight, std::nullopt);
    const auto folderId = KnowledgeGraphLocalTopology::ensureFolderChain(path, store, folders, rootId);
    if (folderId != keywordId) relations.relate(keywordId, folderId, KGRelationType::partOf, "目录归属");
}

void addReferences(const KnowledgeGraphPassDocument& entry, const std::filesystem::path& root,
                   const KnowledgeGraphLocalTopology::PathMaps& maps, const DocumentKeywords& keywords,
                   DocumentRelations& relations) {
    const auto source = keywords.find(entry.relativePath);
    if (source == keywords.end()) return;
    std::unordered_set<std::string> linked;
    for (const auto& target : knowledge_graph_links::extractLinkTargets(entry.document->body)) {
        const auto resolved = KnowledgeGraphLocalTopology::resolveLinkTarget(target, *entry.document, root, maps);
        if (!resolved || *resolved == entry.relativePath) continue;
        const auto destination = keywords.find(*resolved);
        if (destination == keywords.end() || !linked.insert(*resolved).second) continue;
        if (source->second != destination->second) {
            relations.relate(source->second, destination->second, KGRelationType::references, target);
        }
    }
}

}  // namespace

KnowledgeGraphLocalTopology::PathMaps KnowledgeGraphLocalTopology::documentPathMaps(
    const std::vector<KnowledgeGraphPassDocument>& documents) {
    PathMaps maps;
    for (const auto& entry : documents) {
        maps.relByPath[platform::standardizedPath(entry.document->id).string()] = entry.relativePath;
        maps.relsByName[corvane::text::lowercased(lastComponent(entry.relativePath))].push_back(entry.relativePath);
    }
    return maps;
}

std::optional<std::string> KnowledgeGraphLocalTopology::resolveLinkTarget(const std::string& target,
                                                                          const PlannerDocument& linking,
                                                                          const std::filesystem::path& root,
                                                                          const PathMaps& maps) {
    const std::string trimmed = corvane::text::trimWhitespaceAndNewlines(target);
    if (trimmed.empty()) return std::nullopt;
    bool leadsOutside = false;
    FileProbe probe;
    if (const auto path = existingTarget(trimmed, linking, root, maps, probe, leadsOutside)) return lookUp(maps, *path);
    if (leadsOutside) return std::nullopt;
    const auto candidates = knowledge_graph_links::linkCandidates(trimmed);
    for (const auto& candidate : candidates) {
        if (candidate == trimmed) continue;  // tried just above
        if (const auto path = existingTarget(candidate, linking, root, maps, probe, leadsOutside)) {
            return lookUp(maps, *path);
        }
    }
    return resolveByFileName(candidates, maps);
}

std::int64_t KnowledgeGraphLocalTopology::ensureFolderChain(const std::string& relativePath, KnowledgeGraphStore& store,
                                                            FolderCache& cache, std::int64_t rootKeywordId) {
    const auto slash = relativePath.rfind('/');
    if (slash == std::string::npos) return rootKeywordId;
    std::int64_t parent = rootKeywordId;
    std::string sofar;
    for (const auto& piece : std::filesystem::path(relativePath.substr(0, slash))) {
        const std::string name = piece.string();
        if (name.empty() || name == "/") continue;
        sofar += sofar.empty() ? name : "/" + name;
        const std::string key = "folder:" + corvane::text::lowercased(sofar);
        if (const auto cached = cache.find(key); cached != cache.end()) {
            parent = cached->second;
            continue;
        }
        const auto id = store.upsertKeyword(name, KGKeywordKind::folder, sofar, key, {});
        cache.emplace(key, id);
        if (id != parent) upsertLocalRelation(store, id, parent, KGRelationType::partOf, "子目录");
        parent = id;
    }
    return parent;
}

void KnowledgeGraphLocalTopology::build(const std::vector<KnowledgeGraphPassDocument>& documents,
                                        const std::filesystem::path& root, KnowledgeGraphStore& store) {
    if (documents.empty()) return;
    const PathMaps maps = documentPathMaps(documents);
    store.inOneTransaction([&] {
        store.clearLocalLayer();
        const auto rootId = store.upsertKeyword("工作区", KGKeywordKind::folder, std::string("/"), "folder:", {});
        FolderCache folders{{"folder:", rootId}};
        DocumentKeywords keywords;
        DocumentRelations relations(store);
        for (const auto& entry : documents) addDocument(entry, store, folders, rootId, keywords, relations);
        for (const auto& entry : documents) addReferences(entry, root, maps, keywords, relations);
    });
}

}  // namespace pimo
