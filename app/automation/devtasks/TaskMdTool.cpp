/*
 * Implements the task_md tool on top of DevTask. execute confines the path, resolves an iCloud
 * placeholder to its file, checks that the file or its placeholder exists, and dispatches on op to
 * list, update or remove. Reads go through the shared CoordinatedFileIO, may wait for a download
 * and pass on the stop token. update and remove find the task with readTask and build the new text
 * from that same read, which write stores in one coordinated write. list returns the tasks as JSON
 * built by hand in tasksJson.
 */
#include "app/automation/devtasks/TaskMdTool.h"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/automation/devtasks/ToolWorkspace.h"
#include "app/workspace/CoordinatedFileIO.h"
#include "app/workspace/ICloudPlaceholder.h"
#include "corvane/base/Text.h"
#include "corvane/skills/ToolArguments.h"

namespace pimo {

using corvane::ToolResult;
using corvane::tool_arguments::text;
using corvane::tool_arguments::trimmedText;

namespace {

// How long, in seconds, each read is allowed to wait for the file's download.
constexpr double kReadDownloadTimeoutSeconds = 90;
// Only the success message is cut to this many characters; the file receives the full comment.
constexpr std::size_t kShownCommentCharacters = 80;

constexpr const char* kTaskMdDescription =
    "操作 `开发任务.md` 中的任务条目（按 ## 标题切分）。\n"
    "op:\n"
    "  - list: 列出所有任务，返回每条的 title / status / reviewComment / createdDate / body。\n"
    "          body 是任务标题块的完整 markdown 原文。工具选用以 **`开发任务/` 目录下 AGENTS.md**（及同目录说明）为准；\n"
    "          通常：打包/导出走 Xcode 类工具；改代码再走 cursor_agent（若工具集中有）。需要把任务交给 cursor_agent "
    "时用 body，优于再读 `开发任务.md`。\n"
    "  - update: 修改指定 title 任务的 status 和（可选）reviewComment\n"
    "  - remove: 从文件中删除指定 title 的任务\n"
    "path: 开发任务.md 的绝对路径\n"
    "title: update/remove 时必填\n"
    "status: update 时必填，可选值：待开发 / 开发中 / 验收中 / 验收通过 / 验收不通过\n"
    "comment: update 时可选，覆盖验收意见";

// `value` as a JSON string the way the platform's writer puts it: non-ASCII characters as they
// are, quotes, backslashes, "/" and control characters escaped. Nothing for a text that is not
// valid UTF-8.
bool appendJsonString(std::string& json, std::string_view value) {
    // The check comes before anything is appended, so a false return leaves `json` as it was.
    if (!corvane::text::isValidUtf8(value)) return false;
    json += '"';
    for (const char c : value) {
        switch (c) {
            case '"': json += "\\\""; break;
            case '\\': json += "\\\\"; break;
            case '/': json += "\\/"; break;
            case '\n': json += "\\n"; break;
            case '\r': json += "\\r"; break;
            case '\t': json += "\\t"; break;
            case '\b': json += "\\b"; break;
            case '\f': json += "\\f"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    static constexpr char kHex[] = "0123456789abcdef";
                    json += "\\u00";
                    json += kHex[(c >> 4) & 0xF];
                    json += kHex[c & 0xF];
                } else {
                    json += c;
                }
        }
    }
    json += '"';
    return true;
}

// The tasks as a pretty-printed JSON array of objects: two spaces per level and " : " between a
// key and its value, as the platform's writer prints it. Nothing when a text is not valid UTF-8.
std::optional<std::string> tasksJson(const std::vector<DevTask>& tasks) {
    // Example: one task gives "[", "  {", five member lines such as `    "title" : "A",` (no comma
    // after the last), "  }" and "]", joined by line feeds.
    std::string json = "[\n";
    for (std::size_t index = 0; index < tasks.size(); ++index) {
        const DevTask& task = tasks[index];
        const std::array<std::pair<std::string_view, std::string_view>, 5> members{{
            {"title", task.title},
            {"status", rawValue(task.status)},
            {"reviewComment", task.reviewComment},
            {"createdDate", task.createdDate},
            {"body", task.body},
        }};
        json += "  {\n";
        for (std::size_t member = 0; member < members.size(); ++member) {
            json += "    ";
            // Keys are fixed ASCII words, so this append cannot fail and its result is not
            // checked.
            appendJsonString(json, members[member].first);
            json += " : ";
            // One task's text that is not valid UTF-8 drops the whole array, not just that task.
            if (!appendJsonString(json, members[member].second)) return std::nullopt;
            json += member + 1 < members.size() ? ",\n" : "\n";
        }
        json += index + 1 < tasks.size() ? "  },\n" : "  }\n";
    }
    return json + "]";
}

}  // namespace

