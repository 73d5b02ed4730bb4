#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/knowledge/KGKeywordKind.h"

namespace pimo {

// One keyword of the graph with its aliases and the number of documents linked to it.
struct KGKeywordRecord {
    std::int64_t id = 0;
    std::string canonicalName;
    std::string normalizedKey;
    KGKeywordKind kind = KGKeywordKind::term;
    std::optional<std::string> definition;
    // The canonical name, trimmed, is among them whenever it is not empty.
    std::vector<std::string> aliases;
    int documentCount = 0;

    bool operator==(const KGKeywordRecord&) const = default;
};

}  // namespace pimo
