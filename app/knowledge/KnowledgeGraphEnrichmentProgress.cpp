/*
 * Turns one progress report into the notification posted under the enrichment-progress name.
 * Optional fields are left out rather than set empty, so receivers test whether the key is
 * present.
 */
#include "app/knowledge/KnowledgeGraphEnrichmentProgress.h"

#include "app/knowledge/KnowledgeGraphNotificationNames.h"

namespace pimo {

platform::Notification KnowledgeGraphEnrichmentProgress::notification() const {
    platform::Notification posted{std::string(notification_names::pimoKnowledgeGraphEnrichmentProgress), {}, {}};
    posted.userInfo["pending"] = pending;
    posted.userInfo["running"] = running;
    posted.userInfo["phase"] = std::string(rawValue(phase));
    if (message) posted.userInfo["message"] = *message;
    if (appliedRelations) posted.userInfo["appliedRelations"] = *appliedRelations;
    return posted;
}

}  // namespace pimo
