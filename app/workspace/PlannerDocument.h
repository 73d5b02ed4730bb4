#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/workspace/CompactPath.h"
#include "app/workspace/DocumentSearchForm.h"
#include "app/workspace/DocumentStatus.h"
#include "app/workspace/DocumentType.h"
#include "app/workspace/FrontMatter.h"
#include "app/workspace/HandoffTaskStatus.h"
#include "app/workspace/Priority.h"
#include "app/workspace/SharedText.h"
#include "app/workspace/WorkspaceDownloadStatus.h"
#include "corvane/base/Date.h"

namespace pimo::platform {
class DateFormatter;
}

namespace pimo {

// One Markdown document of the workspace as read from disk. Its identity is its file: two values
// with the same `id` are equal whatever else they hold, so a document whose text changed on disk
// still equals its older value.
struct PlannerDocument {
    // The file's path (kept compact: a large workspace holds many documents).
    CompactPath id;
    std::string title;
    DocumentType type = DocumentType::unknown;
    DocumentStatus status = DocumentStatus::active;
    std::optional<Priority> priority;
    std::vector<std::string> tags;
    std::optional<corvane::Date> created;
    std::optional<corvane::Date> modified;
    std::optional<corvane::Date> dueDate;
    // Shares its storage with the bodies of the documents read together with it.
    SharedText body;
    WorkspaceDownloadStatus iCloudDownloadStatus = WorkspaceDownloadStatus::local;
    std::optional<HandoffTaskStatus> handoffStatus;
    // How search reads the title, body and tags, prepared by make(); code that changes those of a
    // made document prepares it again (DocumentSearchForm::of), or search will not see the change.
    DocumentSearchForm searchForm;

    // The document of `file` with this text. Never fails: what the front matter does not give takes
    // its default (title from the file name, type unknown, status active, no priority).
    static PlannerDocument make(CompactPath file, std::string_view text, WorkspaceDownloadStatus downloadStatus);
    // The same from the text's front-matter fields and its body, split already (splitFrontMatter).
    static PlannerDocument make(CompactPath file, const FrontMatterFields& fields, SharedText body,
                                WorkspaceDownloadStatus downloadStatus);

    // The date under `key`: an internet date-time with or without fractional seconds, or a day
    // ("2025-03-01", the start of that day in local time). Nothing for a list or any other text.
    static std::optional<corvane::Date> frontMatterDate(const FrontMatterFields& fields, std::string_view key);
    // `handoff_status` trimmed and lowercased: nothing when empty, `deny` when it matches no status.
    static std::optional<HandoffTaskStatus> frontMatterHandoffStatus(const FrontMatterFields& fields);
    // `tags` as a list, or a text split at ","; a text keeps its empty parts.
    static std::vector<std::string> frontMatterTags(const FrontMatterFields& fields);

    // The one "yyyy-MM-dd" formatter of the process (current locale and time zone, Gregorian
    // calendar), safe to use from several threads.
    static const platform::DateFormatter& dateOnlyFormatter();

    bool operator==(const PlannerDocument& other) const { return id == other.id; }
};

}  // namespace pimo

template <>
struct std::hash<pimo::PlannerDocument> {
    std::size_t operator()(const pimo::PlannerDocument& document) const noexcept {
        return std::hash<pimo::CompactPath>{}(document.id);
    }
};
