#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/workspace/FrontMatter.h"

namespace pimo {

// What a document declares about its concepts, in the front-matter keys "kg_summary",
// "kg_concepts" and "kg_domain". The graph reads these keys and never writes them.
struct LLMDocumentConceptPayload {
    struct LLMConceptRelation {
        std::string from;
        std::string to;
        // A free-form label, mapped with relationTypeFromLabel.
        std::string type;
        std::optional<std::string> note;

        bool operator==(const LLMConceptRelation&) const = default;
    };

    std::optional<std::string> summary;
    std::vector<std::string> domains;
    std::vector<std::string> concepts;
    std::vector<LLMConceptRelation> relations;

    bool operator==(const LLMDocumentConceptPayload&) const = default;

    // The payload of a front matter; nothing when it declares neither concepts nor domains,
    // whatever its summary. Front matter never carries relations.
    static std::optional<LLMDocumentConceptPayload> fromFrontMatter(const FrontMatterFields& fields);
};

}  // namespace pimo
