#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "corvane/runtime/ToolResultData.h"

namespace corvane {

// What a tool call produced; `content` goes back to the model as the tool message.
struct ToolResult {
    // The most bytes of content that one result puts into the conversation, which goes to the
    // vendor with every later request. 64 KiB of text is about 16,000 to 22,000 tokens (English or
    // Chinese), a sixth of the 128,000-token context windows of the vendors' chat models: room stays
    // for the prompt, the history and several such results, while a whole Markdown note still fits.
    static constexpr std::size_t contentLimit = 64 * 1024;

    bool isSuccess = false;
    std::string content;
    std::optional<ToolResultData> data = std::nullopt;

    // Not successful, content "Error: " + message, no data.
    static ToolResult failure(std::string_view message);
    static ToolResult success(std::string content, std::optional<ToolResultData> data = std::nullopt);
    // The result of a call the user did not approve: "操作已被用户取消", without an "Error: " prefix.
    static ToolResult declinedByUser();

    // `text` when it has at most contentLimit bytes; else its first contentLimit bytes, ending on a
    // whole character, and the note "\n...[内容过长，已截断 <n> 字节]" with the number of bytes cut.
    // Looks at no more of the text than it keeps.
    static std::string cappedContent(std::string text);

    bool operator==(const ToolResult&) const = default;
};

}  // namespace corvane
