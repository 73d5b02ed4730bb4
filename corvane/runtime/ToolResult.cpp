#include "corvane/runtime/ToolResult.h"

namespace corvane {

ToolResult ToolResult::failure(std::string_view message) { return {false, "Error: " + std::string(message)}; }

ToolResult ToolResult::success(std::string content, std::optional<ToolResultData> data) {
    return {true, std::move(content), std::move(data)};
}

ToolResult ToolResult::declinedByUser() { return {false, "操作已被用户取消"}; }

}  // namespace corvane
