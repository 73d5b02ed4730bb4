#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/workspace/DocumentList.h"

namespace pimo {

// One document that an index run works on, read once for the whole run: where it lies in the
// workspace, its file's text as read now, and its signature over both.
struct KnowledgeGraphPassDocument {
    // Documents larger than this are indexed without their file's concept payload.
    static constexpr std::size_t kMaximumFileBytes = 16 * 1024 * 1024;

    SharedDocument document;
    std::string relativePath;
    // Nothing when the file could not be read beneath the root as UTF-8.
    std::optional<std::string> fileText;
    std::string signature;

    // Whether a run indexes the document: it lies under the root, not under ".planner/", and its
    // file name ends in ".md" in any letter case.
    static bool isSelected(const PlannerDocument& document, const std::filesystem::path& root);
    // The document's path relative to the root, or its file name when it lies elsewhere.
    static std::string relativePathOf(const PlannerDocument& document, const std::filesystem::path& root);

    // The selected documents of `documents`, in their order, each read now. Files are opened only
    // beneath the root: one that is a link out of the workspace reads as unreadable.
    static std::vector<KnowledgeGraphPassDocument> prepare(const DocumentList& documents,
                                                           const std::filesystem::path& root);
};

}  // namespace pimo
