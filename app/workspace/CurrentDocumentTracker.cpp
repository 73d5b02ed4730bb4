#include "app/workspace/CurrentDocumentTracker.h"

namespace pimo {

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

}  // namespace pimo
