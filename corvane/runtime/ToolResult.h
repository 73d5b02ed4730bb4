#pragma once

#include <optional>
#include <string>

#include "corvane/runtime/ToolResultData.h"

namespace corvane {

// What a tool call produced; `content` goes back to the model as the tool message.
struct ToolResult {
    bool isSuccess = false;
    std::string content;
    std::optional<ToolResultData> data = std::nullopt;

    // Not successful, content "Error: " + message, no data.
    static ToolResult failure(std::string_view message);
    static ToolResult success(std::string content, std::optional<ToolResultData> data = std::nullopt);
    // The result of a call the user did not approve: "操作已被用户取消", without an "Error: " prefix.
    static ToolResult declinedByUser();

    bool operator==(const ToolResult&) const = default;
};

}  // namespace corvane
