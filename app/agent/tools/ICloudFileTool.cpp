/*
 * Carries out the workspace file tool the agent calls. execute checks the operation and path,
 * resolves the path inside the workspace root, refuses items whose links lead outside, keeps
 * delete, move and rename off the root itself, and hands over through run to one handler per
 * operation. Handlers read, write, delete and move through CoordinatedFileIO and create folders,
 * test presence and list through the confined root; every outcome goes back as ToolResult text for
 * the model. A successful write also passes the new body to the current-document tracker on the
 * main thread, and the confirmation queries each rebuild an ICloudFileConfirmation from the same
 * arguments.
 */
#include "app/agent/tools/ICloudFileTool.h"

#include <algorithm>
#include <system_error>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/agent/tools/DailyNoteWriteGuard.h"
#include "app/agent/tools/ICloudFileConfirmation.h"
#include "app/agent/tools/WorkspaceToolPath.h"
#include "app/workspace/CoordinatedFileIO.h"
#include "app/workspace/CurrentDocumentTracker.h"
#include "app/workspace/FrontMatter.h"
#include "app/workspace/ICloudPlaceholder.h"
#include "corvane/base/Text.h"
#include "corvane/skills/PromptParts.h"
#include "corvane/skills/TextComparison.h"
#include "corvane/skills/ToolArguments.h"
#include "platform/ConfinedFolder.h"
#include "platform/Error.h"
#include "platform/MainThreadExecutor.h"
#include "platform/Path.h"

namespace pimo {

using corvane::ToolResult;
using corvane::tool_arguments::text;
using corvane::tool_arguments::trimmedText;

namespace {

using FinalLink = corvane::ConfinedRoot::FinalLink;

// Seconds read waits for a download; the stop token passed beside it can end the wait earlier.
constexpr double kReadDownloadTimeoutSeconds = 90;

// Appended right after the workspace root in description(); the leading ")" closes the parenthesis
// opened there.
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
    // Whole refusal text for a path with a parent reference.
    const char* parentReference;
    // Text put in front of the workspace root in an out-of-bounds refusal.
    const char* outOfBoundsPrefix;
};
// Source and destination variants differ only in wording, so the model can tell which argument was
// refused.
constexpr PathTexts kSourceTexts{"非法路径（不允许 ..）", "路径越界：只允许访问工作区目录 "};
constexpr PathTexts kDestinationTexts{"非法目标路径（不允许 ..）", "目标路径越界：只允许访问工作区目录 "};

// These act on the entry itself, so a final link is tested as a link rather than followed, and the
// workspace root may not be their item.
bool isOperationOnItemItself(std::string_view operation) {
    return operation == "delete" || operation == "move" || operation == "rename";
}

// The operations that go to the file an iCloud placeholder stands for, so that its name is checked.
bool mapsPlaceholder(std::string_view operation) {
    // mkdir, find, move and rename take the name as given.
    return operation == "read" || operation == "write" || operation == "delete";
}

// A path ending in a separator has an empty filename, giving empty text.
std::string lastComponent(const std::filesystem::path& path) { return path.filename().string(); }

// The user's words for a failure of the confined workspace on `path`.
std::string describe(const std::system_error& failure, const std::filesystem::path& path) {
    // The message is built from the error code together with the path that failed.
    return platform::Error::of(failure.code(), path).localizedDescription;
}

// Creates `folder` with every missing folder above it; an existing folder is no error.
std::optional<std::string> makeFolders(const corvane::ConfinedRoot& files, const std::filesystem::path& folder) {
    // Failures arrive as std::system_error; any other exception passes through.
    try {
        files.createFolders(folder);
        return std::nullopt;
    } catch (const std::system_error& failure) {
        return describe(failure, folder);
    }
}

// The standardised path is echoed so the model sees what its text resolved to.
ToolResult outOfBounds(const PathTexts& texts, const std::string& root, const std::string& standardized) {
    return ToolResult::failure(std::string(texts.outOfBoundsPrefix) + root + " 内的文件（路径解析结果：" +
                               standardized + "）");
}

// The item a path names, when its text passes; else the failure that refuses it.
std::variant<std::filesystem::path, ToolResult> namedItem(std::string_view path, const std::string& root,
                                                          const PathTexts& texts) {
    // Resolve gives either the item or a refusal with its reason; every reason other than a parent
    // reference is reported as out of bounds.
    auto resolved = WorkspaceToolPath::resolve(path, root);
    if (auto* item = std::get_if<std::filesystem::path>(&resolved)) return std::move(*item);
    const auto& refused = std::get<WorkspaceToolPath::Refused>(resolved);
    if (refused.refusal == WorkspaceToolPath::Refusal::parentReference)
        return ToolResult::failure(texts.parentReference);
    return outOfBounds(texts, root, refused.standardized);
}

// The refusal of an item whose links lead out of the workspace: those on its way, and its own
// unless the operation acts on it (`finalLink`); for an iCloud placeholder name, those of the file
// it stands for when the operation goes there.
std::optional<ToolResult> linkRefusal(const corvane::ConfinedRoot& files, const std::filesystem::path& item,
                                      FinalLink finalLink, bool goesToPlaceholderTarget, const std::string& root,
                                      const PathTexts& texts) {
    // For a placeholder name under read, write or delete, the file it stands for is tested, so the
    // check matches what the operation reaches; the refusal still shows the name given.
    const auto checked = goesToPlaceholderTarget ? resolvedICloudPlaceholderURL(item) : item;
    if (!files.leadsOutside(checked, finalLink)) return std::nullopt;
    return outOfBounds(texts, root, item.string());
}

}  // namespace