PimoToolRegistration TaskMdTool::registration(CoordinatedFileIO& io) {
    // The tool is offered in chat and in handoff runs. The factory holds `io` by reference, so
    // `io` must outlive the tools it builds.
    return {kName, ToolRun::chat | ToolRun::handoff, [&io](const PimoMacToolAssemblyContext& context) {
                return std::make_shared<TaskMdTool>(kName, "开发任务 Markdown",
                                                    ToolWorkspace::rootOf(context.workspaceRoot), io);
            }};
}

TaskMdTool::TaskMdTool(std::string name, std::string displayName, std::string workspaceRoot, CoordinatedFileIO& io)
    : name_(std::move(name)), displayName_(std::move(displayName)), workspaceRoot_(std::move(workspaceRoot)), io_(io) {}

std::string TaskMdTool::description() const { return kTaskMdDescription; }

corvane::JSONSchemaObject TaskMdTool::parameters() const {
    using corvane::tool_arguments::stringProperty;
    std::vector<std::string> statuses;
    // The enum is taken from the raw value table, so the schema lists exactly the five texts that
    // fromRawValue accepts.
    for (const auto& entry : RawValues<DevTaskStatus>::table) statuses.emplace_back(entry.raw);
    return {"object",
            corvane::JSONSchemaProperties{
                {"op", stringProperty("操作类型", std::vector<std::string>{"list", "update", "remove"})},
                {"path", stringProperty("开发任务.md 绝对路径")},
                {"title", stringProperty("任务标题（## 后的文本）")},
                {"status", stringProperty("新状态", std::move(statuses))},
                {"comment", stringProperty("验收意见")},
            },
            std::vector<std::string>{"op", "path"}};
}

std::optional<std::string> TaskMdTool::confirmationMessage(const nlohmann::json& arguments) const {
    // Only remove asks for confirmation; list, update and a missing op return nothing.
    if (text(arguments, "op") != "remove") return std::nullopt;
    return "确认从开发任务.md 删除任务「" + text(arguments, "title").value_or("(未指定)") + "」？";
}

ToolResult TaskMdTool::execute(const nlohmann::json& arguments, std::stop_token stop) {
    const auto op = text(arguments, "op");
    // op is compared untrimmed, so "list " ends in the unsupported-op failure.
    if (!op) return ToolResult::failure("缺少参数: op");
    const std::string path = trimmedText(arguments, "path");
    if (path.empty()) return ToolResult::failure("缺少参数: path");

    auto opened = ToolWorkspace::open(workspaceRoot_, {path});
    if (auto* refusal = std::get_if<ToolResult>(&opened)) return std::move(*refusal);
    const auto& [workspace, items] = std::get<ToolWorkspace::Opened>(opened);
    // The link check runs on the resolved file, so it covers the file that is actually read and
    // written.
    const Path file = resolvedICloudPlaceholderURL(items[0]);
    if (auto refusal = workspace.linkRefusal(file)) return std::move(*refusal);

    using Presence = corvane::ConfinedRoot::Presence;
    const auto& files = workspace.files();
    // A file that is still only an iCloud placeholder also passes; the read that follows then
    // waits for its download.
    if (files.presence(file) != Presence::present && files.presence(iCloudPlaceholderURL(file)) != Presence::present) {
        return ToolResult::failure("文件不存在：" + path);
    }
    if (*op == "list") return list(workspace, file, std::move(stop));
    if (*op == "update") return update(workspace, file, arguments, std::move(stop));
    if (*op == "remove") return remove(workspace, file, arguments, std::move(stop));
    return ToolResult::failure("不支持的 op：" + *op);
}

