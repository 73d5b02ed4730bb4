#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/knowledge/KGKeywordKind.h"
#include "app/knowledge/KGRelationType.h"

namespace pimo {

// The structural layer of the graph as a pass wants it to be, with keywords named by their keys
// rather than their row ids: what a pass that cleared the layer and wrote it again would leave.
// Repeated items are merged the way the store's upserts merge them, so the layer is the same
// whether it is written into an empty database or over an earlier one.
class KnowledgeGraphLocalLayer {
public:
    struct Keyword {
        std::string key;
        std::string name;
        KGKeywordKind kind = KGKeywordKind::folder;
        std::string definition;
        // The trimmed names it was added with, each once.
        std::vector<std::string> aliases;
    };
    struct DirectoryLink {
        std::string documentPath;
        std::string keywordKey;
    };
    struct Relation {
        std::string fromKey;
        std::string toKey;
        KGRelationType type = KGRelationType::partOf;
        std::string note;
    };
    struct Document {
        std::string relativePath;
        std::string title;
        std::string signature;
    };

    // Adds the keyword, or gives the one of that key the new name, kind and definition; the name
    // joins its aliases either way.
    void addKeyword(const std::string& key, const std::string& name, KGKeywordKind kind, const std::string& definition);
    bool hasKeyword(const std::string& key) const { return keywordIndex_.count(key) > 0; }
    // Adds the document's row, or replaces the title and signature of the one at that path.
    void addDocument(const std::string& relativePath, const std::string& title, const std::string& signature);
    // The weight-3 link of a document to its own keyword; a repeat adds nothing.
    void addDirectoryLink(const std::string& documentPath, const std::string& keywordKey);
    // A local relation of confidence 1; a repeat of the ends and type takes the newer note.
    void relate(const std::string& fromKey, const std::string& toKey, KGRelationType type, const std::string& note);

    // Gives the keyword of that key (which the layer must hold) this name and these aliases in place
    // of its own, as a layer that added it only so would hold it.
    void renameKeyword(const std::string& key, const std::string& name, std::vector<std::string> aliases);
    // Removes the relation of those ends and type, if the layer holds it.
    void removeRelation(const std::string& fromKey, const std::string& toKey, KGRelationType type);

    // The item of that key, path or ends; nothing when the layer holds none.
    const Keyword* keyword(const std::string& key) const;
    const Document* document(const std::string& relativePath) const;
    bool hasDirectoryLink(const std::string& documentPath, const std::string& keywordKey) const;
    const Relation* relation(const std::string& fromKey, const std::string& toKey, KGRelationType type) const;

    // Each in the order first added.
    const std::vector<Keyword>& keywords() const { return keywords_; }
    const std::vector<Document>& documents() const { return documents_; }
    const std::vector<DirectoryLink>& directoryLinks() const { return directoryLinks_; }
    const std::vector<Relation>& relations() const { return relations_; }

private:
    // A number for each key that ends a relation: a keyword's index, or a number past any keyword's
    // for a key that was no keyword when first related. Nothing for a key never seen.
    std::optional<std::uint64_t> endNumber(const std::string& key) const;
    std::uint64_t addEnd(const std::string& key);
    // One number for the ends and type of a relation, for looking relations up.
    static std::uint64_t relationNumber(std::uint64_t from, std::uint64_t to, KGRelationType type);

    std::vector<Keyword> keywords_;
    std::unordered_map<std::string, std::size_t> keywordIndex_;
    std::vector<Document> documents_;
    std::unordered_map<std::string, std::size_t> documentIndex_;
    std::vector<DirectoryLink> directoryLinks_;
    std::unordered_set<std::string> directoryLinkKeys_;
    std::vector<Relation> relations_;
    std::unordered_map<std::string, std::uint64_t> looseEnds_;
    std::unordered_map<std::uint64_t, std::size_t> relationIndex_;
};

}  // namespace pimo
