#include "corvane/skills/ToolArguments.h"

#include <nlohmann/json.hpp>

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

}  // namespace corvane::tool_arguments
