#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/knowledge/KnowledgeGraphFileRecord.h"
#include "app/knowledge/LLMDocumentConceptPayload.h"
#include "app/workspace/DocumentList.h"

namespace pimo {

// One document that an index run works on, read once for the whole run: where it lies in the
// workspace, its file's text as read now, and its signature over both.
struct KnowledgeGraphPassDocument {
    // Documents larger than this are indexed without their file's concept payload.
    static constexpr std::size_t kMaximumFileBytes = 16 * 1024 * 1024;

    SharedDocument document;
    std::string relativePath;
    // Nothing when the file could not be read beneath the root as UTF-8, or was not read again
    // because it is the file a record holds (see prepare).
    std::optional<std::string> fileText;
    std::string signature;
    // The concept payload of the file's front matter; nothing when the file declares no concept or
    // domain, or cannot be read.
    std::shared_ptr<const LLMDocumentConceptPayload> payload;

    // Whether a run indexes the document: it lies under the root, not under ".planner/", and its
    // file name ends in ".md" in any letter case.
    static bool isSelected(const PlannerDocument& document, const std::filesystem::path& root);
    // The document's path relative to the root, or its file name when it lies elsewhere.
    static std::string relativePathOf(const PlannerDocument& document, const std::filesystem::path& root);

    // The selected documents of `documents`, in their order, each read now. Files are opened only
    // beneath the root: one that is a link out of the workspace reads as unreadable.
    static std::vector<KnowledgeGraphPassDocument> prepare(const DocumentList& documents,
                                                           const std::filesystem::path& root);
    // The same, reading only the files that `record` does not hold as they are now (same identity):
    // for those the recorded payload is taken, and the recorded signature when the document is the
    // same object too. The record then holds what this pass found.
    static std::vector<KnowledgeGraphPassDocument> prepare(const DocumentList& documents,
                                                           const std::filesystem::path& root,
                                                           KnowledgeGraphFileRecord& record);
};

}  // namespace pimo
