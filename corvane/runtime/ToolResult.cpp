#include "corvane/runtime/ToolResult.h"

#include "corvane/base/Text.h"

namespace corvane {

ToolResult ToolResult::failure(std::string_view message) { return {false, "Error: " + std::string(message)}; }

ToolResult ToolResult::success(std::string content, std::optional<ToolResultData> data) {
    return {true, std::move(content), std::move(data)};
}

ToolResult ToolResult::declinedByUser() { return {false, "操作已被用户取消"}; }

std::string ToolResult::cappedContent(std::string text) {
    if (text.size() <= contentLimit) return text;
    const auto kept = text::characterStart(text, contentLimit);
    const auto cut = text.size() - kept;
    text.resize(kept);
    text += "\n...[内容过长，已截断 " + std::to_string(cut) + " 字节]";
    text.shrink_to_fit();  // the cut part's memory goes now, not with the result
    return text;
}

}  // namespace corvane
