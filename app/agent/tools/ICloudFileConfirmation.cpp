/*
 * Turns a file-tool call's arguments into the confirmation to show: a delete gets a destructive
 * prompt naming the item and its path, a write to the workspace's profile gets a prompt with a
 * preview of the new content, and every other call gets an empty confirmation with no message,
 * title or label and not destructive.
 */
#include "app/agent/tools/ICloudFileConfirmation.h"

#include <vector>

#include <nlohmann/json.hpp>

#include "app/agent/tools/WorkspaceToolPath.h"
#include "corvane/base/Text.h"
#include "corvane/skills/ToolArguments.h"

namespace pimo {
namespace {

constexpr std::size_t kPreviewLines = 12;
constexpr std::size_t kPreviewCharacters = 600;

// The last component of a path text, a trailing "/" ignored ("a/b/" gives "b", "/" stays "/").
std::string lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "/") return "/";
    const std::size_t slash = path.rfind('/');
    // Text without a slash is returned whole, so an empty path gives an empty name.
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

ICloudFileConfirmation deleteConfirmation(const std::optional<std::string>& path) {
    // Title, label and the destructive flag are always set; without a path the message stays
    // empty.
    ICloudFileConfirmation confirmation{std::nullopt, "删除确认", "删除", true};
    if (path) {
        confirmation.message = "确认删除「" + lastPathComponent(*path) + "」？\n路径：" + *path + "\n此操作不可撤销。";
    }
    return confirmation;
}

ICloudFileConfirmation profileConfirmation(const std::optional<std::string>& content) {
    return {"AI 申请更新个人画像 `profile.md`：\n\n" + ICloudFileConfirmation::profilePreview(content) +
                "\n\n确认要写入吗？（取消可让 AI 把内容暂存到 memory.md 或回到对话再讨论）",
            "更新个人画像", "确认写入", false};
}

}  // namespace

ICloudFileConfirmation ICloudFileConfirmation::forCall(const nlohmann::json& arguments, const std::string& root) {
    using corvane::tool_arguments::text;
    const auto operation = text(arguments, "operation");
    const auto path = text(arguments, "path");
    // Delete is tested first and needs no valid path here; the path is only shown, not resolved.
    if (operation == "delete") return deleteConfirmation(path);
    // Write needs a path; missing content still asks, with the preview saying there is none.
    if (operation == "write" && path && isProfilePath(*path, root))
        return profileConfirmation(text(arguments, "content"));
    return {};
}

bool ICloudFileConfirmation::isProfilePath(std::string_view path, const std::string& root) {
    const std::string trimmed = corvane::text::trimWhitespaceAndNewlines(path);
    // Empty text, or text containing ".." anywhere, is never taken as the profile path.
    if (trimmed.empty() || corvane::text::contains(trimmed, "..")) return false;
    // Both sides pass through the same standardisation against `root`, so
    // ".planner/agent/profile.md" and its absolute form compare equal.
    return WorkspaceToolPath::standardizedAbsolute(trimmed, root) ==
           WorkspaceToolPath::standardizedAbsolute(".planner/agent/profile.md", root);
}

std::string ICloudFileConfirmation::profilePreview(const std::optional<std::string>& content) {
    if (!content || content->empty()) return "（无内容）";
    std::string joined;
    std::size_t lines = 0;
    std::size_t start = 0;
    bool dropped = false;
    // The `<=` keeps the piece after the last line feed, so a trailing line feed yields an empty
    // line that counts toward twelve. The check at the top runs only while text remains: thirteen
    // lines give twelve and set `dropped`; exactly twelve do not.
    while (start <= content->size()) {
        if (lines == kPreviewLines) {
            dropped = true;
            break;
        }
        const std::size_t end = std::min(content->find('\n', start), content->size());
        if (lines > 0) joined += '\n';
        joined.append(*content, start, end - start);
        ++lines;
        start = end + 1;
    }
    // The character cut wins: over 600 characters ends in "…" directly, without the line-feed
    // marker, even when lines were dropped too.
    if (corvane::text::characterCount(joined) > kPreviewCharacters) {
        return corvane::text::prefix(joined, kPreviewCharacters) + "…";
    }
    return dropped ? joined + "\n…" : joined;
}

}  // namespace pimo
