/*
 * Holds the keywords, documents, directory links and relations of the layer in vectors. Each
 * vector has an index from key, path or ends to position, so a repeat updates the item in place
 * and the vectors keep first-added order. Relations are indexed by one 64-bit number built from
 * two end numbers and the type. An end number is a keyword's index or, for a key related before it
 * was added as a keyword, a number from 2^29 up kept in looseEnds_. removeRelation moves the last
 * relation into the gap, which changes the relation order.
 */
#include "app/knowledge/KnowledgeGraphLocalLayer.h"

#include <algorithm>

#include "corvane/base/Text.h"

namespace pimo {

void KnowledgeGraphLocalLayer::addKeyword(const std::string& key, const std::string& name, KGKeywordKind kind,
                                          const std::string& definition) {
    // The index is the vector's size before the push, so emplace must come before push_back. A new
    // keyword then gets its fields below, just as an old one does.
    auto [found, added] = keywordIndex_.emplace(key, keywords_.size());
    if (added) keywords_.push_back({key, {}, kind, {}, {}});
    Keyword& keyword = keywords_[found->second];
    keyword.name = name;
    keyword.kind = kind;
    keyword.definition = definition;
    std::string alias = corvane::text::trimWhitespaceAndNewlines(name);
    // Aliases compare exactly, so names differing only in case are both kept; an all-whitespace
    // name adds none.
    if (!alias.empty() && std::find(keyword.aliases.begin(), keyword.aliases.end(), alias) == keyword.aliases.end()) {
        keyword.aliases.push_back(std::move(alias));
    }
}

void KnowledgeGraphLocalLayer::addDocument(const std::string& relativePath, const std::string& title,
                                           const std::string& signature) {
    // A new document takes the fields it came with; a repeat keeps its place and takes the newer
    // title and signature.
    auto [found, added] = documentIndex_.emplace(relativePath, documents_.size());
    if (added) {
        documents_.push_back({relativePath, title, signature});
        return;
    }
    documents_[found->second].title = title;
    documents_[found->second].signature = signature;
}

void KnowledgeGraphLocalLayer::addDirectoryLink(const std::string& documentPath, const std::string& keywordKey) {
    // The newline-joined pair serves as one set key for the document and keyword together.
    if (directoryLinkKeys_.insert(documentPath + '\n' + keywordKey).second) {
        directoryLinks_.push_back({documentPath, keywordKey});
    }
}

void KnowledgeGraphLocalLayer::relate(const std::string& fromKey, const std::string& toKey, KGRelationType type,
                                      const std::string& note) {
    // Both ends get numbers even when they are not keywords yet, so the relation can be found
    // later by its keys.
    const std::uint64_t from = addEnd(fromKey);
    auto [found, added] = relationIndex_.emplace(relationNumber(from, addEnd(toKey), type), relations_.size());
    if (added) {
        relations_.push_back({fromKey, toKey, type, note});
        return;
    }
    relations_[found->second].note = note;
}

void KnowledgeGraphLocalLayer::renameKeyword(const std::string& key, const std::string& name,
                                             std::vector<std::string> aliases) {
    // at throws std::out_of_range for a key the layer does not hold.
    Keyword& keyword = keywords_.at(keywordIndex_.at(key));
    keyword.name = name;
    keyword.aliases = std::move(aliases);
}

void KnowledgeGraphLocalLayer::removeRelation(const std::string& fromKey, const std::string& toKey,
                                              KGRelationType type) {
    // Uses endNumber, not addEnd: removing never creates numbers, and a key never seen ends no
    // relation.
    const auto from = endNumber(fromKey);
    const auto to = endNumber(toKey);
    if (!from || !to) return;
    const auto found = relationIndex_.find(relationNumber(*from, *to, type));
    if (found == relationIndex_.end()) return;
    const std::size_t index = found->second;
    relationIndex_.erase(found);
    // The last relation takes the place of the removed one.
    if (index + 1 != relations_.size()) {
        // Example: with relations [A, B, C], removing A moves C to index 0, points C's index entry
        // at 0 and pops, leaving [C, B].
        relations_[index] = std::move(relations_.back());
        const Relation& moved = relations_[index];
        // Both ends of a held relation were numbered when it was related, so these dereferences
        // always find a value.
        relationIndex_[relationNumber(*endNumber(moved.fromKey), *endNumber(moved.toKey), moved.type)] = index;
    }
    relations_.pop_back();
}

std::optional<std::uint64_t> KnowledgeGraphLocalLayer::endNumber(const std::string& key) const {
    // A key related before it became a keyword keeps its first number.
    if (const auto found = looseEnds_.find(key); found != looseEnds_.end()) return found->second;
    // Otherwise a keyword's number is its index in keywords_.
    if (const auto found = keywordIndex_.find(key); found != keywordIndex_.end()) return found->second;
    return std::nullopt;
}

std::uint64_t KnowledgeGraphLocalLayer::addEnd(const std::string& key) {
    if (const auto number = endNumber(key)) return *number;
    // Past any number of keywords a layer can hold.
    constexpr std::uint64_t kFirstLooseEnd = std::uint64_t{1} << 29;
    // Loose ends count up from the first: 536870912, then 536870913, and so on.
    return looseEnds_.emplace(key, kFirstLooseEnd + looseEnds_.size()).first->second;
}

std::uint64_t KnowledgeGraphLocalLayer::relationNumber(std::uint64_t from, std::uint64_t to, KGRelationType type) {
    // The from number is shifted above bit 34, the to number into bits 4 to 33, and the type value
    // sits in the low bits. Example: from 2, to 5 and a type value 1 give 34359738368 + 80 + 1 =
    // 34359738449.
    return from << 34 | to << 4 | static_cast<std::uint64_t>(type);
}

const KnowledgeGraphLocalLayer::Keyword* KnowledgeGraphLocalLayer::keyword(const std::string& key) const {
    const auto found = keywordIndex_.find(key);
    // The pointer stays good only until the next keyword is added, which may move the vector.
    return found == keywordIndex_.end() ? nullptr : &keywords_[found->second];
}

const KnowledgeGraphLocalLayer::Document* KnowledgeGraphLocalLayer::document(const std::string& relativePath) const {
    const auto found = documentIndex_.find(relativePath);
    return found == documentIndex_.end() ? nullptr : &documents_[found->second];
}

bool KnowledgeGraphLocalLayer::hasDirectoryLink(const std::string& documentPath, const std::string& keywordKey) const {
    return directoryLinkKeys_.count(documentPath + '\n' + keywordKey) > 0;
}

const KnowledgeGraphLocalLayer::Relation* KnowledgeGraphLocalLayer::relation(const std::string& fromKey,
                                                                             const std::string& toKey,
                                                                             KGRelationType type) const {
    const auto from = endNumber(fromKey);
    const auto to = endNumber(toKey);
    if (!from || !to) return nullptr;
    const auto found = relationIndex_.find(relationNumber(*from, *to, type));
    return found == relationIndex_.end() ? nullptr : &relations_[found->second];
}

}  // namespace pimo
