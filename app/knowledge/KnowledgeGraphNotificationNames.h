#pragma once

#include <string_view>

// The knowledge graph's notifications, posted on the application's one platform::NotificationCenter
// (the indexer's Services::notifications) on the main thread, with no object. Nothing in the
// application observes them yet.
namespace pimo::notification_names {

// A local index run has finished writing the graph; no user info.
inline constexpr std::string_view pimoKnowledgeGraphDidUpdate = "pimoKnowledgeGraphDidUpdate";
// The indexer's progress; the notification as KnowledgeGraphEnrichmentProgress::notification builds it.
inline constexpr std::string_view pimoKnowledgeGraphEnrichmentProgress = "pimoKnowledgeGraphEnrichmentProgress";

}  // namespace pimo::notification_names