ToolResult TaskMdTool::list(const ToolWorkspace& workspace, const Path& file, std::stop_token stop) {
    // list passes true where readTask passes false (see readTask's note on the Latin-1 fallback).
    // list only reports the text and never writes it back.
    const TextRead read =
        io_.readTextWaitingForDownload(workspace.files(), file, true, kReadDownloadTimeoutSeconds, std::move(stop));
    if (read.isError) return ToolResult::failure(read.text);
    const std::vector<DevTask> tasks = DevTask::parseAll(read.text);
    // tasksJson would give "[\n]" for no tasks; this returns the compact form instead.
    if (tasks.empty()) return ToolResult::success("[]");
    auto json = tasksJson(tasks);
    if (!json) return ToolResult::failure("序列化任务列表失败");
    return ToolResult::success(std::move(*json));
}

ToolResult TaskMdTool::update(const ToolWorkspace& workspace, const Path& file, const nlohmann::json& arguments,
                              std::stop_token stop) {
    const std::string title = trimmedText(arguments, "title");
    if (title.empty()) return ToolResult::failure("update 需要参数: title");
    // The status must be exactly one of the five texts after trimming; anything else fails before
    // the file is read.
    const auto status = fromRawValue<DevTaskStatus>(trimmedText(arguments, "status"));
    if (!status) return ToolResult::failure("update 需要参数: status（合法值见 description）");
    // The comment is not trimmed. An absent comment leaves every review comment line as it is,
    // while an empty string still rewrites them to an empty value.
    const auto comment = text(arguments, "comment");

    auto found = readTask(workspace, file, title, std::move(stop));
    if (auto* failure = std::get_if<ToolResult>(&found)) return std::move(*failure);
    const auto& [listText, task] = std::get<TaskInList>(found);
    const auto rewritten = DevTask::rewriteStatus(task, *status, comment, listText);
    // Nothing also comes back when the heading is the text's last line with no line feed after it,
    // since there is then no line below it.
    if (!rewritten) {
        return ToolResult::failure("任务「" + title + "」下没有状态行（- **状态**：…），未修改文件");
    }
    std::string success = "已更新「" + title + "」状态 → " + std::string(rawValue(*status));
    if (comment)
        success += "，验收意见 → " + corvane::text::prefix(DevTask::singleLine(*comment), kShownCommentCharacters);
    return write(workspace, file, *rewritten, std::move(success));
}

ToolResult TaskMdTool::remove(const ToolWorkspace& workspace, const Path& file, const nlohmann::json& arguments,
                              std::stop_token stop) {
    const std::string title = trimmedText(arguments, "title");
    if (title.empty()) return ToolResult::failure("remove 需要参数: title");
    auto found = readTask(workspace, file, title, std::move(stop));
    if (auto* failure = std::get_if<ToolResult>(&found)) return std::move(*failure);
    const auto& [listText, task] = std::get<TaskInList>(found);
    // removedFrom shortens blank runs across the whole list, so lines outside the task may change
    // as well.
    return write(workspace, file, task.removedFrom(listText), "已从开发任务.md 删除「" + title + "」");
}

std::variant<TaskMdTool::TaskInList, ToolResult> TaskMdTool::readTask(const ToolWorkspace& workspace, const Path& file,
                                                                      const std::string& title, std::stop_token stop) {
    // Without the Latin-1 fallback: a list in another encoding would come back as mojibake.
    TextRead read =
        io_.readTextWaitingForDownload(workspace.files(), file, false, kReadDownloadTimeoutSeconds, std::move(stop));
    if (read.isError) return ToolResult::failure(read.text);
    // firstTitled picks the first task with this exact title; later tasks with the same title are
    // never touched.
    auto task = DevTask::firstTitled(read.text, title);
    if (!task) return ToolResult::failure("未找到 title=" + title + " 的任务");
    // The text travels with the task because the task's range is a byte offset into exactly this
    // text, and the rewrite must be applied to it.
    return TaskInList{std::move(read.text), std::move(*task)};
}

ToolResult TaskMdTool::write(const ToolWorkspace& workspace, const Path& file, const std::string& text,
                             std::string success) {
    // The whole file is replaced by `text`, and the caller's success message is returned only when
    // the write succeeds.
    if (auto written = io_.writeTextCoordinated(workspace.files(), file, text); !written) {
        return ToolResult::failure("写入失败：" + written.error().localizedDescription);
    }
    return ToolResult::success(std::move(success));
}

}  // namespace pimo
