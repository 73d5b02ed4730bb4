/*
 * Builds the local layer of the knowledge graph for one pass: a root folder keyword, a keyword and
 * row for each document, the folder keywords above it joined by part-of relations, and reference
 * relations from the links each document resolves to. Alongside the layer it keeps a link record
 * that holds, for each document, its resolved references and the folder listings the resolution
 * read. The next pass can then reuse a note whose text and listings are unchanged. `build` first
 * tries to write only the changed documents' parts into the store. If it cannot, it rebuilds the
 * whole layer, reusing notes where it can, and then swaps in the new record.
 */
#include "app/knowledge/KnowledgeGraphLocalTopology.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "app/knowledge/KnowledgeGraphLinkResolver.h"
#include "app/knowledge/KnowledgeGraphLinkTargets.h"
#include "corvane/base/Text.h"
#include "platform/ConfinedFolder.h"
#include "platform/Path.h"

namespace pimo {

namespace {

// Key of the workspace root; a folder's key is this followed by its lowercased relative path, so
// "Docs/Sub" becomes "folder:docs/sub".
constexpr const char* kRootKey = "folder:";

using Note = KnowledgeGraphLinkRecord::Note;

// Relative path of a selected document → its index in the pass.
using DocumentIndices = std::unordered_map<std::string, std::size_t>;

// Lowercasing makes paths that differ only in case share a key, so "A.md" and "a.md" both give
// "doc:a.md"; `keysAreOwn` records whether that happened.
std::string documentKey(const std::string& relativePath) { return "doc:" + corvane::text::lowercased(relativePath); }

// The folder chain is made before the part-of relation so the folder keyword it names exists; the
// returned key identifies the document's keyword for later reference relations.
std::string addDocument(const KnowledgeGraphPassDocument& entry, KnowledgeGraphLocalLayer& layer,
                        KnowledgeGraphLocalTopology::FolderCache& folders) {
    const auto& path = entry.relativePath;
    const auto& title = entry.document->title;
    layer.addDocument(path, title, entry.signature);
    std::string key = documentKey(path);
    layer.addKeyword(key, title, KGKeywordKind::document, path);
    layer.addDirectoryLink(path, key);
    const std::string folder = KnowledgeGraphLocalTopology::ensureFolderChain(path, layer, folders);
    layer.relate(key, folder, KGRelationType::partOf, "目录归属");
    return key;
}

// The references of the document as links resolve them now, once per linked document, with the
// first link's text.
std::vector<std::pair<std::string, std::size_t>> resolveReferences(const KnowledgeGraphPassDocument& entry,
                                                                   KnowledgeGraphLinkResolver& resolver,
                                                                   const DocumentIndices& indices) {
    // Each pair holds the link's text and the destination's index in the pass.
    std::vector<std::pair<std::string, std::size_t>> references;
    std::unordered_set<std::string> linked;
    for (auto& target : knowledge_graph_links::extractLinkTargets(entry.document->body)) {
        const auto resolved = resolver.resolveLinkTarget(target, *entry.document);
        // Links that resolve to nothing, or back to this document's own path, add no reference.
        if (!resolved || *resolved == entry.relativePath) continue;
        const auto destination = indices.find(*resolved);
        // Targets outside the pass are dropped; the set keeps only the first link to each
        // document, so a later link's text never replaces it.
        if (destination == indices.end() || !linked.insert(*resolved).second) continue;
        references.emplace_back(std::move(target), destination->second);
    }
    return references;
}

// The note of a document whose links are resolved now, with what the resolution looked at.
Note resolvedNote(const KnowledgeGraphPassDocument& entry, KnowledgeGraphLinkResolver& resolver,
                  const DocumentIndices& indices, KnowledgeGraphLinkRecord& record) {
    Note note{entry.relativePath, entry.signature, resolveReferences(entry, resolver, indices), {}, false};
    // The trace is taken right after this document's links are resolved, so it lists the folders
    // read for this document; `folderIndex` numbers each folder in `record` with its current
    // listing identity, and repeats are stored once.
    const auto trace = resolver.takeTrace();
    for (const auto& folder : trace.folders) {
        const auto folderIndex = record.folderIndex(folder, resolver.listedIdentity(folder));
        if (std::find(note.folders.begin(), note.folders.end(), folderIndex) == note.folders.end()) {
            note.folders.push_back(folderIndex);
        }
    }
    note.lookedBeyondListings = trace.lookedBeyondListings;
    return note;
}

// Whether the note's references still hold for the entry: its text, and every listing they
// depended on, are as they were (the documents of the pass are, as their paths are).
bool isReusable(const Note& note, const KnowledgeGraphPassDocument& entry, const std::vector<bool>& unchangedFolders) {
    // A note goes stale when resolution looked past the folder listings, when the document's
    // signature changed, or when any listing it read has changed; `unchangedFolders` is indexed by
    // the record's folder numbers.
    if (note.lookedBeyondListings || note.signature != entry.signature) return false;
    return std::all_of(note.folders.begin(), note.folders.end(),
                       [&](std::size_t folder) { return unchangedFolders[folder]; });
}

DocumentIndices indicesOf(const std::vector<KnowledgeGraphPassDocument>& documents) {
    DocumentIndices indices;
    indices.reserve(documents.size());
    // With a repeated path, `emplace` keeps the first index.
    for (std::size_t i = 0; i < documents.size(); ++i) indices.emplace(documents[i].relativePath, i);
    return indices;
}

// Over the same documents as the recorded pass, whose layer the store still holds, each document
// whose part may differ is brought up to date on its own. False when that is not the case.
bool replaceChangedParts(const std::vector<KnowledgeGraphPassDocument>& documents, const std::filesystem::path& root,
                         KnowledgeGraphLinkRecord& record, const std::vector<bool>& unchangedFolders,
                         KnowledgeGraphStore& store) {
    // Notes are matched to documents by index, so the record must come from this root and these
    // document paths, and no two documents may share a key (a shared key breaks what `writeParts`
    // relies on).
    if (record.root() != platform::standardizedPath(root).native() || !record.keysAreOwn() ||
        !record.hasPathsOf(documents)) {
        return false;
    }
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < documents.size(); ++i) {
        if (!isReusable(record.notes()[i], documents[i], unchangedFolders)) changed.push_back(i);
    }
    // With nothing to re-resolve, this succeeds only while the store still holds the layer it
    // wrote; otherwise the caller rebuilds everything.
    if (changed.empty()) return store.holdsWrittenLayer();
    // Built only once some document changed, since it maps every document of the pass.
    KnowledgeGraphLinkResolver resolver(documents, root);
    const auto indices = indicesOf(documents);
    std::vector<Note> notes;
    std::vector<KnowledgeGraphLocalLayerWriter::DocumentPart> parts;
    for (const auto i : changed) {
        const auto& entry = documents[i];
        notes.push_back(resolvedNote(entry, resolver, indices, record));
        KnowledgeGraphLocalLayerWriter::DocumentPart part{
            entry.relativePath, documentKey(entry.relativePath), entry.document->title, entry.signature, {}, {}};
        for (const auto& [target, destination] : notes.back().references) {
            part.references.emplace_back(documentKey(documents[destination].relativePath), target);
        }
        // The old note's references are read before it is replaced, so the writer learns which
        // reference relations the document may have to drop.
        for (const auto& [target, destination] : record.notes()[i].references) {
            part.formerReferences.push_back(documentKey(documents[destination].relativePath));
        }
        parts.push_back(std::move(part));
    }
    // The new notes enter the record only after the store accepts the parts; on false the caller
    // falls back to a full rebuild.
    if (!store.replaceDocumentParts(parts)) return false;
    for (std::size_t k = 0; k < changed.size(); ++k) record.notes()[changed[k]] = std::move(notes[k]);
    return true;
}

// The local layer of one pass, with the link record the next pass starts from.
class LayerBuilder {
public:
    // `next_` carries the standardized root, which the next pass compares against `previous_`.
    LayerBuilder(const std::vector<KnowledgeGraphPassDocument>& documents, const std::filesystem::path& root,
                 KnowledgeGraphLinkRecord* previous, std::vector<bool> unchangedFolders)
        : documents_(documents),
          root_(root),
          previous_(previous),
          unchangedFolders_(std::move(unchangedFolders)),
          next_(platform::standardizedPath(root).native()) {}