// The tool is offered to chat and handoff runs. The lambda captures io, documents, main and clock
// by reference, so they must outlive every tool it makes; the workspace root is standardised once
// per assembly.
PimoToolRegistration ICloudFileTool::registration(CoordinatedFileIO& io, CurrentDocumentTracker& documents,
                                                  platform::MainThreadExecutor& main, const corvane::Clock& clock) {
    return {kName, ToolRun::chat | ToolRun::handoff,
            [&io, &documents, &main, &clock](const PimoMacToolAssemblyContext& context) {
                return std::make_shared<ICloudFileTool>(kName, "iCloud 文件管理",
                                                        platform::standardizedPath(context.workspaceRoot).string(), io,
                                                        documents, main, clock);
            }};
}

ICloudFileTool::ICloudFileTool(std::string name, std::string displayName, std::string workspaceRoot,
                               CoordinatedFileIO& io, CurrentDocumentTracker& documents,
                               platform::MainThreadExecutor& main, const corvane::Clock& clock)
    : name_(std::move(name)),
      displayName_(std::move(displayName)),
      workspaceRoot_(std::move(workspaceRoot)),
      io_(io),
      documents_(documents),
      main_(main),
      clock_(clock) {}

// The root is written into the text, so the model learns which absolute paths are inside.
std::string ICloudFileTool::description() const {
    return "Manage files and folders in the iCloud Drive workspace (workspace root: " + workspaceRoot_ +
           kDescriptionTail;
}

// Only operation and path are required; each handler checks the arguments it needs itself.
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
    // The operation is read untrimmed, so " read" passes the path checks and then fails as
    // unsupported in run; the path is trimmed.
    const auto operation = text(arguments, "operation");
    if (!operation) return ToolResult::failure("缺少参数: operation");
    const std::string path = trimmedText(arguments, "path");
    if (path.empty()) return ToolResult::failure("缺少参数: path");

    // Path refusals come before the workspace is opened, so an invalid path is reported without
    // touching the disk.
    auto named = namedItem(path, workspaceRoot_, kSourceTexts);
    if (auto* refusal = std::get_if<ToolResult>(&named)) return *refusal;
    const Path& item = std::get<Path>(named);
    // Opened for every call; a failure to open becomes the call's failure text.
    const auto workspace = platform::openConfinedRoot(workspaceRoot_);
    if (!workspace) return ToolResult::failure(workspace.error().localizedDescription);
    const auto finalLink = isOperationOnItemItself(*operation) ? FinalLink::actOnLink : FinalLink::follow;
    if (auto refusal = linkRefusal(workspace.value(), item, finalLink, mapsPlaceholder(*operation), workspaceRoot_,
                                   kSourceTexts)) {
        return *refusal;
    }
    // Compared after resolution, so "." or an absolute root path is caught as well; read, write,
    // mkdir and find on the root pass.
    if (isOperationOnItemItself(*operation) && item == workspaceRoot_) {
        return ToolResult::failure("不允许对工作区根目录本身执行 " + *operation);
    }
    return run(*operation, workspace.value(), item, arguments, std::move(stop));
}

