/*
 * Copies a file or folder into a destination folder, with both confined to the workspace root
 * through ToolWorkspace. execute checks the arguments and opens both paths, makes sure the source
 * exists, and creates the destination. It then renders the target name from the template and
 * refuses a name that leaves the folder or a target that already exists. Copy failures are turned
 * into messages by copyFailure, and the copy obeys the size and item limits and the stop token.
 */
#include "app/automation/devtasks/CopyFileTool.h"

#include <system_error>

#include <nlohmann/json.hpp>

#include "app/automation/devtasks/ToolWorkspace.h"
#include "corvane/base/CopyError.h"
#include "corvane/base/Regex.h"
#include "corvane/base/Text.h"
#include "corvane/skills/ToolArguments.h"
#include "platform/DateFormatter.h"
#include "platform/Error.h"

namespace pimo {

using corvane::ToolResult;
using corvane::tool_arguments::text;
using corvane::tool_arguments::trimmedText;

namespace {

constexpr const char* kCopyFileDescription =
    "将 src 拷贝到 dest_dir 下。可选 name_template 控制目标文件名，支持占位符：\n"
    "  {ts}        → yyyyMMdd_HHmmss\n"
    "  {title}     → title 参数（已做文件名安全化）\n"
    "  {src_name}  → 源文件名（含扩展名）\n"
    "若 dest_dir 不存在会自动创建。目标已存在视为失败。";

constexpr std::size_t kSafeTitleCharacters = 60;

std::string replacingAll(std::string text, std::string_view placeholder, std::string_view value) {
    // The search resumes after the inserted value, so a value that contains the placeholder is not
    // scanned again and the loop always ends.
    for (std::size_t found = text.find(placeholder); found != std::string::npos;
         found = text.find(placeholder, found + value.size())) {
        text.replace(found, placeholder.size(), value);
    }
    return text;
}

// The title with each character that is not a letter, a digit, "_" or "-" replaced by one "_".
std::string safeTitle(std::string_view title) {
    // \X is one grapheme cluster. The lookahead rejects any cluster that begins with a letter,
    // digit, "_" or "-", so each other cluster becomes a single "_". The result is then cut to 60
    // characters.
    static const auto unsafe = corvane::Regex::compile("(?![\\p{L}\\p{N}_\\-])\\X");
    return corvane::text::prefix(unsafe->replaceAll(title, "_"), kSafeTitleCharacters);
}

// A target name that would lead elsewhere than into the target folder.
bool leavesTargetFolder(std::string_view name) { return corvane::text::contains(name, "/") || name == ".."; }

// A size in the largest binary unit it reaches, whole units only.
std::string sizeText(std::uint64_t bytes) {
    // Truncates to whole units: 1536 bytes gives "1 KiB", 3 GiB plus change gives "3 GiB", and 500
    // gives "500 字节".
    for (const auto& [shift, unit] : {std::pair{30, " GiB"}, {20, " MiB"}, {10, " KiB"}})
        if (bytes >> shift) return std::to_string(bytes >> shift) + unit;
    return std::to_string(bytes) + " 字节";
}

// What a copy that failed reports after "拷贝失败：".
std::string copyFailure(const std::system_error& failure, const std::filesystem::path& source,
                        const corvane::CopyLimits& limits) {
    const std::string removed = "，未完成的副本已删除";
    if (failure.code() == corvane::CopyError::tooLarge)
        return "内容超过单次拷贝上限 " + sizeText(limits.maximumBytes) + removed;
    if (failure.code() == corvane::CopyError::tooManyItems)
        return "文件和文件夹超过单次拷贝上限 " + std::to_string(limits.maximumItems) + " 个" + removed;
    if (failure.code() == corvane::CopyError::stopped) return "已停止" + removed;
    // invalid_argument from the copy is reported as copying a folder into itself.
    if (failure.code() == std::errc::invalid_argument) return "不能把文件夹拷贝到它自己里面";
    return platform::Error::of(failure.code(), source).localizedDescription;
}

}  // namespace

std::string renderCopyFileName(std::string_view nameTemplate, std::string_view srcName, std::string_view title,
                               corvane::Date now) {
    // The timestamp uses a fixed POSIX locale, so "{ts}" always has digits such as
    // "20250301_091502".
    const std::string ts = platform::DateFormatter("yyyyMMdd_HHmmss", "en_US_POSIX").format(now);
    std::string name = replacingAll(std::string(nameTemplate), "{ts}", ts);
    name = replacingAll(std::move(name), "{title}", safeTitle(title));
    // "{src_name}" is replaced last, so placeholders inside the source name are not expanded. A
    // sanitised title cannot contain braces.
    return replacingAll(std::move(name), "{src_name}", srcName);
}

CopyFileTool::CopyFileTool(std::string name, std::string displayName, std::string workspaceRoot,
                           const corvane::Clock& clock, corvane::CopyLimits limits)
    : name_(std::move(name)),
      displayName_(std::move(displayName)),
      workspaceRoot_(std::move(workspaceRoot)),
      clock_(clock),
      limits_(limits) {}

std::string CopyFileTool::description() const { return kCopyFileDescription; }

corvane::JSONSchemaObject CopyFileTool::parameters() const {
    using corvane::tool_arguments::stringProperty;
    return {"object",
            corvane::JSONSchemaProperties{
                {"src", stringProperty("源文件/目录绝对路径")},
                {"dest_dir", stringProperty("目标目录绝对路径")},
                {"name_template", stringProperty("目标文件名模板，缺省使用源文件名")},
                {"title", stringProperty("供 {title} 占位符替换")},
            },
            std::vector<std::string>{"src", "dest_dir"}};
}

ToolResult CopyFileTool::execute(const nlohmann::json& arguments, std::stop_token stop) {
    const std::string src = trimmedText(arguments, "src");
    if (src.empty()) return ToolResult::failure("缺少参数: src");
    const std::string destDir = trimmedText(arguments, "dest_dir");
    if (destDir.empty()) return ToolResult::failure("缺少参数: dest_dir");
    const std::string nameTemplate = trimmedText(arguments, "name_template");
    // The title is not trimmed; safeTitle turns any blanks into "_".
    const std::string title = text(arguments, "title").value_or("");

    // Both paths are opened against the workspace root, and `items` comes back in the same order.
    // A refusal is already a ToolResult and is returned as it is.
    auto opened = ToolWorkspace::open(workspaceRoot_, {src, destDir});
    if (auto* refusal = std::get_if<ToolResult>(&opened)) return std::move(*refusal);
    const auto& [workspace, items] = std::get<ToolWorkspace::Opened>(opened);
    const auto& files = workspace.files();
    const auto& sourceItem = items[0];
    const auto& folder = items[1];

    if (files.presence(sourceItem) != corvane::ConfinedRoot::Presence::present) {
        return ToolResult::failure("src 不存在：" + src);
    }
    try {
        files.createFolders(folder);
    } catch (const std::system_error& failure) {
        return ToolResult::failure("创建目标目录失败：" +
                                   platform::Error::of(failure.code(), folder).localizedDescription);
    }
    const std::string sourceName = sourceItem.filename().string();
    const std::string name =
        nameTemplate.empty() ? sourceName : renderCopyFileName(nameTemplate, sourceName, title, clock_.now());
    if (leavesTargetFolder(name)) {
        return ToolResult::failure("拷贝失败：目标文件名不能包含“/”，也不能是“..”（" + name +
                                   "），只能拷贝到 dest_dir 之下");
    }
    const std::filesystem::path target = folder / name;
    const std::string exists = "目标已存在，避免覆盖：" + target.string();
    // actOnLink: a link at the target, even a dangling one, counts as present and is refused.
    if (files.presence(target, corvane::ConfinedRoot::FinalLink::actOnLink) !=
        corvane::ConfinedRoot::Presence::absent) {
        return ToolResult::failure(exists);
    }
    try {
        files.copyWithoutReplacing(sourceItem, target, limits_, std::move(stop));
    } catch (const std::system_error& failure) {
        // The target can still appear between the check and the copy, and it is reported the same
        // way.
        if (failure.code() == std::errc::file_exists) return ToolResult::failure(exists);
        return ToolResult::failure("拷贝失败：" + copyFailure(failure, sourceItem, limits_));
    }
    // On success the answer is the full path of the new copy.
    return ToolResult::success(target.string());
}

}  // namespace pimo
