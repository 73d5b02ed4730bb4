#pragma once

#include <array>

#include "app/workspace/RawValue.h"

namespace pimo {

// The stage an indexing run reports in its progress notification.
enum class KnowledgeGraphEnrichmentPhase { localTopology, documentBatch, topologySemantic };

template <>
struct RawValues<KnowledgeGraphEnrichmentPhase> {
    static constexpr std::array<RawValueEntry<KnowledgeGraphEnrichmentPhase>, 3> table{{
        {KnowledgeGraphEnrichmentPhase::localTopology, "localTopology"},
        {KnowledgeGraphEnrichmentPhase::documentBatch, "documentBatch"},
        {KnowledgeGraphEnrichmentPhase::topologySemantic, "topologySemantic"},
    }};
};

}  // namespace pimo
