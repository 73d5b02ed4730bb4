#include "app/workspace/PlannerDocument.h"

#include "corvane/base/Text.h"
#include "platform/DateFormatter.h"
#include "platform/InternetDateTimeFormatter.h"

namespace pimo {

namespace text = corvane::text;

namespace {

template <class E>
std::optional<E> enumField(const FrontMatterFields& fields, std::string_view key) {
    const std::string* value = frontMatterText(fields, key);
    return value ? fromRawValue<E>(*value) : std::nullopt;
}

}  // namespace

PlannerDocument PlannerDocument::make(CompactPath file, std::string_view text, WorkspaceDownloadStatus downloadStatus) {
    const FrontMatterParts parts = splitFrontMatter(text);
    return make(std::move(file), parts.fields, SharedText(parts.body), downloadStatus);
}

PlannerDocument PlannerDocument::make(CompactPath file, const FrontMatterFields& fields, SharedText body,
                                      WorkspaceDownloadStatus downloadStatus) {
    PlannerDocument document;
    const std::string* title = frontMatterText(fields, "title");
    document.title = title ? *title : file.stem().string();
    document.type = enumField<DocumentType>(fields, "type").value_or(DocumentType::unknown);
    document.status = enumField<DocumentStatus>(fields, "status").value_or(DocumentStatus::active);
    document.priority = enumField<Priority>(fields, "priority");
    document.handoffStatus = frontMatterHandoffStatus(fields);
    document.tags = frontMatterTags(fields);
    document.created = frontMatterDate(fields, "created");
    document.modified = frontMatterDate(fields, "modified");
    document.dueDate = frontMatterDate(fields, "due");
    document.id = std::move(file);
    document.body = std::move(body);
    document.iCloudDownloadStatus = downloadStatus;
    document.searchForm = DocumentSearchForm::of(document.title, document.body, document.tags);
    return document;
}

std::optional<corvane::Date> PlannerDocument::frontMatterDate(const FrontMatterFields& fields, std::string_view key) {
    const std::string* value = frontMatterText(fields, key);
    if (!value) return std::nullopt;
    if (auto date = platform::InternetDateTimeFormatter::parse(*value, /*withFractionalSeconds=*/true)) return date;
    if (auto date = platform::InternetDateTimeFormatter::parse(*value, /*withFractionalSeconds=*/false)) return date;
    return dateOnlyFormatter().parse(*value);
}

std::optional<HandoffTaskStatus> PlannerDocument::frontMatterHandoffStatus(const FrontMatterFields& fields) {
    const std::string* value = frontMatterText(fields, "handoff_status");
    const std::string normalized = value ? text::lowercased(corvane::text::trimWhitespaceAndNewlines(*value)) : "";
    if (normalized.empty()) return std::nullopt;
    return fromRawValue<HandoffTaskStatus>(normalized).value_or(HandoffTaskStatus::deny);
}

std::vector<std::string> PlannerDocument::frontMatterTags(const FrontMatterFields& fields) {
    const auto it = fields.find("tags");
    if (it == fields.end()) return {};
    if (const auto* list = std::get_if<std::vector<std::string>>(&it->second)) return *list;
    std::vector<std::string> tags;
    for (const std::string_view part : splitAtCommas(std::get<std::string>(it->second))) {
        tags.push_back(corvane::text::trimWhitespace(part));
    }
    return tags;
}

const platform::DateFormatter& PlannerDocument::dateOnlyFormatter() {
    static const auto* formatter = new platform::DateFormatter("yyyy-MM-dd");
    return *formatter;
}

}  // namespace pimo