    KnowledgeGraphLocalLayer build() {
        KnowledgeGraphLocalLayer layer;
        layer.addKeyword(kRootKey, "工作区", KGKeywordKind::folder, "/");
        KnowledgeGraphLocalTopology::FolderCache folders{kRootKey};
        keys_.reserve(documents_.size());
        for (const auto& entry : documents_) keys_.push_back(addDocument(entry, layer, folders));
        // True only when every document key is distinct; the views point into `keys_`, which does
        // not change after this.
        next_.setKeysAreOwn(std::unordered_set<std::string_view>(keys_.begin(), keys_.end()).size() == keys_.size());
        indices_ = indicesOf(documents_);
        // Notes from the previous record are reused only when its root and document paths match
        // this pass.
        const bool samePaths = previous_ && previous_->root() == next_.root() && previous_->hasPathsOf(documents_);
        for (std::size_t i = 0; i < documents_.size(); ++i) {
            // `reused` moves references out of the previous record's notes, which leaves that
            // record partly emptied.
            Note note = samePaths && isReusable(previous_->notes()[i], documents_[i], unchangedFolders_)
                            ? reused(previous_->notes()[i])
                            : resolved(i);
            for (const auto& [target, destination] : note.references) {
                // Two documents that differ only in case share a key, and a reference between them
                // would relate a keyword to itself, so it is skipped.
                if (keys_[i] != keys_[destination]) {
                    layer.relate(keys_[i], keys_[destination], KGRelationType::references, target);
                }
            }
            // Notes are pushed in document order, so note i belongs to document i, as the next
            // pass expects.
            next_.notes().push_back(std::move(note));
        }
        return layer;
    }

