#pragma once

#include <string_view>

// The knowledge graph's notifications, posted on platform::NotificationCenter::defaultCenter() with
// no object. Nothing in the application observes them yet.
namespace pimo::notification_names {

// A local index run has finished writing the graph; no user info.
inline constexpr std::string_view pimoKnowledgeGraphDidUpdate = "pimoKnowledgeGraphDidUpdate";
// The indexer's progress; user info as KnowledgeGraphEnrichmentProgress::userInfo builds it.
inline constexpr std::string_view pimoKnowledgeGraphEnrichmentProgress = "pimoKnowledgeGraphEnrichmentProgress";

}  // namespace pimo::notification_names
