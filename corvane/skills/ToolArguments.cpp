#include "corvane/skills/ToolArguments.h"

#include <nlohmann/json.hpp>

#include "corvane/base/Text.h"

namespace corvane::tool_arguments {

JSONSchemaProperty stringProperty(std::string description, std::optional<std::vector<std::string>> enumValues) {
    JSONSchemaProperty property{"string", std::move(description)};
    property.enumValues = std::move(enumValues);
    return property;
}

std::optional<std::string> text(const nlohmann::json& arguments, std::string_view key) {
    if (!arguments.is_object()) return std::nullopt;
    auto value = arguments.find(key);
    if (value == arguments.end() || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::string trimmedText(const nlohmann::json& arguments, std::string_view key) {
    return text::trimWhitespaceAndNewlines(text(arguments, key).value_or(""));
}

std::optional<std::string> readOperationPath(const nlohmann::json& arguments) {
    if (text(arguments, "operation") != "read") return std::nullopt;
    auto path = text(arguments, "path");
    if (!path || path->empty()) return std::nullopt;
    return path;
}

}  // namespace corvane::tool_arguments