// An unknown operation reaches this point only after the path checks, so a bad path is reported
// before it.
ToolResult ICloudFileTool::run(const std::string& operation, const Files& files, const Path& item,
                               const nlohmann::json& arguments, std::stop_token stop) {
    if (operation == "read") return read(files, item, std::move(stop));
    if (operation == "write") return write(files, item, arguments);
    if (operation == "mkdir") return makeFolder(files, item);
    if (operation == "find") return find(files, item, arguments);
    if (operation == "delete") return remove(files, item);
    if (operation == "move") return move(files, item, arguments);
    if (operation == "rename") return rename(files, item, arguments);
    return ToolResult::failure("不支持的 operation: " + operation);
}

ToolResult ICloudFileTool::read(const Files& files, const Path& item, std::stop_token stop) {
    auto read = io_.readTextWaitingForDownload(files, item, false, kReadDownloadTimeoutSeconds, std::move(stop));
    // A failed read carries its message in `text`, which becomes the failure text.
    if (read.isError) return ToolResult::failure(read.text);
    return ToolResult::success(std::move(read.text));
}

ToolResult ICloudFileTool::write(const Files& files, const Path& item, const nlohmann::json& arguments) {
    const auto content = text(arguments, "content");
    // Content must be present; an empty string is accepted and writes an empty file.
    if (!content) return ToolResult::failure("write 操作需要 content 参数");
    // The guard runs before any folder is created, so a refused write leaves nothing behind.
    if (auto refusal = DailyNoteWriteGuard::refusal(item, clock_.now())) return ToolResult::failure(*refusal);
    if (auto failure = makeFolders(files, item.parent_path()))
        return ToolResult::failure("创建父目录失败: " + *failure);
    // Presence is taken before the write only to pick the success wording.
    const bool existed = files.presence(item) == Files::Presence::present;
    if (auto written = io_.writeTextCoordinated(files, item, *content); !written) {
        return ToolResult::failure("写入失败: " + written.error().localizedDescription);
    }
    // Reached only after a successful write, so the editor never hears of a failed one.
    tellEditorOfWrite(item, *content);
    return ToolResult::success((existed ? "已覆盖写入: " : "已创建文件: ") + lastComponent(item));
}

// The editor showing the file gets the new body on the main thread, where it looks at its open
// document; the tracker takes the body only if that is still the file's document then. (Nothing in
// this application opens documents in an editor, so this normally finds no current document.)
void ICloudFileTool::tellEditorOfWrite(const std::filesystem::path& file, const std::string& content) {
    // The current document is looked up on the calling thread; the tracker checks again on the
    // main thread.
    const auto current = documents_.currentDocument();
    if (!current || platform::standardizedPath(current->id) != platform::standardizedPath(file)) return;
    // The id and the body without front matter are copied into the task; documents_ is captured by
    // reference and must outlive the posted work.
    main_.post([&documents = documents_, id = current->id, body = parseFrontMatter(content).body]() mutable {
        documents.documentDidUpdate(id, std::move(body));
    });
}

ToolResult ICloudFileTool::makeFolder(const Files& files, const Path& item) {
    if (auto failure = makeFolders(files, item)) return ToolResult::failure("创建文件夹失败: " + *failure);
    return ToolResult::success("已创建文件夹: " + item.string());
}

