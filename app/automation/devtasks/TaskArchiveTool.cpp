/*
 * Implements the task_archive tool. execute checks the three arguments, confines both paths to the
 * workspace through ToolWorkspace and finds the task by title. It appends the task to the archive
 * through dev_task_archive, and only then removes it from the list. The list is read twice, before
 * and after the archive write, and the removal is applied to the second read, so edits made in
 * between are kept.
 */
#include "app/automation/devtasks/TaskArchiveTool.h"

#include <system_error>

#include <nlohmann/json.hpp>

#include "app/automation/devtasks/DevTask.h"
#include "app/automation/devtasks/DevTaskArchive.h"
#include "app/automation/devtasks/ToolWorkspace.h"
#include "corvane/base/Text.h"
#include "corvane/skills/ToolArguments.h"
#include "platform/Error.h"

namespace pimo {

using corvane::ToolResult;
using corvane::tool_arguments::text;
using corvane::tool_arguments::trimmedText;

namespace {

constexpr const char* kTaskArchiveDescription =
    "将 `开发任务.md` 中指定 title 的任务搬到 `归档/<日期>.md` 并从原文件移除。\n"
    "参数：\n"
    "  - task_list_path: 开发任务.md 绝对路径\n"
    "  - archive_dir: 归档目录绝对路径\n"
    "  - title: 要归档的任务标题";

// The list's text; a list that cannot be read as UTF-8 counts as empty.
std::string listText(const corvane::ConfinedRoot& files, const std::filesystem::path& list) {
    return files.readUtf8(list).value_or("");
}

// The task of the first read in the list as it is now: the first with the same title and body.
std::optional<DevTask> sameTask(const std::string& text, const DevTask& task) {
    // The body holds the heading and every field line, so a task whose status or comment changed
    // in between also counts as gone, not only a removed or renamed one.
    for (DevTask& candidate : DevTask::parseAll(text)) {
        if (candidate.title == task.title && candidate.body == task.body) return std::move(candidate);
    }
    return std::nullopt;
}

}  // namespace

PimoToolRegistration TaskArchiveTool::registration(const corvane::Clock& clock) {
    return {kName, ToolRun::chat, [&clock](const PimoMacToolAssemblyContext& context) {
                return std::make_shared<TaskArchiveTool>(kName, "任务归档",
                                                         ToolWorkspace::rootOf(context.workspaceRoot), clock);
            }};
}

TaskArchiveTool::TaskArchiveTool(std::string name, std::string displayName, std::string workspaceRoot,
                                 const corvane::Clock& clock)
    : name_(std::move(name)),
      displayName_(std::move(displayName)),
      workspaceRoot_(std::move(workspaceRoot)),
      clock_(clock) {}

std::string TaskArchiveTool::description() const { return kTaskArchiveDescription; }

corvane::JSONSchemaObject TaskArchiveTool::parameters() const {
    using corvane::tool_arguments::stringProperty;
    return {"object",
            corvane::JSONSchemaProperties{
                {"task_list_path", stringProperty("开发任务.md 绝对路径")},
                {"archive_dir", stringProperty("归档目录绝对路径")},
                {"title", stringProperty("任务标题")},
            },
            std::vector<std::string>{"task_list_path", "archive_dir", "title"}};
}

std::optional<std::string> TaskArchiveTool::confirmationMessage(const nlohmann::json& arguments) const {
    // The title is shown untrimmed, as given, with a placeholder when it is missing, and a message
    // is returned for every call whatever the arguments.
    return "确认归档任务「" + text(arguments, "title").value_or("(未指定)") + "」？将从开发任务.md 中移除。";
}

ToolResult TaskArchiveTool::execute(const nlohmann::json& arguments, std::stop_token) {
    const std::string listPath = trimmedText(arguments, "task_list_path");
    if (listPath.empty()) return ToolResult::failure("缺少参数: task_list_path");
    const std::string archivePath = trimmedText(arguments, "archive_dir");
    if (archivePath.empty()) return ToolResult::failure("缺少参数: archive_dir");
    const std::string title = trimmedText(arguments, "title");
    if (title.empty()) return ToolResult::failure("缺少参数: title");

    // The items come back in the order of the paths given, so items[0] is the list and items[1]
    // the archive folder; any refusal from open ends the call as it is.
    auto opened = ToolWorkspace::open(workspaceRoot_, {listPath, archivePath});
    if (auto* refusal = std::get_if<ToolResult>(&opened)) return std::move(*refusal);
    const auto& [workspace, items] = std::get<ToolWorkspace::Opened>(opened);
    const auto& files = workspace.files();
    const auto& listFile = items[0];
    const auto& archiveFolder = items[1];

    // Only present counts; any other presence is reported as a missing list.
    if (files.presence(listFile) != corvane::ConfinedRoot::Presence::present) {
        return ToolResult::failure("task_list_path 不存在：" + listPath);
    }
    // A list that is empty or not UTF-8 parses to no tasks, and so ends here as not found.
    const auto task = DevTask::firstTitled(listText(files, listFile), title);
    if (!task) return ToolResult::failure("未找到 title=" + title + " 的任务");
    // The archive is written before the list changes. A failure here leaves the list untouched,
    // and a failure after it leaves the entry in the archive with the task still listed.
    const auto archived = dev_task_archive::appendTaskToArchive(files, *task, archiveFolder,
                                                                dev_task_archive::archiveDateString(clock_.now()));
    if (!archived) return ToolResult::failure("归档失败：" + archived.error().localizedDescription);

    // The list may have changed since the first read: remove the task where it stands now, or not at all.
    const std::string current = listText(files, listFile);
    const auto again = sameTask(current, *task);
    // The entry already written stays, and the message names the archive folder so it can be found
    // there.
    if (!again) {
        return ToolResult::failure("归档失败：开发任务.md 在归档期间被修改，找不到原来的任务「" + title +
                                   "」，未从列表移除（归档条目已写入 " + archiveFolder.string() + "）");
    }
    try {
        // The range of `again` is a byte offset into `current`, so the removal must be applied to
        // that text and not to the first read.
        files.writeAtomically(listFile, again->removedFrom(current));
    } catch (const std::system_error& failure) {
        return ToolResult::failure("归档失败：" + platform::Error::of(failure.code(), listFile).localizedDescription);
    }
    return ToolResult::success("已归档「" + title + "」到 " + archiveFolder.string());
}

}  // namespace pimo
