/*
 * Builds the "search" tool: it asks the file indexer for documents matching a query, drops those
 * failing the optional type, status and tag filters, and formats the first `limit` of them as a
 * Markdown list. The workspace root comes from the RootSource callable at each call, which the
 * registration makes read the sync manager's current root. Each entry's path is shown relative to
 * that root when the document lies under it.
 */
#include "app/agent/tools/SearchTool.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/workspace/CloudSyncManager.h"
#include "app/workspace/DocumentStatus.h"
#include "app/workspace/DocumentType.h"
#include "app/workspace/FileIndexer.h"
#include "app/workspace/PlannerDocument.h"
#include "corvane/base/Text.h"
#include "corvane/skills/PromptParts.h"
#include "corvane/skills/ToolArguments.h"
#include "platform/DateFormatter.h"
#include "platform/Path.h"

namespace pimo {

using corvane::ToolResult;
using corvane::tool_arguments::stringProperty;

namespace {

// Used when "limit" is absent, not a number, or a fractional or non-finite number.
constexpr std::size_t kDefaultLimit = 10;
constexpr const char* kDescription =
    "Search for documents in the Pimo workspace. Results can be filtered by keyword, tag, status, or document type.";

std::string_view typeLabel(DocumentType type) {
    switch (type) {
        case DocumentType::plan: return "计划";
        case DocumentType::note: return "笔记";
        case DocumentType::taskList: return "任务清单";
        case DocumentType::daily: return "日志";
        case DocumentType::review: return "回顾";
        case DocumentType::reference: return "参考资料";
        case DocumentType::projectPlan: return "项目计划";
        case DocumentType::handoff: return "协同任务";
        case DocumentType::unknown: return "文件";
    }
    // Reached only for a value outside the listed enumerators, which the switch does not cover.
    return "文件";
}

// The "limit" argument when it is a whole number (a negative one counts as 0); else the default.
std::size_t limitArgument(const nlohmann::json& arguments) {
    if (!arguments.is_object()) return kDefaultLimit;
    const auto value = arguments.find("limit");
    if (value == arguments.end() || !value->is_number()) return kDefaultLimit;
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    // Signed integers are clamped below at 0, so -3 gives 0.
    if (value->is_number_integer())
        return static_cast<std::size_t>(std::max<std::int64_t>(0, value->get<std::int64_t>()));
    const double number = value->get<double>();
    // Doubles count only when whole: 5.0 gives 5, while 5.5, NaN or infinity fall back to the
    // default of 10.
    if (!std::isfinite(number) || number != std::floor(number)) return kDefaultLimit;
    if (number <= 0) return 0;
    // Clamp before casting, since converting a double at or beyond the size_t range is undefined.
    if (number >= static_cast<double>(std::numeric_limits<std::size_t>::max()))
        return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(number);
}

std::string entry(const PlannerDocument& document, const std::optional<std::filesystem::path>& root) {
    // Parts are joined with " | ", so a document with a due date and tags "a","b" shows its type
    // label, then the due date, then "a, b" inside the brackets, with the path on the next line.
    std::vector<std::string> parts{std::string(typeLabel(document.type))};
    if (document.dueDate) parts.push_back("截止: " + PlannerDocument::dateOnlyFormatter().format(*document.dueDate));
    if (!document.tags.empty()) parts.push_back("标签: " + corvane::join(document.tags, ", "));
    return "- **" + corvane::text::displayableName(document.title) + "** [" + corvane::join(parts, " | ") +
           "]\n  路径: " + SearchTool::documentDisplayPath(document, root);
}

}  // namespace

PimoToolRegistration SearchTool::registration(const FileIndexer& indexer, CloudSyncManager& cloudManager) {
    // Offered to chat and handoff runs; the factory ignores the context and captures the indexer
    // and sync manager by reference, so both must outlive every tool it builds.
    return {kName, ToolRun::chat | ToolRun::handoff, [&indexer, &cloudManager](const PimoMacToolAssemblyContext&) {
                return std::make_shared<SearchTool>(kName, kDescription, indexer,
                                                    [&cloudManager] { return cloudManager.currentRootURL(); });
            }};
}

SearchTool::SearchTool(std::string name, std::string description, const FileIndexer& indexer, RootSource root)
    : name_(std::move(name)), description_(std::move(description)), indexer_(indexer), root_(std::move(root)) {}

corvane::JSONSchemaObject SearchTool::parameters() const {
    corvane::JSONSchemaProperty limit{"integer",
                                      "Maximum number of results to return; default to 10 unless the user specifies "
                                      "otherwise"};
    return {"object",
            corvane::JSONSchemaProperties{
                {"query", stringProperty("Search keyword (matches against title, content, and tags)")},
                {"type", stringProperty("Filter by document type: note | task-list | daily | review | project-plan | "
                                        "reference",
                                        std::vector<std::string>{"note", "task-list", "daily", "review", "project-plan",
                                                                 "reference"})},
                {"status", stringProperty("Filter by status: active | paused | completed | archived",
                                          std::vector<std::string>{"active", "paused", "completed", "archived"})},
                {"tag", stringProperty("Filter by tag")},
                {"limit", limit},
            },
            std::vector<std::string>{}};
}

ToolResult SearchTool::execute(const nlohmann::json& arguments, std::stop_token) {
    using corvane::tool_arguments::text;  // here, where no other file of a unity batch can shadow it
    const auto type = fromRawValue<DocumentType>(text(arguments, "type").value_or(""));
    const auto status = fromRawValue<DocumentStatus>(text(arguments, "status").value_or(""));
    const auto tag = text(arguments, "tag");
    const std::size_t limit = limitArgument(arguments);

    // Filtering only removes documents, so the entries listed are the first ones in the indexer's
    // order that pass.
    DocumentList found = indexer_.search(text(arguments, "query").value_or(""));
    // A filter applies only when its argument yielded a value; the tag must equal one of the
    // document's tags exactly.
    std::erase_if(found, [&](const SharedDocument& document) {
        return (type && document->type != *type) || (status && document->status != *status) ||
               (tag && std::find(document->tags.begin(), document->tags.end(), *tag) == document->tags.end());
    });
    // The header reports the total number of matches after filtering and how many are listed, e.g.
    // 23 found with limit 10 lists 10.
    const std::size_t shown = std::min(limit, found.size());
    if (shown == 0) return ToolResult::success("未找到匹配的文档。");

    // The root is fetched once per call, after the no-result return, and shared by every entry.
    const auto root = root_();
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < shown; ++i) entries.push_back(entry(*found[i], root));
    return ToolResult::success("找到 " + std::to_string(found.size()) + " 个结果（显示前 " + std::to_string(shown) +
                               " 个）：\n\n" + corvane::join(entries, "\n"));
}

std::string SearchTool::documentDisplayPath(const PlannerDocument& document,
                                            const std::optional<std::filesystem::path>& root) {
    const std::string fileName = corvane::text::displayableName(document.id.filename().string());
    // Without a root only the file name is shown.
    if (!root) return fileName;
    const std::string rootPath = platform::standardizedPath(*root).string();
    const std::string documentPath = platform::standardizedPath(document.id).string();
    // The trailing slash keeps a sibling such as root "/a/W" and document "/a/Work/x.md" from
    // matching; "/a/W/Notes/x.md" gives "Notes/x.md".
    if (corvane::text::startsWith(documentPath, rootPath + "/")) {
        return corvane::text::displayableName(documentPath.substr(rootPath.size() + 1));
    }
    // The root itself shows as an empty path; a document elsewhere shows only its file name.
    if (documentPath == rootPath) return "";
    return fileName;
}

}  // namespace pimo
