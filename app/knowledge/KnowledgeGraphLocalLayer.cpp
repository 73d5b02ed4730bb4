#include "app/knowledge/KnowledgeGraphLocalLayer.h"

#include <algorithm>

#include "corvane/base/Text.h"

namespace pimo {

void KnowledgeGraphLocalLayer::addKeyword(const std::string& key, const std::string& name, KGKeywordKind kind,
                                          const std::string& definition) {
    auto [found, added] = keywordIndex_.emplace(key, keywords_.size());
    if (added) keywords_.push_back({key, {}, kind, {}, {}});
    Keyword& keyword = keywords_[found->second];
    keyword.name = name;
    keyword.kind = kind;
    keyword.definition = definition;
    std::string alias = corvane::text::trimWhitespaceAndNewlines(name);
    if (!alias.empty() && std::find(keyword.aliases.begin(), keyword.aliases.end(), alias) == keyword.aliases.end()) {
        keyword.aliases.push_back(std::move(alias));
    }
}

void KnowledgeGraphLocalLayer::addDocument(const std::string& relativePath, const std::string& title,
                                           const std::string& signature) {
    auto [found, added] = documentIndex_.emplace(relativePath, documents_.size());
    if (added) {
        documents_.push_back({relativePath, title, signature});
        return;
    }
    documents_[found->second].title = title;
    documents_[found->second].signature = signature;
}

void KnowledgeGraphLocalLayer::addDirectoryLink(const std::string& documentPath, const std::string& keywordKey) {
    if (directoryLinkKeys_.insert(documentPath + '\n' + keywordKey).second) {
        directoryLinks_.push_back({documentPath, keywordKey});
    }
}

void KnowledgeGraphLocalLayer::relate(const std::string& fromKey, const std::string& toKey, KGRelationType type,
                                      const std::string& note) {
    auto [found, added] = relationIndex_.emplace(relationKey(fromKey, toKey, type), relations_.size());
    if (added) {
        relations_.push_back({fromKey, toKey, type, note});
        return;
    }
    relations_[found->second].note = note;
}

std::string KnowledgeGraphLocalLayer::relationKey(const std::string& fromKey, const std::string& toKey,
                                                  KGRelationType type) {
    return fromKey + '\n' + toKey + '\n' + std::string(rawValue(type));
}

}  // namespace pimo
