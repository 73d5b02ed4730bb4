#pragma once

#include <optional>
#include <string>

#include "app/knowledge/KnowledgeGraphEnrichmentPhase.h"
#include "platform/NotificationCenter.h"

namespace pimo {

// One progress report of the indexer.
struct KnowledgeGraphEnrichmentProgress {
    // Documents still waiting for enrichment.
    int pending = 0;
    bool running = false;
    KnowledgeGraphEnrichmentPhase phase = KnowledgeGraphEnrichmentPhase::localTopology;
    std::optional<std::string> message;
    std::optional<int> appliedRelations;

    // The "pimoKnowledgeGraphEnrichmentProgress" notification of this report: user info "pending"
    // (int), "running" (bool) and "phase" (the phase's raw value as std::string) always, "message"
    // (std::string) and "appliedRelations" (int) only when the report has them.
    platform::Notification notification() const;
};

}  // namespace pimo
