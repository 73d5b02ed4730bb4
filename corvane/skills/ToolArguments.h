#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "corvane/runtime/JSONSchemaProperty.h"

// The arguments of the library's tools: how their schemas describe them and how calls read them.
namespace corvane::tool_arguments {

// A property of type "string" with a description and, when given, its allowed values.
JSONSchemaProperty stringProperty(std::string description,
                                  std::optional<std::vector<std::string>> enumValues = std::nullopt);

// The argument's text when the arguments are an object and the value under `key` is a JSON
// string; nothing when it is missing or of another type.
std::optional<std::string> text(const nlohmann::json& arguments, std::string_view key);

// The argument's text trimmed of white space and line breaks at both ends; empty when it is
// missing or not a text.
std::string trimmedText(const nlohmann::json& arguments, std::string_view key);

// The "path" of a call whose "operation" is "read", as the file tools take such a call: the file it
// reads. Nothing for another operation, or a path that is missing, empty or no text.
std::optional<std::string> readOperationPath(const nlohmann::json& arguments);

}  // namespace corvane::tool_arguments
