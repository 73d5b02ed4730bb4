#include "app/agent/ICloudFileTool.h"

#include <algorithm>
#include <system_error>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/agent/DailyNoteWriteGuard.h"
#include "app/agent/ICloudFileConfirmation.h"
#include "app/workspace/CoordinatedFileIO.h"
#include "app/workspace/CurrentDocumentTracker.h"
#include "app/workspace/FrontMatter.h"
#include "app/workspace/ICloudPlaceholder.h"
#include "corvane/base/Text.h"
#include "corvane/skills/PromptParts.h"
#include "corvane/skills/TextComparison.h"
#include "corvane/skills/ToolArguments.h"
#include "platform/Error.h"
#include "platform/FileStatus.h"
#include "platform/Path.h"

namespace pimo {

using corvane::ToolResult;
using corvane::tool_arguments::text;

namespace {

constexpr double kReadDownloadTimeoutSeconds = 90;

constexpr const char* kDescriptionTail =
    ").\noperation:\n"
    "  - read: Read file contents (automatically waits for iCloud download to complete)\n"
    "  - write: Create or overwrite a file (automatically creates parent directories)\n"
    "  - mkdir: Create a folder (including intermediate directories)\n"
    "  - find: List directory contents, optionally filtered by name pattern\n"
    "  - delete: Delete a file or folder (requires human confirmation, irreversible)\n"
    "  - move: Move a file or folder to a new path; requires `destination` parameter (automatically creates parent "
    "directories)\n"
    "  - rename: Rename a file or folder in place; requires `name` parameter (new filename only, no path separators)\n"
    "path can be a relative path from the workspace root (preferred, e.g. `Daily/2026/05/2026-05-11.md`) or a full "
    "absolute path within the workspace.\n"
    "destination (for move) can also be relative or absolute within the workspace.";

// The refusal texts of the path of a call and of a move's destination.
struct PathTexts {
    const char* parentReference;
    const char* outOfBoundsPrefix;
};
constexpr PathTexts kSourceTexts{"非法路径（不允许 ..）", "路径越界：只允许访问工作区目录 "};
constexpr PathTexts kDestinationTexts{"非法目标路径（不允许 ..）", "目标路径越界：只允许访问工作区目录 "};

// A trimmed text argument; empty when absent.
std::string trimmedArgument(const nlohmann::json& arguments, std::string_view key) {
    return corvane::text::trimWhitespaceAndNewlines(text(arguments, key).value_or(""));
}

std::string errorDescription(const std::error_code& error, const std::filesystem::path& path) {
    return platform::Error::posix(error.value(), path).localizedDescription;
}

bool isOperationOnItemItself(std::string_view operation) {
    return operation == "delete" || operation == "move" || operation == "rename";
}

std::string lastComponent(const std::filesystem::path& path) { return path.filename().string(); }

// Creates `folder` with every missing folder above it; an existing folder is no error.
std::optional<std::string> makeFolders(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return errorDescription(error, folder);
    return std::nullopt;
}

// The item a path names, or the failure that refuses it.
std::variant<WorkspaceToolPath::Resolved, ToolResult> resolveItem(std::string_view path, const std::string& root,
                                                                  WorkspaceToolPath::LastComponent linkHandling,
                                                                  const PathTexts& texts) {
    auto resolved = WorkspaceToolPath::resolve(path, root, linkHandling);
    if (auto* item = std::get_if<WorkspaceToolPath::Resolved>(&resolved)) return *item;
    const auto& refused = std::get<WorkspaceToolPath::Refused>(resolved);
    if (refused.refusal == WorkspaceToolPath::Refusal::parentReference)
        return ToolResult::failure(texts.parentReference);
    return ToolResult::failure(std::string(texts.outOfBoundsPrefix) + root + " 内的文件（路径解析结果：" +
                               refused.standardized + "）");
}

}  // namespace

ICloudFileTool::ICloudFileTool(std::string name, std::string displayName, std::string workspaceRoot,
                               CoordinatedFileIO& io, CurrentDocumentTracker& documents, const corvane::Clock& clock)
    : name_(std::move(name)),
      displayName_(std::move(displayName)),
      workspaceRoot_(std::move(workspaceRoot)),
      io_(io),
      documents_(documents),
      clock_(clock) {}

std::string ICloudFileTool::description() const {
    return "Manage files and folders in the iCloud Drive workspace (workspace root: " + workspaceRoot_ +
           kDescriptionTail;
}

corvane::JSONSchemaObject ICloudFileTool::parameters() const {
    using corvane::tool_arguments::stringProperty;
    return {
        "object",
        corvane::JSONSchemaProperties{
            {"operation", stringProperty("Operation type", std::vector<std::string>{"read", "write", "mkdir", "find",
                                                                                    "delete", "move", "rename"})},
            {"path", stringProperty("File or directory path. Prefer a relative path from the workspace root (e.g. "
                                    "`Daily/2026/05/2026-05-11.md`); full absolute paths within the workspace are "
                                    "also accepted.")},
            {"content", stringProperty("File content for the write operation")},
            {"pattern", stringProperty("Name filter for find; lists entries whose filename contains this string")},
            {"destination",
             stringProperty("Target path for the move operation. Relative or absolute within the workspace.")},
            {"name", stringProperty("New filename (no path separators) for the rename operation.")},
        },
        std::vector<std::string>{"operation", "path"}};
}

ToolResult ICloudFileTool::execute(const nlohmann::json& arguments, std::stop_token stop) {
    const auto operation = text(arguments, "operation");
    if (!operation) return ToolResult::failure("缺少参数: operation");
    const std::string path = trimmedArgument(arguments, "path");
    if (path.empty()) return ToolResult::failure("缺少参数: path");

    const auto linkHandling = isOperationOnItemItself(*operation) ? WorkspaceToolPath::LastComponent::actOnLink
                                                                  : WorkspaceToolPath::LastComponent::follow;
    auto resolved = resolveItem(path, workspaceRoot_, linkHandling, kSourceTexts);
    if (auto* refusal = std::get_if<ToolResult>(&resolved)) return *refusal;
    const Item& item = std::get<Item>(resolved);
    if (isOperationOnItemItself(*operation) && item.named == workspaceRoot_) {
        return ToolResult::failure("不允许对工作区根目录本身执行 " + *operation);
    }

    if (*operation == "read") return read(item, stop);
    if (*operation == "write") return write(item, arguments);
    if (*operation == "mkdir") return makeFolder(item);
    if (*operation == "find") return find(item, arguments);
    if (*operation == "delete") return remove(item);
    if (*operation == "move") return move(item, arguments);
    if (*operation == "rename") return rename(item, arguments);
    return ToolResult::failure("不支持的 operation: " + *operation);
}

ToolResult ICloudFileTool::read(const Item& item, std::stop_token stop) {
    auto read = io_.readTextWaitingForDownload(item.onDisk, false, kReadDownloadTimeoutSeconds, std::move(stop));
    if (read.isError) return ToolResult::failure(read.text);
    return ToolResult::success(std::move(read.text));
}

ToolResult ICloudFileTool::write(const Item& item, const nlohmann::json& arguments) {
    const auto content = text(arguments, "content");
    if (!content) return ToolResult::failure("write 操作需要 content 参数");
    if (auto refusal = DailyNoteWriteGuard::refusal(item.named, clock_.now())) return ToolResult::failure(*refusal);
    if (auto failure = makeFolders(item.onDisk.parent_path()))
        return ToolResult::failure("创建父目录失败: " + *failure);
    const bool existed = platform::fileExists(item.onDisk);
    if (auto written = io_.writeTextCoordinated(item.onDisk, *content); !written) {
        return ToolResult::failure("写入失败: " + written.error().localizedDescription);
    }
    tellEditorOfWrite(item.named, *content);
    return ToolResult::success((existed ? "已覆盖写入: " : "已创建文件: ") + lastComponent(item.named));
}

// The editor showing the file gets the new body. (Nothing in this application opens documents in an
// editor, so this normally finds no current document.)
void ICloudFileTool::tellEditorOfWrite(const std::filesystem::path& file, const std::string& content) {
    const auto current = documents_.currentDocument();
    if (!current || platform::standardizedPath(current->id) != platform::standardizedPath(file)) return;
    documents_.documentDidUpdate(current->id, parseFrontMatter(content).body);
}

ToolResult ICloudFileTool::makeFolder(const Item& item) {
    if (auto failure = makeFolders(item.onDisk)) return ToolResult::failure("创建文件夹失败: " + *failure);
    return ToolResult::success("已创建文件夹: " + item.named.string());
}

ToolResult ICloudFileTool::find(const Item& item, const nlohmann::json& arguments) {
    std::error_code error;
    if (!std::filesystem::is_directory(item.onDisk, error)) {
        return ToolResult::failure("目录不存在或不是目录：" + item.named.string());
    }
    const std::string pattern = trimmedArgument(arguments, "pattern");
    std::vector<std::string> names;
    for (std::filesystem::directory_iterator entries(item.onDisk, error), end; !error && entries != end;
         entries.increment(error)) {
        std::string name = entries->path().filename().string();
        if (!corvane::text::isValidUtf8(name)) continue;  // cannot be shown to the model, nor named back
        if (isICloudPlaceholderName(name)) name = resolvedICloudPlaceholderURL(name).string();
        if (!pattern.empty() && !corvane::text_comparison::containsIgnoringCaseAndDiacritics(name, pattern)) continue;
        names.push_back(std::move(name));
    }
    if (error) return ToolResult::failure("列目录失败: " + errorDescription(error, item.named));
    if (names.empty()) return ToolResult::success("（无匹配项）");
    // Byte order first, so names that differ only in their Unicode composition always come out in
    // the same order whatever order the folder lists them in.
    std::sort(names.begin(), names.end());
    return ToolResult::success(corvane::join(corvane::text_comparison::sortedCanonically(std::move(names)), "\n"));
}

ToolResult ICloudFileTool::remove(const Item& item) {
    if (!platform::itemExists(item.onDisk)) return ToolResult::failure("路径不存在: " + item.named.string());
    if (auto deleted = io_.deleteFileCoordinated(item.onDisk); !deleted) {
        return ToolResult::failure("删除失败: " + deleted.error().localizedDescription);
    }
    return ToolResult::success("已删除: " + lastComponent(item.named));
}

ToolResult ICloudFileTool::move(const Item& item, const nlohmann::json& arguments) {
    const std::string destination = trimmedArgument(arguments, "destination");
    if (destination.empty()) return ToolResult::failure("move 操作需要 destination 参数");
    auto resolved =
        resolveItem(destination, workspaceRoot_, WorkspaceToolPath::LastComponent::actOnLink, kDestinationTexts);
    if (auto* refusal = std::get_if<ToolResult>(&resolved)) return *refusal;
    const Item& target = std::get<Item>(resolved);
    if (target.named == workspaceRoot_) return ToolResult::failure("目标路径不能是工作区根目录本身");
    return moveItem(item, target);
}

ToolResult ICloudFileTool::rename(const Item& item, const nlohmann::json& arguments) {
    const std::string name = trimmedArgument(arguments, "name");
    if (name.empty()) return ToolResult::failure("rename 操作需要 name 参数");
    if (corvane::text::contains(name, "/") || corvane::text::contains(name, "..")) {
        return ToolResult::failure("name 参数不能包含路径分隔符或 ..");
    }
    return moveItem(item, Item{item.named.parent_path() / name, item.onDisk.parent_path() / name});
}

ToolResult ICloudFileTool::moveItem(const Item& source, const Item& target) {
    if (!platform::itemExists(source.onDisk)) return ToolResult::failure("源路径不存在: " + source.named.string());
    if (platform::standardizedPath(source.named) == platform::standardizedPath(target.named)) {
        return ToolResult::failure("源路径与目标路径相同，无需移动");
    }
    if (auto failure = makeFolders(target.onDisk.parent_path())) {
        return ToolResult::failure("创建目标父目录失败: " + *failure);
    }
    if (auto moved = io_.moveItemCoordinated(source.onDisk, target.onDisk); !moved) {
        return ToolResult::failure("移动失败: " + moved.error().localizedDescription);
    }
    return ToolResult::success("已移动: " + lastComponent(source.named) + " → " + target.named.string());
}

std::optional<std::string> ICloudFileTool::confirmationMessage(const nlohmann::json& arguments) const {
    return ICloudFileConfirmation::forCall(arguments, workspaceRoot_).message;
}

std::optional<std::string> ICloudFileTool::confirmationTitle(const nlohmann::json& arguments) const {
    return ICloudFileConfirmation::forCall(arguments, workspaceRoot_).title;
}

std::optional<std::string> ICloudFileTool::confirmationActionLabel(const nlohmann::json& arguments) const {
    return ICloudFileConfirmation::forCall(arguments, workspaceRoot_).actionLabel;
}

bool ICloudFileTool::confirmationIsDestructive(const nlohmann::json& arguments) const {
    return ICloudFileConfirmation::forCall(arguments, workspaceRoot_).isDestructive;
}

std::optional<std::string> ICloudFileTool::readPath(const nlohmann::json& arguments) const {
    return corvane::tool_arguments::readOperationPath(arguments);
}

}  // namespace pimo
