#pragma once

#include <stdexcept>

namespace pimo {

// The store's own failure: a keyword whose key is empty (a name of only punctuation or symbols).
class KnowledgeGraphStoreError : public std::runtime_error {
public:
    enum class Kind { workspaceUnavailable };

    explicit KnowledgeGraphStoreError(Kind kind) : std::runtime_error("知识图谱不可用：关键词为空"), kind_(kind) {}

    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

}  // namespace pimo