ToolResult ICloudFileTool::find(const Files& files, const Path& item, const nlohmann::json& arguments) {
    // A missing item and a file both give this failure.
    if (!files.isFolder(item)) return ToolResult::failure("目录不存在或不是目录：" + item.string());
    std::vector<corvane::FolderEntry> entries;
    try {
        entries = files.list(item);
    } catch (const std::system_error& failure) {
        return ToolResult::failure("列目录失败: " + describe(failure, item));
    }
    const std::string pattern = trimmedText(arguments, "pattern");
    std::vector<std::string> names;
    for (const auto& entry : entries) {
        // A placeholder entry is listed under the name of the file it stands for.
        const std::string listed =
            isICloudPlaceholderName(entry.name) ? resolvedICloudPlaceholderURL(entry.name).string() : entry.name;
        // A name the model can read as one entry, whatever bytes it holds; the file stays in place.
        std::string name = corvane::text::displayableName(listed);
        // Matching ignores case and diacritics; an empty pattern lists every entry.
        if (!pattern.empty() && !corvane::text_comparison::containsIgnoringCaseAndDiacritics(name, pattern)) continue;
        names.push_back(std::move(name));
    }
    // An empty folder and a filter matching nothing give the same success text.
    if (names.empty()) return ToolResult::success("（无匹配项）");
    // Byte order first, so names that differ only in their Unicode composition always come out in
    // the same order whatever order the folder lists them in.
    std::sort(names.begin(), names.end());
    // The canonical sort runs on the byte-sorted list; names are joined one per line.
    return ToolResult::success(corvane::join(corvane::text_comparison::sortedCanonically(std::move(names)), "\n"));
}

ToolResult ICloudFileTool::remove(const Files& files, const Path& item) {
    // The entry itself is tested, not what a link points to, so a link can be deleted whatever its
    // target.
    if (files.presence(item, FinalLink::actOnLink) == Files::Presence::absent) {
        return ToolResult::failure("路径不存在: " + item.string());
    }
    if (auto deleted = io_.deleteFileCoordinated(files, item); !deleted) {
        return ToolResult::failure("删除失败: " + deleted.error().localizedDescription);
    }
    return ToolResult::success("已删除: " + lastComponent(item));
}

ToolResult ICloudFileTool::move(const Files& files, const Path& item, const nlohmann::json& arguments) {
    const std::string destination = trimmedText(arguments, "destination");
    if (destination.empty()) return ToolResult::failure("move 操作需要 destination 参数");
    auto named = namedItem(destination, workspaceRoot_, kDestinationTexts);
    if (auto* refusal = std::get_if<ToolResult>(&named)) return *refusal;
    const Path& target = std::get<Path>(named);
    // The destination is tested as an entry of its own, with no placeholder mapping.
    if (auto refusal = linkRefusal(files, target, FinalLink::actOnLink, false, workspaceRoot_, kDestinationTexts)) {
        return *refusal;
    }
    // The root is compared after resolution, like the source in execute.
    if (target == workspaceRoot_) return ToolResult::failure("目标路径不能是工作区根目录本身");
    return moveItem(files, item, target);
}

ToolResult ICloudFileTool::rename(const Files& files, const Path& item, const nlohmann::json& arguments) {
    const std::string name = trimmedText(arguments, "name");
    if (name.empty()) return ToolResult::failure("rename 操作需要 name 参数");
    // The name is joined to the item's folder, so "/" or ".." would carry it elsewhere.
    if (corvane::text::contains(name, "/") || corvane::text::contains(name, "..")) {
        return ToolResult::failure("name 参数不能包含路径分隔符或 ..");
    }
    // A rename is a move within the same folder, so every check of moveItem applies.
    return moveItem(files, item, item.parent_path() / name);
}

ToolResult ICloudFileTool::moveItem(const Files& files, const Path& source, const Path& target) {
    // The source entry itself is tested, matching delete.
    if (files.presence(source, FinalLink::actOnLink) == Files::Presence::absent) {
        return ToolResult::failure("源路径不存在: " + source.string());
    }
    // Standardised paths are compared, so two spellings of one path count as the same.
    if (platform::standardizedPath(source) == platform::standardizedPath(target)) {
        return ToolResult::failure("源路径与目标路径相同，无需移动");
    }
    // Missing parent folders are created before the move and stay if the move then fails.
    if (auto failure = makeFolders(files, target.parent_path())) {
        return ToolResult::failure("创建目标父目录失败: " + *failure);
    }
    if (auto moved = io_.moveItemCoordinated(files, source, target); !moved) {
        return ToolResult::failure("移动失败: " + moved.error().localizedDescription);
    }
    return ToolResult::success("已移动: " + lastComponent(source) + " → " + target.string());
}

// Each query rebuilds the confirmation from the arguments; forCall reads only them and the root,
// so the four answers agree.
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

// The path read by a call is worked out from the arguments alone, without this tool's root.
std::optional<std::string> ICloudFileTool::readPath(const nlohmann::json& arguments) const {
    return corvane::tool_arguments::readOperationPath(arguments);
}

}  // namespace pimo
