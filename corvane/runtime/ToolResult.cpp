#include "corvane/runtime/ToolResult.h"

namespace corvane {

ToolResult ToolResult::failure(std::string_view message) { return {false, "Error: " + std::string(message)}; }

ToolResult ToolResult::success(std::string content, std::optional<ToolResultData> data) {
    return {true, std::move(content), std::move(data)};
}

ToolResult ToolResult::declinedByUser() { return {false, "操作已被用户取消"}; }

std::string ToolResult::cappedContent(std::string text) {
    if (text.size() <= contentLimit) return text;
    auto kept = contentLimit;
    // Back to the first byte of the character that the limit falls in (UTF-8 continuation bytes
    // are 10xxxxxx), at most three steps.
    while (kept > contentLimit - 3 && (static_cast<unsigned char>(text[kept]) & 0xC0) == 0x80) --kept;
    const auto cut = text.size() - kept;
    text.resize(kept);
    text += "\n...[内容过长，已截断 " + std::to_string(cut) + " 字节]";
    text.shrink_to_fit();  // the cut part's memory goes now, not with the result
    return text;
}

}  // namespace corvane
