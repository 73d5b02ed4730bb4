#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace corvane::tool_arguments {

// The argument's text when the arguments are an object and the value under `key` is a JSON
// string; nothing when it is missing or of another type.
std::optional<std::string> text(const nlohmann::json& arguments, std::string_view key);

}  // namespace corvane::tool_arguments
