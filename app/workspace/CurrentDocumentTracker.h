#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "app/workspace/PlannerDocument.h"

namespace pimo::platform {
class NotificationCenter;
}

namespace pimo {

// The document open in an editor, if any, with its latest body, so that the agent's system prompt
// can describe it and the workspace file tool can tell the editor when the agent rewrote it. This
// application has no editor, so nothing sets a document today. Safe to use from any thread.
class CurrentDocumentTracker {
public:
    explicit CurrentDocumentTracker(platform::NotificationCenter& notifications);

    std::optional<PlannerDocument> currentDocument() const;
    // The body after the front matter of the current document.
    std::optional<std::string> currentBody() const;
    void setCurrentDocument(std::optional<PlannerDocument> document, std::optional<std::string> body);

    // Takes `newBody` when the current document is the one of `documentID`; otherwise nothing changes.
    void updateBodyIfCurrent(std::string newBody, const std::filesystem::path& documentID);
    // updateBodyIfCurrent, then posts pimoCurrentDocumentDidUpdate with the user info "documentID"
    // (the path) and "newBody" (the text), whether or not the body was taken.
    void documentDidUpdate(const std::filesystem::path& documentID, std::string newBody);

private:
    platform::NotificationCenter& notifications_;
    mutable std::mutex mutex_;
    std::optional<PlannerDocument> currentDocument_;
    std::optional<std::string> currentBody_;
};

}  // namespace pimo
