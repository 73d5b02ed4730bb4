#include "app/workspace/CurrentDocumentTracker.h"

#include "app/workspace/NotificationNames.h"
#include "platform/NotificationCenter.h"

namespace pimo {

CurrentDocumentTracker::CurrentDocumentTracker(platform::NotificationCenter& notifications)
    : notifications_(notifications) {}

std::optional<PlannerDocument> CurrentDocumentTracker::currentDocument() const {
    std::lock_guard guard(mutex_);
    return currentDocument_;
}

std::optional<std::string> CurrentDocumentTracker::currentBody() const {
    std::lock_guard guard(mutex_);
    return currentBody_;
}

void CurrentDocumentTracker::setCurrentDocument(std::optional<PlannerDocument> document,
                                                std::optional<std::string> body) {
    std::lock_guard guard(mutex_);
    currentDocument_ = std::move(document);
    currentBody_ = std::move(body);
}

void CurrentDocumentTracker::updateBodyIfCurrent(std::string newBody, const std::filesystem::path& documentID) {
    std::lock_guard guard(mutex_);
    if (currentDocument_ && currentDocument_->id == documentID) currentBody_ = std::move(newBody);
}

void CurrentDocumentTracker::documentDidUpdate(const std::filesystem::path& documentID, std::string newBody) {
    updateBodyIfCurrent(newBody, documentID);
    notifications_.post({std::string(notification_names::pimoCurrentDocumentDidUpdate),
                         {},
                         {{"documentID", documentID}, {"newBody", std::move(newBody)}}});
}

}  // namespace pimo
