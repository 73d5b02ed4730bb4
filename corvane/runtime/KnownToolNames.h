#pragma once

#include <string_view>

// Names of tools built elsewhere (the generic tools of the skills library, the planner's workspace
// file tool) that the runtime's own rules recognise: a failed "js_context" call earns a hint, and
// a "file" or "icloud_file" call with "operation": "read" and a "path" counts as a file read.
namespace corvane::known_tools {

inline constexpr std::string_view file = "file";
inline constexpr std::string_view fileDisplayName = "加载工具";
inline constexpr std::string_view jsContext = "js_context";
inline constexpr std::string_view jsContextDisplayName = "执行脚本";
inline constexpr std::string_view task = "task";
inline constexpr std::string_view taskDisplayName = "委托子任务";
inline constexpr std::string_view icloudFile = "icloud_file";

// Argument keys and values of those tools.
inline constexpr std::string_view operationKey = "operation";
inline constexpr std::string_view pathKey = "path";
inline constexpr std::string_view readOperation = "read";
inline constexpr std::string_view jsSourceKey = "source";
inline constexpr std::string_view jsSourcePathKey = "sourcePath";

}  // namespace corvane::known_tools