    KnowledgeGraphLinkRecord takeRecord() { return std::move(next_); }

private:
    // Folder numbers belong to one record, so each old folder is registered again in `next_` by
    // its path and identity and renumbered there.
    Note reused(Note& old) {
        Note note{old.relativePath, old.signature, std::move(old.references), {}, false};
        for (const auto folder : old.folders) {
            note.folders.push_back(
                next_.folderIndex(previous_->folders()[folder].path, previous_->folders()[folder].identity));
        }
        return note;
    }

    Note resolved(std::size_t index) {
        // Made when first needed: it maps every document of the pass.
        if (!resolver_) resolver_.emplace(documents_, root_);
        return resolvedNote(documents_[index], *resolver_, indices_, next_);
    }

    // Both are held by reference, so the builder must not outlive the documents or root it was
    // given.
    const std::vector<KnowledgeGraphPassDocument>& documents_;
    const std::filesystem::path& root_;
    KnowledgeGraphLinkRecord* previous_;
    std::vector<bool> unchangedFolders_;
    KnowledgeGraphLinkRecord next_;
    std::vector<std::string> keys_;
    DocumentIndices indices_;
    std::optional<KnowledgeGraphLinkResolver> resolver_;
};

}  // namespace

// For "a/B/c.md" the pieces "a" and "B" give "folder:a" and then "folder:a/b", each related as
// part of its parent; the call returns "folder:a/b". A path with no slash returns the root key.
// The cache skips folders already added, while `parent` still moves down the chain.
std::string KnowledgeGraphLocalTopology::ensureFolderChain(const std::string& relativePath,
                                                           KnowledgeGraphLocalLayer& layer, FolderCache& cache) {
    const auto slash = relativePath.rfind('/');
    std::string parent = kRootKey;
    if (slash == std::string::npos) return parent;
    std::string sofar;
    for (const auto& piece : std::filesystem::path(relativePath.substr(0, slash))) {
        const std::string name = piece.string();
        // Empty and "/" pieces name no folder and would add a keyword with an empty name.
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
    // With no previous record, every document's links are resolved, and the record that results is
    // discarded.
    return LayerBuilder(documents, root, nullptr, {}).build();
}

void KnowledgeGraphLocalTopology::build(const std::vector<KnowledgeGraphPassDocument>& documents,
                                        const std::filesystem::path& root, KnowledgeGraphStore& store) {
    // With no documents, neither the store nor its record is touched.
    if (documents.empty()) return;
    auto& record = store.passRecord().links;
    const auto folder = platform::openConfinedRoot(platform::standardizedPath(root));
    // If the root cannot be opened, no listing can be compared, so nothing is reused and every
    // document is resolved again.
    auto unchangedFolders = folder ? record.unchangedFolders(folder.value()) : std::vector<bool>{};
    if (folder && replaceChangedParts(documents, root, record, unchangedFolders, store)) return;
    try {
        LayerBuilder builder(documents, root, folder ? &record : nullptr, std::move(unchangedFolders));
        store.replaceLocalLayer(builder.build());
        // The record is replaced only after the store has taken the new layer.
        record = builder.takeRecord();
    } catch (...) {
        // The builder may have taken parts of the record.
        record = KnowledgeGraphLinkRecord();
        throw;
    }
}

}  // namespace pimo
