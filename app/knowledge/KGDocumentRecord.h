#pragma once

#include <cstdint>
#include <string>

namespace pimo {

// One indexed document. Documents are keyed by their workspace-relative path, so `id` is always 0
// in records read from the graph.
struct KGDocumentRecord {
    std::int64_t id = 0;
    std::string relativePath;
    std::string title;
    // The document's signature when it was indexed.
    std::string contentHash;

    bool operator==(const KGDocumentRecord&) const = default;
};

}  // namespace pimo
